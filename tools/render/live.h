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
#include <string>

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
    // A line under the notebook's 80x25 screen (row 26) with the virtual
    // time, the screen's phase and the speed, kept moving during waits.
    bool status_line = false;
    // Rows of the notebook's screen drawn: 24 on a terminal of 24 rows,
    // where row 25 is left out and the status line is the terminal's
    // title, saying so once a program wrote row 25.
    int rows = Screen::kRows;
    // + and - struck on the terminal double and halve the speed (keys from
    // read_quiet_keys; never while the program waits for its key).
    bool speed_keys = false;
};

// The status line's text for a virtual time, phase and speed; with
// `row25_hidden`, that a program wrote row 25, which the terminal lacks.
std::string live_status_text(uint64_t virtual_us, const Screen& s, double speed, bool key_wait,
                             bool row25_hidden = false);

// The speed after a + or - at `speed` (0: as fast as possible).
double next_speed(double speed, char key);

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
    bool title_status() const { return opt_.rows < Screen::kRows; }
    void event(uint64_t us, bool always);
    void draw();
    void pace(uint64_t us);
    void take_keys(uint64_t us);
    void draw_status(uint64_t us, bool key_wait = false);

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
    double last_status_ = -1e9;
    std::string status_shown_;
};

}  // namespace render

#endif
