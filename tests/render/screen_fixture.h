// Small pieces of the flasher's screens, put together by hand for the tests.
#ifndef VELMORAK_TESTS_RENDER_SCREEN_FIXTURE_H
#define VELMORAK_TESTS_RENDER_SCREEN_FIXTURE_H

#include <string>

#include "tools/render/screen.h"

namespace render_test {

inline constexpr uint8_t kWhiteOnBlue = 0x1F;
inline constexpr uint8_t kYellowOnBlue = 0x1E;
inline constexpr uint8_t kLightRedOnBlue = 0x1C;
inline constexpr uint8_t kRedOnBlue = 0x14;
inline constexpr uint8_t kGreyOnBlack = 0x07;

inline std::string times(int n, char c) {
    return std::string(static_cast<size_t>(n), c);
}

// Frame rows 1 and 14, the progress bar rows 10 to 12 and a status text, as
// the information screen has them; the cursor hidden.
inline render::Screen bar_screen() {
    using render::Screen;
    Screen s;
    for (auto& c : s.cells) c = sim::Cell{' ', kGreyOnBlack};
    s.write(1, 1, "\xC9" + times(78, '\xCD') + "\xBB", kWhiteOnBlue);
    s.write(1, 10, "\xBA \xDA" + times(74, '\xC4') + "\xBF \xBA", kWhiteOnBlue);
    s.write(1, 11, "\xBA \xB3" + times(74, '\xB0') + "\xB3 \xBA", kWhiteOnBlue);
    s.write(1, 12, "\xBA \xC0" + times(74, '\xC4') + "\xD9 \xBA", kWhiteOnBlue);
    s.write(1, 13, "\xBA" + times(78, ' ') + "\xBA", kWhiteOnBlue);
    s.write(4, 13, "Program....  ", kLightRedOnBlue);
    s.write(1, 14, "\xC8" + times(78, '\xCD') + "\xBC", kWhiteOnBlue);
    s.cursor_visible = false;
    s.start_line = 0x2B;
    s.cursor_col = 79;
    s.cursor_row = 2;
    return s;
}

}  // namespace render_test

#endif
