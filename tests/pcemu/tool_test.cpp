// velmorak-sim --dos: the same command line runs VELMORAK.COM on the
// emulated PC, with the machine's options, faults, report and trace working
// as for the hosted build.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/pcemu/images.h"
#include "tools/velmorak-sim/tool.h"

namespace {

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

int tool(std::vector<std::string> args) {
    args.insert(args.begin(), "velmorak-sim");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return vsim::tool_main(int(argv.size()), argv.data());
}

// Locks out --dos losing a machine option or fault on its way to the
// emulated PC, or a report or trace that tells the two builds apart.
TEST(PcemuTool, DosRunGivesTheHostedReportAndTrace) {
    pcemu_test::write_file("tool.rom", pcemu_test::make_image(40000, "2.10", "LX401"));
    const std::vector<std::string> machine = {"--fault", "verify-fail=1", "--spi-id",
                                              "BF",      "--erase-ms",    "20"};
    auto run = [&](const std::string& name, bool dos) {
        std::vector<std::string> args = machine;
        // An exact BIOS wait: 976 us ticks would tell the traces apart by time.
        if (dos) args.insert(args.end(), {"--dos", VELMORAK_COM_PATH, "--bios-wait", "exact"});
        args.insert(args.end(),
                    {"--report", name + ".json", "--trace", name + ".trace", "--", "tool.rom"});
        return tool(args);
    };
    ASSERT_EQ(run("tool_hosted", false), 0);
    ASSERT_EQ(run("tool_dos", true), 0);

    EXPECT_EQ(slurp("tool_hosted.trace"), slurp("tool_dos.trace"));
    nlohmann::json hosted = nlohmann::json::parse(slurp("tool_hosted.json"));
    nlohmann::json dos = nlohmann::json::parse(slurp("tool_dos.json"));
    ASSERT_TRUE(dos.contains("cpu"));
    EXPECT_GT(dos["cpu"]["instructions"].get<uint64_t>(), 0u);
    EXPECT_FALSE(hosted.contains("cpu"));
    dos.erase("cpu");
    // Only what names the program and the command line may differ.
    EXPECT_EQ(hosted["tool"]["program"], "hosted flasher");
    EXPECT_EQ(dos["tool"]["program"], "COM on the emulated PC");
    for (const char* member : {"tool", "command_line"}) {
        hosted.erase(member);
        dos.erase(member);
    }
    // The machine in words, where the exact BIOS wait of the emulated PC shows.
    EXPECT_EQ(hosted["machine"]["words"],
              nlohmann::json::array({"spi-id=BF", "erase-ms=20", "verify-fail=1"}));
    EXPECT_EQ(dos["machine"]["words"], nlohmann::json::array({"spi-id=BF", "erase-ms=20",
                                                              "bios-wait=exact", "verify-fail=1"}));
    for (nlohmann::json* r : {&hosted, &dos})
        for (const char* member : {"words", "options"}) (*r)["machine"].erase(member);
    EXPECT_EQ(hosted.dump(1), dos.dump(1));
    EXPECT_EQ(hosted["flash"]["erases"], nlohmann::json::array({2, 0}));  // the fault reached both
}

// Locks out a DOS build that trips over a typical EC's pace or a 16-character
// project name: the run flashes with no protocol error, as hosted, bit for bit.
TEST(PcemuTool, TypicalEcWithA16CharacterProjectFlashesCleanly) {
    pcemu_test::write_file("tool_typ.rom",
                           pcemu_test::make_image(40000, "2.10", "ABCDEFGHIJKLMNOP"));
    auto run = [&](const std::string& name, bool dos) {
        std::vector<std::string> args = {"--ec-timing", "typical",      "--ec-timing-seed",
                                         "3",           "--ec-project", "ABCDEFGHIJKLMNOP"};
        // The BIOS wait as asked, so that the two traces can match byte for byte.
        if (dos) args.insert(args.end(), {"--dos", VELMORAK_COM_PATH, "--bios-wait", "exact"});
        args.insert(args.end(),
                    {"--report", name + ".json", "--trace", name + ".trace", "--", "tool_typ.rom"});
        return tool(args);
    };
    ASSERT_EQ(run("tool_typ_hosted", false), 0);
    ASSERT_EQ(run("tool_typ_dos", true), 0);
    // Not EXPECT_EQ: a failure would print both traces of many megabytes.
    EXPECT_TRUE(slurp("tool_typ_hosted.trace") == slurp("tool_typ_dos.trace"))
        << "the traces of the hosted and the emulated run differ";
    const nlohmann::json dos = nlohmann::json::parse(slurp("tool_typ_dos.json"));
    EXPECT_EQ(dos["ec"]["timing"], "typical");
    EXPECT_EQ(dos["ec"]["timing_seed"], 3);
    EXPECT_EQ(dos["guest_errors"], nlohmann::json::array());
    EXPECT_EQ(dos["flash"]["erases"], nlohmann::json::array({1, 0}));
}

// Locks out a fault of the emulated PC passing for a flasher result or for
// a simulation error, and a report written for a run that never ended.
TEST(PcemuTool, EmulatedPcFaultExitsWith66AndWritesNoReport) {
    std::remove("tool_fault.json");
    int status = tool({"--dos", std::string(PCEMU_PROGRAMS_DIR) + "/SERVICES.COM", "--report",
                       "tool_fault.json", "--", "d"});
    EXPECT_EQ(status, 66);
    EXPECT_FALSE(std::ifstream("tool_fault.json").good());
}

}  // namespace
