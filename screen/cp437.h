// Screen texts in the source read like the screen: they are written with the
// box-drawing and shade glyphs themselves (UTF-8 literals) and turned into
// code page 437 bytes, one byte a cell, while the program is compiled. A
// glyph outside the small table below stops the build, and so does a row
// whose cell count is not the one its declaration states.
//
// Freestanding: only <stdint.h> and <stddef.h>.
#ifndef VELMORAK_SCREEN_CP437_H
#define VELMORAK_SCREEN_CP437_H

#include <stdint.h>
#include <stddef.h>

namespace velmorak {
namespace cp437 {

// A converted text: `size` cells of code page 437, then a NUL.
template <size_t N>
struct Text {
    static constexpr size_t size = N;
    char s[N + 1];
};

// ---------------------------------------------------------------- glyphs
struct Glyph {
    uint32_t code_point;
    uint8_t byte;
};

inline constexpr Glyph GLYPHS[] = {
    {0x2554, 0xC9},  // ╔
    {0x2557, 0xBB},  // ╗
    {0x255A, 0xC8},  // ╚
    {0x255D, 0xBC},  // ╝
    {0x2550, 0xCD},  // ═
    {0x2551, 0xBA},  // ║
    {0x2560, 0xCC},  // ╠
    {0x2563, 0xB9},  // ╣
    {0x255F, 0xC7},  // ╟
    {0x2562, 0xB6},  // ╢
    {0x2500, 0xC4},  // ─
    {0x2502, 0xB3},  // │
    {0x250C, 0xDA},  // ┌
    {0x2510, 0xBF},  // ┐
    {0x2514, 0xC0},  // └
    {0x2518, 0xD9},  // ┘
    {0x2591, 0xB0},  // ░
    {0x2592, 0xB1},  // ▒
    {0x2588, 0xDB},  // █
    {0x2219, 0xF9},  // ∙
};

// Never defined and never constexpr: reaching one of these while a text is
// converted makes the conversion no constant expression, so the build fails
// and the compiler names the function.
void glyph_not_in_code_page_437_table();
void malformed_utf8_in_screen_text();

// ---------------------------------------------------------------- conversion
// Decodes the code point at s[i] and moves i past it.
consteval uint32_t decode(const char8_t* s, size_t& i) {
    uint32_t b = s[i++];
    if (b < 0x80) return b;
    int more = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    if (more < 0) malformed_utf8_in_screen_text();
    uint32_t cp = b & (0x3F >> more);
    for (int k = 0; k < more; ++k) {
        uint32_t c = s[i++];
        if ((c & 0xC0) != 0x80) malformed_utf8_in_screen_text();
        cp = cp << 6 | (c & 0x3F);
    }
    return cp;
}

consteval uint8_t to_byte(uint32_t cp) {
    if (cp < 0x80) return (uint8_t)cp;
    for (const Glyph& g : GLYPHS) {
        if (g.code_point == cp) return g.byte;
    }
    glyph_not_in_code_page_437_table();
    return 0;
}

// Number of cells (code points) of a literal, its terminating NUL left out.
template <size_t N>
consteval size_t cells(const char8_t (&s)[N]) {
    size_t n = 0;
    for (size_t i = 0; i + 1 < N;) {
        decode(s, i);
        ++n;
    }
    return n;
}

template <size_t C, size_t N>
consteval Text<C> convert(const char8_t (&s)[N]) {
    Text<C> t{};
    size_t cell = 0;
    for (size_t i = 0; i + 1 < N;) t.s[cell++] = (char)to_byte(decode(s, i));
    t.s[C] = 0;
    return t;
}

// ---------------------------------------------------------------- packed rows
// A screen row as the programs keep it: a run of RUN_MIN or more equal
// cells is RUN_MARK, the run's length and the cell; every other cell stands
// as it is, the closing line feed too. No screen text holds the mark, so
// it never stands for a cell.
inline constexpr char RUN_MARK = 0x01;
inline constexpr size_t RUN_MIN = 4;

void run_mark_in_screen_text();
void run_too_long_to_pack();

template <size_t N>
struct Packed {
    char s[N + 1];
};

constexpr size_t run_at(const char* s, size_t i) {
    size_t n = 1;
    while (s[i + n] == s[i]) ++n;
    return n;
}

constexpr size_t packed_size(const char* s) {
    size_t n = 0;
    for (size_t i = 0; s[i];) {
        if (s[i] == RUN_MARK) run_mark_in_screen_text();
        const size_t run = run_at(s, i);
        if (run > 255) run_too_long_to_pack();
        const bool packed = run >= RUN_MIN;
        n += packed ? 3 : 1;
        i += packed ? run : 1;
    }
    return n;
}

template <const auto& T>
consteval auto pack() {
    Packed<packed_size(T.s)> p{};
    size_t o = 0;
    for (size_t i = 0; T.s[i];) {
        const size_t run = run_at(T.s, i);
        if (run >= RUN_MIN) {
            p.s[o++] = RUN_MARK;
            p.s[o++] = (char)run;
            p.s[o++] = T.s[i];
            i += run;
        } else {
            p.s[o++] = T.s[i++];
        }
    }
    return p;
}

}  // namespace cp437

// The packed form of a text constant (a row of at most 255 cells), which
// UnpackRow (screen/screen.h) turns back into the text.
template <const auto& T>
inline constexpr auto PACKED = cp437::pack<T>();

}  // namespace velmorak

// The code page 437 form of a UTF-8 literal, sized by its own cell count.
#define CP437(lit) (::velmorak::cp437::convert<::velmorak::cp437::cells(lit)>(lit))

// A text constant of exactly `width` cells; any other width fails the build.
#define CP437_TEXT(name, width, lit)         \
    inline constexpr auto name = CP437(lit); \
    static_assert(name.size == (width), #name " must be " #width " cells wide")

#endif
