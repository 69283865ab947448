// The 80x25 colour text screen with its cursor, as the BIOS and the program
// see it: code page 437 bytes and attributes, a cursor position, the current
// colours and the cursor shape.
#include <stdexcept>

#include "sim/impl.h"

namespace sim {

struct Console::State {
    Cell cells[kRows][kCols];
    int col = 1, row = 1;
    uint8_t fg = 0x07, bg = 0x00;
    uint8_t start = CURSOR_START_RESET, end = CURSOR_END_RESET;
    uint32_t scrolls = 0;
    uint32_t row25 = 0;
    uint32_t off_screen = 0;
    uint64_t generation = 0;
};

namespace {

bool on_screen(int col, int row) {
    return col >= 1 && col <= Console::kCols && row >= 1 && row <= Console::kRows;
}

}  // namespace

// A DOS PC after the command prompt cleared its screen: blanks in light grey
// on black, the cursor home, the colour text mode's underline cursor.
Console::Console() : s_(std::make_shared<State>()) {}

// ---------------------------------------------------------------- writing
void Console::put_char(uint8_t ch) {
    if (ch == '\n')
        line_feed();
    else
        put_glyph(ch);
}

void Console::line_feed() {
    State& s = *s_;
    if (++s.row > kRows) {
        scroll_up();
        s.row = kRows;
    }
    ++s.generation;
}

void Console::put_glyph(uint8_t ch) {
    State& s = *s_;
    if (on_screen(s.col, s.row)) {
        s.cells[s.row - 1][s.col - 1] =
            Cell{ch, static_cast<uint8_t>((s.bg & 0x0F) << 4 | (s.fg & 0x0F))};
        if (s.row == kRows) ++s.row25;
    } else {
        ++s.off_screen;
    }
    if (++s.col > kCols) {
        s.col = 1;
        return line_feed();  // the wrap to the next row counts the change
    }
    ++s.generation;
}

void Console::set_fg(uint8_t fg) {
    s_->fg = fg;
}
void Console::set_bg(uint8_t bg) {
    s_->bg = bg;
}

void Console::go_to(int col, int row) {
    s_->col = col;
    s_->row = row;
    ++s_->generation;
}

// ---------------------------------------------------------------- direct access
const Cell& Console::cell(int col, int row) const {
    if (!on_screen(col, row)) throw std::out_of_range("console cell outside 80x25");
    return s_->cells[row - 1][col - 1];
}

void Console::set_cell(int col, int row, Cell c) {
    if (!on_screen(col, row)) {
        ++s_->off_screen;
        return;
    }
    s_->cells[row - 1][col - 1] = c;
    if (row == kRows) ++s_->row25;
    ++s_->generation;
}

void Console::set_cursor(int col, int row) {
    go_to(col, row);
}

void Console::scroll_up(Cell fill) {
    State& s = *s_;
    for (int r = 0; r + 1 < kRows; ++r)
        for (int c = 0; c < kCols; ++c) s.cells[r][c] = s.cells[r + 1][c];
    for (int c = 0; c < kCols; ++c) s.cells[kRows - 1][c] = fill;
    ++s.scrolls;
    ++s.generation;
}

// ---------------------------------------------------------------- state
int Console::col() const {
    return s_->col;
}
int Console::row() const {
    return s_->row;
}
uint8_t Console::fg() const {
    return s_->fg;
}
uint8_t Console::bg() const {
    return s_->bg;
}

// ---------------------------------------------------------------- cursor shape
constexpr uint8_t CURSOR_HIDDEN = 0x20;  // start-line bit 5

void Console::set_shape(uint8_t start_line, uint8_t end_line) {
    s_->start = start_line;
    s_->end = end_line;
    ++s_->generation;
}
uint8_t Console::start_line() const {
    return s_->start;
}
uint8_t Console::end_line() const {
    return s_->end;
}
bool Console::cursor_visible() const {
    return !(s_->start & CURSOR_HIDDEN);
}

uint32_t Console::scrolls() const {
    return s_->scrolls;
}
uint32_t Console::row25_writes() const {
    return s_->row25;
}
uint32_t Console::off_screen_writes() const {
    return s_->off_screen;
}
uint64_t Console::generation() const {
    return s_->generation;
}

}  // namespace sim
