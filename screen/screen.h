// The text screen: clearing it, the three fixed screens, the cursor switch
// and the one key read. Positions and colours of everything written onto a
// drawn screen are in screen/fields.h; the rows themselves in
// screen/templates.h.
#ifndef VELMORAK_SCREEN_SCREEN_H
#define VELMORAK_SCREEN_SCREEN_H

#include <stdint.h>

namespace velmorak {

typedef uint8_t BYTE;

// Rows 1 to 24 blank, light grey on black; row 25 is left alone and the
// cursor ends at (1, 25) without a scroll.
void ClearScreen();

// The main screen, rows 1 to 14: `fg` 1 draws the information screen, any
// other value the logo screen. Leaves the cursor at (79, 2), light cyan on
// blue.
void DrawText(int fg);

// Rows written one after another from the cursor, each as the text of
// its own write (a row holds no '%'): a line feed in one moves the cursor
// and draws nothing, as on every screen of the flasher's.
void DrawRows(const char* const* rows, uint16_t count);

// The usage screen, rows 1 to 10 and a line feed. Leaves the cursor at
// (1, 12), light grey on blue.
void DrawText2();

// `cmd` 0 hides the cursor, any other value shows it on scan lines 11 to 12.
// Gives the byte the video service leaves behind; it carries nothing.
BYTE chg_cursor(int cmd);

// Waits, without a time limit, for one key stroke and gives its scan code.
// The BIOS fills its buffer from IRQ1, so the caller unmasks it around this.
BYTE getfun_key();

// ---------------------------------------------------------------- cursor shapes
const uint8_t CURSOR_START_LINE = 0x0B;  // scan line 11
const uint8_t CURSOR_END_LINE = 0x0C;    // scan line 12
const uint8_t CURSOR_OFF_BIT = 0x20;     // start-line bit 5: cursor not shown

// ---------------------------------------------------------------- keys
// Scan code of the Y key (US layout), the same with and without Shift.
const uint8_t SCAN_Y = 0x15;

}  // namespace velmorak

#endif
