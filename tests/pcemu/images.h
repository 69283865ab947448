// ROM image files for the emulated-PC tests and benchmark.
#ifndef VELMORAK_TESTS_PCEMU_IMAGES_H
#define VELMORAK_TESTS_PCEMU_IMAGES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pcemu_test {

// `size` bytes of 5Ah (neither erased nor zeroed flash), the version tag
// and its string at 100h and the project tag and its string at 200h; an
// empty string leaves its tag out.
std::vector<uint8_t> make_image(size_t size, const std::string& version,
                                const std::string& project);

// Writes `bytes` to `path`, replacing it.
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace pcemu_test

#endif
