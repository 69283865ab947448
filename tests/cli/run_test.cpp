// velmorak-sim as a user runs it: the built program, its exit status, its
// one line on stderr and the files it leaves.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "sim_process.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using clitest::read_bytes;
using clitest::read_text;
using clitest::run_sim;
using clitest::SimRun;
using clitest::TempDir;
using clitest::write_bytes;
using nlohmann::json;

// ---------------------------------------------------------------- helpers
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Exactly one line on stderr, in the program's name.
void expect_one_line(const SimRun& r) {
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("velmorak-sim: ", 0), 0u) << r.err;
    EXPECT_TRUE(!r.err.empty() && r.err.back() == '\n') << r.err;
}

// A trace line "<us> in|out <port> <value>": gives the time, or -1 when the
// line is not of that form.
int64_t trace_time(const std::string& line) {
    std::istringstream in(line);
    std::string us, dir, port, value, more;
    if (!(in >> us >> dir >> port >> value) || (in >> more)) return -1;
    if (line != us + " " + dir + " " + port + " " + value) return -1;  // single blanks only
    const auto hex = [](const std::string& s) {
        return s.size() >= 2 && std::all_of(s.begin(), s.end(), [](char c) {
                   return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
               });
    };
    const bool digits = !us.empty() && std::all_of(us.begin(), us.end(), ::isdigit);
    if (!digits || (dir != "in" && dir != "out") || !hex(port) || !hex(value)) return -1;
    return std::stoll(us);
}

std::string sha256_hex(const std::vector<uint8_t>& bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
    std::string out;
    static const char hex[] = "0123456789abcdef";
    for (unsigned int i = 0; i < len; ++i) {
        out.push_back(hex[md[i] >> 4]);
        out.push_back(hex[md[i] & 15]);
    }
    return out;
}

// A small ROM image: a pattern of bytes with the version and project tags.
std::vector<uint8_t> image(size_t size, const std::string& project) {
    std::vector<uint8_t> b(size);
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(i * 13 + 7);
    const std::string tags = "VER:1.05$PRJ:" + project + "$";
    std::copy(tags.begin(), tags.end(), b.begin() + 64);
    return b;
}

// A flash start that is neither blank nor zeroed.
std::vector<uint8_t> mock_flash(size_t kb) {
    std::vector<uint8_t> b(kb * 1024, 0xA5);
    for (size_t i = 0; i < b.size(); i += 4099) b[i] = static_cast<uint8_t>(i >> 8);
    return b;
}

// ---------------------------------------------------------------- bad inputs
struct BadInput {
    const char* what;
    std::vector<std::string> args;
};

TEST(BadInput, EachGivesExit64OneLineAndNoOutputFile) {
    // Fault: a bad value silently replaced by a default, a crash, or a report
    // left behind that looks like the result of a run.
    const BadInput cases[] = {
        {"unknown option", {"--bogus"}},
        {"unknown short option", {"-z"}},
        {"malformed hex", {"--pic-master", "ZZ"}},
        {"hex out of range", {"--pic-master", "1FF"}},
        {"empty hex", {"--pic-slave", ""}},
        {"prefix without digits", {"--spi-id", "0x"}},
        {"maker code out of range", {"--spi-id", "100"}},
        {"flash size not whole Blocks", {"--flash-size", "100"}},
        {"flash size 0", {"--flash-size", "0"}},
        {"flash size not a number", {"--flash-size", "abc"}},
        {"negative erase time", {"--erase-ms", "-5"}},
        {"erase time past 32 bits", {"--erase-ms", "4294967296"}},
        {"unknown timing profile", {"--ec-timing", "fast"}},
        {"empty timing profile", {"--ec-timing", ""}},
        {"timing seed not a number", {"--ec-timing-seed", "x1"}},
        {"negative timing seed", {"--ec-timing-seed", "-1"}},
        {"allocation 0", {"--fail-alloc", "0"}},
        {"unknown fault", {"--fault", "nonsense"}},
        {"fault with a bad value", {"--fault", "verify-fail=x"}},
        {"stuck bit beyond the flash (the machine refuses it)", {"--fault", "stuck-bit=0x20000"}},
        {"unknown key", {"--key", "bogus"}},
        {"key given twice", {"--key", "y", "--key", "n"}},
        {"empty key in a list", {"--typeahead", "y,,n"}},
        {"short escape", {"--ec-version", "\\x4"}},
        {"non-hex escape", {"--ec-project", "\\xZZ"}},
        {"missing start contents", {"--flash-in", "missing.bin"}},
        {"start contents a directory", {"--flash-in", "sub"}},
        {"start contents one byte short", {"--flash-in", "short.bin"}},
        {"start contents of another size", {"--flash-in", "full.bin", "--flash-size", "64"}},
        {"report in a missing directory", {"--report", "missing/report.json"}},
        {"report is a directory", {"--report", "sub"}},
        {"trace below a regular file", {"--trace", "image.rom/trace.txt"}},
        {"flash contents in a missing directory", {"--flash-out", "missing/flash.bin"}},
        {"trace and report the same file", {"--trace", "report.json"}},
        {"value missing at the end", {"--key"}},
    };
    for (const BadInput& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_bytes(dir / "image.rom", image(4096, "LX401"));
        write_bytes(dir / "short.bin", std::vector<uint8_t>(128 * 1024 - 1, 0x5A));
        write_bytes(dir / "full.bin", std::vector<uint8_t>(128 * 1024, 0x5A));
        fs::create_directory(dir / "sub");
        const std::vector<std::string> before = [&] {
            auto e = dir.entries();
            std::sort(e.begin(), e.end());
            return e;
        }();

        std::vector<std::string> args = {"--report", "report.json", "--key", "y", "image.rom"};
        if (c.args[0] == "--report" || c.args[0] == "--key") args = {"image.rom"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const SimRun r = run_sim(dir, args);

        EXPECT_EQ(r.status, 64);
        expect_one_line(r);
        EXPECT_EQ(r.out, "");
        std::vector<std::string> after = dir.entries();
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, before);  // no report, no temporary file
    }
}

