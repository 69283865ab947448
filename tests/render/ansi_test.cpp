// The terminal picture of the text screen: code page 437 through iconv, the
// 16 colours as SGR codes, and only changed cells after the first frame.
#include <gtest/gtest.h>

#include "tests/render/screen_fixture.h"
#include "tools/render/ansi.h"
#include "tools/render/cp437.h"

namespace {

using render::AnsiRenderer;
using render::Screen;
using namespace render_test;

// ---------------------------------------------------------------- code page 437
struct GlyphCase {
    uint8_t code;
    const char* utf8;
};

// Locks out a wrong table: each glyph the screens draw, as the terminal must show it.
TEST(Cp437, GlyphsOfTheScreensComeOutAsTheirUnicodeCharacters) {
    const GlyphCase cases[] = {
        {0xC9, "╔"}, {0xBB, "╗"}, {0xC8, "╚"}, {0xBC, "╝"}, {0xCD, "═"}, {0xBA, "║"},
        {0xCC, "╠"}, {0xB9, "╣"}, {0xC7, "╟"}, {0xB6, "╢"}, {0xC4, "─"}, {0xB3, "│"},
        {0xDA, "┌"}, {0xBF, "┐"}, {0xC0, "└"}, {0xD9, "┘"}, {0xB0, "░"}, {0xB1, "▒"},
        {0xDB, "█"}, {0xF9, "∙"}, {'A', "A"},  {'*', "*"},  {0x82, "é"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(render::cp437_glyph(c.code), c.utf8) << "code " << int(c.code);
        EXPECT_EQ(render::cp437_utf8(c.code), c.utf8) << "code " << int(c.code);
    }
    EXPECT_EQ(render::cp437_unicode(0xDB), U'\u2588');
}

// Locks out control bytes reaching the terminal, where they would move its
// cursor, and a control byte on the screen drawn as a blank, where VGA text
// mode draws its glyph (a line feed written as a character shows as "◙").
TEST(Cp437, ControlCodesShowAsTheirVgaGlyphs) {
    const GlyphCase cases[] = {
        {0x00, " "}, {0x01, "☺"}, {0x07, "•"}, {0x08, "◘"}, {0x09, "○"}, {0x0A, "◙"},
        {0x0D, "♪"}, {0x10, "►"}, {0x1A, "→"}, {0x1B, "←"}, {0x1F, "▼"}, {0x7F, "⌂"},
    };
    for (const auto& c : cases) EXPECT_EQ(render::cp437_glyph(c.code), c.utf8) << int(c.code);
    for (int code = 1; code < 0x20; ++code) {
        const std::string_view g = render::cp437_glyph(uint8_t(code));
        EXPECT_GE(uint8_t(g[0]), 0x80) << "code " << code << " reaches the terminal as a control";
    }
    EXPECT_EQ(render::cp437_to_utf8("a\x1b\xDB\n"), "a←█◙");
}

// ---------------------------------------------------------------- frames
TEST(AnsiFrame, FirstFrameDrawsEveryCellWithItsColours) {
    AnsiRenderer r;
    const std::string out = r.frame(bar_screen());
    std::string row1 = "\x1b[1;1H\x1b[97;44m╔";
    for (int i = 0; i < 78; ++i) row1 += "═";
    row1 += "╗";
    EXPECT_EQ(out.find(row1), 0u);
    std::string bar = "\x1b[11;1H║ │";  // same colours as row 10: no SGR
    for (int i = 0; i < 74; ++i) bar += "░";
    bar += "│ ║";
    EXPECT_NE(out.find(bar), std::string::npos);
    EXPECT_NE(out.find("║  \x1b[91;44mProgram....  \x1b[97;44m"), std::string::npos);
    EXPECT_NE(out.find("\x1b[2;1H\x1b[37;40m  "), std::string::npos);  // grey on black
    // Hidden cursor, colours reset after the cells.
    EXPECT_EQ(out.substr(out.size() - 10), "\x1b[0m\x1b[?25l");
}

// Locks out full redraws (slow, flickering) and lost updates.
TEST(AnsiFrame, LaterFramesRedrawOnlyTheChangedCells) {
    AnsiRenderer r;
    Screen s = bar_screen();
    r.frame(s);
    EXPECT_EQ(r.frame(s), "");

    s.write(4, 11, "\xDB\xDB", kYellowOnBlue);
    EXPECT_EQ(r.frame(s), "\x1b[11;4H\x1b[93;44m██\x1b[0m");

    s.write(4, 11, "\xDB", kWhiteOnBlue);
    s.write(5, 11, "\xDB", kRedOnBlue);
    s.write(77, 11, "\xDB", kYellowOnBlue);
    EXPECT_EQ(r.frame(s), "\x1b[11;4H\x1b[97;44m█\x1b[31;44m█\x1b[11;77H\x1b[93;44m█\x1b[0m");

    // A cell at column 80 leaves a pending wrap: the next cell is placed anew.
    s.write(80, 12, "*", kYellowOnBlue);
    s.write(1, 13, "*", kYellowOnBlue);
    EXPECT_EQ(r.frame(s), "\x1b[12;80H\x1b[93;44m*\x1b[13;1H*\x1b[0m");
}

TEST(AnsiFrame, VisibleCursorIsPlacedWhereTheScreenHasIt) {
    AnsiRenderer r;
    Screen s = bar_screen();
    s.cursor_visible = true;
    s.cursor_col = 1;
    s.cursor_row = 12;
    const std::string first = r.frame(s);
    EXPECT_EQ(first.substr(first.size() - 13), "\x1b[12;1H\x1b[?25h");

    // Drawing hides it first, then puts it back.
    s.write(2, 13, "x", kYellowOnBlue);
    EXPECT_EQ(r.frame(s), "\x1b[?25l\x1b[13;2H\x1b[93;44mx\x1b[0m\x1b[12;1H\x1b[?25h");

    s.cursor_visible = false;
    EXPECT_EQ(r.frame(s), "\x1b[?25l");
}

TEST(AnsiFrame, ResetDrawsEverythingAgain) {
    AnsiRenderer r;
    const Screen s = bar_screen();
    const std::string first = r.frame(s);
    r.reset();
    EXPECT_EQ(r.frame(s), first);
}

// Locks out leaving the terminal on the alternate screen or without a cursor.
TEST(AnsiSession, EnterAndLeaveSwitchScreensAndCursor) {
    EXPECT_EQ(render::ansi_enter(), "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J");
    EXPECT_STREQ(render::ansi_leave(), "\x1b[0m\x1b[?25h\x1b[?1049l");
}

TEST(AnsiDump, FinalScreenStopsAtTheLastRowInUse) {
    const std::string out = render::ansi_dump(bar_screen());
    size_t lines = 0;
    for (char c : out) lines += c == '\n';
    EXPECT_EQ(lines, 14u);
    EXPECT_EQ(out.find("\x1b[97;44m╔"), 0u);
}

// Locks out a cut value that reads as whole ("Project Name : LX40").
TEST(AnsiDump, ALineCutAtTheTerminalsEdgeEndsInAMark) {
    Screen s;
    for (auto& c : s.cells) c = sim::Cell{' ', kGreyOnBlack};
    s.write(1, 1, "Project Name : LX401", kGreyOnBlack);
    s.write(1, 2, "ABCD", kGreyOnBlack);
    s.write(1, 3, "ABCD", kGreyOnBlack);
    s.write(6, 3, " ", kWhiteOnBlue);  // a blank that shows by its colour
    const std::string out = render::ansi_dump(s, 5);
    EXPECT_EQ(out,
              "\x1b[37;40mProj\u2026\x1b[0m\n"
              "\x1b[37;40mABCD \x1b[0m\n"
              "\x1b[37;40mABCD\u2026\x1b[0m\n");
    EXPECT_EQ(render::ansi_dump(s).find("\u2026"), std::string::npos);  // nothing cut at 80
}

}  // namespace
