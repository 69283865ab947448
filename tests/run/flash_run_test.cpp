// The flash run and the end of the run: buffers, step digits, quieting of
// keyboard and mouse, the waits, the EC's flash mode, the verdict and the
// closing commands.
#include <set>
#include <string>
#include <vector>

#include "run/globals.h"
#include "run/main.h"
#include "run_fixture.h"

namespace runtest {
namespace {

class FlashRun : public RunTest {};

// ---------------------------------------------------------------- the sequence
// Digits 0 to 4 stand while their steps run, the 100 ms and 5000 ms waits
// sit where they belong, and the flash maker code is read right after
// CMD_FLASH_ENTER and CMD_FLASH_ID. The special project leaves keyboard
// and mouse alone and changes nothing else.
TEST_F(FlashRun, StepsDigitsAndWaitsInOrderWithAndWithoutSpecialProject) {
    for (bool special : {false, true}) {
        SCOPED_TRACE(special ? "special project" : "plain");
        sim::Config cfg;
        cfg.spi_id = 0xBF;
        cfg.ec_project = special ? "M218Q" : "LX401";
        sim::Machine& mm = machine(cfg);
        StatusAtWrites digits(mm);
        EXPECT_EQ(run_image(testsupport::tagged(
                      4096, special ? "VER:1.05$PRJ:M218Q$" : "VER:1.05$PRJ:LX401$")),
                  0);

        const auto& ev = trace().entries();
        size_t ad = trace().find(OUT, KBC_CMD, 0xAD);
        size_t enter = trace().find(OUT, EC_CMD, 0xDC);
        ASSERT_LT(ad, ev.size());
        ASSERT_LT(enter, ev.size());
        EXPECT_EQ(trace().count(OUT, KBC_DATA, 0xF5), special ? 0u : 2u);
        // The start's D4h asks the mouse whether it reports (E9h); the flash
        // run's tells it F5h.
        EXPECT_EQ(trace().count(OUT, KBC_CMD, 0xD4), special ? 1u : 2u);
        EXPECT_EQ(trace().count(OUT, KBC_DATA, 0xE9), 1u);
        if (!special) {
            EXPECT_EQ(digits.digit_at(KBC_DATA, 0xF5), '0');
            EXPECT_EQ(digits.digit_at(KBC_CMD, 0xD4, 1), '1');
        }
        EXPECT_EQ(digits.digit_at(KBC_CMD, 0xAD), '2');
        EXPECT_EQ(digits.digit_at(EC_CMD, 0xDC), '3');
        EXPECT_EQ(digits.digit_at(EC_CMD, 0x04), '3');
        EXPECT_EQ(digits.digit_at(EC_CMD, 0x01), '4');  // the first erase

        // The plain read of 60h, 100 ms, then ADh once the input buffer is
        // seen empty.
        size_t read60 = ad;
        while (read60 > 0 && !(ev[read60].port == KBC_DATA && !ev[read60].write)) --read60;
        EXPECT_GE(ev[ad].us - ev[read60].us, 100 * MS);
        EXPECT_LT(ev[ad].us - ev[read60].us, 101 * MS);
        // 5000 ms between ADh and the flash mode.
        EXPECT_GE(ev[enter].us - ev[ad].us, 5000 * MS);
        EXPECT_LT(ev[enter].us - ev[ad].us, 5001 * MS);
        // Nothing but status polls between DCh, 04h and the reply read.
        size_t id = trace().find(OUT, EC_CMD, 0x04, enter);
        for (size_t k = enter + 1; k < id; ++k) EXPECT_TRUE(!ev[k].write && ev[k].port == EC_CMD);
        EXPECT_EQ(velmorak::SpiID, 0xBF);
        EXPECT_EQ(mm.ec_flash_id_reads(), 1u);
    }
}

// ---------------------------------------------------------------- buffers
// Any missing Half: all four requests are still made, nothing reaches the
// keyboard controller or the EC but the restore's EnableKbd, no verdict.
TEST_F(FlashRun, MissingHalfBufferSendsNothingAndGivesResult2) {
    for (uint32_t failing : {2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(failing);
        sim::Config cfg;
        cfg.fail_alloc = {failing};
        sim::Machine& mm = machine(cfg);
        EXPECT_EQ(run_image(accepted_image()), 2);
        EXPECT_EQ(mm.stats().alloc_requests, 5u);
        EXPECT_EQ(trace().count(OUT, EC_CMD), 2u);  // the identity commands
        EXPECT_EQ(trace().count(OUT, EC_DATA), 0u);
        // Only the start's read of the command byte (20h, A7h, A8h) and its
        // question to the mouse (D4h E9h).
        ASSERT_EQ(trace().count(OUT, KBC_CMD), 4u);
        EXPECT_EQ(trace().count(OUT, KBC_CMD, 0x20), 1u);
        ASSERT_EQ(trace().count(OUT, KBC_DATA), 2u);
        EXPECT_EQ(trace().count(OUT, KBC_DATA, 0xE9), 1u);
        EXPECT_EQ(trace().count(OUT, KBC_DATA, 0xF4), 1u);
        EXPECT_FALSE(mm.ec_flash_mode());
        EXPECT_EQ(status_line(79), std::string(76, ' '));
        EXPECT_EQ(cells(screen(), 15), std::string(80, ' '));
        EXPECT_EQ(mm.flash_counts().erases.at(0), 0u);
    }
}

// ---------------------------------------------------------------- the end
// Result 0: FEh, 100 ms, AEh, then both success texts; Result 1: the same
// commands and "Flash Error !" alone.
TEST_F(FlashRun, ClosingCommandsAndVerdictFollowTheResultCode) {
    struct Case {
        const char* name;
        uint32_t verify_fail;
        int status;
        const char* verdict;
        uint8_t verdict_fg;
        bool final_line;
        const char* fault = nullptr;
        uint32_t erases = 1;  // erase sequences sent
    } cases[] = {
        {"clean", 0, 0, "Flash Completely !", 14, true},
        {"one retry", 1, 0, "Flash Completely !", 14, true, nullptr, 2},
        {"given up", 11, 1, "Flash Error !", 12, false, nullptr, 12},
        // Locks out a Block erased and programmed with an opcode chosen by
        // whatever the data port gave: no maker code within readbyte's wait,
        // no Block is touched and its markers stay unwritten.
        {"maker code unanswered", 0, 1, "Flash Error !", 12, false, "ec-late=04:1:7000", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Config cfg;
        cfg.verify_fail = c.verify_fail;
        if (c.fault) sim::apply_fault(cfg, c.fault);
        sim::Machine& mm = machine(cfg);
        trace().keep_reads(false);
        std::vector<uint8_t> img = accepted_image(20000);
        EXPECT_EQ(run_image(img), c.status);

        const auto& ev = trace().entries();
        size_t fe = trace().find(OUT, EC_CMD, 0xFE);
        size_t ae = trace().find(OUT, KBC_CMD, 0xAE);
        ASSERT_LT(fe, ev.size());
        ASSERT_LT(ae, ev.size());
        EXPECT_EQ(trace().count(OUT, EC_CMD, 0xFE), 1u);
        EXPECT_EQ(trace().count(OUT, KBC_CMD, 0xAE), 1u);
        EXPECT_GT(ae, fe);
        EXPECT_GE(ev[ae].us - ev[fe].us, 100 * MS);
        EXPECT_FALSE(mm.ec_flash_mode());
        EXPECT_TRUE(mm.keyboard_interface_enabled());

        std::string verdict = c.verdict;
        EXPECT_EQ(status_line(3 + (int)verdict.size()), verdict);
        EXPECT_EQ(fg_at(screen(), 4, 13), c.verdict_fg);
        EXPECT_EQ(bg_at(screen(), 4, 13), 1);
        if (c.final_line) {
            EXPECT_EQ(cells(screen(), 15, 1, 29), "Please Turn Off Your System !");
            EXPECT_EQ(fg_at(screen(), 1, 15), 14);
            EXPECT_EQ(bg_at(screen(), 1, 15), 0);
            EXPECT_TRUE(std::equal(img.begin(), img.end(), mm.flash().begin()));
        } else {
            EXPECT_EQ(cells(screen(), 15), std::string(80, ' '));
        }
        EXPECT_EQ(trace().count(OUT, EC_CMD, 0xD8), c.erases);
        for (int row : {7, 8, 9})
            EXPECT_EQ(cells(screen(), row, 17, 17), c.erases ? "*" : "\xF9") << "row " << row;
        EXPECT_EQ(mm.console().col(), 1);
        EXPECT_EQ(mm.console().row(), 15);
        EXPECT_EQ(mm.console().scrolls(), 0u);
    }
}

// Result 2 paths and the size refusal: no FEh, no AEh, no verdict, and the
// exit status says the image was not flashed.
TEST_F(FlashRun, RunsThatDidNotFlashSendNoClosingCommandAndExitWith2) {
    struct Case {
        const char* name;
        std::vector<uint8_t> img;
        const char* key;
    };
    std::vector<Case> cases = {
        {"size refusal", accepted_image(65537), nullptr},
        {"prompt refused", testsupport::tagged(64, "VER:1.05$"), "n"},
        {"no version", testsupport::tagged(64, "PRJ:LX401$"), nullptr},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        machine(c.key ? with_key(c.key) : sim::Config{});
        EXPECT_EQ(run_image(c.img), 2);
        EXPECT_EQ(trace().count(OUT, EC_CMD, 0xFE), 0u);
        EXPECT_EQ(trace().count(OUT, KBC_CMD, 0xAE), 0u);
        EXPECT_EQ(cells(screen(), 15), std::string(80, ' '));
        EXPECT_TRUE(m().console().cursor_visible());
    }
}

}  // namespace
}  // namespace runtest

namespace runtest {
namespace {

// Every path gives its memory back (image buffer, the four Halves, also
// when one of them could not be had) and closes the image stream; only the
// size refusal leaves the stream open: the end of the run closes the
// stream only on the paths past the size test.
TEST_F(FlashRun, EveryPathFreesItsBuffersAndClosesTheStreamButTheSizeRefusal) {
    struct Case {
        const char* name;
        std::vector<uint8_t> img;
        std::set<uint32_t> fail_alloc;
        uint32_t verify_fail;
        int status;
        int open_files;
    };
    std::vector<Case> cases = {
        {"clean", accepted_image(), {}, 0, 0, 0},
        {"given up", accepted_image(), {}, 11, 1, 0},
        {"third Half missing", accepted_image(), {4}, 0, 2, 0},
        {"no image buffer", accepted_image(), {1}, 0, 2, 0},
        {"size refusal", accepted_image(65537), {}, 0, 2, 1},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Config cfg;
        cfg.fail_alloc = c.fail_alloc;
        cfg.verify_fail = c.verify_fail;
        sim::Machine& mm = machine(cfg);
        trace().keep_reads(false);
        dir.write("rom.bin", c.img);
        simhost::Bind bind(mm);
        char prog[] = "VELMORAK", arg[] = "rom.bin";
        char* argv[] = {prog, arg, nullptr};
        EXPECT_EQ(velmorak::main(2, argv), c.status);
        EXPECT_EQ(bind.open_blocks(), 0);
        EXPECT_EQ(bind.open_files(), c.open_files);
    }
}

// main starts every run afresh: a run that left the EC taken as hung, a
// Block given up and a filesize behind does not colour the next one.
TEST_F(FlashRun, ARunAfterAFailedRunInTheSameProcessStartsAfresh) {
    sim::Config hang;
    hang.ec_hang = 100;
    machine(hang);
    trace().keep_reads(false);
    EXPECT_EQ(run_image(accepted_image(65536)), 1);

    machine();
    EXPECT_EQ(run_image(accepted_image(300)), 0);
    EXPECT_EQ(status_line(21), "Flash Completely !");
    EXPECT_EQ(velmorak::filesize, 300u);
    EXPECT_EQ(velmorak::bytecnt, 300u);
    EXPECT_TRUE(
        std::equal(m().flash().begin(), m().flash().begin() + 300, accepted_image(300).begin()));
}

}  // namespace
}  // namespace runtest
