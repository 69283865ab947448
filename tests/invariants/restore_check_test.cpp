// The one restore check, through the flasher's and VELREAD's checkers: a
// clean run of each program passes, and each part of the machine put wrong
// after it (a mask bit of either controller, an interface, the mouse, the
// command byte, the handler's vector, the cursor, a key held back) is named
// by both, under each checker's own number.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "sim/machine.h"
#include "tests/invariants/invariants.h"
#include "tests/invariants/read_invariants.h"
#include "tests/invariants/target_runner.h"
#include "tests/support/temp_dir.h"

namespace {

namespace vi = velmorak_invariants;

// ---------------------------------------------------------------- the machine's own bytes
void kbc_out(sim::Machine& m, uint16_t port, uint8_t v) {
    for (int i = 0; i < 1000 && (m.in(0x64) & 0x02); ++i) m.advance_us(100);
    m.out(port, v);
    m.advance_us(10'000);  // the device's answer comes
}

struct Spoil {
    std::string name;
    uint8_t kbc_cb = 0x47;  // the command byte the run finds
    uint8_t slave = 0x00;   // the slave mask the run finds
    std::function<void(sim::Machine&)> spoil;
    const char* what;  // a piece of the violation
    bool key = false;  // a fault of the keyboard after the run, not of the state
};

void PrintTo(const Spoil& s, std::ostream* os) {
    *os << s.name;
}

std::vector<Spoil> spoils() {
    std::vector<Spoil> all;
    for (int bit = 0; bit < 8; ++bit) {
        all.push_back(
            {"MasterBit" + std::to_string(bit), 0x47, 0x00,
             [bit](sim::Machine& m) { m.out(0x21, uint8_t(m.pic_master_mask() ^ (1u << bit))); },
             "master mask"});
        all.push_back(
            {"SlaveBit" + std::to_string(bit), 0x47, 0x00,
             [bit](sim::Machine& m) { m.out(0xA1, uint8_t(m.pic_slave_mask() ^ (1u << bit))); },
             "slave mask"});
    }
    const std::vector<Spoil> rest = {
        {"MouseInterfaceDisabled", 0x47, 0x00, [](sim::Machine& m) { kbc_out(m, 0x64, 0xA7); },
         "mouse interface left disabled, found enabled"},
        {"MouseInterfaceFoundOffEnabled", 0x61, 0x00,
         [](sim::Machine& m) { kbc_out(m, 0x64, 0xA8); },
         "mouse interface left enabled, found disabled"},
        {"MouseToldToReport", 0x47, 0x00,
         [](sim::Machine& m) {
             kbc_out(m, 0x64, 0xD4);
             kbc_out(m, 0x60, 0xF4);
         },
         "mouse found silent left reporting"},
        {"KeyboardInterfaceDisabled", 0x47, 0x00, [](sim::Machine& m) { kbc_out(m, 0x64, 0xAD); },
         "keyboard interface left disabled"},
        {"KeyboardScanningOff", 0x47, 0x00, [](sim::Machine& m) { kbc_out(m, 0x60, 0xF5); },
         "keyboard scanning left off"},
        {"CommandByteSystemFlagCleared", 0x47, 0x00,
         [](sim::Machine& m) {
             kbc_out(m, 0x64, 0x60);
             kbc_out(m, 0x60, 0x43);
         },
         "8042 command byte 43h, found 47h"},
        {"CriticalErrorHandlerLeft", 0x47, 0x00,
         [](sim::Machine& m) { m.set_program_critical_handler(true); },
         "critical-error handler left in the INT 24h vector"},
        {"BreakLeftOn", 0x47, 0x00, [](sim::Machine& m) { m.set_dos_break_on(true); },
         "DOS's BREAK left ON, found OFF"},
        {"CursorHidden", 0x47, 0x00, [](sim::Machine& m) { m.bios_set_cursor_shape(0x2B, 0x0C); },
         "cursor left hidden"},
        {"CursorOneRowOff", 0x47, 0x00, [](sim::Machine& m) { m.console().go_to(1, 16); },
         "cursor at (1, 16)"},
        {"ColoursOnBlue", 0x47, 0x00, [](sim::Machine& m) { m.console().set_bg(1); },
         "colours 7 on 1"},
        // The mouse's answer to F2h waits behind IRQ12, masked as found.
        {"MouseAnswerHoldsTheKeyboard", 0x47, 0x10,
         [](sim::Machine& m) {
             kbc_out(m, 0x64, 0xD4);
             kbc_out(m, 0x60, 0xF2);
         },
         "a mouse byte holds the keyboard controller's output buffer", true},
    };
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
}

// ---------------------------------------------------------------- the programs
enum class Program { Flasher, Velread };

// A run of the program on a machine that finds `cb` and `slave`, spoiled
// afterwards (unless `spoil` is empty), and the numbers its checker gives
// with each violation's text.
std::vector<vi::Violation> checked_run(Program p, uint8_t cb, uint8_t slave,
                                       const std::function<void(sim::Machine&)>& spoil) {
    testsupport::TempDir dir;
    std::filesystem::current_path(dir.path());
    sim::Config cfg;
    cfg.kbc_command_byte = cb;
    cfg.pic_slave = slave;
    sim::Machine m(cfg);
    vi::PortTrace trace;
    std::vector<vi::Violation> v;
    if (p == Program::Flasher) {
        vi::RunRecord r;
        r.machine = &m;
        r.trace = &trace;
        r.args = {"NONE.ROM"};
        r.image_exists = false;
        r.initial_flash = m.flash();
        m.add_observer(&trace);
        r.exit_status = vi::target_runner()(m, r.args);
        m.remove_observer(&trace);
        EXPECT_EQ(r.exit_status, 2);
        if (spoil) spoil(m);
        v = vi::check_run(r);
    } else {
        vi::ReadRecord r = vi::record_read_run(m, trace, vi::read_target_runner(), {"OUT.BIN"},
                                               dir.path().string(), "OUT.BIN");
        EXPECT_EQ(r.exit_status, 0);
        if (spoil) spoil(m);
        v = vi::check_read_run(r);
    }
    std::filesystem::current_path("/");
    return v;
}

struct Numbers {
    int state, key;
};
Numbers numbers(Program p) {
    return p == Program::Flasher ? Numbers{3, 7} : Numbers{2, 6};
}

class RestoreCheck : public ::testing::TestWithParam<Spoil> {};

TEST(RestoreCheckClean, EachProgramsCleanRunPasses) {
    for (Program p : {Program::Flasher, Program::Velread})
        for (uint8_t cb : {0x47, 0x61}) {
            const std::vector<vi::Violation> v = checked_run(p, cb, 0x00, nullptr);
            EXPECT_TRUE(v.empty())
                << (p == Program::Flasher ? "flasher" : "VELREAD") << " cb " << int(cb) << "\n"
                << vi::describe(v);
        }
}

TEST_P(RestoreCheck, BothCheckersNameIt) {
    const Spoil& s = GetParam();
    for (Program p : {Program::Flasher, Program::Velread}) {
        SCOPED_TRACE(p == Program::Flasher ? "flasher" : "VELREAD");
        const int want = s.key ? numbers(p).key : numbers(p).state;
        const std::vector<vi::Violation> v = checked_run(p, s.kbc_cb, s.slave, s.spoil);
        bool named = false;
        for (const vi::Violation& x : v)
            named = named || (x.invariant == want && x.what.find(s.what) != std::string::npos);
        EXPECT_TRUE(named) << "want invariant " << want << " \"" << s.what << "\", got:\n"
                           << vi::describe(v);
    }
}

INSTANTIATE_TEST_SUITE_P(Spoils, RestoreCheck, ::testing::ValuesIn(spoils()),
                         [](const auto& i) { return i.param.name; });

}  // namespace
