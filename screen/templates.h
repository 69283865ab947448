// The fixed screens, row by row, as the user sees them. Each row is one
// write of exactly 80 cells (the last usage row adds a line feed); the
// conversion to code page 437 bytes, the width checks and the packed form
// the programs keep and draw (PACKED, runs of equal cells shortened) happen
// at compile time (screen/cp437.h).
#ifndef VELMORAK_SCREEN_TEMPLATES_H
#define VELMORAK_SCREEN_TEMPLATES_H

#include "screen/cp437.h"

namespace velmorak {

// ---------------------------------------------------------------- blank row
// ClearScreen writes it on rows 1 to 24.
CP437_TEXT(BLANK_ROW, 80,
           u8"                                                                                ");

// ---------------------------------------------------------------- main screen, common rows
CP437_TEXT(MAIN_ROW_1, 80,
           u8"╔══════════════════════════════════════════════════════════════════════════════╗");
CP437_TEXT(MAIN_ROW_2, 80,
           u8"║  Flash Memory Download Utility for EC ITE8512S    Revision : 1.5  2009/12/17 ║");
CP437_TEXT(MAIN_ROW_3, 80,
           u8"╠══════════════════════════════════════════════════════════════════════════════╣");
CP437_TEXT(MAIN_ROW_10, 80,
           u8"║ ┌──────────────────────────────────────────────────────────────────────────┐ ║");
// Row 11 is also the empty progress bar line (PROGRESS_BAR_EMPTY).
CP437_TEXT(MAIN_ROW_11, 80,
           u8"║ │░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░│ ║");
CP437_TEXT(MAIN_ROW_12, 80,
           u8"║ └──────────────────────────────────────────────────────────────────────────┘ ║");
// The status line lies on row 13.
CP437_TEXT(MAIN_ROW_13, 80,
           u8"║                                                                              ║");
CP437_TEXT(MAIN_ROW_14, 80,
           u8"╚══════════════════════════════════════════════════════════════════════════════╝");

// The empty progress bar line: the block program resets row 11 with it
// from column 1.
inline constexpr const auto& PROGRESS_BAR_EMPTY = MAIN_ROW_11;

// One progress bar cell, written at columns 4 to 77 of row 11.
CP437_TEXT(BAR_CELL, 1, u8"█");

// ---------------------------------------------------------------- information screen, rows 4 to 9
CP437_TEXT(INFO_ROW_4, 80,
           u8"║  File Name :                           Project Name :                        ║");
CP437_TEXT(INFO_ROW_5, 80,
           u8"║  Check Sum :                           Old ITE Ver  :                        ║");
CP437_TEXT(INFO_ROW_6, 80,
           u8"║                                        Update Ver   :                        ║");
CP437_TEXT(INFO_ROW_7, 80,
           u8"║  Erase Blocks ∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙                                               ║");
CP437_TEXT(INFO_ROW_8, 80,
           u8"║  Program Data ∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙                                               ║");
CP437_TEXT(INFO_ROW_9, 80,
           u8"║  Verify  Data ∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙         Flash Bytes  :                        ║");

// ---------------------------------------------------------------- logo screen, rows 4 to 9
CP437_TEXT(LOGO_ROW_4, 80,
           u8"║    ██▒   ██▒   ████████▒   ███████▒        ██▒       ████████▒   ████████▒   ║");
CP437_TEXT(LOGO_ROW_5, 80,
           u8"║    ██▒   ██▒   ██▒   ██▒   ██▒   ██▒      ████▒         ██▒      █▒          ║");
CP437_TEXT(LOGO_ROW_6, 80,
           u8"║    ██▒   ██▒   ████████▒   ██▒   ██▒     ██▒ ██▒        ██▒      ███████▒    ║");
CP437_TEXT(LOGO_ROW_7, 80,
           u8"║    ██▒   ██▒   ██▒         ██▒   ██▒    ████████▒       ██▒      █▒          ║");
CP437_TEXT(LOGO_ROW_8, 80,
           u8"║    ████████▒   ██▒         ███████▒    ██▒     ██▒      ██▒      ████████▒   ║");
CP437_TEXT(LOGO_ROW_9, 80,
           u8"║                                                                              ║");

// ---------------------------------------------------------------- title overprint
// Written at (4, 2) in light cyan over the same characters of row 2.
CP437_TEXT(TITLE_OVERPRINT, 75,
           u8"Flash Memory Download Utility for EC ITE8512S    Revision : 1.5  2009/12/17");

// ---------------------------------------------------------------- usage screen, rows 1 to 10
CP437_TEXT(USAGE_ROW_1, 80,
           u8"╔══════════════════════════════════════════════════════════════════════════════╗");
CP437_TEXT(USAGE_ROW_2, 80,
           u8"║  Flash Memory Download Utility for EC ITE8512S                    Rev : 1.5  ║");
// Row 3 is the framed blank row, like rows 5, 7 and 9.
CP437_TEXT(USAGE_ROW_3, 80,
           u8"║                                                                              ║");
CP437_TEXT(USAGE_ROW_4, 80,
           u8"╟──────────────────────────────────────────────────────────────────────────────╢");
CP437_TEXT(USAGE_ROW_5, 80,
           u8"║                                                                              ║");
CP437_TEXT(USAGE_ROW_6, 80,
           u8"║  USAGE : VELMORAK romfile                                                    ║");
CP437_TEXT(USAGE_ROW_7, 80,
           u8"║                                                                              ║");
CP437_TEXT(USAGE_ROW_8, 80,
           u8"║        romfile - Specify the file to flash                                   ║");
CP437_TEXT(USAGE_ROW_9, 80,
           u8"║                                                                              ║");
// The last row ends with a line feed: 80 cells and one LF, 81 characters.
CP437_TEXT(USAGE_ROW_10, 81,
           u8"╚══════════════════════════════════════════════════════════════════════════════╝\n");
static_assert(USAGE_ROW_10.s[80] == '\n', "the last usage row ends with a line feed");

}  // namespace velmorak

#endif
