// The EC's timing profiles, in one table: each profile's name, what it
// stands for in one phrase, and its figures. parse_ec_timing and
// ec_timing_name (sim/machine.h), the EC itself (sim/ec.cpp, where the
// figures are explained), --ec-timing and its help, the invariants' time
// bound and the fault matrix all read it.
#ifndef VELMORAK_SIM_TIMING_H
#define VELMORAK_SIM_TIMING_H

#include <cstdint>
#include <span>
#include <string>

#include "sim/machine.h"

namespace sim {

// The EC's pace under a profile, in microseconds: each time drawn
// uniformly from its range per byte, page or erase.
struct EcPace {
    uint32_t take_min, take_max;          // a host byte taken after this long
    uint32_t late_percent;                // reply bytes offered after the host's next look ...
    uint32_t late_min, late_max;          // ... this long after the read; the others 1 us after
    uint32_t page_min, page_max;          // input buffer held while a 256-byte page programs
    uint32_t erase_min_ms, erase_max_ms;  // 0, 0: Config::erase_ms exactly
    uint32_t ident_min, ident_max;        // an identity reply's first byte comes this much later
};

struct TimingProfile {
    EcTiming timing;
    const char* name;  // "typical"
    const char* help;  // what the profile stands for, one phrase
    EcPace pace;
};

// Every profile, instant first.
std::span<const TimingProfile> timing_profiles();
const TimingProfile& timing_profile(EcTiming t);
// The names in table order: "instant, typical or slow".
std::string timing_profile_names();

}  // namespace sim

#endif
