// fuzz_run's one-input function over its default seeds (fuzz/make-seeds.py,
// written into a scratch directory): executions per second of the whole
// harness (machine set-up, the run, the invariant checks) in this build.
// This is the plain build's figure; the fuzzer's own, under the sanitizers
// and over its mutations, is .ci/fuzz's -print_final_stats.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

struct Seed {
    std::string name;
    std::vector<uint8_t> bytes;
};

std::vector<Seed> load_seeds() {
    testsupport::TempDir dir;
    const std::string cmd =
        "python3 '" VELMORAK_SOURCE_DIR "/fuzz/make-seeds.py' '" + dir.path().string() + "'";
    if (std::system(cmd.c_str()) != 0) return {};
    std::vector<Seed> seeds;
    for (const auto& e : std::filesystem::directory_iterator(dir / "fuzz_run"))
        seeds.push_back({e.path().filename().string(), testsupport::read_bytes(e.path())});
    std::sort(seeds.begin(), seeds.end(),
              [](const Seed& a, const Seed& b) { return a.name < b.name; });
    return seeds;
}

void BM_FuzzRunSeeds(benchmark::State& state) {
    static const std::vector<Seed> seeds = load_seeds();
    if (seeds.empty()) {
        state.SkipWithError("fuzz/make-seeds.py wrote no seeds");
        return;
    }
    uint64_t runs = 0;
    double slowest_ms = 0;
    for (auto _ : state) {
        for (const Seed& s : seeds) {
            const auto t0 = std::chrono::steady_clock::now();
            LLVMFuzzerTestOneInput(s.bytes.data(), s.bytes.size());
            const std::chrono::duration<double, std::milli> took =
                std::chrono::steady_clock::now() - t0;
            slowest_ms = std::max(slowest_ms, took.count());
            ++runs;
        }
    }
    state.counters["seeds"] = double(seeds.size());
    state.counters["exec_per_s"] = benchmark::Counter(double(runs), benchmark::Counter::kIsRate);
    state.counters["slowest_ms"] = slowest_ms;
}
BENCHMARK(BM_FuzzRunSeeds)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
