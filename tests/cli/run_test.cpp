// velmorak-sim as a user runs it: the built program, its exit status, its
// one line on stderr and the files it leaves.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "sim/faults.h"
#include "sim/timing.h"
#include "sim_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using clitest::run_sim;
using clitest::SimRun;
using nlohmann::json;
using testsupport::read_bytes;
using testsupport::read_text;
using testsupport::TempDir;
using testsupport::write_bytes;

// ---------------------------------------------------------------- helpers
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops the line feed and also gives a last line that has none. Empty text gives no
    // lines, so an empty vector means that nothing was printed.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Exactly one line on stderr, in the program's name.
void expect_one_line(const SimRun& r) {
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("velmorak-sim: ", 0), 0u) << r.err;
    // The count above finds one line feed, and this check puts it at the very end: together they
    // rule out text after the line. back() needs the guard, since it is undefined on an empty
    // string.
    EXPECT_TRUE(!r.err.empty() && r.err.back() == '\n') << r.err;
}

// A trace line "<us> in|out <port> <value>[ CMD_...]": gives the time, or -1
// when the line is not of that form. Only a write to 66h carries a name.
int64_t trace_time(const std::string& line) {
    std::istringstream in(line);
    std::string us, dir, port, value, name, more;
    // Four words are required, a fifth is the optional name, and a sixth makes the line malformed.
    // The second read runs only when a name was found.
    if (!(in >> us >> dir >> port >> value) || ((in >> name) && (in >> more))) return -1;
    if (!name.empty() && (name.rfind("CMD_", 0) != 0 || dir != "out" || port != "66")) return -1;
    // Stream extraction skips blanks of any number and kind, so the fields alone cannot show a
    // double blank, a tab or a trailing space. Rebuilding the line from its fields and comparing
    // does.
    if (line != us + " " + dir + " " + port + " " + value + (name.empty() ? "" : " " + name))
        return -1;  // single blanks only
    // Two digits at least and capitals only: 0A and 3F8 pass, while A and 3f8 do not.
    const auto hex = [](const std::string& s) {
        return s.size() >= 2 && std::all_of(s.begin(), s.end(), [](char c) {
                   return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
               });
    };
    // Checked before stoll, which would also take a sign or stop quietly at the first character
    // that is not a digit.
    const bool digits = !us.empty() && std::all_of(us.begin(), us.end(), ::isdigit);
    if (!digits || (dir != "in" && dir != "out") || !hex(port) || !hex(value)) return -1;
    return std::stoll(us);
}

// Computed here with OpenSSL, so that a digest in the report is checked against a value the tool
// did not supply. EVP_Digest sets len to 32 for SHA-256, which gives 64 digits.
std::string sha256_hex(const std::vector<uint8_t>& bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
    std::string out;
    static const char hex[] = "0123456789abcdef";
    for (unsigned int i = 0; i < len; ++i) {
        // High half first, so the byte 3Ah becomes "3a".
        out.push_back(hex[md[i] >> 4]);
        out.push_back(hex[md[i] & 15]);
    }
    return out;
}

// A small ROM image: a pattern of bytes with the version and project tags.
std::vector<uint8_t> image(size_t size, const std::string& project) {
    std::vector<uint8_t> b(size);
    // The cast keeps the low eight bits. At 100h, 256 * 13 + 7 = D07h leaves 07h; at D8h, 216 * 13
    // + 7 = AFFh leaves FFh. The stuck-bit cases below depend on these two bytes, so a new pattern
    // needs new cases.
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(i * 13 + 7);
    const std::string tags = "VER:1.05$PRJ:" + project + "$";
    // The image must be long enough for the tags from offset 64 on, as the copy does not check.
    // With the project LX401 they take 19 bytes and end before 100h, so they do not disturb the
    // bytes the stuck-bit cases use.
    std::copy(tags.begin(), tags.end(), b.begin() + 64);
    return b;
}

// A flash start that is neither blank nor zeroed.
std::vector<uint8_t> mock_flash(size_t kb) {
    std::vector<uint8_t> b(kb * 1024, 0xA5);
    // Marks stand 4099 bytes apart, 3 more than 4 KB, so their offset within a 4 KB stretch keeps
    // moving. The mark at 4099 is 10h. A Block that was swapped, shifted or refilled with one
    // value no longer matches.
    for (size_t i = 0; i < b.size(); i += 4099) b[i] = static_cast<uint8_t>(i >> 8);
    return b;
}

// ---------------------------------------------------------------- bad inputs
struct BadInput {
    const char* what;
    // The arguments that make the command line wrong; the loop adds them to one that is otherwise
    // good. The first is always an option name, which the loop uses to choose what they are added
    // to.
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
        {"stuck bit beyond the flash", {"--fault", "stuck-bit=0x20000"}},
        {"unknown key", {"--key", "bogus"}},
        {"key given twice", {"--key", "y", "--key", "n"}},
        {"empty key in a list", {"--typeahead", "y,,n"}},
        {"short escape", {"--ec-version", "\\x4"}},
        {"non-hex escape", {"--ec-project", "\\xZZ"}},
        {"missing start contents", {"--flash-in", "missing.bin"}},
        {"start contents a directory", {"--flash-in", "sub"}},
        {"start contents one byte short", {"--flash-in", "short.bin"}},
        {"start contents below a regular file", {"--flash-in", "image.rom/flash.bin"}},
        {"start contents of another size", {"--flash-in", "full.bin", "--flash-size", "64"}},
        {"report in a missing directory", {"--report", "missing/report.json"}},
        {"report is a directory", {"--report", "sub"}},
        {"report below a regular file", {"--report", "image.rom/report.json"}},
        {"trace below a regular file", {"--trace", "image.rom/trace.txt"}},
        {"flash contents in a missing directory", {"--flash-out", "missing/flash.bin"}},
        {"trace and report the same file", {"--trace", "report.json"}},
        {"value missing at the end", {"--key"}},
        {"program a directory", {"--dos", "sub"}},
        {"program a FIFO", {"--dos", "fifo"}},
        {"program a device", {"--dos", "/dev/zero"}},
        {"program below a regular file", {"--dos", "image.rom/VELMORAK.COM"}},
        {"version of a FIFO", {"--version", "--dos", "fifo"}},
    };
    for (const BadInput& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_bytes(dir / "image.rom", image(4096, "LX401"));
        write_bytes(dir / "short.bin", std::vector<uint8_t>(128 * 1024 - 1, 0x5A));
        write_bytes(dir / "full.bin", std::vector<uint8_t>(128 * 1024, 0x5A));
        fs::create_directory(dir / "sub");
        ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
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

// Locks out a DOS drive taken without a folder that is there, or given to
// the hosted build, which has no DOS: each refused by name, exit 64.
TEST(BadInput, DosDrivesNeedALetterAFolderAndDos) {
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"--dos-drive", "N=sub"},
         "--dos-drive: N=sub: the hosted build has no DOS drives; it needs --dos"},
        {{"--dos", "x.com", "--dos-drive", "1=sub"},
         "--dos-drive: 1=sub: give a drive letter and a folder, as N=DIR"},
        {{"--dos", "x.com", "--dos-drive", "N="},
         "--dos-drive: N=: give a drive letter and a folder, as N=DIR"},
        {{"--dos", "x.com", "--dos-drive", "Nsub"},
         "--dos-drive: Nsub: give a drive letter and a folder, as N=DIR"},
        {{"--dos", "x.com", "--dos-drive", "N=missing"},
         "--dos-drive: N=missing: cannot read missing: No such file or directory"},
        {{"--dos", "x.com", "--dos-drive", "N=image.rom"},
         "--dos-drive: N=image.rom: image.rom is not a folder"},
    };
    for (const auto& [args, says] : cases) {
        SCOPED_TRACE(says);
        TempDir dir;
        write_bytes(dir / "image.rom", image(4096, "LX401"));
        fs::create_directory(dir / "sub");
        std::vector<std::string> line = args;
        line.insert(line.end(), {"--", "image.rom"});
        const SimRun r = run_sim(dir, line);
        EXPECT_EQ(r.status, 64);
        EXPECT_EQ(r.err, std::string("velmorak-sim: ") + says + "\n");
    }
}

