// velmorak-image as a user runs it: what it says about an image and its exit
// status, against small images whose sums and tags are worked out by hand.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/cli/sim_process.h"
#include "tests/support/temp_dir.h"

namespace {

using clitest::run_sim;  // runs the program under test, velmorak-image here
using testsupport::TempDir;

std::vector<uint8_t> bytes(const std::string& s, size_t pad_to = 0, uint8_t fill = 0xFF) {
    std::vector<uint8_t> b(s.begin(), s.end());
    if (pad_to > b.size()) b.resize(pad_to, fill);
    return b;
}

struct ImageCase {
    const char* name;
    std::vector<uint8_t> image;  // empty: no such file
    std::vector<std::string> options;
    int exit_status;
    const char* verdict;
    nlohmann::json prompt;  // null: it depends on the EC's project
    const char* check_sum;  // nullptr: not shown
    const char* ver;        // nullptr: none
    int ver_at;
    const char* prj;
    int prj_at;
};

// "VER:1$" (17Ch) and then FFh bytes and one more byte that bring the sum
// to `sum`, modulo 65,536.
std::vector<uint8_t> summing_to(uint16_t sum) {
    std::vector<uint8_t> b = bytes("VER:1$");
    const unsigned more = uint16_t(sum - 0x17C);
    b.resize(b.size() + more / 0xFF, 0xFF);
    if (more % 0xFF != 0) b.push_back(uint8_t(more % 0xFF));
    return b;
}

// "VER:1.2$" sums to 1DCh; "VER:1.2$PRJ:AB$" to 3A9h; "VER:2$PRJ:AB$" to
// 34Ah; 65,537 bytes of 00h behind "VER:1$" sum to the tag's 17Ch.
std::vector<ImageCase> cases() {
    return {
        // The Check Sum field's four formats: one digit for 0, leading
        // zeros up to four digits, and a sum taken as negative in full.
        {"sum_zero_shows_one_digit",
         summing_to(0),
         {},
         0,
         "accepted",
         true,
         "0",
         "1",
         0,
         nullptr,
         0},
        {"sum_5_shows_four_digits",
         summing_to(5),
         {},
         0,
         "accepted",
         true,
         "0005",
         "1",
         0,
         nullptr,
         0},
        {"sum_42h_shows_four_digits",
         summing_to(0x42),
         {},
         0,
         "accepted",
         true,
         "0042",
         "1",
         0,
         nullptr,
         0},
        {"sum_8000h_shows_four_digits",
         summing_to(0x8000),
         {},
         0,
         "accepted",
         true,
         "8000",
         "1",
         0,
         nullptr,
         0},
        // The flasher reads the EC's project reply up to its first "$": an
        // EC replying "AB$C$" is taken for project AB, and no prompt comes.
        {"ec_project_read_to_its_first_dollar",
         bytes("VER:2$PRJ:AB$"),
         {"--ec-project", "AB$C"},
         0,
         "accepted",
         false,
         "034A",
         "2",
         0,
         "AB",
         6},
        {"version_only_prompts_on_every_ec",
         bytes("VER:1.2$"),
         {},
         0,
         "accepted",
         true,
         "01DC",
         "1.2",
         0,
         nullptr,
         0},
        {"own_project_prompt_depends_on_the_ec",
         bytes("VER:1.2$PRJ:AB$"),
         {},
         0,
         "accepted",
         nullptr,
         "03A9",
         "1.2",
         0,
         "AB",
         8},
        {"same_project_no_prompt",
         bytes("VER:1.2$PRJ:AB$"),
         {"--ec-project", "AB"},
         0,
         "accepted",
         false,
         "03A9",
         "1.2",
         0,
         "AB",
         8},
        {"other_project_prompts",
         bytes("VER:1.2$PRJ:AB$"),
         {"--ec-project", "LX401"},
         0,
         "accepted",
         true,
         "03A9",
         "1.2",
         0,
         "AB",
         8},
        {"no_version_tag",
         bytes("PRJ:AB$"),
         {},
         2,
         "no version tag",
         false,
         nullptr,
         nullptr,
         0,
         "AB",
         0},
        {"over_64k",
         bytes("VER:1$", 65537, 0x00),
         {},
         2,
         "size refusal",
         false,
         "017C",
         "1",
         0,
         nullptr,
         0},
        {"exactly_64k",
         bytes("VER:1$", 65536, 0x00),
         {},
         0,
         "accepted",
         true,
         "017C",
         "1",
         0,
         nullptr,
         0},
        // "VER:1.2$PRJ:" sums to 302h; its project tag fills its last 4 bytes.
        {"project_tag_in_the_last_four_bytes",
         bytes("VER:1.2$PRJ:"),
         {"--ec-project", "LX401"},
         0,
         "accepted",
         true,
         "0302",
         "1.2",
         0,
         "",
         8},
        // "PRJ:AB$VER:" sums to 2F4h; the version tag fills its last 4 bytes.
        {"version_tag_in_the_last_four_bytes",
         bytes("PRJ:AB$VER:"),
         {"--ec-project", "AB"},
         0,
         "accepted",
         false,
         "02F4",
         "",
         7,
         "AB",
         0},
        {"missing_file", {}, {}, 2, "cannot open", false, nullptr, nullptr, 0, nullptr, 0},
    };
}

void PrintTo(const ImageCase& c, std::ostream* os) {
    *os << c.name;
}

class ImageVerdicts : public ::testing::TestWithParam<ImageCase> {};

// Locks out a verdict, prompt, tag, offset or check sum that is not what the
// flasher's own check finds, in the text and in the JSON alike.
TEST_P(ImageVerdicts, SayWhatTheFlasherWillDecide) {
    const ImageCase& c = GetParam();
    TempDir dir;
    if (!c.image.empty()) dir.write("IMG.ROM", c.image);
    std::vector<std::string> args = {"IMG.ROM", "--json"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const clitest::SimRun r = run_sim(dir, args);
    ASSERT_EQ(r.status, c.exit_status) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["verdict"], c.verdict);
    EXPECT_EQ(j["prompt"], c.prompt);
    if (c.check_sum) {
        EXPECT_EQ(j["check_sum"], c.check_sum);
    } else {
        EXPECT_TRUE(j["check_sum"].is_null());
    }
    if (c.ver) {
        EXPECT_EQ(j["ver"]["text"], c.ver);
        EXPECT_EQ(j["ver"]["offset"], c.ver_at);
    } else {
        EXPECT_TRUE(j["ver"].is_null());
    }
    if (c.prj) {
        EXPECT_EQ(j["prj"]["text"], c.prj);
        EXPECT_EQ(j["prj"]["offset"], c.prj_at);
    } else {
        EXPECT_TRUE(j["prj"].is_null());
    }
    if (j["prompt"].is_null()) {
        EXPECT_EQ(j["no_prompt_for_ec_project"], c.prj);
    }
    if (!c.image.empty()) {
        EXPECT_EQ(j["size"], c.image.size());
        EXPECT_EQ(j["size_ok"], c.image.size() <= 65536);  // the flasher takes up to 64 KB
    }

    args.erase(args.begin() + 1);  // the same as text
    const clitest::SimRun t = run_sim(dir, args);
    EXPECT_EQ(t.status, c.exit_status);
    EXPECT_NE(t.out.find(std::string("verdict     ") + c.verdict), std::string::npos) << t.out;
    if (!c.image.empty()) {
        const std::string size = "size        " + std::to_string(c.image.size()) +
                                 " bytes: " + (c.image.size() <= 65536 ? "within" : "over") +
                                 " 65,536";
        EXPECT_NE(t.out.find(size), std::string::npos) << t.out;
    }
    if (c.check_sum) {
        EXPECT_NE(t.out.find(std::string("check sum   ") + c.check_sum + "\n"), std::string::npos)
            << t.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageVerdicts, ::testing::ValuesIn(cases()),
                         [](const auto& i) { return std::string(i.param.name); });

// Locks out a digest of anything but the whole file.
TEST(ImageFacts, Sha256IsTheFilesOwn) {
    TempDir dir;
    dir.write("IMG.ROM", bytes("VER:1.2$"));
    const clitest::SimRun r = run_sim(dir, {"--json", "IMG.ROM"});
    EXPECT_EQ(nlohmann::json::parse(r.out)["sha256"],
              "2e46b555d0c59fefbc79739ab10192eb4aabe79244c676ba3db8fa929674dc39");
}

// Locks out bad usage that runs anyway or takes a refusal's status.
TEST(ImageUsage, BadCommandLinesExitWith64) {
    TempDir dir;
    EXPECT_EQ(run_sim(dir, {}).status, 64);
    EXPECT_EQ(run_sim(dir, {"--no-such-option", "IMG.ROM"}).status, 64);
    EXPECT_EQ(run_sim(dir, {"IMG.ROM", "--ec-project"}).status, 64);
    EXPECT_EQ(run_sim(dir, {"--help"}).status, 0);
}

// Locks out a --version that asks for an image, or says nothing.
TEST(ImageUsage, VersionNeedsNoImage) {
    TempDir dir;
    const clitest::SimRun r = run_sim(dir, {"--version"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("velmorak-image ", 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
}

// What is not an image the flasher can open: each refused at once, as the
// flasher's own open refuses it, with the reason, never waited on (a FIFO
// with no writer, a device that never ends).
struct BadFile {
    const char* name;
    const char* arg;
    const char* refusal;  // nullptr: it opens
};

class ImageBadFiles : public ::testing::TestWithParam<BadFile> {};

// Locks out the directory's abort (an exception of the stream), the FIFO's
// and /dev/zero's hang, and a refusal that does not say what the file is.
TEST_P(ImageBadFiles, AreRefusedWithTheReason) {
    const BadFile& c = GetParam();
    TempDir dir;
    std::filesystem::create_directory(dir / "DIR");
    ASSERT_EQ(::mkfifo((dir / "FIFO").c_str(), 0644), 0);
    dir.write("PLAIN.ROM", bytes("VER:1$"));
    const clitest::SimRun j = run_sim(dir, {"--json", c.arg});
    ASSERT_EQ(j.status, 2) << j.err;
    const nlohmann::json r = nlohmann::json::parse(j.out);
    EXPECT_EQ(r["verdict"], "cannot open");
    EXPECT_EQ(r["opens"], false);
    EXPECT_EQ(r["refusal"], std::string(c.arg) + ": " + c.refusal);
    EXPECT_TRUE(r["sha256"].is_null());
    const clitest::SimRun t = run_sim(dir, {c.arg});
    EXPECT_EQ(t.status, 2);
    EXPECT_NE(t.out.find(std::string("opens       no: ") + c.arg + ": " + c.refusal + "\n"),
              std::string::npos)
        << t.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageBadFiles,
                         ::testing::Values(BadFile{"directory", "DIR", "is a directory"},
                                           BadFile{"fifo", "FIFO", "is a FIFO"},
                                           BadFile{"device", "/dev/zero", "is a character device"},
                                           BadFile{"below_a_regular_file", "PLAIN.ROM/IMG.ROM",
                                                   "Not a directory"}),
                         [](const auto& i) { return std::string(i.param.name); });

// Locks out a digest of part of a file given as the file's: the tools read
// no more than 65,537 bytes, so a longer file has its size and no digest.
TEST(ImageFacts, AFileOverWhatIsReadHasNoDigest) {
    TempDir dir;
    dir.write("IMG.ROM", bytes("VER:1$", 70000, 0x00));
    const clitest::SimRun r = run_sim(dir, {"--json", "IMG.ROM"});
    ASSERT_EQ(r.status, 2) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["size"], 70000);
    EXPECT_EQ(j["size_ok"], false);
    EXPECT_EQ(j["verdict"], "size refusal");
    EXPECT_TRUE(j["sha256"].is_null());
}

}  // namespace

namespace {

std::string hex_of(const std::string& bytes) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) out += {hex[b >> 4], hex[b & 15]};
    return out;
}

// Locks out JSON that stops at a byte above 7Fh ("invalid UTF-8 byte") in
// a tag, the EC's project or the file's name, and one that loses the
// bytes: the tags' bytes as the check took them (their start), the
// project's and the name's whole, in hexadecimal.
TEST(ImageFacts, AnyBytesInTheTagsTheProjectAndTheNameGiveValidJson) {
    for (const auto& [first, last] : {std::pair{0x01, 0x1F}, {0x80, 0xBF}, {0xC0, 0xFF}}) {
        std::string b;
        for (int c = first; c <= last; ++c) b.push_back(char(c));
        SCOPED_TRACE(hex_of(b.substr(0, 1)));
        TempDir dir;
        const std::string name = b.substr(0, 20);
        const std::string text = "VER:" + b + "$PRJ:" + b + "$";
        dir.write(name, bytes(text));
        const clitest::SimRun r = run_sim(dir, {"--json", "--ec-project", b, "--", name});
        ASSERT_LT(r.status, 64) << r.err;
        const nlohmann::json j = nlohmann::json::parse(r.out);
        for (const char* tag : {"ver", "prj"}) {
            const std::string hex = j[tag]["hex"].get<std::string>();
            EXPECT_FALSE(hex.empty()) << tag;
            EXPECT_EQ(hex, hex_of(b).substr(0, hex.size())) << tag;
        }
        EXPECT_EQ(j["ec_project_hex"], hex_of(b));
        if (first >= 0x80) {
            EXPECT_EQ(j["file_hex"], hex_of(name));
        } else {
            EXPECT_EQ(j["file"], name);
        }
    }
}

}  // namespace
