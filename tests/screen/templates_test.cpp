// The fixed screens' cells: labels, frame and bar where the field map puts
// them, in the code page 437 bytes the screen shows.
#include <gtest/gtest.h>

#include <string>

#include "screen/fields.h"
#include "screen/templates.h"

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

// A glyph table slip would put a wrong character on every frame cell.
TEST(Templates, FrameRowsUseTheirCodePage437Bytes) {
    struct Case {
        const char* name;
        const char* s;
        uint8_t left, fill, right;
    } cases[] = {
        {"main 1", MAIN_ROW_1.s, 0xC9, 0xCD, 0xBB},
        {"main 3", MAIN_ROW_3.s, 0xCC, 0xCD, 0xB9},
        {"main 14", MAIN_ROW_14.s, 0xC8, 0xCD, 0xBC},
        {"usage 4", USAGE_ROW_4.s, 0xC7, 0xC4, 0xB6},
        {"usage 10", USAGE_ROW_10.s, 0xC8, 0xCD, 0xBC},
        {"main 13", MAIN_ROW_13.s, 0xBA, ' ', 0xBA},
        {"usage 3", USAGE_ROW_3.s, 0xBA, ' ', 0xBA},
        {"logo 9", LOGO_ROW_9.s, 0xBA, ' ', 0xBA},
    };
    for (const Case& c : cases) {
        EXPECT_EQ((uint8_t)c.s[0], c.left) << c.name;
        for (int col = 2; col <= 79; ++col)
            EXPECT_EQ((uint8_t)c.s[col - 1], c.fill) << c.name << col;
        EXPECT_EQ((uint8_t)c.s[79], c.right) << c.name;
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

TEST(Templates, LogoIsDrawnWithFullBlocksAndShades) {
    EXPECT_EQ(cols(LOGO_ROW_4, 1, 8), std::string("\xBA    \xDB\xDB\xB1"));
    EXPECT_EQ(cols(LOGO_ROW_8, 6, 13), std::string("\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB"));
}

TEST(Templates, UsageRowsCarryTheirTextsAndTheLastEndsWithALineFeed) {
    EXPECT_EQ(cols(USAGE_ROW_6, 4, 27), "USAGE : VELMORAK romfile");
    EXPECT_EQ(cols(USAGE_ROW_8, 10, 44), "romfile - Specify the file to flash");
    EXPECT_EQ(cols(USAGE_ROW_2, 69, 79), "Rev : 1.5  ");
    EXPECT_EQ(USAGE_ROW_10.s[80], '\n');
    EXPECT_EQ(USAGE_ROW_10.s[81], 0);
}

}  // namespace
