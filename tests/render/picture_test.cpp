// Pictures of the text screen: the console font through its Unicode table,
// the 16 VGA colours, the ninth dot column, the cursor, and PNG files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/render/screen_fixture.h"
#include "tools/render/font.h"
#include "tools/render/picture.h"

namespace {

using render::Image;
using render::Rgb;
using render::Screen;
using namespace render_test;

constexpr Rgb kBlue{0x00, 0x00, 0xAA};
constexpr Rgb kWhite{0xFF, 0xFF, 0xFF};
constexpr Rgb kYellow{0xFF, 0xFF, 0x55};
constexpr Rgb kLightRed{0xFF, 0x55, 0x55};
constexpr Rgb kRed{0xAA, 0x00, 0x00};
constexpr Rgb kGrey{0xAA, 0xAA, 0xAA};
constexpr Rgb kBlack{0x00, 0x00, 0x00};

// How many pixels of a 9x16 cell have colour `c`.
int count_in_cell(const Image& img, int col, int row, Rgb c) {
    int n = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 9; ++x) n += img.at((col - 1) * 9 + x, (row - 1) * 16 + y) == c;
    return n;
}

// ---------------------------------------------------------------- the font
// Locks out a font read in the wrong order: its glyphs are not in CP437 order.
TEST(ConsoleFont, GlyphsOfTheScreensAreFoundThroughTheUnicodeTable) {
    const render::Font& f = render::default_font();
    EXPECT_EQ(f.width, 8);
    EXPECT_EQ(f.height, 16);
    std::string used =
        "\xC9\xBB\xC8\xBC\xCD\xBA\xCC\xB9\xC7\xB6\xC4\xB3\xDA\xBF\xC0\xD9\xB0\xB1\xDB\xF9";
    for (int c = 0x20; c < 0x7F; ++c) used.push_back(static_cast<char>(c));
    for (char c : used)
        EXPECT_GE(f.cp437[static_cast<uint8_t>(c)], 0) << "no glyph for " << int(uint8_t(c));
    // This font does not keep "╔" at its CP437 place: a lookup by position would draw another
    // glyph.
    EXPECT_NE(f.cp437[0xC9], 0xC9);
    // The full block fills its cell; the blank fills nothing.
    int full = 0, blank = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) {
            full += f.pixel(0xDB, x, y);
            blank += f.pixel(' ', x, y);
        }
    EXPECT_EQ(full, 128);
    EXPECT_EQ(blank, 0);
    // A control byte in a cell is drawn as its VGA glyph, not left blank:
    // a line feed written as a character shows as the inverse circle.
    for (int code = 1; code < 0x20; ++code) {
        int lit = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 8; ++x) lit += f.pixel(uint8_t(code), x, y);
        EXPECT_GT(lit, 0) << "code " << code << " drawn blank";
    }
}

// A two-glyph PSF2 font: glyph 0 lists U+2588 (the full block), glyph 1 "A".
std::vector<uint8_t> tiny_psf2() {
    return {0x72, 0xB5, 0x4A, 0x86, 0,   0,    0,   0,    32,   0,   0, 0, 1, 0, 0, 0,  // header
            2,    0,    0,    0,    2,   0,    0,   0,    2,    0,   0, 0, 8, 0, 0, 0,  //
            0xFF, 0xFF, 0x18, 0x24,  // glyph 0, glyph 1 (2 rows each)
            0xE2, 0x96, 0x88, 0xFF, 'A', 0xFE, 'A', 0xCC, 0x81, 0xFF};  // the Unicode table
}

TEST(ConsoleFont, Psf2FontsAreParsedWithTheirUnicodeTable) {
    const render::Font f = render::parse_psf(tiny_psf2(), "tiny");
    EXPECT_EQ(f.height, 2);
    EXPECT_EQ(f.cp437[0xDB], 0);
    EXPECT_EQ(f.cp437['A'], 1);
    EXPECT_EQ(f.cp437['B'], -1);  // not in the font: drawn blank
    EXPECT_TRUE(f.pixel(0xDB, 7, 1));
    EXPECT_TRUE(f.pixel('A', 3, 0));
    EXPECT_FALSE(f.pixel('A', 0, 0));
}

TEST(ConsoleFont, BrokenFontsAreRefusedByName) {
    EXPECT_THROW(render::parse_psf({1, 2, 3, 4}, "junk"), std::runtime_error);
    std::vector<uint8_t> cut = tiny_psf2();
    cut.resize(33);
    EXPECT_THROW(render::parse_psf(cut, "cut"), std::runtime_error);
    EXPECT_THROW(render::load_font("/nonexistent/font.psf.gz"), std::runtime_error);
}

