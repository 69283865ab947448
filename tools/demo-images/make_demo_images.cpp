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
// The contents are made up (sim::firmware_image, which also makes the
// simulated EC's own firmware: 1.00.07 at power-on): pseudo-random "code"
// followed by a string area and FFh filler, the same bytes on every run.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "sim/machine.h"

namespace {

// ---------------------------------------------------------------- contents
constexpr size_t kBlock = 65536;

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

std::vector<uint8_t> make_image(const DemoImage& image) {
    return sim::firmware_image(image.size, image.project, image.version);
}

}  // namespace

// ---------------------------------------------------------------- main
int main(int argc, char** argv) {
    // "--help" and the like are asked for the usage, never taken as the
    // folder to write into (a folder named "--help" full of images).
    const bool help = argc == 2 && argv[1][0] == '-';
    if (argc != 2 || help) {
        std::fprintf(help ? stdout : stderr, "usage: %s FOLDER\n", argv[0]);
        const bool asked =
            help && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h");
        return asked ? 0 : 64;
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
