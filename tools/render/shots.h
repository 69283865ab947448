// --screenshots: one picture for each screen state worth seeing, numbered in
// the order the run shows them.
//
// The pictures are taken from the observer's events. At every event the
// console's generation tells whether the screen changed; a changed screen is
// snapshot and sorted into a phase (phase.h).
//
// When the phase changes, the last snapshot of the phase that ended is saved
// for the logo ("logo"), information ("information"), program ("program-N")
// and verify ("verify-N") phases: the logo as the image check left it, the
// information screen with its fields just before the first pass, each pass
// with its full bar. A key wait saves the screen as "prompt". At the end the
// final screen is saved as "verdict" (or "usage", or "final" for a run that
// stopped short of a verdict).
#ifndef VELMORAK_TOOLS_RENDER_SHOTS_H
#define VELMORAK_TOOLS_RENDER_SHOTS_H

#include <cstdint>
#include <string>
#include <vector>

#include "sim/machine.h"
#include "tools/render/phase.h"
#include "tools/render/screen.h"

namespace render {

// The pictures an earlier run left in `dir`: files named as this class names
// them ("004-verify-1.png"), nothing else. Sorted.
std::vector<std::string> earlier_pictures(const std::string& dir);

class Screenshots : public sim::Observer {
  public:
    // Creates `dir` if needed. Throws std::runtime_error when it cannot.
    Screenshots(sim::Machine& m, std::string dir);

    void on_port(uint64_t, bool, uint16_t, uint8_t) override { check(); }
    void on_time(uint64_t) override { check(); }
    void on_key_wait(uint64_t) override;

    // Saves the final screen.
    void finish();

    const std::string& dir() const { return dir_; }
    const std::vector<std::string>& files() const { return files_; }

  private:
    void check();
    void save(const Screen& s, const std::string& name);

    sim::Machine& m_;
    std::string dir_;
    std::vector<std::string> files_;
    uint64_t generation_ = ~uint64_t{0};
    Screen last_;
    Phase phase_ = Phase::kBlank;
    int program_passes_ = 0;
    int verify_passes_ = 0;
    bool finished_ = false;
};

}  // namespace render

#endif
