// DOS file rules over the host file system.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "sim/machine.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using testsupport::TempDir;

// A file of `body` inside `d`; gives its full path.
std::string file(const TempDir& d, const std::string& name, const std::string& body) {
    return d.write(name, std::vector<uint8_t>(body.begin(), body.end()));
}

struct OpenCase {
    const char* name;
    const char* what;  // "file", "dir", "missing", "locked", "device"
    bool opens;
};

class FilesOpen : public ::testing::TestWithParam<OpenCase> {};

// Locks out a file service that opens what DOS cannot: a directory, a
// device, a missing name, a file nobody may read.
TEST_P(FilesOpen, OpensRegularReadableFilesOnly) {
    const OpenCase& c = GetParam();
    TempDir d;
    std::string name;
    std::string w = c.what;
    if (w == "file") name = file(d, "ROM.BIN", "abc");
    if (w == "dir") name = d.path().string();
    if (w == "missing") name = (d.path() / "NONE.BIN").string();
    if (w == "device") name = "/dev/null";
    if (w == "locked") {
        name = file(d, "locked", "abc");
        fs::permissions(name, fs::perms::none);
    }
    sim::Files f;
    int h = f.open(name);
    EXPECT_EQ(h >= 0, c.opens);
    EXPECT_EQ(f.open_count(), c.opens ? 1 : 0);
    if (c.opens) {
        EXPECT_GE(h, 5);
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, FilesOpen,
                         ::testing::Values(OpenCase{"regular", "file", true},
                                           OpenCase{"directory", "dir", false},
                                           OpenCase{"missing", "missing", false},
                                           OpenCase{"no_read_permission", "locked", false},
                                           OpenCase{"device", "device", false}),
                         [](const auto& tc) { return std::string(tc.param.name); });

// Locks out reads past the end, a seek that is not DOS's (set, cur, end) and
// a closed handle that still reads.
TEST(Files, ReadSeekAndCloseFollowTheHandle) {
    TempDir d;
    std::string name = file(d, "IMG.BIN", "0123456789");
    sim::Files f;
    int h = f.open(name);
    uint8_t buf[16] = {};
    EXPECT_EQ(f.read(h, buf, 4), 4);
    EXPECT_EQ(std::string(buf, buf + 4), "0123");
    EXPECT_EQ(f.read(h, buf, 16), 6);
    EXPECT_EQ(f.read(h, buf, 16), 0);
    EXPECT_EQ(f.seek(h, 0, 2), 10);
    EXPECT_EQ(f.seek(h, 2, 0), 2);
    EXPECT_EQ(f.seek(h, 3, 1), 5);
    EXPECT_EQ(f.read(h, buf, 1), 1);
    EXPECT_EQ(buf[0], '5');
    EXPECT_TRUE(f.close(h));
    EXPECT_FALSE(f.close(h));
    EXPECT_EQ(f.read(h, buf, 1), -1);
    EXPECT_EQ(f.seek(h, 0, 0), -1);
    EXPECT_EQ(f.read(3, buf, 1), -1);
}

// Locks out a changed file that reads as before, keeps its old length or
// read position, reaches a file being written or one opened later, or
// writes the host's file: the user's image must stay as it is.
TEST(Files, AFileChangedWhileOpenReadsChangedAndTheHostFileStays) {
    TempDir d;
    const std::string name = file(d, "IMG.BIN", "xVER:1$VER:2");
    sim::Files f;
    const int h = f.open(name);
    const int out = f.create(d / "OUT.BIN");
    uint8_t buf[32] = {};
    ASSERT_EQ(f.read(h, buf, 3), 3);
    f.change_open_files(5, true);
    EXPECT_EQ(f.changed_files(), 1);
    EXPECT_EQ(f.read(h, buf, 32), 14) << "read on from byte 3";
    EXPECT_EQ(std::string(buf, buf + 14), "R:1$EVR:2xEVR:");
    EXPECT_EQ(f.seek(h, 0, 2), 17);
    EXPECT_EQ(f.seek(h, -20, 1), -1);
    EXPECT_EQ(f.seek(h, 0, 0), 0);
    EXPECT_EQ(f.read(h, buf, 32), 17);
    EXPECT_EQ(std::string(buf, buf + 17), "xEVR:1$EVR:2xEVR:");
    const uint8_t b = 'z';
    EXPECT_EQ(f.write(out, &b, 1), 1) << "the file being written is not changed";
    const int later = f.open(name);
    EXPECT_EQ(f.read(later, buf, 32), 12);
    EXPECT_EQ(std::string(buf, buf + 12), "xVER:1$VER:2");
    std::ifstream host(name, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(host), {}), "xVER:1$VER:2");
}

