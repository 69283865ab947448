// The fixed screens' cells: labels, frame and bar where the field map puts
// them, in the code page 437 bytes the screen shows.
#include <gtest/gtest.h>

#include <string>

#include "screen/fields.h"
#include "screen/templates.h"
#include "tests/support/cp437_text.h"

namespace {

using namespace velmorak;

// Byte at 1-based column `col` of a row.
template <size_t N>
uint8_t at(const cp437::Text<N>& row, int col) {
    return (uint8_t)row.s[col - 1];
}

template <size_t N>
std::string cols(const cp437::Text<N>& row, int first, int last) {
    return std::string(row.s + first - 1, row.s + last);
}

// The screen texts are turned into code page 437 bytes by the compile-time
// table of screen/cp437.h; a slip in it would put a wrong character on every
// cell that uses the glyph. glibc's own CP437 table must agree with it.
TEST(Templates, GlyphTableAgreesWithCodePage437) {
    for (const cp437::Glyph& g : cp437::GLYPHS) {
        const std::string text = testsupport::cp437_text(std::string(1, (char)g.byte));
        ASSERT_EQ(text.size(), 3u) << std::hex << int(g.byte);
        const uint32_t cp = uint32_t(text[0] & 0x0F) << 12 | uint32_t(text[1] & 0x3F) << 6 |
                            uint32_t(text[2] & 0x3F);
        EXPECT_EQ(cp, g.code_point) << std::hex << "byte " << int(g.byte);
    }
}

// Each frame row, read as the user sees it: its corners or junctions and the
// line or the blank between them.
TEST(Templates, FrameRowsAreDrawnWithTheirBoxCharacters) {
    struct Case {
        const char* name;
        const char* s;
        const char *left, *fill, *right;
    } cases[] = {
        {"main 1", MAIN_ROW_1.s, "╔", "═", "╗"},     {"main 3", MAIN_ROW_3.s, "╠", "═", "╣"},
        {"main 14", MAIN_ROW_14.s, "╚", "═", "╝"},   {"usage 4", USAGE_ROW_4.s, "╟", "─", "╢"},
        {"usage 10", USAGE_ROW_10.s, "╚", "═", "╝"}, {"main 13", MAIN_ROW_13.s, "║", " ", "║"},
        {"usage 3", USAGE_ROW_3.s, "║", " ", "║"},   {"logo 9", LOGO_ROW_9.s, "║", " ", "║"},
    };
    for (const Case& c : cases) {
        std::string want = c.left;
        for (int col = 2; col <= 79; ++col) want += c.fill;
        want += c.right;
        EXPECT_EQ(testsupport::cp437_text(std::string_view(c.s, 80)), want) << c.name;
    }
}

// The progress bar cells are addressed as columns 4 to 77 of row 11.
TEST(Templates, ProgressBarLineHoldsShadeCellsAtColumns4To77) {
    for (const auto* row : {&MAIN_ROW_11, &PROGRESS_BAR_EMPTY}) {
        EXPECT_EQ(at(*row, 1), 0xBA);
        EXPECT_EQ(at(*row, 2), ' ');
        EXPECT_EQ(at(*row, 3), 0xB3);
        for (int col = BAR_FIRST_COL; col <= BAR_LAST_COL; ++col) EXPECT_EQ(at(*row, col), 0xB0);
        EXPECT_EQ(at(*row, 78), 0xB3);
        EXPECT_EQ(at(*row, 80), 0xBA);
    }
    EXPECT_EQ(at(MAIN_ROW_10, 3), 0xDA);
    EXPECT_EQ(at(MAIN_ROW_10, 78), 0xBF);
    EXPECT_EQ(at(MAIN_ROW_12, 3), 0xC0);
    EXPECT_EQ(at(MAIN_ROW_12, 78), 0xD9);
    EXPECT_EQ(at(BAR_CELL, 1), 0xDB);
}

// Field positions are only right if the labels stand where the map says.
TEST(Templates, InformationLabelsLineUpWithTheFieldMap) {
    EXPECT_EQ(cols(INFO_ROW_4, 4, 14), "File Name :");
    EXPECT_EQ(cols(INFO_ROW_5, 4, 14), "Check Sum :");
    EXPECT_EQ(cols(INFO_ROW_4, 42, 55), "Project Name :");
    EXPECT_EQ(cols(INFO_ROW_5, 42, 55), "Old ITE Ver  :");
    EXPECT_EQ(cols(INFO_ROW_6, 42, 55), "Update Ver   :");
    EXPECT_EQ(cols(INFO_ROW_9, 42, 55), "Flash Bytes  :");
    EXPECT_EQ(cols(INFO_ROW_7, 4, 15), "Erase Blocks");
    EXPECT_EQ(cols(INFO_ROW_8, 4, 15), "Program Data");
    EXPECT_EQ(cols(INFO_ROW_9, 4, 15), "Verify  Data");
    // Every field's room is blank.
    EXPECT_EQ(cols(INFO_ROW_4, FILE_NAME_COL, 41), std::string(26, ' '));
    EXPECT_EQ(cols(INFO_ROW_5, CHECK_SUM_COL, 41), std::string(26, ' '));
    EXPECT_EQ(cols(INFO_ROW_4, PROJECT_NAME_COL, 79), std::string(23, ' '));
    EXPECT_EQ(cols(INFO_ROW_6, UPDATE_VER_COL, 79), std::string(24, ' '));
    EXPECT_EQ(cols(INFO_ROW_9, FLASH_BYTES_COL, 79), std::string(23, ' '));
}

// One dot cell per Block 0 to 15 on each marker row.
TEST(Templates, MarkerRowsHoldSixteenDotsFromColumn17) {
    for (const auto* row : {&INFO_ROW_7, &INFO_ROW_8, &INFO_ROW_9}) {
        EXPECT_EQ(at(*row, MARKER_COL_0 - 1), ' ');
        for (int b = 0; b < 16; ++b) EXPECT_EQ(at(*row, MARKER_COL_0 + b), 0xF9) << b;
        EXPECT_EQ(at(*row, MARKER_COL_0 + 16), ' ');
    }
}

// The overprint must match row 2 cell for cell, or the title would change.
TEST(Templates, TitleOverprintRepeatsRow2FromColumn4) {
    EXPECT_EQ(cols(MAIN_ROW_2, TITLE_COL, TITLE_COL + 74), std::string(TITLE_OVERPRINT.s));
    EXPECT_EQ(at(MAIN_ROW_2, 79), ' ');
}

}  // namespace
