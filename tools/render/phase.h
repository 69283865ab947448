// Which of the flasher's screen states a snapshot shows, told from fields at
// known places (the screenshots and the summary line sort screens by it):
//
//   usage        row 6 holds "USAGE"
//   verdict      the status line (column 4, row 13) reads "Flash Completely !"
//                or "Flash Error !"
//   logo         row 4 column 6 holds the block letters' first "█"
//   information  row 4 holds "File Name :" and the status line no pass name
//   program      the status line reads "Program....  "
//   verify       the status line reads "Verify....   " and column 4 of the
//                progress bar (row 11) still holds a drawn cell
//   between      "Verify....   " over an emptied progress bar: the next
//                attempt has begun
//   blank        none of these (the cleared screen)
#ifndef VELMORAK_TOOLS_RENDER_PHASE_H
#define VELMORAK_TOOLS_RENDER_PHASE_H

#include "tools/render/screen.h"

namespace render {

enum class Phase { kBlank, kUsage, kLogo, kInformation, kProgram, kVerify, kBetween, kVerdict };

Phase classify(const Screen& s);

}  // namespace render

#endif
