// The machine as every program must leave it, checked once for the flasher
// and for VELREAD: what their own checkers (invariants.cpp,
// read_invariants.cpp) report under their own numbers.
//
// After a run past the usage screen: DOS's critical-error and Ctrl-Break
// handlers back in their vectors (INT 24h, INT 23h); the cursor shown at (1, 15) on scan lines 11
// to 12, colours 7 on 0; both interrupt masks as found, but IRQ1 unmasked after a run that touched
// a port; the keyboard scanning, the keyboard interface enabled, the mouse interface as found and
// the 8042's command byte as found; the mouse not reporting unless it was found so, and never after
// it was told to stop; and, after a run that touched a port, nothing holding the controller's
// output buffer and a key struck then reaching the BIOS.
#ifndef VELMORAK_TESTS_INVARIANTS_RESTORE_CHECK_H
#define VELMORAK_TESTS_INVARIANTS_RESTORE_CHECK_H

#include <string>
#include <vector>

#include "sim/machine.h"
#include "tests/invariants/port_trace.h"

namespace velmorak_invariants {

struct RestoreFault {
    bool key = false;  // the keyboard after the run, rather than the state left behind
    std::string what;
};

// `m` after the run, `t` its trace. Strikes a key (the last check): call it
// after every other look at the machine.
std::vector<RestoreFault> check_restore(sim::Machine& m, const PortTrace& t);

}  // namespace velmorak_invariants

#endif