// ---------------------------------------------------------------- what the program says
// image.rom below is image(4096, "LX401"): byte 100h is 07h (bits 0 to 2
// set), byte D8h is FFh, and the image ends at 1000h.
struct SaysCase {
    const char* what;
    std::vector<std::string> args;
    int status;
    // Part of the expected text, not all of it. The rows pick the words that tell one cause from
    // another, since several causes share a verdict and an exit status.
    const char* says;             // on stdout or stderr
    // Null when the row has nothing to forbid. It catches a message given in the wrong case, such
    // as "cannot show" for a fault that does show.
    const char* never = nullptr;  // nowhere
};

TEST(Says, EachCaseEndsWithItsStatusAndSaysWhatWillHappen) {
    // Faults: a fault that silently does nothing, an address echoed in
    // another form than typed, an ignored argument nobody is told about.
    const SaysCase cases[] = {
        {"stuck bit without a bit: one the image byte needs cleared",
         {"--fault", "stuck-bit=0x100", "image.rom"},
         1,
         "\"Flash Error !\"; Block 0 given up after 11 attempts and left erased (all FFh); keep "
         "the notebook on and run the flasher again; exit status 1",
         "cannot show"},
        {"stuck bit named, the image needs it cleared",
         {"--fault", "stuck-bit=0x100:4", "image.rom"},
         1,
         "\"Flash Error !\"",
         "cannot show"},
        {"stuck bit named, the image byte has it set",
         {"--fault", "stuck-bit=0x100:1", "image.rom"},
         0,
         "velmorak-sim: --fault: stuck-bit=0x100:1 cannot show: bit 1 of the image byte there "
         "(07h)"},
        {"stuck bit under an FFh image byte",
         {"--fault", "stuck-bit=216", "image.rom"},
         0,
         "--fault: stuck-bit=216 cannot show: the image byte there is FFh"},
        {"stuck bit past the image's end",
         {"--fault", "stuck-bit=0x1000", "image.rom"},
         0,
         "--fault: stuck-bit=0x1000 cannot show: the image image.rom ends at 4096 bytes"},
        {"stuck bit in Block 1",
         {"--fault", "stuck-bit=0x10000", "image.rom"},
         0,
         "--fault: stuck-bit=0x10000 cannot show: a flash run programs only Block 0"},
        {"stuck bit with no image flashed",
         {"--fault", "stuck-bit=0x100"},
         0,
         "--fault: stuck-bit=0x100 cannot show: no ROM image"},
        {"stuck bit beyond the flash, hexadecimal",
         {"--fault", "stuck-bit=0x20000", "image.rom"},
         64,
         "velmorak-sim: --fault: stuck-bit=0x20000: address 0x20000 is beyond the flash (128 KB",
         "131072"},
        {"stuck bit beyond the flash, decimal",
         {"--fault", "stuck-bit=200000", "--flash-size", "192", "image.rom"},
         64,
         "--fault: stuck-bit=200000: address 200000 is beyond the flash (192 KB, addresses 0 to "
         "0x2FFFF)"},
        {"stuck bit with a bit past 7",
         {"--fault", "stuck-bit=0x100:8", "image.rom"},
         64,
         "--fault: "},
        {"a second file argument",
         {"image.rom", "other.rom"},
         0,
         "velmorak-sim: the flasher takes one ROM image, image.rom; it ignores \"other.rom\""},
        {"one file argument only", {"image.rom"}, 0, "exit status 0", "ignores"},
        // What happened, on the summary line after the verdict.
        {"a clean flash needs no more words",
         {"image.rom"},
         0,
         "\"Flash Completely !\" \"Please Turn Off Your System !\"; exit status 0"},
        {"a missing image",
         {"missing.rom"},
         2,
         "\"Can not open file !\"; the image file could not be opened: missing.rom: No such file "
         "or directory; nothing erased; exit status 2"},
        {"a directory", {"sub"}, 2, "could not be opened: sub: is a directory; nothing erased"},
        {"a device", {"/dev/null"}, 2, "could not be opened: /dev/null: is a character device"},
        {"a FIFO", {"fifo.rom"}, 2, "could not be opened: fifo.rom: is a FIFO"},
        {"a file nobody may read",
         {"locked.rom"},
         2,
         "could not be opened: locked.rom: nobody may read it"},
        {"no version tag",
         {"nover.rom"},
         2,
         "\"ROM file is not correct !\"; image refused: no \"VER:\" tag in its first 65,536 "
         "bytes; nothing erased"},
        {"a failed read of the image",
         {"--fault", "read-error=1", "image.rom"},
         2,
         "\"ROM file is not correct !\"; image refused: a read of the image file failed"},
        {"no memory for the buffers",
         {"--fail-alloc", "2", "image.rom"},
         2,
         "no verdict on the screen; no memory for the flash buffers (allocation 2 refused); "
         "nothing erased; exit status 2"},
        {"an EC that never answers",
         {"--fault", "ec-absent", "image.rom"},
         1,
         "\"Flash Error !\"; the EC never answered (it took no command at 66h; its ports read "
         "FFh); no Block was erased: the flash is as it was; keep the notebook on"},
        {"an EC that gives no flash maker code",
         {"--fault", "ec-late=04:1:7000", "image.rom"},
         1,
         "\"Flash Error !\"; the EC gave no flash maker code (no answer to command 04h within the "
         "3 s wait); no Block was erased: the flash is as it was; keep the notebook on"},
        {"an EC that stops as it enters its flash mode",
         {"--fault", "ec-hang=0", "image.rom"},
         1,
         "\"Flash Error !\"; the EC took no command after it entered its flash mode, so it gave no "
         "flash maker code; no Block was erased"},
        {"an EC that stops after its maker code",
         {"--fault", "ec-hang=2", "image.rom"},
         1,
         "no Block was erased",
         "maker code"},
        {"an EC that stops in the program pass",
         {"--fault", "ec-hang=1000", "image.rom"},
         1,
         "Block 0 given up after 1 attempt, the EC having stopped taking commands (0 read-backs "
         "for 1 program passes) and left partly programmed; keep the notebook on"},
        {"an image file that changes after the check",
         {"--fault", "image-changes", "image.rom"},
         1,
         "\"Flash Error !\"; Block 0 given up before its erase: the image file changed after the "
         "check measured and summed it, and Block 0 left as it was (never erased); keep the "
         "notebook on"},
        // Small things the tool says or refuses.
        {"a fault given twice",
         {"--fault", "verify-fail=1", "--fault", "verify-fail=5", "image.rom"},
         64,
         "--fault: verify-fail=5: verify-fail is already given (verify-fail=1)"},
        {"two stuck bits both count",
         {"--fault", "stuck-bit=0x100", "--fault", "stuck-bit=0x101", "image.rom"},
         1,
         "\"Flash Error !\"",
         "already given"},
        {"a key no wait used",
         {"image.rom"},
         0,
         "attempts 1; --key y unused: the program never waited for a key"},
        {"a key the prompt used", {"other.rom"}, 0, "\"Flash Completely !\"", "unused"},
        {"a filter without a trace",
         {"--trace-filter", "ec", "image.rom"},
         64,
         "--trace-filter: there is no --trace FILE to filter"},
        {"a filter naming no device",
         {"--trace", "t.txt", "--trace-filter", "ec,cpu", "image.rom"},
         64,
         "--trace-filter: unknown device \"cpu\" (ec, kbc or pic"},
        {"the report and the screen both on stdout",
         {"--report", "-", "--screen", "image.rom"},
         64,
         "--report: - is stdout, where --screen prints"},
        {"version of the hosted run",
         {"--version"},
         0,
         "flasher: the hosted build of the flasher",
         "exit status"},
        {"version with a COM file that is not there",
         {"--version", "--dos", "no.com"},
         64,
         "--dos: cannot read no.com"},
    };
    for (const SaysCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_bytes(dir / "image.rom", image(4096, "LX401"));
        write_bytes(dir / "other.rom", image(4096, "OTHER"));
        write_bytes(dir / "nover.rom", std::vector<uint8_t>(4096, 0x11));
        write_bytes(dir / "locked.rom", image(4096, "LX401"));
        fs::permissions(dir / "locked.rom", fs::perms::none);
        fs::create_directory(dir / "sub");
        ASSERT_EQ(::mkfifo((dir / "fifo.rom").c_str(), 0644), 0);
        std::vector<std::string> args = {"--key", "y", "--erase-ms", "5"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const SimRun r = run_sim(dir, args);
        const std::string said = r.out + r.err;
        EXPECT_EQ(r.status, c.status) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        if (c.never) {
            EXPECT_EQ(said.find(c.never), std::string::npos) << said;
        }
    }
}

// VELREAD speaks of its own work: what it read, compared or wrote, and the
// flash as it was. Locks out the flasher's advice after a compare that
// found a difference ("no Block was erased ... run the flasher again") and
// the flasher's counts of erased and programmed Blocks.
struct ReadSays {
    const char* what;
    std::vector<std::string> options;  // velmorak-sim's
    std::vector<std::string> args;     // VELREAD's
    int status;
    const char* says;
};

TEST(Says, VelreadTellsOfItsOwnWork) {
    const ReadSays cases[] = {
        {"a compare that finds a difference",
         {"--flash-in", "old.bin"},
         {"/C", "image.rom"},
         1,
         "; Block 0 (65,536 bytes) read back differs from the image image.rom; nothing written; "
         "the flash is as it was before the run; exit status 1; virtual time "},
        {"a compare that finds none",
         {"--flash-in", "same.bin"},
         {"/C", "image.rom"},
         0,
         "\"Equal: Block 0 holds the file as the flasher writes it.\"; Block 0 (65,536 bytes) "
         "read back equals the image image.rom; the flash is as it was before the run; exit "
         "status 0"},
        {"a read-out written",
         {},
         {"OUT.BIN"},
         0,
         "; Block 0 (65,536 bytes) read back and written to OUT.BIN; the flash is as it was "
         "before the run; exit status 0"},
        {"a file that is there",
         {},
         {"TAKEN.BIN"},
         4,
         "; TAKEN.BIN is there already: left as it is, nothing read; the flash is as it was "
         "before the run; exit status 4"},
        {"an EC that never answers",
         {"--fault", "ec-absent"},
         {"OUT.BIN"},
         3,
         "; the EC never answered (it took no command at 66h; its ports read FFh); no file "
         "written; the flash is as it was before the run; exit status 3"},
        {"an image that cannot be opened",
         {},
         {"/C", "missing.rom"},
         7,
         "; the image file could not be opened: missing.rom: No such file or directory; nothing "
         "read, nothing compared; the flash is as it was before the run; exit status 7"},
        {"no memory",
         {"--fail-alloc", "1"},
         {"OUT.BIN"},
         8,
         "; no memory for the Block's buffers (allocation 1 refused); nothing read; the flash is "
         "as it was before the run; exit status 8"},
        {"a disk that fills",
         {"--fault", "disk-full=100"},
         {"OUT.BIN"},
         6,
         "; writing OUT.BIN failed (the disk full or a write error): the file removed; the flash "
         "is as it was before the run; exit status 6"},
    };
    std::vector<std::vector<std::string>> programs = {{"--program", "velread"}};
#ifdef VELREAD_COM_PATH
    programs.push_back({"--dos", VELREAD_COM_PATH});
#endif
    for (const std::vector<std::string>& program : programs) {
        for (const ReadSays& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " with " + program.back());
            TempDir dir;
            const std::vector<uint8_t> rom = image(65536, "LX401");
            write_bytes(dir / "image.rom", rom);
            std::vector<uint8_t> same = rom;
            same.resize(128 * 1024, 0xFF);
            write_bytes(dir / "same.bin", same);
            std::vector<uint8_t> old = same;
            old[0x1234] ^= 0x10;
            write_bytes(dir / "old.bin", old);
            write_bytes(dir / "TAKEN.BIN", {1, 2, 3});
            std::vector<std::string> args = program;
            args.insert(args.end(), c.options.begin(), c.options.end());
            args.push_back("--");
            args.insert(args.end(), c.args.begin(), c.args.end());
            const SimRun r = run_sim(dir, args);
            EXPECT_EQ(r.status, c.status) << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            // After the screen's own words, which may name the flasher.
            const size_t verdict = r.err.find("\"; ");
            ASSERT_NE(verdict, std::string::npos) << r.err;
            for (const char* never : {"flasher", "Block was erased", "attempts", "programmed"})
                EXPECT_EQ(r.err.find(never, verdict), std::string::npos) << never << ": " << r.err;
        }
    }
}

