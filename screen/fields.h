// The field map: every position, colour and text that the flasher writes
// onto a drawn screen, in one place. Positions are (column, row) counted
// from 1. A field's value is written unclipped, so each must fit its room.
#ifndef VELMORAK_SCREEN_FIELDS_H
#define VELMORAK_SCREEN_FIELDS_H

#include <stdint.h>

namespace velmorak {

// ---------------------------------------------------------------- screen size
const uint8_t SCREEN_COLS = 80;
const uint8_t SCREEN_ROWS = 25;
const uint8_t CLEARED_ROWS = 24;  // ClearScreen leaves row 25 alone

// ---------------------------------------------------------------- colours
// The standard PC text colours by number (foreground 0 to 15, background 0 to 7).
const uint8_t COLOUR_BLACK = 0;
const uint8_t COLOUR_BLUE = 1;
const uint8_t COLOUR_RED = 4;
const uint8_t COLOUR_LIGHT_GREY = 7;
const uint8_t COLOUR_LIGHT_CYAN = 11;
const uint8_t COLOUR_LIGHT_RED = 12;
const uint8_t COLOUR_YELLOW = 14;
const uint8_t COLOUR_WHITE = 15;

// What each colour is used for.
const uint8_t SCREEN_BG = COLOUR_BLUE;            // every screen and field
const uint8_t FRAME_FG = COLOUR_WHITE;            // main screen frame and labels
const uint8_t TITLE_FG = COLOUR_LIGHT_CYAN;       // title overprint
const uint8_t USAGE_FG = COLOUR_LIGHT_GREY;       // usage screen
const uint8_t CLEAR_FG = COLOUR_LIGHT_GREY;       // cleared screen, and at exit
const uint8_t CLEAR_BG = COLOUR_BLACK;            // cleared screen, final line, and at exit
const uint8_t FIELD_FG = COLOUR_YELLOW;           // field values, prompt, digits, markers
const uint8_t ERROR_FG = COLOUR_LIGHT_RED;        // error texts, step names, failed marker
const uint8_t BAR_EMPTY_FG = COLOUR_WHITE;        // the empty progress bar line
const uint8_t BAR_PROGRAM_FG = COLOUR_YELLOW;     // cells of the program pass
const uint8_t BAR_VERIFIED_FG = COLOUR_WHITE;     // verify cells that read back equal
const uint8_t BAR_DIFFER_FG = COLOUR_RED;         // verify cells with a difference
const uint8_t MARKER_FG = COLOUR_YELLOW;          // markers of rows 7, 8, and 9 when good
const uint8_t MARKER_FAIL_FG = COLOUR_LIGHT_RED;  // row-9 marker of a failed verification

// ---------------------------------------------------------------- title
const uint8_t TITLE_COL = 4, TITLE_ROW = 2;
const uint8_t TITLE_LAST_COL = 78;  // the overprint's last cell

// ---------------------------------------------------------------- information fields
const uint8_t FILE_NAME_COL = 16, FILE_NAME_ROW = 4;        // "%s", room 26
const uint8_t CHECK_SUM_COL = 16, CHECK_SUM_ROW = 5;        // checksum_format, room 26
const uint8_t PROJECT_NAME_COL = 57, PROJECT_NAME_ROW = 4;  // "%s", room 23
const uint8_t OLD_VER_COL = 57, OLD_VER_ROW = 5;            // OLD_VER_FORMAT, room 23
const uint8_t UPDATE_VER_COL = 56, UPDATE_VER_ROW = 6;      // "%s", room 24
const uint8_t FLASH_BYTES_COL = 57, FLASH_BYTES_ROW = 9;    // FLASH_BYTES_FORMAT, room 23

// The displayed file name is the argument cut to this many characters.
const uint16_t FILE_NAME_MAX = 15;

// Old ITE Ver: the EC's version string behind a fixed "1.00.".
const char OLD_VER_FORMAT[] = "1.00.%s";

// Flash Bytes: the count as a whole decimal number, left-aligned and
// blank-filled to 8 cells, so a shorter count fully covers a longer one.
const char FLASH_BYTES_FORMAT[] = "%-8.0f";

// Check Sum, in hexadecimal: four digits from 1 to 7FFFh and for the sums
// taken as negative; exactly 0 shows as one digit.
inline const char* checksum_format(int16_t sum) {
    if (sum >= 1 && sum <= 15) return "000%X";
    if (sum >= 16 && sum <= 255) return "00%X";
    if (sum >= 256 && sum <= 4095) return "0%X";
    return "%X";
}

// ---------------------------------------------------------------- block markers
// One cell per Block at column MARKER_COL_0 + blocknum, Blocks 0 to 15.
const uint8_t MARKER_COL_0 = 17;
const uint8_t MARKER_CELLS = 16;
const uint8_t ERASE_MARKER_ROW = 7;
const uint8_t PROGRAM_MARKER_ROW = 8;
const uint8_t VERIFY_MARKER_ROW = 9;
const char MARKER_TEXT[] = "*";

// ---------------------------------------------------------------- progress bar
// Row 11; reset by writing the empty bar line from column 1, cells at
// columns 4 to 77.
const uint8_t BAR_ROW = 11;
const uint8_t BAR_RESET_COL = 1;
const uint8_t BAR_FIRST_COL = 4;
const uint8_t BAR_LAST_COL = 77;
const uint8_t BAR_CELLS = BAR_LAST_COL - BAR_FIRST_COL + 1;  // 74

// ---------------------------------------------------------------- status line
const uint8_t STATUS_COL = 4, STATUS_ROW = 13;
const uint8_t STATUS_ROOM = 76;  // columns 4 to 79, inside the frame

// ---------------------------------------------------------------- final line
const uint8_t FINAL_COL = 1, FINAL_ROW = 15;  // 14 on 0; the cursor rests here at the end
const uint8_t FINAL_FG = COLOUR_YELLOW;
const uint8_t FINAL_BG = COLOUR_BLACK;

// ---------------------------------------------------------------- texts
// Status line texts, byte for byte, and the final line.
const char TXT_CANNOT_OPEN[] = "Can not open file !\n";
const char TXT_SIZE_OVER[] = "The ROM file size is over 64K.";
const char TXT_PROMPT[] = "The project name of ROM file is different with system. Continue(Y/N)? n";
const char TXT_PROMPT_BLANK[] =
    "                                                                       ";
const char TXT_NOT_CORRECT[] = "ROM file is not correct !";
const char TXT_PROGRAM[] = "Program....  ";
const char TXT_VERIFY[] = "Verify....   ";
const char TXT_COMPLETE[] = "Flash Completely !";
const char TXT_ERROR[] = "Flash Error !";
const char TXT_TURN_OFF[] = "Please Turn Off Your System !";

static_assert(sizeof(TXT_CANNOT_OPEN) - 1 == 20, "19 cells and a line feed");
static_assert(sizeof(TXT_SIZE_OVER) - 1 == 30);
static_assert(sizeof(TXT_PROMPT) - 1 == 71, "the prompt covers columns 4 to 74");
static_assert(sizeof(TXT_PROMPT_BLANK) - 1 == sizeof(TXT_PROMPT) - 1,
              "the eraser covers the prompt");
static_assert(sizeof(TXT_NOT_CORRECT) - 1 == 25);
static_assert(sizeof(TXT_PROGRAM) - 1 == 13 && sizeof(TXT_VERIFY) - 1 == 13,
              "the two step names cover each other exactly");
static_assert(sizeof(TXT_COMPLETE) - 1 == 18 && sizeof(TXT_ERROR) - 1 == 13);
static_assert(sizeof(TXT_TURN_OFF) - 1 == 29);

}  // namespace velmorak

#endif
