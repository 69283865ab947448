// The checker against hand-driven runs: a well-behaved run of each kind
// passes, and each defect, put into an otherwise well-behaved run, is named
// by the invariant it breaks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim/faults.h"
#include "sim/machine.h"
#include "sim/timing.h"
#include "tests/invariants/invariants.h"
#include "tests/invariants/port_trace.h"

namespace {

using velmorak_invariants::PortTrace;
using velmorak_invariants::RunRecord;

// ---------------------------------------------------------------- a hand-driven flasher
enum class Defect {
    None,
    UsagePortRead,      // the usage path reads the keyboard controller status
    EnterOnRefusal,     // a refused image still puts the EC into flash mode
    AdOnRefusal,        // a refused image still disables the keyboard interface
    SuccessUnflashed,   // "Flash Completely !" over a flash that was never programmed
    ErrorAsSuccess,     // a failing run reports exit status 0 without the verdict
    Row25,              // a character lands on row 25
    StatusOffLine,      // a status text written away from (4, 13)
    Irq12Unmasked,      // the slave mask loses bit 4 in the middle of the run
    Irq12LeftMasked,    // a mouse driver's IRQ12 is not given back at the end
    MouseIfEnabled,     // A8h at the end, the mouse interface having been found disabled
    KeyboardIntOff,     // the command byte's IRQ1 enable cleared: a key stays in the controller
    CursorHidden,       // the cursor is never shown again
    NoExit,             // CMD_FLASH_EXIT is never sent
    UnmaskBeforeKbd,    // IRQ1 unmasked before the keyboard is told to scan
    Slow,               // the run outlives every wait it has
    OtherBlock,         // Block 1 is erased too
    WrongIdentity,      // the Project Name field shows another name than the EC sent
    MouseByteLeft,      // a mouse answer is left in the controller with IRQ12 masked
    ToggleRead,         // port 61h read, as the DOS wait does when the BIOS refuses
    ToggleWrite,        // port 61h written (the speaker and timer 2 gate)
    StrayPort,          // a port nothing of the flasher's lives at
    TimerLatched,       // the interval timer's counter 0 latched (00h to 43h) and read at 40h
    TimerProgrammed,    // counter 0 given a mode (36h to 43h): the tick rate the BIOS set lost
    StrayEcData,        // a data byte to the EC with no program pass open
    CursorOffColumn,    // the cursor left at (2, 15)
    CursorOffRow,       // the cursor left at (1, 16)
    CursorShapeStart,   // the cursor's start line left at 0Ah
    CursorShapeEnd,     // the cursor's end line left at 0Dh
    ErrorVerdict,       // the flash run ends in "Flash Error !" (its colours right)
    ErrorWrongFg,       // "Flash Error !" in yellow instead of light red
    ErrorWrongBg,       // "Flash Error !" on black instead of blue
    Scrolled,           // the screen scrolls once (nothing written on row 25)
    KeyWhileMasked,     // a key awaited while IRQ1 is masked
    KeyAtThePrompt,     // a key awaited with IRQ1 unmasked for the wait (well-behaved)
    KeyAfterTheEnd,     // a key awaited after the last port access
    TailNotFlashed,     // "Flash Completely !" for a file of 70,000 bytes, its first 64 KB flashed
    FieldMovesCursor,   // a line feed in the Update Ver string obeyed: digits down the frame
    CriticalLeft,       // the program's critical-error handler left in its vector
    BreakLeft,          // the program's Ctrl-Break handler left in its vector
    JustPastTheBound,   // the run outlives its bound by the restore's 5 s only
    ForegroundLeft,     // the run ends in white on black
    BackgroundLeft,     // the run ends in light grey on blue
    SlaveOtherBit,      // A1h bit 0 set along with IRQ12's bit 4
    AdLost,             // ADh written to a controller that takes nothing
    KbdStopOnRefusal,   // a refused image still tells the keyboard to stop (F5h)
    MouseLeftSilent,    // a streaming mouse told F5h and never F4h again
    MouseMadeToReport,  // a mouse found silent told F4h at the end
    MouseStreamTorn,    // a packet's first byte read at the end: the driver gets its second
    // "Flash Error !" over a Block 0 programmed with bytes the check never
    // saw: the version tag's first bytes swapped, the image again behind it
    UncheckedBytes,
    PartlyProgrammed,  // "Flash Error !", only the image's first 1,000 bytes programmed
};

struct Fake {
    sim::Machine& m;
    uint8_t slave = 0;  // the slave mask as found

