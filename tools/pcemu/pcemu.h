// The emulated PC: runs VELMORAK.COM in 16-bit real mode on the Unicorn CPU
// emulator against a sim::Machine. IN/OUT go to the machine's bus; INT 10h,
// 15h, 16h and 21h are served from the machine; B8000h is read back into the
// machine's console.
#ifndef VELMORAK_TOOLS_PCEMU_PCEMU_H
#define VELMORAK_TOOLS_PCEMU_PCEMU_H

#include <cstdint>
#include <string>
#include <vector>

#include "sim/machine.h"

namespace pcemu {

// A fault of the emulated PC itself (an unserved service, a CPU fault, a
// runaway program, an emulator failure), as opposed to a sim::SimError that
// the machine raises (a key wait no key can end).
class Fault : public sim::SimError {
  public:
    using sim::SimError::SimError;
};

// The most a .COM program holds: what fits behind the PSP in one segment.
inline constexpr uint32_t kComMaxBytes = 0xFF00;

struct Result {
    int exit_status = 0;          // the program's INT 21h/4Ch status
    uint64_t instructions = 0;    // instructions executed
    uint64_t bios_waits = 0;      // calls of INT 15h function 86h, refused ones too
    bool ended_by_break = false;  // DOS's own Ctrl-Break handler ended it (BREAK ON)
};

// How a status poll runs: a translated block of exactly IN AL (from an
// immediate port or DX), TEST AL with an immediate mask and LOOPNZ back to
// the IN. `in_host` (the default) reads on in the port hook for as long as
// the loop would go round, with the same reads in the same order, and leaves
// (E)CX and the instruction count as the CPU would; `in_cpu` runs every
// round in the emulator (the tests compare the two).
enum class Polls { in_host, in_cpu };

// Loads `com_path` behind a PSP whose command tail holds `args` (joined by
// blanks), runs it to its exit. Throws Fault on an unserved service, a CPU
// fault or a runaway program (the instruction bound); the machine's own
// sim::SimError passes through.
Result run(sim::Machine& m, const std::string& com_path, const std::vector<std::string>& args,
           uint64_t max_instructions = 20'000'000'000ull, Polls polls = Polls::in_host);

}  // namespace pcemu

#endif
