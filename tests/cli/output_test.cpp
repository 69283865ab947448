// Output files made whole or not at all, and the trace written through them.
#include <gtest/gtest.h>

#include <filesystem>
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
}

TEST(Trace, EveryAccessArrivesInOrderAcrossBufferFlushes) {
    // Fault: lines lost or torn where the buffer is handed to the file.
    TempDir dir;
    OutputFile f(dir / "trace.txt", "--trace");
    TraceObserver t(f);
    std::string expected;
    for (uint32_t i = 0; i < 20000; ++i) {
        const bool w = i % 3 == 0;
        const uint16_t port = i % 2 ? 0x62 : 0x66;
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
