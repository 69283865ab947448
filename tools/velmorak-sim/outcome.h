// What a finished run did, in a user's words, for the summary line and the
// report: why the flash was not written, which Block was given up and what
// it holds now, a device that never answered. Told from what the simulated
// devices saw (their state and counts, the flash contents, the requests the
// machine refused) and the final screen, never from the faults asked for, so
// it stays right whatever broke the run.
#ifndef VELMORAK_TOOLS_VELMORAK_SIM_OUTCOME_H
#define VELMORAK_TOOLS_VELMORAK_SIM_OUTCOME_H

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/machine.h"
#include "tools/render/screen.h"
#include "tools/velmorak-sim/attempts.h"

namespace vsim {

// One phrase, or several joined by "; "; empty for a clean flash and the
// usage screen, which the verdict already explains.
std::string explain_outcome(sim::Machine& m, int exit_status, const render::Screen& s);

// The same for a VELREAD run, in its own words: what it read, compared or
// wrote (`args` as VELREAD took them: FILE, or /C and IMAGE), and that the
// flash is as it was, told from its bytes. Empty for the usage screen.
std::string explain_read_outcome(sim::Machine& m, int exit_status, const render::Screen& s,
                                 const std::vector<std::string>& args);

// A run a signal stopped before the program ended: where it was (waiting at
// the prompt, or in the erase, program pass or read-back of a Block and how
// far, or on which screen before or after the flash run), and what each
// Block holds, read from the flash's bytes beside what it held before the
// run and what the program pass sent to it.
struct Interruption {
    std::string where;  // "at the prompt, waiting for its key", "in the program pass of ..."
    std::string flash;  // "Block 0 holds ...; ..." or "the flash is as it was"
    nlohmann::json json;
    std::string outcome() const { return "interrupted " + where + "; " + flash; }
};
Interruption explain_interruption(const sim::Machine& m, const AttemptObserver& attempts,
                                  bool key_wait, const render::Screen& s);

}  // namespace vsim

#endif
