// The one line velmorak-sim leaves on stderr after a run: the verdict as the
// screen shows it, the exit status, virtual time, what the flash saw, and
// where the outputs went.
#ifndef VELMORAK_TOOLS_RENDER_SUMMARY_H
#define VELMORAK_TOOLS_RENDER_SUMMARY_H

#include <cstdint>
#include <string>
#include <vector>

#include "sim/machine.h"
#include "tools/render/screen.h"

namespace render {

// The screen's last word: the status line's text (and the final line's, when
// written), or "usage screen".
std::string verdict_text(const Screen& s);

struct BlockTally {
    uint32_t erased = 0;      // Blocks erased at least once
    uint32_t programmed = 0;  // Blocks programmed at least once
    uint32_t verified = 0;    // programmed Blocks whose verify marker is a yellow "*"
    uint32_t attempts = 0;    // program passes, all Blocks together
};
BlockTally tally_blocks(const sim::FlashCounts& counts, const Screen& s);

struct RunSummary {
    Screen screen;  // the final screen
    int exit_status = 0;
    uint64_t virtual_us = 0;
    sim::FlashCounts counts;
    std::string outcome;               // what happened, after the verdict; may be empty
    std::vector<std::string> notes;    // after the counts ("--key y unused ...")
    std::vector<std::string> outputs;  // "report r.json", "screenshot s.png" ...
    bool reader = false;               // VELREAD ran: Blocks read, not flashed
};

// One line, no trailing newline.
std::string summary_line(const RunSummary& r);

}  // namespace render

#endif
