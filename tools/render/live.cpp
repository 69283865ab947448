#include "tools/render/live.h"

#include <string>

#include "tools/render/terminal.h"

namespace render {

namespace {

// Events closer together than this in virtual time are taken as one.
constexpr uint64_t kCheckEveryUs = 1000;

}  // namespace

// ---------------------------------------------------------------- set-up
LiveScreen::LiveScreen(sim::Machine& m, LiveOptions opt, RealClock& clock)
    : m_(m), opt_(opt), clock_(clock), pacer_(opt.speed, clock) {
    terminal_begin(opt_.fd);
    draw();
}

LiveScreen::~LiveScreen() {
    if (!finished_) terminal_end();
}

void LiveScreen::finish() {
    if (finished_) return;
    draw();
    terminal_end();
    if (opt_.keep_final_screen) write_all(opt_.fd, ansi_dump(snapshot(m_.console())));
    finished_ = true;
}

// ---------------------------------------------------------------- events
void LiveScreen::draw() {
    drawn_generation_ = m_.console().generation();
    const std::string out = ansi_.frame(snapshot(m_.console()));
    if (!out.empty()) {
        write_all(opt_.fd, out);
        ++frames_;
    }
    last_frame_ = clock_.now();
}

void LiveScreen::event(uint64_t us, bool always) {
    if (finished_) return;
    if (!always && us < next_check_us_) return;
    next_check_us_ = us + kCheckEveryUs;
    if (m_.console().generation() != drawn_generation_) {
        const double frame_gap = 1.0 / kMaxFps;
        // A change about to stand through a visible wait is shown before it.
        if (clock_.now() - last_frame_ >= frame_gap || pacer_.due_in(us) >= frame_gap) draw();
    }
    pacer_.pace(us);
}

void LiveScreen::on_key_wait(uint64_t us) {
    if (finished_) return;
    draw();  // the prompt must be on the terminal before the key is read
    pacer_.pace(us);
}

}  // namespace render