TEST(BadInput, AnUnreadableStartContentsFileIsRefused) {
    if (::geteuid() == 0) GTEST_SKIP() << "file permissions do not bind root";
    TempDir dir;
    write_bytes(dir / "locked.bin", std::vector<uint8_t>(128 * 1024, 0x5A));
    fs::permissions(dir / "locked.bin", fs::perms::none);
    const SimRun r = run_sim(dir, {"--flash-in", "locked.bin", "--report", "report.json"});
    EXPECT_EQ(r.status, 64);
    expect_one_line(r);
    EXPECT_FALSE(fs::exists(dir / "report.json"));
}

TEST(BadInput, AnUnwritableReportDirectoryIsRefusedBeforeTheRun) {
    if (::geteuid() == 0) GTEST_SKIP() << "file permissions do not bind root";
    TempDir dir;
    fs::create_directory(dir / "ro");
    fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    const SimRun r = run_sim(dir, {"--report", "ro/report.json"});
    EXPECT_EQ(r.status, 64);
    expect_one_line(r);
    EXPECT_TRUE(fs::is_empty(dir / "ro"));
}

// ---------------------------------------------------------------- the usage path
TEST(UsagePath, NoFlasherArgumentExitsZeroWithoutTouchingAPort) {
    TempDir dir;
    const std::vector<uint8_t> start = mock_flash(128);
    write_bytes(dir / "in.bin", start);
    const SimRun r = run_sim(dir, {"--report", "report.json", "--trace", "trace.txt", "--flash-in",
                                   "in.bin", "--flash-out", "out.bin"});
    EXPECT_EQ(r.status, 0) << r.err;
    expect_one_line(r);  // the summary line
    EXPECT_NE(r.err.find("usage screen; exit status 0"), std::string::npos) << r.err;
    EXPECT_EQ(read_text(dir / "trace.txt"), "");
    const json rep = json::parse(read_text(dir / "report.json"));
    EXPECT_EQ(rep["exit_status"], 0);
    EXPECT_EQ(rep["port_reads"], 0);
    EXPECT_EQ(rep["port_writes"], 0);
    EXPECT_EQ(read_bytes(dir / "out.bin"), start);  // the start contents pass through untouched
    EXPECT_EQ(rep["flash"]["sha256"], sha256_hex(start));
}

