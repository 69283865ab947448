// Writes the demo ROM images into a folder (the build runs it into
// build/demo):
//
//   CLEAN.ROM     64 KB, "PRJ:" names the simulated EC's own project
//                 (LX401) and "VER:" gives the version: flashed without a
//                 question
//   OTHERPRJ.ROM  the same image built for another project: the flasher
//                 asks before it flashes
//   NOVER.ROM     no "VER:" tag: refused ("ROM file is not correct !")
//   TOOBIG.ROM    80 KB: refused ("The ROM file size is over 64K.")
//   SMALL.ROM     20,000 bytes: flashed, the rest of the Block filled with
//                 FFh
//
// Each name is a DOS 8.3 name in upper case, so a FAT disk stores it as
// given and DOS opens it by the name the guide and the README use.
//
// The contents are made up: pseudo-random "code" followed by a string area
// and FFh filler, the same bytes on every run.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------- contents
constexpr size_t kBlock = 65536;
constexpr size_t kCodeBytes = 40 * 1024;  // the rest of a full image is FFh filler
constexpr size_t kStringsAt = 0xA000;

struct DemoImage {
    const char* file;
    size_t size;
    const char* project;  // nullptr: no "PRJ:" tag
    const char* version;  // nullptr: no "VER:" tag
};

constexpr DemoImage kImages[] = {
    {"CLEAN.ROM", kBlock, "LX401", "1.00.08"}, {"OTHERPRJ.ROM", kBlock, "LX402", "1.00.08"},
    {"NOVER.ROM", kBlock, "LX401", nullptr},   {"TOOBIG.ROM", 80 * 1024, "LX401", "1.00.08"},
    {"SMALL.ROM", 20000, "LX401", "1.00.08"},
};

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

std::vector<uint8_t> make_image(const DemoImage& image) {
    std::vector<uint8_t> d(image.size, 0xFF);
    uint32_t seed = 0x8512C0DE;
    const size_t code = std::min(kCodeBytes, image.size);
    for (size_t i = 0; i < code; ++i) d[i] = static_cast<uint8_t>(next(seed) >> 11);
    clear_stray_tags(d, code);
    // A short image keeps its strings near its end.
    const size_t strings = image.size > kStringsAt + 256 ? kStringsAt : image.size - 128;
    put(d, strings, std::string("ITE8512S EC firmware") + '\0');
    std::string tags;
    if (image.project) tags += std::string("PRJ:") + image.project + "$";
    if (image.version) tags += std::string("VER:") + image.version + "$";
    put(d, strings + 32, tags);
    return d;
}

}  // namespace

// ---------------------------------------------------------------- main
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 64;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    for (const DemoImage& image : kImages) {
        const std::vector<uint8_t> d = make_image(image);
        const std::filesystem::path path = dir / image.file;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(d.data()), static_cast<std::streamsize>(d.size()));
        out.close();
        if (!out) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
            return 1;
        }
    }
    return 0;
}
