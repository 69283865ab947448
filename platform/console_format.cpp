// The console's formatted write, shared by every backend: a small formatter
// for exactly the formats the flasher uses, over the backend's con_put_char.
// No libc: the real-mode build links it as it is.
//
//   "%s"      a NUL-terminated byte string, each byte one character cell
//             (a line feed in it is its glyph, not a move)
//   "%X"      an unsigned 16-bit value in upper-case hexadecimal, no leading zeros
//   "%-8.0f"  a uint32_t count as a whole decimal number, left-aligned,
//             blank-filled to 8 cells
//   any other character is written as it stands, but a '\n' moves one row
//   down; a '%' that starts none of the above is written as a plain '%'.
#include "platform/platform.h"

namespace velmorak {

namespace {

const uint8_t COUNT_CELLS = 8;  // "%-8.0f" fills to this width

void put_text(const char* s) {
    while (*s) con_put_char((uint8_t)*s++);
}

void put_hex16(uint16_t v) {
    char digits[4];
    uint8_t n = 0;
    do {
        uint8_t d = v & 0x0F;
        digits[n++] = (char)(d < 10 ? '0' + d : 'A' + (d - 10));
        v >>= 4;
    } while (v != 0);
    while (n > 0) con_put_char((uint8_t)digits[--n]);
}

void put_count(uint32_t v) {
    char digits[10];
    uint8_t n = 0;
    do {
        digits[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v != 0);
    uint8_t width = n;
    while (n > 0) con_put_char((uint8_t)digits[--n]);
    for (; width < COUNT_CELLS; ++width) con_put_char(' ');
}

// True when `fmt` starts with `word`.
bool starts_with(const char* fmt, const char* word) {
    while (*word) {
        if (*fmt++ != *word++) return false;
    }
    return true;
}

}  // namespace

void con_write(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    while (*fmt) {
        if (fmt[0] == '%' && fmt[1] == 's') {
            put_text(va_arg(ap, const char*));
            fmt += 2;
        } else if (fmt[0] == '%' && fmt[1] == 'X') {
            put_hex16((uint16_t)va_arg(ap, unsigned int));
            fmt += 2;
        } else if (starts_with(fmt, "%-8.0f")) {
            put_count(va_arg(ap, uint32_t));
            fmt += 6;
        } else if (*fmt == '\n') {
            con_line_feed();
            ++fmt;
        } else {
            con_put_char((uint8_t)*fmt++);
        }
    }
    va_end(ap);
    con_show_position();
}

}  // namespace velmorak
