// VELREAD's own screens, in the flasher's frame and colours: the read-out
// screen (rows 2 and 4 to 9, the file's tags on rows 6 and 7; the frame, the progress bar and the
// status line are the flasher's own rows) and the usage screen (rows 2, 6, 8 and 9; the others are
// the flasher's usage rows). Each row is one write of 80 cells.
#ifndef VELMORAK_VELREAD_SCREENS_H
#define VELMORAK_VELREAD_SCREENS_H

#include "screen/cp437.h"

namespace velmorak {

// ---------------------------------------------------------------- read-out screen
// The title row; its text is overprinted in light cyan.
CP437_TEXT(READ_ROW_2, 80,
           u8"║  EC Flash Read-out Utility for EC ITE8512S        Revision : 1.0  2026/12/25 ║");
CP437_TEXT(READ_ROW_4, 80,
           u8"║  File Name :                           Project Name :                        ║");
CP437_TEXT(READ_ROW_5, 80,
           u8"║  Task      :                           ITE Ver      :                        ║");
CP437_TEXT(READ_ROW_6, 80,
           u8"║  File Ver  :                           Read Bytes   :                        ║");
CP437_TEXT(READ_ROW_7, 80,
           u8"║  File Prj  :                                                                 ║");
CP437_TEXT(READ_ROW_8, 80,
           u8"║  Reads Block 0 of the EC's flash (65,536 bytes) with the EC in flash mode;   ║");
CP437_TEXT(READ_ROW_9, 80,
           u8"║  nothing is erased or programmed.                                            ║");

// Written at (4, 2) in light cyan over the same characters of row 2.
CP437_TEXT(READ_TITLE_OVERPRINT, 75,
           u8"EC Flash Read-out Utility for EC ITE8512S        Revision : 1.0  2026/12/25");

// ---------------------------------------------------------------- usage screen
CP437_TEXT(READ_USAGE_ROW_2, 80,
           u8"║  EC Flash Read-out Utility for EC ITE8512S                        Rev : 1.0  ║");
CP437_TEXT(READ_USAGE_ROW_6, 80,
           u8"║  USAGE : VELREAD file             VELREAD /C romfile                         ║");
CP437_TEXT(READ_USAGE_ROW_8, 80,
           u8"║        file       - a new file to keep Block 0 of the EC's flash in          ║");
CP437_TEXT(READ_USAGE_ROW_9, 80,
           u8"║        /C romfile - compare Block 0 with romfile as it would be flashed      ║");

}  // namespace velmorak

#endif
