// The live screen: a sim::Observer that shows the notebook's text screen on
// the terminal as the run changes it, paced so that virtual time plays back
// at `speed` virtual seconds per real second.
//
// Frames: at most kMaxFps a second of real time, only when the console
// changed, and always right before a wait long enough to see (the 5000 ms
// pauses), when the program waits for a key, and at the end.
#ifndef VELMORAK_TOOLS_RENDER_LIVE_H
#define VELMORAK_TOOLS_RENDER_LIVE_H

#include <unistd.h>

#include <cstdint>

#include "sim/machine.h"
#include "tools/render/ansi.h"
#include "tools/render/pacer.h"

namespace render {

struct LiveOptions {
    int fd = STDOUT_FILENO;
    double speed = kDefaultSpeed;
    // After the run, leave the final screen in the terminal's normal screen
    // (the alternate screen that showed the run is gone once left).
    bool keep_final_screen = true;
};

class LiveScreen : public sim::Observer {
  public:
    static constexpr double kMaxFps = 30;

    LiveScreen(sim::Machine& m, LiveOptions opt, RealClock& clock = system_clock());
    ~LiveScreen() override;
    LiveScreen(const LiveScreen&) = delete;
    LiveScreen& operator=(const LiveScreen&) = delete;

    void on_port(uint64_t us, bool, uint16_t, uint8_t) override { event(us, false); }
    void on_time(uint64_t us) override { event(us, true); }
    void on_key_wait(uint64_t us) override;

    // The last frame; the terminal restored (and the final screen left in it).
    void finish();

    uint64_t frames() const { return frames_; }

  private:
    void event(uint64_t us, bool always);
    void draw();

    sim::Machine& m_;
    LiveOptions opt_;
    RealClock& clock_;
    Pacer pacer_;
    AnsiRenderer ansi_;
    uint64_t drawn_generation_ = ~uint64_t{0};
    double last_frame_ = -1e9;
    uint64_t next_check_us_ = 0;
    uint64_t frames_ = 0;
    bool finished_ = false;
};

}  // namespace render

#endif
