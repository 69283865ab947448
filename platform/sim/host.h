// The hosted flasher against the simulated notebook.
//
// The platform backend (platform/sim) serves every function of
// platform/platform.h from one bound sim::Machine: ports, waits, BIOS,
// console, files, memory. `Bind` binds a machine for as long as it lives,
// so tests can call the system's routines directly; `run_hosted` binds one
// and runs the whole flasher on it.
#ifndef VELMORAK_PLATFORM_SIM_HOST_H
#define VELMORAK_PLATFORM_SIM_HOST_H

#include <string>
#include <vector>

#include "sim/machine.h"

namespace simhost {

// Binds `m` to the backend until destroyed, then closes the streams and
// handles and frees the memory blocks still open through this binding, and
// restores the binding that was there before.
class Bind {
  public:
    explicit Bind(sim::Machine& m);
    ~Bind();
    Bind(const Bind&) = delete;
    Bind& operator=(const Bind&) = delete;

    // Streams and handles still open, memory blocks still allocated.
    int open_files() const;
    int open_blocks() const;

  private:
    struct Saved;
    Saved* saved_;
};

// Runs the flasher on `m` with argv {"VELMORAK", args...} and returns its
// exit status. Leftover streams, handles and blocks are released also when a
// sim::SimError unwinds through it; the error is passed on.
int run_hosted(sim::Machine& m, const std::vector<std::string>& args);

// The same for VELREAD, with argv {"VELREAD", args...}.
int run_hosted_read(sim::Machine& m, const std::vector<std::string>& args);

}  // namespace simhost

#endif
