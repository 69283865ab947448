// What a finished run did, in a user's words, for the summary line and the
// report: why the flash was not written, which Block was given up and what
// it holds now, a device that never answered. Told from what the simulated
// devices saw (their state and counts, the flash contents, the requests the
// machine refused) and the final screen, never from the faults asked for, so
// it stays right whatever broke the run.
#ifndef VELMORAK_TOOLS_VELMORAK_SIM_OUTCOME_H
#define VELMORAK_TOOLS_VELMORAK_SIM_OUTCOME_H

#include <string>

#include "sim/machine.h"
#include "tools/render/screen.h"

namespace vsim {

// One phrase, or several joined by "; "; empty for a clean flash and the
// usage screen, which the verdict already explains.
std::string explain_outcome(sim::Machine& m, int exit_status, const render::Screen& s);

}  // namespace vsim

#endif
