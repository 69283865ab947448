// The text screen as ANSI terminal output: the 16 PC colours through the
// terminal's 16-colour palette (SGR 30-37/90-97 on 40-47), CP437 as UTF-8,
// and after the first frame only the cells that changed.
//
// Pure text production; the live screen (live.h) decides when to draw and
// writes the bytes to the terminal.
#ifndef VELMORAK_TOOLS_RENDER_ANSI_H
#define VELMORAK_TOOLS_RENDER_ANSI_H

#include <optional>
#include <string>

#include "tools/render/screen.h"

namespace render {

// Alternate screen on, cursor hidden, colours reset, screen cleared.
std::string ansi_enter();
// Colours reset, cursor shown, alternate screen off. Safe to send from a
// signal handler (a constant string).
const char* ansi_leave();

class AnsiRenderer {
  public:
    // Draws rows 1 to `rows` of the screen (a 24-row terminal leaves out
    // row 25, and the cursor standing there is not shown).
    explicit AnsiRenderer(int rows = Screen::kRows) : rows_(rows) {}

    // The output that brings the terminal from the last frame to `s`: every
    // cell on the first call (or after reset()), afterwards only the changed
    // ones, and the cursor placed and shown where the screen shows it.
    // Empty when nothing changed.
    std::string frame(const Screen& s);

    // Forget what the terminal shows; the next frame draws everything.
    void reset() { last_.reset(); }

  private:
    int rows_;
    std::optional<Screen> last_;
};

// The whole screen as plain coloured lines (rows 1 to the last non-blank
// row), for leaving the final screen in the terminal's scroll-back. Each
// line is cut after `cols` cells, so a narrower terminal does not wrap it,
// and a line that loses text or colour that way shows "…" in its last cell.
std::string ansi_dump(const Screen& s, int cols = Screen::kCols);

}  // namespace render

#endif
