/*
 * Reads and writes runs of cells through the 1-based at(), keeping each within its starting row,
 * and compares whole screens, cursor included.
 */
#include "tools/render/screen.h"

namespace render {

// ---------------------------------------------------------------- text access
std::string Screen::text(int col, int row, int n) const {
    std::string out;
    // Past column 80, at() would reach into the next row; text(78, 1, 10) gives 3 bytes.
    for (int c = col; c < col + n && c <= kCols; ++c)
        out.push_back(static_cast<char>(at(c, row).ch));
    return out;
}

std::string Screen::trimmed_text(int col, int row, int n) const {
    // A zero byte trims like a space, so a run of nothing but blanks comes back empty.
    std::string s = text(col, row, n);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

void Screen::write(int col, int row, std::string_view cp437, uint8_t attr) {
    for (char ch : cp437) {
        if (col > kCols) break;
        at(col++, row) = sim::Cell{static_cast<uint8_t>(ch), attr};
    }
}

bool Screen::operator==(const Screen& o) const {
    for (size_t i = 0; i < cells.size(); ++i) {
        if (!same_cell(cells[i], o.cells[i])) return false;
    }
    return cursor_col == o.cursor_col && cursor_row == o.cursor_row && start_line == o.start_line &&
           end_line == o.end_line && cursor_visible == o.cursor_visible;
}

}  // namespace render
