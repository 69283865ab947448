// The differential suite: every scenario runs twice on identical machines,
// once as the hosted build and once as VELMORAK.COM on the emulated PC, and
// the two runs must leave the same port trace (every access, its value and
// its virtual time), screen, cursor, interrupt masks, keyboard and mouse
// state, flash contents and exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "platform/sim/host.h"
#include "sim/machine.h"
#include "tests/pcemu/images.h"
#include "tests/pcemu/outcome.h"
#include "tools/pcemu/pcemu.h"

namespace {

using pcemu_test::Outcome;

// ---------------------------------------------------------------- scenarios
enum class Argument { None, Image, Missing };

struct Scenario {
    const char* name;
    Argument argument = Argument::Image;
    size_t image_size = 65536;
    std::string version = "1.05";   // "" : no version tag
    std::string project = "LX401";  // "" : no project tag
    std::string ec_project = "LX401";
    std::vector<const char*> faults = {};
    std::optional<const char*> key = {};
    std::optional<const char*> typeahead = {};  // already in the BIOS keyboard buffer
    std::set<uint32_t> fail_alloc = {};
    uint8_t spi_id = 0xEF;
};

// The image buffer is allocation 1, the Half buffers str1 to str4 are 2 to 5.
const Scenario kScenarios[] = {
    {.name = "NoArgument", .argument = Argument::None},
    {.name = "MissingFile", .argument = Argument::Missing},
    {.name = "CleanFlash"},
    {.name = "PromptAnsweredY", .project = "OTHER", .key = "Y"},
    {.name = "PromptAnsweredN", .project = "OTHER", .key = "n"},
    {.name = "PromptDropsTypeahead", .project = "OTHER", .key = "n", .typeahead = "Y"},
    {.name = "VerifyFailsOnce", .faults = {"verify-fail=1"}},
    {.name = "VerifyFailsElevenTimes", .faults = {"verify-fail=11"}},
    {.name = "EcAbsent", .faults = {"ec-absent"}, .key = "n"},
    {.name = "SpecialProject", .project = "M218Q", .ec_project = "M218Q"},
    {.name = "ImageOver64K", .image_size = 65537},
    {.name = "ImageOver64KWithOneHandle", .image_size = 131072, .faults = {"handles=1"}},
    {.name = "NoVersionTag", .version = ""},
    {.name = "HalfBufferNotAllocated", .fail_alloc = {3}},
    {.name = "SpiIdBF", .spi_id = 0xBF},
    {.name = "ShortImage", .image_size = 20000},
    {.name = "ImageReadFails", .faults = {"read-error=9"}},
};

// gtest prints a failing case's parameter: its name says it all.
void PrintTo(const Scenario& s, std::ostream* os) {
    *os << s.name;
}

// The emulated PC's BIOS waits exactly what it is asked, as the hosted
// backend does: an AT BIOS's 976 us ticks would make every pause longer,
// and the traces would differ in time for a reason outside the program.
sim::Config machine_for(const Scenario& s) {
    sim::Config cfg;
    cfg.bios_wait = sim::Config::BiosWait::Exact;
    cfg.ec_project = s.ec_project;
    cfg.spi_id = s.spi_id;
    cfg.fail_alloc = s.fail_alloc;
    for (const char* f : s.faults) sim::apply_fault(cfg, f);
    if (s.key) cfg.key = sim::parse_key(*s.key);
    if (s.typeahead) cfg.typeahead = {*sim::parse_key(*s.typeahead)};
    return cfg;
}

// `test` names the test that runs the scenario: a test of its own writes a
// file of its own, as ctest runs them at once.
std::vector<std::string> arguments_for(const Scenario& s, const std::string& test = "") {
    switch (s.argument) {
        case Argument::None:
            return {};
        case Argument::Missing:
            return {"absent.rom"};
        case Argument::Image:
            break;
    }
    // One file per scenario and test, as the tests run in parallel, under a
    // name DOS takes (8.3). The flasher reads the file again for the Blocks
    // and refuses one whose bytes changed since the check: a file rewritten
    // by another test in between is such a file.
    char file[16];
    std::snprintf(file, sizeof file, "%08X.ROM",
                  static_cast<unsigned>(std::hash<std::string>{}(test + s.name) & 0xFFFFFFFFu));
    pcemu_test::write_file(file, pcemu_test::make_image(s.image_size, s.version, s.project));
    return {file};
}

// ---------------------------------------------------------------- the runs
// Well above the longest scenario (the absent EC's 16 million status polls,
// about 230 million instructions), so a hang fails in seconds, not minutes.
constexpr uint64_t kInstructionBound = 1'000'000'000;

Outcome run_hosted(const Scenario& s, const std::vector<std::string>& args) {
    sim::Machine m(machine_for(s));
    pcemu_test::PortLog log;
    m.add_observer(&log);
    int status = simhost::run_hosted(m, args);
    m.remove_observer(&log);
    return pcemu_test::capture(m, status, std::move(log.accesses));
}

Outcome run_emulated(const Scenario& s, const std::vector<std::string>& args,
                     pcemu::Polls polls = pcemu::Polls::in_host, uint64_t* instructions = nullptr) {
    sim::Machine m(machine_for(s));
    pcemu_test::PortLog log;
    m.add_observer(&log);
    pcemu::Result r = pcemu::run(m, VELMORAK_COM_PATH, args, kInstructionBound, polls);
    m.remove_observer(&log);
    if (instructions) *instructions = r.instructions;
    return pcemu_test::capture(m, r.exit_status, std::move(log.accesses));
}

class Differential : public testing::TestWithParam<Scenario> {};

// Locks out any behaviour of VELMORAK.COM that differs from the hosted
// build's: a backend service done differently, a wait of another length, a
// screen write that misses the text buffer, a state the emulated PC drops.
TEST_P(Differential, EmulatedRunMatchesTheHostedRun) {
    const Scenario& s = GetParam();
    std::vector<std::string> args = arguments_for(s);
    Outcome hosted = run_hosted(s, args);
    Outcome emulated = run_emulated(s, args);
    std::string diff = pcemu_test::first_difference(hosted, emulated);
    EXPECT_TRUE(diff.empty()) << diff;
    // A comparison of two empty runs would prove nothing.
    if (s.argument != Argument::None) {
        EXPECT_FALSE(hosted.trace.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, Differential, testing::ValuesIn(kScenarios),
                         [](const testing::TestParamInfo<Scenario>& i) { return i.param.name; });

// Locks out a status poll run in the host that the CPU would have run
// otherwise: the erase polls of a clean flash end when the EC is done, an
// absent EC's run out their bound, and a failed verify erases again. Same
// outcome, trace and clock included, and the same instruction count.
TEST(DifferentialPolls, PollsInTheHostLeaveTheRunAsTheCpuWould) {
    for (const char* name : {"CleanFlash", "EcAbsent", "VerifyFailsOnce"}) {
        SCOPED_TRACE(name);
        const Scenario& s =
            *std::find_if(std::begin(kScenarios), std::end(kScenarios),
                          [&](const Scenario& c) { return c.name == std::string(name); });
        std::vector<std::string> args = arguments_for(s, "DifferentialPolls");
        uint64_t in_cpu = 0, in_host = 0;
        Outcome cpu = run_emulated(s, args, pcemu::Polls::in_cpu, &in_cpu);
        Outcome host = run_emulated(s, args, pcemu::Polls::in_host, &in_host);
        std::string diff = pcemu_test::first_difference(cpu, host);
        EXPECT_TRUE(diff.empty()) << diff;
        EXPECT_EQ(in_host, in_cpu);
        EXPECT_FALSE(cpu.trace.empty());
    }
}

}  // namespace
