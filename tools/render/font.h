// A console font in PC Screen Font format (PSF1 or PSF2, gzip-compressed or
// not), with its glyphs looked up by code page 437 through the font's Unicode
// table.
#ifndef VELMORAK_TOOLS_RENDER_FONT_H
#define VELMORAK_TOOLS_RENDER_FONT_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace render {

// The 8x16 VGA font of Debian's console-setup-linux. It holds every glyph the
// flasher's screens use; of CP437 it lacks B2h and DCh-DFh (dark shade, half
// blocks), which are drawn blank.
inline constexpr const char* kDefaultFontPath = "/usr/share/consolefonts/Uni2-VGA16.psf.gz";

struct Font {
    int width = 8;
    int height = 16;
    int row_bytes = 1;            // bytes per glyph row, leftmost pixel in the top bit
    std::vector<uint8_t> glyphs;  // glyph_count * height * row_bytes
    int glyph_count = 0;
    // Glyph index for each CP437 code; -1 draws a blank cell.
    std::array<int, 256> cp437{};

    // Whether pixel (x, y) of the glyph for CP437 code `ch` is set.
    bool pixel(uint8_t ch, int x, int y) const;
};

// Reads and parses `path`. Throws std::runtime_error naming the file and
// what is wrong with it.
Font load_font(const std::string& path);

// Parses the bytes of an uncompressed PSF1 or PSF2 font.
Font parse_psf(const std::vector<uint8_t>& data, const std::string& name);

// The default font, loaded once.
const Font& default_font();

}  // namespace render

#endif