TEST(Says, VersionNamesTheProgramAndTheComFileItRuns) {
    TempDir dir;
    // The contents are filler, because --version names the file without running it. The size
    // matters: 1234 must return in the second line of the output.
    write_bytes(dir / "FLASH.COM", std::vector<uint8_t>(1234, 0x90));
    const SimRun r = run_sim(dir, {"--dos", "FLASH.COM", "--version"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = lines_of(r.out);
    // ASSERT and not EXPECT, since the lines are indexed next and an index past the end would be
    // undefined.
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[0].rfind("velmorak-sim ", 0), 0u) << r.out;
    EXPECT_GT(lines[0].size(), std::string("velmorak-sim ").size()) << "no version number";
    EXPECT_EQ(lines[1], "flasher: FLASH.COM (1234 bytes) on the emulated PC");
}

// ---------------------------------------------------------------- help and README
// Every `--option` named in `text` (with two dashes, letters and dashes).
std::set<std::string> options_in(const std::string& text) {
    std::set<std::string> names;
    // The step adds 2 to at, and the body leaves at two before the end of what it read, so each
    // search resumes exactly at that end.
    for (size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 2)) {
        size_t end = at + 2;
        // A dash counts only after a first letter. A table rule such as --- therefore gives no
        // name, while --ec-timing is read whole and ends at the blank, equals sign or backquote
        // behind it.
        while (end < text.size() && (std::islower(static_cast<unsigned char>(text[end])) ||
                                     (text[end] == '-' && end > at + 2)))
            ++end;
        // True when at least one letter followed the two dashes; a bare separator adds nothing.
        if (end > at + 2) names.insert(text.substr(at, end - at));
        at = end - 2;
    }
    return names;
}