// Locks out an unlimited handle table (DOS leaves a program 15) and a freed
// handle number that is not used again.
TEST(Files, FifteenHandlesAtOnceAndClosedNumbersComeBack) {
    TempDir d;
    std::string name = file(d, "A.BIN", "x");
    sim::Files f;
    std::vector<int> hs;
    for (int k = 0; k < 15; ++k) hs.push_back(f.open(name));
    EXPECT_EQ(hs.front(), 5);
    EXPECT_EQ(hs.back(), 19);
    EXPECT_EQ(f.open(name), -1);
    f.close(hs[3]);
    EXPECT_EQ(f.open(name), hs[3]);
}

// ---------------------------------------------------------------- files made for writing
struct CreateCase {
    const char* name;
    const char* what;  // "new", "file", "dir", "nodir", "device", "locked", "link"
    bool creates;
};

class FilesCreate : public ::testing::TestWithParam<CreateCase> {};

// Locks out a create that writes through what is not a regular file (a
// device, a link, a directory) or into a directory that is not there, and
// one that does not empty an existing file as DOS's create does.
TEST_P(FilesCreate, MakesRegularFilesOnly) {
    const CreateCase& c = GetParam();
    TempDir d;
    const std::string w = c.what;
    std::string name = d / "OUT.BIN";
    if (w == "file") file(d, "OUT.BIN", "old contents");
    if (w == "dir") name = d.path().string();
    if (w == "nodir") name = d / "NODIR/OUT.BIN";
    if (w == "device") name = "/dev/null";
    if (w == "locked") {
        file(d, "OUT.BIN", "abc");
        fs::permissions(name, fs::perms::none);
    }
    if (w == "link") fs::create_symlink(file(d, "TARGET.BIN", "keep"), name);
    sim::Files f;
    const int h = f.create(name);
    EXPECT_EQ(h >= 0, c.creates);
    if (c.creates) {
        EXPECT_EQ(fs::file_size(name), 0u) << "created empty";
        const uint8_t bytes[] = {1, 2, 3};
        EXPECT_EQ(f.write(h, bytes, 3), 3);
        EXPECT_TRUE(f.close(h));
        EXPECT_EQ(testsupport::read_bytes(name), std::vector<uint8_t>({1, 2, 3}));
    }
    if (w == "link") {
        EXPECT_EQ(testsupport::read_text(d / "TARGET.BIN"), "keep");
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, FilesCreate,
                         ::testing::Values(CreateCase{"new_file", "new", true},
                                           CreateCase{"existing_file_emptied", "file", true},
                                           CreateCase{"directory", "dir", false},
                                           CreateCase{"missing_directory", "nodir", false},
                                           CreateCase{"device", "device", false},
                                           CreateCase{"no_read_permission", "locked", false},
                                           CreateCase{"symbolic_link", "link", false}),
                         [](const auto& tc) { return std::string(tc.param.name); });

// Locks out a write through a read-only handle, a remove of what is no
// regular file, and a remove of a file still open (DOS with SHARE refuses
// it: a program that deletes before it closes leaves the file behind).
TEST(Files, WritesOnlyThroughCreatedHandlesAndRemovesOnlyFiles) {
    TempDir d;
    const std::string name = file(d, "IMG.BIN", "0123");
    sim::Files f;
    const int h = f.open(name);
    const uint8_t b = 'x';
    EXPECT_EQ(f.write(h, &b, 1), -1);
    EXPECT_EQ(f.write(99, &b, 1), -1);
    EXPECT_FALSE(f.remove(d.path().string()));
    EXPECT_FALSE(f.remove(d / "NONE.BIN"));
    EXPECT_FALSE(f.remove(name)) << "removed while open for reading";
    EXPECT_TRUE(f.close(h));
    const int w = f.create(d / "NEW.BIN");
    EXPECT_FALSE(f.remove(d / "NEW.BIN")) << "removed while open for writing";
    EXPECT_TRUE(f.close(w));
    EXPECT_TRUE(f.remove(d / "NEW.BIN"));
    EXPECT_TRUE(f.remove(name));
    EXPECT_FALSE(fs::exists(name));
}

// Locks out a disk that never fills and a write fault that hits the wrong
// write: the disk's room is taken across writes, the Nth write fails.
TEST(MachineDisk, RoomRunsOutAcrossWritesAndTheNthWriteFails) {
    sim::Config cfg;
    sim::apply_fault(cfg, "disk-full=1000");
    sim::apply_fault(cfg, "write-error=3");
    sim::Machine m(cfg);
    uint32_t n = 600;
    EXPECT_TRUE(m.write_request());
    m.take_disk_room(n);
    EXPECT_EQ(n, 600u);
    n = 600;
    EXPECT_TRUE(m.write_request());
    m.take_disk_room(n);
    EXPECT_EQ(n, 400u);
    EXPECT_FALSE(m.write_request());
    n = 5;
    m.take_disk_room(n);
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(m.write_request());
    EXPECT_THROW(sim::apply_fault(cfg, "write-error=0"), sim::SimError);
}

// Locks out a handles fault that the machine's files ignore, or that counts
// closed files as still open.
TEST(Files, HandlesFaultLeavesOnlyItsHandles) {
    TempDir d;
    std::string name = file(d, "A.BIN", "x");
    for (uint32_t n : {0u, 1u, 2u}) {
        SCOPED_TRACE(n);
        sim::Config cfg;
        cfg.handles = n;
        sim::Machine m(cfg);
        std::vector<int> hs;
        for (uint32_t k = 0; k < n; ++k) hs.push_back(m.files().open(name));
        for (int h : hs) EXPECT_GE(h, 5);
        EXPECT_EQ(m.files().free_handles(), 0u);
        EXPECT_EQ(m.files().open(name), -1) << "one more than DOS has";
        if (n == 0) continue;
        m.files().close(hs[0]);
        EXPECT_EQ(m.files().open(name), hs[0]) << "a closed handle is free again";
    }
}

}  // namespace

