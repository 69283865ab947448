// One run of the hosted flasher on a simulated notebook, with the invariant
// checks after it: what the fault matrix and the fuzzers share.
#ifndef VELMORAK_TESTS_INVARIANTS_HOSTED_RUN_H
#define VELMORAK_TESTS_INVARIANTS_HOSTED_RUN_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/machine.h"
#include "tests/invariants/invariants.h"
#include "tests/invariants/port_trace.h"

namespace velmorak_invariants {

struct HostedRun {
    int exit_status = 0;
    std::optional<std::string> sim_error;  // the run ended in a sim::SimError
    std::vector<Violation> violations;     // empty when it ended in a SimError
    uint64_t virtual_us = 0;
    size_t key_waits = 0;  // times the run waited for a key
    EcTraffic ec;
    KbcTraffic kbc;
};

// Runs the flasher on a machine with the arguments after the program's name
// and gives its exit status: the hosted build (simhost::run_hosted) or
// VELMORAK.COM on the emulated PC (pcemu::run).
using Runner = std::function<int(sim::Machine&, const std::vector<std::string>&)>;

// Writes `image` to `path` (unless it is nullopt: no such file), extended
// with zeros to `file_length` when that is longer (sparse: a file of
// gigabytes costs no disk), runs the flasher with `args` on `m` through
// `runner`, removes the file and checks the run.
HostedRun run_and_check(sim::Machine& m, const std::vector<std::string>& args,
                        const std::string& path, const std::optional<std::vector<uint8_t>>& image,
                        const Runner& runner, uint64_t file_length = 0);

// The same through the hosted runner.
HostedRun run_hosted_and_check(sim::Machine& m, const std::vector<std::string>& args,
                               const std::string& path,
                               const std::optional<std::vector<uint8_t>>& image);

}  // namespace velmorak_invariants

#endif