// The fault names in a list such as "kbd-silent, verify-fail=N, ..." (an
// option such as --dos in the list is not one): each item's leading
// lower-case letters and dashes.
std::set<std::string> fault_names_in(const std::string& text) {
    std::set<std::string> names;
    for (size_t i = 0; i < text.size();) {
        while (i < text.size() && text[i] == ' ') ++i;
        size_t end = i;
        while (end < text.size() &&
               (std::islower(static_cast<unsigned char>(text[end])) || text[end] == '-'))
            ++end;
        // "verify-fail=N" gives verify-fail, as the equals sign ends the name. "--dos" starts with
        // a dash and is passed over, as is an item that starts with anything else but a lower-case
        // letter.
        if (end > i && text[i] != '-') names.insert(text.substr(i, end - i));
        // Items are split at a comma followed by a blank. A list that leaves out the blank would
        // lose the names after the first.
        const size_t next = text.find(", ", i);
        if (next == std::string::npos) break;
        i = next + 2;
    }
    return names;
}

TEST(HelpAndReadme, NameTheSameOptionsAndFaults) {
    // Fault: an option or fault added to the program (or dropped) that the
    // README's table does not show, or the other way round.
    TempDir dir;
    const SimRun r = run_sim(dir, {"--help"});
    ASSERT_EQ(r.status, 0);
    const std::string readme = read_text(std::string(VELMORAK_SOURCE_DIR) + "/README.md");
    const size_t table = readme.find("| Option | Meaning |");
    ASSERT_NE(table, std::string::npos);
    // The table ends at the first empty line. Limiting the search to it keeps an option mentioned
    // elsewhere in the README from hiding a missing row.
    const std::string rows = readme.substr(table, readme.find("\n\n", table) - table);

    std::set<std::string> help = options_in(r.out);
    // Taken out because the README's table is not expected to list it. The sets must then be
    // equal, so a name too many on either side fails.
    help.erase("--help");
    EXPECT_EQ(options_in(rows), help);

    // Gives what follows start up to the end of its line, or "" when start is not found. The
    // callers assert that the result is not empty, so a reworded line fails there and not as a
    // confusing difference of names.
    const auto line_of = [](const std::string& text, const std::string& start) {
        const size_t at = text.find(start);
        if (at == std::string::npos) return std::string();
        return text.substr(at + start.size(), text.find('\n', at) - at - start.size());
    };
    const std::string help_faults = line_of(r.out, "--fault NAME ...");
    const std::string readme_faults = line_of(rows, "| `--fault NAME` |");
    ASSERT_FALSE(help_faults.empty());
    ASSERT_FALSE(readme_faults.empty());
    std::string readme_names;  // the names in backquotes only
    // Walks the backquotes in pairs and stops at one that is never closed. The words between
    // pairs, which explain the faults, are left out; otherwise they could be taken for names.
    for (size_t at = readme_faults.find('`'); at != std::string::npos;) {
        const size_t end = readme_faults.find('`', at + 1);
        if (end == std::string::npos) break;
        // Each piece gets ", " after it so that fault_names_in can split this text just as it
        // splits the help's list.
        readme_names += readme_faults.substr(at + 1, end - at - 1) + ", ";
        // The search goes on after the closing backquote. Starting at it would take it for an
        // opening one and collect the prose instead of the names.
        at = readme_faults.find('`', end + 1);
    }
    std::set<std::string> known;  // the machine's own list
    // The list comes from the library itself, so help and README are held against the machine and
    // not just against each other. A fault missing from both would still fail.
    for (const sim::NamedFault& f : sim::named_faults()) {
        known.insert(f.name);
        // Each fault has its line under Faults, with its syntax and what it breaks.
        std::string syntax = sim::fault_syntax(f);
        // The line start in front and the blank behind make this match the whole syntax, so a
        // fault whose name begins with another's does not stand in for it.
        EXPECT_NE(r.out.find("\n  " + syntax + " "), std::string::npos) << syntax;
        EXPECT_NE(r.out.find(std::string(f.help) + "\n"), std::string::npos) << f.help;
        // The README says the same of it first, and may go on after ":" or ";".
        const std::string said = "`" + syntax + "` (" + f.help;
        const size_t at = readme_faults.find(said);
        ASSERT_NE(at, std::string::npos)
            << "README does not describe " << syntax << " as: " << said;
        // Reading one past the end is defined for std::string and gives NUL, so a description that
        // ends the line fails the check below instead of reading outside the text.
        const char next = readme_faults[at + said.size()];
        EXPECT_TRUE(next == ')' || next == ':' || next == ';') << said << next;
    }
    EXPECT_EQ(fault_names_in(help_faults), known);
    EXPECT_EQ(fault_names_in(readme_names), known) << readme_names;

    // Each timing profile has its line under EC timing profiles, with what
    // it stands for, and its column in the README's table of figures.
    const size_t profiles = r.out.find("\nEC timing profiles (--ec-timing PROFILE):\n");
    ASSERT_NE(profiles, std::string::npos);
    const size_t figures = readme.find("\n| | `instant`");
    ASSERT_NE(figures, std::string::npos);
    // The match starts with the line feed before the header, so the search for the end of the
    // header must start one later, or it would find that same line feed and give an empty string.
    const std::string header = readme.substr(figures, readme.find('\n', figures + 1) - figures);
    for (const sim::TimingProfile& p : sim::timing_profiles()) {
        // The search starts at the profiles heading, because a profile's name may also occur
        // earlier in the help, where it would prove nothing.
        EXPECT_NE(r.out.find("\n  " + std::string(p.name) + " ", profiles), std::string::npos)
            << p.name;
        EXPECT_NE(r.out.find(std::string(p.help) + "\n", profiles), std::string::npos) << p.help;
        EXPECT_NE(header.find("`" + std::string(p.name) + "`"), std::string::npos) << header;
    }
}

