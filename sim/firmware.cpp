// The made-up EC firmware images: the simulated EC's own flash at power-on
// and the demo images (tools/demo-images) are made by the one function.
#include <algorithm>
#include <cstring>

#include "sim/machine.h"

namespace sim {

namespace {

constexpr size_t kCodeBytes = 40 * 1024;  // the rest of a full image is FFh filler
constexpr size_t kStringsAt = 0xA000;

// xorshift32: a fixed seed gives the same image on every machine.
uint32_t next(uint32_t& s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// Breaks up any tag the random bytes happen to spell, so that the only tags
// are the ones placed on purpose.
void clear_stray_tags(std::vector<uint8_t>& d, size_t end) {
    for (size_t k = 0; k + 4 <= end; ++k) {
        if (std::memcmp(&d[k], "VER:", 4) == 0 || std::memcmp(&d[k], "PRJ:", 4) == 0)
            d[k + 3] = '.';
    }
}

void put(std::vector<uint8_t>& d, size_t at, const std::string& s) {
    if (at + s.size() <= d.size()) std::memcpy(&d[at], s.data(), s.size());
}

}  // namespace

std::vector<uint8_t> firmware_image(size_t size, const char* project, const char* version) {
    std::vector<uint8_t> d(size, 0xFF);
    uint32_t seed = 0x8512C0DE;
    const size_t code = std::min(kCodeBytes, size);
    for (size_t i = 0; i < code; ++i) d[i] = static_cast<uint8_t>(next(seed) >> 11);
    clear_stray_tags(d, code);
    // A short image keeps its strings near its end.
    const size_t strings = size > kStringsAt + 256 ? kStringsAt : size - 128;
    put(d, strings, std::string("ITE8512S EC firmware") + '\0');
    std::string tags;
    if (project) tags += std::string("PRJ:") + project + "$";
    if (version) tags += std::string("VER:") + version + "$";
    put(d, strings + 32, tags);
    return d;
}

std::string firmware_version(const std::string& version_reply) {
    return "1.00." + version_reply;
}

std::vector<uint8_t> default_flash(const Config& cfg) {
    if (!cfg.flash_in.empty()) return cfg.flash_in;
    constexpr size_t kBlock = 65536;
    std::vector<uint8_t> flash(size_t{cfg.flash_size_kb} * 1024, 0xFF);
    const std::string version = firmware_version(cfg.ec_version);
    const std::vector<uint8_t> image =
        firmware_image(kBlock, cfg.ec_project.c_str(), version.c_str());
    std::copy(image.begin(), image.end(), flash.begin());
    return flash;
}

}  // namespace sim
