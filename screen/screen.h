// The text screen: clearing it, the three fixed screens, the cursor switch
// and the one key read. Positions and colours of everything written onto a
// drawn screen are in screen/fields.h; the rows themselves in
// screen/templates.h.
#ifndef VELMORAK_SCREEN_SCREEN_H
#define VELMORAK_SCREEN_SCREEN_H

#include <stddef.h>
#include <stdint.h>

#include "screen/fields.h"

namespace velmorak {

typedef uint8_t BYTE;

// Rows 1 to 24 blank, light grey on black; row 25 is left alone and the
// cursor ends at (1, 25) without a scroll.
void ClearScreen();

// The main screen, rows 1 to 14: `fg` 1 draws the information screen, any
// other value the logo screen. Leaves the cursor at (79, 2), light cyan on
// blue.
void DrawText(int fg);

// Room for one unpacked row: 80 cells, a line feed and the NUL.
const uint16_t ROW_ROOM = 82;

// A packed row (PACKED<ROW>.s, screen/cp437.h) as its text into `row`.
void UnpackRow(const char* packed, char* row);

// Packed rows written one after another from the cursor, each as the text
// of its own write (a row holds no '%'): a line feed in one moves the
// cursor and draws nothing, as on every screen of the flasher's.
void DrawRow(const char* packed);
void DrawRows(const char* const* rows, uint16_t count);

// A screen from (1, 1) on the flasher's blue, its rows in `fg`.
void DrawScreen(uint8_t fg, const char* const* rows, uint16_t count);
template <size_t N>
void DrawScreen(uint8_t fg, const char* const (&rows)[N]) {
    DrawScreen(fg, rows, N);
}

// The title of the packed row 2 `packed` overprinted in the title colour
// at (TITLE_COL, TITLE_ROW), as far as TITLE_LAST_COL.
void DrawTitle(const char* packed);

// Whether `title` is what DrawTitle draws of the row `row`.
constexpr bool IsTitleOf(const char* title, const char* row) {
    for (int k = 0; k <= TITLE_LAST_COL - TITLE_COL; ++k)
        if (title[k] != row[TITLE_COL - 1 + k]) return false;
    return title[TITLE_LAST_COL - TITLE_COL + 1] == 0;
}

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