// ---------------------------------------------------------------- names as DOS reads them
// Runs in `d`: the emulated DOS's names are relative to the current folder.
struct InFolder {
    explicit InFolder(const fs::path& d) : back(fs::current_path()) { fs::current_path(d); }
    ~InFolder() { fs::current_path(back); }
    fs::path back;
};

// Locks out a DOS that refuses a long name part instead of cutting it to
// 8.3 as MS-DOS does, one that takes a name DOS refuses, a hosted reading
// that finds a file DOS would not (or misses one it would), and a create or
// remove that goes past DOS's reading of the name.
TEST(FilesDosNames, EachPartIsCutTo83AndMatchedInAnyCase) {
    const struct {
        const char* name;
        bool dos;
        const char* opens;  // the file's contents, or nullptr when it does not open
        const char* why;    // in the refusal
    } cases[] = {
        {"longname.rom1", true, "short", nullptr},  // LONGNAME.ROM, here as Longname.Rom
        {"C:SUB\\LX401.ROMX", true, "sub", nullptr},
        {"C:\\SUB\\LX401.ROM", true, "sub", nullptr},  // the root of C: is the folder
        {"/sub/lx401.rom", true, "sub", nullptr},
        {"longfilename.rom", true, nullptr,
         "longfilename.rom: DOS reads it as LONGFILE.ROM (8 characters and 3 after the dot at "
         "most): No such file or directory"},
        {"a.b.rom", true, nullptr, "a.b.rom: a.b.rom holds a second dot, which no DOS name has"},
        {".rom", true, nullptr, "has no name before its dot"},
        {"lx+1.rom", true, nullptr, "holds '+', which DOS keeps out of names"},
        {"longfilename.rom", false, "long", nullptr},  // the host's name as written
        {"sub/lx401.romx", false, "sub", nullptr},     // else DOS's reading
        {"longname.rom1", false, "long1", nullptr},
    };
    TempDir d;
    fs::create_directory(d / "sub");
    file(d, "Longname.Rom", "short");
    file(d, "longname.rom1", "long1");
    file(d, "longfilename.rom", "long");
    file(d, "sub/LX401.ROM", "sub");
    InFolder here(d.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.dos ? " in the emulated DOS" : " hosted"));
        sim::Files f;
        f.read_names_as_dos(c.dos);
        const int h = f.open(c.name);
        ASSERT_EQ(h >= 0, c.opens != nullptr) << f.last_refusal();
        if (c.opens) {
            char got[8] = {};
            f.read(h, reinterpret_cast<uint8_t*>(got), sizeof got - 1);
            EXPECT_STREQ(got, c.opens);
        } else {
            EXPECT_NE(f.last_refusal().find(c.why), std::string::npos) << f.last_refusal();
        }
    }

    // Made and removed under DOS's reading: upper case, cut, in its folder.
    sim::Files f;
    f.read_names_as_dos(true);
    const int h = f.create("c:sub\\readout.binary");
    ASSERT_GE(h, 0);
    f.close(h);
    EXPECT_TRUE(fs::is_regular_file(d / "sub/READOUT.BIN"));
    EXPECT_EQ(f.create("nodir\\out.bin"), -1);
    EXPECT_FALSE(fs::exists(d / "c:sub\\readout.binary"));
    EXPECT_TRUE(f.remove("SUB/readout.bin"));
    EXPECT_FALSE(fs::exists(d / "sub/READOUT.BIN"));
    // The network drive takes names as written in its folder, long parts and all.
    f.map_drive('N', d.path().string());
    EXPECT_GE(f.open("N:\\longfilename.rom"), 0) << f.last_refusal();
}

