// Code page 437, the character set of the notebook's text screen, as UTF-8.
//
// The table is glibc's own CP437 converter (iconv), asked once for each of
// the 256 codes and kept. The control codes 00h-1Fh and 7Fh come back from
// it as the controls themselves; the table gives them the glyphs VGA text
// mode draws for them instead (00h blank, 0Ah the inverse circle "◙"), so
// a control byte written to the screen by mistake shows in every picture,
// as on the PC, and never reaches a terminal.
#ifndef VELMORAK_TOOLS_RENDER_CP437_H
#define VELMORAK_TOOLS_RENDER_CP437_H

#include <cstdint>
#include <string>
#include <string_view>

namespace render {

// The UTF-8 text of the glyph `ch` shows as (a control code's VGA glyph).
const std::string& cp437_utf8(uint8_t ch);

// The Unicode code point of `ch`.
char32_t cp437_unicode(uint8_t ch);

// Whether `ch` is one of the control codes (00h-1Fh, 7Fh).
bool cp437_is_control(uint8_t ch);

// What one cell holding `ch` shows on a terminal: its UTF-8 glyph, also
// for a control code. Always exactly one terminal column.
std::string_view cp437_glyph(uint8_t ch);

// A run of cells as terminal text (controls as their glyphs).
std::string cp437_to_utf8(std::string_view cells);

}  // namespace render

#endif