TEST(HelpAndReadme, GiveTheSameExitStatuses) {
    // Fault: an exit status the program gives that only one of them names.
    TempDir dir;
    const SimRun r = run_sim(dir, {"--help"});
    ASSERT_EQ(r.status, 0);
    const size_t at = r.out.find("\nExit status:\n");
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string help = r.out.substr(at);
    const std::string readme = read_text(std::string(VELMORAK_SOURCE_DIR) + "/README.md");
    const size_t from = readme.find("\nExit status (also under `--help` and in the man page):");
    ASSERT_NE(from, std::string::npos);
    const std::string said = readme.substr(from, readme.find("\n\n", from + 1) - from);
    // `n` standing in `text` as a number of its own.
    const auto names = [](const std::string& text, const std::string& n) {
        for (size_t i = text.find(n); i != std::string::npos; i = text.find(n, i + 1)) {
            const bool before = i == 0 || !std::isdigit(static_cast<unsigned char>(text[i - 1]));
            const size_t end = i + n.size();
            if (before &&
                (end == text.size() || !std::isdigit(static_cast<unsigned char>(text[end]))))
                return true;
        }
        return false;
    };
    for (const char* status : {"0", "1", "2", "64", "65", "66", "128"}) {
        EXPECT_NE(help.find(std::string("\n  ") + status), std::string::npos) << status;
        EXPECT_TRUE(names(said, status)) << status;
    }
    // A signal no longer ends the run without its report.
    const size_t signal = help.find("\n  128+N ");
    ASSERT_NE(signal, std::string::npos);
    const std::string signal_line = help.substr(signal, help.find('\n', signal + 1) - signal);
    EXPECT_EQ(signal_line.find("no report"), std::string::npos) << signal_line;
    EXPECT_NE(signal_line.find("the report and trace so far are written"), std::string::npos);

    // VELREAD's own statuses, each with what it means, under --help and in
    // the man page, as VELREAD's table in the README has them.
    const std::string man =
        read_text(std::string(VELMORAK_SOURCE_DIR) + "/docs/man/velmorak-sim.1");
    const size_t help_read = help.find("\nVELREAD's own");
    ASSERT_NE(help_read, std::string::npos) << help;
    const size_t man_read = man.find("\nVELREAD's own");
    ASSERT_NE(man_read, std::string::npos) << man;
    const size_t man_flasher = man.find("\nThe flasher's own:");
    ASSERT_NE(man_flasher, std::string::npos) << man;
    const size_t table = readme.find("\n| Exit status | Status line | What is left |");
    ASSERT_NE(table, std::string::npos);
    const std::string readme_read = readme.substr(table, readme.find("\n\n", table + 1) - table);
    const struct {
        const char* status;
        const char* means;
    } velread[] = {
        {"0", "the file written, or Block 0 equals the image"},
        {"1", "Block 0 differs from the image"},
        {"2", "no file named: the usage screen"},
        {"3", "the EC did not answer: nothing written"},
        {"4", "the file is there already: left as it is"},
        {"5", "the file cannot be made"},
        {"6", "the disk filled or a write failed: the file removed"},
        {"7", "the image cannot be opened, is over 64 KB, or cannot be read"},
        {"8", "no memory for the Block's buffers"},
    };
    for (const auto& v : velread) {
        EXPECT_NE(help.find("\n  " + std::string(v.status) + "   " + v.means + "\n", help_read),
                  std::string::npos)
            << v.status;
        EXPECT_NE(man.find(".B " + std::string(v.status) + "\n" + v.means + "\n", man_read),
                  std::string::npos)
            << v.status;
        EXPECT_NE(readme_read.find("\n| " + std::string(v.status) + " |"), std::string::npos)
            << v.status;
    }
    for (const char* flasher : {"0", "1", "2"})
        EXPECT_NE(man.find(".B " + std::string(flasher) + "\n", man_flasher), std::string::npos);
}

// ---------------------------------------------------------------- the README's figures
// The cells of the README's table row that starts with `start`, trimmed.
std::vector<std::string> row_cells(const std::string& readme, const std::string& start) {
    // Empty when the row is not found; the callers assert the number of cells, so a renamed row
    // fails there before a figure is read.
    std::vector<std::string> cells;
    const size_t at = readme.find("\n" + start);
    if (at == std::string::npos) return cells;
    std::istringstream row(readme.substr(at + 1, readme.find('\n', at + 1) - at - 1));
    for (std::string cell; std::getline(row, cell, '|');) {
        const size_t b = cell.find_first_not_of(' '), e = cell.find_last_not_of(' ');
        // Cells of nothing but blanks are dropped, among them the empty one before the first bar.
        // The row's label is therefore cell 0 and its figures follow from cell 1.
        if (b != std::string::npos) cells.push_back(cell.substr(b, e - b + 1));
    }
    return cells;
}

