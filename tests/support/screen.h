// Reading the simulated console in tests: rows as code page 437 bytes, and
// the colours of a cell.
#ifndef VELMORAK_TESTS_SUPPORT_SCREEN_H
#define VELMORAK_TESTS_SUPPORT_SCREEN_H

#include <cstdint>
#include <string>

#include "sim/machine.h"

namespace testsupport {

// Columns first..last (1-based, inclusive) of a row, as the bytes shown.
inline std::string cells(const sim::Console& c, int row, int first = 1, int last = 80) {
    std::string s;
    for (int col = first; col <= last; ++col) s.push_back((char)c.cell(col, row).ch);
    return s;
}

inline uint8_t fg_at(const sim::Console& c, int col, int row) {
    return c.cell(col, row).attr & 0x0F;
}
inline uint8_t bg_at(const sim::Console& c, int col, int row) {
    return (c.cell(col, row).attr >> 4) & 0x07;
}

}  // namespace testsupport

#endif
