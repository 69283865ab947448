#include "tools/velmorak-sim/view.h"

#include <CLI/CLI.hpp>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "tools/render/ansi.h"
#include "tools/render/picture.h"
#include "tools/render/screen.h"
#include "tools/render/summary.h"
#include "tools/render/terminal.h"
#include "tools/velmorak-sim/outcome.h"

namespace vsim {

// ---------------------------------------------------------------- options
double parse_speed(std::string_view text, std::string_view option) {
    double v = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, v);
    // The whole text must be a number: "0.5" passes, while "2x" stops short of the end and is
    // refused. from_chars also accepts "inf" and "nan", hence the test for a finite value.
    if (ec != std::errc() || p != end || !std::isfinite(v) || v < 0)
        throw UsageError(std::string(option) + ": \"" + std::string(text) +
                         "\" is not a speed (virtual seconds per real second, 0 or more)");
    return v;
}

void add_view_options(CLI::App& app, Options& o) {
    // With neither flag given o.live stays unset, and the View decides by whether stdout is a
    // terminal.
    app.add_flag_callback(
        "--live", [&o] { o.live = true; },
        "draw the screen on the terminal as it changes (default: when stdout "
        "is a terminal)");
    app.add_flag_callback(
        "--no-live", [&o] { o.live = false; }, "do not draw the screen live");
    // Kept as text here; the View's constructor parses it and refuses a bad value.
    app.add_option_function<std::string>(
           "--speed", [&o](const std::string& v) { o.speed = v; },
           "virtual seconds per real second on the live screen; 0: as fast as possible "
           "(default 1); + and - on the terminal double and halve it")
        ->type_name("X");
    app.add_option_function<std::string>(
           "--screenshot", [&o](const std::string& v) { o.screenshot = v; },
           "write the final screen here as a 720x400 PNG")
        ->type_name("FILE");
    app.add_option_function<std::string>(
           "--screenshots", [&o](const std::string& v) { o.screenshots = v; },
           "write a PNG of each screen state into this folder (001-logo.png ...); numbered "
           "pictures an earlier run left there are removed first, other files kept")
        ->type_name("DIR");
}

// ---------------------------------------------------------------- the view
namespace {

// Keeps the virtual time for the line an interrupted run leaves, and stops
// the run at its next step once a signal came: the program is left where it
// is, the tool writes what it has.
class ClockNote : public sim::Observer {
  public:
    void on_port(uint64_t us, bool, uint16_t, uint8_t) override { step(us); }
    void on_time(uint64_t us) override { step(us); }
    void on_key_wait(uint64_t us) override { step(us); }

  private:
    static void step(uint64_t us) {
        render::note_virtual_time(us);
        // The exception unwinds the running program from inside an observer call. The time is
        // noted first, so the message has the moment of the stop.
        if (render::interrupt_caught() != 0) throw sim::SimError("the run was interrupted");
    }
};

}  // namespace

View::View(const Options& o) : o_(o) {
    if (o.speed) speed_ = parse_speed(*o.speed, "--speed");
    live_ = o.live ? *o.live : isatty(STDOUT_FILENO) == 1;
    int cols = 0, rows = 0;
    // 24 rows show the notebook's rows 1 to 24 (the flasher never writes row
    // 25); fewer, or fewer than 80 columns, would wrap and scroll.
    if (live_ && render::terminal_size(STDOUT_FILENO, cols, rows) &&
        (cols < sim::Console::kCols || rows < sim::Console::kRows - 1)) {
        // The warning stays visible because no alternate screen covers it.
        live_ = false;
        small_terminal_cols_ = cols;
        std::fprintf(stderr,
                     "velmorak-sim: the terminal is %dx%d; the notebook's screen needs 80x24: no "
                     "live screen, the final screen follows the run\n",
                     cols, rows);
    }
    if (o.screenshots) {
        std::error_code ec;
        std::filesystem::create_directories(*o.screenshots, ec);
        if (!std::filesystem::is_directory(*o.screenshots))
            throw UsageError("--screenshots: " + *o.screenshots +
                             " is not a folder that can be made");
    }
}

