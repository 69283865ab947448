// Host CPU of the simulated notebook's bus: nanoseconds per port access on
// the paths a flash run spends its time in (EC status polls, program and
// read-back byte pairs, the stuck keyboard controller's status poll), with
// and without an observer attached.
#include <benchmark/benchmark.h>

#include "sim/machine.h"

namespace {

constexpr uint16_t EC_DATA = 0x62, EC_CMD = 0x66, KBC_CMD = 0x64;

struct Counting : sim::Observer {
    void on_port(uint64_t, bool, uint16_t, uint8_t) override { ++n; }
    uint64_t n = 0;
};

void per_access(benchmark::State& state, uint64_t accesses_per_iteration) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * accesses_per_iteration));
}

// An EC that is ready: the status read sendcmd/senddata/readbyte start with.
void BM_EcStatusRead(benchmark::State& state) {
    sim::Machine m{sim::Config{}};
    Counting obs;
    if (state.range(0)) m.add_observer(&obs);
    for (auto _ : state) benchmark::DoNotOptimize(m.in(EC_CMD));
    per_access(state, 1);
}
BENCHMARK(BM_EcStatusRead)->Arg(0)->Arg(1)->ArgName("observer");

void send_cmd(sim::Machine& m, uint8_t v) {
    while (m.in(EC_CMD)&0x02) {
    }
    m.out(EC_CMD, v);
}

// One program pass of a Block: senddata's status read and data write for
// each of 65,536 bytes (the sequence bytes are a rounding error).
void BM_EcProgramPass(benchmark::State& state) {
    sim::Config cfg;
    cfg.erase_ms = 0;
    sim::Machine m{cfg};
    Counting obs;
    if (state.range(0)) m.add_observer(&obs);
    send_cmd(m, 0xDC);
    uint64_t before = m.stats().port_reads + m.stats().port_writes;
    for (auto _ : state) {
        for (uint8_t v : {0x02, 0x02, 0x00, 0x00, 0x00}) send_cmd(m, v);
        for (uint32_t k = 0; k < 65536; ++k) {
            while (m.in(EC_CMD)&0x02) {
            }
            m.out(EC_DATA, static_cast<uint8_t>(k));
        }
    }
    per_access(state, (m.stats().port_reads + m.stats().port_writes - before) /
                          std::max<uint64_t>(1, state.iterations()));
}
BENCHMARK(BM_EcProgramPass)->Arg(0)->Arg(1)->ArgName("observer")->Unit(benchmark::kMicrosecond);

// One read-back of a Block: readbyte's status read and data read per byte.
void BM_EcReadBack(benchmark::State& state) {
    sim::Machine m{sim::Config{}};
    Counting obs;
    if (state.range(0)) m.add_observer(&obs);
    send_cmd(m, 0xDC);
    uint64_t before = m.stats().port_reads + m.stats().port_writes;
    uint32_t sum = 0;
    for (auto _ : state) {
        send_cmd(m, 0x03);
        send_cmd(m, 0x00);
        for (uint32_t k = 0; k < 65536; ++k) {
            while (!(m.in(EC_CMD)&0x01)) {
            }
            sum += m.in(EC_DATA);
        }
    }
    benchmark::DoNotOptimize(sum);
    per_access(state, (m.stats().port_reads + m.stats().port_writes - before) /
                          std::max<uint64_t>(1, state.iterations()));
}
BENCHMARK(BM_EcReadBack)->Arg(0)->Arg(1)->ArgName("observer")->Unit(benchmark::kMicrosecond);

// The keyboard controller's status poll against kbc-stuck (OBFEmpty's
// 150,000 polls, and the run's minutes of them).
void BM_KbcStuckStatusPoll(benchmark::State& state) {
    sim::Config cfg;
    cfg.kbc_stuck = true;
    sim::Machine m{cfg};
    for (auto _ : state) benchmark::DoNotOptimize(m.in(KBC_CMD));
    per_access(state, 1);
}
BENCHMARK(BM_KbcStuckStatusPoll);

// A 5000 ms wait: the devices advance lazily, so it costs an addition.
void BM_Wait5000(benchmark::State& state) {
    sim::Machine m{sim::Config{}};
    for (auto _ : state) {
        m.wait_ms(5000);
        benchmark::DoNotOptimize(m.in(KBC_CMD));
    }
}
BENCHMARK(BM_Wait5000);

}  // namespace
