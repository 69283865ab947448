// The console's formatter, against a capture of the backend primitive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace {
std::string captured;
// How many characters stood written each time the visible cursor was put,
// and at each line feed.
std::vector<size_t> shown_after;
std::vector<size_t> line_feeds;
}  // namespace

namespace velmorak {
void con_put_char(uint8_t ch) {
    captured.push_back((char)ch);
}
void con_line_feed() {
    line_feeds.push_back(captured.size());
}
void con_show_position() {
    shown_after.push_back(captured.size());
}
}  // namespace velmorak

namespace {

using velmorak::con_write;

class ConsoleFormat : public ::testing::Test {
  protected:
    void SetUp() override {
        captured.clear();
        shown_after.clear();
        line_feeds.clear();
    }
};

// Hex output: a wrong digit set, leading zeros or a sign would show on the
// Check Sum field.
TEST_F(ConsoleFormat, HexIsUpperCaseUnsigned16BitWithoutLeadingZeros) {
    struct Case {
        const char* fmt;
        uint16_t value;
        const char* shown;
    } cases[] = {
        {"%X", 0x0000, "0"},       {"%X", 0x0ABC, "ABC"},    {"0%X", 0x0ABC, "0ABC"},
        {"000%X", 0x000F, "000F"}, {"00%X", 0x00FF, "00FF"}, {"%X", 0x7FFF, "7FFF"},
        {"%X", 0x8000, "8000"},    {"%X", 0xFFFF, "FFFF"},
    };
    for (const Case& c : cases) {
        captured.clear();
        con_write(c.fmt, c.value);
        EXPECT_EQ(captured, c.shown) << c.fmt << " " << c.value;
    }
}

// A negative 16-bit sum promoted to int must still print as its 16 bits.
TEST_F(ConsoleFormat, HexOfNegativeSixteenBitValueShowsItsOwnFourDigits) {
    int16_t sum = (int16_t)0x8001;
    con_write("%X", (uint16_t)sum);
    EXPECT_EQ(captured, "8001");
}

// The Flash Bytes field: a shorter count must blank what a longer one left.
TEST_F(ConsoleFormat, CountIsLeftAlignedAndBlankFilledToEightCells) {
    struct Case {
        uint32_t value;
        const char* shown;
    } cases[] = {
        {0, "0       "},     {885, "885     "},      {20000, "20000   "},
        {65536, "65536   "}, {12345678, "12345678"}, {4294967295u, "4294967295"},
    };
    for (const Case& c : cases) {
        captured.clear();
        con_write("%-8.0f", c.value);
        EXPECT_EQ(captured, c.shown) << c.value;
    }
}

// Bytes above 7Fh (code page 437 glyphs, odd file names) pass unchanged.
TEST_F(ConsoleFormat, StringsAndLiteralTextPassEveryByteUnchanged) {
    con_write("1.00.%s", "07");
    EXPECT_EQ(captured, "1.00.07");
    captured.clear();
    const char glyphs[] = {(char)0xC9, (char)0xDB, (char)0xFF, 'a', 0};
    con_write("%s", glyphs);
    EXPECT_EQ(captured, std::string(glyphs));
    captured.clear();
    con_write("Can not open file !\n");
    EXPECT_EQ(captured, "Can not open file !");
    EXPECT_EQ(line_feeds, std::vector<size_t>{19}) << "the format's line feed moves";
}

// A string from the image or the EC is drawn, never obeyed: its line feeds
// and other control bytes are character cells. Locks out a "VER:" string
// of line feeds that writes digits down across the frame (and an image
// that places any text anywhere on the screen).
TEST_F(ConsoleFormat, ControlBytesInAStringAreCharacters) {
    con_write("%s", "\n1\n2\x07\r\x1B");
    EXPECT_EQ(captured, "\n1\n2\x07\r\x1B");
    EXPECT_TRUE(line_feeds.empty());
    captured.clear();
    con_write("x\n%s\n", "\n");
    EXPECT_EQ(captured, "x\n");
    EXPECT_EQ(line_feeds, (std::vector<size_t>{1, 2}));
}

// A '%' that starts no known conversion consumes no argument.
TEST_F(ConsoleFormat, UnknownConversionIsWrittenAsText) {
    con_write("%d %s", "x");
    EXPECT_EQ(captured, "%d x");
}

// The DOS console moves the visible cursor only when asked: once per write,
// after its last character, whatever the write holds (an empty one too).
TEST_F(ConsoleFormat, VisibleCursorIsPutOnceAfterTheLastCharacter) {
    con_write("%-8.0f|%X|%s", (uint32_t)65536, 0xABCDu, "LX401");
    con_write("");
    con_write("\n");
    EXPECT_EQ(shown_after, (std::vector<size_t>{8 + 1 + 4 + 1 + 5, 19, 19}));
}

}  // namespace
