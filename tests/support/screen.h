// Reading the simulated console in tests: rows as code page 437 bytes or as
// the text a user reads, and the colours of a cell.
#ifndef VELMORAK_TESTS_SUPPORT_SCREEN_H
#define VELMORAK_TESTS_SUPPORT_SCREEN_H

#include <cstdint>
#include <string>

#include "tests/support/cp437_text.h"

#include "sim/machine.h"

namespace testsupport {

// Columns first..last (1-based, inclusive) of a row, as the bytes shown.
inline std::string cells(const sim::Console& c, int row, int first = 1, int last = 80) {
    std::string s;
    for (int col = first; col <= last; ++col) s.push_back((char)c.cell(col, row).ch);
    return s;
}

// A row as UTF-8 text (cp437_text.h), so that a test can write the screen
// out as the user sees it.
inline std::string shown(const sim::Console& c, int row, int first = 1, int last = 80) {
    return cp437_text(cells(c, row, first, last));
}

inline uint8_t fg_at(const sim::Console& c, int col, int row) {
    return c.cell(col, row).attr & 0x0F;
}
inline uint8_t bg_at(const sim::Console& c, int col, int row) {
    return (c.cell(col, row).attr >> 4) & 0x07;
}

}  // namespace testsupport

#endif
