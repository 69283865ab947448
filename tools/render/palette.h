// The 16 standard PC text colours: their VGA RGB values (for pictures) and
// their places in a terminal's 16-colour palette (for the live screen).
#ifndef VELMORAK_TOOLS_RENDER_PALETTE_H
#define VELMORAK_TOOLS_RENDER_PALETTE_H

#include <array>
#include <cstdint>

namespace render {

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

// Index: the PC colour number 0-15 (0 black, 1 blue ... 14 yellow, 15 white).
inline constexpr std::array<Rgb, 16> kVgaPalette = {{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

// PC colour order is blue-green-red in the bits, ANSI order red-green-blue.
inline constexpr std::array<int, 8> kPcToAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

// SGR parameter for a foreground colour 0-15: 30-37, or 90-97 for the bright half.
inline int sgr_fg(uint8_t pc) {
    return (pc & 8 ? 90 : 30) + kPcToAnsi[pc & 7];
}
// SGR parameter for a background colour 0-7: 40-47.
inline int sgr_bg(uint8_t pc) {
    return 40 + kPcToAnsi[pc & 7];
}

}  // namespace render

#endif
