// The 8042 keyboard controller with a PS/2 keyboard and a PS/2 mouse behind
// it, and the BIOS interrupt handlers that empty it while their line is open:
// INT 09h (IRQ1) for keyboard and controller bytes, INT 74h (IRQ12) for mouse
// bytes.
//
// The controller has one output buffer. Bytes from the keyboard, the mouse
// and the controller itself wait in a small queue, each with the time it is
// due, and move into the output buffer one at a time when it is empty: the
// keyboard's and the controller's before the mouse's, otherwise the earliest
// due first; each device's own bytes keep their order. The
// keyboard's bytes move only while the keyboard interface is enabled, the
// mouse's only while the mouse interface is; the devices hold them until
// then, as real ones do while their clock line is inhibited. A streaming
// mouse keeps packets in its own 16-byte buffer (as QEMU's PS/2 mouse does),
// and its answer to a command queues behind them: the next byte at 60h after
// a command to the mouse may be a packet byte, and a keyboard's answer may
// sit between mouse bytes.
//
// The handlers run lazily, like everything here: a byte whose line is open
// is taken when the controller is next looked at (a port access, a mask
// write, a key wait), not at the instant it arrived. On a real PC the
// handler runs within microseconds and races with the program's own reads
// of 60h; here the program always wins a race it could lose there. That is
// harmless for this program, which reads 60h only while both lines are
// masked.
#include <algorithm>

#include "sim/impl.h"

