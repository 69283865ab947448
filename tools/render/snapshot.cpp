// The console as it stands, copied out (the one place that reads it).
#include "tools/render/screen.h"

namespace render {

// ---------------------------------------------------------------- snapshot
Screen snapshot(const sim::Console& con) {
    Screen s;
    for (int row = 1; row <= Screen::kRows; ++row) {
        for (int col = 1; col <= Screen::kCols; ++col) s.at(col, row) = con.cell(col, row);
    }
    s.cursor_col = con.col();
    s.cursor_row = con.row();
    s.start_line = con.start_line();
    s.end_line = con.end_line();
    s.cursor_visible = con.cursor_visible();
    return s;
}

}  // namespace render
