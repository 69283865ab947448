// The emulated PC's speed: VELMORAK.COM flashing a clean 64 KB image on
// the simulated notebook, instruction by instruction in the CPU emulator.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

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
    return pcemu::run(m, VELMORAK_COM_PATH, {kImage});
}

void BM_EmulatedPcCleanFlash64K(benchmark::State& state) {
    static const testsupport::TempDir dir;
    kImage = (dir.path() / "pcemu_bench.rom").string();
    pcemu_test::write_file(kImage, pcemu_test::make_image(65536, "1.05", "LX401"));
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

    state.counters["instructions"] = double(instructions);
    state.counters["instructions_per_byte"] = double(instructions) / kFlashedBytes;
    state.counters["own_instructions_per_byte"] = double(own) / kFlashedBytes;
}
BENCHMARK(BM_EmulatedPcCleanFlash64K)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same flash on an EC of each timing profile (0 instant, 1 typical,
// 2 slow; seed 1): the virtual time on the emulated PC.
void BM_EmulatedPcCleanFlash64KByEcTiming(benchmark::State& state) {
    static const testsupport::TempDir dir;
    kImage = (dir.path() / "pcemu_bench.rom").string();
    pcemu_test::write_file(kImage, pcemu_test::make_image(65536, "1.05", "LX401"));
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

}  // namespace

#endif