TEST(UsagePath, HelpExitsZero) {
    TempDir dir;
    const SimRun r = run_sim(dir, {"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("--flash-in"), std::string::npos);
}

// ---------------------------------------------------------------- a run's outputs
class RunOutputs : public ::testing::Test {
  protected:
    void run(std::vector<std::string> extra) {
        write_bytes(dir / "image.rom", image(4096, "LX401"));
        std::vector<std::string> args = {"--report",    "report.json", "--trace",  "trace.txt",
                                         "--flash-out", "out.bin",     "--screen", "--key",
                                         "y",           "--erase-ms",  "5"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back("image.rom");
        r = run_sim(dir, args);
        ASSERT_LT(r.status, 64) << r.err;
        rep = json::parse(read_text(dir / "report.json"));
        trace = lines_of(read_text(dir / "trace.txt"));
    }
    TempDir dir;
    SimRun r;
    json rep;
    std::vector<std::string> trace;
};

TEST_F(RunOutputs, TraceLinesHaveTheirFormatAndTimeMovesOnAtEveryAccess) {
    run({});
    ASSERT_FALSE(trace.empty());
    int64_t last = 0;
    for (size_t i = 0; i < trace.size(); ++i) {
        const int64_t us = trace_time(trace[i]);
        ASSERT_GE(us, 0) << trace[i];
        if (i > 0) {
            EXPECT_GT(us, last) << trace[i];  // every access costs bus time
        }
        last = us;
    }
    EXPECT_LE(last, rep["virtual_us"].get<int64_t>());
}

TEST_F(RunOutputs, ReportAgreesWithTheTraceTheScreenAndTheFlashFile) {
    run({});
    const auto count = [&](const char* dir) {
        return std::count_if(trace.begin(), trace.end(), [&](const std::string& l) {
            return l.find(dir) != std::string::npos;
        });
    };
    EXPECT_EQ(rep["port_reads"], count(" in "));
    EXPECT_EQ(rep["port_writes"], count(" out "));
    EXPECT_EQ(rep["exit_status"], r.status);
    EXPECT_DOUBLE_EQ(rep["virtual_ms"].get<double>(), rep["virtual_us"].get<double>() / 1000.0);

    // --screen prints the report's screen rows.
    EXPECT_EQ(lines_of(r.out), rep["screen"]["text"].get<std::vector<std::string>>());

    const std::vector<uint8_t> flash = read_bytes(dir / "out.bin");
    EXPECT_EQ(rep["flash"]["size"], flash.size());
    EXPECT_EQ(rep["flash"]["sha256"], sha256_hex(flash));
    EXPECT_EQ(rep["flash"]["erases"].size(), 2u);

    for (const char* key : {"cursor", "colours", "pic", "keyboard", "mouse", "ec", "flash"})
        EXPECT_TRUE(rep.contains(key)) << key;
    EXPECT_TRUE(rep["scrolled"].is_boolean());
    EXPECT_TRUE(rep["ec"]["flash_mode"].is_boolean());
    EXPECT_TRUE(rep["keyboard"]["scanning"].is_boolean());
    EXPECT_TRUE(rep["mouse"]["reporting"].is_boolean());
    std::vector<std::string> names = dir.entries();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"image.rom", "out.bin", "report.json", "trace.txt"}))
        << "a temporary file was left behind";
}

TEST_F(RunOutputs, TheGivenMachineIsTheOneThatRuns) {
    // Fault: an option parsed but never handed to the machine.
    run({"--pic-master", "F8", "--flash-size", "256"});
    const bool read_f8 = std::any_of(trace.begin(), trace.end(), [](const std::string& l) {
        return l.size() > 9 && l.compare(l.size() - 9, 9, " in 21 F8") == 0;
    });
    EXPECT_TRUE(read_f8) << "the master mask F8 was never read back";
    EXPECT_EQ(rep["flash"]["size"], 256 * 1024);
    EXPECT_EQ(rep["flash"]["erases"].size(), 4u);
}