    void write(int col, int row, uint8_t fg, uint8_t bg, std::string_view s) {
        sim::Console& c = m.console();
        c.set_fg(fg);
        c.set_bg(bg);
        c.go_to(col, row);
        for (char ch : s) c.put_char(uint8_t(ch));
    }
    void kbc_ready() {
        for (int i = 0; i < 1000 && (m.in(0x64) & 0x02); ++i) m.wait_ms(1);
    }
    void reply() {
        for (int i = 0; i < 1000 && !(m.in(0x64) & 0x01); ++i) m.wait_ms(1);
        m.in(0x60);
    }
    void ec_send(uint16_t port, uint8_t b) {
        while (m.in(0x66) & 0x02) {
        }
        m.out(port, b);
    }
    uint8_t ec_read() {
        for (int i = 0; i < 3000 && !(m.in(0x66) & 0x01); ++i) m.wait_ms(1);
        return m.in(0x62);
    }
    void mask_irq1(bool masked) {
        uint8_t v = m.in(0x21);
        m.out(0x21, masked ? uint8_t(v | 0x02) : uint8_t(v & ~0x02));
    }
    // The main screen, rows 1 to 14, white on blue.
    void draw(bool information) {
        const std::vector<std::string> rows = velmorak_invariants::main_screen_rows(information);
        for (size_t i = 0; i < rows.size(); ++i) write(1, int(i) + 1, 15, 1, rows[i]);
    }
    void start() {
        m.bios_set_cursor_shape(0x2B, 0x0C);
        draw(false);
        mask_irq1(true);
        slave = m.in(0xA1);
        m.out(0xA1, uint8_t(slave | 0x10));
        for (int i = 0; i < 10; ++i) {
            m.in(0x62);
            m.in(0x60);
            m.wait_ms(100);
        }
        ec_send(0x66, 0x93);
        while (ec_read() != '$') {
        }
        ec_send(0x66, 0x92);
        while (ec_read() != '$') {
        }
    }
    void flash(const std::vector<uint8_t>& image, Defect d) {
        draw(true);
        write(56, 6, 14, 1, d == Defect::FieldMovesCursor ? "\n1\n2" : "1.05");
        kbc_ready();
        m.out(0x60, 0xF5);
        reply();
        kbc_ready();
        m.out(0x64, 0xD4);
        kbc_ready();
        m.out(0x60, 0xF5);
        reply();
        if (m.config().kbc_command_byte & 0x20) kbc_ready(), m.out(0x64, 0xA7);  // as found
        m.in(0x60);
        m.wait_ms(100);
        kbc_ready();
        m.out(0x64, 0xAD);
        m.wait_ms(5000);
        ec_send(0x66, 0xDC);
        ec_send(0x66, 0x04);
        ec_read();
        std::vector<uint8_t> block = velmorak_invariants::expected_block0(image);
        if (d == Defect::UncheckedBytes) {
            std::swap(block[100], block[101]);
            for (size_t k = image.size(); k < block.size(); ++k) block[k] = image[k % image.size()];
        }
        if (d == Defect::PartlyProgrammed) std::fill(block.begin() + 1000, block.end(), 0xFF);
        for (uint8_t b : {0x01, 0xD8, 0x00, 0x00, 0x00}) ec_send(0x66, b);
        if (d == Defect::OtherBlock)
            for (uint8_t b : {0x01, 0xD8, 0x01, 0x00, 0x00}) ec_send(0x66, b);
        if (d != Defect::SuccessUnflashed) {
            for (uint8_t b : {0x02, 0x02, 0x00, 0x00, 0x00}) ec_send(0x66, b);
            for (uint8_t b : block) ec_send(0x62, b);
        }
        ec_send(0x66, 0x03);
        ec_send(0x66, 0x00);
        for (size_t i = 0; i < block.size(); ++i) ec_read();
        if (d != Defect::NoExit) ec_send(0x66, 0xFE);
        m.wait_ms(100);
        kbc_ready();
        m.out(0x64, 0xAE);
        if (d == Defect::ErrorVerdict || d == Defect::ErrorWrongFg || d == Defect::ErrorWrongBg ||
            d == Defect::UncheckedBytes || d == Defect::PartlyProgrammed) {
            write(4, 13, d == Defect::ErrorWrongFg ? 14 : 12, d == Defect::ErrorWrongBg ? 0 : 1,
                  "Flash Error !");
        } else {
            write(4, 13, 14, 1, "Flash Completely !");
            write(1, 15, 14, 0, "Please Turn Off Your System !");
        }
        // The information screen's identity fields, as the EC sent them.
        write(42, 4, 15, 1, "Project Name : ");
        write(57, 4, 14, 1, d == Defect::WrongIdentity ? "LX40" : "LX401");
        write(42, 5, 15, 1, "Old ITE Ver  : ");
        write(57, 5, 14, 1, "1.00.07");
        if (d == Defect::MouseByteLeft) {  // F2h: FAh and the ID 00h come back
            kbc_ready();
            m.out(0x64, 0xD4);
            kbc_ready();
            m.out(0x60, 0xF2);
        }
    }
    // D4h and a mouse command; the answers are read with the rest.
    void to_mouse(uint8_t cmd) {
        kbc_ready();
        m.out(0x64, 0xD4);
        kbc_ready();
        m.out(0x60, cmd);
    }
    // Every byte until 20 ms pass without one.
    void drain_quiet() {
        for (int still = 0; still < 20;) {
            if (m.in(0x64) & 0x01) {
                m.in(0x60);
                still = 0;
            } else {
                m.wait_ms(1);
                ++still;
            }
        }
    }
    void restore(Defect d) {
        m.console().go_to(1, 15);
        m.wait_ms(5000);
        if (d == Defect::UnmaskBeforeKbd) mask_irq1(false);
        kbc_ready();
        m.out(0x60, 0xF4);
        reply();
        // A streaming mouse stopped whole and told to report again, its
        // answer read: its driver's first byte begins a packet.
        if (m.config().mouse_streams()) {
            to_mouse(0xF5);
            drain_quiet();
            if (d != Defect::MouseLeftSilent) to_mouse(0xF4), reply();
            if (d == Defect::MouseStreamTorn) m.wait_ms(11), m.in(0x60);
        }
        if (d == Defect::MouseMadeToReport) to_mouse(0xF4), reply();
        if (d == Defect::MouseIfEnabled) kbc_ready(), m.out(0x64, 0xA8);
        if (d == Defect::KeyboardIntOff) {
            kbc_ready();
            m.out(0x64, 0x60);
            kbc_ready();
            m.out(0x60, 0x46);
        }
        if (!(slave & 0x10) && d != Defect::Irq12LeftMasked) m.out(0xA1, slave);
        if (d != Defect::UnmaskBeforeKbd) mask_irq1(false);
        m.console().set_fg(d == Defect::ForegroundLeft ? 15 : 7);
        m.console().set_bg(d == Defect::BackgroundLeft ? 1 : 0);
        if (d != Defect::CursorHidden)
            m.bios_set_cursor_shape(d == Defect::CursorShapeStart ? 0x0A : 0x0B,
                                    d == Defect::CursorShapeEnd ? 0x0D : 0x0C);
        m.console().go_to(d == Defect::CursorOffColumn ? 2 : 1,
                          d == Defect::CursorOffRow ? 16 : 15);
    }
};

std::vector<uint8_t> test_image() {
    std::vector<uint8_t> img(3000);
    for (size_t i = 0; i < img.size(); ++i) img[i] = uint8_t(i * 7 + 3);
    const std::string tag = "VER:1.05$PRJ:LX401$";
    std::copy(tag.begin(), tag.end(), img.begin() + 100);
    return img;
}

struct Case {
    const char* name;
    bool flashes;  // the well-behaved run of this kind flashes
    Defect defect;
    int exit_status;
    int broken;                   // the invariant the defect breaks; 0: none
    bool refused_wait = false;    // the machine's BIOS refuses INT 15h function 86h
    const char* what = "";        // a piece of the one violation the defect causes
    const char* fault = nullptr;  // a named fault of the machine
    uint8_t slave = 0x00;         // the slave mask at the start
    uint8_t kbc_cb = 0x47;        // the controller's command byte at the start
    uint8_t master = 0xB8;        // the master mask at the start
};
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class CheckerTest : public ::testing::TestWithParam<Case> {};

TEST_P(CheckerTest, NamesTheBrokenInvariant) {
    const Case& c = GetParam();
    sim::Config cfg;
    cfg.flash_in.assign(128 * 1024, 0xA5);
    cfg.erase_ms = 5;
    if (c.refused_wait) cfg.bios_wait = sim::Config::BiosWait::Refused;
    if (c.fault) sim::apply_fault(cfg, c.fault);
    cfg.pic_slave = c.slave;
    cfg.pic_master = c.master;
    cfg.kbc_command_byte = c.kbc_cb;
    sim::Machine m(cfg);
    PortTrace trace;
    m.add_observer(&trace);
    Fake f{m};
    std::vector<uint8_t> image = test_image();
    if (c.defect == Defect::TailNotFlashed) image.resize(70000, 0x5A);
    if (c.defect == Defect::CriticalLeft) m.set_program_critical_handler(true);
    if (c.defect == Defect::BreakLeft) m.set_program_break_handler(true);

    RunRecord r;
    r.machine = &m;
    r.trace = &trace;
    r.image = image;
    r.initial_flash = velmorak_invariants::initial_flash_of(cfg);
    r.exit_status = c.exit_status;
    if (c.defect == Defect::UsagePortRead ||
        (c.defect == Defect::None && c.exit_status == 0 && !c.flashes)) {
        // The usage path: the screen only.
        f.write(1, 1, 7, 1, "USAGE");
        if (c.defect == Defect::UsagePortRead) m.in(0x64);
    } else {
        r.args = {"TEST.ROM"};
        f.start();
        if (c.defect == Defect::Scrolled) m.console().scroll_up();
        if (c.defect == Defect::KeyWhileMasked) trace.on_key_wait(m.now_us());
        if (c.defect == Defect::KeyAtThePrompt) {
            f.mask_irq1(false);
            trace.on_key_wait(m.now_us());
            f.mask_irq1(true);
        }
        if (c.flashes) {
            f.flash(image, c.defect);
        } else {
            f.draw(true);
            f.write(57, 4, 14, 1, "LX401");
            f.write(57, 5, 14, 1, "1.00.07");
            f.write(4, 13, 12, 1, "ROM file is not correct !");
            if (c.defect == Defect::EnterOnRefusal) f.ec_send(0x66, 0xDC), f.ec_send(0x66, 0xFE);
            if (c.defect == Defect::AdOnRefusal) f.kbc_ready(), m.out(0x64, 0xAD);
            if (c.defect == Defect::KbdStopOnRefusal) f.kbc_ready(), m.out(0x60, 0xF5), f.reply();
        }
        if (c.defect == Defect::Row25) f.write(1, 25, 7, 0, "x");
        if (c.defect == Defect::StatusOffLine) f.write(4, 16, 12, 1, "ROM file is not correct !");
        if (c.defect == Defect::Irq12Unmasked) m.out(0xA1, 0x00);
        if (c.defect == Defect::SlaveOtherBit) m.out(0xA1, 0x11);
        if (c.defect == Defect::AdLost) m.out(0x64, 0xAD);
        if (c.defect == Defect::StrayEcData) f.ec_send(0x62, 0x00);
        if (c.defect == Defect::Slow) m.advance_us(uint64_t(100) * 24 * 3600 * 1'000'000);
        if (c.defect == Defect::JustPastTheBound)
            m.advance_us(velmorak_invariants::time_bound_us(cfg) - (m.now_us() - r.start_us));
        if (c.defect == Defect::ToggleRead) m.in(0x61);
        if (c.defect == Defect::ToggleWrite) m.out(0x61, 0x00);
        if (c.defect == Defect::StrayPort) m.in(0x43);
        if (c.defect == Defect::TimerLatched) m.out(0x43, 0x00), m.in(0x40), m.in(0x40);
        if (c.defect == Defect::TimerProgrammed) m.out(0x43, 0x36);
        f.restore(c.defect);
        if (c.defect == Defect::KeyAfterTheEnd) trace.on_key_wait(m.now_us());
    }
    m.remove_observer(&trace);

    const auto v = velmorak_invariants::check_run(r);
    if (c.broken == 0) {
        EXPECT_TRUE(v.empty()) << velmorak_invariants::describe(v);
    } else if (*c.what) {
        // A defect that breaks one rule alone: exactly that violation, so a
        // check blinded by a slip fails here even where another check of
        // the same run would still speak.
        ASSERT_EQ(v.size(), 1u) << "want one violation of invariant " << c.broken << ", got:\n"
                                << velmorak_invariants::describe(v);
        EXPECT_EQ(v[0].invariant, c.broken) << v[0].what;
        EXPECT_NE(v[0].what.find(c.what), std::string::npos) << v[0].what;
    } else {
        bool named = false;
        for (const auto& x : v) named = named || x.invariant == c.broken;
        EXPECT_TRUE(named) << "want invariant " << c.broken << ", got:\n"
                           << velmorak_invariants::describe(v);
    }
}

INSTANTIATE_TEST_SUITE_P(
    HandDrivenRuns, CheckerTest,
    ::testing::Values(
        Case{"UsagePath", false, Defect::None, 0, 0},
        Case{"RefusedImage", false, Defect::None, 2, 0},
        Case{"FlashedImage", true, Defect::None, 0, 0},
        Case{"UsagePathReadsAPort", false, Defect::UsagePortRead, 0, 5},
        Case{"RefusalEntersFlashMode", false, Defect::EnterOnRefusal, 2, 2},
        Case{"RefusalSendsAd", false, Defect::AdOnRefusal, 2, 2},
        Case{"SuccessOverAnUnprogrammedFlash", true, Defect::SuccessUnflashed, 0, 1},
        Case{"RefusalReportedAsSuccess", false, Defect::ErrorAsSuccess, 0, 1},
        Case{"SuccessWithExitStatusOne", true, Defect::None, 1, 1},
        Case{"WriteOnRow25", false, Defect::Row25, 2, 4},
        Case{"StatusTextOffTheStatusLine", false, Defect::StatusOffLine, 2, 4},
        Case{"Irq12Unmasked", false, Defect::Irq12Unmasked, 2, 3},
        Case{"Irq12MaskedAsFound", false, Defect::None, 2, 0, false, "", nullptr, 0x10},
        Case{"Irq12OfADriverLeftMasked", false, Defect::Irq12LeftMasked, 2, 3, false, "slave mask"},
        Case{"MouseInterfaceDisabledAsFound", true, Defect::None, 0, 0, false, "", nullptr, 0x00,
             0x61},
        Case{"MouseInterfaceFoundDisabledLeftEnabled", false, Defect::MouseIfEnabled, 2, 3, false,
             "mouse interface", nullptr, 0x00, 0x61},
        Case{"KeyStaysInTheController", false, Defect::KeyboardIntOff, 2, 7},
        Case{"CursorLeftHidden", false, Defect::CursorHidden, 2, 3},
        Case{"EcLeftInFlashMode", true, Defect::NoExit, 0, 3},
        Case{"Irq1UnmaskedBeforeTheKeyboardScans", false, Defect::UnmaskBeforeKbd, 2, 3},
        Case{"RunOutlivesItsWaits", false, Defect::Slow, 2, 6},
        Case{"AnotherBlockErased", true, Defect::OtherBlock, 0, 1},
        Case{"IdentityShownWrong", true, Defect::WrongIdentity, 0, 7},
        Case{"MouseByteHoldsTheKeyboard", true, Defect::MouseByteLeft, 0, 7, false, "", nullptr,
             0x10},
        Case{"ProtocolErrorOnAMachineWithoutFault", false, Defect::StrayEcData, 2, 9}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// The restore, the verdict's colours, the scroll and the key wait, each
// broken alone; a well-behaved run of each kind beside them.
INSTANTIATE_TEST_SUITE_P(
    OneRuleEach, CheckerTest,
    ::testing::Values(
        Case{"CursorOneColumnOff", false, Defect::CursorOffColumn, 2, 3, false,
             "cursor at (2, 15)"},
        Case{"CursorOneRowOff", false, Defect::CursorOffRow, 2, 3, false, "cursor at (1, 16)"},
        Case{"CursorStartLineOff", false, Defect::CursorShapeStart, 2, 3, false,
             "cursor shape Ah/Ch"},
        Case{"CursorEndLineOff", false, Defect::CursorShapeEnd, 2, 3, false, "cursor shape Bh/Dh"},
        Case{"FlashErrorInItsColours", true, Defect::ErrorVerdict, 1, 0},
        Case{"BytesTheCheckNeverSawProgrammed", true, Defect::UncheckedBytes, 1, 11, false,
             "byte at 65h (Block 0) holds 56h, not in the checked image (45h)"},
        Case{"Block0ProgrammedInPart", true, Defect::PartlyProgrammed, 1, 0},
        Case{"FlashErrorInYellow", true, Defect::ErrorWrongFg, 1, 1, false,
             "exit status 1 without"},
        Case{"FlashErrorOnBlack", true, Defect::ErrorWrongBg, 1, 1, false, "exit status 1 without"},
        Case{"ScreenScrolledOnce", false, Defect::Scrolled, 2, 4, false, "scrolled 1 times"},
        Case{"KeyAwaitedWithIrq1Masked", false, Defect::KeyWhileMasked, 2, 3, false,
             "key awaited with IRQ1 masked"},
        Case{"KeyAwaitedAtThePrompt", false, Defect::KeyAtThePrompt, 2, 0},
        Case{"ColoursEndInWhite", false, Defect::ForegroundLeft, 2, 3, false, "colours 15 on 0"},
        Case{"ColoursEndOnBlue", false, Defect::BackgroundLeft, 2, 3, false, "colours 7 on 1"},
        Case{"SlaveMaskLosesAnotherBit", false, Defect::SlaveOtherBit, 2, 3, false,
             "slave mask 11h, want 10h", nullptr, 0x10},
        // The controller takes nothing (kbc-stuck), so only the trace shows ADh.
        Case{"RefusalWritesAdThatIsLost", false, Defect::AdLost, 2, 2, false,
             "exit status 2 but ADh was sent", "kbc-stuck"},
        Case{"RunJustPastItsBound", false, Defect::JustPastTheBound, 2, 6, false,
             "us of virtual time"},
        Case{"KeyAwaitedAfterTheLastPortAccess", false, Defect::KeyAfterTheEnd, 2, 3, false,
             "key awaited after the last port access"},
        // The mouse: held whole and given back as found.
        Case{"StreamingMouseHeldWhole", false, Defect::None, 2, 0, false, "", "mouse-stream"},
        Case{"StreamingMouseHeldWholeAfterTheFlash", true, Defect::None, 0, 0, false, "",
             "mouse-stream"},
        Case{"RefusalStopsTheKeyboard", false, Defect::KbdStopOnRefusal, 2, 2, false,
             "the keyboard was told to stop"},
        Case{"StreamingMouseLeftSilent", true, Defect::MouseLeftSilent, 0, 3, false,
             "mouse found reporting left silent", "mouse-stream"},
        Case{"SilentMouseMadeToReport", false, Defect::MouseMadeToReport, 2, 3, false,
             "mouse found silent left reporting"},
        Case{"StreamingMouseLeftTorn", false, Defect::MouseStreamTorn, 2, 7, false,
             "not a packet's first", "mouse-stream"},
        Case{"SuccessWithTheFilesTailUnflashed", true, Defect::TailNotFlashed, 0, 1, false,
             "the file's byte at 10000h"},
        Case{"FieldStringMovesTheCursor", true, Defect::FieldMovesCursor, 0, 4, false,
             "information screen broken at (56, 7)"},
        Case{"CriticalErrorHandlerLeftInstalled", false, Defect::CriticalLeft, 2, 3, false,
             "critical-error handler left"},
        Case{"CtrlBreakHandlerLeftInstalled", false, Defect::BreakLeft, 2, 3, false,
             "Ctrl-Break handler left in the INT 23h vector"}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// The ports of the DOS wait: the refresh toggle may be read only when the
// BIOS refused the wait, and never written.
INSTANTIATE_TEST_SUITE_P(
    WaitPorts, CheckerTest,
    ::testing::Values(Case{"ToggleReadWhileTheBiosWaits", false, Defect::ToggleRead, 2, 8},
                      Case{"ToggleReadWithTheBiosWaitRefused", false, Defect::ToggleRead, 2, 0,
                           true},
                      Case{"ToggleWritten", false, Defect::ToggleWrite, 2, 8, true},
                      Case{"StrayPortRead", false, Defect::StrayPort, 2, 8, true},
                      // IRQ0 masked (B9h): the tick count stands still, and the
                      // wait without the BIOS reads the interval timer.
                      Case{"TimerReadWithTheTickRunning", false, Defect::TimerLatched, 2, 8, true},
                      Case{"TimerReadWithTheTickStopped", false, Defect::TimerLatched, 2, 0, true,
                           "", nullptr, 0x00, 0x47, 0xB9},
                      Case{"TimerReadWhileTheBiosWaits", false, Defect::TimerLatched, 2, 8, false,
                           "", nullptr, 0x00, 0x47, 0xB9},
                      Case{"TimerProgrammed", false, Defect::TimerProgrammed, 2, 8, true,
                           "write to 43h", nullptr, 0x00, 0x47, 0xB9}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// An EC that sends its reply end inside its project name leaves the rest
// of that reply unread whatever the host does: a protocol error of the EC's
// making, not the program's. The same unread reply from a well-formed EC is
// the program's (ProtocolErrorOnAMachineWithoutFault above).
TEST(ProtocolInvariant, AnIdentityHoldingTheReplyEndIsTheEcsFault) {
    for (const char* project : {"$X401", "LX401"}) {
        sim::Config cfg;
        cfg.ec_project = project;
        sim::Machine m(cfg);
        PortTrace trace;
        m.add_observer(&trace);
        Fake f{m};
        f.start();
        f.ec_send(0x66, 0x92);  // the project again, its reply left unread ...
        f.ec_read();
        f.ec_send(0x66, 0x93);  // ... by the next command
        while (f.ec_read() != '$') {
        }
        f.write(4, 13, 12, 1, "ROM file is not correct !");
        f.restore(Defect::None);
        m.remove_observer(&trace);
        ASSERT_FALSE(m.guest_errors().empty()) << project;

        RunRecord r;
        r.machine = &m;
        r.trace = &trace;
        r.args = {"TEST.ROM"};
        r.image = test_image();
        r.initial_flash = velmorak_invariants::initial_flash_of(cfg);
        r.exit_status = 2;
        bool named = false;
        for (const auto& x : velmorak_invariants::check_run(r)) named = named || x.invariant == 9;
        EXPECT_EQ(named, project[0] != '$') << project;
    }
}

// Locks out a checker that lets one hiccup of the EC end in a given-up
// Block, and one that counts a late maker code (nothing erased) against the
// program, or a hiccup that hits every pass as a single one.
TEST(OneHiccupInvariant, AFlashErrorWithBlock0TouchedIsNamed) {
    struct HiccupCase {
        const char* fault;
        bool erase;  // the hand-driven run erases Block 0 before it gives up
        bool named;
    };
    for (const HiccupCase& c :
         {HiccupCase{"ec-extra=DC:55", true, true}, HiccupCase{"ec-lost=02:7", true, true},
          HiccupCase{"stale-ec=24", true, true}, HiccupCase{"ec-late=04:1:7000", false, false},
          HiccupCase{"ec-late=04:1:7000", true, true},
          HiccupCase{"ec-extra=DC:55*", true, false}}) {
        SCOPED_TRACE(std::string(c.fault) + (c.erase ? " erased" : ""));
        sim::Config cfg;
        cfg.flash_in.assign(128 * 1024, 0xA5);
        cfg.erase_ms = 5;
        sim::apply_fault(cfg, c.fault);
        sim::Machine m(cfg);
        PortTrace trace;
        m.add_observer(&trace);
        Fake f{m};
        f.start();
        f.ec_send(0x66, 0xDC);
        if (c.erase)
            for (uint8_t b : {0x01, 0xD8, 0x00, 0x00, 0x00}) f.ec_send(0x66, b);
        f.ec_send(0x66, 0xFE);
        f.write(4, 13, 12, 1, "Flash Error !");
        f.restore(Defect::None);
        m.remove_observer(&trace);

        RunRecord r;
        r.machine = &m;
        r.trace = &trace;
        r.args = {"TEST.ROM"};
        r.image = test_image();
        r.initial_flash = velmorak_invariants::initial_flash_of(cfg);
        r.exit_status = 1;
        bool named = false;
        for (const auto& x : velmorak_invariants::check_run(r)) named = named || x.invariant == 10;
        EXPECT_EQ(named, c.named);
    }
}

// ---------------------------------------------------------------- the trace's poll counts
// The machine counts status polls straight into a PortTrace (and skips the
// status computation while it cannot change); an observer that hands every
// access over one by one must get the very same trace on the same run: the
// same entries, the same polls before each, the same totals.
TEST(PortTraceTest, CountedPollsGiveTheSameTraceAsEveryAccessHandedOver) {
    struct HandOver : sim::Observer {
        PortTrace& t;
        explicit HandOver(PortTrace& to) : t(to) {}
        void on_port(uint64_t us, bool w, uint16_t port, uint8_t v) override {
            t.on_port(us, w, port, v);
        }
        void on_key_wait(uint64_t us) override { t.on_key_wait(us); }
    };
    sim::Config cfg;
    cfg.erase_ms = 3;
    cfg.mouse_silent = true;                 // the reply wait polls 64h in full
    cfg.ec_timing = sim::EcTiming::typical;  // the EC keeps its input buffer full for a while
    cfg.key = sim::parse_key("y");
    auto run = [&cfg](sim::Observer& o) {
        sim::Machine m(cfg);
        m.add_observer(&o);
        Fake f{m};
        f.start();
        f.flash(test_image(), Defect::None);
        f.restore(Defect::None);
        m.bios_read_key();
        m.in(0x66);  // trailing polls
        m.in(0x64);
        m.remove_observer(&o);
        return m.stats().port_reads + m.stats().port_writes;
    };
    PortTrace counted, handed;
    HandOver hand(handed);
    const uint64_t accesses = run(counted);
    ASSERT_EQ(run(hand), accesses);

    ASSERT_GT(counted.polls(0x64), 1000u);
    ASSERT_GT(counted.polls(0x66), 3 * 65536u);
    EXPECT_EQ(counted.polls(0x64), handed.polls(0x64));
    EXPECT_EQ(counted.polls(0x66), handed.polls(0x66));
    EXPECT_EQ(counted.accesses(), accesses);
    EXPECT_EQ(handed.accesses(), accesses);
    EXPECT_EQ(counted.trailing_polls(), 2u);
    EXPECT_EQ(counted.trailing_polls(), handed.trailing_polls());
    EXPECT_EQ(counted.key_waits(), handed.key_waits());
    ASSERT_EQ(counted.ops().size(), handed.ops().size());
    for (size_t i = 0; i < counted.ops().size(); ++i) {
        const velmorak_invariants::PortOp& a = counted.ops()[i];
        const velmorak_invariants::PortOp& b = handed.ops()[i];
        EXPECT_TRUE(a.first_us == b.first_us && a.last_us == b.last_us && a.port == b.port &&
                    a.write == b.write && a.value == b.value && a.count == b.count &&
                    a.polls_before == b.polls_before && a.key_waits_before == b.key_waits_before)
            << "entry " << i;
    }
}

// A wait without the BIOS reads the toggle or the timer hundreds of times
// a millisecond: a run of them is one entry of each kind, so a long run's
// trace stays small, yet every kind stays in view for the port checks, and
// a key wait or another port ends the run.
TEST(PortTraceTest, AWaitsAccessesFoldIntoOneEntryOfEachKind) {
    velmorak_invariants::PortTrace t;
    const auto access = [&t](bool write, uint16_t port, uint8_t value, int times) {
        for (int i = 0; i < times; ++i) t.on_port(uint64_t(i), write, port, value);
    };
    access(false, 0x61, 0x10, 700);
    access(false, 0x64, 0x1C, 5);  // status polls among the waits
    access(false, 0x61, 0x00, 700);
    access(true, 0x43, 0x00, 300);
    access(false, 0x40, 0x12, 600);
    access(true, 0x43, 0x40, 1);  // another command: not the latch
    access(false, 0x60, 0xFA, 1);
    t.on_key_wait(0);
    access(false, 0x61, 0x10, 2);
    struct Want {
        uint16_t port;
        bool write;
        uint32_t count;
        uint64_t polls_before;
        uint32_t key_waits_before;
    };
    const Want want[] = {{0x61, false, 1400, 0, 0}, {0x43, true, 300, 5, 0},
                         {0x40, false, 600, 0, 0},  {0x43, true, 1, 0, 0},
                         {0x60, false, 1, 0, 0},    {0x61, false, 2, 0, 1}};
    ASSERT_EQ(t.ops().size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        const velmorak_invariants::PortOp& op = t.ops()[i];
        EXPECT_EQ(op.port, want[i].port) << "entry " << i;
        EXPECT_EQ(op.write, want[i].write) << "entry " << i;
        EXPECT_EQ(op.count, want[i].count) << "entry " << i;
        EXPECT_EQ(op.polls_before, want[i].polls_before) << "entry " << i;
        EXPECT_EQ(op.key_waits_before, want[i].key_waits_before) << "entry " << i;
    }
    EXPECT_EQ(t.accesses(), 700u + 5 + 700 + 300 + 600 + 1 + 1 + 2);
}

// Locks out a checker that lets one stall of the EC, or one wrong maker
// code, end in a Flash Error or cost more than one attempt, and one that
// holds a stall to it that no flasher can help (at every command, longer
// than a minute, before the flash mode, or on the maker code's answer with
// nothing erased).
TEST(OneStallInvariant, AFlashErrorOrAThirdPassIsNamed) {
    struct StallCase {
        const char* fault;
        bool erase;       // the hand-driven run erases Block 0
        int passes;       // program sequences it sends
        int exit_status;  // 0: "Flash Completely !", 1: "Flash Error !"
        bool named;
    };
    for (const StallCase& c : {
             StallCase{"ec-busy=01:20000", true, 1, 1, true},
             StallCase{"ec-busy=01:20000", true, 3, 0, true},
             StallCase{"ec-busy=01:20000", true, 2, 0, false},
             StallCase{"flash-id-once=BF", true, 1, 1, true},
             StallCase{"flash-id-once=BF", true, 2, 0, false},
             StallCase{"ec-busy=04:20000", false, 0, 1, false},
             StallCase{"ec-busy=04:20000", true, 1, 1, true},
             StallCase{"ec-busy=01:20000*", true, 1, 1, false},
             StallCase{"ec-busy=01:61000", true, 1, 1, false},
             StallCase{"ec-busy=93:20000", true, 1, 1, false},
         }) {
        SCOPED_TRACE(std::string(c.fault) + " passes " + std::to_string(c.passes) + " exit " +
                     std::to_string(c.exit_status));
        sim::Config cfg;
        cfg.flash_in.assign(128 * 1024, 0xA5);
        cfg.erase_ms = 5;
        sim::apply_fault(cfg, c.fault);
        sim::Machine m(cfg);
        PortTrace trace;
        m.add_observer(&trace);
        Fake f{m};
        f.start();
        f.ec_send(0x66, 0xDC);
        if (c.erase)
            for (uint8_t b : {0x01, 0xD8, 0x00, 0x00, 0x00}) f.ec_send(0x66, b);
        for (int k = 0; k < c.passes; ++k)
            for (uint8_t b : {0x02, 0x02, 0x00, 0x00, 0x00}) f.ec_send(0x66, b);
        f.ec_send(0x66, 0xFE);
        f.write(4, 13, 12, 1, c.exit_status == 0 ? "Flash Completely !" : "Flash Error !");
        f.restore(Defect::None);
        m.remove_observer(&trace);

        RunRecord r;
        r.machine = &m;
        r.trace = &trace;
        r.args = {"TEST.ROM"};
        r.image = test_image();
        r.initial_flash = velmorak_invariants::initial_flash_of(cfg);
        r.exit_status = c.exit_status;
        bool named = false;
        for (const auto& x : velmorak_invariants::check_run(r)) named = named || x.invariant == 12;
        EXPECT_EQ(named, c.named);
    }
}

// ---------------------------------------------------------------- the time bound
// A bound below the run's own fixed waits would call every run a hang; one
// that ignores a silent device would call a slow but finite run a hang.
TEST(TimeBound, CoversTheFixedWaitsAndGrowsWithEachSilentDevice) {
    sim::Config quiet;
    const uint64_t base = velmorak_invariants::time_bound_us(quiet);
    EXPECT_GT(base, uint64_t(11'200'000));  // drain, 100 + 5000 ms, 100 ms, 5000 ms
    sim::Config kbd = quiet;
    kbd.kbd_silent = true;
    EXPECT_GE(velmorak_invariants::time_bound_us(kbd), base + 4 * uint64_t(10'000'000));
    // A stuck controller costs one bound, the start's 100 polls of up to
    // 1.954 ms: not one for every controller command (31 minutes).
    sim::Config stuck = quiet;
    stuck.kbc_stuck = true;
    EXPECT_GE(velmorak_invariants::time_bound_us(stuck), base + 100 * uint64_t(1'955));
    EXPECT_LT(velmorak_invariants::time_bound_us(stuck), uint64_t(120'000'000));
    sim::Config hung = quiet;
    hung.ec_hang = 10;
    // A hung EC in its flash mode: a send runs out its 16 s of polls and
    // 60,000 pauses twice, the wait before the next attempt 60,000 pauses,
    // CMD_FLASH_EXIT's 5,000, and each reply readbyte's 3,000 once.
    EXPECT_GE(velmorak_invariants::time_bound_us(hung),
              base + 2 * uint64_t(76'000'000) + 65 * uint64_t(1'000'000) + 3 * uint64_t(3'000'000));
    // An EC that holds its input buffer full for a while: every hold is waited out.
    sim::Config busy = quiet;
    sim::apply_fault(busy, "ec-busy=01:100000");
    EXPECT_GE(velmorak_invariants::time_bound_us(busy), base + uint64_t(100'000'000));
}

// A bound that ignores the profile would call a slow EC's clean run a hang:
// an erase of up to 2 s and a page hold of up to 3 ms per 256 bytes.
TEST(TimeBound, GrowsWithTheSlowestEraseAndPageOfEachProfile) {
    sim::Config instant;
    sim::Config slow;
    slow.ec_timing = sim::EcTiming::slow;
    const uint64_t erases = uint64_t(2'000'000 - 600'000);
    const uint64_t pages = 256 * uint64_t(3'000);
    EXPECT_GE(velmorak_invariants::time_bound_us(slow),
              velmorak_invariants::time_bound_us(instant) + erases + pages);
    sim::Config fixed = slow;
    fixed.erase_ms_fixed = true;  // a fixed erase time is the bound's, whatever the profile
    EXPECT_GE(velmorak_invariants::time_bound_us(slow) - velmorak_invariants::time_bound_us(fixed),
              erases);
}

// Every profile of the table has a bound of its own: finite, and as long
// as the instant EC's and its own slowest erase and page holds besides (a
// profile the bound did not know would be timed as the instant EC).
TEST(TimeBound, EveryProfileHasABoundThatCoversItsSlowestEraseAndPages) {
    const uint64_t instant = velmorak_invariants::time_bound_us(sim::Config{});
    for (const sim::TimingProfile& p : sim::timing_profiles()) {
        sim::Config cfg;
        cfg.ec_timing = p.timing;
        const uint64_t bound = velmorak_invariants::time_bound_us(cfg);
        const uint64_t erase_us = uint64_t(p.pace.erase_max_ms) * 1000;
        EXPECT_NE(bound, UINT64_MAX) << p.name;
        EXPECT_GE(bound + std::min<uint64_t>(erase_us, 600'000),
                  instant + erase_us + 256 * uint64_t(p.pace.page_max))
            << p.name;
    }
}

// A bound far above what a run can take lets a run that hangs for minutes
// pass as finished: each bound within half again the longest the run takes,
// on the hosted build or the emulated PC (whose 1 ms pause lasts two BIOS
// ticks, 1.953 ms), as the fault matrix measures it. Twice the bound fails.
struct TightCase {
    const char* name;
    std::vector<std::string> faults;
    double longest_s;
};

TEST(TimeBound, StaysWithinHalfAgainTheLongestRun) {
    const double poll = 1.953125e-3;  // a failed poll and its pause on the emulated PC
    const TightCase cases[] = {
        {"clean", {}, 12.07},
        {"bios_wait_refused", {"bios-wait-refused"}, 13.01},  // the tick count's waits
        {"verify_fails_ten_times", {"verify-fail=10"}, 12.07 + 10 * 0.862},
        {"verify_never_passes", {"verify-fail=11"}, 12.07 + 10 * 0.862 + 0.6},
        {"ec_slow_1ms", {"ec-slow=1"}, 12.07 - 0.131 + 65536 * poll},
        // Two read-backs that run out their 98,304 pauses.
        {"ec_slow_2ms", {"ec-slow=2"}, 12.07 + 0.862 + 2 * 98304 * poll},
        {"ec_slow_100ms", {"ec-slow=100"}, 12.07 + 0.862 + 2 * 98304 * poll + 11 * 0.1},
        {"ec_slow_2999ms", {"ec-slow=2999"}, 12.07 + 0.862 + 2 * 98304 * poll + 11 * 3.0},
        // A send that runs out its polls and pauses, the wait for the EC
        // before a second attempt, the wait for it before CMD_FLASH_EXIT.
        {"ec_hangs_in_the_program_pass",
         {"ec-hang=15000"},
         12.07 + 16.0 + 60000 * poll + 60000 * poll + 5000 * poll},
        {"ec_busy_a_minute_after_the_erase", {"ec-busy=01:70000"}, 12.07 - 0.6 + 70.0},
        {"ec_busy_past_the_bound_once", {"ec-busy=01:135000"}, 12.07 + 135.0},
        {"keyboard_silent", {"kbd-silent"}, 12.07 + 4 * 10000 * poll},
        {"mouse_silent", {"mouse-silent"}, 12.07 + 3 * 10000 * poll},
        // one bound: the start's 100 polls, then every wait looks once
        {"controller_stuck", {"kbc-stuck"}, 12.07 + 100 * poll},
        {"mouse_streaming", {"mouse-stream"}, 12.07},
        {"read_error", {"read-error=4"}, 12.07 - 0.862},
    };
    for (const TightCase& c : cases) {
        sim::Config cfg;
        for (const std::string& f : c.faults) sim::apply_fault(cfg, f);
        const double bound_s = double(velmorak_invariants::time_bound_us(cfg)) / 1e6;
        EXPECT_GE(bound_s, c.longest_s) << c.name;
        EXPECT_LE(bound_s, 1.5 * c.longest_s) << c.name;
    }
}

}  // namespace
