// Host CPU of whole runs of the flasher on the simulated notebook: the
// spine, the stuck keyboard controller, the 64 KB image check, a clean
// 64 KB flash and the 11-attempt failure path. Counters give the virtual
// time of each run and, for the clean flash, the port accesses per data
// byte of the program and verify passes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sim/host.h"
#include "run/globals.h"
#include "run/run_state.h"
#include "sim/machine.h"
#include "tests/support/images.h"

namespace {

using testsupport::tagged;

// The images live for the whole benchmark process.
testsupport::TempDir& images() {
    static testsupport::TempDir dir;
    return dir;
}

std::string image_file(const char* name, const std::vector<uint8_t>& bytes) {
    return images().write(name, bytes);
}

// Counts bus accesses, and marks where the data passes begin and end: the
// first data byte written to the EC (62h) and the last byte read from it.
struct BusCounter : sim::Observer {
    void on_port(uint64_t, bool is_write, uint16_t port, uint8_t) override {
        ++accesses;
        if (port == 0x62 && is_write && first_data == 0) first_data = accesses;
        if (port == 0x62 && !is_write) last_read = accesses;
    }
    uint64_t accesses = 0, first_data = 0, last_read = 0;
};

double run_once(sim::Config cfg, const std::vector<std::string>& args, BusCounter* bus = nullptr) {
    sim::Machine m(std::move(cfg));
    if (bus) m.add_observer(bus);
    int rc = simhost::run_hosted(m, args);
    benchmark::DoNotOptimize(rc);
    if (bus) m.remove_observer(bus);
    return (double)m.now_us() / 1e6;
}

// ---------------------------------------------------------------- spine
// Start-up, identity reads and the restore: a file that does not exist.
void BM_SpineRun(benchmark::State& state) {
    double virtual_s = 0;
    for (auto _ : state) virtual_s = run_once({}, {"/nonexistent/velmorak.bin"});
    state.counters["virtual_s"] = virtual_s;
}
BENCHMARK(BM_SpineRun)->Unit(benchmark::kMillisecond);

// The keyboard controller never empties its input buffer: every handshake
// runs its full bound.
void BM_KbcStuckPath(benchmark::State& state) {
    sim::Config cfg;
    cfg.kbc_stuck = true;
    double virtual_s = 0;
    for (auto _ : state) virtual_s = run_once(cfg, {"/nonexistent/velmorak.bin"});
    state.counters["virtual_s"] = virtual_s;
}
BENCHMARK(BM_KbcStuckPath)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- image check
// A 64 KB image refused at the prompt: the spine plus one read, sum and
// scan of 65,536 bytes (compare with BM_SpineRun for the check alone).
void BM_ImageCheck64K(benchmark::State& state) {
    std::string path = image_file("check64k.bin", tagged(65536, "VER:1.05$PRJ:OTHER$"));
    sim::Config cfg;
    cfg.key = sim::parse_key("n");
    double virtual_s = 0;
    for (auto _ : state) virtual_s = run_once(cfg, {path});
    state.counters["virtual_s"] = virtual_s;
}
BENCHMARK(BM_ImageCheck64K)->Unit(benchmark::kMillisecond);

// The check alone, called directly on one bound notebook: open, 8 reads,
// sum and tag scan of 65,536 bytes, rewind, information screen and fields,
// size test, project comparison (a match: no prompt).
void BM_RomImageCheckOnly64K(benchmark::State& state) {
    std::string path = image_file("only64k.bin", tagged(65536, "VER:1.05$PRJ:LX401$"));
    sim::Machine m(sim::Config{});
    simhost::Bind bind(m);
    for (auto _ : state) {
        velmorak::RunState st{};
        velmorak::str_copy(st.UpdVer, "VER:");
        velmorak::str_copy(st.UpdPrj, "PRJ:");
        velmorak::str_copy((char*)st.projectname, "LX401");
        velmorak::str_copy((char*)st.version, "07");
        velmorak::ImageOutcome outcome = velmorak::RomImageCheck(st, path.c_str());
        benchmark::DoNotOptimize(outcome);
        velmorak::stream_close(velmorak::fi);
        velmorak::fi = velmorak::NO_STREAM;
    }
}
BENCHMARK(BM_RomImageCheckOnly64K)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------- flash runs
void BM_CleanFlash64K(benchmark::State& state) {
    std::string path = image_file("clean64k.bin", tagged(65536, "VER:1.05$PRJ:LX401$"));
    double virtual_s = 0;
    BusCounter bus;
    for (auto _ : state) {
        bus = BusCounter{};
        virtual_s = run_once({}, {path}, &bus);
    }
    state.counters["virtual_s"] = virtual_s;
    state.counters["bus_accesses"] = (double)bus.accesses;
    state.counters["accesses_per_data_byte"] =
        (double)(bus.last_read - bus.first_data + 1) / (2.0 * 65536);
}
BENCHMARK(BM_CleanFlash64K)->Unit(benchmark::kMillisecond);

// The clean 64 KB flash on an EC of each timing profile (argument: 0
// instant, 1 typical, 2 slow; seed 1): the virtual time a user waits.
void BM_CleanFlash64KByEcTiming(benchmark::State& state) {
    std::string path = image_file("clean64k.bin", tagged(65536, "VER:1.05$PRJ:LX401$"));
    sim::Config cfg;
    cfg.ec_timing = static_cast<sim::EcTiming>(state.range(0));
    double virtual_s = 0;
    for (auto _ : state) virtual_s = run_once(cfg, {path});
    state.SetLabel(sim::ec_timing_name(cfg.ec_timing));
    state.counters["virtual_s"] = virtual_s;
}
BENCHMARK(BM_CleanFlash64KByEcTiming)->Unit(benchmark::kMillisecond)->DenseRange(0, 2);

void BM_ElevenAttemptFailure(benchmark::State& state) {
    std::string path = image_file("fail64k.bin", tagged(65536, "VER:1.05$PRJ:LX401$"));
    sim::Config cfg;
    cfg.verify_fail = 11;
    double virtual_s = 0;
    for (auto _ : state) virtual_s = run_once(cfg, {path});
    state.counters["virtual_s"] = virtual_s;
}
BENCHMARK(BM_ElevenAttemptFailure)->Unit(benchmark::kMillisecond);

}  // namespace
