// The drawing routines, cursor switch and key read, called directly with
// the platform bound to a simulated notebook.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "platform/sim/host.h"
#include "screen/screen.h"
#include "screen/templates.h"
#include "sim/machine.h"
#include "tests/support/screen.h"

namespace {

using namespace velmorak;
using testsupport::bg_at;
using testsupport::cells;
using testsupport::fg_at;

class Screen : public ::testing::Test {
  protected:
    explicit Screen(sim::Config cfg = {}) : m(std::move(cfg)), bind(m) {}
    const sim::Console& con() { return m.console(); }
    sim::Machine m;
    simhost::Bind bind;
};

// ClearScreen must not scroll or touch row 25 (the command line above the
// program's own output stays).
TEST_F(Screen, ClearScreenBlanksRows1To24AndLeavesRow25) {
    m.console().set_cell(1, 25, {'C', 0x1E});
    m.console().set_cell(5, 3, {'x', 0x4F});
    ClearScreen();
    for (int r = 1; r <= 24; ++r) {
        EXPECT_EQ(cells(con(), r), std::string(80, ' ')) << r;
        EXPECT_EQ(con().cell(80, r).attr, 0x07) << r;
    }
    EXPECT_EQ(con().cell(1, 25).ch, 'C');
    EXPECT_EQ(con().cell(1, 25).attr, 0x1E);
    EXPECT_EQ(con().col(), 1);
    EXPECT_EQ(con().row(), 25);
    EXPECT_EQ(con().scrolls(), 0u);
    EXPECT_EQ(con().fg(), 7);
    EXPECT_EQ(con().bg(), 0);
}

// Only 1 selects the information variant; both leave the cursor at (79, 2)
// in light cyan on blue, the title cyan and the frame white.
TEST_F(Screen, DrawTextDrawsLogoForAnyValueButOneAndEndsBehindTheTitle) {
    struct Case {
        int arg;
        bool info;
    } cases[] = {{0, false}, {1, true}, {2, false}, {-1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        ClearScreen();
        DrawText(c.arg);
        const char* expect[14] = {MAIN_ROW_1.s,  MAIN_ROW_2.s,  MAIN_ROW_3.s,  nullptr,
                                  nullptr,       nullptr,       nullptr,       nullptr,
                                  nullptr,       MAIN_ROW_10.s, MAIN_ROW_11.s, MAIN_ROW_12.s,
                                  MAIN_ROW_13.s, MAIN_ROW_14.s};
        const char* info[] = {INFO_ROW_4.s, INFO_ROW_5.s, INFO_ROW_6.s,
                              INFO_ROW_7.s, INFO_ROW_8.s, INFO_ROW_9.s};
        const char* logo[] = {LOGO_ROW_4.s, LOGO_ROW_5.s, LOGO_ROW_6.s,
                              LOGO_ROW_7.s, LOGO_ROW_8.s, LOGO_ROW_9.s};
        for (int r = 4; r <= 9; ++r) expect[r - 1] = c.info ? info[r - 4] : logo[r - 4];
        for (int r = 1; r <= 14; ++r) EXPECT_EQ(cells(con(), r), expect[r - 1]) << "row " << r;
        EXPECT_EQ(con().col(), 79);
        EXPECT_EQ(con().row(), 2);
        EXPECT_EQ(con().fg(), 11);
        EXPECT_EQ(con().bg(), 1);
        for (int col = 1; col <= 80; ++col) {
            EXPECT_EQ(fg_at(con(), col, 2), (col >= 4 && col <= 78) ? 11 : 15) << col;
        }
        for (int r = 1; r <= 14; ++r) {
            if (r != 2) {
                EXPECT_EQ(fg_at(con(), 40, r), 15) << r;
            }
            EXPECT_EQ(bg_at(con(), 1, r), 1) << r;
        }
        EXPECT_EQ(cells(con(), 15), std::string(80, ' '));
    }
}

// Redrawing the main screen leaves nothing of an earlier status text.
TEST_F(Screen, InformationScreenOverLogoLeavesNoEarlierText) {
    DrawText(0);
    con_goto(4, 13);
    con_write("The ROM file size is over 64K.");
    DrawText(1);
    EXPECT_EQ(cells(con(), 13), MAIN_ROW_13.s);
    const char* info[] = {INFO_ROW_4.s, INFO_ROW_5.s, INFO_ROW_6.s,
                          INFO_ROW_7.s, INFO_ROW_8.s, INFO_ROW_9.s};
    for (int r = 4; r <= 9; ++r) EXPECT_EQ(cells(con(), r), info[r - 4]) << r;
}

// The usage screen ends with a line feed that keeps the column: (1, 12).
TEST_F(Screen, DrawText2EndsAtColumn1Row12InGreyOnBlue) {
    ClearScreen();
    DrawText2();
    EXPECT_EQ(con().col(), 1);
    EXPECT_EQ(con().row(), 12);
    EXPECT_EQ(con().fg(), 7);
    EXPECT_EQ(con().bg(), 1);
    EXPECT_EQ(cells(con(), 3), USAGE_ROW_3.s);
    EXPECT_EQ(cells(con(), 11), std::string(80, ' '));
    EXPECT_EQ(bg_at(con(), 1, 11), 0);
    EXPECT_EQ(con().scrolls(), 0u);
}

// Hiding sets the cursor-off bit over scan lines 11 to 12; showing gives
// lines 11 to 12 whatever shape the cursor had.
TEST_F(Screen, ChgCursorHidesWith2BhAndShowsLines11To12) {
    m.console().set_shape(0x06, 0x07);
    chg_cursor(0);
    EXPECT_EQ(con().start_line(), 0x2B);
    EXPECT_EQ(con().end_line(), 0x0C);
    EXPECT_FALSE(con().cursor_visible());
    chg_cursor(1);
    EXPECT_EQ(con().start_line(), 0x0B);
    EXPECT_EQ(con().end_line(), 0x0C);
    EXPECT_TRUE(con().cursor_visible());
}

// getfun_key gives the scan code: the same 15h for y and Shift-Y.
TEST(ScreenKey, GetfunKeyGivesTheScanCodeWhateverTheShiftState) {
    struct Case {
        const char* key;
        uint8_t scan;
    } cases[] = {{"y", 0x15}, {"Y", 0x15}, {"n", 0x31}, {"enter", 0x1C}, {"esc", 0x01}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        sim::Config cfg;
        cfg.key = sim::parse_key(c.key);
        sim::Machine m(cfg);
        simhost::Bind bind(m);
        EXPECT_EQ(getfun_key(), c.scan);
    }
}

}  // namespace