// The virtual seconds of a clean flash of a 64 KB image.
double clean_flash_s(const std::vector<std::string>& extra) {
    TempDir dir;
    // Exactly one full Block, so the time covers a whole program pass and read-back without
    // unwritten space at the end.
    write_bytes(dir / "image.rom", image(65536, "LX401"));
    // The report goes to stdout and is parsed from there, so the run leaves no report file to read
    // back.
    std::vector<std::string> args = {"--report", "-"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("image.rom");
    const SimRun r = run_sim(dir, args);
    EXPECT_EQ(r.status, 0) << r.err;
    // Microseconds become seconds. After a failed run there may be no report to parse; -1 then
    // also fails the comparisons that use it, as no figure is near a negative time.
    return r.status == 0 ? json::parse(r.out)["virtual_us"].get<double>() * 1e-6 : -1;
}

TEST(Readme, TimingTableAndSeedSpreadAreWhatTheRunsGive) {
    // Fault: a README figure left behind when the EC's model or the flasher's
    // pace changed (the benchmark's ByEcTiming rows give the same runs).
    const std::string readme = read_text(std::string(VELMORAK_SOURCE_DIR) + "/README.md");
    const std::vector<std::string> hosted =
        row_cells(readme, "| hosted, `--dos --bios-wait exact` |");
    // The label and one figure for each of the three profiles. The loop reads cell 1 + p, so the
    // README's columns must keep the order of the profiles array.
    ASSERT_EQ(hosted.size(), 4u);
    const char* profiles[] = {"instant", "typical", "slow"};
    const auto seconds = [](const std::string& cell) { return std::stod(cell); };
    // Reads the number that directly follows a phrase of the README; stod stops at the unit behind
    // it. A phrase that is not found gives -1, which the ASSERT_GT at each use turns into a
    // failure.
    const auto spread = [&](const std::string& where) {
        const size_t at = readme.find(where);
        return at == std::string::npos ? -1.0 : std::stod(readme.substr(at + where.size()));
    };
    // The phrase includes the README's line break, so rewrapping that paragraph breaks the test
    // even when its figures are right.
    const double hosted_spread = spread("seeds 2\nand 3 within ");
    ASSERT_GT(hosted_spread, 0);
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(profiles[p]);
        const double t = clean_flash_s({"--ec-timing", profiles[p]});
        // Half of a hundredth of a second: the run must round to the figure in the table when that
        // is given to two places.
        EXPECT_NEAR(t, seconds(hosted[1 + p]), 0.005);
        // The base run takes the default seed, 1. Two other seeds must stay within the spread the
        // README states, which checks the statement and not only the table.
        for (const char* seed : {"2", "3"})
            EXPECT_NEAR(clean_flash_s({"--ec-timing", profiles[p], "--ec-timing-seed", seed}), t,
                        hosted_spread)
                << "seed " << seed;
    }
#ifdef VELMORAK_COM_PATH
    const std::vector<std::string> dos =
        row_cells(readme, "| `--dos` (BIOS wait in 976 us ticks) |");
    ASSERT_EQ(dos.size(), 4u);
    const double dos_spread = spread("of it in the hosted build, within ");
    ASSERT_GT(dos_spread, 0);
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(profiles[p]);
        const double t = clean_flash_s({"--dos", VELMORAK_COM_PATH, "--ec-timing", profiles[p]});
        // The emulated PC waits in whole BIOS ticks by default, so its times have a table row of
        // their own and are not held to the hosted figures.
        EXPECT_NEAR(t, seconds(dos[1 + p]), 0.005);
        // With exact waits the emulated program must take the time of the hosted build, so it is
        // compared with the hosted row, to the same tolerance.
        EXPECT_NEAR(clean_flash_s({"--dos", VELMORAK_COM_PATH, "--bios-wait", "exact",
                                   "--ec-timing", profiles[p]}),
                    seconds(hosted[1 + p]), 0.005);
        for (const char* seed : {"2", "3"})
            EXPECT_NEAR(clean_flash_s({"--dos", VELMORAK_COM_PATH, "--ec-timing", profiles[p],
                                       "--ec-timing-seed", seed}),
                        t, dos_spread)
                << "seed " << seed;
    }
#endif
}

#ifdef VELMORAK_COM_PATH
TEST(Readme, TheComSizeIsTheBuildsBudget) {
    // Fault: the README promising a COM file the build would refuse.
    const std::string readme = read_text(std::string(VELMORAK_SOURCE_DIR) + "/README.md");
    std::string budget = std::to_string(VELMORAK_COM_MAX_BYTES);
    // The README writes thousands with a comma: 4096 becomes 4,096. One comma is enough for
    // numbers of up to six digits.
    if (budget.size() > 3) budget.insert(budget.size() - 3, ",");
    EXPECT_NE(readme.find("a .COM program of at most " + budget + " bytes"), std::string::npos)
        << budget;
    const std::string contributing =
        read_text(std::string(VELMORAK_SOURCE_DIR) + "/CONTRIBUTING.md");
    // The limit is named in two documents, so a new budget in the build needs both of them
    // changed.
    EXPECT_NE(contributing.find("the build refuses more than " + budget), std::string::npos);
}
#endif

