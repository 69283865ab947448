// velmorak-sim's own cost on top of the run: the port trace of a clean 64 KB
// flash, and the report of the finished run.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/sim/host.h"
#include "tests/support/images.h"
#include "sim/machine.h"
#include "tools/velmorak-sim/output_file.h"
#include "tools/velmorak-sim/report.h"
#include "tools/velmorak-sim/trace.h"

namespace {

// The image lives in a temporary directory, never in the caller's.
std::string kImage;

void write_image() {
    static const testsupport::TempDir dir;
    std::vector<uint8_t> b(65536);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 13 + 7);
    testsupport::put(b, 64, "VER:1.05$PRJ:LX401$");
    kImage = dir.write("cli_bench.rom", b);
}

// A clean flash with and without the trace; the difference is the trace's cost.
void BM_TracedCleanFlash64K(benchmark::State& state) {
    write_image();
    const bool traced = state.range(0) != 0;
    uint64_t lines = 0;
    for (auto _ : state) {
        sim::Machine m(sim::Config{});
        vsim::OutputFile out("/dev/null", "--trace");
        vsim::TraceObserver trace(out);
        if (traced) m.add_observer(&trace);
        if (simhost::run_hosted(m, {kImage}) != 0) {
            state.SkipWithError("the flash did not complete");
            return;
        }
        trace.flush();
        out.commit();
        lines = m.stats().port_reads + m.stats().port_writes;
    }
    state.counters["trace_lines"] = traced ? double(lines) : 0.0;
}
BENCHMARK(BM_TracedCleanFlash64K)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ReportOfAFinishedRun(benchmark::State& state) {
    write_image();
    sim::Machine m(sim::Config{});
    simhost::run_hosted(m, {kImage});
    for (auto _ : state) benchmark::DoNotOptimize(vsim::build_report(m, {0, {}}).dump(2));
}
BENCHMARK(BM_ReportOfAFinishedRun)->Unit(benchmark::kMicrosecond);

}  // namespace
