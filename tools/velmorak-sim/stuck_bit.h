// --fault stuck-bit=ADDR[:BIT] as the person means it: a bit the flash run
// needs programmed. Without BIT the bit is chosen from the ROM image (the
// lowest bit the image byte at ADDR needs cleared); with or without it, a
// bit that this image can never show is said, not silently kept.
#ifndef VELMORAK_TOOLS_VELMORAK_SIM_STUCK_BIT_H
#define VELMORAK_TOOLS_VELMORAK_SIM_STUCK_BIT_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/machine.h"
#include "tools/velmorak-sim/image_file.h"

namespace vsim {

// The byte the flash run programs at each address of Block 0: the image's
// first 64 KB, FFh past its end.
struct ImageBytes {
    std::string name;           // the image file as given
    std::vector<uint8_t> data;  // empty when it cannot be read
    bool readable = false;
};
ImageBytes image_bytes(const ImageFile& image);

// `bit` as the machine parsed `fault` (the text after "stuck-bit=" as typed).
// Throws UsageError when the address lies beyond a flash of `flash_kb`.
// Picks the bit when `fault` names none. Appends to `notes` a line saying
// why the bit cannot show with `image` (none: the flasher gets no image).
void settle_stuck_bit(sim::StuckBit& bit, std::string_view fault, uint32_t flash_kb,
                      const std::optional<ImageBytes>& image, std::vector<std::string>& notes);

}  // namespace vsim

#endif
