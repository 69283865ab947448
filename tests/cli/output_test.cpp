// Output files made whole or not at all, and the trace written through them.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>

#include "tests/support/temp_dir.h"
#include "tools/velmorak-sim/options.h"
#include "tools/velmorak-sim/output_file.h"
#include "tools/velmorak-sim/trace.h"

namespace vsim {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// ---------------------------------------------------------------- output files
TEST(OutputFile, NothingAppearsUnderTheNameUntilTheFileIsComplete) {
    // Fault: a reader finding a half-written report and taking it for the result.
    TempDir dir;
    const std::string path = dir / "report.json";
    OutputFile f(path, "--report");
    f.write("{\"exit", 6);
    EXPECT_FALSE(fs::exists(path));
    ASSERT_EQ(dir.entries().size(), 1u);  // the temporary file, beside the target
    f.write("\":0}", 4);
    f.commit();
    EXPECT_EQ(testsupport::read_text(path), "{\"exit\":0}");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"report.json"});
}

TEST(OutputFile, AnAbandonedFileLeavesNothingBehind) {
    // Fault: a run that failed leaving a temporary or a truncated file.
    TempDir dir;
    {
        OutputFile f(dir / "report.json", "--report");
        f.write("{", 1);
    }
    EXPECT_TRUE(dir.entries().empty());
}

TEST(OutputFile, AnOldFileStaysWholeUntilTheNewOneReplacesIt) {
    TempDir dir;
    const std::string path = dir / "flash.bin";
    testsupport::write_bytes(path, {1, 2, 3});
    OutputFile f(path, "--flash-out");
    f.write("abcd", 4);
    EXPECT_EQ(testsupport::read_bytes(path), (std::vector<uint8_t>{1, 2, 3}));
    f.commit();
    EXPECT_EQ(testsupport::read_text(path), "abcd");
}

TEST(OutputFile, ALinkIsWrittenThroughAndKept) {
    TempDir dir;
    testsupport::write_bytes(dir / "real.json", {'x'});
    fs::create_symlink(dir / "real.json", dir / "link.json");
    OutputFile f(dir / "link.json", "--report");
    f.write("new", 3);
    f.commit();
    EXPECT_TRUE(fs::is_symlink(dir / "link.json"));
    EXPECT_EQ(testsupport::read_text(dir / "real.json"), "new");
}

TEST(OutputFile, ADeviceIsWrittenDirectly) {
    OutputFile f("/dev/null", "--trace");
    f.write("x", 1);
    f.commit();
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST(OutputFile, APipeIsWrittenDirectly) {
    // Fault: --trace /dev/stdout into a pipe refused, the pipe not being a file.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        OutputFile f("/proc/self/fd/" + std::to_string(fds[1]), "--trace");
        f.write("1 in 60 FA\n", 11);
        f.commit();
    }
    ::close(fds[1]);
    char buf[32] = {};
    EXPECT_EQ(::read(fds[0], buf, sizeof buf), 11);
    EXPECT_STREQ(buf, "1 in 60 FA\n");
    ::close(fds[0]);
}

TEST(OutputFile, PathsThatCannotBeWrittenAreRefusedBeforeAnythingRuns) {
    TempDir dir;
    fs::create_directory(dir / "sub");
    testsupport::write_bytes(dir / "plain", {1});
    const std::string bad[] = {
        dir / "missing/report.json",  // no such directory
        dir / "sub",                  // a directory
        dir / "plain/report.json",    // below a regular file
        "",
    };
    for (const std::string& path : bad) {
        SCOPED_TRACE(path);
        try {
            OutputFile f(path, "--report");
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("--report: ", 0), 0u) << e.what();
            EXPECT_EQ(e.exit_status(), kExitBadInput);
        }
    }
    EXPECT_EQ(dir.entries().size(), 2u);  // sub and plain, no temporary left
}

// ---------------------------------------------------------------- trace lines
TEST(Trace, LineFormatIsTimeDirectionPortValueInHexOfTwoOrMoreDigits) {
    struct Case {
        uint64_t us;
        bool is_write;
        uint16_t port;
        uint8_t value;
        const char* line;
    };
    const Case cases[] = {
        {0, false, 0x60, 0x1D, "0 in 60 1D\n"},
        {1234567, true, 0x66, 0x81, "1234567 out 66 81\n"},
        {5, true, 0x21, 0x00, "5 out 21 00\n"},
        {9, false, 0x0A, 0x0F, "9 in 0A 0F\n"},
        {10, false, 0x3F8, 0xFF, "10 in 3F8 FF\n"},
        {11, true, 0xFFFF, 0xA5, "11 out FFFF A5\n"},
        {UINT64_MAX, false, 0x62, 0x24, "18446744073709551615 in 62 24\n"},
    };
    for (const Case& c : cases) {
        std::string out;
        append_trace_line(out, c.us, c.is_write, c.port, c.value);
        EXPECT_EQ(out, c.line);
    }
    std::string named;
    append_trace_line(named, 7, true, 0x66, 0x93, "CMD_GET_VERSION");
    append_trace_line(named, UINT64_MAX, false, 0xFFFF, 0x02, "CMD_FLASH_PROGRAM", UINT64_MAX);
    EXPECT_EQ(named,
              "7 out 66 93 CMD_GET_VERSION\n"
              "18446744073709551615 in FFFF 02 CMD_FLASH_PROGRAM x18446744073709551615\n");
}

