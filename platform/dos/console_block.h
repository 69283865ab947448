// The DOS console's state block: colours and cursor position, kept in the
// program's data behind a fixed marker, so that a debugger or the emulated
// PC (tools/pcemu) can find them in the program's memory. The layout is read
// from outside the program; change it here, and both sides follow.
#ifndef VELMORAK_PLATFORM_DOS_CONSOLE_BLOCK_H
#define VELMORAK_PLATFORM_DOS_CONSOLE_BLOCK_H

#include <stddef.h>
#include <stdint.h>

namespace velmorak {

// The marker's seven characters; with its NUL it fills `magic`.
#define VELMORAK_CONSOLE_MAGIC "VMKCON1"
const size_t CONSOLE_MAGIC_SIZE = 8;

struct ConsoleState {
    char magic[CONSOLE_MAGIC_SIZE];  // VELMORAK_CONSOLE_MAGIC and its NUL
    uint8_t fg;                      // foreground colour, 0 to 15
    uint8_t bg;                      // background colour, 0 to 7
    uint8_t col;                     // cursor column, from 1
    uint8_t row;                     // cursor row, from 1
};
static_assert(sizeof(VELMORAK_CONSOLE_MAGIC) == CONSOLE_MAGIC_SIZE, "marker and its NUL");
static_assert(sizeof(ConsoleState) == 12, "no padding: the block is read byte by byte");
static_assert(offsetof(ConsoleState, fg) == CONSOLE_MAGIC_SIZE, "colours right behind the marker");

}  // namespace velmorak

#endif
