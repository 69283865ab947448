// Inside the simulated notebook: one state struct per device, the ports,
// bits and command bytes they answer to, and the machine's own state. Only
// the sim/ sources include this; everyone else sees machine.h.
//
// Devices advance lazily: nothing runs between bus accesses. Every timed
// event (an input buffer that empties, a device reply, a key stroke, a mouse
// packet, an EC reply byte) carries its due time, and the device catches up
// to the clock when it is next looked at. A wait of 5000 ms therefore costs
// nothing but an addition.
#ifndef VELMORAK_SIM_IMPL_H
#define VELMORAK_SIM_IMPL_H

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/machine.h"
#include "sim/timing.h"

namespace sim {

// ---------------------------------------------------------------- ports
// Every number a device here answers to is written out as the device's own
// data sheet gives it: the devices know nothing of the program that drives
// them, so a wrong byte in that program meets a device that does not obey it.
constexpr uint16_t PORT_PIC_MASTER = 0x21;  // master 8259, mask register (OCW1)
constexpr uint16_t PORT_PIC_SLAVE = 0xA1;   // slave 8259, mask register (OCW1)
constexpr uint16_t PORT_KBC_DATA = 0x60;    // 8042: output buffer / input buffer as data
constexpr uint16_t PORT_KBC_CMD = 0x64;     // 8042: status / input buffer as command
constexpr uint16_t PORT_EC_DATA = 0x62;     // EC host interface: data
constexpr uint16_t PORT_EC_CMD = 0x66;      // EC host interface: status / command
constexpr uint16_t PORT_SYSTEM_B = 0x61;    // read: bit 4 the refresh toggle
constexpr uint8_t SYSTEM_B_REFRESH = 0x10;
constexpr uint64_t REFRESH_NS = 15085;        // the toggle flips this often
constexpr uint16_t PORT_PIT_COUNTER0 = 0x40;  // 8254 counter 0: count, low byte then high
constexpr uint16_t PORT_PIT_CONTROL = 0x43;   // 8254 control word
constexpr uint8_t PIT_LATCH_COUNTER0 = 0x00;  // SC=00, RW=00: counter latch command
constexpr uint64_t PIT_HZ = 1193182;          // the counters' input clock
constexpr uint8_t FLOATING_BUS = 0xFF;        // what an unserved port reads

constexpr uint8_t PIC_MASK_IRQ1 = 0x02;   // master, bit 1: keyboard
constexpr uint8_t PIC_MASK_IRQ2 = 0x04;   // master, bit 2: the cascade from the slave
constexpr uint8_t PIC_MASK_IRQ12 = 0x10;  // slave, bit 4: mouse

// ---------------------------------------------------------------- timing (us)
constexpr uint64_t BUS_ACCESS_US = 1;        // every in or out
constexpr uint64_t KBC_IBF_US = 50;          // the 8042 takes a written byte this late
constexpr uint64_t DEVICE_REPLY_US = 3000;   // keyboard/mouse answer a command byte
constexpr uint64_t EC_IBF_US = 1;            // the EC takes a host byte this late (instant)
constexpr uint64_t KEY_STRIKE_US = 200000;   // the user strikes the key after the wait starts
constexpr uint64_t MOUSE_SAMPLE_US = 10000;  // a streaming mouse: 100 packets a second
constexpr uint64_t PS2_BYTE_US = 1000;       // a packet's bytes follow each other on the wire
constexpr uint64_t KEY_LOST_US = 1000000;    // a key struck during a poll that never arrives
constexpr uint64_t NEVER = UINT64_MAX;

// ---------------------------------------------------------------- 8042 status bits (64h)
constexpr uint8_t KBC_ST_OBF = 0x01;   // output buffer full
constexpr uint8_t KBC_ST_IBF = 0x02;   // input buffer full: the last byte is not taken yet
constexpr uint8_t KBC_ST_SYS = 0x04;   // system flag: self-test passed at power-on
constexpr uint8_t KBC_ST_A2 = 0x08;    // the last write went to 64h (a command)
constexpr uint8_t KBC_ST_INH = 0x10;   // keyboard not inhibited (the key lock is open)
constexpr uint8_t KBC_ST_AUXB = 0x20;  // the output buffer holds a mouse byte

// 8042 command byte (read with 20h, written with 60h).
constexpr uint8_t KBC_CB_KBD_INT = 0x01;  // IRQ1 raised for keyboard and controller bytes
constexpr uint8_t KBC_CB_AUX_INT = 0x02;  // IRQ12 raised for mouse bytes
constexpr uint8_t KBC_CB_SYS = 0x04;
constexpr uint8_t KBC_CB_KBD_OFF = 0x10;  // keyboard interface disabled
constexpr uint8_t KBC_CB_AUX_OFF = 0x20;  // mouse interface disabled
constexpr uint8_t KBC_CB_XLAT = 0x40;     // set-2 codes translated to set 1
constexpr uint8_t KBC_CB_RESET = KBC_CB_KBD_INT | KBC_CB_AUX_INT | KBC_CB_SYS | KBC_CB_XLAT;

// 8042 controller commands (64h).
constexpr uint8_t KBC_READ_CB = 0x20;
constexpr uint8_t KBC_WRITE_CB = 0x60;
constexpr uint8_t KBC_AUX_OFF = 0xA7;  // mouse interface off
constexpr uint8_t KBC_AUX_ON = 0xA8;   // mouse interface on
constexpr uint8_t KBC_SELF_TEST = 0xAA;
constexpr uint8_t KBC_KBD_IF_OFF = 0xAD;  // keyboard interface off
constexpr uint8_t KBC_KBD_IF_ON = 0xAE;   // keyboard interface on
constexpr uint8_t KBC_WRITE_AUX = 0xD4;   // the next 60h byte goes to the mouse
constexpr uint8_t KBC_SELF_TEST_OK = 0x55;

// Keyboard and mouse command bytes (60h) and their answers.
constexpr uint8_t DEV_SET_LEDS = 0xED;  // keyboard; one parameter byte
constexpr uint8_t DEV_ECHO = 0xEE;      // keyboard
constexpr uint8_t DEV_SET_RES = 0xE8;   // mouse; one parameter byte
constexpr uint8_t DEV_STATUS = 0xE9;    // mouse; three status bytes
constexpr uint8_t DEV_READ_ID = 0xF2;
constexpr uint8_t DEV_SET_RATE = 0xF3;  // one parameter byte
constexpr uint8_t DEV_ENABLE = 0xF4;    // keyboard scans / mouse reports
constexpr uint8_t DEV_DISABLE = 0xF5;   // keyboard stops scanning / mouse stops reporting
constexpr uint8_t DEV_DEFAULTS = 0xF6;
constexpr uint8_t DEV_RESET = 0xFF;
constexpr uint8_t DEV_ACK = 0xFA;
constexpr uint8_t DEV_RESEND = 0xFE;
constexpr uint8_t DEV_BAT_OK = 0xAA;
constexpr uint8_t MOUSE_ID = 0x00;        // a standard PS/2 mouse: 3-byte packets
constexpr uint8_t MOUSE_ID_WHEEL = 0x03;  // a wheel mouse in its wheel mode: 4-byte packets
// Set Sample Rate 200, 100, 80 in a row switches a wheel mouse to its wheel mode.
constexpr uint8_t WHEEL_KNOCK[] = {200, 100, 80};
// The mouse's own buffer: movement packets wait there, as many as fit whole
// in 16 bytes, while the controller does not take them; a sample that does
// not fit is lost. Command answers always queue, behind what waits.
constexpr int MOUSE_QUEUE_BYTES = 16;

// Set-1 codes the BIOS keyboard handler cares about.
constexpr uint8_t SC_LSHIFT = 0x2A;
constexpr uint8_t SC_RSHIFT = 0x36;
constexpr uint8_t SC_BREAK = 0x80;  // break code = make code | 80h
constexpr uint8_t SC_CTRL = 0x1D;
constexpr uint8_t SC_SCROLL_BREAK = 0x46;  // Scroll Lock; with Ctrl, Break

// ---------------------------------------------------------------- EC
constexpr uint8_t EC_ST_OBF = 0x01;  // a reply byte waits at 62h
constexpr uint8_t EC_ST_IBF = 0x02;  // the EC has not taken the last host byte yet
constexpr uint8_t EC_ST_CMD = 0x08;  // the last host byte went to 66h (a command)

constexpr uint8_t EC_GET_VERSION = 0x93;  // reply: the version text, then "$"
constexpr uint8_t EC_GET_PROJECT = 0x92;  // reply: the project name, then "$"
constexpr uint8_t EC_FLASH_ENTER = 0xDC;  // flash commands are taken from here on
constexpr uint8_t EC_FLASH_ID = 0x04;     // reply: the serial flash's maker code
// args: opcode, address high, mid, low
constexpr uint8_t EC_FLASH_ERASE = 0x01;
// args: opcode, address high, mid, low; then the data
constexpr uint8_t EC_FLASH_PROGRAM = 0x02;
constexpr uint8_t EC_FLASH_READ = 0x03;  // arg: Block number; reply: the Block
constexpr uint8_t EC_FLASH_EXIT = 0xFE;
constexpr uint8_t EC_REPLY_END = '$';

// Serial flash opcodes (JEDEC) and the SST maker code.
constexpr uint8_t SPI_BLOCK_ERASE = 0xD8;      // 64 KB block erase
constexpr uint8_t SPI_PAGE_PROGRAM = 0x02;     // page program, up to 256 bytes
constexpr uint8_t SPI_SST_AAI_PROGRAM = 0xAD;  // SST auto-address-increment word program
constexpr uint8_t SPI_MAKER_SST = 0xBF;

constexpr uint32_t BLOCK_BYTES = 65536;
constexpr uint32_t PAGE_BYTES = 256;       // the serial flash programs one page at a time
constexpr uint8_t VERIFY_FAIL_BIT = 0x01;  // the bit a failing program pass gets wrong

// ---------------------------------------------------------------- BIOS
constexpr int BIOS_KEYS = 16;                 // the BIOS keyboard buffer's ring of words
constexpr uint8_t CURSOR_START_RESET = 0x06;  // colour text mode's underline cursor
constexpr uint8_t CURSOR_END_RESET = 0x07;

// US layout, set-1 make code -> character without and with Shift.
uint8_t us_ascii(uint8_t scan, bool shift);

// ---------------------------------------------------------------- state
enum class Src : uint8_t { kbd, aux, ctl };

// What a mouse byte is to a driver that reads the stream: the first byte of
// a movement packet, a later one, or a byte that is no packet's (a command's
// answer; keyboard and controller bytes too).
enum class Part : uint8_t { other, lead, rest };

struct Pending {  // a byte on its way into the 8042's output buffer
    uint64_t due;
    uint8_t byte;
    Src src;
    Part part = Part::other;
};

struct Pic {
    uint8_t master, slave;
};

// Counter 0 of the 8254 as an AT BIOS leaves it: mode 3 (square wave), an
// initial count of 0 (65,536), read and written low byte then high byte.
// In mode 3 the count goes down by 2 each clock, from 65,536 to 0, twice a
// period (IRQ0 every 65,536 clocks, 54.9 ms). A counter latch command holds
// the count until both bytes are read.
struct Pit {
    uint16_t latch = 0;
    bool latched = false;
    bool high_next = false;  // the next read of 40h gives the high byte
};

struct Kbc {
    bool obf_full;
    uint8_t obf;
    Src obf_src;
    Part obf_part;
    uint8_t data_latch;  // what 60h reads when the output buffer is empty
    uint64_t ibf_until;
    bool a2;
    uint8_t cb;
    // "next 60h byte is ..." latch: for the mouse, the command byte, or the
    // parameter of another controller command, taken and not modelled.
    enum class Next : uint8_t { none, aux, cb, other } next;
    uint8_t next_cmd;  // the controller command that set the latch
    static constexpr int kQueue = 64;
    Pending q[kQueue];
    int qn;
    // kbc-mouse-fifo: mouse bytes the controller took off the wire and
    // keeps, oldest first, whatever A7h says since.
    std::vector<Pending> fifo;
    std::vector<uint8_t> commands;  // every controller command taken, in order
    uint32_t dropped;               // bytes written while the input buffer was full
    uint64_t back_at;               // ec-owns-kbc: the controller serves again from here
    uint64_t free_at;               // when the output buffer was last emptied
};

struct Keyboard {
    bool scanning;
    bool param_next;  // the next byte is the parameter of EDh/F3h
};

struct Mouse {
    bool reporting;
    bool param_next;
    uint8_t param_cmd;  // the command whose parameter comes next
    uint8_t id;         // MOUSE_ID or MOUSE_ID_WHEEL
    uint8_t rates[3];   // the last three sample rates set, the latest last
    uint64_t next_packet;
};

struct Ec {
    bool flash_mode;
    bool hung;
    uint64_t ibf_until;
    bool obf_full;
    uint8_t obf;
    uint8_t data_latch;
    bool cmd_flag;
    // The reply being offered: text (identity, maker code) or Block contents.
    enum class Reply : uint8_t { none, text, flash } reply;
    std::string text;
    uint32_t reply_pos, reply_left;
    uint64_t offer_at;
    // A command that takes argument bytes on 66h.
    uint8_t cmd;
    uint8_t args[4];
    int nargs, need;
    // The data phase of a program sequence.
    uint32_t prog_left, prog_addr, prog_start;
    bool prog_takes;                // the chip honours the opcode that was sent
    bool prog_faulty;               // this pass leaves its first byte wrong
    uint32_t passes;                // program sequences taken
    uint64_t flash_bytes;           // bytes taken in flash mode
    std::vector<uint8_t> commands;  // every byte taken at 66h, in order
    uint32_t dropped;
    // The status as last computed, and until when it stays so without a
    // host access to 62h or 66h (0: compute it again).
    uint8_t status;
    uint64_t status_until;
    // The hiccups of the ec-extra, ec-late and ec-lost faults, armed by the
    // command they hit (see Config).
    int extra;           // the byte offered after the command's reply; -1: none
    uint32_t late_left;  // the reply byte offered while reply_left is this comes late
    uint32_t lost_left;  // bytes after the command until the one ignored; 0: none
    bool extra_done, late_done, lost_done, busy_done;  // the once-only forms have hit
    // A reply byte on its way when a new command came: the EC still puts it
    // into its output buffer at its time, and it stays there until read.
    uint64_t flash_reads;  // flash bytes offered in read-backs
    int held;              // -1: none
    uint64_t held_at;
};

// The EC's pace under its timing profile (the table in ec.cpp).
inline const EcPace& ec_pace(EcTiming t) {
    return timing_profile(t).pace;
}

// One kind of protocol error: its first occurrence and how often it came.
struct GuestError {
    std::string kind;
    std::string first;
    uint32_t count;
};

struct Bios {
    uint16_t keys[BIOS_KEYS];
    int head, count;
    bool shift;
    bool ctrl;
    uint32_t mouse_bytes;  // mouse bytes INT 74h took (and dropped: no mouse driver)
    // The first mouse byte INT 74h took since IRQ12 was last opened.
    bool mouse_first_taken;
    Part mouse_first_part;
    // A wait by polls (INT 16h function 01h) for a key: the user strikes
    // `key` at `strike_at`; once struck, it must reach the buffer.
    bool polled_wait;
    bool struck;
    uint64_t strike_at;
    Key key;
};

// ---------------------------------------------------------------- machine
struct Machine::Impl {
    explicit Impl(Config c);

