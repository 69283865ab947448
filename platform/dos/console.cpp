// The console: the 80x25 colour text screen of the colour adapter, written
// straight into its buffer at B800h:0000h (two bytes a cell: character,
// then attribute bg << 4 | fg). The BIOS only moves the visible cursor
// (INT 10h function 02h) after a move and at the end of a write, not after
// every character (a BIOS call costs more than the cell it follows), and
// scrolls the screen (INT 10h function 06h) when the cursor moves past row
// 25.
#include "platform/dos/console_block.h"
#include "platform/dos/dos.h"
#include "platform/platform.h"

namespace velmorak {

// ---------------------------------------------------------------- state
// The console's whole state (platform/dos/console_block.h).
extern "C" {
__attribute__((used)) ConsoleState vmk_console = {VELMORAK_CONSOLE_MAGIC, 7, 0, 1, 1};
}

namespace {

const FarBuf VIDEO_SEGMENT = 0xB800;
const uint8_t COLS = 80;
const uint8_t ROWS = 25;

uint8_t attribute() {
    return (uint8_t)(vmk_console.bg << 4 | vmk_console.fg);
}

// ---------------------------------------------------------------- BIOS
void move_hardware_cursor() {
    IntRegs r = int_regs(0x0200);  // BH = page 0
    r.dx = (uint16_t)((vmk_console.row - 1) << 8 | (vmk_console.col - 1));
    dos_intcall(INT_VIDEO, &r);
}

void scroll_up_one_row() {
    IntRegs r = int_regs(0x0601);
    r.bx = (uint16_t)(attribute() << 8);
    r.cx = 0x0000;
    r.dx = (uint16_t)((ROWS - 1) << 8 | (COLS - 1));
    dos_intcall(INT_VIDEO, &r);
}

void next_row() {
    if (vmk_console.row < ROWS)
        ++vmk_console.row;
    else
        scroll_up_one_row();
}

}  // namespace

// ---------------------------------------------------------------- services
void con_set_fg(uint8_t colour) {
    vmk_console.fg = colour;
}
void con_set_bg(uint8_t colour) {
    vmk_console.bg = colour;
}

void con_goto(uint8_t col, uint8_t row) {
    vmk_console.col = col;
    vmk_console.row = row;
    move_hardware_cursor();
}

// The adapter shows every byte of its buffer as a glyph, 00h to 1Fh too.
void con_put_char(uint8_t ch) {
    uint16_t cell = (uint16_t)(((vmk_console.row - 1) * COLS + (vmk_console.col - 1)) * 2);
    far_put(VIDEO_SEGMENT, cell, ch);
    far_put(VIDEO_SEGMENT, (uint16_t)(cell + 1), attribute());
    if (++vmk_console.col > COLS) {
        vmk_console.col = 1;
        next_row();
    }
}

void con_line_feed() {
    next_row();
}

void con_show_position() {
    move_hardware_cursor();
}

}  // namespace velmorak