// ---------------------------------------------------------------- DOS file names
#ifdef VELMORAK_COM_PATH
TEST(DosNames, TheEmulatedDosReadsNamesAsDosAndTheHostedBuildAgreesWhereItCan) {
    // Faults: a name DOS takes ("sub\\lx401.rom" for sub/LX401.ROM, C:)
    // refused; a long name part refused where DOS cuts it to 8.3, or cut
    // without a word; a name with a blank split without a word.
    const struct {
        const char* name;
        // True runs the COM on the emulated PC, false the hosted build. The same name may appear
        // with both, as the two are expected to differ for long names and names with a blank.
        bool dos;
        int status;
        const char* says;
    } cases[] = {
        {"sub\\LX401.ROM", true, 0, "\"Flash Completely !\""},
        {"sub/lx401.rom", true, 0, "\"Flash Completely !\""},
        {"C:sub\\Lx401.Rom", true, 0, "\"Flash Completely !\""},
        {"c:SUB\\LX401.ROM", true, 0, "\"Flash Completely !\""},
        {"D:sub\\LX401.ROM", true, 2,
         "the image file could not be opened: D:sub\\LX401.ROM: there is no drive D:"},
        {"my rom.rom", true, 2,
         "\"my rom.rom\" holds a blank: DOS splits the command line there, so the program takes "
         "\"my\" as its file"},
        {"longname.rom1", true, 0,
         "\"longname.rom1\" is longer than a DOS name allows: DOS cuts each part to 8 characters "
         "and 3 after the dot, so the program asks for LONGNAME.ROM"},
        {"longfilename.rom", true, 2,
         "could not be opened: longfilename.rom: DOS reads it as LONGFILE.ROM (8 characters and 3 "
         "after the dot at most): No such file or directory"},
        {"sub\\lx401.romx", true, 0, "\"Flash Completely !\""},
        {"lx.401.rom", true, 2, "lx.401.rom holds a second dot, which no DOS name has"},
        {"sub\\LX401.ROM", false, 0, "\"Flash Completely !\""},
        {"sub\\lx401.romx", false, 0, "\"Flash Completely !\""},
        {"sub/lx401.rom", false, 0, "\"Flash Completely !\""},
        {"C:SUB\\lx401.rom", false, 0, "\"Flash Completely !\""},
        {"longfilename.rom", false, 0,
         "\"longfilename.rom\" is longer than a DOS name allows: the hosted build opens it as "
         "named; VELMORAK.COM on DOS would ask for LONGFILE.ROM"},
        {"my rom.rom", false, 0,
         "\"my rom.rom\" holds a blank: the hosted build takes the whole name; VELMORAK.COM on "
         "DOS would take \"my\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.dos ? " under --dos" : " hosted"));
        TempDir dir;
        fs::create_directory(dir / "sub");
        // A lower-case folder with an upper-case file, so that most spellings in the table match
        // on disk only when case is ignored.
        write_bytes(dir / "sub/LX401.ROM", image(4096, "LX401"));
        // There is no LONGFILE.ROM beside it. DOS cuts the name to that and finds nothing, while
        // the hosted build opens the long name as it stands, which is why the two rows have
        // different statuses.
        write_bytes(dir / "longfilename.rom", image(4096, "LX401"));
        // This is what longname.rom1 becomes after the cut to 8 and 3 characters, so that run
        // succeeds but has to say which file it asked for.
        write_bytes(dir / "LONGNAME.ROM", image(4096, "LX401"));
        write_bytes(dir / "my rom.rom", image(4096, "LX401"));
        // No key is given: the images carry the default EC's project, so a run that opens its file
        // gets through without a prompt.
        std::vector<std::string> args = {"--erase-ms", "5", "--ec-timing", "instant"};
        if (c.dos) args.insert(args.end(), {"--dos", VELMORAK_COM_PATH});
        args.insert(args.end(), {"--", c.name});
        const SimRun r = run_sim(dir, args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}
#endif

// ---------------------------------------------------------------- the usage path
TEST(UsagePath, NoFlasherArgumentExitsZeroWithoutTouchingAPort) {
    TempDir dir;
    const std::vector<uint8_t> start = mock_flash(128);
    // 128 KB is the default flash size, so no --flash-size is needed for these contents to be
    // accepted.
    write_bytes(dir / "in.bin", start);
    const SimRun r = run_sim(dir, {"--report", "report.json", "--trace", "trace.txt", "--flash-in",
                                   "in.bin", "--flash-out", "out.bin"});
    EXPECT_EQ(r.status, 0) << r.err;
    expect_one_line(r);  // the summary line
    EXPECT_NE(r.err.find("usage screen; exit status 0"), std::string::npos) << r.err;
    // read_text gets an empty trace: the file is made even though no port was used.
    EXPECT_EQ(read_text(dir / "trace.txt"), "");
    const json rep = json::parse(read_text(dir / "report.json"));
    EXPECT_EQ(rep["exit_status"], 0);
    EXPECT_EQ(rep["port_reads"], 0);
    EXPECT_EQ(rep["port_writes"], 0);
    EXPECT_EQ(read_bytes(dir / "out.bin"), start);  // the start contents pass through untouched
    // The report's digest covers the machine's flash, so it confirms the same contents by a second
    // way than the written file.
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
    // May be called several times in one test. Each call writes into the same folder and replaces
    // r, rep and trace, so a test that compares runs must copy what it needs before the next call.
    void run(std::vector<std::string> extra) {
        write_bytes(dir / "image.rom", image(4096, "LX401"));
        std::vector<std::string> args = {"--report",    "report.json", "--trace",  "trace.txt",
                                         "--flash-out", "out.bin",     "--screen", "--key",
                                         "y",           "--erase-ms",  "5"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back("image.rom");
        r = run_sim(dir, args);
        // Statuses from 64 on can leave no report to parse. An ASSERT in a helper ends the helper
        // alone: the test that called it goes on, with rep and trace as they were before.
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
        // The first line has nothing before it and may carry time 0, so the strict comparison
        // starts with the second.
        if (i > 0) {
            EXPECT_GT(us, last) << trace[i];  // every access costs bus time
        }
        last = us;
    }
    // The clock may run on after the last access, for example in a wait, so the report's time can
    // be later than the trace's end but not earlier.
    EXPECT_LE(last, rep["virtual_us"].get<int64_t>());
}

TEST_F(RunOutputs, ReportAgreesWithTheTraceTheScreenAndTheFlashFile) {
    run({});
    // The blanks around the word keep it from matching inside another field. Without a filter the
    // trace holds one line for each access, so the line counts must equal the report's counters.
    const auto count = [&](const char* direction) {
        return std::count_if(trace.begin(), trace.end(), [&](const std::string& l) {
            return l.find(direction) != std::string::npos;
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
    // One entry for each 64 KB Block of the default 128 KB flash.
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
    // The text " in 21 F8" is nine characters long and is compared with the end of the line. The
    // length test comes first, because size() - 9 would wrap round on a shorter line.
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
    // A copy, because the next run replaces rep.
    const json first = rep;
    run({"--ec-timing", "slow", "--ec-timing-seed", "9"});
    EXPECT_EQ(rep["virtual_us"], first["virtual_us"]);
    const std::vector<std::string> same_trace = trace;
    run({"--ec-timing", "slow", "--ec-timing-seed", "10"});
    // Another seed has to change the time, or the seed would be accepted without any effect. The
    // run after it returns to seed 9 and must repeat the earlier trace line for line.
    EXPECT_NE(rep["virtual_us"], first["virtual_us"]);
    run({"--ec-timing", "slow", "--ec-timing-seed", "9"});
    EXPECT_EQ(trace, same_trace) << "the same seed gave another run";
    run({"--ec-timing", "instant"});
    EXPECT_EQ(rep["ec"]["timing"], "instant");
    // The comparison is with the slow run kept in first; the erase time is fixed at 5 ms in both,
    // so the gain comes from the rest of the EC's timing.
    EXPECT_LT(rep["virtual_us"], first["virtual_us"]);
}

TEST(StdoutOutputs, ADashNamesStdoutAndNoFileOfThatName) {
    // Fault: a file named "-" left in the working directory, or a report on
    // stdout mixed with anything else there.
    const struct {
        const char* option;
        // "" matches any output, so for the trace this column proves nothing; its first and last
        // lines are parsed below instead.
        const char* starts;
    } cases[] = {{"--report", "{"}, {"--trace", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        TempDir dir;
        write_bytes(dir / "image.rom", image(4096, "LX401"));
        const SimRun r = run_sim(dir, {c.option, "-", "--erase-ms", "5", "image.rom"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(fs::exists(dir / "-"));
        EXPECT_EQ(r.out.rfind(c.starts, 0), 0u) << r.out.substr(0, 200);
        if (std::string(c.option) == "--trace") {
            const std::vector<std::string> lines = lines_of(r.out);
            ASSERT_FALSE(lines.empty());
            EXPECT_GE(trace_time(lines.front()), 0) << lines.front();
            EXPECT_GE(trace_time(lines.back()), 0) << lines.back();
        }
        // Adding 2 to the pointer skips the dashes, so "--report" is looked for as "report on
        // stdout".
        EXPECT_NE(r.err.find(std::string(c.option + 2) + " on stdout"), std::string::npos) << r.err;
        if (std::string(c.option) == "--report") {
            // The parser takes the whole of stdout and throws on text after the object, so a stray
            // line there fails the test.
            const json rep = json::parse(r.out);
            EXPECT_EQ(rep["exit_status"], 0);
            EXPECT_EQ(rep["outcome"], "");
        }
    }
}

// ---------------------------------------------------------------- keys and identity
TEST(KeyWait, APromptNoKeyCanAnswerEndsWith65AndNoReport) {
    // Fault: a run that cannot go on reported as if it had ended normally.
    TempDir dir;
    // The image's project is not the EC's, so the flasher asks, and with neither --key nor
    // --typeahead nothing can answer.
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
    // Kept and not empty: the accesses before the prompt are what explains how the run got stuck.
    EXPECT_FALSE(read_text(dir / "trace.txt").empty());
}

TEST(KeyWait, AKeyStruckBeforeThePromptIsDropped) {
    // The BIOS keeps a key struck during the logo screen; the prompt drops
    // it and takes only the key struck after it is drawn. Fault: the kept
    // key taken as the answer (another project's image flashed on a Y
    // nobody gave at the prompt).
    const struct {
        const char* keys;
        const char* key;
        int status;
        const char* verdict;
    } cases[] = {
        // refused at the prompt: not flashed, and the summary line says why
        {"y", "n", 2,
         "Continue(Y/N)? n\"; refused at the prompt: the image's project is not the EC's, and the "
         "key was not Y; nothing erased"},
        {"Y,y", "n", 2, "refused at the prompt"},
        {"n", "y", 0, "\"Flash Completely !\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        TempDir dir;
        write_bytes(dir / "image.rom", image(4096, "OTHER"));
        const SimRun r =
            run_sim(dir, {"--typeahead", c.keys, "--key", c.key, "--erase-ms", "5", "image.rom"});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.verdict), std::string::npos) << r.err;
    }
}

TEST(EcIdentity, TheGivenProjectNameReachesTheEc) {
    // An image for project AB7 needs no answer on an EC that reports AB7
    // (written with an escape), and needs one on the default EC.
    TempDir dir;
    write_bytes(dir / "image.rom", image(4096, "AB7"));
    // The escape \x37 is the character 7, so the EC's project reads AB7 only if the escape was
    // decoded on the way to it.
    const SimRun same = run_sim(dir, {"--ec-project", "AB\\x37", "--erase-ms", "5", "image.rom"});
    EXPECT_EQ(same.status, 0) << same.err;
    // Status 65 shows that the prompt came up with no key to answer it, so the first run passed
    // because of the option and not because projects go unchecked.
    const SimRun other = run_sim(dir, {"--erase-ms", "5", "image.rom"});
    EXPECT_EQ(other.status, 65) << other.err;
}

// ---------------------------------------------------------------- pictures
TEST(Screenshots, AReusedFolderHoldsOnlyThisRunsPicturesBesideTheOtherFiles) {
    // Fault: an earlier run's 005-program-2.png left beside this run's
    // 005-verdict.png, or a file the tool did not make removed.
    TempDir dir;
    write_bytes(dir / "image.rom", image(4096, "LX401"));
    fs::create_directory(dir / "shots");
    // The first four have the tool's form and must go: three digits or more, a known picture name,
    // .png. The others each miss it in one way: no number, a name the tool does not use, two
    // digits, or a further suffix.
    for (const char* name :
         {"001-logo.png", "005-program-2.png", "012-verify-11.png", "1000-final.png", "notes.txt",
          "005-mine.png", "01-logo.png", "005-verdict.png.bak"})
        write_bytes(dir / (std::string("shots/") + name), {'o', 'l', 'd'});
    const SimRun r = run_sim(dir, {"--screenshots", "shots", "--erase-ms", "5", "image.rom"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("--screenshots: removed 4 pictures of an earlier run from shots"),
              std::string::npos)
        << r.err;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir / "shots"))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // Five new pictures and the four files that were kept. 005-mine.png shares its number with the
    // new 005-verdict.png and still stays.
    EXPECT_EQ(names,
              (std::vector<std::string>{"001-logo.png", "002-information.png", "003-program-1.png",
                                        "004-verify-1.png", "005-mine.png", "005-verdict.png",
                                        "005-verdict.png.bak", "01-logo.png", "notes.txt"}));
    // 001-logo.png has the same name before and after, so the listing cannot tell the new picture
    // from the old one; its contents can.
    EXPECT_NE(read_text(dir / "shots/001-logo.png"), "old");
    EXPECT_EQ(read_text(dir / "shots/notes.txt"), "old");
}

// ---------------------------------------------------------------- flash files
TEST(FlashFiles, ACleanRunPutsTheImageInBlock0AndLeavesTheOtherBlocksAsTheyWere) {
    TempDir dir;
    const std::vector<uint8_t> start = mock_flash(192);
    // Shorter than a Block, so the rest of Block 0 has to be seen as erased and not as image or
    // old contents.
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
    // Follows the flasher's order: the erase sets the whole first Block to FFh, then the image
    // covers its start. Swapping the two steps would wipe the image from the expected contents.
    std::fill(expected.begin(), expected.begin() + 65536, 0xFF);
    std::copy(img.begin(), img.end(), expected.begin());
    // EXPECT_TRUE on the comparison keeps a failure short; EXPECT_EQ would print bytes of two 192
    // KB vectors.
    EXPECT_TRUE(out == expected) << "flash contents differ";
    const json rep = json::parse(read_text(dir / "report.json"));
    // One erase, one program pass and one read-back, all in Block 0. A retry would raise these
    // counts, and a touched neighbour would show in the second or third entry.
    EXPECT_EQ(rep["flash"]["erases"], json::array({1, 0, 0}));
    EXPECT_EQ(rep["flash"]["programs"], json::array({1, 0, 0}));
    EXPECT_EQ(rep["flash"]["reads"], json::array({1, 0, 0}));
    // The EC must be out of its flash mode again at the end of the run.
    EXPECT_EQ(rep["ec"]["flash_mode"], false);
    EXPECT_EQ(rep["ec"]["flash_id_reads"], 1);
    EXPECT_EQ(rep["flash"]["sha256"], sha256_hex(out));
}

}  // namespace