    Config cfg;
    uint64_t now = 0;
    Stats stats;
    uint64_t stream_bytes = 0;   // image bytes delivered so far (the read-short fault)
    bool files_changed = false;  // image-grows, image-changes: done, once a run
    // The image file changes now (the EC enters its flash mode), once.
    void change_files_once();
    uint64_t disk_used = 0;  // bytes written to files so far (the disk-full fault)
    std::vector<KeyRead> key_reads;
    bool program_critical_handler = false;  // INT 24h points into the program
    bool program_break_handler = false;     // INT 23h points into the program
    bool dos_break = false;                 // a Ctrl-Break DOS's INT 1Bh handler kept
    bool dos_break_on = false;              // DOS's BREAK now (Config::dos_break_on at start)
    // Each observer with the counts its status polls go to (nullptr: they
    // go to on_port like every other access).
    struct Watcher {
        Observer* o;
        PollCounts* polls;
    };
    std::vector<Watcher> observers;
    // The counts of the observers that count their polls, and whether all
    // do (so a poll calls no observer), kept by observers_changed.
    std::vector<PollCounts*> poll_counters;
    bool all_count_polls = true;
    void observers_changed();

    Pic pic;
    Pit pit;
    Kbc kbc;
    Keyboard kbd;
    Mouse mouse;
    Ec ec;
    Bios bios;
    Console console;
    Files files;