namespace sim {

// ---------------------------------------------------------------- reset
// Power-on state after the BIOS: interfaces enabled, interrupts on,
// translation on; the keyboard scans; the mouse reports only when a driver
// turned it on (Config::mouse_reporting).
void Machine::Impl::kbc_reset() {
    kbc.obf_full = false;
    kbc.obf = 0;
    kbc.obf_src = Src::ctl;
    kbc.obf_part = Part::other;
    kbc.data_latch = 0;
    kbc.ibf_until = 0;
    kbc.a2 = false;
    kbc.cb = cfg.kbc_command_byte;
    kbc.back_at = 0;
    kbc.free_at = 0;
    kbc.next = Kbc::Next::none;
    kbc.next_cmd = 0;
    kbc.qn = 0;
    kbc.fifo.clear();
    kbc.commands.clear();
    kbc.dropped = 0;
    kbd.scanning = true;
    kbd.param_next = false;
    mouse.reporting = cfg.mouse_reporting;
    mouse.param_next = false;
    mouse.param_cmd = 0;
    mouse.id = cfg.mouse_wheel ? MOUSE_ID_WHEEL : MOUSE_ID;
    for (uint8_t& r : mouse.rates) r = 0;
    mouse.next_packet = uint64_t(cfg.mouse_still_ms) * 1000;
    // stale-kbd: keyboard bytes nobody read before the program started, the
    // first one in the output buffer, the next one moved in after each read.
    // With IRQ1 open the BIOS takes them when the controller is first looked
    // at (the program's first write to 21h at the latest): a make code
    // becomes a typed-ahead key, as on a real PC.
    for (uint8_t b : cfg.stale_kbd) kbc_queue(0, b, Src::kbd);
}

// ---------------------------------------------------------------- the queue
// A device sends its bytes one after the other: none is due before the one
// it queued earlier.
void Machine::Impl::kbc_queue(uint64_t due, uint8_t byte, Src src, Part part) {
    if (kbc.qn == Kbc::kQueue) return;  // the device's own buffer overflows
    for (int i = 0; i < kbc.qn; ++i)
        if (kbc.q[i].src == src && kbc.q[i].due > due) due = kbc.q[i].due;
    kbc.q[kbc.qn++] = Pending{due, byte, src, part};
}

// kbc-mouse-fifo: the mouse bytes that came off the wire while the mouse
// interface was enabled move into the controller's own FIFO, as long as it
// has room; the mouse keeps the others (the controller holds the clock).
void Machine::Impl::kbc_fill_fifo() {
    if (!kbc_eligible(Src::aux)) return;
    int k = 0;
    for (int i = 0; i < kbc.qn; ++i) {
        const Pending& p = kbc.q[i];
        if (p.src == Src::aux && p.due <= now && kbc.fifo.size() < cfg.kbc_mouse_fifo)
            kbc.fifo.push_back(p);
        else
            kbc.q[k++] = p;
    }
    kbc.qn = k;
}

int Machine::Impl::mouse_queued() const {
    int n = 0;
    for (int i = 0; i < kbc.qn; ++i) n += kbc.q[i].src == Src::aux;
    return n;
}

void Machine::Impl::kbc_drop_queued(Src src) {
    int k = 0;
    for (int i = 0; i < kbc.qn; ++i)
        if (kbc.q[i].src != src) kbc.q[k++] = kbc.q[i];
    kbc.qn = k;
}

bool Machine::Impl::kbc_eligible(Src src) const {
    if (src == Src::kbd) return !(kbc.cb & KBC_CB_KBD_OFF);
    // A controller of four commands has no mouse port: what a mouse sends
    // never reaches it.
    if (src == Src::aux) return !(kbc.cb & KBC_CB_AUX_OFF) && !cfg.kbc_basic;
    return true;
}

// The 8042 raises IRQ1 for every byte that is not the mouse's (keyboard
// bytes and its own replies) when command byte bit 0 allows it, and IRQ12
// for mouse bytes when bit 1 does. The slave's IRQ12 reaches the processor
// only through the master's cascade input IRQ2.
bool Machine::Impl::irq1_open() const {
    return !(pic.master & PIC_MASK_IRQ1) && (kbc.cb & KBC_CB_KBD_INT);
}

bool Machine::Impl::irq12_open() const {
    return !(pic.master & PIC_MASK_IRQ2) && !(pic.slave & PIC_MASK_IRQ12) &&
           (kbc.cb & KBC_CB_AUX_INT);
}

// Moves due bytes into the empty output buffer, oldest first, and lets the
// BIOS take each one whose interrupt line is open.
void Machine::Impl::kbc_catch_up() {
    if (kbc_away()) return;
    if (mouse.reporting && cfg.mouse_streams()) mouse_stream_catch_up();
    // With a FIFO the mouse's bytes come from there, whatever A7h said.
    const bool fifo = cfg.kbc_mouse_fifo > 0;
    for (;;) {
        if (fifo) kbc_fill_fifo();
        if (kbc.obf_full) {
            if (kbc.obf_src != Src::aux && irq1_open()) {
                irq1_service();
                continue;
            }
            if (kbc.obf_src == Src::aux && irq12_open()) {
                irq12_service();
                continue;
            }
            return;
        }
        // The byte that moves in is the first one there once the buffer is
        // free; of those already there then, the keyboard's and the
        // controller's go before the mouse's, as on an 8042 (and QEMU's).
        int best = -1;
        uint64_t best_at = 0;
        const Pending* best_p = nullptr;
        auto consider = [&](const Pending& p, int i) {
            const uint64_t at = std::max(p.due, kbc.free_at);
            if (best_p) {
                const Pending& b = *best_p;
                const bool p_aux = p.src == Src::aux, b_aux = b.src == Src::aux;
                if (at != best_at ? at > best_at : p_aux != b_aux ? p_aux : p.due >= b.due) return;
            }
            best = i;
            best_at = at;
            best_p = &p;
        };
        for (int i = 0; i < kbc.qn; ++i) {
            const Pending& p = kbc.q[i];
            if (p.due > now || !kbc_eligible(p.src) || (fifo && p.src == Src::aux)) continue;
            consider(p, i);
        }
        if (fifo && !kbc.fifo.empty()) consider(kbc.fifo.front(), -1);
        if (!best_p) return;
        const Pending p = *best_p;
        if (best < 0) {
            kbc.fifo.erase(kbc.fifo.begin());
        } else {
            for (int i = best; i + 1 < kbc.qn; ++i) kbc.q[i] = kbc.q[i + 1];
            --kbc.qn;
        }
        kbc.obf_full = true;
        kbc.obf = p.byte;
        kbc.obf_src = p.src;
        kbc.obf_part = p.part;
    }
}

// A streaming mouse samples every 10 ms and queues a packet (buttons up,
// one count right, two down; in its wheel mode one notch of the wheel as a
// fourth byte) when the whole packet fits in its buffer; a sample that does
// not fit is lost. The packet's bytes go out on the wire 1 ms apart, the
// first at the sample. Samples are taken as the clock reaches them: once
// the buffer is full, the next one is the first after now.
void Machine::Impl::mouse_stream_catch_up() {
    static constexpr uint8_t kPacket[] = {0x28, 0x01, 0xFE, 0x01};
    const int len = mouse.id == MOUSE_ID_WHEEL ? 4 : 3;
    while (mouse.next_packet <= now) {
        if (cfg.kbc_mouse_fifo > 0) kbc_fill_fifo();  // what the controller took meanwhile
        if (mouse_queued() + len > MOUSE_QUEUE_BYTES) {
            mouse.next_packet += (now - mouse.next_packet) / MOUSE_SAMPLE_US * MOUSE_SAMPLE_US;
            mouse.next_packet += MOUSE_SAMPLE_US;
            return;
        }
        for (int i = 0; i < len; ++i)
            kbc_queue(mouse.next_packet + uint64_t(i) * PS2_BYTE_US, kPacket[i], Src::aux,
                      i == 0 ? Part::lead : Part::rest);
        mouse.next_packet += MOUSE_SAMPLE_US;
    }
}

// ---------------------------------------------------------------- BIOS IRQ1
// INT 09h: reads the byte (no bus time: the machine's own code, not the
// program's), keeps the Shift state, stores make codes of keys with their
// character. Acknowledgements and break codes are taken and dropped.
void Machine::Impl::irq1_service() {
    uint8_t b = kbc.obf;
    kbc.obf_full = false;
    kbc.free_at = now;
    kbc.data_latch = b;
    if (b == SC_LSHIFT || b == SC_RSHIFT) {
        bios.shift = true;
    } else if (b == (SC_LSHIFT | SC_BREAK) || b == (SC_RSHIFT | SC_BREAK)) {
        bios.shift = false;
    } else if (b == SC_CTRL || b == (SC_CTRL | SC_BREAK)) {
        bios.ctrl = b == SC_CTRL;
    } else if (!(b & SC_BREAK)) {
        bios_key(b, us_ascii(b, bios.shift));
    }
}

// ---------------------------------------------------------------- BIOS IRQ12
// INT 74h with no mouse driver loaded: reads the byte from 60h, as it must
// to free the controller, and drops it.
void Machine::Impl::irq12_service() {
    if (!bios.mouse_first_taken) {
        bios.mouse_first_taken = true;
        bios.mouse_first_part = kbc.obf_part;
    }
    kbc.data_latch = kbc.obf;
    kbc.obf_full = false;
    kbc.free_at = now;
    ++bios.mouse_bytes;
}

// ---------------------------------------------------------------- ports
uint8_t Machine::Impl::kbc_read_status() {
    // A controller that is not served looks busy and holds nothing.
    if (kbc_away()) return KBC_ST_SYS | KBC_ST_INH | KBC_ST_IBF;
    kbc_catch_up();
    uint8_t st = KBC_ST_SYS | KBC_ST_INH;
    if (kbc.obf_full) st |= KBC_ST_OBF | (kbc.obf_src == Src::aux ? KBC_ST_AUXB : 0);
    if (cfg.kbc_stuck || now < kbc.ibf_until) st |= KBC_ST_IBF;
    if (kbc.a2) st |= KBC_ST_A2;
    return st;
}

uint8_t Machine::Impl::kbc_read_data() {
    if (kbc_away()) return kbc.data_latch;
    kbc_catch_up();
    if (kbc.obf_full) {
        kbc.obf_full = false;
        kbc.free_at = now;
        kbc.data_latch = kbc.obf;
    }
    return kbc.data_latch;
}

// The controller commands an 8042 (AT and PS/2) has: read and write of its
// RAM, the password, interface and self tests, the output and input ports,
// the mouse, and the output pulses. Only some are modelled; the others are
// taken and do nothing here.
static bool kbc_knows(uint8_t v) {
    if (v >= 0x20 && v <= 0x7F) return true;  // read (20h-3Fh) and write (60h-7Fh) RAM
    if (v >= 0xA4 && v <= 0xAE) return true;  // password, mouse interface, tests, interfaces
    if (v >= 0xC0 && v <= 0xC2) return true;  // input port
    if (v >= 0xD0 && v <= 0xD4) return true;  // output port, output buffer, mouse
    return v == 0xA1 || v == 0xE0 || v >= 0xF0;
}

// Every byte written to 60h or 64h goes through the input buffer, which
// stays full for KBC_IBF_US (for good when the controller is stuck, and
// while it is away); a byte written while it is full is lost, counted and
// reported under `kind`. True when `v` was lost.
bool Machine::Impl::kbc_input_lost(const char* kind, uint16_t port, uint8_t v) {
    if (!cfg.kbc_stuck && now >= kbc.ibf_until && !kbc_away()) return false;
    ++kbc.dropped;
    guest_error(kind, true, port, v,
                "written while the keyboard controller's input buffer is full (lost)");
    return true;
}

// Keyboard and mouse bytes, and the parameters of controller commands.
void Machine::Impl::kbc_write_data(uint8_t v) {
    kbc_catch_up();
    if (kbc_input_lost("kbc-ibf-data", PORT_KBC_DATA, v)) return;
    kbc.ibf_until = now + KBC_IBF_US;
    kbc.a2 = false;
    Kbc::Next next = kbc.next;
    kbc.next = Kbc::Next::none;
    if (next == Kbc::Next::cb) {
        kbc.cb = v;
    } else if (next == Kbc::Next::aux) {
        // So does sending to the mouse (QEMU's controller too).
        kbc.cb &= static_cast<uint8_t>(~KBC_CB_AUX_OFF);
        mouse_command(v);
    } else if (next == Kbc::Next::other) {
        // the parameter of a controller command that is not modelled
    } else {
        // Sending to the keyboard enables its interface again, as the
        // controller must clock the byte out.
        kbc.cb &= static_cast<uint8_t>(~KBC_CB_KBD_OFF);
        keyboard_command(v);
    }
    kbc_catch_up();
}

void Machine::Impl::kbc_write_cmd(uint8_t v) {
    kbc_catch_up();
    if (kbc_input_lost("kbc-ibf-cmd", PORT_KBC_CMD, v)) return;
    if (kbc.next != Kbc::Next::none) {
        static const char hex[] = "0123456789ABCDEF";
        guest_error("kbc-no-parameter", true, PORT_KBC_CMD, v,
                    std::string("controller command before the 60h byte that command ") +
                        hex[kbc.next_cmd >> 4] + hex[kbc.next_cmd & 15] + "h waits for");
    }
    if (!kbc_knows(v))
        guest_error("kbc-unknown-cmd", true, PORT_KBC_CMD, v,
                    "command the keyboard controller does not know (ignored)");
    kbc.ibf_until = now + KBC_IBF_US;
    kbc.a2 = true;
    kbc.next = Kbc::Next::none;
    kbc.next_cmd = v;
    kbc.commands.push_back(v);
    // A controller that knows only the interface and output-port commands
    // takes the others and does nothing: no answer, no parameter awaited,
    // so the byte after D4h goes to the keyboard.
    if (cfg.kbc_basic && v != KBC_KBD_IF_OFF && v != KBC_KBD_IF_ON && v != 0xD0 && v != 0xD1) {
        kbc_catch_up();
        return;
    }
    switch (v) {
        case KBC_KBD_IF_OFF:
            kbc.cb |= KBC_CB_KBD_OFF;
            break;
        case KBC_KBD_IF_ON:
            kbc.cb &= static_cast<uint8_t>(~KBC_CB_KBD_OFF);
            break;
        case KBC_AUX_OFF:
            kbc.cb |= KBC_CB_AUX_OFF;
            break;
        case KBC_AUX_ON:
            kbc.cb &= static_cast<uint8_t>(~KBC_CB_AUX_OFF);
            break;
        case KBC_WRITE_AUX:
            kbc.next = Kbc::Next::aux;
            break;
        case KBC_WRITE_CB:
            kbc.next = Kbc::Next::cb;
            break;
        case KBC_READ_CB:
            kbc_queue(now + KBC_IBF_US, kbc.cb, Src::ctl);
            break;
        case KBC_SELF_TEST:
            kbc_queue(now + KBC_IBF_US, KBC_SELF_TEST_OK, Src::ctl);
            break;
        default:
            // RAM writes and the output port and buffer writes take a
            // parameter at 60h; other commands are taken and do nothing here.
            if ((v > KBC_WRITE_CB && v <= 0x7F) || (v >= 0xD1 && v <= 0xD3))
                kbc.next = Kbc::Next::other;
            break;
    }
    kbc_catch_up();
}

// ---------------------------------------------------------------- keyboard
// Answers come DEVICE_REPLY_US after the command byte (at once with
// instant-answers, as QEMU's devices answer); a silent keyboard
// acts on its commands but never answers.
void Machine::Impl::keyboard_command(uint8_t v) {
    uint64_t due = now + (cfg.ps2_instant ? 0 : DEVICE_REPLY_US);
    auto answer = [&](uint8_t b) {
        if (!cfg.kbd_silent) kbc_queue(due, b, Src::kbd);
    };
    if (kbd.param_next) {
        kbd.param_next = false;
        answer(DEV_ACK);
        return;
    }
    switch (v) {
        case DEV_DISABLE:  // stops scanning and clears its own buffer
            kbc_drop_queued(Src::kbd);
            kbd.scanning = false;
            answer(DEV_ACK);
            break;
        case DEV_ENABLE:
            kbc_drop_queued(Src::kbd);
            kbd.scanning = true;
            answer(DEV_ACK);
            break;
        case DEV_DEFAULTS:
            answer(DEV_ACK);
            break;
        case DEV_SET_LEDS:
        case DEV_SET_RATE:
            kbd.param_next = true;
            answer(DEV_ACK);
            break;
        case DEV_ECHO:
            answer(DEV_ECHO);
            break;
        case DEV_READ_ID:  // an MF2 keyboard, translated
            answer(DEV_ACK);
            answer(0xAB);
            answer(0x41);
            break;
        case DEV_RESET:
            kbc_drop_queued(Src::kbd);
            kbd.scanning = true;
            answer(DEV_ACK);
            answer(DEV_BAT_OK);
            break;
        default:
            // The keyboard's other commands (F0h, F7h to FEh) are not
            // modelled; a byte that is none of its commands is the program's error.
            if (v < 0xF0)
                guest_error("kbd-unknown-cmd", true, PORT_KBC_DATA, v,
                            "byte at 60h that is no keyboard command (answered FEh)");
            answer(DEV_RESEND);
            break;
    }
}

// A key stroke of the simulated user: make and break code, wrapped in the
// Shift key's own codes when Shift is held. Only a scanning keyboard sends.
void Machine::Impl::strike(const Key& k) {
    if (!kbd.scanning) return;
    if (k.ctrl) kbc_queue(now, SC_CTRL, Src::kbd);
    if (k.shift) kbc_queue(now, SC_LSHIFT, Src::kbd);
    kbc_queue(now, k.scan, Src::kbd);
    kbc_queue(now, static_cast<uint8_t>(k.scan | SC_BREAK), Src::kbd);
    if (k.shift) kbc_queue(now, SC_LSHIFT | SC_BREAK, Src::kbd);
    if (k.ctrl) kbc_queue(now, SC_CTRL | SC_BREAK, Src::kbd);
}

// ---------------------------------------------------------------- mouse
void Machine::Impl::mouse_command(uint8_t v) {
    uint64_t due = now + (cfg.ps2_instant ? 0 : DEVICE_REPLY_US);
    auto answer = [&](uint8_t b) {
        if (!cfg.mouse_silent) kbc_queue(due, b, Src::aux);
    };
    if (mouse.param_next) {
        mouse.param_next = false;
        if (mouse.param_cmd == DEV_SET_RATE) {
            mouse.rates[0] = mouse.rates[1];
            mouse.rates[1] = mouse.rates[2];
            mouse.rates[2] = v;
            if (std::equal(mouse.rates, mouse.rates + 3, WHEEL_KNOCK)) mouse.id = MOUSE_ID_WHEEL;
        }
        answer(DEV_ACK);
        return;
    }
    switch (v) {
        case DEV_DISABLE:
            mouse.reporting = false;
            answer(DEV_ACK);
            break;
        case DEV_ENABLE:
            mouse.reporting = true;
            mouse.next_packet = now + MOUSE_SAMPLE_US;
            answer(DEV_ACK);
            break;
        case DEV_DEFAULTS:
            answer(DEV_ACK);
            break;
        case DEV_SET_RATE:
        case DEV_SET_RES:
            mouse.param_next = true;
            mouse.param_cmd = v;
            answer(DEV_ACK);
            break;
        case DEV_READ_ID:
            answer(DEV_ACK);
            answer(mouse.id);
            break;
        case DEV_STATUS:  // stream mode, 4 counts/mm, 100 samples/s
            answer(DEV_ACK);
            answer(mouse.reporting ? 0x20 : 0x00);
            answer(0x02);
            answer(0x64);
            break;
        case DEV_RESET:
            mouse.reporting = false;
            mouse.id = MOUSE_ID;
            answer(DEV_ACK);
            answer(DEV_BAT_OK);
            answer(MOUSE_ID);
            break;
        default:
            // The mouse's other commands (E6h, E7h, EAh to EEh, F0h, FEh) are
            // not modelled; a byte that is none of its commands is an error.
            if (!(v >= 0xE6 && v <= 0xEE) && v != 0xF0 && v != 0xFE)
                guest_error("mouse-unknown-cmd", true, PORT_KBC_DATA, v,
                            "byte after D4h that is no mouse command (answered FEh)");
            answer(DEV_RESEND);
            break;
    }
}

}  // namespace sim
