// The ROM image check: reading in chunks, sum and tag scan, the information
// screen and its fields, the refusals and the project prompt.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "run/globals.h"
#include "run_fixture.h"
#include "screen/templates.h"

namespace runtest {
namespace {

using namespace velmorak;
using testsupport::image_of;
using testsupport::put;
using testsupport::tagged;

const char PROMPT[] = "The project name of ROM file is different with system. Continue(Y/N)? n";

class ImageCheck : public RunTest {
  protected:
    std::string field(int col, int row, int last) { return cells(screen(), row, col, last); }
    std::string update_ver() { return field(56, 6, 79); }
    std::string check_sum() { return field(16, 5, 41); }
    std::string file_name() { return field(16, 4, 41); }
    // Writes to the EC beyond the two identity commands.
    size_t ec_writes_after_identity() {
        return trace().count(OUT, EC_CMD) + trace().count(OUT, EC_DATA) - 2;
    }
};

std::string padded(const std::string& s, size_t room) {
    return s + std::string(room - s.size(), ' ');
}

// ---------------------------------------------------------------- reading
// Chunk count and filesize at the edges of the 64 KB limit; a refused
// project (key n) stops the run before any flashing so that every image
// read is the check's.
TEST_F(ImageCheck, ReadsUpTo64KInEightKChunksAndRefusesOnlyLongerFiles) {
    struct Case {
        size_t size;
        uint32_t chunks;
        uint32_t filesize;
        bool size_refusal;
    } cases[] = {
        {16384, 3, 16384, false}, {65535, 8, 65535, false},  {65536, 8, 65536, false},
        {65537, 8, 65536, true},  {3 << 20, 8, 65536, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        machine(with_key("n"));
        int status = run_image(tagged(c.size, "VER:1.05$PRJ:OTHER$"));
        EXPECT_EQ(status, 2);
        EXPECT_EQ(m().stats().read_requests, c.chunks);
        EXPECT_EQ(velmorak::filesize, c.filesize);
        // The fields stand in every case, also before the size refusal.
        EXPECT_EQ(update_ver(), padded("1.05", 24));
        EXPECT_EQ(field(57, 4, 79), padded("LX401", 23));
        if (c.size_refusal) {
            EXPECT_EQ(status_line(33), "The ROM file size is over 64K.");
            EXPECT_EQ(fg_at(screen(), 4, 13), 12);
            EXPECT_TRUE(trace().key_waits().empty()) << "no prompt after the size refusal";
        } else {
            EXPECT_EQ(status_line(74), PROMPT);
        }
        EXPECT_EQ(ec_writes_after_identity(), 0u);
        EXPECT_EQ(trace().count(OUT, KBC_CMD, 0xAD), 0u);
    }
}

// The two sums the block loop holds the bytes it reads to: the byte sum and
// the sum of the running byte sums, modulo 65,536, over every byte read,
// the tag bytes where the scan stops and goes on among them. Locks out a
// second sum that misses bytes around a tag, or does not move when two
// bytes swap places.
TEST_F(ImageCheck, SumsEveryByteReadAndTheRunningSums) {
    struct Case {
        const char* name;
        std::vector<uint8_t> img;
        uint16_t sum, sum2;
    };
    const std::string tags = "xVER:1$PRJ:A$";
    const std::string swapped = "xEVR:1$PRJ:A$";
    const Case cases[] = {
        {"three bytes", {1, 2, 3}, 0x0006, 0x000A},
        {"the same bytes, two swapped", {2, 1, 3}, 0x0006, 0x000B},
        {"64 KB of FFh, both sums wrap", std::vector<uint8_t>(65536, 0xFF), 0x0000, 0x8000},
        {"tags", {tags.begin(), tags.end()}, 0x037F, 0x1ACF},
        {"the version tag's first bytes swapped", {swapped.begin(), swapped.end()}, 0x037F, 0x1ABE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        machine(with_key("n"));
        EXPECT_EQ(run_image(c.img), 2);
        EXPECT_EQ(velmorak::filesum, c.sum);
        EXPECT_EQ(velmorak::filesum2, c.sum2);
    }
}

// An empty file: the information screen without Check Sum, then refused.
TEST_F(ImageCheck, EmptyFileShowsFieldsWithoutCheckSumAndIsNotCorrect) {
    machine();
    EXPECT_EQ(run_image({}, "empty.bin"), 2);
    EXPECT_EQ(m().stats().read_requests, 1u);
    EXPECT_EQ(velmorak::filesize, 0u);
    EXPECT_EQ(status_line(28), "ROM file is not correct !");
    EXPECT_EQ(fg_at(screen(), 4, 13), 12);
    EXPECT_EQ(file_name(), padded("empty.bin", 26));
    EXPECT_EQ(field(57, 4, 79), padded("LX401", 23));
    EXPECT_EQ(field(57, 5, 79), padded("1.00.07", 23));
    EXPECT_EQ(check_sum(), std::string(26, ' '));
    EXPECT_EQ(update_ver(), std::string(24, ' '));
    EXPECT_EQ(ec_writes_after_identity(), 0u);
}

// ---------------------------------------------------------------- tags
// The string rule after "VER:", shown in the Update Ver field; a prompt
// (not "ROM file is not correct !") proves the tag counted as found.
TEST_F(ImageCheck, VersionTagStringFollowsTheTerminatorAndLengthRule) {
    struct Case {
        const char* name;
        std::vector<uint8_t> img;
        bool found;
        std::string shown;
    };
    auto tail = [](std::string_view t) {
        std::vector<uint8_t> img = image_of(100);
        put(img, img.size(), t);
        return img;
    };
    std::vector<uint8_t> two = tagged(300, "VER:1.05$");
    put(two, 200, "VER:2.00$");
    // A tag string that runs into the end of what was read: the image buffer
    // holds nothing written behind it (DOS does not clear it), and behind
    // the full 64 KB lies its byte 0 again.
    std::vector<uint8_t> end_65535 = image_of(65535);
    put(end_65535, end_65535.size() - 7, "VER:1.0");
    std::vector<uint8_t> end_65536 = image_of(65536);
    put(end_65536, end_65536.size() - 7, "VER:1.0");
    std::vector<uint8_t> nul = tagged(50, "VER:1.2");
    nul[7] = 0;
    std::vector<Case> cases = {
        {"dollar", tagged(50, "VER:1.05$"), true, "1.05"},
        {"empty", tagged(50, "VER:$"), true, ""},
        {"nul ends it", nul, true, "1.2"},
        {"20 bytes, no end", tagged(50, "VER:ABCDEFGHIJKLMNOPQRST"), true, "ABCDEFGHIJKLMNOP"},
        {"tag in last three bytes", tail("VER"), false, ""},
        {"tag is the last four bytes", tail("VER:"), true, ""},
        {"string runs into the end", tail("VER:1.0"), true, "1.0"},
        {"string runs into the end of 65,535 bytes", end_65535, true, "1.0"},
        {"string runs into the end of 64 KB", end_65536, true, "1.0"},
        {"two tags, the last wins", two, true, "2.00"},
        {"case matters", tagged(50, "ver:1.05$"), false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        machine(with_key("n"));
        EXPECT_EQ(run_image(c.img), 2);
        EXPECT_EQ(update_ver(), padded(c.shown, 24));
        if (c.found) {
            EXPECT_EQ(status_line(74), PROMPT);
        } else {
            EXPECT_EQ(status_line(28), "ROM file is not correct !");
            EXPECT_TRUE(trace().key_waits().empty());
            EXPECT_EQ(check_sum(), std::string(26, ' '));
        }
    }
}

// ---------------------------------------------------------------- fields
TEST_F(ImageCheck, CheckSumFormatDependsOnTheSignedSum) {
    struct Case {
        uint16_t sum;
        const char* shown;
    } cases[] = {
        {0x0000, "0"},    {0x0001, "0001"}, {0x000F, "000F"}, {0x0010, "0010"},
        {0x00FF, "00FF"}, {0x0100, "0100"}, {0x0ABC, "0ABC"}, {0x0FFF, "0FFF"},
        {0x1000, "1000"}, {0x7FFF, "7FFF"}, {0x8000, "8000"}, {0xFFFF, "FFFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        std::vector<uint8_t> img = tagged(0, "VER:1$");
        testsupport::make_sum(img, c.sum);
        ASSERT_EQ(testsupport::sum16(img), c.sum);
        machine(with_key("n"));
        run_image(img);
        EXPECT_EQ(check_sum(), padded(c.shown, 26));
        EXPECT_EQ(fg_at(screen(), 16, 5), 14);
        EXPECT_EQ(bg_at(screen(), 16, 5), 1);
    }
}

// The EC's identity as read; a version starting 00h or FFh leaves the Old
// ITE Ver field empty.
TEST_F(ImageCheck, IdentityFieldsShowTheEcStringsAndOldVersionRule) {
    struct Case {
        const char* name;
        std::string version, project;
        bool absent;
        std::string old_ver, project_shown;
    };
    std::vector<Case> cases = {
        {"plain", "07", "LX401", false, "1.00.07", "LX401"},
        {"ff first",
         "\xFF"
         "12",
         "LX401", false, "", "LX401"},
        {"nul first",
         std::string("\0"
                     "12",
                     3),
         "LX401", false, "", "LX401"},
        {"long project", "07", "PROJECT-NAME-16C+", false, "1.00.07", "PROJECT-NAME-16C"},
        {"dollar alone", "", "", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Config cfg = with_key("n");
        cfg.ec_version = c.version;
        cfg.ec_project = c.project;
        machine(cfg);
        run_image(tagged(64, "VER:1.05$"));
        EXPECT_EQ(field(57, 5, 79), padded(c.old_ver, 23));
        EXPECT_EQ(field(57, 4, 79), padded(c.project_shown, 23));
    }
    // A long version: its first 16 characters (what the EC sends beyond
    // them is left unread and is no concern of the screen).
    sim::Config long_version = with_key("n");
    long_version.ec_version = "0123456789ABCDEFGH";
    machine(long_version);
    run_image(tagged(64, "VER:1.05$"));
    EXPECT_EQ(field(57, 5, 79), padded("1.00.0123456789ABCDEF", 23));
    // An absent EC: its ports float at FFh, the version begins with FFh.
    sim::Config absent = with_key("n");
    absent.ec_absent = true;
    machine(absent);
    run_image(tagged(64, "VER:1.05$"));
    EXPECT_EQ(field(57, 5, 79), std::string(23, ' '));
    EXPECT_EQ(status_line(74), PROMPT);
}

// Every cell of rows 1 to 14 is rewritten: nothing of the logo remains.
TEST_F(ImageCheck, InformationScreenReplacesTheLogoEntirely) {
    machine(with_key("n"));
    run_image(tagged(64, "VER:1.05$"));
    const char* plain[] = {MAIN_ROW_1.s,  nullptr,       MAIN_ROW_3.s, nullptr,      nullptr,
                           nullptr,       INFO_ROW_7.s,  INFO_ROW_8.s, nullptr,      MAIN_ROW_10.s,
                           MAIN_ROW_11.s, MAIN_ROW_12.s, nullptr,      MAIN_ROW_14.s};
    for (int r = 1; r <= 14; ++r) {
        if (plain[r - 1]) {
            EXPECT_EQ(cells(screen(), r), plain[r - 1]) << "row " << r;
        }
    }
    EXPECT_EQ(cells(screen(), 9, 1, 56), std::string(INFO_ROW_9.s, 56));
    EXPECT_EQ(cells(screen(), 6, 1, 55), std::string(INFO_ROW_6.s, 55));
    EXPECT_EQ(cells(screen(), 2), MAIN_ROW_2.s);
    EXPECT_EQ(fg_at(screen(), 4, 2), 11);
    EXPECT_EQ(fg_at(screen(), 79, 2), 15);
    EXPECT_EQ(fg_at(screen(), 4, 4), 15);   // labels stay white
    EXPECT_EQ(fg_at(screen(), 16, 4), 14);  // values are yellow
}

// ---------------------------------------------------------------- bad input
// Every bad input gets its message and Result code 2, and the EC hears
// nothing beyond the identity reads.
TEST_F(ImageCheck, BadInputsAreRefusedWithTheirMessageAndNothingSentToTheEc) {
    std::filesystem::create_directory(dir.path() / "adir");
    dir.write("empty.bin", {});
    dir.write("noversion.bin", tagged(64, "PRJ:LX401$"));
    struct Case {
        const char* name;
        std::string arg;
        const char* status;
    } cases[] = {
        {"missing", "nothere.bin", "Can not open file !"},
        {"directory", "adir", "Can not open file !"},
        {"below a regular file", "empty.bin/image.bin", "Can not open file !"},
        {"empty", "empty.bin", "ROM file is not correct !"},
        {"no version tag", "noversion.bin", "ROM file is not correct !"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        machine();
        EXPECT_EQ(run({c.arg}), 2);
        EXPECT_EQ(status_line(3 + (int)strlen(c.status)), c.status);
        EXPECT_EQ(fg_at(screen(), 4, 13), 12);
        EXPECT_EQ(ec_writes_after_identity(), 0u);
        EXPECT_TRUE(trace().key_waits().empty());
    }
}

// DOS opens no file that nobody may read, and the simulated files keep that
// rule whoever runs the test: root too.
TEST_F(ImageCheck, UnreadableFileCannotBeOpened) {
    std::string path = dir.write("locked.bin", tagged(64, "VER:1.05$PRJ:LX401$"));
    ::chmod(path.c_str(), 0);
    machine();
    EXPECT_EQ(run({"locked.bin"}), 2);
    EXPECT_EQ(status_line(22), "Can not open file !");
    EXPECT_EQ(ec_writes_after_identity(), 0u);
}

// The file is opened by its whole name, shown cut to 15 characters; spaces
// and bytes above 7Fh are part of the name.
TEST_F(ImageCheck, FileIsOpenedByItsWholeNameAndShownCutTo15) {
    struct Case {
        std::string name, shown;
    } cases[] = {
        {"twenty-chars-name.bi", "twenty-chars-na"},
        {"with space.bin", "with space.bin"},
        {"caf\xC3\xA9.bin", "caf\xC3\xA9.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        machine(with_key("n"));
        run_image(tagged(64, "VER:1.05$"), c.name);
        EXPECT_EQ(status_line(74), PROMPT) << "opened";
        EXPECT_EQ(file_name(), padded(c.shown, 26));
    }
}

// No image buffer: no scan, the logo stays, then the size test and the
// version refusal.
TEST_F(ImageCheck, NoImageBufferKeepsLogoAndRefusesAsNotCorrect) {
    sim::Config cfg;
    cfg.fail_alloc = {1};
    machine(cfg);
    EXPECT_EQ(run_image(tagged(64, "VER:1.05$PRJ:LX401$")), 2);
    EXPECT_EQ(m().stats().read_requests, 0u);
    EXPECT_EQ(cells(screen(), 4), LOGO_ROW_4.s);
    EXPECT_EQ(status_line(28), "ROM file is not correct !");
    EXPECT_EQ(ec_writes_after_identity(), 0u);

    machine(cfg);
    EXPECT_EQ(run_image(tagged(65537, "VER:1.05$PRJ:LX401$")), 2);
    EXPECT_EQ(cells(screen(), 4), LOGO_ROW_4.s);
    EXPECT_EQ(status_line(33), "The ROM file size is over 64K.");
}

// ---------------------------------------------------------------- prompt
// IRQ1 is unmasked right before the key wait and masked right after it,
// and at no other time before the restore.
TEST_F(ImageCheck, Irq1IsUnmaskedOnlyAroundThePromptsKeyWait) {
    machine(with_key("n"));
    run_image(tagged(64, "VER:1.05$"));
    const auto& ev = trace().entries();
    ASSERT_EQ(trace().key_waits().size(), 1u);
    size_t at = trace().key_wait_at()[0];
    ASSERT_GE(at, 2u);
    EXPECT_TRUE(ev[at - 1].write && ev[at - 1].port == PIC1 && (ev[at - 1].value & 0x02) == 0);
    // While it waits the prompt only looks for mouse bytes; then IRQ1 is
    // masked again.
    size_t w = at;
    while (w < ev.size() && !ev[w].write && ev[w].port == KBC_CMD) ++w;
    EXPECT_GT(w, at) << "the wait looks for mouse bytes";
    ASSERT_LT(w + 1, ev.size());
    EXPECT_TRUE(!ev[w].write && ev[w].port == PIC1);
    EXPECT_TRUE(ev[w + 1].write && ev[w + 1].port == PIC1 && (ev[w + 1].value & 0x02) != 0);
    std::vector<size_t> unmasks;
    for (size_t k = 0; k < ev.size(); ++k) {
        if (ev[k].write && ev[k].port == PIC1 && (ev[k].value & 0x02) == 0) unmasks.push_back(k);
    }
    ASSERT_EQ(unmasks.size(), 2u);  // the prompt, and the restore's EnableIrq1
    EXPECT_EQ(unmasks[0], at - 1);
    EXPECT_EQ(trace().count(OUT, PIC2), 2u);  // masked at the start, given back at the end
    EXPECT_EQ(m().pic_slave_mask(), 0x00);
}

// Only Y accepts; the key is not shown and a refusal leaves the prompt.
TEST_F(ImageCheck, OnlyYAcceptsAtThePrompt) {
    struct Case {
        const char* key;
        bool accepts;
    } cases[] = {{"y", true},      {"Y", true},    {"n", false},
                 {"enter", false}, {"esc", false}, {"space", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        StatusAtWrites status_at(machine(with_key(c.key)));
        int status = run_image(tagged(4096, "VER:1.05$PRJ:OTHER$"));
        if (c.accepts) {
            EXPECT_EQ(status, 0);
            // The digit 0 stands alone where the prompt was.
            EXPECT_EQ(status_at.status_at(KBC_DATA, 0xF5), "0" + std::string(75, ' '));
            EXPECT_EQ(status_line(21), "Flash Completely !");
            // The 71 blanks removed the prompt beyond the verdict.
            EXPECT_EQ(cells(screen(), 13, 22, 79), std::string(58, ' '));
        } else {
            EXPECT_EQ(status, 2);
            EXPECT_EQ(status_line(74), PROMPT);
            EXPECT_EQ(ec_writes_after_identity(), 0u);
            EXPECT_EQ(trace().count(OUT, KBC_CMD, 0xAD), 0u);
        }
    }
}

// Locks out a prompt answered by keys typed before it was drawn: they are
// dropped, and only the key struck after it answers.
TEST_F(ImageCheck, TypedAheadYDoesNotAnswerThePrompt) {
    sim::Config cfg = with_key("n");
    cfg.typeahead = {*sim::parse_key("y"), *sim::parse_key("y")};
    machine(cfg);
    EXPECT_EQ(run_image(tagged(4096, "VER:1.05$")), 2);
    ASSERT_EQ(m().key_reads().size(), 3u);
    EXPECT_FALSE(m().key_reads()[0].waited);
    EXPECT_FALSE(m().key_reads()[1].waited);
    EXPECT_EQ(m().key_reads()[2].key, 0x316E) << "the N struck after the prompt was drawn";
    EXPECT_TRUE(m().key_reads()[2].waited);
}

// The project comparison and the special project: the keyboard and mouse
// stay enabled only when the EC is "M218Q" and the image's tag matches it.
TEST_F(ImageCheck, ProjectComparisonDecidesPromptAndSpecialProject) {
    struct Case {
        const char* name;
        const char* ec_project;
        const char* tags;
        bool prompt;
        bool quiets_keyboard;  // F5h to keyboard and mouse in the flash run
    } cases[] = {
        {"matching", "LX401", "VER:1.05$PRJ:LX401$", false, true},
        {"missing, EC special", "M218Q", "VER:1.05$", true, true},
        {"image special, EC other", "LX401", "VER:1.05$PRJ:M218Q$", true, true},
        {"both special", "M218Q", "VER:1.05$PRJ:M218Q$", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Config cfg = with_key("y");
        cfg.ec_project = c.ec_project;
        machine(cfg);
        EXPECT_EQ(run_image(tagged(4096, c.tags)), 0);
        EXPECT_EQ(trace().key_waits().size(), c.prompt ? 1u : 0u);
        EXPECT_EQ(trace().count(OUT, KBC_DATA, 0xF5) > 0, c.quiets_keyboard);
        // The start's D4h E9h, and the flash run's D4h F5h.
        EXPECT_EQ(trace().count(OUT, KBC_CMD, 0xD4), c.quiets_keyboard ? 2u : 1u);
        EXPECT_EQ(trace().count(OUT, KBC_CMD, 0xAD), 1u);
    }
}

// A matching project tag does not make up for a missing version tag.
TEST_F(ImageCheck, MatchingProjectWithoutVersionTagIsRefusedWithoutPrompt) {
    machine(with_key("y"));
    EXPECT_EQ(run_image(tagged(64, "PRJ:LX401$")), 2);
    EXPECT_TRUE(trace().key_waits().empty());
    EXPECT_EQ(status_line(28), "ROM file is not correct !");
    EXPECT_EQ(ec_writes_after_identity(), 0u);
}

}  // namespace
}  // namespace runtest
