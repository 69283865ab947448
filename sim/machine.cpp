// The machine: the bus with its port dispatch, the clock, the interrupt
// controllers' mask registers, the BIOS services, memory and image-read
// accounting, observers and the state getters.
#include <algorithm>
#include <cstdio>

#include "sim/impl.h"

namespace sim {

// ---------------------------------------------------------------- construction
Machine::Impl::Impl(Config c) : cfg(std::move(c)) {
    if (cfg.flash_size_kb == 0 || cfg.flash_size_kb % 64 != 0)
        throw SimError("flash size must be a non-zero multiple of 64 KB, not " +
                       std::to_string(cfg.flash_size_kb) + " KB");
    size_t size = static_cast<size_t>(cfg.flash_size_kb) * 1024;
    if (!cfg.flash_in.empty() && cfg.flash_in.size() != size)
        throw SimError("flash contents of " + std::to_string(cfg.flash_in.size()) +
                       " bytes do not fit a flash of " + std::to_string(size) + " bytes");
    for (const StuckBit& b : cfg.stuck_bits)
        if (b.addr >= size || b.bit > 7)
            throw SimError("stuck-bit address " + std::to_string(b.addr) + " bit " +
                           std::to_string(b.bit) + " is beyond the flash");
    for (const Key& k : cfg.typeahead)
        if (k.scan == 0 || k.scan >= SC_BREAK)
            throw SimError("typed-ahead key with a bad scan code");
    if (cfg.key && (cfg.key->scan == 0 || cfg.key->scan >= SC_BREAK))
        throw SimError("key with a bad scan code");
    if (cfg.handles) files.limit(*cfg.handles);
    reset();
}

// Power-on state: every device's reset values, the flash's start contents,
// the typed-ahead keys in the BIOS buffer.
void Machine::Impl::reset() {
    now = 0;
    stats = Stats{};
    stream_bytes = 0;
    disk_used = 0;
    key_reads.clear();
    program_critical_handler = false;
    program_break_handler = false;
    dos_break = false;
    dos_break_on = cfg.dos_break_on;
    pic = Pic{cfg.pic_master, cfg.pic_slave};
    pit = Pit{};
    kbc_reset();
    ec_reset();
    bios = Bios{};
    size_t size = static_cast<size_t>(cfg.flash_size_kb) * 1024;
    flash = cfg.flash_in.empty() ? default_flash(cfg) : cfg.flash_in;
    stuck_mask.assign(size, 0);
    for (const StuckBit& b : cfg.stuck_bits)
        stuck_mask[b.addr] |= static_cast<uint8_t>(1u << b.bit);
    blocks = static_cast<uint32_t>(size / BLOCK_BYTES);
    counts.erases.assign(blocks, 0);
    counts.programs.assign(blocks, 0);
    counts.reads.assign(blocks, 0);
    program_pass.assign(blocks, {});
    switch (cfg.spi_program) {
        case SpiProgram::aai:
            chip_program_op = SPI_SST_AAI_PROGRAM;
            break;
        case SpiProgram::page:
        case SpiProgram::byte:
            chip_program_op = SPI_PAGE_PROGRAM;
            break;
        case SpiProgram::by_maker:
            chip_program_op = cfg.spi_id == SPI_MAKER_SST ? SPI_SST_AAI_PROGRAM : SPI_PAGE_PROGRAM;
            break;
    }
    chip_byte_program = cfg.spi_program == SpiProgram::byte;
    ec_id_reads = 0;
    ec_id_answers = 0;
    ec_flash_seen = false;
    guest.clear();
    for (const Key& k : cfg.typeahead) {
        bios.ctrl = k.ctrl;
        bios_key(k.scan, k.ascii);
        bios.ctrl = false;
    }
}

Machine::Machine(Config cfg) : p_(std::make_unique<Impl>(std::move(cfg))) {}
Machine::~Machine() = default;

// ---------------------------------------------------------------- bus
// The access costs its microsecond before the device sees it.
uint8_t Machine::in(uint16_t port) {
    Impl& s = *p_;
    s.now += BUS_ACCESS_US;
    ++s.stats.port_reads;
    // The EC's status while it cannot change, to observers that count the
    // polls: what a wait for the EC does millions of times.
    if (port == PORT_EC_CMD && s.now < s.ec.status_until && s.all_count_polls) {
        for (PollCounts* c : s.poll_counters) ++c->ec;
        return s.ec.status;
    }
    uint8_t v;
    switch (port) {
        case PORT_EC_CMD:
            v = s.ec_read_status();
            break;
        case PORT_EC_DATA:
            v = s.ec_read_data();
            break;
        case PORT_KBC_CMD:
            v = s.kbc_read_status();
            break;
        case PORT_KBC_DATA:
            v = s.kbc_read_data();
            break;
        case PORT_PIC_MASTER:
            v = s.pic.master;
            break;
        case PORT_PIC_SLAVE:
            v = s.pic.slave;
            break;
        case PORT_SYSTEM_B:  // only the refresh toggle: speaker and timer 2 stay off
            v = (s.now * 1000 / REFRESH_NS) % 2 ? SYSTEM_B_REFRESH : 0x00;
            break;
        case PORT_PIT_COUNTER0: {
            const uint16_t count = s.pit.latched ? s.pit.latch : s.pit_count();
            v = static_cast<uint8_t>(s.pit.high_next ? count >> 8 : count);
            if (s.pit.high_next) s.pit.latched = false;
            s.pit.high_next = !s.pit.high_next;
            break;
        }
        default:
            v = FLOATING_BUS;
            break;
    }
    if (!s.observers.empty()) {
        const bool poll = port == PORT_KBC_CMD || port == PORT_EC_CMD;
        for (const Impl::Watcher& w : s.observers) {
            if (poll && w.polls) {
                ++(port == PORT_KBC_CMD ? w.polls->kbc : w.polls->ec);
            } else {
                w.o->on_port(s.now, false, port, v);
            }
        }
    }
    return v;
}

uint8_t Machine::poll(uint16_t port, uint8_t mask, uint32_t polls) {
    Impl& s = *p_;
    for (;;) {
        const uint8_t v = in(port);
        if (!(v & mask) || --polls == 0) return v;
        // The reads in() would answer from the kept status: each at a clock
        // 1 us on, as long as that stays before the status can change.
        if (port == PORT_EC_CMD && s.all_count_polls && s.now + 1 < s.ec.status_until &&
            (s.ec.status & mask)) {
            const uint64_t room = s.ec.status_until - s.now - 1;
            const uint32_t k = static_cast<uint32_t>(std::min<uint64_t>(room, polls - 1));
            s.now += k * BUS_ACCESS_US;
            s.stats.port_reads += k;
            for (PollCounts* c : s.poll_counters) c->ec += k;
            polls -= k;
        }
    }
}

void Machine::out(uint16_t port, uint8_t value) {
    Impl& s = *p_;
    s.now += BUS_ACCESS_US;
    ++s.stats.port_writes;
    switch (port) {
        case PORT_EC_DATA:
            s.ec_write(value, false);
            break;
        case PORT_EC_CMD:
            s.ec_write(value, true);
            break;
        case PORT_KBC_DATA:
            s.kbc_write_data(value);
            break;
        case PORT_KBC_CMD:
            s.kbc_write_cmd(value);
            break;
        case PORT_PIT_CONTROL:  // only the latch of counter 0 (a second one is ignored)
            if (value == PIT_LATCH_COUNTER0 && !s.pit.latched) {
                s.pit.latch = s.pit_count();
                s.pit.latched = true;
            }
            break;
        case PORT_PIC_MASTER:
        case PORT_PIC_SLAVE: {
            // What arrived while masked goes under the old mask; then an
            // unmasked IRQ1 takes a waiting keyboard byte, IRQ12 a mouse
            // byte, the first a driver sees from here on.
            s.kbc_catch_up();
            const bool was_open = s.irq12_open();
            (port == PORT_PIC_MASTER ? s.pic.master : s.pic.slave) = value;
            if (!was_open && s.irq12_open()) s.bios.mouse_first_taken = false;
            s.kbc_catch_up();
            break;
        }
        default:
            break;
    }
    if (!s.observers.empty())
        for (const Impl::Watcher& w : s.observers) w.o->on_port(s.now, true, port, value);
}

// ---------------------------------------------------------------- clock
uint16_t Machine::Impl::pit_count() const {
    const uint64_t clocks = now * PIT_HZ / 1000000;
    return static_cast<uint16_t>(0x10000 - 2 * (clocks % 0x8000));
}

uint64_t Machine::now_us() const {
    return p_->now;
}

void Machine::Impl::notify_time() {
    for (const Watcher& w : observers) w.o->on_time(now);
}

void Machine::wait_ms(uint32_t ms) {
    advance_us(static_cast<uint64_t>(ms) * 1000);
}

void Machine::advance_us(uint64_t us) {
    p_->now += us;
    p_->notify_time();
}

// ---------------------------------------------------------------- BIOS
uint8_t Machine::bios_set_cursor_shape(uint8_t start_line, uint8_t end_line) {
    p_->console.set_shape(start_line, end_line);
    return 0x00;  // AL as the caller loaded it for function 01h
}

// The BIOS keeps a ring of 16 words and one slot free: 15 keys at most; a
// key struck into a full buffer is dropped (the real BIOS beeps).
// What INT 09h stores for a make code: Ctrl with a letter its control code,
// Ctrl with Scroll Lock a break (the buffer emptied, 0000h stored, and
// DOS's INT 1Bh handler told); Scroll Lock alone and other keys as they are.
void Machine::Impl::bios_key(uint8_t scan, uint8_t ascii) {
    if (bios.ctrl && scan == SC_SCROLL_BREAK) {
        bios.head = 0;
        bios.count = 0;
        bios_store(0x0000);
        dos_break = true;
        return;
    }
    if (bios.ctrl && ((ascii | 0x20) >= 'a' && (ascii | 0x20) <= 'z')) ascii &= 0x1F;
    bios_store(static_cast<uint16_t>(scan << 8 | ascii));
}

void Machine::Impl::bios_store(uint16_t key) {
    if (bios.count >= BIOS_KEYS - 1) return;
    bios.keys[(bios.head + bios.count) % BIOS_KEYS] = key;
    ++bios.count;
}

// INT 16h function 00h. A key already in the buffer returns at once. When
// it is empty the program waits: KEY_STRIKE_US later the user strikes the
// key, which travels keyboard -> controller -> IRQ1 -> BIOS buffer. When no
// key can come, or the one struck cannot get through, the wait would never
// end on a real machine: that is a SimError here.
uint16_t Machine::bios_read_key() {
    Impl& s = *p_;
    bool waited = false;
    auto take = [&s, &waited]() {
        // A key struck for a wait by polls was waited for too.
        waited = waited || (s.bios.polled_wait && s.bios.struck);
        s.bios.polled_wait = false;
        uint16_t k = s.bios.keys[s.bios.head];
        s.bios.head = (s.bios.head + 1) % BIOS_KEYS;
        --s.bios.count;
        s.key_reads.push_back({k, waited});
        return k;
    };
    s.kbc_catch_up();
    if (s.bios.count > 0) return take();
    waited = true;

    uint64_t wait_start = s.now;
    for (const Impl::Watcher& w : s.observers) w.o->on_key_wait(wait_start);
    Key k;
    bool have = false;
    if (s.cfg.key_source) {
        have = s.cfg.key_source(k);
    } else if (s.cfg.key) {
        k = *s.cfg.key;
        have = true;
    }
    if (!have) throw NoKeyError("the program waits for a key and no key is given to strike");
    if (k.scan == 0 || k.scan >= SC_BREAK) throw SimError("key with a bad scan code");

    s.now = std::max(s.now, wait_start + KEY_STRIKE_US);
    s.notify_time();
    s.strike(k);
    s.kbc_catch_up();
    if (s.bios.count > 0) return take();
    if (!s.irq1_open())
        throw SimError(
            "the program waits for a key while IRQ1 is masked: the key stays in the keyboard "
            "controller and never reaches the BIOS");
    throw SimError(
        "the key struck cannot reach the BIOS (keyboard not scanning, its interface disabled, "
        "or the controller's output buffer held by a mouse byte)");
}

bool Machine::bios_key_ready() {
    Impl& s = *p_;
    s.kbc_catch_up();
    Bios& b = s.bios;
    if (b.count > 0) return true;
    if (!b.polled_wait) {
        for (const Impl::Watcher& w : s.observers) w.o->on_key_wait(s.now);
        bool have = false;
        if (s.cfg.key_source) {
            have = s.cfg.key_source(b.key);
        } else if (s.cfg.key) {
            b.key = *s.cfg.key;
            have = true;
        }
        if (!have) throw NoKeyError("the program waits for a key and no key is given to strike");
        if (b.key.scan == 0 || b.key.scan >= SC_BREAK) throw SimError("key with a bad scan code");
        b.polled_wait = true;
        b.struck = false;
        b.strike_at = s.now + KEY_STRIKE_US;
        return false;
    }
    if (!b.struck && s.now >= b.strike_at) {
        b.struck = true;
        s.strike(b.key);
        s.kbc_catch_up();
        if (b.count > 0) return true;
    }
    if (b.struck && s.now >= b.strike_at + KEY_LOST_US)
        throw SimError(
            "the key struck cannot reach the BIOS (keyboard not scanning, its interface disabled, "
            "IRQ1 masked, or the controller's output buffer held by a mouse byte)");
    return false;
}

uint16_t Machine::bios_key_peek() const {
    return p_->bios.count > 0 ? p_->bios.keys[p_->bios.head] : 0;
}

const std::vector<KeyRead>& Machine::key_reads() const {
    return p_->key_reads;
}

Console& Machine::console() {
    return p_->console;
}
Files& Machine::files() {
    return p_->files;
}

// ---------------------------------------------------------------- memory and reads
bool Machine::alloc_request() {
    uint32_t n = ++p_->stats.alloc_requests;
    return !p_->cfg.fail_alloc.contains(n);
}

bool Machine::read_request() {
    uint32_t n = ++p_->stats.read_requests;
    if (n != p_->cfg.read_error) return true;
    ++p_->stats.reads_failed;
    return false;
}

bool Machine::disk_error_now() const {
    return p_->cfg.disk_error != 0 && p_->stats.read_requests == p_->cfg.disk_error;
}

void Machine::set_program_break_handler(bool installed) {
    p_->program_break_handler = installed;
}

bool Machine::program_break_handler() const {
    return p_->program_break_handler;
}

bool Machine::dos_break_on() const {
    return p_->dos_break_on;
}

void Machine::set_dos_break_on(bool on) {
    p_->dos_break_on = on;
}

bool Machine::take_dos_break() {
    Impl& s = *p_;
    if (!s.dos_break_on) return false;
    s.kbc_catch_up();
    const bool head = s.bios.count > 0;
    const uint16_t key = head ? s.bios.keys[s.bios.head] : 0xFFFF;
    // DOS's console driver takes the 0000h of a Ctrl-Break with the break.
    if (!s.dos_break && (!head || (key & 0xFF) != 0x03)) return false;
    if (head && (s.dos_break ? key == 0x0000 : true)) {
        s.bios.head = (s.bios.head + 1) % BIOS_KEYS;
        --s.bios.count;
    }
    s.dos_break = false;
    // DOS echoes the break on the console, "^C" and a new line at the
    // cursor, before it raises INT 23h.
    s.console.put_char('^');
    s.console.put_char('C');
    if (s.console.row() < Console::kRows) {
        s.console.go_to(1, s.console.row() + 1);
    } else {
        s.console.scroll_up();
        s.console.go_to(1, Console::kRows);
    }
    return true;
}

void Machine::set_program_critical_handler(bool installed) {
    p_->program_critical_handler = installed;
}

bool Machine::program_critical_handler() const {
    return p_->program_critical_handler;
}

// DOS writes its question through CON, a line of its own, and reads the
// answer as a character from the BIOS keyboard.
Machine::CriticalAnswer Machine::dos_critical_prompt() {
    Impl& s = *p_;
    auto new_line = [&s]() {
        if (s.console.row() < Console::kRows)
            s.console.go_to(1, s.console.row() + 1);
        else {
            s.console.scroll_up();
            s.console.go_to(1, Console::kRows);
        }
    };
    auto write = [&s](const char* text) {
        for (; *text; ++text) s.console.put_char(static_cast<uint8_t>(*text));
    };
    new_line();
    write("Read fault error reading drive C");
    new_line();
    write("Abort, Retry, Fail?");
    if (!s.irq1_open()) {
        for (const Impl::Watcher& w : s.observers) w.o->on_key_wait(s.now);
        throw SimError(
            "a disk error: DOS's own critical-error handler asks \"Abort, Retry, Fail?\" and "
            "waits for a key while IRQ1 is masked: the key never reaches the BIOS, the machine "
            "hangs");
    }
    const uint8_t answer = static_cast<uint8_t>(bios_read_key() & 0xFF) | 0x20;
    if (answer == 'r') return CriticalAnswer::Retry;
    if (answer == 'f') return CriticalAnswer::Fail;
    throw SimError(answer == 'a' ? "Abort at DOS's critical-error prompt: DOS ends the program "
                                   "without its restore"
                                 : "a key at DOS's critical-error prompt that answers nothing: "
                                   "DOS asks again, and the same key comes for good");
}

bool Machine::read_delivered(uint32_t& got) {
    Impl& s = *p_;
    if (!s.cfg.read_short) return true;
    uint64_t left = *s.cfg.read_short - std::min(*s.cfg.read_short, s.stream_bytes);
    if (got <= left) {
        s.stream_bytes += got;
        return true;
    }
    got = static_cast<uint32_t>(left);
    s.stream_bytes += left;
    ++s.stats.reads_failed;
    return false;
}

// After the image check, before the first erase: the flasher has measured
// and summed the file, and reads it again for the Blocks.
void Machine::Impl::change_files_once() {
    if (files_changed || (!cfg.image_grows && !cfg.image_changes)) return;
    files_changed = true;
    files.change_open_files(cfg.image_grows.value_or(0), cfg.image_changes);
}

bool Machine::write_request() {
    uint32_t n = ++p_->stats.write_requests;
    return n != p_->cfg.write_error;
}

void Machine::take_disk_room(uint32_t& n) {
    Impl& s = *p_;
    if (!s.cfg.disk_room) return;
    const uint64_t left = *s.cfg.disk_room - std::min(*s.cfg.disk_room, s.disk_used);
    if (n > left) n = static_cast<uint32_t>(left);
    s.disk_used += n;
}

// ---------------------------------------------------------------- protocol errors
// Kept once per kind, with the first occurrence spelled out and a count, so
// a program that repeats an error 65,536 times gives one line.
void Machine::Impl::guest_error(const std::string& kind, bool is_write, uint16_t port,
                                uint8_t value, const std::string& what) {
    for (GuestError& g : guest)
        if (g.kind == kind) {
            ++g.count;
            return;
        }
    static const char hex[] = "0123456789ABCDEF";
    auto h2 = [](unsigned v) { return std::string{hex[(v >> 4) & 15], hex[v & 15], 'h'}; };
    char when[32];
    std::snprintf(when, sizeof when, "%llu.%06llu s",
                  static_cast<unsigned long long>(now / 1000000),
                  static_cast<unsigned long long>(now % 1000000));
    guest.push_back({kind,
                     std::string(when) + ": " + (is_write ? "out " : "in ") + h2(port) + ", " +
                         h2(value) + ": " + what,
                     1});
}

std::vector<std::string> Machine::guest_errors() const {
    std::vector<std::string> out;
    for (const GuestError& g : p_->guest)
        out.push_back(g.count == 1 ? g.first
                                   : g.first + " (" + std::to_string(g.count) + " times)");
    return out;
}

// ---------------------------------------------------------------- observers
void Machine::add_observer(Observer* o) {
    p_->observers.push_back({o, o->poll_counts()});
    p_->observers_changed();
}
void Machine::remove_observer(Observer* o) {
    auto& v = p_->observers;
    v.erase(std::remove_if(v.begin(), v.end(), [o](const Impl::Watcher& w) { return w.o == o; }),
            v.end());
    p_->observers_changed();
}
void Machine::Impl::observers_changed() {
    poll_counters.clear();
    all_count_polls = true;
    for (const Watcher& w : observers) {
        if (w.polls) poll_counters.push_back(w.polls);
        all_count_polls = all_count_polls && w.polls;
    }
}

// ---------------------------------------------------------------- getters
const Config& Machine::config() const {
    return p_->cfg;
}
const Stats& Machine::stats() const {
    return p_->stats;
}
uint8_t Machine::pic_master_mask() const {
    return p_->pic.master;
}
uint8_t Machine::pic_slave_mask() const {
    return p_->pic.slave;
}
bool Machine::keyboard_scanning() const {
    return p_->kbd.scanning;
}
bool Machine::keyboard_interface_enabled() const {
    return !(p_->kbc.cb & KBC_CB_KBD_OFF);
}
bool Machine::mouse_interface_enabled() const {
    return !(p_->kbc.cb & KBC_CB_AUX_OFF);
}
uint8_t Machine::kbc_command_byte() const {
    return p_->kbc.cb;
}
bool Machine::mouse_reporting() const {
    return p_->mouse.reporting;
}
bool Machine::ec_flash_mode() const {
    return p_->ec.flash_mode;
}
uint32_t Machine::ec_flash_id_reads() const {
    return p_->ec_id_reads;
}
uint32_t Machine::ec_flash_id_answers() const {
    return p_->ec_id_answers;
}
const std::vector<uint8_t>& Machine::flash() const {
    return p_->flash;
}
const std::vector<uint8_t>& Machine::ec_program_pass(uint32_t block) const {
    return p_->program_pass.at(block);
}

const FlashCounts& Machine::flash_counts() const {
    return p_->counts;
}
const std::vector<uint8_t>& Machine::kbc_commands() const {
    return p_->kbc.commands;
}
const std::vector<uint8_t>& Machine::ec_commands() const {
    return p_->ec.commands;
}
bool Machine::ec_flash_commands_seen() const {
    return p_->ec_flash_seen;
}
int Machine::bios_keys_buffered() const {
    p_->kbc_catch_up();  // what IRQ1 has delivered by now
    return p_->bios.count;
}
bool Machine::mouse_byte_waiting() const {
    p_->kbc_catch_up();
    return p_->kbc.obf_full && p_->kbc.obf_src == Src::aux;
}
bool Machine::mouse_stream_whole() const {
    const Impl& s = *p_;
    p_->kbc_catch_up();
    if (s.irq12_open() && s.bios.mouse_first_taken) return s.bios.mouse_first_part == Part::lead;
    if (s.kbc.obf_full && s.kbc.obf_src == Src::aux) return s.kbc.obf_part == Part::lead;
    if (!s.kbc.fifo.empty()) return s.kbc.fifo.front().part == Part::lead;
    for (int i = 0; i < s.kbc.qn; ++i)
        if (s.kbc.q[i].src == Src::aux) return s.kbc.q[i].part == Part::lead;
    return true;
}
bool Machine::kbc_output_held() const {
    p_->kbc_catch_up();
    return p_->kbc.obf_full && !p_->kbc_away();
}
bool Machine::key_reaches_bios(uint32_t ms) {
    Impl& s = *p_;
    s.kbc_catch_up();
    // The shell that runs next first reads the keys typed ahead of it: a
    // buffer the run left full (15 keys) has room again for the new one.
    s.bios.head = s.bios.count = 0;
    const int before = s.bios.count;
    s.strike(Key{0x1E, 'a', false});
    advance_us(uint64_t(ms) * 1000);
    s.kbc_catch_up();
    return s.bios.count > before;
}
uint32_t Machine::kbc_bytes_dropped() const {
    return p_->kbc.dropped;
}
uint32_t Machine::ec_bytes_dropped() const {
    return p_->ec.dropped;
}

}  // namespace sim