// ---------------------------------------------------------------- drawing
class Picture : public ::testing::Test {
  protected:
    Screen s = bar_screen();
    void SetUp() override {
        s.write(4, 11, "\xDB", kYellowOnBlue);
        s.write(5, 11, "\xDB", kWhiteOnBlue);
        s.write(6, 11, "\xDB", kRedOnBlue);
        s.write(17, 9, "*", kLightRedOnBlue);
    }
};

TEST_F(Picture, CellsShowTheirTextColours) {
    const Image img = render::render_screen(s, render::default_font());
    ASSERT_EQ(img.width, 720);
    ASSERT_EQ(img.height, 400);
    EXPECT_EQ(count_in_cell(img, 4, 11, kYellow), 144);  // drawn bar cells, all 9 columns
    EXPECT_EQ(count_in_cell(img, 5, 11, kWhite), 144);
    EXPECT_EQ(count_in_cell(img, 6, 11, kRed), 144);
    EXPECT_EQ(count_in_cell(img, 2, 11, kBlue), 144);    // a blank on blue
    EXPECT_EQ(count_in_cell(img, 40, 20, kBlack), 144);  // the cleared screen
    // An empty bar cell "░": white dots on blue.
    const int shade = count_in_cell(img, 7, 11, kWhite);
    EXPECT_GT(shade, 16);
    EXPECT_EQ(shade + count_in_cell(img, 7, 11, kBlue), 144);
    // The failed verify marker and the status text in light red.
    EXPECT_GT(count_in_cell(img, 17, 9, kLightRed), 0);
    EXPECT_GT(count_in_cell(img, 4, 13, kLightRed), 0);
}

// Locks out broken box lines in 720-pixel pictures (and shaded blocks that bleed).
TEST_F(Picture, NinthColumnRepeatsTheEighthOnlyForLineGraphics) {
    const Image img = render::render_screen(s, render::default_font());
    auto column = [&](int col, int row, int x) {
        std::vector<Rgb> v;
        for (int y = 0; y < 16; ++y) v.push_back(img.at((col - 1) * 9 + x, (row - 1) * 16 + y));
        return v;
    };
    // "═" (CDh) at (2, 1) and "─" (C4h) at (5, 10): lines run on into the ninth column.
    EXPECT_EQ(column(2, 1, 8), column(2, 1, 7));
    EXPECT_NE(column(2, 1, 8), std::vector<Rgb>(16, kBlue));
    EXPECT_EQ(column(5, 10, 8), column(5, 10, 7));
    // "░" (B0h) and "║" (BAh) lie outside C0h-DFh: their ninth column is background.
    EXPECT_EQ(column(7, 11, 8), std::vector<Rgb>(16, kBlue));
    EXPECT_EQ(column(1, 11, 8), std::vector<Rgb>(16, kBlue));
}

TEST_F(Picture, EightDotCellsMakeA640PixelPicture) {
    const Image img = render::render_screen(s, render::default_font(), false);
    EXPECT_EQ(img.width, 640);
    EXPECT_EQ(img.height, 400);
    EXPECT_EQ(img.at(3 * 8, 10 * 16), kYellow);
}

TEST_F(Picture, VisibleCursorCoversItsScanLinesInTheCellsColour) {
    s.cursor_visible = true;
    s.cursor_col = 1;
    s.cursor_row = 15;
    s.start_line = 0x0B;
    s.end_line = 0x0C;
    const Image shown = render::render_screen(s, render::default_font());
    for (int y = 0; y < 16; ++y) {
        const Rgb want = y == 11 || y == 12 ? kGrey : kBlack;
        for (int x = 0; x < 9; ++x) EXPECT_EQ(shown.at(x, 14 * 16 + y), want) << x << "," << y;
    }
    s.cursor_visible = false;
    const Image hidden = render::render_screen(s, render::default_font());
    EXPECT_EQ(count_in_cell(hidden, 1, 15, kBlack), 144);
}

TEST_F(Picture, PngFileHoldsThePixelsDrawn) {
    const std::string path =
        testing::TempDir() + "render_picture_" + std::to_string(getpid()) + ".png";
    render::save_screenshot(s, path);
    const Image back = render::read_png(path);
    std::filesystem::remove(path);
    ASSERT_EQ(back.width, 720);
    ASSERT_EQ(back.height, 400);
    EXPECT_EQ(count_in_cell(back, 4, 11, kYellow), 144);
    EXPECT_EQ(count_in_cell(back, 6, 11, kRed), 144);
    EXPECT_TRUE(back.pixels == render::render_screen(s, render::default_font()).pixels);
}

TEST_F(Picture, UnwritablePathIsReportedByName) {
    try {
        render::save_screenshot(s, "/nonexistent-dir/x.png");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent-dir/x.png"), std::string::npos);
    }
}

}  // namespace
