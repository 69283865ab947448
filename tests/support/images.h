// Small generated ROM images for tests, written into a temporary directory
// that goes away with the fixture. No image is kept in the repository.
#ifndef VELMORAK_TESTS_SUPPORT_IMAGES_H
#define VELMORAK_TESTS_SUPPORT_IMAGES_H

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/temp_dir.h"

namespace testsupport {

// A filler that is neither 00h nor FFh and can form no tag.
constexpr uint8_t IMAGE_FILL = 0x5A;

// `size` filler bytes.
inline std::vector<uint8_t> image_of(size_t size, uint8_t fill = IMAGE_FILL) {
    return std::vector<uint8_t>(size, fill);
}

// Puts `text` at `offset`, growing the image when it runs past the end.
inline void put(std::vector<uint8_t>& img, size_t offset, std::string_view text) {
    if (img.size() < offset + text.size()) img.resize(offset + text.size(), IMAGE_FILL);
    for (size_t k = 0; k < text.size(); ++k) img[offset + k] = (uint8_t)text[k];
}

// An image with the given tags at its start, filler behind them. Made at its
// full size at once: growing it through put() here is a path GCC 12 at -O3
// inlines and then reports as an out-of-bounds copy (-Warray-bounds).
inline std::vector<uint8_t> tagged(size_t size, std::string_view tags) {
    std::vector<uint8_t> img = image_of(std::max(size, tags.size()));
    std::copy(tags.begin(), tags.end(), img.begin());
    return img;
}

inline uint16_t sum16(const std::vector<uint8_t>& img) {
    uint16_t s = 0;
    for (uint8_t b : img) s = (uint16_t)(s + b);
    return s;
}

// Appends bytes (FFh, then one remainder byte) so that the byte sum
// becomes `target`. The appended bytes can form no tag.
inline void make_sum(std::vector<uint8_t>& img, uint16_t target) {
    uint32_t need = (uint16_t)(target - sum16(img));
    while (need >= 0xFF) {
        img.push_back(0xFF);
        need -= 0xFF;
    }
    if (need) img.push_back((uint8_t)need);
}

}  // namespace testsupport

#endif
