#include "tools/render/live.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "tools/render/phase.h"

#include "tools/render/terminal.h"

namespace render {

namespace {

// Events closer together than this in virtual time are taken as one.
constexpr uint64_t kCheckEveryUs = 1000;
// The status line and the keys are looked at this often in real time, also
// in the middle of a long wait.
constexpr double kStatusEvery = 0.1;
constexpr int kStatusRow = Screen::kRows + 1;

const char* phase_name(Phase p) {
    switch (p) {
        case Phase::kBlank:
            return "start";
        case Phase::kUsage:
            return "usage screen";
        case Phase::kLogo:
            return "logo: EC identity, image check";
        case Phase::kInformation:
            return "information";
        case Phase::kProgram:
            return "program pass";
        case Phase::kVerify:
            return "verify pass";
        case Phase::kBetween:
            return "erase, next attempt";
        case Phase::kVerdict:
            return "verdict";
    }
    return "";
}

}  // namespace

std::string live_status_text(uint64_t virtual_us, const Screen& s, double speed, bool key_wait,
                             bool row25_hidden) {
    char text[192];
    char pace[32];
    if (speed <= 0)
        std::snprintf(pace, sizeof pace, "as fast as it runs");
    else
        std::snprintf(pace, sizeof pace, "speed %gx", speed);
    std::snprintf(text, sizeof text, "virtual time %.1f s | %s | %s%s%s",
                  static_cast<double>(virtual_us) * 1e-6,
                  key_wait ? "waiting for a key" : phase_name(classify(s)), pace,
                  key_wait ? "" : " (+/- to change)",
                  row25_hidden ? " | row 25 written, not shown on 24 rows" : "");
    return text;
}

double next_speed(double speed, char key) {
    constexpr double kFastest = 4096, kSlowest = 1.0 / 64;
    if (key == '+') return speed <= 0 ? 0 : std::min(speed * 2, kFastest);
    if (key == '-') return speed <= 0 ? kFastest : std::max(speed / 2, kSlowest);
    return speed;
}

// ---------------------------------------------------------------- set-up
LiveScreen::LiveScreen(sim::Machine& m, LiveOptions opt, RealClock& clock)
    : m_(m), opt_(opt), clock_(clock), pacer_(opt.speed, clock), ansi_(opt.rows) {
    terminal_begin(opt_.fd, title_status());
    draw();
    set_redraw_hook([this] {
        draw();
        draw_status(m_.now_us(), true);
    });
}

LiveScreen::~LiveScreen() {
    set_redraw_hook(nullptr);
    if (!finished_) terminal_end();
}

void LiveScreen::finish() {
    if (finished_) return;
    set_redraw_hook(nullptr);
    draw();
    status_shown_.clear();
    draw_status(m_.now_us());
    terminal_end();
    if (opt_.keep_final_screen) write_all(opt_.fd, ansi_dump(snapshot(m_.console())));
    finished_ = true;
}

// ---------------------------------------------------------------- events
void LiveScreen::draw() {
    if (take_redraw()) {  // back from a stop: the terminal shows nothing of ours
        ansi_.reset();
        status_shown_.clear();
    }
    drawn_generation_ = m_.console().generation();
    const std::string out = ansi_.frame(snapshot(m_.console()));
    if (!out.empty()) {
        write_all(opt_.fd, out);
        ++frames_;
    }
    last_frame_ = clock_.now();
}

void LiveScreen::draw_status(uint64_t us, bool key_wait) {
    if (!opt_.status_line && !title_status()) return;
    last_status_ = clock_.now();
    const bool row25_hidden = opt_.rows < Screen::kRows && m_.console().row25_writes() > 0;
    const std::string text =
        live_status_text(us, snapshot(m_.console()), pacer_.speed(), key_wait, row25_hidden);
    if (text == status_shown_) return;
    status_shown_ = text;
    if (title_status()) {
        // No row left under the screen: the line is the window's title.
        write_all(opt_.fd, "\x1b]2;velmorak-sim: " + text + "\x07");
        return;
    }
    // In the terminal's own colours; ESC 7 and ESC 8 keep the cursor and
    // the colours where the notebook's screen has them.
    const std::string out =
        "\x1b"
        "7\x1b[0m\x1b[" +
        std::to_string(kStatusRow) + ";1H\x1b[2K" + text +
        "\x1b"
        "8";
    write_all(opt_.fd, out);
}

void LiveScreen::take_keys(uint64_t us) {
    if (!opt_.speed_keys) return;
    for (char k : read_quiet_keys()) {
        const double speed = next_speed(pacer_.speed(), k);
        if (speed != pacer_.speed()) pacer_.set_speed(speed, us);
    }
}

// Plays back up to `us`: in slices during a long wait, so that the clock on
// the status line moves and a key changes the speed at once.
void LiveScreen::pace(uint64_t us) {
    if (opt_.status_line || title_status() || opt_.speed_keys) {
        for (double wait; (wait = pacer_.due_in(us)) > kStatusEvery && !interrupt_caught();) {
            clock_.sleep_for(kStatusEvery);
            const uint64_t now_us = us - static_cast<uint64_t>(std::max(0.0, wait - kStatusEvery) *
                                                               pacer_.speed() * 1e6);
            take_keys(now_us);
            draw_status(now_us);
        }
        if (clock_.now() - last_status_ >= kStatusEvery) {
            take_keys(us);
            draw_status(us);
        }
    }
    if (!interrupt_caught()) pacer_.pace(us);
}

void LiveScreen::event(uint64_t us, bool always) {
    if (finished_) return;
    if (!always && us < next_check_us_) return;
    next_check_us_ = us + kCheckEveryUs;
    const bool redraw = take_redraw();
    if (redraw) {
        ansi_.reset();
        status_shown_.clear();
    }
    if (redraw || m_.console().generation() != drawn_generation_) {
        const double frame_gap = 1.0 / kMaxFps;
        // A change about to stand through a visible wait is shown before it.
        if (redraw || clock_.now() - last_frame_ >= frame_gap || pacer_.due_in(us) >= frame_gap)
            draw();
    }
    pace(us);
}

void LiveScreen::on_key_wait(uint64_t us) {
    if (finished_) return;
    draw();  // the prompt must be on the terminal before the key is read
    draw_status(us, true);
    pacer_.pace(us);
}

}  // namespace render
