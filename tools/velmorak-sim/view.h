// The person's side of a velmorak-sim run: the live screen on the terminal
// with its pacing, the key read from the terminal at the prompt, the
// pictures of the screen, and the summary line after the run.
#ifndef VELMORAK_TOOLS_VELMORAK_SIM_VIEW_H
#define VELMORAK_TOOLS_VELMORAK_SIM_VIEW_H

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/machine.h"
#include "tools/render/live.h"
#include "tools/render/shots.h"
#include "tools/velmorak-sim/options.h"
#include "tools/velmorak-sim/output_file.h"
#include "tools/velmorak-sim/report.h"

namespace CLI {
class App;
}

namespace vsim {

// --live, --no-live, --speed, --screenshot, --screenshots.
void add_view_options(CLI::App& app, Options& o);

// A speed in virtual seconds per real second: a decimal number, 0 or more.
double parse_speed(std::string_view text, std::string_view option);

// Like the other watchers, a View outlives the machine it watches.
class View {
  public:
    // Checks the options (UsageError) and makes the --screenshots folder.
    explicit View(const Options& o);
    ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Before the machine is built: with no --key and a terminal on stdin,
    // the key the person strikes answers the prompt.
    void configure(sim::Config& cfg) const;

    // Once the machine exists: the live screen and the screenshots watch it.
    void attach(sim::Machine& m);

    // Right after the run (also a run the simulation could not finish): the
    // last frame and the terminal given back, before anything is printed.
    void end_live();

    // After a finished run: the final pictures (--screenshots' last one and
    // the --screenshot file, committed), then the summary line on stderr,
    // in VELREAD's words when it ran.
    // `outputs` names the other files written ("report r.json" ...).
    // `notes` go on the summary line after the counts.
    void finish(sim::Machine& m, const RunFacts& facts, OutputFile* screenshot,
                std::vector<std::string> outputs, std::vector<std::string> notes = {});

    bool live() const { return live_; }

  private:
    const Options& o_;
    bool live_ = false;
    // The terminal is too small for the live screen: the final screen is
    // printed after the run instead, cut to this many columns.
    int small_terminal_cols_ = 0;
    std::unique_ptr<sim::Observer> clock_note_;  // the time an interrupted run names
    double speed_ = render::kDefaultSpeed;
    std::unique_ptr<render::LiveScreen> screen_;
    std::unique_ptr<render::Screenshots> shots_;
};

}  // namespace vsim

#endif