    std::vector<uint8_t> flash;
    std::vector<uint8_t> stuck_mask;  // per flash byte: bits that never program
    FlashCounts counts;
    std::vector<std::vector<uint8_t>> program_pass;  // per Block: its latest pass's data bytes
    uint32_t blocks;
    uint8_t chip_program_op;
    bool chip_byte_program;  // 02h programs one byte: only a page's first byte
    uint32_t ec_id_reads = 0;
    uint32_t ec_id_answers = 0;  // of them, maker codes the host read
    bool ec_flash_seen = false;
    uint64_t rng = 0;  // the EC's timing draws (splitmix64)
    std::vector<GuestError> guest;

    void guest_error(const std::string& kind, bool is_write, uint16_t port, uint8_t value,
                     const std::string& what);

    void reset();
    void notify_time();
    uint16_t pit_count() const;  // counter 0 at the present clock

    // 8042, keyboard and mouse (kbc.cpp)
    void kbc_reset();
    void kbc_catch_up();
    uint8_t kbc_read_status();
    uint8_t kbc_read_data();
    bool kbc_input_lost(const char* kind, uint16_t port, uint8_t v);
    void kbc_write_data(uint8_t v);
    void kbc_write_cmd(uint8_t v);
    void kbc_queue(uint64_t due, uint8_t byte, Src src, Part part = Part::other);
    void kbc_fill_fifo();
    void kbc_drop_queued(Src src);
    bool kbc_eligible(Src src) const;
    void keyboard_command(uint8_t v);
    void mouse_command(uint8_t v);
    void mouse_stream_catch_up();
    int mouse_queued() const;
    // ec-owns-kbc: the EC is the keyboard controller too and does not serve
    // 60h/64h while it is in its flash mode, nor for a while after it.
    bool kbc_away() const {
        return cfg.ec_owns_kbc_ms >= 0 && (ec.flash_mode || now < kbc.back_at);
    }
    void irq1_service();
    void irq12_service();
    bool irq1_open() const;
    bool irq12_open() const;
    void strike(const Key& k);
    void bios_key(uint8_t scan, uint8_t ascii);  // INT 09h's store, Ctrl applied

