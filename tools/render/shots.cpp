/*
 * Follows the console through a run and writes a picture when one of four phases ends, at a key
 * wait and at the end. Events lead to check(), which keeps the newest snapshot in last_, so that
 * an ended phase can still be saved once the screen has moved on. After finish(), further events
 * are ignored.
 */
#include "tools/render/shots.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string_view>

#include "tools/render/picture.h"

namespace render {

// ---------------------------------------------------------------- earlier runs
std::vector<std::string> earlier_pictures(const std::string& dir) {
    static const std::regex kName(
        "[0-9]{3,}-(logo|prompt|information|program-[0-9]+|verify-[0-9]+|verdict|usage|final)"
        "\\.png");
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        if (!e.is_regular_file(ec) && !e.is_symlink(ec)) continue;
        if (std::regex_match(e.path().filename().string(), kName))
            found.push_back(e.path().string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// ---------------------------------------------------------------- observer
Screenshots::Screenshots(sim::Machine& m, std::string dir) : m_(m), dir_(std::move(dir)) {
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    if (!std::filesystem::is_directory(dir_)) {
        throw std::runtime_error("screenshots: " + dir_ + " is not a folder that can be made");
    }
}

void Screenshots::save(const Screen& s, const std::string& name) {
    char number[16];
    // Numbers start at 001, and the path joins files_ only after the picture is written, so a
    // failed save uses up no number.
    std::snprintf(number, sizeof number, "%03zu-", files_.size() + 1);
    const std::string path = (std::filesystem::path(dir_) / (number + name + ".png")).string();
    save_screenshot(s, path);
    files_.push_back(path);
}

void Screenshots::check() {
    if (finished_) return;
    const uint64_t gen = m_.console().generation();
    if (gen == generation_) return;
    generation_ = gen;
    Screen now = snapshot(m_.console());
    const Phase phase = classify(now);
    if (phase != phase_) {
        // Here phase_ is still the phase that ended and last_ its final screen, while now already
        // shows the next one. Going program, verify, program saves program-1, then verify-1.
        switch (phase_) {
            case Phase::kLogo:
                save(last_, "logo");
                break;
            case Phase::kInformation:
                save(last_, "information");
                break;
            case Phase::kProgram:
                save(last_, "program-" + std::to_string(++program_passes_));
                break;
            case Phase::kVerify:
                save(last_, "verify-" + std::to_string(++verify_passes_));
                break;
            default:
                break;
        }
        phase_ = phase;
    }
    last_ = now;
}

void Screenshots::on_key_wait(uint64_t) {
    if (finished_) return;
    // Saves a phase that has just ended first, so its picture is numbered before the prompt.
    check();
    save(snapshot(m_.console()), "prompt");
}

void Screenshots::finish() {
    if (finished_) return;
    // Has to come before finished_ is set: check() would then return at once and a phase ending
    // here would go unsaved.
    check();
    const Screen s = snapshot(m_.console());
    const Phase p = classify(s);
    save(s, p == Phase::kVerdict ? "verdict" : p == Phase::kUsage ? "usage" : "final");
    finished_ = true;
}

}  // namespace render
