/*
 * Builds flash images in memory, a filler byte throughout with tagged strings at two fixed
 * offsets, and writes such byte vectors to disk.
 */
#include "tests/pcemu/images.h"

#include <fstream>
#include <stdexcept>

namespace pcemu_test {

namespace {

void place(std::vector<uint8_t>& image, size_t at, const std::string& tag,
           const std::string& text) {
    // The '$' marks where the string ends: "VER:" with "2.10" takes nine bytes, 100h to 108h.
    std::string s = tag + text + "$";
    if (at + s.size() > image.size()) throw std::logic_error("image too small for " + tag);
    for (size_t i = 0; i < s.size(); ++i) image[at + i] = uint8_t(s[i]);
}

}  // namespace

std::vector<uint8_t> make_image(size_t size, const std::string& version,
                                const std::string& project) {
    std::vector<uint8_t> image(size, 0x5A);
    if (!version.empty()) place(image, 0x100, "VER:", version);
    if (!project.empty()) place(image, 0x200, "PRJ:", project);
    return image;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Also catches a failed open, since writing to an unopened stream sets its error state.
    if (!f) throw std::runtime_error("cannot write " + path);
}

}  // namespace pcemu_test