    // EC and its serial flash (ec.cpp)
    void ec_reset();
    void ec_update();
    uint8_t ec_read_status();
    uint8_t ec_read_data();
    void ec_write(uint8_t v, bool is_cmd);
    bool ec_take(bool is_cmd);
    void ec_command(uint8_t v);
    void ec_argument(uint8_t v);
    void ec_data(uint8_t v);
    void ec_start_reply(std::string bytes, uint64_t late_us);
    bool ec_glitch_hits(const std::optional<EcGlitch>& g, bool& done, uint8_t cmd);
    void ec_arm_late(uint8_t cmd);
    void ec_late_offer();
    void ec_hold_busy(uint8_t cmd);
    void ec_offer_extra();
    uint64_t ec_draw(uint64_t lo, uint64_t hi);
    uint64_t ec_take_us();
    uint64_t ec_offer_us();
    uint64_t ec_first_offer(uint64_t late_us);
    uint32_t block_of(uint32_t addr) const { return (addr % flash.size()) / BLOCK_BYTES; }

    // BIOS (machine.cpp)
    void bios_store(uint16_t key);
};

// ---------------------------------------------------------------- EC output buffer
// Inline into the bus, also in builds that would not inline them on their
// own (the sanitizers'): the host reads the EC's status on every poll and
// for every byte of a Block, the data port for every byte read back.

// The one status recomputation: offers the next reply byte when it is due.
[[gnu::always_inline]] inline void Machine::Impl::ec_update() {
    if (ec.obf_full || ec.hung) return;
    // A held byte comes at its time, before or after the new reply's.
    if (ec.held >= 0 && now >= ec.held_at) {
        ec.obf = static_cast<uint8_t>(ec.held);
        ec.held = -1;
        ec.obf_full = true;
        return;
    }
    if (now < ec.offer_at) return;
    if (ec.reply_left == 0) {
        if (ec.extra >= 0) ec_offer_extra();
        return;
    }
    if (ec.reply == Ec::Reply::text) {
        ec.obf = static_cast<uint8_t>(ec.text[ec.reply_pos]);
    } else {
        ec.obf = flash[(ec.reply_pos) % flash.size()];
        // read-flip: one cell that reads wrong once.
        if (++ec.flash_reads == cfg.read_flip) ec.obf ^= 0x01;
    }
    ++ec.reply_pos;
    --ec.reply_left;
    ec.obf_full = true;
}

// Between the host's writes and data reads the status changes only when
// the input buffer empties and when the next reply byte is offered: until
// the first of them it is the one computed last (a wait of 16 million polls
// pays for one computation).
[[gnu::always_inline]] inline uint8_t Machine::Impl::ec_read_status() {
    if (now < ec.status_until) return ec.status;
    if (cfg.ec_absent) return FLOATING_BUS;
    ec_update();
    uint8_t st = 0;
    if (ec.obf_full) st |= EC_ST_OBF;
    if (ec.hung || now < ec.ibf_until) st |= EC_ST_IBF;
    if (ec.cmd_flag) st |= EC_ST_CMD;
    uint64_t until = NEVER;
    if (!ec.hung) {
        if (now < ec.ibf_until) until = ec.ibf_until;
        if (!ec.obf_full && (ec.reply_left > 0 || ec.extra >= 0) && ec.offer_at < until)
            until = ec.offer_at;
        if (!ec.obf_full && ec.held >= 0 && ec.held_at < until) until = ec.held_at;
    }
    ec.status = st;
    ec.status_until = until;
    return st;
}

[[gnu::always_inline]] inline uint8_t Machine::Impl::ec_read_data() {
    if (cfg.ec_absent) return FLOATING_BUS;
    ec.status_until = 0;
    ec_update();
    if (ec.obf_full) {
        ec.obf_full = false;
        ec.data_latch = ec.obf;
        if (ec.cmd == EC_FLASH_ID && ec.flash_mode) ++ec_id_answers;
        // The EC sees the empty buffer and offers the next byte, but not
        // before it was due: a held byte read leaves a late one late.
        ec.offer_at = std::max(ec.offer_at, now + ec_offer_us());
        if (ec.reply_left == ec.late_left) ec_late_offer();
    }
    return ec.data_latch;  // an empty buffer reads its last byte again
}

}  // namespace sim

#endif
