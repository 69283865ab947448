#include "screen/screen.h"

#include "platform/platform.h"
#include "screen/fields.h"
#include "screen/templates.h"

namespace velmorak {

// ---------------------------------------------------------------- clearing
void ClearScreen() {
    char blank[ROW_ROOM];
    UnpackRow(PACKED<BLANK_ROW>.s, blank);
    con_set_fg(CLEAR_FG);
    con_set_bg(CLEAR_BG);
    for (uint8_t row = 1; row <= CLEARED_ROWS; ++row) {
        con_goto(1, row);
        con_write("%s", blank);
    }
}

// ---------------------------------------------------------------- row tables
namespace {

const char* const MAIN_TOP[] = {PACKED<MAIN_ROW_1>.s, PACKED<MAIN_ROW_2>.s, PACKED<MAIN_ROW_3>.s};
const char* const INFO_ROWS[] = {PACKED<INFO_ROW_4>.s, PACKED<INFO_ROW_5>.s, PACKED<INFO_ROW_6>.s,
                                 PACKED<INFO_ROW_7>.s, PACKED<INFO_ROW_8>.s, PACKED<INFO_ROW_9>.s};
const char* const LOGO_ROWS[] = {PACKED<LOGO_ROW_4>.s, PACKED<LOGO_ROW_5>.s, PACKED<LOGO_ROW_6>.s,
                                 PACKED<LOGO_ROW_7>.s, PACKED<LOGO_ROW_8>.s, PACKED<LOGO_ROW_9>.s};
const char* const MAIN_BOTTOM[] = {PACKED<MAIN_ROW_10>.s, PACKED<MAIN_ROW_11>.s,
                                   PACKED<MAIN_ROW_12>.s, PACKED<MAIN_ROW_13>.s,
                                   PACKED<MAIN_ROW_14>.s};
const char* const USAGE_ROWS[] = {
    PACKED<USAGE_ROW_1>.s, PACKED<USAGE_ROW_2>.s, PACKED<USAGE_ROW_3>.s, PACKED<USAGE_ROW_4>.s,
    PACKED<USAGE_ROW_5>.s, PACKED<USAGE_ROW_6>.s, PACKED<USAGE_ROW_7>.s, PACKED<USAGE_ROW_8>.s,
    PACKED<USAGE_ROW_9>.s, PACKED<USAGE_ROW_10>.s};

static_assert(IsTitleOf(TITLE_OVERPRINT.s, MAIN_ROW_2.s));

template <size_t N>
void write_rows(const char* const (&rows)[N]) {
    DrawRows(rows, N);
}

}  // namespace

// A run's cells and every other byte, the closing NUL among them, go
// through the one loop.
void UnpackRow(const char* packed, char* row) {
    char c;
    do {
        c = *packed++;
        unsigned run = 1;
        if (c == cp437::RUN_MARK) {
            run = (uint8_t)*packed++;
            c = *packed++;
        }
        do *row++ = c;
        while (--run);
    } while (c);
}

// One write per row, from wherever the cursor stands. A row is written as
// the format text (the rows hold no '%'), so the line feed that ends the
// usage screen's last row moves the cursor.
void DrawRow(const char* packed) {
    char row[ROW_ROOM];
    UnpackRow(packed, row);
    con_write(row);
}

void DrawRows(const char* const* rows, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) DrawRow(rows[i]);
}

void DrawScreen(uint8_t fg, const char* const* rows, uint16_t count) {
    con_set_bg(SCREEN_BG);
    con_set_fg(fg);
    con_goto(1, 1);
    DrawRows(rows, count);
}

void DrawTitle(const char* packed) {
    char row[ROW_ROOM];
    UnpackRow(packed, row);
    row[TITLE_LAST_COL] = 0;
    con_set_fg(TITLE_FG);
    con_goto(TITLE_COL, TITLE_ROW);
    con_write("%s", row + TITLE_COL - 1);
}

// ---------------------------------------------------------------- main screen
// Fourteen whole rows from (1, 1): every write ends in column 80 and the
// console's wrap carries the cursor to the next row, so it is placed once.
void DrawText(int fg) {
    DrawScreen(FRAME_FG, MAIN_TOP);
    if (fg == 1) {
        write_rows(INFO_ROWS);
    } else {
        write_rows(LOGO_ROWS);
    }
    write_rows(MAIN_BOTTOM);
    DrawTitle(PACKED<MAIN_ROW_2>.s);
}

// ---------------------------------------------------------------- usage screen
// The wrap after row 10 puts the cursor at (1, 11); its line feed moves it
// down one row keeping the column, to (1, 12).
void DrawText2() {
    DrawScreen(USAGE_FG, USAGE_ROWS);
}

// ---------------------------------------------------------------- cursor and key
// The shape the cursor had before is not saved: showing it always gives
// scan lines 11 to 12.
BYTE chg_cursor(int cmd) {
    uint8_t start = cmd == 0 ? (uint8_t)(CURSOR_START_LINE | CURSOR_OFF_BIT) : CURSOR_START_LINE;
    return bios_set_cursor_shape(start, CURSOR_END_LINE);
}

// The scan code names the key; the character code is dropped.
BYTE getfun_key() {
    return (BYTE)(bios_read_key() >> 8);
}

}  // namespace velmorak
