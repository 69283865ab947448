#include "tests/invariants/port_trace.h"

namespace velmorak_invariants {

namespace {
constexpr uint16_t kKbcData = 0x60;
constexpr uint16_t kKbcStatus = 0x64;
constexpr uint16_t kEcData = 0x62;
constexpr uint16_t kEcStatus = 0x66;
constexpr uint16_t kRefresh = 0x61;   // port B: the refresh toggle, bit 4
constexpr uint16_t kTimer0 = 0x40;    // the interval timer's counter 0
constexpr uint16_t kTimerCmd = 0x43;  // its command register
constexpr uint8_t kLatch0 = 0x00;     // latch counter 0
}  // namespace

// ---------------------------------------------------------------- recording
void PortTrace::on_port(uint64_t us, bool is_write, uint16_t port, uint8_t value) {
    r_.port(us, is_write, port, value);
}

void PortTrace::on_key_wait(uint64_t us) {
    r_.key_wait(us);
}

void PortTrace::Recorder::port(uint64_t us, bool is_write, uint16_t port, uint8_t value) {
    if (!is_write && (port == kKbcStatus || port == kEcStatus)) {
        // A poll handed over directly, not counted by the machine.
        ++(port == kKbcStatus ? polls.kbc : polls.ec);
        return;
    }
    ++stored;
    // A wait without the BIOS reads the refresh toggle or latches and reads
    // the interval timer hundreds of times a millisecond: within a run of
    // such accesses each kind is one entry, counted, in the order each kind
    // first came. The status polls among them go to the next entry kept.
    const bool pause = (!is_write && (port == kRefresh || port == kTimer0)) ||
                       (is_write && port == kTimerCmd && value == kLatch0);
    if (pause && pending_key_waits == 0) {
        for (size_t i = pause_from; i < ops.size(); ++i) {
            PortOp& e = ops[i];
            if (e.port == port && e.write == is_write && (!is_write || e.value == value)) {
                ++e.count;
                e.last_us = us;
                return;
            }
        }
    }
    if (!pause || pending_key_waits != 0) pause_from = ops.size() + (pause ? 0 : 1);
    const uint64_t polls_now = polls.total();
    if (port == kEcData && !ops.empty() && pending_key_waits == 0) {
        PortOp& last = ops.back();
        if (last.port == kEcData && last.write == is_write) {
            ++last.count;
            last.last_us = us;
            polls_at_last = polls_now;
            return;
        }
    }
    PortOp op;
    op.first_us = op.last_us = us;
    op.port = port;
    op.write = is_write;
    op.value = value;
    op.polls_before = polls_now - polls_at_last;
    op.key_waits_before = pending_key_waits;
    ops.push_back(op);
    polls_at_last = polls_now;
    pending_key_waits = 0;
}

void PortTrace::Recorder::key_wait(uint64_t us) {
    key_waits.push_back(us);
    ++pending_key_waits;
}

// ---------------------------------------------------------------- EC traffic
namespace {

// Follows the bytes written to 66h. want is nonzero exactly while a sequence still lacks
// arguments; one cut short by the end of the trace is not counted.
struct EcParser {
    EcTraffic out;
    bool flash = false;
    uint8_t cmd = 0;
    std::vector<uint8_t> args;
    size_t want = 0;

    void command_byte(uint8_t b) {
        if (!flash) {
            if (b == 0xDC) {
                ++out.entries;
                flash = true;
                out.data_bytes_in_flash_mode = 0;
            } else {
                out.normal_commands.push_back(b);
            }
            return;
        }
        // Tested before the switch, so an argument equal to FEh or DCh stays an argument and does
        // not change the mode.
        if (want > 0) {
            args.push_back(b);
            if (args.size() == want) finish();
            return;
        }
        switch (b) {
            case 0x04:
                ++out.id_reads;
                break;
            case 0x01:
                begin(b, 4);
                break;
            case 0x02:
                begin(b, 4);
                break;
            case 0x03:
                begin(b, 1);
                break;
            case 0xFE:
                ++out.exits;
                flash = false;
                break;
            case 0xDC:
                ++out.entries;
                break;
            default:
                out.stray.push_back(b);
                break;
        }
    }
    void begin(uint8_t c, size_t n) {
        cmd = c;
        want = n;
        args.clear();
    }
    void finish() {
        if (cmd == 0x01) {
            ++out.erases;
            out.blocks.push_back(args[1]);
            if (args[0] != 0xD8) out.stray.push_back(args[0]);
        } else if (cmd == 0x02) {
            ++out.programs;
            out.program_opcodes.push_back(args[0]);
            out.blocks.push_back(args[1]);
        } else {
            ++out.reads;
            out.blocks.push_back(args[0]);
        }
        want = 0;
    }
};

}  // namespace

EcTraffic ec_traffic(const PortTrace& t) {
    EcParser p;
    for (const PortOp& op : t.ops()) {
        if (op.port == kEcStatus && op.write) {
            p.command_byte(op.value);
        } else if (op.port == kEcData && op.write) {
            // A 62h entry lies wholly inside or outside the flash mode: a mode change takes a 66h
            // write, whose own entry splits the run. One test therefore serves all count bytes.
            p.out.data_bytes_out += op.count;
            if (!p.flash) p.out.data_outside_flash_mode = true;
        } else if (op.port == kEcData && !op.write && p.flash) {
            p.out.data_bytes_in_flash_mode += op.count;
        }
    }
    p.out.last_mode_flash = p.flash;
    return p.out;
}

// ---------------------------------------------------------------- keyboard controller traffic
KbcTraffic kbc_traffic(const PortTrace& t) {
    KbcTraffic k;
    bool to_mouse = false;  // the next byte at 60h goes to the mouse
    const auto& ops = t.ops();
    for (size_t i = 0; i < ops.size(); ++i) {
        const PortOp& op = ops[i];
        if (!op.write) continue;
        if (op.port == kKbcStatus) {
            if (op.value == 0xAD) {
                if (k.disable_if++ == 0) k.first_disable_if = static_cast<int64_t>(i);
            } else if (op.value == 0xAE) {
                ++k.enable_if;
                k.last_enable_if = static_cast<int64_t>(i);
            } else if (op.value == 0xD4) {
                ++k.write_aux;
            }
            to_mouse = op.value == 0xD4;
        } else if (op.port == kKbcData) {
            if (op.value == 0xF5) ++k.dev_disable;
            if (op.value == 0xF5 && !to_mouse) ++k.kbd_disable;
            if (op.value == 0xF4) ++k.dev_enable;
            to_mouse = false;
        }
    }
    return k;
}

}  // namespace velmorak_invariants
