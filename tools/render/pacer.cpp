#include "tools/render/pacer.h"

#include "tools/render/terminal.h"

#include <time.h>

#include <cerrno>

#include <chrono>
#include <cmath>

namespace render {

// ---------------------------------------------------------------- real clock
namespace {

class SystemClock : public RealClock {
  public:
    double now() override {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
    void sleep_for(double seconds) override {
        if (seconds <= 0 || interrupt_caught()) return;  // the run is to stop, not to wait
        struct timespec ts;
        ts.tv_sec = static_cast<time_t>(seconds);
        ts.tv_nsec = static_cast<long>((seconds - std::floor(seconds)) * 1e9);
        // An interrupt cuts the wait short: the run is to stop.
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR && !interrupt_caught()) {
        }
    }
};

}  // namespace

RealClock& system_clock() {
    static SystemClock c;
    return c;
}

// ---------------------------------------------------------------- pacing
void Pacer::rebase(uint64_t virtual_us) {
    started_ = true;
    base_real_ = clock_.now();
    base_virtual_us_ = virtual_us;
}

double Pacer::due_in(uint64_t virtual_us) {
    if (speed_ <= 0) return 0;
    // The first event asked about becomes the base and is due at once.
    if (!started_) rebase(virtual_us);
    // At speed 2, an event 3,000,000 us past the base is due 1.5 real seconds after it.
    const double virtual_s = static_cast<double>(virtual_us - base_virtual_us_) * 1e-6;
    return base_real_ + virtual_s / speed_ - clock_.now();
}

void Pacer::pace(uint64_t virtual_us) {
    if (speed_ <= 0) return;
    // Virtual times are unsigned, so one before the base would wrap to a huge wait in due_in.
    if (started_ && virtual_us < base_virtual_us_) rebase(virtual_us);
    const double wait = due_in(virtual_us);
    if (wait >= kMinSleep) {
        clock_.sleep_for(wait);
    } else if (wait < -kMaxLag) {
        rebase(virtual_us);
    }
}

}  // namespace render
