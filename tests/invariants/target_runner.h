// The runners a test target is built for: VELMORAK.COM (VELREAD.COM) on the
// emulated PC when the target defines VELMORAK_COM_PATH (VELREAD_COM_PATH),
// the hosted build otherwise. A header, because the choice is made per
// target at compile time.
#ifndef VELMORAK_TESTS_INVARIANTS_TARGET_RUNNER_H
#define VELMORAK_TESTS_INVARIANTS_TARGET_RUNNER_H

#include <string>
#include <vector>

#include "platform/sim/host.h"
#include "tests/invariants/hosted_run.h"
#if defined(VELMORAK_COM_PATH) || defined(VELREAD_COM_PATH)
#include "tools/pcemu/pcemu.h"
#endif

namespace velmorak_invariants {

// `network`: the host folder of drive N:, the network drive (the host's
// root by default: "N:" before a host path names that file).
inline Runner target_runner(const std::string& network = "/") {
    return [network](sim::Machine& m, const std::vector<std::string>& args) {
        m.files().map_drive('N', network);
#ifdef VELMORAK_COM_PATH
        return pcemu::run(m, VELMORAK_COM_PATH, args).exit_status;
#else
        return simhost::run_hosted(m, args);
#endif
    };
}

inline Runner read_target_runner(const std::string& network = "/") {
    return [network](sim::Machine& m, const std::vector<std::string>& args) {
        m.files().map_drive('N', network);
#ifdef VELREAD_COM_PATH
        return pcemu::run(m, VELREAD_COM_PATH, args).exit_status;
#else
        return simhost::run_hosted_read(m, args);
#endif
    };
}

}  // namespace velmorak_invariants

#endif
