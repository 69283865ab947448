// The block loop on the simulated notebook: what the EC's flash holds
// afterwards, how often each Block was erased, programmed and read, the
// markers, the Result code and bytecnt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/flash/flash_bench.h"

namespace {

using namespace velmorak;
using namespace flashtest;

std::string marker(FlashBench& b, int row) {
    sim::Cell c = b.cell(17, row);
    return std::string(1, static_cast<char>(c.ch)) + "/" + std::to_string(c.attr & 0x0F);
}
const std::string YELLOW_STAR = "*/14", RED_STAR = "*/12";

// ---------------------------------------------------------------- clean runs

class CleanRun : public ::testing::TestWithParam<uint32_t> {};

// Locks out lost, shifted or unpadded image bytes, a touched Block beyond
// the image, and a second Block step for any accepted image.
TEST_P(CleanRun, FlashHoldsTheImagePaddedWithFFAndNothingElseChanges) {
    uint32_t size = GetParam();
    sim::Config cfg = base_config();
    cfg.erase_ms = 600;
    std::vector<uint8_t> image = make_image(size);
    FlashBench b(cfg, image);
    EXPECT_EQ(BlockLoop(0), 0);
    EXPECT_EQ(b.block(0), padded(image));
    EXPECT_EQ(b.block(1), std::vector<uint8_t>(KB64, OLD_FLASH));
    const sim::FlashCounts& n = b.m.flash_counts();
    EXPECT_EQ(n.erases[0], 1u);
    EXPECT_EQ(n.programs[0], 1u);
    EXPECT_EQ(n.reads[0], 1u);
    EXPECT_EQ(n.erases[1] + n.programs[1] + n.reads[1], 0u);
    EXPECT_EQ(blocknum, 1);
    EXPECT_EQ(bytecnt, size);
    for (int row = 7; row <= 9; ++row) {
        EXPECT_EQ(marker(b, row), YELLOW_STAR) << "row " << row;
        EXPECT_EQ(b.cell(18, row).ch, ' ') << "one column only";
    }
    std::string field;
    for (int c = 57; c < 65; ++c) field += static_cast<char>(b.cell(c, 9).ch);
    EXPECT_EQ(field, field_text(size));
}

INSTANTIATE_TEST_SUITE_P(Sizes, CleanRun,
                         ::testing::Values(1u, 20000u, 32767u, 32768u, 32769u, 65535u, 65536u),
                         [](const auto& tc) { return "bytes_" + std::to_string(tc.param); });

// ---------------------------------------------------------------- retries

struct RetryCase {
    const char* name;
    uint32_t verify_fail;
    uint32_t erases, programs;
    int16_t result;
};

class Retry : public ::testing::TestWithParam<RetryCase> {};

// Locks out a wrong attempt limit (11 attempts, given up when ProgNum passes
// 10), a retry without its own erase, a bytecnt not put back, and a given-up
// Block left half-programmed instead of erased.
TEST_P(Retry, FailedVerificationIsErasedAndTriedAgainUpToElevenTimes) {
    const RetryCase& c = GetParam();
    std::vector<uint8_t> image = make_image(20000);
    FlashBench b(base_config({"verify-fail=" + std::to_string(c.verify_fail)}), image);
    ScreenWatch w(b.m);
    EXPECT_EQ(BlockLoop(0), c.result);
    w.finish();
    const sim::FlashCounts& n = b.m.flash_counts();
    EXPECT_EQ(n.erases[0], c.erases);
    EXPECT_EQ(n.programs[0], c.programs);
    EXPECT_EQ(n.reads[0], c.programs);
    EXPECT_EQ(ProgNum, static_cast<int16_t>(c.result ? c.programs : c.programs - 1));
    EXPECT_EQ(marker(b, 9), c.result ? RED_STAR : YELLOW_STAR);
    EXPECT_EQ(marker(b, 7), YELLOW_STAR);
    EXPECT_EQ(marker(b, 8), YELLOW_STAR);
    EXPECT_EQ(b.block(0), c.result ? std::vector<uint8_t>(KB64, 0xFF) : padded(image));
    EXPECT_EQ(b.block(1), std::vector<uint8_t>(KB64, OLD_FLASH));
    EXPECT_EQ(bytecnt, c.result ? 0u : 20000u);
    // Every attempt counts up from the saved count again and ends where a
    // clean run ends; the field still shows that count after a give-up.
    EXPECT_EQ(w.flash_bytes.back(), field_text(20000));
    size_t restarts = 0;
    for (const std::string& t : w.flash_bytes) restarts += t == field_text(885);
    EXPECT_EQ(restarts, c.programs);
    EXPECT_EQ(blocknum, 1);
}

INSTANTIATE_TEST_SUITE_P(Attempts, Retry,
                         ::testing::Values(RetryCase{"clean", 0, 1, 1, 0},
                                           RetryCase{"fails_once", 1, 2, 2, 0},
                                           RetryCase{"passes_at_the_11th", 10, 11, 11, 0},
                                           RetryCase{"never_verifies", 11, 12, 11, 1},
                                           RetryCase{"far_beyond", 40, 12, 11, 1}),
                         [](const auto& tc) { return std::string(tc.param.name); });

// ---------------------------------------------------------------- blank and empty

// A block image of FFh only: not erased, programmed or verified; the flash
// keeps what it held and the Flash Bytes field is not written.
TEST(BlockLoop, AllFFBlockImageIsLeftAlone) {
    FlashBench b(base_config(), std::vector<uint8_t>(KB64, 0xFF));
    EXPECT_EQ(BlockLoop(0), 0);
    EXPECT_EQ(b.block(0), std::vector<uint8_t>(KB64, OLD_FLASH));
    EXPECT_EQ(b.m.flash_counts().erases[0], 0u);
    EXPECT_TRUE(b.log.writes(EC_DATA_PORT).empty());
    EXPECT_TRUE(b.log.writes(EC_CMD_PORT).empty());
    for (int row = 7; row <= 9; ++row) EXPECT_EQ(marker(b, row), YELLOW_STAR);
    EXPECT_EQ(b.cell(57, 9).ch, ' ');
    EXPECT_EQ(bytecnt, 0u);
    EXPECT_EQ(blocknum, 1);
}

// A stream with nothing in it at Block 0 (filesize 0): the loop ends at
// once, nothing drawn, nothing sent.
TEST(BlockLoop, EmptyStreamEndsTheLoopAtOnce) {
    FlashBench b(base_config(), {});
    EXPECT_EQ(BlockLoop(0), 0);
    EXPECT_TRUE(b.log.all_writes().empty());
    for (int row = 7; row <= 9; ++row) EXPECT_EQ(b.cell(17, row).ch, ' ');
    EXPECT_EQ(blocknum, 0);
}

// The count limit is 65,535: a bytecnt at it ends the loop before Block 0 is
// touched, one below it does not.
TEST(BlockLoop, CountLimitEndsTheLoopAt65535) {
    for (uint32_t start : {65534u, 65535u}) {
        FlashBench b(base_config(), make_image(100));
        bytecnt = start;
        BlockLoop(0);
        EXPECT_EQ(b.m.flash_counts().erases[0], start < 65535 ? 1u : 0u) << start;
        EXPECT_EQ(blocknum, start < 65535 ? 1 : 0) << start;
    }
}

// Result code 1 is the only one the loop sets: what it is given otherwise
// comes back unchanged.
TEST(BlockLoop, GivesBackTheResultCodeItWasGivenWhenNothingFails) {
    FlashBench b(base_config(), make_image(100));
    EXPECT_EQ(BlockLoop(7), 7);
}

// ---------------------------------------------------------------- faults

struct ReadCase {
    const char* name;
    uint32_t size;
    uint32_t read_error;  // which read of the stream delivers nothing
    bool given_up;
};

class ShortRead : public ::testing::TestWithParam<ReadCase> {};

// Locks out a read failure reported as success: a Block whose reads came up
// short of what the image check counted is given up untouched, instead of
// being flashed with FFh where image bytes belong (or ending the loop as if
// the image were done).
TEST_P(ShortRead, BlockWithMissingImageBytesIsGivenUpUntouched) {
    const ReadCase& c = GetParam();
    std::vector<uint8_t> image = make_image(c.size);
    FlashBench b(base_config({"read-error=" + std::to_string(c.read_error)}), image);
    EXPECT_EQ(BlockLoop(0), c.given_up ? 1 : 0);
    EXPECT_EQ(marker(b, 7), YELLOW_STAR);
    EXPECT_EQ(marker(b, 8), YELLOW_STAR);
    EXPECT_EQ(marker(b, 9), c.given_up ? RED_STAR : YELLOW_STAR);
    if (c.given_up) {
        EXPECT_TRUE(b.log.all_writes().empty()) << "nothing sent to the EC";
        EXPECT_EQ(b.block(0), std::vector<uint8_t>(KB64, OLD_FLASH));
        EXPECT_EQ(bytecnt, 0u);
    } else {
        EXPECT_EQ(b.block(0), padded(image));
    }
    EXPECT_EQ(b.block(1), std::vector<uint8_t>(KB64, OLD_FLASH));
    EXPECT_EQ(blocknum, 1);
}

INSTANTIATE_TEST_SUITE_P(Reads, ShortRead,
                         ::testing::Values(ReadCase{"first_half_lost", 20000, 1, true},
                                           ReadCase{"first_half_lost_full_image", 65536, 1, true},
                                           ReadCase{"second_half_lost", 40000, 2, true},
                                           ReadCase{"nothing_lost_after_the_image", 20000, 2,
                                                    false},
                                           ReadCase{"next_block_read_fails", 65536, 3, false}),
                         [](const auto& tc) { return std::string(tc.param.name); });

struct ChangeCase {
    const char* name;
    uint32_t size;
    std::vector<std::string> faults;  // the file changes as the EC enters its flash mode
    int sum_off, sum2_off;            // the check's sums set this much off the image's
};

class FileChanged : public ::testing::TestWithParam<ChangeCase> {};

// Locks out flashing what the image check never saw: a file that gained
// bytes after the check (read into Block 0 past `filesize`, or into a Block
// 1 that no image names), or whose bytes differ from what the check summed
// (also by two bytes that swapped places, which keeps the byte sum). The
// Block is given up before its erase, and no later Block is read.
TEST_P(FileChanged, BlockIsGivenUpUntouchedAndNothingIsErased) {
    const ChangeCase& c = GetParam();
    FlashBench b(base_config(c.faults), make_image(c.size));
    filesum = static_cast<uint16_t>(filesum + c.sum_off);
    filesum2 = static_cast<uint16_t>(filesum2 + c.sum2_off);
    EXPECT_EQ(BlockLoop(0), 1);
    EXPECT_TRUE(b.log.all_writes().empty()) << "nothing sent to the EC";
    EXPECT_EQ(b.block(0), std::vector<uint8_t>(KB64, OLD_FLASH));
    EXPECT_EQ(b.block(1), std::vector<uint8_t>(KB64, OLD_FLASH));
    EXPECT_EQ(marker(b, 7), YELLOW_STAR);
    EXPECT_EQ(marker(b, 8), YELLOW_STAR);
    EXPECT_EQ(marker(b, 9), RED_STAR);
    EXPECT_EQ(b.cell(18, 7).ch, ' ') << "no Block 1 step";
    EXPECT_EQ(bytecnt, 0u);
    EXPECT_EQ(blocknum, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, FileChanged,
    ::testing::Values(ChangeCase{"grows_to_two_blocks", 20000, {"image-grows=111072"}, 0, 0},
                      ChangeCase{"grows_by_one_byte", 20000, {"image-grows=1"}, 0, 0},
                      ChangeCase{"full_image_grows_by_one_byte", 65536, {"image-grows=1"}, 0, 0},
                      ChangeCase{"tag_bytes_swap_places", 20000, {"image-changes"}, 0, 0},
                      ChangeCase{"byte_sum_differs", 40000, {}, 1, 0},
                      ChangeCase{"running_sum_differs", 40000, {}, 0, 1}),
    [](const auto& tc) { return std::string(tc.param.name); });

// Locks out an EC that stops taking bytes hanging the run for days: the
// send bound latches EcHung once, later bytes cost nothing, the Block is
// given up after its attempts and the run goes on.
TEST(BlockLoop, HungEcCostsOnePollBoundAndTheBlockIsGivenUp) {
    FlashBench b(base_config({"ec-hang=1000"}), make_image(20000));
    uint64_t t = b.m.now_us();
    EXPECT_EQ(BlockLoop(0), 1);
    EXPECT_EQ(EcHung, 1);
    uint64_t elapsed = b.m.now_us() - t;
    EXPECT_GE(elapsed, uint64_t{EC_IBF_POLL_LIMIT});
    EXPECT_LT(elapsed, uint64_t{EC_IBF_POLL_LIMIT} + 5'000'000);
    EXPECT_EQ(marker(b, 9), RED_STAR);
    EXPECT_EQ(blocknum, 1);
}

}  // namespace
