// The text console: writing, wrap, line feed, scrolling and the counters
// that prove a run never scrolled or wrote row 25.
#include <gtest/gtest.h>

#include "sim/machine.h"

namespace {

using sim::Console;

void write(Console& c, const std::string& s) {
    for (char ch : s) c.put_char(static_cast<uint8_t>(ch));
}

// Locks out a console that starts elsewhere than a cleared DOS screen.
TEST(Console, StartsClearedGreyOnBlackWithTheUnderlineCursorHome) {
    Console c;
    EXPECT_EQ(c.col(), 1);
    EXPECT_EQ(c.row(), 1);
    EXPECT_EQ(c.fg(), 7);
    EXPECT_EQ(c.bg(), 0);
    EXPECT_EQ(c.start_line(), 0x06);
    EXPECT_EQ(c.end_line(), 0x07);
    EXPECT_TRUE(c.cursor_visible());
    EXPECT_EQ(c.cell(80, 25).ch, ' ');
    EXPECT_EQ(c.cell(80, 25).attr, 0x07);
}

struct MoveCase {
    const char* name;
    int col, row;      // cursor before
    std::string text;  // written there
    int end_col, end_row;
    uint32_t scrolls, row25;
};

class ConsoleMoves : public ::testing::TestWithParam<MoveCase> {};

// Locks out a wrong wrap column, a line feed that returns the carriage,
// scrolling at the wrong moment and a row-25 count that misses writes.
TEST_P(ConsoleMoves, CursorWrapsFeedsAndScrollsAsTheBiosDoes) {
    const MoveCase& k = GetParam();
    Console c;
    c.go_to(k.col, k.row);
    write(c, k.text);
    EXPECT_EQ(c.col(), k.end_col);
    EXPECT_EQ(c.row(), k.end_row);
    EXPECT_EQ(c.scrolls(), k.scrolls);
    EXPECT_EQ(c.row25_writes(), k.row25);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConsoleMoves,
    ::testing::Values(MoveCase{"plain", 4, 13, "abc", 7, 13, 0, 0},
                      MoveCase{"wrap_after_80", 79, 2, "ab", 1, 3, 0, 0},
                      MoveCase{"line_feed_keeps_column", 10, 5, "x\n", 11, 6, 0, 0},
                      MoveCase{"feed_past_25_scrolls", 3, 25, "\n", 3, 25, 1, 0},
                      MoveCase{"wrap_past_25_scrolls", 80, 25, "z", 1, 25, 1, 1},
                      MoveCase{"row_25_counted", 1, 25, "abcd", 5, 25, 0, 4},
                      MoveCase{"two_feeds_two_scrolls", 1, 24, "\n\n\n", 1, 25, 2, 0}),
    [](const auto& tc) { return std::string(tc.param.name); });

// Locks out cells written without the current colours, and a scroll that
// does not move the rows up.
TEST(Console, WritesInCurrentColoursAndScrollMovesRowsUp) {
    Console c;
    c.set_fg(14);
    c.set_bg(1);
    c.go_to(5, 2);
    write(c, "Q");
    EXPECT_EQ(c.cell(5, 2).ch, 'Q');
    EXPECT_EQ(c.cell(5, 2).attr, 0x1E);
    c.scroll_up();
    EXPECT_EQ(c.cell(5, 1).ch, 'Q');
    EXPECT_EQ(c.cell(5, 2).ch, ' ');
    EXPECT_EQ(c.cell(5, 25).attr, 0x07);
}

// Locks out writes outside the screen landing in some other cell.
TEST(Console, WritesOffTheScreenAreCountedAndNotStored) {
    Console c;
    c.go_to(0, 3);
    write(c, "A");
    c.set_cell(81, 1, sim::Cell{'B', 0x07});
    EXPECT_EQ(c.off_screen_writes(), 2u);
    for (int col = 1; col <= 80; ++col) {
        EXPECT_EQ(c.cell(col, 3).ch, ' ');
        EXPECT_EQ(c.cell(col, 1).ch, ' ');
    }
    EXPECT_THROW(c.cell(0, 1), std::out_of_range);
}

// Locks out a hidden cursor that is still reported visible (bit 5 of the
// start line hides it).
TEST(Console, StartLineBit5HidesTheCursor) {
    Console c;
    uint64_t g = c.generation();
    c.set_shape(0x20, 0x00);
    EXPECT_FALSE(c.cursor_visible());
    c.set_shape(0x0B, 0x0C);
    EXPECT_TRUE(c.cursor_visible());
    EXPECT_GT(c.generation(), g);
}

}  // namespace
