#include "tools/render/font.h"

#include <zlib.h>

#include <map>
#include <stdexcept>

#include "tools/render/cp437.h"

namespace render {

namespace {

// ---------------------------------------------------------------- formats
constexpr uint8_t kPsf1Magic[2] = {0x36, 0x04};
constexpr uint8_t kPsf1Mode512 = 0x01;
constexpr uint8_t kPsf1ModeHasTab = 0x02;
constexpr uint8_t kPsf1ModeSeq = 0x04;
constexpr uint16_t kPsf1Separator = 0xFFFF;
constexpr uint16_t kPsf1StartSeq = 0xFFFE;

constexpr uint8_t kPsf2Magic[4] = {0x72, 0xB5, 0x4A, 0x86};
constexpr uint32_t kPsf2HasUnicodeTable = 0x01;
constexpr uint8_t kPsf2Separator = 0xFF;
constexpr uint8_t kPsf2StartSeq = 0xFE;

[[noreturn]] void bad(const std::string& name, const std::string& what) {
    throw std::runtime_error("font " + name + ": " + what);
}

uint32_t le32(const std::vector<uint8_t>& d, size_t at) {
    // The caller must have checked that four bytes exist at `at`. The top byte is cast first
    // because, promoted to int, it could be shifted into the sign bit. Bytes 20 01 00 00 give
    // 0x120.
    return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}

// Code point -> first glyph that lists it (single code points only, not the
// combining sequences).
using UnicodeMap = std::map<char32_t, int>;

void map_cp437(Font& f, const UnicodeMap& uni, bool has_table) {
    for (int code = 0; code < 256; ++code) {
        const uint8_t ch = static_cast<uint8_t>(code);
        if (!has_table) {
            f.cp437[code] = code < f.glyph_count ? code : -1;  // a font in CP437 order
        } else {
            auto it = uni.find(cp437_unicode(ch));
            // A control code's VGA glyph that the font lacks is drawn as its
            // replacement character (or "?"), never blank: such a byte on
            // the screen is a fault that must show.
            if (it == uni.end() && cp437_is_control(ch) && ch != 0x00) it = uni.find(U'\uFFFD');
            if (it == uni.end() && cp437_is_control(ch) && ch != 0x00) it = uni.find(U'?');
            f.cp437[code] = it == uni.end() ? -1 : it->second;
        }
    }
}

// ---------------------------------------------------------------- PSF1
Font parse_psf1(const std::vector<uint8_t>& d, const std::string& name) {
    if (d.size() < 4) bad(name, "truncated header");
    Font f;
    const uint8_t mode = d[2];
    f.width = 8;
    f.height = d[3];
    f.row_bytes = 1;
    f.glyph_count = mode & kPsf1Mode512 ? 512 : 256;
    const size_t bytes = static_cast<size_t>(f.glyph_count) * f.height;
    // A glyph is one byte per row here, so 256 glyphs of height 16 need 4096 bytes after the
    // 4-byte header.
    if (f.height == 0 || d.size() < 4 + bytes) bad(name, "truncated glyphs");
    f.glyphs.assign(d.begin() + 4, d.begin() + 4 + static_cast<long>(bytes));
    UnicodeMap uni;
    const bool has_table = mode & (kPsf1ModeHasTab | kPsf1ModeSeq);
    if (has_table) {
        size_t at = 4 + bytes;
        int glyph = 0;
        bool in_seq = false;
        // Entries are little-endian 16-bit values, and a separator moves on to the next glyph.
        // Testing at + 1 keeps the pair inside the data; a table that ends early leaves the
        // remaining glyphs unlisted.
        while (at + 1 < d.size() && glyph < f.glyph_count) {
            const uint16_t v = static_cast<uint16_t>(d[at] | d[at + 1] << 8);
            at += 2;
            if (v == kPsf1Separator) {
                ++glyph;
                in_seq = false;
            } else if (v == kPsf1StartSeq) {
                // Everything from here to the next separator belongs to combining sequences and is
                // skipped.
                in_seq = true;
            } else if (!in_seq) {
                // emplace keeps an existing entry, so a character listed by several glyphs stays
                // with the lowest-numbered one.
                uni.emplace(v, glyph);
            }
        }
    }
    map_cp437(f, uni, has_table);
    return f;
}

// ---------------------------------------------------------------- PSF2
// One UTF-8 character starting at d[at]; advances `at`. 0 for a stray byte.
char32_t utf8_at(const std::vector<uint8_t>& d, size_t& at) {
    const uint8_t b = d[at++];
    // The lead byte tells how many continuation bytes follow, each adding six bits. E2 96 88 has
    // two: 0x2, then 0x96, then 0x2588.
    int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    char32_t u = more == 3 ? b & 0x07 : more == 2 ? b & 0x0F : more == 1 ? b & 0x1F : b;
    // The byte is already consumed, so the caller's loop still moves forward.
    if (b >= 0x80 && more == 0) return 0;
    for (; more > 0 && at < d.size(); --more) u = u << 6 | (d[at++] & 0x3F);
    return u;
}

Font parse_psf2(const std::vector<uint8_t>& d, const std::string& name) {
    if (d.size() < 32) bad(name, "truncated header");
    Font f;
    const uint32_t header = le32(d, 8);
    const uint32_t flags = le32(d, 12);
    f.glyph_count = static_cast<int>(le32(d, 16));
    const uint32_t charsize = le32(d, 20);
    f.height = static_cast<int>(le32(d, 24));
    f.width = static_cast<int>(le32(d, 28));
    // Rows are padded to whole bytes: a width of 8 takes one byte, 9 takes two.
    f.row_bytes = (f.width + 7) / 8;
    // pixel() computes offsets from row_bytes and height, so charsize has to agree with them.
    if (f.width <= 0 || f.height <= 0 || charsize != static_cast<uint32_t>(f.row_bytes * f.height))
        bad(name, "inconsistent glyph size");
    const size_t bytes = static_cast<size_t>(f.glyph_count) * charsize;
    // The first test keeps the subtraction in the second from wrapping below zero.
    if (header > d.size() || d.size() - header < bytes) bad(name, "truncated glyphs");
    f.glyphs.assign(d.begin() + header, d.begin() + static_cast<long>(header + bytes));
    UnicodeMap uni;
    const bool has_table = flags & kPsf2HasUnicodeTable;
    if (has_table) {
        size_t at = header + bytes;
        int glyph = 0;
        bool in_seq = false;
        while (at < d.size() && glyph < f.glyph_count) {
            // FF and FE do not occur in UTF-8, so they can be tested before a character is
            // decoded.
            if (d[at] == kPsf2Separator) {
                ++at;
                ++glyph;
                in_seq = false;
            } else if (d[at] == kPsf2StartSeq) {
                ++at;
                in_seq = true;
            } else {
                const char32_t u = utf8_at(d, at);
                if (!in_seq && u != 0) uni.emplace(u, glyph);
            }
        }
    }
    map_cp437(f, uni, has_table);
    return f;
}

}  // namespace

// ---------------------------------------------------------------- public
bool Font::pixel(uint8_t ch, int x, int y) const {
    const int g = cp437[ch];
    // Codes without a glyph and positions outside the cell read as unset.
    if (g < 0 || x < 0 || x >= width || y < 0 || y >= height) return false;
    const uint8_t row = glyphs[(static_cast<size_t>(g) * height + y) * row_bytes + x / 8];
    // The top bit is the leftmost dot: x = 10 tests bit 0x20 of the row's second byte.
    return row & (0x80 >> (x % 8));
}

Font parse_psf(const std::vector<uint8_t>& data, const std::string& name) {
    if (data.size() >= 2 && data[0] == kPsf1Magic[0] && data[1] == kPsf1Magic[1])
        return parse_psf1(data, name);
    if (data.size() >= 4 && data[0] == kPsf2Magic[0] && data[1] == kPsf2Magic[1] &&
        data[2] == kPsf2Magic[2] && data[3] == kPsf2Magic[3])
        return parse_psf2(data, name);
    bad(name, "not a PC Screen Font (PSF1 or PSF2)");
}

Font load_font(const std::string& path) {
    // gzread reads plain files as they are, so both forms come through here.
    gzFile gz = gzopen(path.c_str(), "rb");
    if (!gz) bad(path, "cannot be opened (is console-setup-linux installed?)");
    std::vector<uint8_t> data;
    uint8_t buf[16384];
    int n;
    while ((n = gzread(gz, buf, sizeof buf)) > 0) data.insert(data.end(), buf, buf + n);
    const bool failed = n < 0;
    // Closed before the throw below, which would otherwise leak the handle.
    gzclose(gz);
    if (failed) bad(path, "cannot be decompressed");
    return parse_psf(data, path);
}

const Font& default_font() {
    // Loaded on the first call. If load_font throws, the static stays uninitialised and the next
    // call tries again.
    static const Font f = load_font(kDefaultFontPath);
    return f;
}

}  // namespace render
