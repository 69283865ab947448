// The BIOS services the program calls: video (10h), the microsecond wait
// (15h) and the keyboard (16h), all served from the machine.
#include <cstdio>

#include "tools/pcemu/pc.h"

namespace pcemu::detail {

namespace {

constexpr int kCols = sim::Console::kCols;
constexpr int kRows = sim::Console::kRows;

// ---------------------------------------------------------------- video
// Function 06h over the page: AL rows up (0 blanks the window), BH the
// attribute of the rows that come in, CH/CL to DH/DL the window's corners.
void scroll_window(Pc& pc) {
    uint16_t ax = pc.reg(UC_X86_REG_AX), bx = pc.reg(UC_X86_REG_BX);
    uint16_t cx = pc.reg(UC_X86_REG_CX), dx = pc.reg(UC_X86_REG_DX);
    int lines = ax & 0xFF, attr = bx >> 8;
    int top = cx >> 8, left = cx & 0xFF, bottom = dx >> 8, right = dx & 0xFF;
    if (bottom >= kRows) bottom = kRows - 1;
    if (right >= kCols) right = kCols - 1;
    if (top > bottom || left > right) return;
    int height = bottom - top + 1;
    if (lines == 0 || lines > height) lines = height;

    auto at = [&](int row, int col) -> uint8_t* {
        return &pc.text()[size_t(row * kCols + col) * 2];
    };
    for (int row = top; row <= bottom; ++row)
        for (int col = left; col <= right; ++col) {
            uint8_t* dst = at(row, col);
            if (row + lines <= bottom) {
                const uint8_t* src = at(row + lines, col);
                dst[0] = src[0], dst[1] = src[1];
            } else {
                dst[0] = ' ', dst[1] = uint8_t(attr);
            }
        }
    // A scroll of the whole screen is what the console counts as scrolling.
    bool whole = top == 0 && left == 0 && bottom == kRows - 1 && right == kCols - 1;
    if (whole && (ax & 0xFF) != 0)
        for (int i = 0; i < lines; ++i) pc.m.console().scroll_up(sim::Cell{' ', uint8_t(attr)});
    text_to_console(pc);
}

}  // namespace

void serve_video(Pc& pc) {
    uint8_t fn = pc.ah();
    switch (fn) {
        case 0x01: {  // cursor shape: CH start line, CL end line
            uint16_t cx = pc.reg(UC_X86_REG_CX);
            pc.set_al(pc.m.bios_set_cursor_shape(uint8_t(cx >> 8), uint8_t(cx)));
            return;
        }
        case 0x02: {  // cursor position: BH page, DH row, DL column, from 0
            uint16_t bx = pc.reg(UC_X86_REG_BX), dx = pc.reg(UC_X86_REG_DX);
            int row = dx >> 8, col = dx & 0xFF;
            if ((bx >> 8) != 0) fault("INT 10h function 02h on page " + std::to_string(bx >> 8));
            if (row >= kRows || col >= kCols)
                fault("INT 10h function 02h puts the cursor off the screen (row " +
                      std::to_string(row) + ", column " + std::to_string(col) + ")");
            pc.m.console().set_cursor(col + 1, row + 1);
            return;
        }
        case 0x06:
            scroll_window(pc);
            return;
    }
    unserved(pc, 0x10, fn);
}

// ---------------------------------------------------------------- wait
void serve_wait(Pc& pc) {
    uint8_t fn = pc.ah();
    if (fn != 0x86) unserved(pc, 0x15, fn);
    // CX:DX microseconds, kept exactly; whole milliseconds take the
    // machine's own millisecond wait, as the hosted build does.
    uint64_t us = uint64_t(pc.reg(UC_X86_REG_CX)) << 16 | pc.reg(UC_X86_REG_DX);
    if (us % 1000 == 0)
        pc.m.wait_ms(uint32_t(us / 1000));
    else
        pc.m.advance_us(us);
    pc.set_carry(false);
}

// ---------------------------------------------------------------- keyboard
void serve_keyboard(Pc& pc) {
    uint8_t fn = pc.ah();
    if (fn != 0x00) unserved(pc, 0x16, fn);
    pc.set_ax(pc.m.bios_read_key());
}

}  // namespace pcemu::detail
