#include "tests/invariants/restore_check.h"

#include <sstream>

namespace velmorak_invariants {

namespace {

// The checker's own copies of the machine's numbers.
constexpr uint8_t kIrq1 = 0x02;
constexpr uint8_t kIrq2 = 0x04;      // the master's cascade input
constexpr uint8_t kIrq12 = 0x10;     // at the slave
constexpr uint8_t kCbKbdOff = 0x10;  // 8042 command byte: keyboard interface disabled
constexpr uint8_t kCbAuxOff = 0x20;  // 8042 command byte: mouse interface disabled

std::string hex(unsigned v) {
    std::ostringstream o;
    o << std::hex << std::uppercase << v << "h";
    return o.str();
}

class Restore {
  public:
    Restore(sim::Machine& m, const PortTrace& t) : m_(m), t_(t), cfg_(m.config()) {}

    std::vector<RestoreFault> run() {
        handlers_and_console();
        masks();
        controller();
        mouse();
        keyboard_free();
        return std::move(out_);
    }

  private:
    void fail(std::string what, bool key = false) { out_.push_back({key, std::move(what)}); }
    bool touched() const { return t_.accesses() != 0; }
    // An EC that is the keyboard controller too serves 60h and 64h no more
    // while it stays in its flash mode: no restore can reach the keyboard.
    bool kbc_deaf() const { return m_.ec_flash_mode() && cfg_.ec_owns_kbc_ms >= 0; }

    void handlers_and_console() {
        if (m_.program_critical_handler())
            fail("the program's critical-error handler left in the INT 24h vector");
        if (m_.program_break_handler())
            fail("the program's Ctrl-Break handler left in the INT 23h vector");
        if (m_.dos_break_on() != cfg_.dos_break_on)
            fail(std::string("DOS's BREAK left ") +
                 (cfg_.dos_break_on ? "OFF, found ON" : "ON, found OFF"));
        const sim::Console& c = m_.console();
        if (!c.cursor_visible()) fail("cursor left hidden");
        if (c.start_line() != 0x0B || c.end_line() != 0x0C)
            fail("cursor shape " + hex(c.start_line()) + "/" + hex(c.end_line()) +
                 ", want 0Bh/0Ch");
        if (c.col() != 1 || c.row() != 15)
            fail("cursor at (" + std::to_string(c.col()) + ", " + std::to_string(c.row()) +
                 "), want (1, 15)");
        if (c.fg() != 7 || c.bg() != 0)
            fail("colours " + std::to_string(c.fg()) + " on " + std::to_string(c.bg()) +
                 ", want 7 on 0");
    }

    // Every bit as found, IRQ1 aside: a run that touched a port unmasks it.
    void masks() {
        const uint8_t master = touched() ? uint8_t(cfg_.pic_master & ~kIrq1) : cfg_.pic_master;
        if (m_.pic_master_mask() != master)
            fail("master mask " + hex(m_.pic_master_mask()) + ", want " + hex(master));
        if (m_.pic_slave_mask() != cfg_.pic_slave)
            fail("slave mask " + hex(m_.pic_slave_mask()) + ", want " + hex(cfg_.pic_slave));
    }

    void controller() {
        if (kbc_deaf()) return;
        if (!m_.keyboard_scanning()) fail("keyboard scanning left off");
        if (!m_.keyboard_interface_enabled()) fail("keyboard interface left disabled");
        const bool found = !(cfg_.kbc_command_byte & kCbAuxOff);
        if (m_.mouse_interface_enabled() != found)
            fail(std::string("mouse interface left ") + (found ? "disabled" : "enabled") +
                 ", found " + (found ? "enabled" : "disabled"));
        // Its other bits (the interrupts, translation, the system flag) as
        // found; the two interfaces have their own checks above.
        const uint8_t others = uint8_t(~(kCbKbdOff | kCbAuxOff));
        if ((m_.kbc_command_byte() & others) != (cfg_.kbc_command_byte & others))
            fail("8042 command byte " + hex(m_.kbc_command_byte()) + ", found " +
                 hex(cfg_.kbc_command_byte));
    }

    // The mouse's reporting as found: a mouse that reports (which the run
    // can ask it, even one lying still) reports again, and one that did not
    // report is not made to; not through an interface found disabled, nor
    // by a controller that takes no command, nor for a mouse that never
    // answers what it is asked.
    void mouse() {
        const bool if_found = !(cfg_.kbc_command_byte & kCbAuxOff);
        if (cfg_.kbc_stuck || kbc_deaf() || !if_found) return;
        if (cfg_.mouse_reporting && !cfg_.mouse_silent && !m_.mouse_reporting())
            fail("mouse found reporting left silent");
        if (!cfg_.mouse_reporting && m_.mouse_reporting())
            fail("mouse found silent left reporting");
    }

    // Nothing waits in the controller's output buffer that no open line
    // takes, and a key struck now reaches the BIOS. Not for a mouse that
    // streams with IRQ12 closed as found (at the slave, or through the
    // master's cascade): its first byte held the controller before the
    // program started; nor for a controller that takes no command. The
    // packet check is not for a mouse that streams yet never answers a
    // command: told to report again, it sends no FAh to wait for, and the
    // first byte of its next packet is all the program can take for the
    // answer; nor for a mouse behind an interface found disabled, which is
    // left so (a driver that enables it meets what the mouse kept).
    void keyboard_free() {
        if (!touched() || cfg_.kbc_stuck || kbc_deaf()) return;
        const bool answers = !(cfg_.mouse_silent && cfg_.mouse_streams());
        const bool if_found = !(cfg_.kbc_command_byte & kCbAuxOff);
        if (answers && if_found && !m_.mouse_stream_whole())
            fail("the first mouse byte a driver gets after the run is not a packet's first", true);
        const bool irq12_closed = (cfg_.pic_slave & kIrq12) || (cfg_.pic_master & kIrq2);
        if (m_.mouse_reporting() && irq12_closed && cfg_.mouse_streams()) return;
        if (m_.kbc_output_held())
            fail(std::string("a ") + (m_.mouse_byte_waiting() ? "mouse" : "keyboard") +
                     " byte holds the keyboard controller's output buffer after the run",
                 true);
        if (!m_.key_reaches_bios(50))
            fail("a key struck after the run does not reach the BIOS", true);
    }

    sim::Machine& m_;
    const PortTrace& t_;
    const sim::Config& cfg_;
    std::vector<RestoreFault> out_;
};

}  // namespace

std::vector<RestoreFault> check_restore(sim::Machine& m, const PortTrace& t) {
    return Restore(m, t).run();
}

}  // namespace velmorak_invariants
