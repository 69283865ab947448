// DOS file rules over the host file system.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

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

}  // namespace
