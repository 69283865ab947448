#include "tools/render/cp437.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace render {

namespace {

// ---------------------------------------------------------------- the table
struct Table {
    std::array<std::string, 256> utf8;
    std::array<char32_t, 256> unicode{};
};

// Expects exactly one well-formed character, whose byte count picks the case. The masks strip the
// UTF-8 marker bits: E2 96 88 gives 2000h | 580h | 8 = 2588h.
char32_t decode_utf8(const std::string& s) {
    const auto b = [&](size_t i) { return static_cast<char32_t>(static_cast<uint8_t>(s[i])); };
    switch (s.size()) {
        case 1:
            return b(0);
        case 2:
            return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
        case 3:
            return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
        default:
            return (b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
    }
}

// The glyphs VGA text mode draws for the control codes, which iconv gives
// back as the controls themselves: 00h is blank, 01h to 1Fh and 7Fh the
// pictures of the IBM PC's character ROM.
constexpr char32_t kControlGlyphs[32] = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
};
constexpr char32_t kDeleteGlyph = U'\u2302';  // 7Fh, the house

std::string encode_utf8(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        s.push_back(static_cast<char>(0xC0 | c >> 6));
        s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        s.push_back(static_cast<char>(0xE0 | c >> 12));
        s.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return s;
}

Table build_table() {
    iconv_t cd = iconv_open("UTF-8", "CP437");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        throw std::runtime_error(std::string("iconv cannot convert from CP437: ") +
                                 std::strerror(errno));
    }
    Table t;
    for (int code = 0; code < 256; ++code) {
        char in = static_cast<char>(code);
        char out[8];
        char* inp = &in;
        char* outp = out;
        size_t inleft = 1;
        size_t outleft = sizeof out;
        if (iconv(cd, &inp, &inleft, &outp, &outleft) == static_cast<size_t>(-1) || inleft != 0) {
            iconv_close(cd);
            throw std::runtime_error("iconv has no CP437 character for code " +
                                     std::to_string(code));
        }
        t.utf8[code].assign(out, outp);
        t.unicode[code] = decode_utf8(t.utf8[code]);
    }
    iconv_close(cd);
    for (int code = 0; code < 0x20; ++code) {
        t.unicode[code] = kControlGlyphs[code];
        t.utf8[code] = encode_utf8(kControlGlyphs[code]);
    }
    t.unicode[0x7F] = kDeleteGlyph;
    t.utf8[0x7F] = encode_utf8(kDeleteGlyph);
    return t;
}

// If building throws, the static stays uninitialised and the next call tries again.
const Table& table() {
    static const Table t = build_table();
    return t;
}

}  // namespace

// ---------------------------------------------------------------- lookups
const std::string& cp437_utf8(uint8_t ch) {
    return table().utf8[ch];
}

char32_t cp437_unicode(uint8_t ch) {
    return table().unicode[ch];
}

bool cp437_is_control(uint8_t ch) {
    return ch < 0x20 || ch == 0x7F;
}

std::string_view cp437_glyph(uint8_t ch) {
    return cp437_utf8(ch);
}

std::string cp437_to_utf8(std::string_view cells) {
    std::string out;
    out.reserve(cells.size() * 3);
    for (char c : cells) out += cp437_glyph(static_cast<uint8_t>(c));
    return out;
}

}  // namespace render