// Writes `accesses` through a TraceObserver with `filter` and gives the file.
struct Access {
    uint64_t us;
    bool is_write;
    uint16_t port;
    uint8_t value;
};
std::string traced(const std::vector<Access>& accesses, std::optional<TraceFilter> filter) {
    TempDir dir;
    OutputFile f(dir / "trace.txt", "--trace");
    TraceObserver t(f, filter);
    for (const Access& a : accesses) t.on_port(a.us, a.is_write, a.port, a.value);
    t.flush();
    f.commit();
    return testsupport::read_text(dir / "trace.txt");
}

TEST(Trace, EcCommandBytesAreNamedAndTheirArgumentsAreNot) {
    // Fault: an argument byte that happens to equal a command (the erase's
    // Block 02h, the read's Block 01h) named as one, or a name lost after it.
    const std::vector<Access> writes = {
        {1, true, 0x66, 0x93},  {2, true, 0x66, 0x92},  {3, true, 0x66, 0xDC},
        {4, true, 0x66, 0x04},  {5, true, 0x66, 0x01},  {6, true, 0x66, 0xD8},
        {7, true, 0x66, 0x02},  {8, true, 0x66, 0x00},  {9, true, 0x66, 0x00},
        {10, true, 0x66, 0x02}, {11, true, 0x66, 0x02}, {12, true, 0x66, 0x02},
        {13, true, 0x66, 0x00}, {14, true, 0x66, 0x00}, {15, true, 0x62, 0x93},
        {16, true, 0x66, 0x03}, {17, true, 0x66, 0x01}, {18, true, 0x66, 0xFE},
        {19, true, 0x66, 0x55}, {20, true, 0x64, 0x93},
    };
    EXPECT_EQ(traced(writes, std::nullopt),
              "1 out 66 93 CMD_GET_VERSION\n"
              "2 out 66 92 CMD_GET_PROJECT\n"
              "3 out 66 DC CMD_FLASH_ENTER\n"
              "4 out 66 04 CMD_FLASH_ID\n"
              "5 out 66 01 CMD_FLASH_ERASE\n"
              "6 out 66 D8\n7 out 66 02\n8 out 66 00\n9 out 66 00\n"
              "10 out 66 02 CMD_FLASH_PROGRAM\n"
              "11 out 66 02\n12 out 66 02\n13 out 66 00\n14 out 66 00\n"
              "15 out 62 93\n"
              "16 out 66 03 CMD_FLASH_READ\n"
              "17 out 66 01\n"
              "18 out 66 FE CMD_FLASH_EXIT\n"
              "19 out 66 55\n"
              "20 out 64 93\n");
}

TEST(Trace, AFilterKeepsItsDevicesAndFoldsRunsOfEqualStatusReads) {
    // Fault: a poll run folded across a changed byte or another port, a run
    // lost at the end of the trace, a data read folded like a status poll.
    const std::vector<Access> run = {
        {1, true, 0x21, 0xBA},   {2, false, 0x66, 0x02},  {3, false, 0x66, 0x02},
        {4, false, 0x66, 0x02},  {5, false, 0x61, 0x10},  {6, false, 0x66, 0x02},
        {7, false, 0x66, 0x01},  {8, false, 0x62, 0x30},  {9, false, 0x62, 0x30},
        {10, false, 0x64, 0x1C}, {11, false, 0x64, 0x1C}, {12, true, 0x66, 0x04},
        {13, false, 0x66, 0x00}, {14, false, 0x66, 0x00},
    };
    EXPECT_EQ(traced(run, TraceFilter{.ec = true}),
              "2 in 66 02 x4\n"
              "7 in 66 01\n"
              "8 in 62 30\n9 in 62 30\n"
              "12 out 66 04 CMD_FLASH_ID\n"
              "13 in 66 00 x2\n");
    EXPECT_EQ(traced(run, TraceFilter{.kbc = true, .pic = true}),
              "1 out 21 BA\n"
              "10 in 64 1C x2\n");
}

TEST(Trace, EveryAccessArrivesInOrderAcrossBufferFlushes) {
    // Fault: lines lost or torn where the buffer is handed to the file.
    TempDir dir;
    OutputFile f(dir / "trace.txt", "--trace");
    TraceObserver t(f);
    std::string expected;
    for (uint32_t i = 0; i < 20000; ++i) {
        const bool w = i % 3 == 0;
        const uint16_t port = i % 2 ? 0x62 : 0x60;  // data ports: no command names
        const uint8_t v = static_cast<uint8_t>(i * 7);
        t.on_port(1000 + i, w, port, v);
        append_trace_line(expected, 1000 + i, w, port, v);
    }
    t.flush();
    f.commit();
    EXPECT_GT(expected.size(), size_t{1} << 17);  // the run crossed several flushes
    EXPECT_EQ(testsupport::read_text(dir / "trace.txt"), expected);
}

}  // namespace
}  // namespace vsim
