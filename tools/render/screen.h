// A still picture of the notebook's text screen: the 80x25 cells with their
// colours and the cursor. The live terminal, the PNG pictures and the summary
// line all work from such snapshots, never from the console directly.
#ifndef VELMORAK_TOOLS_RENDER_SCREEN_H
#define VELMORAK_TOOLS_RENDER_SCREEN_H

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "sim/machine.h"

namespace render {

inline bool same_cell(const sim::Cell& a, const sim::Cell& b) {
    return a.ch == b.ch && a.attr == b.attr;
}

// The colours of an attribute byte: foreground 0-15 in the low nibble,
// background 0-7 above it (bit 7, the blink bit, is not shown).
inline uint8_t attr_fg(uint8_t attr) {
    return attr & 0x0F;
}
inline uint8_t attr_bg(uint8_t attr) {
    return (attr >> 4) & 0x07;
}
inline uint8_t make_attr(uint8_t fg, uint8_t bg) {
    return static_cast<uint8_t>((bg & 0x0F) << 4 | (fg & 0x0F));
}

struct Screen {
    static constexpr int kCols = sim::Console::kCols;
    static constexpr int kRows = sim::Console::kRows;

    std::array<sim::Cell, kCols * kRows> cells{};
    int cursor_col = 1;  // 1-based
    int cursor_row = 1;
    uint8_t start_line = 0x0B;  // BIOS cursor shape
    uint8_t end_line = 0x0C;
    bool cursor_visible = true;

    // 1-based positions, as the console counts them.
    sim::Cell& at(int col, int row) { return cells[(row - 1) * kCols + (col - 1)]; }
    const sim::Cell& at(int col, int row) const { return cells[(row - 1) * kCols + (col - 1)]; }

    // `n` cells from (col, row) onward as their CP437 bytes (stops at column 80).
    std::string text(int col, int row, int n) const;
    // The same with trailing blanks removed.
    std::string trimmed_text(int col, int row, int n) const;

    // Puts CP437 text at (col, row) in one attribute, clipped at column 80.
    void write(int col, int row, std::string_view cp437, uint8_t attr);

    bool operator==(const Screen& o) const;
};

// The console's cells, cursor position and cursor shape as they stand.
Screen snapshot(const sim::Console& con);

}  // namespace render

#endif
