// The text screen as a picture: each cell drawn with a VGA console font in the
// 16 standard text colours, 9 or 8 pixels wide, the cursor drawn where it is
// visible; written and read as PNG through libpng.
#ifndef VELMORAK_TOOLS_RENDER_PICTURE_H
#define VELMORAK_TOOLS_RENDER_PICTURE_H

#include <cstdio>
#include <string>
#include <vector>

#include "tools/render/font.h"
#include "tools/render/palette.h"
#include "tools/render/screen.h"

namespace render {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;  // row by row, top left first
    const Rgb& at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Cells 9 pixels wide, as VGA text mode draws them (720x400 with the 8x16
// font): the ninth column repeats the eighth for the line-drawing codes
// C0h-DFh, so box lines run on unbroken, and is background for all others.
// With nine_dot false, cells are the font's own width (640x400).
Image render_screen(const Screen& s, const Font& font, bool nine_dot = true);

// Throws std::runtime_error naming the file when it cannot be written.
void write_png(const Image& img, const std::string& path);
// Into an open stream; `name` names it in errors.
void write_png(const Image& img, std::FILE* f, const std::string& name);
// Reads an 8-bit RGB or RGBA PNG (for checks of written pictures).
Image read_png(const std::string& path);

// The screen with the default font, 720x400, as a PNG file.
void save_screenshot(const Screen& s, const std::string& path);
void save_screenshot(const Screen& s, std::FILE* f, const std::string& name);

}  // namespace render

#endif
