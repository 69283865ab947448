// run_hosted: the flasher's main on a machine, its argv, its exit status,
// and the clean-up when a simulation error ends the run in the middle.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/platform.h"
#include "platform/sim/host.h"

namespace {

std::string image(const std::string& project) {
    std::string path =
        (std::filesystem::temp_directory_path() / ("hosted." + std::to_string(::getpid()) + ".bin"))
            .string();
    std::ofstream f(path, std::ios::binary);
    f << std::string(100, '\x11') << "VER:1.05$PRJ:" << project << "$" << std::string(100, '\x22');
    return path;
}

// Locks out a runner that passes no file name (the usage path touches no
// port) or loses the exit status.
TEST(RunHosted, UsagePathWithoutArgumentsTouchesNoPort) {
    sim::Machine m{sim::Config{}};
    EXPECT_EQ(simhost::run_hosted(m, {}), 0);
    EXPECT_EQ(m.stats().port_reads + m.stats().port_writes, 0u);
}

// Locks out a stream left open, or a binding left behind, when a SimError
// (a key wait no key can end) unwinds through the run.
TEST(RunHosted, SimErrorReleasesTheStreamAndTheBinding) {
    std::string path = image("OTHER");
    sim::Machine m{sim::Config{}};  // no key: the prompt cannot be answered
    EXPECT_THROW(simhost::run_hosted(m, {path}), sim::SimError);
    EXPECT_EQ(m.files().open_count(), 0);
    EXPECT_THROW(velmorak::port_read(0x21), sim::SimError) << "nothing bound any more";
    std::remove(path.c_str());
}

// Locks out a refused prompt that flashes, or an exit status copied from
// the wrong place.
TEST(RunHosted, RefusedPromptEndsWithStatus2AndTheFlashUntouched) {
    std::string path = image("OTHER");
    sim::Config cfg;
    cfg.key = sim::parse_key("n");
    sim::Machine m{cfg};
    EXPECT_EQ(simhost::run_hosted(m, {path}), 2);
    EXPECT_FALSE(m.ec_flash_commands_seen());
    EXPECT_EQ(m.files().open_count(), 0);
    std::remove(path.c_str());
}

}  // namespace