// Fault: a profile or seed parsed but not handed to the EC, a jitter that
// is not reproducible from its seed, or a report without the protocol errors.
TEST_F(RunOutputs, TheTimingProfileAndItsSeedSetTheRunAndAreReported) {
    run({});
    EXPECT_EQ(rep["ec"]["timing"], "typical");
    EXPECT_EQ(rep["ec"]["timing_seed"], 1);
    EXPECT_EQ(rep["guest_errors"], json::array());
    run({"--ec-timing", "slow", "--ec-timing-seed", "9"});
    EXPECT_EQ(rep["ec"]["timing"], "slow");
    EXPECT_EQ(rep["ec"]["timing_seed"], 9);
    EXPECT_EQ(rep["exit_status"], 0);
    const json first = rep;
    run({"--ec-timing", "slow", "--ec-timing-seed", "9"});
    EXPECT_EQ(rep["virtual_us"], first["virtual_us"]);
    const std::vector<std::string> same_trace = trace;
    run({"--ec-timing", "slow", "--ec-timing-seed", "10"});
    EXPECT_NE(rep["virtual_us"], first["virtual_us"]);
    run({"--ec-timing", "slow", "--ec-timing-seed", "9"});
    EXPECT_EQ(trace, same_trace) << "the same seed gave another run";
    run({"--ec-timing", "instant"});
    EXPECT_EQ(rep["ec"]["timing"], "instant");
    EXPECT_LT(rep["virtual_us"], first["virtual_us"]);
}

// ---------------------------------------------------------------- keys and identity
TEST(KeyWait, APromptNoKeyCanAnswerEndsWith65AndNoReport) {
    // Fault: a run that cannot go on reported as if it had ended normally.
    TempDir dir;
    write_bytes(dir / "image.rom", image(4096, "OTHER"));
    const SimRun r = run_sim(dir, {"--report", "report.json", "--flash-out", "out.bin", "--trace",
                                   "trace.txt", "image.rom"});
    EXPECT_EQ(r.status, 65);
    expect_one_line(r);
    // The one line says how to give the key.
    EXPECT_NE(r.err.find("--key"), std::string::npos) << r.err;
    std::vector<std::string> names = dir.entries();
    std::sort(names.begin(), names.end());
    // The trace of how the run got there is kept; report and flash are not written.
    EXPECT_EQ(names, (std::vector<std::string>{"image.rom", "trace.txt"}));
    EXPECT_FALSE(read_text(dir / "trace.txt").empty());
}

TEST(KeyWait, ATypedAheadKeyAnswersThePrompt) {
    TempDir dir;
    write_bytes(dir / "image.rom", image(4096, "OTHER"));
    const SimRun r = run_sim(dir, {"--typeahead", "n", "image.rom"});
    EXPECT_EQ(r.status, 2) << r.err;  // refused at the prompt: not flashed
}

TEST(EcIdentity, TheGivenProjectNameReachesTheEc) {
    // An image for project AB7 needs no answer on an EC that reports AB7
    // (written with an escape), and needs one on the default EC.
    TempDir dir;
    write_bytes(dir / "image.rom", image(4096, "AB7"));
    const SimRun same = run_sim(dir, {"--ec-project", "AB\\x37", "--erase-ms", "5", "image.rom"});
    EXPECT_EQ(same.status, 0) << same.err;
    const SimRun other = run_sim(dir, {"--erase-ms", "5", "image.rom"});
    EXPECT_EQ(other.status, 65) << other.err;
}

// ---------------------------------------------------------------- flash files
TEST(FlashFiles, ACleanRunPutsTheImageInBlock0AndLeavesTheOtherBlocksAsTheyWere) {
    TempDir dir;
    const std::vector<uint8_t> start = mock_flash(192);
    const std::vector<uint8_t> img = image(20000, "LX401");
    write_bytes(dir / "in.bin", start);
    write_bytes(dir / "image.rom", img);
    const SimRun r =
        run_sim(dir, {"--flash-size", "192", "--flash-in", "in.bin", "--flash-out", "out.bin",
                      "--report", "report.json", "--erase-ms", "5", "image.rom"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> out = read_bytes(dir / "out.bin");
    ASSERT_EQ(out.size(), start.size());
    std::vector<uint8_t> expected = start;
    std::fill(expected.begin(), expected.begin() + 65536, 0xFF);
    std::copy(img.begin(), img.end(), expected.begin());
    EXPECT_TRUE(out == expected) << "flash contents differ";
    const json rep = json::parse(read_text(dir / "report.json"));
    EXPECT_EQ(rep["flash"]["erases"], json::array({1, 0, 0}));
    EXPECT_EQ(rep["flash"]["programs"], json::array({1, 0, 0}));
    EXPECT_EQ(rep["flash"]["reads"], json::array({1, 0, 0}));
    EXPECT_EQ(rep["ec"]["flash_mode"], false);
    EXPECT_EQ(rep["ec"]["flash_id_reads"], 1);
    EXPECT_EQ(rep["flash"]["sha256"], sha256_hex(out));
}

}  // namespace
