// A port trace for the invariant checks: every bus access of a run, in order,
// kept small enough for runs that retry a Block eleven times.
//
// Status polls (reads of 64h and 66h) are counted, not stored (the machine
// counts them into the trace: sim::Observer::poll_counts): the EC's erase
// alone costs hundreds of thousands of them. A run of data-port transfers at
// 62h in one direction (the 65,536 bytes of a program or read-back pass, or
// an identity reply) is stored as one entry with its count. Everything else
// -- mask reads and writes, keyboard controller traffic, every command and
// argument byte -- is stored one entry per access.
#ifndef VELMORAK_TESTS_INVARIANTS_PORT_TRACE_H
#define VELMORAK_TESTS_INVARIANTS_PORT_TRACE_H

#include <cstdint>
#include <vector>

#include "sim/machine.h"

namespace velmorak_invariants {

struct PortOp {
    uint64_t first_us = 0;  // time of the first access of the entry
    uint64_t last_us = 0;   // time of the last one
    uint16_t port = 0;
    bool write = false;
    uint8_t value = 0;              // the value of the first access
    uint32_t count = 1;             // accesses merged into this entry (62h runs, a wait's)
    uint64_t polls_before = 0;      // status polls between the previous entry and this one
    uint32_t key_waits_before = 0;  // key waits begun since the previous entry
};

class PortTrace : public sim::Observer {
  public:
    void on_port(uint64_t us, bool is_write, uint16_t port, uint8_t value) override;
    void on_key_wait(uint64_t us) override;
    // The machine counts the status polls straight into the trace.
    sim::PollCounts* poll_counts() override { return &r_.polls; }

    const std::vector<PortOp>& ops() const { return r_.ops; }
    uint64_t polls(uint16_t port) const {
        return port == 0x64 ? r_.polls.kbc : port == 0x66 ? r_.polls.ec : 0;
    }
    uint64_t accesses() const { return r_.stored + r_.polls.total(); }
    const std::vector<uint64_t>& key_waits() const { return r_.key_waits; }
    // Status polls after the last stored entry, and key waits after it.
    uint64_t trailing_polls() const { return r_.polls.total() - r_.polls_at_last; }
    uint32_t trailing_key_waits() const { return r_.pending_key_waits; }

  private:
    // The recording itself, in a plain struct: the undefined-behaviour
    // sanitizer checks the dynamic type on every member access of a class
    // with virtual functions, once per counter; here once per access.
    struct Recorder {
        void port(uint64_t us, bool is_write, uint16_t port, uint8_t value);
        void key_wait(uint64_t us);

        std::vector<PortOp> ops;
        std::vector<uint64_t> key_waits;
        uint64_t stored = 0;         // accesses other than status polls
        sim::PollCounts polls;       // status polls, counted by the machine
        uint64_t polls_at_last = 0;  // polls.total() at the last stored or merged access
        uint32_t pending_key_waits = 0;
        size_t pause_from = 0;  // the first entry of the trailing run of a wait's accesses
    };
    Recorder r_;
};

// ---------------------------------------------------------------- summaries
// What the run said to the EC, read back from the trace's 66h and 62h
// entries as the EC would parse them.
struct EcTraffic {
    std::vector<uint8_t> normal_commands;   // command bytes outside the flash mode
    uint32_t entries = 0;                   // DCh
    uint32_t exits = 0;                     // FEh
    uint32_t id_reads = 0;                  // 04h
    uint32_t erases = 0;                    // complete erase sequences
    uint32_t programs = 0;                  // complete program sequences
    uint32_t reads = 0;                     // complete read requests
    std::vector<uint8_t> program_opcodes;   // second byte of each program sequence
    std::vector<uint8_t> blocks;            // block byte of every erase/program/read
    uint64_t data_bytes_out = 0;            // bytes written to 62h
    uint64_t data_bytes_in_flash_mode = 0;  // bytes read from 62h after the last DCh
    bool data_outside_flash_mode = false;   // a byte written to 62h outside the flash mode
    bool last_mode_flash = false;           // the trace ends inside the flash mode
    std::vector<uint8_t> stray;             // flash-mode command bytes that fit no sequence
};
EcTraffic ec_traffic(const PortTrace& t);

struct KbcTraffic {
    uint32_t disable_if = 0;        // ADh to 64h
    uint32_t enable_if = 0;         // AEh to 64h
    uint32_t write_aux = 0;         // D4h to 64h
    uint32_t dev_disable = 0;       // F5h to 60h
    uint32_t kbd_disable = 0;       // of them, to the keyboard (not the byte after a D4h)
    uint32_t dev_enable = 0;        // F4h to 60h
    int64_t first_disable_if = -1;  // op index of the first ADh
    int64_t last_enable_if = -1;    // op index of the last AEh
};
KbcTraffic kbc_traffic(const PortTrace& t);

}  // namespace velmorak_invariants

#endif
