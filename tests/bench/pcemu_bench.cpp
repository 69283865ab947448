// The emulated PC's speed: VELMORAK.COM flashing a clean 64 KB image on
// the simulated notebook, instruction by instruction in the CPU emulator.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/sim/host.h"
#include "sim/machine.h"
#include "tests/pcemu/images.h"
#include "tests/support/images.h"
#include "tools/pcemu/pcemu.h"

// Built only with VELMORAK.COM (the DOS build on, see tests/bench/CMakeLists.txt).
#ifdef VELMORAK_COM_PATH

namespace {

// The image lives in a temporary directory, never in the caller's.
std::string kImage;
constexpr double kFlashedBytes = 65536;

pcemu::Result emulated_run(sim::Config cfg) {
    sim::Machine m(std::move(cfg));
    m.files().map_drive('N', "/");  // the network drive: N: before a host path names that file
    return pcemu::run(m, VELMORAK_COM_PATH, {kImage});
}

// The process's CPU seconds for one call of `run`, the least of `times`.
template <class Run>
double hosted_cpu_s(Run run, int times) {
    double best = 1e30;
    for (int n = 0; n < times; ++n) {
        const std::clock_t start = std::clock();
        run();
        best = std::min(best, double(std::clock() - start) / CLOCKS_PER_SEC);
    }
    return best;
}

void BM_EmulatedPcCleanFlash64K(benchmark::State& state) {
    static const testsupport::TempDir dir;
    pcemu_test::write_file(dir / "BENCH.ROM", pcemu_test::make_image(65536, "1.05", "LX401"));
    kImage = "N:" + (dir / "BENCH.ROM");  // on the network drive, mapped to the host's root
    uint64_t instructions = 0;
    for (auto _ : state) {
        pcemu::Result r = emulated_run(sim::Config{});
        if (r.exit_status != 0) {
            state.SkipWithError("the flash did not complete");
            return;
        }
        instructions = r.instructions;
    }
    // The DOS build's own cost of a flashed byte: a run whose EC erases at
    // once (so no instruction waits on it), less the same run stopped short
    // of the flash run by a missing Half buffer (allocation 2).
    sim::Config quick;
    quick.erase_ms = 0;
    sim::Config unflashed = quick;
    unflashed.fail_alloc = {2};
    uint64_t own = emulated_run(quick).instructions - emulated_run(unflashed).instructions;

    // The same flash by the hosted build, timed here so that the ratio
    // compares the two on the same machine at the same moment.
    const double emulated_s = hosted_cpu_s([] { emulated_run(sim::Config{}); }, 3);
    const double hosted_s = hosted_cpu_s(
        [] {
            sim::Machine m{sim::Config{}};
            benchmark::DoNotOptimize(simhost::run_hosted(m, {kImage}));
        },
        20);

    state.counters["instructions"] = double(instructions);
    state.counters["instructions_per_byte"] = double(instructions) / kFlashedBytes;
    state.counters["own_instructions_per_byte"] = double(own) / kFlashedBytes;
    state.counters["emulated_per_hosted"] = emulated_s / hosted_s;
    state.counters["com_bytes"] = double(std::filesystem::file_size(VELMORAK_COM_PATH));
}
BENCHMARK(BM_EmulatedPcCleanFlash64K)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same flash on an EC of each timing profile (0 instant, 1 typical,
// 2 slow; seed 1): the virtual time on the emulated PC.
void BM_EmulatedPcCleanFlash64KByEcTiming(benchmark::State& state) {
    static const testsupport::TempDir dir;
    pcemu_test::write_file(dir / "BENCH.ROM", pcemu_test::make_image(65536, "1.05", "LX401"));
    kImage = "N:" + (dir / "BENCH.ROM");  // on the network drive, mapped to the host's root
    sim::Config cfg;
    cfg.ec_timing = static_cast<sim::EcTiming>(state.range(0));
    double virtual_s = 0;
    for (auto _ : state) {
        sim::Machine m(cfg);
        pcemu::Result r = pcemu::run(m, VELMORAK_COM_PATH, {kImage});
        if (r.exit_status != 0) {
            state.SkipWithError("the flash did not complete");
            return;
        }
        virtual_s = double(m.now_us()) / 1e6;
    }
    state.SetLabel(sim::ec_timing_name(cfg.ec_timing));
    state.counters["virtual_s"] = virtual_s;
}
BENCHMARK(BM_EmulatedPcCleanFlash64KByEcTiming)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->DenseRange(0, 2);

// The runs whose faults make the flasher poll for a long time, on the
// emulated PC: an absent EC (every send runs out its bound), a keyboard
// controller that never empties its input buffer, and a Block that fails
// its 11 attempts. Wall and CPU seconds of the run are the figures.
void BM_EmulatedPcFaultRun(benchmark::State& state) {
    static const testsupport::TempDir dir;
    pcemu_test::write_file(dir / "BENCH.ROM", pcemu_test::make_image(65536, "1.05", "LX401"));
    kImage = "N:" + (dir / "BENCH.ROM");  // on the network drive, mapped to the host's root
    sim::Config cfg;
    cfg.key = sim::parse_key("y");  // an absent EC has no project: the prompt asks
    const char* label = "";
    switch (state.range(0)) {
        case 0:
            cfg.ec_absent = true, label = "ec-absent";
            break;
        case 1:
            cfg.kbc_stuck = true, label = "kbc-stuck";
            break;
        case 2:
            cfg.verify_fail = 11, label = "verify-fail=11";
            break;
    }
    uint64_t instructions = 0;
    double wall_s = 0, cpu_s = 0;
    for (auto _ : state) {
        const auto wall_start = std::chrono::steady_clock::now();
        const std::clock_t cpu_start = std::clock();
        instructions = emulated_run(cfg).instructions;
        cpu_s = double(std::clock() - cpu_start) / CLOCKS_PER_SEC;
        wall_s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    }
    state.SetLabel(label);
    state.counters["instructions"] = double(instructions);
    state.counters["wall_s"] = wall_s;
    state.counters["cpu_s"] = cpu_s;
}
BENCHMARK(BM_EmulatedPcFaultRun)->Unit(benchmark::kMillisecond)->Iterations(1)->DenseRange(0, 2);

}  // namespace

#endif
