// The frame of every run: the usage path, start-up (cursor, logo, masks,
// drain, identity) and the restore at the end.
#include <string>
#include <vector>

#include "run_fixture.h"
#include "screen/templates.h"

namespace runtest {
namespace {

using namespace velmorak;

class Spine : public RunTest {};

// ---------------------------------------------------------------- usage path
// The usage path must not touch the machine: no port, no wait, no cursor.
TEST_F(Spine, UsagePathDrawsUsageScreenTouchesNoPortAndLeavesCursorAsItWas) {
    sim::Machine& mm = machine();
    mm.console().set_shape(0x06, 0x07);
    mm.console().set_cell(1, 25, {'C', 0x07});
    mm.console().set_cell(2, 25, {'>', 0x07});

    uint32_t row25_before = mm.console().row25_writes();
    EXPECT_EQ(run({}), 0);

    EXPECT_EQ(mm.stats().port_reads, 0u);
    EXPECT_EQ(mm.stats().port_writes, 0u);
    EXPECT_EQ(mm.now_us(), 0u);
    EXPECT_EQ(mm.console().start_line(), 0x06);
    EXPECT_EQ(mm.console().end_line(), 0x07);
    EXPECT_EQ(mm.console().col(), 1);
    EXPECT_EQ(mm.console().row(), 12);
    EXPECT_EQ(mm.console().fg(), 7);
    EXPECT_EQ(mm.console().bg(), 1);

    // The usage screen as the user reads it, written out here rather than
    // taken from the screen's own templates.
    const char* const usage[] = {
        "╔══════════════════════════════════════════════════════════════════════════════╗",
        "║  Flash Memory Download Utility for EC ITE8512S                    Rev : 1.5  ║",
        "║                                                                              ║",
        "╟──────────────────────────────────────────────────────────────────────────────╢",
        "║                                                                              ║",
        "║  USAGE : VELMORAK romfile                                                    ║",
        "║                                                                              ║",
        "║        romfile - Specify the file to flash                                   ║",
        "║                                                                              ║",
        "╚══════════════════════════════════════════════════════════════════════════════╝",
    };
    for (int r = 1; r <= 10; ++r) EXPECT_EQ(shown(screen(), r), usage[r - 1]) << "row " << r;
    for (int r = 1; r <= 10; ++r) {
        EXPECT_EQ(fg_at(screen(), 40, r), 7);
        EXPECT_EQ(bg_at(screen(), 40, r), 1);
    }
    // Rows 11 to 24 as ClearScreen left them; row 25 untouched.
    for (int r = 11; r <= 24; ++r) {
        EXPECT_EQ(cells(screen(), r), std::string(80, ' ')) << "row " << r;
        EXPECT_EQ(bg_at(screen(), 1, r), 0);
    }
    EXPECT_EQ(cells(screen(), 25, 1, 2), "C>");
    EXPECT_EQ(mm.console().scrolls(), 0u);
    EXPECT_EQ(mm.console().row25_writes(), row25_before);
}

// ---------------------------------------------------------------- start-up
// Remembers the console at the first port access: DrawText(0) has just
// finished then.
struct FirstAccess : sim::Observer {
    explicit FirstAccess(sim::Machine& machine) : m(machine) { m.add_observer(this); }
    ~FirstAccess() override { m.remove_observer(this); }
    void on_port(uint64_t, bool, uint16_t, uint8_t) override {
        if (seen) return;
        seen = true;
        col = m.console().col();
        row = m.console().row();
        fg = m.console().fg();
        bg = m.console().bg();
        visible = m.console().cursor_visible();
        logo_row_4 = shown(m.console(), 4);
        title_fg = fg_at(m.console(), 4, 2);
        frame_fg = fg_at(m.console(), 3, 2);
    }
    sim::Machine& m;
    bool seen = false;
    int col = 0, row = 0, fg = 0, bg = 0;
    bool visible = true;
    std::string logo_row_4;
    int title_fg = 0, frame_fg = 0;
};

// The logo screen is up, with its title overprinted, before any port is
// touched, and the cursor is hidden.
TEST_F(Spine, LogoScreenIsDrawnAndCursorHiddenBeforeThePortsAreTouched) {
    sim::Machine& mm = machine();
    FirstAccess first(mm);
    run({"missing.bin"});
    ASSERT_TRUE(first.seen);
    EXPECT_EQ(first.col, 79);
    EXPECT_EQ(first.row, 2);
    EXPECT_EQ(first.fg, 11);
    EXPECT_EQ(first.bg, 1);
    EXPECT_FALSE(first.visible);
    EXPECT_EQ(first.logo_row_4,
              "║    ██▒   ██▒   ████████▒   ███████▒        ██▒       ████████▒   ████████▒   ║");
    EXPECT_EQ(first.title_fg, 11);
    EXPECT_EQ(first.frame_fg, 15);
}

// Masks first, then exactly ten drain passes 100 ms apart, whatever the
// ports hold; the identity reads come only after them.
TEST_F(Spine, StartUpMasksBothLinesThenDrainsExactlyTenTimes) {
    struct Case {
        const char* name;
        sim::Config cfg;
    };
    sim::Config absent;
    absent.ec_absent = true;
    sim::Config typed;
    typed.typeahead = {*sim::parse_key("y"), *sim::parse_key("n")};
    std::vector<Case> cases = {{"default", {}}, {"ec absent", absent}, {"typeahead", typed}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        machine(c.cfg);
        run({"missing.bin"});
        const auto& ev = trace().entries();
        ASSERT_GE(ev.size(), 24u);
        EXPECT_TRUE(!ev[0].write && ev[0].port == PIC1);
        EXPECT_TRUE(ev[1].write && ev[1].port == PIC1 && ev[1].value == 0xBA);
        EXPECT_TRUE(!ev[2].write && ev[2].port == PIC2);
        EXPECT_TRUE(ev[3].write && ev[3].port == PIC2 && ev[3].value == 0x10);
        // Then the controller's command byte: 20h at 64h, the mouse held
        // back (A7h) while its answer comes at 60h, and let through again
        // (A8h: the default machine's interface is enabled), then the mouse
        // asked whether it reports (D4h E9h: it does not, so no F5h);
        // nothing else is written before the drain.
        size_t d = 4;
        std::vector<uint8_t> kbc_writes;
        while (d < ev.size() && ev[d].port != EC_DATA) {
            EXPECT_TRUE(ev[d].port == KBC_CMD || ev[d].port == KBC_DATA) << d;
            if (ev[d].write) kbc_writes.push_back(ev[d].value);
            ++d;
        }
        EXPECT_EQ(kbc_writes, (std::vector<uint8_t>{0x20, 0xA7, 0xA8, 0xD4, 0xE9}));
        ASSERT_GE(ev.size(), d + 21);
        for (size_t pass = 0; pass < 10; ++pass) {
            const auto& a = ev[d + 2 * pass];
            const auto& b = ev[d + 1 + 2 * pass];
            EXPECT_TRUE(!a.write && a.port == EC_DATA) << pass;
            EXPECT_TRUE(!b.write && b.port == KBC_DATA) << pass;
            if (pass > 0) {
                EXPECT_EQ(a.us - ev[d - 2 + 2 * pass].us, 100 * MS + 2) << pass;
            }
        }
        // The eleventh pass does not exist: next comes GetVersion's status poll.
        EXPECT_TRUE(!ev[d + 20].write && ev[d + 20].port == EC_CMD);
        EXPECT_GE(ev[d + 20].us - ev[d + 19].us, 100 * MS);
    }
}

// ---------------------------------------------------------------- restore
// Every run past the usage screen ends the same way: 5000 ms with the
// cursor hidden, EnableKbd while IRQ1 is still masked, then IRQ1 unmasked,
// colours 7 on 0, the cursor shown at (1, 15); IRQ12 as found (unmasked
// here, as the default machine's BIOS leaves it).
TEST_F(Spine, RestoreWaitsThenEnablesKeyboardBeforeUnmaskingIrq1) {
    sim::Machine& mm = machine();
    mm.console().set_shape(0x00, 0x0F);
    EXPECT_EQ(run({"missing.bin"}), 2);

    const auto& ev = trace().entries();
    size_t f4 = trace().find(OUT, KBC_DATA, 0xF4);
    ASSERT_LT(f4, ev.size());
    EXPECT_EQ(trace().count(OUT, KBC_DATA, 0xF4), 1u);
    size_t unmask = trace().find(OUT, PIC1, std::nullopt, f4);
    ASSERT_LT(unmask, ev.size());
    EXPECT_EQ(ev[unmask].value, 0xB8);
    // The 5000 ms stand right before EnableKbd's first access.
    size_t first_kbd = f4;
    while (first_kbd > 0 && ev[first_kbd - 1].port == KBC_CMD) --first_kbd;
    ASSERT_GT(first_kbd, 0u);
    EXPECT_GE(ev[first_kbd].us - ev[first_kbd - 1].us, 5000 * MS);
    EXPECT_LT(ev[first_kbd].us - ev[first_kbd - 1].us, 5001 * MS);

    EXPECT_EQ(mm.pic_master_mask() & 0x02, 0);
    EXPECT_EQ(mm.pic_slave_mask(), 0x00);
    EXPECT_TRUE(mm.console().cursor_visible());
    EXPECT_EQ(mm.console().start_line(), 0x0B);
    EXPECT_EQ(mm.console().end_line(), 0x0C);
    EXPECT_EQ(mm.console().col(), 1);
    EXPECT_EQ(mm.console().row(), 15);
    EXPECT_EQ(mm.console().fg(), 7);
    EXPECT_EQ(mm.console().bg(), 0);
    EXPECT_TRUE(mm.keyboard_scanning());
    EXPECT_EQ(mm.console().scrolls(), 0u);
    EXPECT_EQ(mm.console().row25_writes(), 0u);
}

// A missing file ends on the logo screen, with no closing command for an EC
// that never entered flash mode, and one argument too many changes nothing.
TEST_F(Spine, MissingFileShowsCannotOpenOnLogoScreenAndSendsNoClosingCommand) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"missing.bin"},
          std::vector<std::string>{"missing.bin", "extra", "more"}}) {
        machine();
        EXPECT_EQ(run(args), 2);
        EXPECT_EQ(status_line(22), "Can not open file !");
        EXPECT_EQ(fg_at(screen(), 4, 13), 12);
        EXPECT_EQ(bg_at(screen(), 4, 13), 1);
        EXPECT_EQ(cells(screen(), 4), LOGO_ROW_4.s);
        // The line feed moved the cursor to (23, 14) and wrote nothing there.
        EXPECT_EQ(cells(screen(), 14), MAIN_ROW_14.s);
        EXPECT_EQ(trace().count(OUT, EC_CMD, 0xFE), 0u);
        EXPECT_EQ(trace().count(OUT, KBC_CMD, 0xAE), 0u);
        EXPECT_EQ(trace().count(OUT, KBC_CMD, 0xAD), 0u);
        // Start-up, identity reads and restore: 1 s + 5 s of waits and bus time.
        EXPECT_GE(m().now_us(), 6000 * MS);
        EXPECT_LT(m().now_us(), 6100 * MS);
    }
}

// The restore gives the cursor scan lines 11 to 12 whatever shape it had.
TEST_F(Spine, CursorShapeAfterRunIsLines11To12WhateverItWasBefore) {
    for (auto shape : {std::pair<uint8_t, uint8_t>{0x06, 0x07}, {0x20, 0x00}, {0x00, 0x0F}}) {
        sim::Machine& mm = machine();
        mm.console().set_shape(shape.first, shape.second);
        run({"missing.bin"});
        EXPECT_EQ(mm.console().start_line(), 0x0B);
        EXPECT_EQ(mm.console().end_line(), 0x0C);
    }
}

}  // namespace
}  // namespace runtest
