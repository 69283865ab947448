// Playing virtual time back in real time: `speed` virtual seconds pass per
// real second, so a person can watch the run unfold. Speed 0 plays as fast as
// the simulation runs.
#ifndef VELMORAK_TOOLS_RENDER_PACER_H
#define VELMORAK_TOOLS_RENDER_PACER_H

#include <cstdint>

namespace render {

// Real time, in seconds from an arbitrary start. Tests give their own.
class RealClock {
  public:
    virtual ~RealClock() = default;
    virtual double now() = 0;
    virtual void sleep_for(double seconds) = 0;
};

// The process's steady clock and nanosleep.
RealClock& system_clock();

// Virtual seconds per real second that make a clean flash of a 64 KB image
// (about 12 s of virtual time: two 5000 ms waits, the start-up drain, the
// erase, the program and verify passes) take about 12 s to watch.
inline constexpr double kDefaultSpeed = 1.0;

class Pacer {
  public:
    Pacer(double speed, RealClock& clock) : speed_(speed), clock_(clock) {}

    // Called with the virtual time of each event: sleeps until real time has
    // caught up with it. When real time is already well past it (a person
    // took long over a key, or the simulation runs slower than `speed`), the
    // playback starts afresh from now instead of rushing to catch up.
    void pace(uint64_t virtual_us);

    // Real seconds until `virtual_us` is due (negative: overdue).
    double due_in(uint64_t virtual_us);

    // Start the playback afresh: `virtual_us` is due now.
    void rebase(uint64_t virtual_us);

    double speed() const { return speed_; }
    // A new speed from now on: `virtual_us` is due now.
    void set_speed(double speed, uint64_t virtual_us) {
        speed_ = speed;
        rebase(virtual_us);
    }

    // Waits shorter than this are left for a later event.
    static constexpr double kMinSleep = 0.002;
    // Lagging more than this starts the playback afresh.
    static constexpr double kMaxLag = 0.25;

  private:
    double speed_;
    RealClock& clock_;
    bool started_ = false;
    double base_real_ = 0;
    uint64_t base_virtual_us_ = 0;
};

}  // namespace render

#endif
