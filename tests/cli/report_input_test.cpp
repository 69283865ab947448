// The report of a run whatever the image is and whatever bytes the EC, the
// image and the names hold: written, valid JSON, and saying what happened,
// for the hosted flasher and for VELMORAK.COM on the emulated PC alike.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/cli/sha256.h"
#include "tests/cli/sim_process.h"
#include "tests/support/temp_dir.h"

namespace {

using clitest::run_sim;
using clitest::sha256_of;
using testsupport::TempDir;

std::string hex_of(const std::string& bytes) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) out += {hex[b >> 4], hex[b & 15]};
    return out;
}

// The programs a case runs: the hosted flasher, and the COM on the emulated
// PC where the build has one.
std::vector<bool> programs() {
#ifdef VELMORAK_COM_PATH
    return {false, true};
#else
    return {false};
#endif
}

std::vector<std::string> program_args(bool dos) {
#ifdef VELMORAK_COM_PATH
    if (dos) return {"--dos", VELMORAK_COM_PATH};
#endif
    (void)dos;
    return {};
}

// Every program that is given an image, with its exit status when the
// image cannot be opened: the flasher (2) and VELREAD's compare (7),
// hosted and, where the build has them, the COMs.
struct Program {
    const char* label;
    bool dos;
    std::vector<std::string> args;
    const char* before_image;  // VELREAD's /C, or nullptr
    int refused;
};

std::vector<Program> image_programs() {
    std::vector<Program> p = {{"hosted flasher", false, {}, nullptr, 2},
                              {"hosted VELREAD", false, {"--program", "velread"}, "/C", 7}};
#if defined(VELMORAK_COM_PATH) && defined(VELREAD_COM_PATH)
    p.push_back({"VELMORAK.COM", true, {"--dos", VELMORAK_COM_PATH}, nullptr, 2});
    p.push_back({"VELREAD.COM", true, {"--dos", VELREAD_COM_PATH}, "/C", 7});
#endif
    return p;
}

// Runs with a report in R.JSON; the run's stderr and the report parsed
// (which fails on anything but valid JSON, UTF-8 included).
struct Reported {
    clitest::SimRun run;
    nlohmann::json report;
};

Reported report_of(const TempDir& dir, bool dos, const std::vector<std::string>& options,
                   const std::string& image) {
    std::vector<std::string> args = {"--ec-timing", "instant", "--key", "n", "--report", "R.JSON"};
    for (const std::string& a : program_args(dos)) args.push_back(a);
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"--", image});
    Reported r;
    r.run = run_sim(dir, args);
    r.report = nlohmann::json::parse(testsupport::read_text(dir / "R.JSON"));
    return r;
}

// ---------------------------------------------------------------- images that are not
struct BadImage {
    const char* name;
    const char* hosted;  // the image argument of each program
    const char* dos;
    const char* refusal;  // how the refusal ends; nullptr: the file opens
    int size;             // when it opens
};

void PrintTo(const BadImage& c, std::ostream* os) {
    *os << c.name;
}

class ReportOfBadImages : public ::testing::TestWithParam<BadImage> {};

