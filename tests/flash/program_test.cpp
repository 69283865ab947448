// Block program and verify: the blank test, and one attempt at Block 0 right
// after its erase, on the simulated notebook.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "ec/flash_seq.h"
#include "tests/flash/flash_bench.h"

namespace {

using namespace velmorak;
using namespace flashtest;

const uint8_t CELL = 0xDB, EMPTY_CELL = 0xB0;

// ---------------------------------------------------------------- blank test

struct BlankCase {
    const char* name;
    int half;  // 1: str1, 2: str2, 0: none
    uint16_t index;
    int16_t result;
};

class CheckDataFFCase : public ::testing::TestWithParam<BlankCase> {};

// Locks out a blank test that misses a Half or the ends of a Half.
TEST_P(CheckDataFFCase, TellsAnAllFFBlockImageFromOneWithData) {
    const BlankCase& c = GetParam();
    FlashBench b(base_config(), make_image(10));
    far_fill(str1, 0xFF, 32768);
    far_fill(str2, 0xFF, 32768);
    if (c.half) far_put(c.half == 1 ? str1 : str2, c.index, 0xFE);
    EXPECT_EQ(CheckDataFF(), c.result);
    EXPECT_TRUE(b.log.all_writes().empty()) << "the blank test only reads the buffers";
}

INSTANTIATE_TEST_SUITE_P(Blank, CheckDataFFCase,
                         ::testing::Values(BlankCase{"all_FF", 0, 0, 0},
                                           BlankCase{"first_of_str1", 1, 0, 1},
                                           BlankCase{"last_of_str1", 1, 32767, 1},
                                           BlankCase{"first_of_str2", 2, 0, 1},
                                           BlankCase{"last_of_str2", 2, 32767, 1}),
                         [](const auto& tc) { return std::string(tc.param.name); });

// ---------------------------------------------------------------- one attempt

// Loads the block image into the Halves as the block loop does and erases
// Block 0, so the next call is one attempt.
void load_and_erase(const std::vector<uint8_t>& image) {
    std::vector<uint8_t> p = padded(image);
    for (uint32_t k = 0; k < 32768; ++k) {
        far_put(str1, k, p[k]);
        far_put(str2, k, p[32768 + k]);
    }
    far_fill(str3, 0xFF, 32768);
    far_fill(str4, 0xFF, 32768);
    blocknum = 0;
    SendEraseCmd(0);
}

// Locks out a per-byte pause, an extra status read per byte, and a pause
// between the program pass and the read-back: a ready EC costs exactly one
// status read and one transfer per data byte.
TEST(SpiProgram, CleanAttemptTakesTwoPortAccessesPerDataByte) {
    FlashBench b(base_config(), make_image(KB64));
    b.log.keep_reads(true);
    load_and_erase(make_image(KB64));
    size_t first = b.log.mark();
    EXPECT_EQ(SpiProgram(), 1);
    const auto& e = b.log.entries();
    // The program sequence's five bytes, then the data.
    size_t data0 = SIZE_MAX;
    for (size_t k = first; k < e.size() && data0 == SIZE_MAX; ++k)
        if (e[k].write && e[k].port == EC_DATA_PORT) data0 = k;
    size_t read_req = b.log.find_write(EC_CMD_PORT, CMD_FLASH_READ, 0, first);
    ASSERT_NE(data0, SIZE_MAX);
    ASSERT_NE(read_req, SIZE_MAX);
    // From the second data byte on (the first one waited for the erase).
    uint64_t program_accesses = 0, verify_accesses = 0;
    for (size_t k = data0 + 1; k < read_req - 1; ++k) program_accesses += e[k].repeat;
    // After the read request (03h, then the block number with its own status read).
    for (size_t k = read_req + 3; k < e.size(); ++k) verify_accesses += e[k].repeat;
    EXPECT_EQ(b.log.writes(EC_DATA_PORT).size(), 65536u);
    EXPECT_EQ(program_accesses, 2u * 65535);
    EXPECT_EQ(verify_accesses, 2u * 65536);
    EXPECT_EQ(b.log.reads(EC_DATA_PORT, first), 65536u);
    // No pause anywhere in the passes: virtual time is bus time plus the erase.
    EXPECT_LT(b.m.now_us() - e[data0].us, 2u * 65536 * 2 + 100);
}

// Locks out misplaced cells: 37 per Half after every 885th byte of that
// Half, the second Half's first at column 41 after its own 885th byte.
TEST(SpiProgram, ProgramPassLaysYellowCellsAtTheirColumns) {
    FlashBench b(base_config(), make_image(KB64));
    ScreenWatch w(b.m);
    load_and_erase(make_image(KB64));
    EXPECT_EQ(SpiProgram(), 1);
    w.finish();

    std::map<int, uint64_t> yellow_at;  // column -> bytes sent when it turned yellow
    std::map<int, uint8_t> verify_fg;
    for (const CellChange& c : w.bar) {
        if (c.ch == CELL && c.fg == 14 && c.read == 0) yellow_at.emplace(c.col, c.sent);
        if (c.ch == CELL && c.read > 0) verify_fg[c.col] = c.fg;
    }
    EXPECT_EQ(yellow_at.size(), 74u);
    EXPECT_EQ(yellow_at.begin()->first, 4);
    EXPECT_EQ(yellow_at.rbegin()->first, 77);
    EXPECT_EQ(yellow_at[4], 885u);
    EXPECT_EQ(yellow_at[40], 37u * 885);  // 32,745
    EXPECT_EQ(yellow_at[41], 32768u + 885);
    EXPECT_EQ(yellow_at[77], 32768u + 37 * 885);
    EXPECT_EQ(verify_fg.size(), 74u);
    for (auto [col, fg] : verify_fg) EXPECT_EQ(fg, 15) << "column " << col;

    // The bar's frame stays, and the verify marker is yellow.
    EXPECT_EQ(b.cell(1, 11).ch, 0xBA);
    EXPECT_EQ(b.cell(3, 11).ch, 0xB3);
    EXPECT_EQ(b.cell(78, 11).ch, 0xB3);
    EXPECT_EQ(b.cell(80, 11).ch, 0xBA);
    EXPECT_EQ(b.cell(17, 9).ch, '*');
    EXPECT_EQ(b.fg_at(17, 9), 14);
    std::string status;
    for (int c = 4; c < 17; ++c) status += static_cast<char>(b.cell(c, 13).ch);
    EXPECT_EQ(status, "Verify....   ");
    EXPECT_EQ(b.fg_at(4, 13), 12);
}

// Locks out an attempt that keeps cells of an earlier attempt: the empty bar
// is laid down before anything is sent.
TEST(SpiProgram, StartsFromTheEmptyBar) {
    FlashBench b(base_config(), make_image(100));
    ScreenWatch w(b.m);
    load_and_erase(make_image(100));
    SpiProgram();
    w.finish();
    ASSERT_FALSE(w.bar.empty());
    // The first changes are the reset: white empty cells, before the first data byte.
    int empties = 0;
    for (const CellChange& c : w.bar) {
        if (c.sent > 0) break;
        if (c.ch == EMPTY_CELL && c.fg == 15) ++empties;
    }
    EXPECT_EQ(empties, 74);
}

struct DiffCase {
    const char* name;
    uint32_t addr;  // flash address of the stuck bit
    int red_col;    // the one red cell, or 0 for none
};

class VerifyDifference : public ::testing::TestWithParam<DiffCase> {};

// Locks out a verify that stops early, a flag that leaks from one Half into
// the other, and an outcome taken from the cells instead of every byte.
TEST_P(VerifyDifference, MarksItsStretchAndFailsTheAttempt) {
    const DiffCase& c = GetParam();
    std::vector<uint8_t> image = make_image(KB64);
    image[c.addr] = 0x00;  // every bit must program, so the stuck one differs
    FlashBench b(base_config({"stuck-bit=" + std::to_string(c.addr)}), image);
    ScreenWatch w(b.m);
    load_and_erase(image);
    EXPECT_EQ(SpiProgram(), 0);
    w.finish();
    EXPECT_EQ(k3, 1);
    EXPECT_EQ(b.log.writes(EC_DATA_PORT).size(), 65536u) << "all bytes sent";
    EXPECT_EQ(b.log.read_count(EC_DATA_PORT), 65536u) << "all bytes read back";
    for (int col = 4; col <= 77; ++col) {
        EXPECT_EQ(b.cell(col, 11).ch, CELL);
        EXPECT_EQ(b.fg_at(col, 11), col == c.red_col ? 4 : 15) << "column " << col;
    }
    EXPECT_EQ(b.cell(17, 9).ch, '*');
    EXPECT_EQ(b.fg_at(17, 9), 12) << "light-red verify marker";
}

INSTANTIATE_TEST_SUITE_P(
    Verify, VerifyDifference,
    ::testing::Values(DiffCase{"first_byte", 0, 4}, DiffCase{"byte_885", 885, 5},
                      DiffCase{"last_byte_of_cell_37", 32744, 40},
                      DiffCase{"first_of_last_23", 32745, 0}, DiffCase{"last_of_half_1", 32767, 0},
                      DiffCase{"first_of_half_2", 32768, 41}, DiffCase{"last_of_block", 65535, 0}),
    [](const auto& tc) { return std::string(tc.param.name); });

// ---------------------------------------------------------------- the Flash Bytes field

struct CountCase {
    const char* name;
    uint32_t size;
};

class FlashBytesField : public ::testing::TestWithParam<CountCase> {};

// Locks out a count that runs past filesize, counts filler bytes, or is
// drawn per byte instead of per cell.
TEST_P(FlashBytesField, CountsImageBytesPerCellAndStopsAtFilesize) {
    const CountCase& c = GetParam();
    FlashBench b(base_config(), make_image(c.size));
    ScreenWatch w(b.m);
    load_and_erase(make_image(c.size));
    EXPECT_EQ(SpiProgram(), 1);
    w.finish();
    // What the field must show after each cell of the two Halves, then once more.
    std::vector<std::string> want;
    for (uint32_t half = 0; half < 2; ++half) {
        for (uint32_t cell = 1; cell <= 37; ++cell) {
            std::string t = field_text(std::min(half * 32768 + cell * 885, c.size));
            if (want.empty() || want.back() != t) want.push_back(t);
        }
    }
    if (want.back() != field_text(c.size)) want.push_back(field_text(c.size));
    EXPECT_EQ(w.flash_bytes, want);
    EXPECT_EQ(bytecnt, c.size);
}

INSTANTIATE_TEST_SUITE_P(Count, FlashBytesField,
                         ::testing::Values(CountCase{"image_20000", 20000},
                                           CountCase{"image_65536", 65536},
                                           CountCase{"image_100", 100}),
                         [](const auto& tc) { return std::string(tc.param.name); });

// The Flash Bytes figures of a 20,000-byte image, spelled out.
TEST(FlashBytesField, TwentyThousandByteImageShows885ThenMultiplesThen20000) {
    FlashBench b(base_config(), make_image(20000));
    ScreenWatch w(b.m);
    load_and_erase(make_image(20000));
    SpiProgram();
    w.finish();
    ASSERT_EQ(w.flash_bytes.size(), 23u);
    EXPECT_EQ(w.flash_bytes.front(), "885     ");
    EXPECT_EQ(w.flash_bytes[21], "19470   ");
    EXPECT_EQ(w.flash_bytes.back(), "20000   ");
}

// ---------------------------------------------------------------- program opcode

struct OpcodeCase {
    const char* name;
    uint8_t chip;    // the serial flash's maker code
    int16_t spi_id;  // what the host goes by
    int16_t result;
};

class ProgramOpcode : public ::testing::TestWithParam<OpcodeCase> {};

// Locks out a wrong opcode choice: the chip honours only its own, so a wrong
// one programs nothing and the attempt must fail.
TEST_P(ProgramOpcode, OnlyTheChipsOwnOpcodeProgramsTheBlock) {
    const OpcodeCase& c = GetParam();
    sim::Config cfg = base_config();
    cfg.spi_id = c.chip;
    std::vector<uint8_t> image = make_image(30000);
    FlashBench b(cfg, image);
    EXPECT_EQ(SpiID, c.chip) << "the EC reports its maker code";
    SpiID = c.spi_id;
    load_and_erase(image);
    EXPECT_EQ(SpiProgram(), c.result);
    EXPECT_EQ(b.block(0), c.result ? padded(image) : std::vector<uint8_t>(KB64, 0xFF));
}

INSTANTIATE_TEST_SUITE_P(Opcode, ProgramOpcode,
                         ::testing::Values(OpcodeCase{"sst_as_sst", 0xBF, 0xBF, 1},
                                           OpcodeCase{"winbond_as_other", 0xEF, 0xEF, 1},
                                           OpcodeCase{"sst_taken_as_other", 0xBF, 0xEF, 0},
                                           OpcodeCase{"winbond_taken_as_sst", 0xEF, 0xBF, 0}),
                         [](const auto& tc) { return std::string(tc.param.name); });

}  // namespace
