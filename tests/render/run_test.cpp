// The live screen and the screenshots watching the flasher itself on the
// simulated notebook (hosted build), with a real-time clock of the test's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sim/host.h"
#include "sim/machine.h"
#include "tools/render/ansi.h"
#include "tools/render/live.h"
#include "tools/render/phase.h"
#include "tools/render/picture.h"
#include "tools/render/shots.h"
#include "tools/render/summary.h"

namespace {

namespace fs = std::filesystem;

// Tests append "/" and an image name to this directory.
const std::string kDemo = VELMORAK_DEMO_DIR;

// Sleeping only adds to t, so a test never really waits, and t ends up as the sum of all the
// sleeps asked for. It starts at 0, which lets run_live take the final t as the playback's
// duration; the time the simulation itself takes to compute does not count.
class FakeClock : public render::RealClock {
  public:
    double now() override { return t; }
    void sleep_for(double s) override { t += s; }
    double t = 0;
};

// The name joins the process id and the running test's name, so parallel test processes keep
// apart. It needs a running test, since current_test_info() is null outside one. Two objects alive
// in the same test would share one path, and the second would wipe the first one's files.
struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::path(testing::TempDir()) /
               ("render_run_" + std::to_string(getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        // A leftover directory of the same name could hold old pictures that would pass an
        // existence check.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
};

// A file that cannot be opened gives an empty string, not an error. Binary mode keeps the escape
// sequences byte for byte.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

sim::Config with_faults(std::initializer_list<const char*> faults) {
    sim::Config cfg;
    for (const char* f : faults) sim::apply_fault(cfg, f);
    return cfg;
}

// The directory differs from run to run, so only the file names can be compared with a fixed list.
std::vector<std::string> names(const std::vector<std::string>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(fs::path(f).filename().string());
    return out;
}

// ---------------------------------------------------------------- screenshots
struct ShotsCase {
    const char* what;
    std::vector<const char*> faults;
    std::vector<std::string> args;
    // Without a key, a run that reaches the prompt ends in a sim::SimError, so only images that
    // raise no prompt may leave this empty.
    std::optional<sim::Key> key;
    // The leading number counts all pictures of the run, the trailing one the passes:
    // 005-program-2.png is the fifth picture and shows the second program pass.
    std::vector<std::string> pictures;
};

// Locks out pictures taken at the wrong moment, missed or doubled.
TEST(Screenshots, EachScreenStateWorthSeeingIsSavedInOrder) {
    const std::vector<ShotsCase> cases = {
        {"clean flash",
         {},
         {kDemo + "/CLEAN.ROM"},
         std::nullopt,
         {"001-logo.png", "002-information.png", "003-program-1.png", "004-verify-1.png",
          "005-verdict.png"}},
        {"one failed verification",
         {"verify-fail=1"},
         {kDemo + "/CLEAN.ROM"},
         std::nullopt,
         {"001-logo.png", "002-information.png", "003-program-1.png", "004-verify-1.png",
          "005-program-2.png", "006-verify-2.png", "007-verdict.png"}},
        {"prompt answered yes",
         {},
         {kDemo + "/OTHERPRJ.ROM"},
         sim::Key{0x15, 'y', false},
         {"001-logo.png", "002-prompt.png", "003-information.png", "004-program-1.png",
          "005-verify-1.png", "006-verdict.png"}},
        {"refused image",
         {},
         {kDemo + "/NOVER.ROM"},
         std::nullopt,
         {"001-logo.png", "002-final.png"}},
        {"usage", {}, {}, std::nullopt, {"001-usage.png"}},
    };
    for (const ShotsCase& c : cases) {
        TempDir dir;
        sim::Config cfg;
        for (const char* f : c.faults) sim::apply_fault(cfg, f);
        cfg.key = c.key;
        sim::Machine m(cfg);
        render::Screenshots shots(m, dir.path.string());
        m.add_observer(&shots);
        simhost::run_hosted(m, c.args);
        shots.finish();
        m.remove_observer(&shots);
        EXPECT_EQ(names(shots.files()), c.pictures) << c.what;
        for (const auto& f : shots.files()) EXPECT_TRUE(fs::exists(f)) << f;
    }
}

TEST(Screenshots, PassPicturesShowTheirFullBar) {
    TempDir dir;
    sim::Machine m(with_faults({"verify-fail=1"}));
    render::Screenshots shots(m, dir.path.string());
    m.add_observer(&shots);
    simhost::run_hosted(m, {kDemo + "/CLEAN.ROM"});
    shots.finish();
    m.remove_observer(&shots);
    ASSERT_EQ(shots.files().size(), 7u);

    auto cell = [](const render::Image& img, int col, int row) {
        return img.at((col - 1) * 9 + 4, (row - 1) * 16 + 8);  // a pixel inside a "█"
    };
    const render::Rgb yellow{0xFF, 0xFF, 0x55}, white{0xFF, 0xFF, 0xFF}, red{0xAA, 0x00, 0x00};
    const render::Image program = render::read_png(shots.files()[2]);
    EXPECT_EQ(cell(program, 4, 11), yellow);
    EXPECT_EQ(cell(program, 77, 11), yellow);
    // The failed pass holds at least one red cell among white ones.
    const render::Image failed = render::read_png(shots.files()[3]);
    int reds = 0, whites = 0;
    for (int col = 4; col <= 77; ++col) {
        reds += cell(failed, col, 11) == red;
        whites += cell(failed, col, 11) == white;
    }
    EXPECT_GE(reds, 1);
    EXPECT_EQ(reds + whites, 74);
    const render::Image passed = render::read_png(shots.files()[5]);
    EXPECT_EQ(cell(passed, 4, 11), white);
    EXPECT_EQ(cell(passed, 77, 11), white);
}

// ---------------------------------------------------------------- live screen
struct LiveRun {
    std::string out;
    double real_s = 0;
    uint64_t virtual_us = 0;
    uint64_t frames = 0;
};

// Runs the flasher with a LiveScreen that writes to a plain file in place of a terminal, then
// returns the bytes written with the real and virtual durations.
LiveRun run_live(double speed, sim::Config cfg, std::vector<std::string> args) {
    TempDir dir;
    const fs::path out_path = dir.path / "terminal";
    FILE* out = std::fopen(out_path.c_str(), "wb");
    FakeClock clock;
    LiveRun r;
    {
        // The inner block destroys the screen and the machine before the file is closed, so no
        // destructor can write to a closed descriptor.
        sim::Machine m(std::move(cfg));
        render::LiveOptions opt;
        opt.fd = fileno(out);
        opt.speed = speed;
        render::LiveScreen live(m, opt, clock);
        m.add_observer(&live);
        simhost::run_hosted(m, args);
        live.finish();
        m.remove_observer(&live);
        r.virtual_us = m.now_us();
        r.frames = live.frames();
    }
    std::fclose(out);
    // Read after fclose and before the return, when dir deletes the file.
    r.out = slurp(out_path);
    r.real_s = clock.t;
    return r;
}

// Locks out skipped pauses and a run too fast or too slow to watch.
TEST(LiveScreen, CleanFlashPlaysBackInRealTimeAtTheChosenSpeed) {
    for (double speed : {render::kDefaultSpeed, 4.0}) {
        const LiveRun r = run_live(speed, sim::Config{}, {kDemo + "/CLEAN.ROM"});
        const double virtual_s = static_cast<double>(r.virtual_us) * 1e-6;
        EXPECT_GT(virtual_s, 10.0);  // two 5000 ms pauses and more
        EXPECT_NEAR(r.real_s, virtual_s / speed, 0.05 + 0.01 * virtual_s / speed) << speed;
    }
}

TEST(LiveScreen, DefaultSpeedMakesTheDemoFlashLastTenToTwentySeconds) {
    const LiveRun r = run_live(render::kDefaultSpeed, sim::Config{}, {kDemo + "/CLEAN.ROM"});
    EXPECT_GE(r.real_s, 10.0);
    EXPECT_LE(r.real_s, 20.0);
}

TEST(LiveScreen, FramesStayWithinThirtyASecondAndShowTheBarMoving) {
    const LiveRun r = run_live(render::kDefaultSpeed, sim::Config{}, {kDemo + "/CLEAN.ROM"});
    EXPECT_LE(static_cast<double>(r.frames), r.real_s * render::LiveScreen::kMaxFps + 10);
    // The bar is drawn in several frames per pass, not in one jump: count
    // the frames that place the cursor on row 11 to lay cells of the
    // program pass (yellow is set by then: the Flash Bytes field above is
    // yellow too).
    const size_t program = r.out.find("Program....");
    const size_t verify = r.out.find("Verify");  // only its changed cells are sent
    ASSERT_NE(program, std::string::npos);
    ASSERT_NE(verify, std::string::npos);
    const std::string pass = r.out.substr(program, verify - program);
    size_t frames_with_cells = 0;
    for (size_t at = 0; (at = pass.find("\x1b[11;", at)) != std::string::npos;) {
        at = pass.find('H', at) + 1;
        if (pass.compare(at, 8, "\x1b[93;44m") == 0) at += 8;
        frames_with_cells += pass.compare(at, 3, "█") == 0;
    }
    EXPECT_GE(frames_with_cells, 3u) << "real " << r.real_s << " s, virtual " << r.virtual_us;
}

TEST(LiveScreen, TerminalIsEnteredAndLeftAndKeepsTheFinalScreen) {
    const LiveRun r = run_live(0, sim::Config{}, {kDemo + "/CLEAN.ROM"});
    EXPECT_EQ(r.out.find(render::ansi_enter()), 0u);
    const size_t leave = r.out.rfind(render::ansi_leave());
    ASSERT_NE(leave, std::string::npos);
    // After the alternate screen: the final screen as plain lines.
    const std::string after = r.out.substr(leave);
    EXPECT_NE(after.find("Flash Completely !"), std::string::npos);
    EXPECT_NE(after.find("Please Turn Off Your System !"), std::string::npos);
}

TEST(LiveScreen, SpeedZeroDoesNotWaitInRealTime) {
    const LiveRun r = run_live(0, sim::Config{}, {kDemo + "/CLEAN.ROM"});
    EXPECT_EQ(r.real_s, 0);
    EXPECT_GT(r.virtual_us, 10'000'000u);
}

// A terminal of 24 rows: rows 1 to 24 drawn, row 25 never (nor a cursor
// standing there), the status line as the window's title, which says so once
// a program writes row 25, and the title before the run given back.
TEST(LiveScreen, TwentyFourRowsLeaveOutRow25AndSayWhenItIsWritten) {
    TempDir dir;
    const fs::path out_path = dir.path / "terminal";
    FILE* out = std::fopen(out_path.c_str(), "wb");
    FakeClock clock;
    size_t before_row25 = 0;
    {
        sim::Machine m(sim::Config{});
        render::LiveOptions opt;
        opt.fd = fileno(out);
        opt.speed = 1;
        opt.rows = 24;
        render::LiveScreen live(m, opt, clock);
        m.add_observer(&live);
        sim::Console& con = m.console();
        for (int row = 1; row <= 24; ++row) {
            con.go_to(1, row);
            con.put_char(static_cast<uint8_t>('A' + row - 1));
        }
        m.wait_ms(500);
        std::fflush(out);
        before_row25 = fs::file_size(out_path);
        con.go_to(1, 25);
        for (const char ch : std::string("ROW25")) con.put_char(static_cast<uint8_t>(ch));
        con.go_to(3, 25);  // the cursor rests on the row left out
        m.wait_ms(500);
        live.finish();
        m.remove_observer(&live);
    }
    std::fclose(out);
    const std::string text = slurp(out_path);
    const size_t leave = text.rfind(render::ansi_leave());
    ASSERT_NE(leave, std::string::npos);
    const std::string live_part = text.substr(0, leave);
    EXPECT_NE(live_part.find("\x1b[24;1H"), std::string::npos);
    EXPECT_NE(live_part.find("X"), std::string::npos);  // row 24's letter
    EXPECT_EQ(live_part.find("\x1b[25;"), std::string::npos) << "row 25 drawn on 24 rows";
    EXPECT_EQ(live_part.find("ROW25"), std::string::npos);
    const std::string said = "row 25 written, not shown on 24 rows";
    const size_t title = live_part.find("\x1b]2;velmorak-sim: virtual time ");
    ASSERT_NE(title, std::string::npos);
    EXPECT_EQ(live_part.find(said), live_part.find(said, before_row25));
    EXPECT_NE(live_part.find("\x1b]2;velmorak-sim: virtual time 1.0 s | start | speed 1x (+/- "
                             "to change) | " +
                             said + "\x07"),
              std::string::npos)
        << live_part.substr(before_row25);
    // The title before the run is kept and taken back.
    EXPECT_LT(live_part.find("\x1b[22;2t"), title);
    EXPECT_EQ(text.compare(leave - 7, 7, "\x1b[23;2t"), 0);
    // The final screen left in the terminal has the whole of it.
    EXPECT_NE(text.find("ROW25", leave), std::string::npos);
}

// ---------------------------------------------------------------- summary
TEST(Summary, LineTellsVerdictStatusTimeBlocksAndOutputs) {
    struct Case {
        std::vector<const char*> faults;
        std::string image;
        std::vector<std::string> want;
    };
    const std::vector<Case> cases = {
        {{},
         "CLEAN.ROM",
         {"\"Flash Completely !\" \"Please Turn Off Your System !\"", "exit status 0",
          "Blocks erased 1, programmed 1, verified 1", "attempts 1", "report r.json"}},
        {{"verify-fail=11"},
         "CLEAN.ROM",
         {"\"Flash Error !\"", "exit status 1", "Blocks erased 1, programmed 1, verified 0",
          "attempts 11"}},
        {{"verify-fail=2"}, "CLEAN.ROM", {"verified 1", "attempts 3"}},
        {{}, "SMALL.ROM", {"\"Flash Completely !\"", "exit status 0", "verified 1"}},
        {{}, "NOVER.ROM", {"\"ROM file is not correct !\"", "exit status 2", "attempts 0"}},
        {{},
         "TOOBIG.ROM",
         {"\"The ROM file size is over 64K.\"", "exit status 2",
          "Blocks erased 0, programmed 0, verified 0"}},
    };
    for (const Case& c : cases) {
        sim::Config cfg;
        for (const char* f : c.faults) sim::apply_fault(cfg, f);
        sim::Machine m(cfg);
        render::RunSummary s;
        s.exit_status = simhost::run_hosted(m, {kDemo + "/" + c.image});
        s.screen = render::snapshot(m.console());
        s.virtual_us = m.now_us();
        s.counts = m.flash_counts();
        s.outputs = {"report r.json"};
        const std::string line = render::summary_line(s);
        EXPECT_EQ(line.find("velmorak-sim: "), 0u) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        for (const std::string& w : c.want) EXPECT_NE(line.find(w), std::string::npos) << line;
    }
}

}  // namespace
