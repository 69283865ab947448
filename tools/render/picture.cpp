/*
 * Draws a text-screen snapshot into an RGB image and moves such images to and from PNG files.
 * render_screen paints the cells from glyph bits and attribute colours and then lays the cursor
 * over them; save_screenshot chains it with write_png. In the PNG functions a libpng error jumps
 * back to the setjmp point, where the libpng structs are freed and the error becomes an exception.
 */
#include "tools/render/picture.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace render {

namespace {

// The VGA's line-graphics range: its ninth dot column copies the eighth.
constexpr uint8_t kLineGraphicsFirst = 0xC0;
constexpr uint8_t kLineGraphicsLast = 0xDF;
// Cursor shape: scan line numbers are the low five bits.
constexpr uint8_t kScanLineMask = 0x1F;

// unique_ptr runs its deleter only on a non-null pointer, so a failed fopen needs no special care.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

[[noreturn]] void fail(const std::string& path, const std::string& what) {
    throw std::runtime_error("picture " + path + ": " + what);
}

}  // namespace

// ---------------------------------------------------------------- drawing
Image render_screen(const Screen& s, const Font& font, bool nine_dot) {
    // The extra column applies only to fonts 8 dots wide; others keep their own width. An 8x16
    // font on the 80x25 screen gives 720x400 with it and 640x400 without.
    const bool ninth = nine_dot && font.width == 8;
    const int cw = ninth ? 9 : font.width;
    const int ch = font.height;
    Image img;
    img.width = Screen::kCols * cw;
    img.height = Screen::kRows * ch;
    img.pixels.resize(static_cast<size_t>(img.width) * img.height);
    for (int row = 1; row <= Screen::kRows; ++row) {
        for (int col = 1; col <= Screen::kCols; ++col) {
            const sim::Cell& c = s.at(col, row);
            const Rgb fg = kVgaPalette[attr_fg(c.attr)];
            const Rgb bg = kVgaPalette[attr_bg(c.attr)];
            const bool line_graphics = c.ch >= kLineGraphicsFirst && c.ch <= kLineGraphicsLast;
            for (int y = 0; y < ch; ++y) {
                Rgb* out = &img.pixels[static_cast<size_t>((row - 1) * ch + y) * img.width +
                                       (col - 1) * cw];
                for (int x = 0; x < cw; ++x) {
                    // Dot 8 lies outside the glyph: it repeats dot 7 for line graphics, so that
                    // horizontal lines join across cells, and is background for the rest.
                    bool on = x < font.width ? font.pixel(c.ch, x, y)
                                             : line_graphics && font.pixel(c.ch, x - 1, y);
                    out[x] = on ? fg : bg;
                }
            }
        }
    }
    // A cursor position outside the screen is skipped, as it would index outside the cells and
    // pixels.
    if (s.cursor_visible && s.cursor_col >= 1 && s.cursor_col <= Screen::kCols &&
        s.cursor_row >= 1 && s.cursor_row <= Screen::kRows) {
        const int start = s.start_line & kScanLineMask;
        const int end = s.end_line & kScanLineMask;
        const Rgb fg = kVgaPalette[attr_fg(s.at(s.cursor_col, s.cursor_row).attr)];
        // The end line is included and cut to the cell height. Start 14 and end 15 fill the last
        // two lines of a 16-line cell; a start past the end draws nothing.
        for (int y = start; y <= end && y < ch; ++y) {
            for (int x = 0; x < cw; ++x) {
                img.pixels[static_cast<size_t>((s.cursor_row - 1) * ch + y) * img.width +
                           (s.cursor_col - 1) * cw + x] = fg;
            }
        }
    }
    return img;
}

// ---------------------------------------------------------------- PNG files
void write_png(const Image& img, std::FILE* f, const std::string& name) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // info is also null when png could not be made, so one test covers both failures; the destroy
    // call accepts a null struct.
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        fail(name, "libpng cannot start");
    }
    // setjmp returns 0 at first; a libpng error in the calls below comes back here with a non-zero
    // value.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fail(name, "libpng failed to write it");
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(img.width),
                 static_cast<png_uint_32>(img.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows go to libpng as raw bytes, so Rgb must be three bytes with no padding.
    static_assert(sizeof(Rgb) == 3);
    for (int y = 0; y < img.height; ++y) {
        png_write_row(png, reinterpret_cast<png_const_bytep>(
                               &img.pixels[static_cast<size_t>(y) * img.width]));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // stdio buffers its output, so a full disk may show only at the flush. The stream itself is
    // left open.
    if (std::fflush(f) != 0 || std::ferror(f))
        fail(name, std::string("cannot be written: ") + std::strerror(errno));
}

void write_png(const Image& img, const std::string& path) {
    File f(std::fopen(path.c_str(), "wb"));
    if (!f) fail(path, std::string("cannot be created: ") + std::strerror(errno));
    write_png(img, f.get(), path);
    // release() keeps the deleter from closing the file a second time and lets the result of
    // fclose be checked.
    if (std::fclose(f.release()) != 0)
        fail(path, std::string("cannot be written: ") + std::strerror(errno));
}

Image read_png(const std::string& path) {
    File f(std::fopen(path.c_str(), "rb"));
    if (!f) fail(path, std::string("cannot be opened: ") + std::strerror(errno));
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        fail(path, "libpng cannot start");
    }
    Image img;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        fail(path, "not a readable PNG");
    }
    png_init_io(png, f.get());
    png_read_info(png, info);
    // These ask for plain 8-bit RGB: alpha dropped, 16-bit samples cut to 8, palette and grey
    // expanded.
    png_set_strip_alpha(png);
    png_set_strip_16(png);
    png_set_palette_to_rgb(png);
    png_set_gray_to_rgb(png);
    // Must follow the transformations and precede the size queries, since it updates info to the
    // layout the rows will have.
    png_read_update_info(png, info);
    img.width = static_cast<int>(png_get_image_width(png, info));
    img.height = static_cast<int>(png_get_image_height(png, info));
    // Rows are read straight into Rgb storage, so a row longer than three bytes per pixel would
    // run past its place.
    if (png_get_rowbytes(png, info) != static_cast<size_t>(img.width) * 3) {
        png_destroy_read_struct(&png, &info, nullptr);
        fail(path, "unexpected pixel layout");
    }
    img.pixels.resize(static_cast<size_t>(img.width) * img.height);
    for (int y = 0; y < img.height; ++y) {
        png_read_row(png,
                     reinterpret_cast<png_bytep>(&img.pixels[static_cast<size_t>(y) * img.width]),
                     nullptr);
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return img;
}

void save_screenshot(const Screen& s, const std::string& path) {
    // Nine-dot cells are asked for here. The default font is loaded on first use, so a missing
    // font file also throws from this call.
    write_png(render_screen(s, default_font(), true), path);
}

void save_screenshot(const Screen& s, std::FILE* f, const std::string& name) {
    // The stream stays with the caller; `name` serves only the error messages.
    write_png(render_screen(s, default_font(), true), f, name);
}

}  // namespace render
