#include "tools/render/ansi.h"

#include <algorithm>

#include "tools/render/cp437.h"
#include "tools/render/palette.h"

namespace render {

namespace {

// ---------------------------------------------------------------- escapes
constexpr const char* kEnter = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";
constexpr const char* kLeave = "\x1b[0m\x1b[?25h\x1b[?1049l";
constexpr const char* kHideCursor = "\x1b[?25l";
constexpr const char* kShowCursor = "\x1b[?25h";
constexpr const char* kCutMark = "\u2026";  // "…" in the last column of a cut line

// The escape sequence takes the row first, the reverse of the parameters: column 5, row 3 gives
// "3;5H".
void move_to(std::string& out, int col, int row) {
    out += "\x1b[" + std::to_string(row) + ';' + std::to_string(col) + 'H';
}

void set_colours(std::string& out, uint8_t attr) {
    out += "\x1b[" + std::to_string(sgr_fg(attr_fg(attr))) + ';' +
           std::to_string(sgr_bg(attr_bg(attr))) + 'm';
}

bool same_colours(uint8_t a, uint8_t b) {
    return attr_fg(a) == attr_fg(b) && attr_bg(a) == attr_bg(b);
}

}  // namespace

std::string ansi_enter() {
    return kEnter;
}
const char* ansi_leave() {
    return kLeave;
}

// ---------------------------------------------------------------- frames
std::string AnsiRenderer::frame(const Screen& s) {
    const bool full = !last_;
    std::string body;
    int at_col = 0, at_row = 0;  // where the terminal's cursor stands, 0: unknown
    std::optional<uint8_t> colours;
    for (int row = 1; row <= rows_; ++row) {
        for (int col = 1; col <= Screen::kCols; ++col) {
            const sim::Cell& c = s.at(col, row);
            if (!full && same_cell(c, last_->at(col, row))) continue;
            if (at_col != col || at_row != row) move_to(body, col, row);
            if (!colours || !same_colours(*colours, c.attr)) set_colours(body, c.attr);
            colours = c.attr;
            body += cp437_glyph(c.ch);
            // After column 80 the terminal holds a pending wrap: place anew.
            at_col = col < Screen::kCols ? col + 1 : 0;
            at_row = col < Screen::kCols ? row : 0;
        }
    }
    // A cursor on a row left out is not shown.
    const auto shown = [this](const Screen& x) {
        return x.cursor_visible && x.cursor_row <= rows_;
    };
    const bool cursor_changed = full || shown(s) != shown(*last_) ||
                                s.cursor_col != last_->cursor_col ||
                                s.cursor_row != last_->cursor_row;
    if (body.empty() && !cursor_changed) return {};

    std::string out;
    // Hide the cursor while drawing so it does not flicker across the screen.
    const bool was_visible = !full && shown(*last_);
    if (was_visible && !body.empty()) out += kHideCursor;
    if (!body.empty()) out += body + "\x1b[0m";
    if (shown(s)) {
        move_to(out, s.cursor_col, s.cursor_row);
        out += kShowCursor;
    } else if (full || (was_visible && body.empty())) {
        out += kHideCursor;
    }
    last_ = s;
    return out;
}

// ---------------------------------------------------------------- final dump
std::string ansi_dump(const Screen& s, int cols) {
    // Keeps every column read below on the screen; 0 or less becomes 1.
    cols = std::clamp(cols, 1, static_cast<int>(Screen::kCols));
    // Stays 0 for a blank screen, which gives an empty dump.
    int last_row = 0;
    for (int row = 1; row <= Screen::kRows; ++row) {
        for (int col = 1; col <= Screen::kCols; ++col) {
            const sim::Cell& c = s.at(col, row);
            if ((c.ch != ' ' && c.ch != 0) || attr_bg(c.attr) != 0) last_row = row;
        }
    }
    const auto shows = [&](int col, int row) {
        const sim::Cell& c = s.at(col, row);
        return (c.ch != ' ' && c.ch != 0) || attr_bg(c.attr) != 0;
    };
    std::string out;
    for (int row = 1; row <= last_row; ++row) {
        // A line that loses something past the terminal's edge ends in a mark.
        bool cut = false;
        // With 40 columns, a character in column 60 puts the mark in column 40 in place of that
        // cell's glyph. At full width the loop has nothing to look at.
        for (int col = cols + 1; col <= Screen::kCols && !cut; ++col) cut = shows(col, row);
        std::optional<uint8_t> colours;
        for (int col = 1; col <= cols; ++col) {
            const sim::Cell& c = s.at(col, row);
            if (!colours || !same_colours(*colours, c.attr)) set_colours(out, c.attr);
            colours = c.attr;
            out += cut && col == cols ? kCutMark : cp437_glyph(c.ch);
        }
        // The reset comes before the line break so that a background colour does not run on into
        // the next line.
        out += "\x1b[0m\n";
    }
    return out;
}

}  // namespace render
