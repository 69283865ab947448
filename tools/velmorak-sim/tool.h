// velmorak-sim from its command line to its exit status: parse the options,
// check every output path, build the simulated notebook, watch the run, run
// the program, write the outputs.
#ifndef VELMORAK_TOOLS_VELMORAK_SIM_TOOL_H
#define VELMORAK_TOOLS_VELMORAK_SIM_TOOL_H

#include "sim/machine.h"
#include "tools/velmorak-sim/options.h"
#include "tools/velmorak-sim/report.h"

namespace vsim {

// The program on the simulated notebook: the hosted build of the flasher,
// or with --dos VELMORAK.COM on the emulated PC. This is the one place that
// chooses what runs. Throws sim::SimError when the simulation
// cannot go on, ToolError for a failure with its own exit status.
RunFacts run_program(sim::Machine& m, const Options& o);

// The whole command. Returns the exit status.
int tool_main(int argc, char** argv);

}  // namespace vsim

#endif
