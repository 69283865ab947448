/*
 * Puts an image on disk, lets a runner flash it on the simulated machine under a port trace, then
 * hands trace, machine and starting flash to check_run. The hosted entry point only supplies its
 * runner. Traffic and timing are filled in even when the simulation aborts.
 */
#include "tests/invariants/hosted_run.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <unistd.h>

#include "platform/sim/host.h"

namespace velmorak_invariants {

HostedRun run_hosted_and_check(sim::Machine& m, const std::vector<std::string>& args,
                               const std::string& path,
                               const std::optional<std::vector<uint8_t>>& image) {
    return run_and_check(m, args, path, image, simhost::run_hosted);
}

HostedRun run_and_check(sim::Machine& m, const std::vector<std::string>& args,
                        const std::string& path, const std::optional<std::vector<uint8_t>>& image,
                        const Runner& runner, uint64_t file_length) {
    if (image) {
        {
            // The inner scope closes the stream, so the bytes are on disk before truncate and the
            // runner use the file.
            std::ofstream f(path, std::ios::binary | std::ios::trunc);
            f.write(reinterpret_cast<const char*>(image->data()), std::streamsize(image->size()));
        }
        // Only ever lengthens: a 65536-byte image with file_length 70000 gains 4464 zeros, while
        // the default 0 leaves it alone.
        if (file_length > image->size() && ::truncate(path.c_str(), off_t(file_length)) != 0)
            throw std::runtime_error("cannot extend " + path);
    }
    PortTrace trace;
    m.add_observer(&trace);
    const uint64_t start = m.now_us();
    // A copy, because the run may change the flash and check_run compares the two.
    const std::vector<uint8_t> initial = m.flash();

    HostedRun out;
    try {
        out.exit_status = runner(m, args);
    } catch (const sim::SimError& e) {
        out.sim_error = e.what();
    }
    m.remove_observer(&trace);
    if (image) std::remove(path.c_str());

    out.virtual_us = m.now_us() - start;
    out.key_waits = trace.key_waits().size();
    out.ec = ec_traffic(trace);
    out.kbc = kbc_traffic(trace);
    // After a SimError exit_status is still 0, which the checks would take for a completed flash.
    if (out.sim_error) return out;

    RunRecord r;
    r.machine = &m;
    r.trace = &trace;
    r.args = args;
    r.image_exists = image.has_value();
    if (image) r.image = *image;
    r.file_length = file_length;
    r.initial_flash = initial;
    r.exit_status = out.exit_status;
    r.start_us = start;
    out.violations = check_run(r);
    return out;
}

}  // namespace velmorak_invariants
