/*
 * Maps terminal input to PC key strokes. key_for_byte first takes the keys with fixed control
 * codes, then folds Ctrl+letter back onto the plain letter, and last searches the layout rows;
 * key_for_escape takes the two characters after ESC. Input that neither knows yields nullopt.
 */
#include "tools/render/keymap.h"

#include <cctype>
#include <cstring>

namespace render {

namespace {

// ---------------------------------------------------------------- US layout
// The main block row by row: each key's unshifted and shifted character and
// its make code.
struct KeyRow {
    // A character's index is added to first_scan, so both strings must list the keys in make-code
    // order. 'e' has index 2 in the row starting at 0x10, which gives 0x12.
    const char* plain;
    const char* shifted;
    uint8_t first_scan;
};
constexpr KeyRow kRows[] = {
    {"1234567890-=", "!@#$%^&*()_+", 0x02},
    {"qwertyuiop[]", "QWERTYUIOP{}", 0x10},
    {"asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E},
    {"\\zxcvbnm,./", "|ZXCVBNM<>?", 0x2B},
};

}  // namespace

// ---------------------------------------------------------------- bytes
std::optional<sim::Key> key_for_byte(uint8_t byte) {
    switch (byte) {
        case '\r':
        case '\n':
            return sim::Key{kScanEnter, '\r', false};
        case 0x1B:
            return sim::Key{kScanEsc, 0x1B, false};
        case ' ':
            return sim::Key{kScanSpace, ' ', false};
        case '\t':
            return sim::Key{kScanTab, '\t', false};
        case 0x7F:
        case 0x08:
            return sim::Key{kScanBackspace, 0x08, false};
        default:
            break;
    }
    // Codes shared with Tab, Enter and Backspace were already taken by the switch. Byte 0x03 looks
    // up 'c', make code 0x2E, and then replaces the character with 0x03.
    if (byte >= 0x01 && byte <= 0x1A) {  // Ctrl+letter
        auto k = key_for_byte(static_cast<uint8_t>('a' + byte - 1));
        if (k) k->ascii = byte;
        return k;
    }
    // strchr also matches the terminating NUL, so byte 0 must not reach the search.
    if (byte == 0 || byte >= 0x80) return std::nullopt;
    for (const KeyRow& r : kRows) {
        if (const char* p = std::strchr(r.plain, byte)) {
            return sim::Key{static_cast<uint8_t>(r.first_scan + (p - r.plain)), byte, false};
        }
        if (const char* p = std::strchr(r.shifted, byte)) {
            return sim::Key{static_cast<uint8_t>(r.first_scan + (p - r.shifted)), byte, true};
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- escapes
std::optional<sim::Key> key_for_escape(std::string_view after_esc) {
    if (after_esc.size() != 2 || (after_esc[0] != '[' && after_esc[0] != 'O')) return std::nullopt;
    switch (after_esc[1]) {
        case 'A':
            return sim::Key{kScanUp, 0, false};
        case 'B':
            return sim::Key{kScanDown, 0, false};
        case 'C':
            return sim::Key{kScanRight, 0, false};
        case 'D':
            return sim::Key{kScanLeft, 0, false};
        default:
            return std::nullopt;
    }
}

}  // namespace render
