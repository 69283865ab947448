// What a run leaves behind, taken from the machine it ran on, and the first
// way two such outcomes differ: the differential suite runs every scenario
// hosted and on the emulated PC and holds the two outcomes against each
// other.
#ifndef VELMORAK_TESTS_PCEMU_OUTCOME_H
#define VELMORAK_TESTS_PCEMU_OUTCOME_H

#include <cstdint>
#include <string>
#include <vector>

#include "sim/machine.h"

namespace pcemu_test {

// ---------------------------------------------------------------- port trace
// One access, packed into 64 bits (a run without the EC makes 16 million of
// them): virtual time in us (39 bits, six days), direction, port, value.
struct Access {
    uint64_t us;
    bool write;
    uint16_t port;
    uint8_t value;
};
using Packed = uint64_t;
inline Packed pack(const Access& a) {
    return a.us << 25 | uint64_t(a.write) << 24 | uint64_t(a.port) << 8 | a.value;
}
inline Access unpack(Packed p) {
    return {p >> 25, bool(p >> 24 & 1), uint16_t(p >> 8), uint8_t(p)};
}

// Records every port access the machine sees, with its virtual time.
class PortLog : public sim::Observer {
  public:
    void on_port(uint64_t us, bool is_write, uint16_t port, uint8_t value) override {
        accesses.push_back(pack({us, is_write, port, value}));
    }
    std::vector<Packed> accesses;
};

// ---------------------------------------------------------------- outcome
struct Outcome {
    int exit_status = 0;
    std::vector<Packed> trace;
    std::vector<sim::Cell> cells;  // row by row, 80 x 25
    int cursor_col = 0, cursor_row = 0;
    uint8_t start_line = 0, end_line = 0;
    uint8_t fg = 0, bg = 0;
    uint32_t scrolls = 0, row25_writes = 0;
    uint8_t pic_master = 0, pic_slave = 0;
    bool keyboard_scanning = false, keyboard_interface = false, mouse_reporting = false;
    bool ec_flash_mode = false;
    uint32_t ec_flash_id_reads = 0;
    std::vector<uint8_t> flash;
    sim::FlashCounts flash_counts;
    uint64_t end_us = 0;
    uint32_t alloc_requests = 0, read_requests = 0;
};

Outcome capture(sim::Machine& m, int exit_status, std::vector<Packed> trace);

// "" when the two agree; otherwise the first difference, readably: which
// access (with the ones before it), which cell (with both rows), which
// state.
std::string first_difference(const Outcome& hosted, const Outcome& emulated);

// One access as "12345 us  in 66h -> 08h".
std::string describe(const Access& a);

}  // namespace pcemu_test

#endif
