// The report that stands on its own: tied to its image, its program, its
// options and faults, its prompt, and each attempt of each Block.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tests/cli/sha256.h"
#include "tests/cli/sim_process.h"
#include "tests/support/temp_dir.h"

namespace {

using clitest::run_sim;
using clitest::sha256_of;
using testsupport::TempDir;

// 20,000 bytes with "VER:1.07$" at 100h and "PRJ:" + project at 200h; the
// byte at 1000h is 00h, so a stuck bit there shows in every attempt.
std::vector<uint8_t> image(const std::string& project) {
    std::vector<uint8_t> img(20000);
    for (size_t i = 0; i < img.size(); ++i) img[i] = uint8_t(i * 7 + 3);
    const std::string ver = "VER:1.07$", prj = "PRJ:" + project + "$";
    std::copy(ver.begin(), ver.end(), img.begin() + 0x100);
    std::copy(prj.begin(), prj.end(), img.begin() + 0x200);
    img[0x1000] = 0x00;
    return img;
}

nlohmann::json report_of(const TempDir& dir, std::vector<std::string> args) {
    args.insert(args.begin(), {"--ec-timing", "instant", "--report", "R.JSON"});
    const clitest::SimRun r = run_sim(dir, args);
    EXPECT_LT(r.status, 64) << r.err;
    return nlohmann::json::parse(testsupport::read_text(dir / "R.JSON"));
}

// Locks out a report that cannot be tied to its image and its faults, or
// whose attempts are not the ones the EC saw: eleven failed attempts of a
// stuck bit each name its one byte at 1000h.
TEST(ReportContext, NamesTheImageTheFaultsAndEveryAttempt) {
    TempDir dir;
    const std::vector<uint8_t> img = image("LX401");
    dir.write("IMG.ROM", img);
    const nlohmann::json r = report_of(dir, {"--fault", "stuck-bit=0x1000", "--", "IMG.ROM"});
    EXPECT_EQ(r["image"]["name"], "IMG.ROM");
    EXPECT_EQ(r["image"]["size"], 20000);
    EXPECT_EQ(r["image"]["sha256"], sha256_of(img));
    EXPECT_EQ(r["image"]["ver"]["text"], "1.07");
    EXPECT_EQ(r["image"]["ver"]["offset"], 0x100);
    EXPECT_EQ(r["image"]["prj"]["text"], "LX401");
    EXPECT_EQ(r["machine"]["faults"], nlohmann::json::array({"stuck-bit=0x1000"}));
    // In words, the bit the run chose: the lowest the image's byte there needs cleared.
    int bit = 0;
    while (img[0x1000] >> bit & 1) ++bit;
    const std::string stuck = "stuck-bit=0x1000:" + std::to_string(bit);
    EXPECT_EQ(r["machine"]["words"], nlohmann::json::array({"ec-timing=instant", stuck}));
    EXPECT_EQ(r["machine"]["options"],
              nlohmann::json::array({"--ec-timing=instant", "--fault=" + stuck}));
    EXPECT_EQ(r["tool"]["program"], "hosted flasher");
    EXPECT_EQ(r["prompt"]["shown"], false);
    ASSERT_EQ(r["blocks"].size(), 1u);
    EXPECT_EQ(r["blocks"][0]["block"], 0);
    const nlohmann::json& attempts = r["blocks"][0]["attempts"];
    ASSERT_EQ(attempts.size(), 11u);
    for (const nlohmann::json& a : attempts) {
        EXPECT_EQ(a["differing_bytes"], 1);
        EXPECT_EQ(a["first_difference"], 0x1000);
        EXPECT_EQ(a["bytes_read"], 65536);
    }
}

// Locks out a report that takes a key typed ahead (which the prompt drops)
// for the prompt's answer, or does not count the keys dropped.
TEST(ReportContext, TellsTheStruckKeyFromOnesTypedAhead) {
    TempDir dir;
    dir.write("IMG.ROM", image("OTHER"));
    const nlohmann::json struck = report_of(dir, {"--key", "y", "--", "IMG.ROM"});
    EXPECT_EQ(struck["prompt"]["shown"], true);
    EXPECT_EQ(struck["prompt"]["scan"], 0x15);
    EXPECT_EQ(struck["prompt"]["answered_by"], "a key struck while it waited");
    EXPECT_EQ(struck["prompt"]["dropped"], 0);
    const nlohmann::json ahead =
        report_of(dir, {"--typeahead", "y,y", "--key", "n", "--", "IMG.ROM"});
    EXPECT_EQ(ahead["prompt"]["scan"], 0x31);
    EXPECT_EQ(ahead["prompt"]["answered_by"], "a key struck while it waited");
    EXPECT_EQ(ahead["prompt"]["dropped"], 2);
    EXPECT_EQ(ahead["blocks"].size(), 0u) << "nothing was flashed";
}

#ifdef VELMORAK_COM_PATH
// Locks out a report of an emulated run that does not say which COM ran.
TEST(ReportContext, NamesTheComWithItsSizeAndDigest) {
    TempDir dir;
    dir.write("IMG.ROM", image("LX401"));
    const nlohmann::json r = report_of(dir, {"--dos", VELMORAK_COM_PATH, "--", "IMG.ROM"});
    const std::vector<uint8_t> com = testsupport::read_bytes(VELMORAK_COM_PATH);
    EXPECT_EQ(r["tool"]["program"], "COM on the emulated PC");
    EXPECT_EQ(r["tool"]["com"]["size"], com.size());
    EXPECT_EQ(r["tool"]["com"]["sha256"], sha256_of(com));
    EXPECT_EQ(r["blocks"][0]["attempts"].size(), 1u);
    EXPECT_EQ(r["blocks"][0]["attempts"][0]["differing_bytes"], 0);
}
#endif

}  // namespace
