#include "tools/velmorak-sim/stuck_bit.h"

#include <algorithm>

#include "tools/velmorak-sim/options.h"

namespace vsim {

namespace {

// The flash run writes one Block: the image, at most 64 KB, from address 0.
constexpr uint32_t kBlockBytes = 65536;

// `v` in hexadecimal, at least `digits` digits.
std::string hex(uint32_t v, int digits = 1) {
    // The loop runs until both the value and the digit count are used up: 0 with two digits gives
    // "00", and FFFFh with one digit still gives "FFFF".
    static const char d[] = "0123456789ABCDEF";
    std::string out;
    for (; v != 0 || digits > 0; v >>= 4, --digits) out.insert(out.begin(), d[v & 15]);
    return out;
}

}  // namespace

ImageBytes image_bytes(const ImageFile& image) {
    ImageBytes img;
    img.name = image.name;
    img.readable = image.file.opened();
    const std::vector<uint8_t>& b = image.file.bytes;
    img.data.assign(b.begin(), b.begin() + long(std::min<size_t>(b.size(), kBlockBytes)));
    return img;
}

void settle_stuck_bit(sim::StuckBit& bit, std::string_view fault, uint32_t flash_kb,
                      const std::optional<ImageBytes>& image, std::vector<std::string>& notes) {
    // Without a "=", find gives npos, and npos + 1 wraps to 0, so the whole text is kept. From
    // "stuck-bit=0x1234:3" this takes "0x1234:3", and the address part is then "0x1234".
    const std::string typed = std::string(fault.substr(fault.find('=') + 1));
    const std::string addr_typed = typed.substr(0, typed.find(':'));
    const bool named = typed.find(':') != std::string::npos;
    const std::string what = "--fault: stuck-bit=" + typed;
    const uint64_t flash_bytes = uint64_t{flash_kb} * 1024;
    if (bit.addr >= flash_bytes)
        throw UsageError(what + ": address " + addr_typed + " is beyond the flash (" +
                         std::to_string(flash_kb) + " KB, addresses 0 to 0x" +
                         hex(static_cast<uint32_t>(flash_bytes - 1)) + ")");

    auto cannot_show = [&](const std::string& why) {
        notes.push_back(what + " cannot show: " + why);
    };
    if (!image) return cannot_show("no ROM image is flashed");
    if (!image->readable)
        return cannot_show("the image " + image->name + " cannot be read to choose the bit");
    // Tested before the image's length: the data is capped at 64 KB, so a higher address would
    // otherwise be blamed on the image ending there.
    if (bit.addr >= kBlockBytes)
        return cannot_show("a flash run programs only Block 0 (addresses 0 to 0xFFFF)");
    if (bit.addr >= image->data.size())
        return cannot_show("the image " + image->name + " ends at " +
                           std::to_string(image->data.size()) +
                           " bytes; beyond it the Block stays FFh and no bit is programmed");
    const uint8_t byte = image->data[bit.addr];
    if (!named) {
        // This also protects the loop below, which would run on to 8 for FFh, and a byte has no
        // bit 8.
        if (byte == 0xFF)
            return cannot_show("the image byte there is FFh, no bit of it is programmed");
        // Counts up past the set bits: F3h has bits 0 and 1 set, so bit 2 is chosen.
        uint8_t b = 0;
        while (byte >> b & 1) ++b;
        bit.bit = b;  // the lowest bit the image needs cleared
        return;
    }
    // A bit the user named is kept even when it cannot show; for F3h, bit 0 gets the note and bit
    // 2 does not.
    if (byte >> bit.bit & 1)
        cannot_show("bit " + std::to_string(bit.bit) + " of the image byte there (" + hex(byte, 2) +
                    "h) stays 1 anyway");
}

}  // namespace vsim
