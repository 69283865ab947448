// velmorak-image's facts against what the screen shows: they are what the
// flasher's check kept, whatever became of the screen it drew.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "screen/screen.h"
#include "sim/machine.h"
#include "tests/support/temp_dir.h"
#include "tools/velmorak-image/inspect.h"

namespace {

// Locks out a check sum, prompt or verdict read back off the screen: a
// resident screen blanker clears the text page while the prompt waits, so
// that the Check Sum field and the status line are blank when the check
// ends, and the facts are still the check's.
TEST(ImageInspect, FactsSurviveAScreenBlankedAtThePrompt) {
    testsupport::TempDir dir;
    const std::string path = dir.write("IMG.ROM", {'V', 'E', 'R', ':', '1', '.', '2', '$'});
    int blanked = 0;
    sim::Config blanker;
    blanker.key_source = [&blanked](sim::Key& k) {
        velmorak::ClearScreen();  // on the machine the check runs on
        ++blanked;
        k = *sim::parse_key("y");
        return true;
    };
    const vimage::ImageFacts f = vimage::inspect(
        "IMG.ROM", path, sim::read_host_file(path, vimage::kReadMax), "LX401", blanker);
    EXPECT_EQ(blanked, 1);
    EXPECT_EQ(f.status_line, "");
    EXPECT_EQ(f.check_sum, "01DC");
    EXPECT_TRUE(f.prompt);
    EXPECT_EQ(f.verdict, vimage::Verdict::accepted);
}

}  // namespace