namespace {

// Locks out an emulated DOS that reaches the host's files outside its
// drives: ".." above a drive's root, a host path, a drive nobody mapped, a
// link out of the folder, for open, create and delete alike; each refusal
// is DOS's "path not found" (3), and a name inside opens.
TEST(FilesDosDrives, NamesStayInsideTheirDrivesFolders) {
    TempDir d;
    fs::create_directories(d / "c/SUB");
    fs::create_directory(d / "n");
    file(d, "SECRET.TXT", "secret");
    file(d, "c/IN.TXT", "c");
    file(d, "n/NET.TXT", "n");
    fs::create_symlink(d / "SECRET.TXT", d / "c/LINK.TXT");
    fs::create_directory_symlink(d.path(), d / "c/OUT");
    const std::string secret = d / "SECRET.TXT";
    struct Case {
        std::string name;
        const char* opens;  // the file's body; nullptr: refused as path not found
    };
    const std::vector<Case> cases = {
        {"IN.TXT", "c"},
        {"C:\\SUB\\..\\IN.TXT", "c"},
        {"\\IN.TXT", "c"},
        {"N:\\NET.TXT", "n"},
        {"..\\SECRET.TXT", nullptr},
        {"C:\\..\\SECRET.TXT", nullptr},
        {"SUB\\..\\..\\SECRET.TXT", nullptr},
        {"N:..\\SECRET.TXT", nullptr},
        {"N:\\..\\C\\IN.TXT", nullptr},
        {"LINK.TXT", nullptr},
        {"OUT\\SECRET.TXT", nullptr},
        {"U:\\NET.TXT", nullptr},  // no folder given for U:
        {"X:IN.TXT", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Files f;
        f.read_names_as_dos(true);
        f.map_drive('C', d / "c");
        f.map_drive('n', d / "n");
        const int h = f.open(c.name);
        ASSERT_EQ(h >= 0, c.opens != nullptr) << f.last_refusal();
        if (c.opens) {
            char got[8] = {};
            f.read(h, reinterpret_cast<uint8_t*>(got), sizeof got - 1);
            EXPECT_STREQ(got, c.opens);
            continue;
        }
        EXPECT_EQ(f.last_dos_error(), sim::Files::kDosPathNotFound) << f.last_refusal();
        EXPECT_FALSE(f.remove(c.name));
        EXPECT_EQ(f.last_dos_error(), sim::Files::kDosPathNotFound);
        EXPECT_EQ(testsupport::read_text(secret), "secret");
    }
    // A host path is a name on C:, inside its folder.
    sim::Files f;
    f.read_names_as_dos(true);
    f.map_drive('C', d / "c");
    EXPECT_LT(f.open(secret), 0);
    EXPECT_EQ(f.create("..\\NEW.TXT"), -1);
    EXPECT_EQ(f.last_dos_error(), sim::Files::kDosPathNotFound);
    EXPECT_EQ(f.create("OUT\\NEW.TXT"), -1);
    EXPECT_EQ(f.create("N:\\NEW.TXT"), -1);  // N: not given here
    EXPECT_FALSE(fs::exists(d / "NEW.TXT"));
    const int h = f.create("SUB\\..\\NEW.TXT");
    ASSERT_GE(h, 0);
    f.close(h);
    EXPECT_TRUE(fs::exists(d / "c/NEW.TXT"));
}

}  // namespace
