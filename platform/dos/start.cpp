// The command line of VELMORAK.COM: DOS leaves the command tail in the
// program segment prefix, a length byte at 80h and the text from 81h on,
// ended by a carriage return. The start-up (crt0.S) calls
// dos_command_line before main to split it into argc/argv.
#include <stdint.h>

// ---------------------------------------------------------------- the PSP
// Placed by the linker script at offset 80h of the program's segment.
extern "C" volatile uint8_t psp_command_tail[128];

namespace {

const uint8_t TAIL_MAX = 127;  // the length byte never counts more
const uint8_t CR = 0x0D;

char program_name[] = "VELMORAK";

// Words of the tail, each ended by a NUL. A tail of n characters holds at
// most (n + 1) / 2 words, so 64 pointers and the closing null are enough.
char words[TAIL_MAX + 1];

bool is_blank(uint8_t c) {
    return c == ' ' || c == '\t';
}

}  // namespace

// argv[0] is the program's name, argv[argc] a null pointer.
extern "C" char* dos_argv[1 + 64 + 1];

char* dos_argv[1 + 64 + 1];

// ---------------------------------------------------------------- split
extern "C" int dos_command_line() {
    uint8_t len = psp_command_tail[0];
    if (len > TAIL_MAX - 1) len = TAIL_MAX - 1;  // 126 text bytes and the CR
    int argc = 0;
    dos_argv[argc++] = program_name;
    bool in_word = false;
    for (uint8_t i = 0; i < len; ++i) {
        uint8_t c = psp_command_tail[1 + i];
        if (c == CR) break;
        if (is_blank(c)) {
            if (in_word) words[i] = 0;
            in_word = false;
            continue;
        }
        words[i] = (char)c;
        if (!in_word) dos_argv[argc++] = &words[i];
        in_word = true;
    }
    words[len] = 0;  // the last word's terminator (.bss is zero elsewhere)
    dos_argv[argc] = nullptr;
    return argc;
}