// Covers the ways out by exception. After a normal run end_live and finish have made these calls
// already, so both have to bear being repeated.
View::~View() {
    render::keyboard_quiet_end();
    render::interrupt_note_end();
}

void View::configure(sim::Config& cfg) const {
    // With --key, or with stdin not a terminal, the key source stays as make_config left it.
    if (!o_.key && isatty(STDIN_FILENO) == 1)
        cfg.key_source = render::terminal_key_source(STDIN_FILENO, !live_);
}

void View::attach(sim::Machine& m) {
    clock_note_ = std::make_unique<ClockNote>();
    m.add_observer(clock_note_.get());
    render::interrupt_note_begin();
    render::keyboard_quiet_begin(STDIN_FILENO);
    if (o_.screenshots) {
        // A run's pictures start in a folder without an earlier run's: its
        // numbered pictures are removed, any other file is left alone.
        const std::vector<std::string> earlier = render::earlier_pictures(*o_.screenshots);
        for (const std::string& path : earlier) {
            std::error_code ec;
            if (!std::filesystem::remove(path, ec) && ec)
                throw UsageError("--screenshots: cannot remove the earlier picture " + path + ": " +
                                 ec.message());
        }
        if (!earlier.empty())
            std::fprintf(stderr,
                         "velmorak-sim: --screenshots: removed %zu %s of an earlier run from %s\n",
                         earlier.size(), earlier.size() == 1 ? "picture" : "pictures",
                         o_.screenshots->c_str());
        shots_ = std::make_unique<render::Screenshots>(m, *o_.screenshots);
        m.add_observer(shots_.get());
    }
    if (live_) {
        render::LiveOptions opt;
        opt.fd = STDOUT_FILENO;
        opt.speed = speed_;
        opt.keep_final_screen = !o_.screen;  // --screen prints it, once
        int cols = 0, rows = 0;
        const bool sized = render::terminal_size(STDOUT_FILENO, cols, rows);
        opt.status_line = sized && rows > sim::Console::kRows;
        if (sized && rows < sim::Console::kRows) opt.rows = rows;
        opt.speed_keys = isatty(STDIN_FILENO) == 1;
        std::fflush(stdout);
        screen_ = std::make_unique<render::LiveScreen>(m, opt);
        m.add_observer(screen_.get());
    }
}

// Called on the normal, the failed and the interrupted way out, before anything further is
// printed.
void View::end_live() {
    if (screen_) screen_->finish();
    render::keyboard_quiet_end();  // what was typed during the run goes nowhere
}

void View::finish(sim::Machine& m, const RunFacts& facts, OutputFile* screenshot,
                  std::vector<std::string> outputs, std::vector<std::string> notes) {
    const int exit_status = facts.exit_status;
    const render::Screen final_screen = render::snapshot(m.console());
    if (shots_) {
        shots_->finish();
        outputs.push_back("screenshots " + *o_.screenshots + " (" +
                          std::to_string(shots_->files().size()) + " pictures)");
    }
    if (screenshot) {
        try {
            render::save_screenshot(final_screen, screenshot->stream(), screenshot->path());
        } catch (const std::runtime_error& e) {
            throw ToolError(kExitBadInput, std::string("--screenshot: ") + e.what());
        }
        screenshot->commit();
        outputs.push_back("screenshot " + screenshot->path());
    }
    render::RunSummary s;
    s.screen = final_screen;
    s.exit_status = exit_status;
    s.virtual_us = facts.end_us.value_or(m.now_us());
    s.counts = m.flash_counts();
    s.outcome = facts.velread_args
                    ? explain_read_outcome(m, exit_status, final_screen, *facts.velread_args)
                    : explain_outcome(m, exit_status, final_screen);
    s.reader = facts.velread_args.has_value();
    s.notes = std::move(notes);
    s.outputs = std::move(outputs);
    if (small_terminal_cols_ > 0 && !o_.screen) {
        std::fflush(stdout);
        render::write_all(STDOUT_FILENO, render::ansi_dump(final_screen, small_terminal_cols_));
    }
    const std::string line = render::summary_line(s) + "\n";
    std::fputs(line.c_str(), stderr);
    render::interrupt_note_end();
}

}  // namespace vsim