// Locks out the directory's "internal error" (the report's digest read it
// as a stream), the FIFO's and /dev/zero's runs that never end, a report
// left unwritten, and a report that gives a digest of bytes it never read:
// for the flasher's image and VELREAD's compare alike.
TEST_P(ReportOfBadImages, EndWithTheFlashersRefusalAndTheReport) {
    const BadImage& c = GetParam();
    TempDir dir;
    std::filesystem::create_directory(dir / "DIR");
    ASSERT_EQ(::mkfifo((dir / "FIFO").c_str(), 0644), 0);
    dir.write("PLAIN.ROM", {'V', 'E', 'R', ':', '1', '$'});
    dir.write("EMPTY.ROM", {});
    std::vector<uint8_t> big(65537, 0x00);  // one byte over, the tag at its start
    std::copy_n("VER:1$", 6, big.begin());
    dir.write("BIG.ROM", big);
    big.resize(70000);  // more than the tools read: its size, and no digest
    dir.write("HUGE.ROM", big);

    for (const Program& p : image_programs()) {
        SCOPED_TRACE(p.label);
        const bool dos = p.dos;
        std::vector<std::string> args = {"--ec-timing", "instant",  "--key",
                                         "n",           "--report", "R.JSON"};
        args.insert(args.end(), p.args.begin(), p.args.end());
        if (dos) args.insert(args.end(), {"--dos-drive", "N=/dev"});
        args.push_back("--");
        if (p.before_image) args.push_back(p.before_image);
        args.push_back(dos ? c.dos : c.hosted);
        const clitest::SimRun run = run_sim(dir, args);
        const nlohmann::json report = nlohmann::json::parse(testsupport::read_text(dir / "R.JSON"));
        const nlohmann::json& img = report["image"];
        EXPECT_EQ(img["name"], dos ? c.dos : c.hosted);
        if (c.refusal) {
            EXPECT_EQ(run.status, p.refused) << run.err;
            EXPECT_EQ(img["opens"], false);
            const std::string why = img["refusal"].get<std::string>();
            EXPECT_TRUE(why.ends_with(c.refusal)) << why;
            EXPECT_TRUE(img["sha256"].is_null());
            EXPECT_NE(run.err.find("\"Can not open file !\""), std::string::npos) << run.err;
        } else {
            EXPECT_LT(run.status, 64) << run.err;
            EXPECT_EQ(img["opens"], true);
            EXPECT_EQ(img["size"], c.size);
            const std::vector<uint8_t> bytes = testsupport::read_bytes(dir / c.hosted);
            if (c.size <= 65537) {
                EXPECT_EQ(img["sha256"], sha256_of(bytes));
            } else {
                EXPECT_TRUE(img["sha256"].is_null());
            }
        }
        std::filesystem::remove(dir / "R.JSON");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReportOfBadImages,
    ::testing::Values(BadImage{"directory", "DIR", "DIR", ": is a directory", 0},
                      BadImage{"fifo", "FIFO", "FIFO", ": is a FIFO", 0},
                      BadImage{"device", "/dev/zero", "N:\\ZERO", ": is a character device", 0},
                      BadImage{"below_a_regular_file", "PLAIN.ROM/IMG.ROM", "PLAIN.ROM\\IMG.ROM",
                               ": Not a directory", 0},
                      BadImage{"empty", "EMPTY.ROM", "EMPTY.ROM", nullptr, 0},
                      BadImage{"one_byte_over", "BIG.ROM", "BIG.ROM", nullptr, 65537},
                      BadImage{"far_over", "HUGE.ROM", "HUGE.ROM", nullptr, 70000}),
    [](const auto& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- bytes in every text field
// The bytes a field is given: the control codes, and the bytes above 7Fh
// in two halves (a command tail holds no more than 126 characters).
struct ByteRange {
    const char* name;
    int first, last;
};
constexpr ByteRange kRanges[] = {
    {"controls", 0x01, 0x1F}, {"80h_BFh", 0x80, 0xBF}, {"C0h_FFh", 0xC0, 0xFF}};

std::string bytes_of(const ByteRange& r) {
    std::string s;
    for (int b = r.first; b <= r.last; ++b) s.push_back(char(b));
    return s;
}

// The same as an option value, every byte as \xHH.
std::string escaped(const std::string& bytes) {
    std::string s;
    for (unsigned char b : bytes) s += "\\x" + hex_of(std::string(1, char(b)));
    return s;
}

std::vector<uint8_t> image_with(const std::string& ver, const std::string& prj) {
    const std::string text = "VER:" + ver + "$PRJ:" + prj + "$";
    std::vector<uint8_t> img(text.begin(), text.end());
    img.resize(4096, 0x5A);
    return img;
}

// Locks out the report that ends "internal error: invalid UTF-8 byte" (a
// byte above 7Fh in an EC reply, a tag, a name or a refusal that names the
// file), and a report that loses the bytes: each field's bytes come back
// in hexadecimal, the EC's replies whole, a tag as the check took it (its
// start; the check keeps at most a few bytes). A name or a tag holds no
// 00h (the command line cannot, the check ends its string there).
TEST(ReportOfAnyBytes, IsValidJsonWithTheBytesInHex) {
    for (const ByteRange& range : kRanges) {
        const std::string all = bytes_of(range);
        const std::string b = range.first == 0 ? all.substr(1) : all;
        for (bool dos : programs()) {
            SCOPED_TRACE(std::string(range.name) + (dos ? ", emulated PC" : ", hosted"));
            TempDir dir;
            dir.write("IMG.ROM", image_with("1.0", "LX401"));
            dir.write("TAGS.ROM", image_with(b, b));

            const Reported ec = report_of(
                dir, dos, {"--ec-version", escaped(all), "--ec-project", escaped(all)}, "IMG.ROM");
            EXPECT_LT(ec.run.status, 64) << ec.run.err;
            EXPECT_EQ(ec.report["machine"]["ec_version_hex"], hex_of(all));
            EXPECT_EQ(ec.report["machine"]["ec_project_hex"], hex_of(all));

            const Reported tags = report_of(dir, dos, {}, "TAGS.ROM");
            EXPECT_LT(tags.run.status, 64) << tags.run.err;
            for (const char* tag : {"ver", "prj"}) {
                const std::string hex = tags.report["image"][tag]["hex"].get<std::string>();
                EXPECT_FALSE(hex.empty()) << tag;
                EXPECT_EQ(hex, hex_of(b).substr(0, hex.size())) << tag;
            }

            // A file of that name: the hosted build opens it; DOS, which
            // keeps the controls out of names, refuses those.
            const std::string name = range.first < 0x20 || !dos ? b : b.substr(0, 8);
            dir.write(name, image_with("1.0", "LX401"));
            const Reported named = report_of(dir, dos, {}, name);
            EXPECT_LT(named.run.status, 64) << named.run.err;
            EXPECT_EQ(named.report["image"]["name_hex"], hex_of(name));
            // A folder of that name: refused, the refusal and the outcome
            // naming it.
            std::filesystem::remove(dir / name);
            std::filesystem::create_directory(dir / name);
            const Reported folder = report_of(dir, dos, {}, name);
            EXPECT_EQ(folder.run.status, 2) << folder.run.err;
            EXPECT_EQ(folder.report["image"]["opens"], false);
            if (range.first >= 0x80) {
                EXPECT_EQ(folder.report["image"]["refusal_hex"], hex_of(name + ": is a directory"));
                EXPECT_TRUE(folder.report.contains("outcome_hex"));
            }

            // The command line as given, and in hexadecimal where it is not UTF-8.
            const nlohmann::json& line = named.report["command_line"];
            if (range.first >= 0x80) {
                EXPECT_EQ(named.report["command_line_hex"][line.size() - 1], hex_of(name));
            } else {
                EXPECT_EQ(line[line.size() - 1], name);
            }
        }
    }
}

#ifdef VELMORAK_COM_PATH
// Locks out an emulated DOS whose C: is not the folder it is given (the
// current one by default), or whose names reach past it: the program
// opens the image inside, and gets "Can not open file !" for one outside,
// which the report's image says.
TEST(DosDrives, CIsTheFolderGivenAndNoNameLeavesIt) {
    TempDir dir;
    std::filesystem::create_directory(dir / "c");
    const std::vector<uint8_t> img = image_with("1.0", "OTHER");
    dir.write("c/IMG.ROM", img);
    dir.write("SECRET.ROM", img);
    struct Case {
        std::vector<std::string> drives;
        const char* name;
        const char* refusal;  // nullptr: it opens, and the prompt comes
    };
    const Case cases[] = {
        {{"--dos-drive", "C=c"}, "IMG.ROM", nullptr},
        {{"--dos-drive", "c=c"}, "C:\\IMG.ROM", nullptr},
        {{}, "C\\IMG.ROM", nullptr},
        {{"--dos-drive", "C=c"}, "..\\SECRET.ROM", "\"..\" goes above the root of C:"},
        {{"--dos-drive", "C=c"}, "N:\\SECRET.ROM", "there is no drive N:"},
        {{"--dos-drive", "C=c", "--dos-drive", "N=c"},
         "N:..\\SECRET.ROM",
         "\"..\" goes above the root of N:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reported r = report_of(dir, true, c.drives, c.name);
        EXPECT_EQ(r.run.status, 2) << r.run.err;
        const nlohmann::json& image = r.report["image"];
        EXPECT_EQ(image["opens"], c.refusal == nullptr);
        EXPECT_EQ(r.report["prompt"]["shown"], c.refusal == nullptr);
        if (c.refusal) {
            EXPECT_NE(image["refusal"].get<std::string>().find(c.refusal), std::string::npos)
                << image["refusal"];
            EXPECT_NE(r.run.err.find("\"Can not open file !\""), std::string::npos) << r.run.err;
        } else {
            EXPECT_EQ(image["sha256"], sha256_of(img));
        }
    }
}
#endif

}  // namespace
