// DOSPROBE.COM: a small program over the DOS backend alone, for the emulated
// PC to run while it proves each service (the flasher itself needs the whole
// core). It touches no port.
//
//   DOSPROBE [file]
//   DOSPROBE /W MS...
//   DOSPROBE /WM MS...
// Row 1: "DOSPROBE" and each argument in brackets, yellow on blue.
// With a file: row 2 "LEN " + length, " SUM " + 16-bit byte sum of the
// whole file read into a 64 KB block in two 32 KB reads, " RW " + the first
// byte read again after a rewind, " FILL " + bytes 5 and 6 and the last
// byte of the block after a fill of its first 6 bytes with C3h (all in hex;
// the first fill of the whole block was 5Ah). Then a 1 ms wait, the cursor
// hidden and shown, and the cursor left at column 1, row 3.
// With /W: one wait_ms of each MS (decimal) in turn, in place of the 1 ms
// wait and with nothing else timed, so the emulated PC's clock gives the
// waits alone. /WM first hands the wait the masks B9h (IRQ0 masked at the
// master) and 01h (IRQ8 masked at the slave), as the mask routines would
// after reading them; no port is read for them.
// Exit status: 0; 3 the file does not open (or is a device); 4 no memory;
// 5 over 64 KB; 6 its length cannot be measured.
#include "platform/platform.h"

namespace velmorak {
int main(int argc, char** argv);
}

namespace {

using namespace velmorak;

void put_text(const char* s) {
    while (*s) con_put_char((uint8_t)*s++);
}

void put_hex(uint32_t v) {
    char digits[9];
    int n = 0;
    do {
        uint8_t d = (uint8_t)(v & 0x0F);
        digits[n++] = (char)(d < 10 ? '0' + d : 'A' + d - 10);
        v >>= 4;
    } while (v);
    while (n) con_put_char((uint8_t)digits[--n]);
}

// The stream is measured before it is read: the sum of the whole file shows
// that the measuring left it at byte 0.
int probe_file(const char* name) {
    Stream s = stream_open(name);
    if (s == NO_STREAM) return 3;
    uint32_t length = 0;
    bool measured = stream_length(s, length);
    if (!measured || length > 65536) {
        stream_close(s);
        return measured ? 5 : 6;
    }
    FarBuf buf = mem_alloc(65536);
    if (buf == FAR_NULL) {
        stream_close(s);
        return 4;
    }
    far_fill(buf, 0x5A, 65536);
    uint32_t got = stream_read(buf, 0, 32768, s);
    got += stream_read(buf, 32768, 32768, s);
    uint16_t sum = 0;
    for (uint32_t i = 0; i < got; ++i) sum = (uint16_t)(sum + far_get(buf, (uint16_t)i));
    stream_rewind(s);
    far_put(buf, 0, 0);
    uint16_t again = stream_read(buf, 0, 1, s);
    stream_close(s);

    con_goto(1, 2);
    put_text("LEN ");
    put_hex(length);
    put_text(" SUM ");
    put_hex(sum);
    put_text(" RW ");
    put_hex(again ? far_get(buf, 0) : 0x100);
    far_fill(buf, 0xC3, 6);
    put_text(" FILL ");
    put_hex(far_get(buf, 5));
    put_hex(far_get(buf, 6));
    put_hex(far_get(buf, 65535));
    mem_free(buf);
    return 0;
}

uint16_t decimal(const char* s) {
    uint16_t v = 0;
    while (*s >= '0' && *s <= '9') v = (uint16_t)(v * 10 + (*s++ - '0'));
    return v;
}

}  // namespace

int velmorak::main(int argc, char** argv) {
    con_set_fg(14);
    con_set_bg(1);
    con_goto(1, 1);
    put_text(argv[0]);
    for (int i = 1; i < argc; ++i) {
        put_text(" [");
        put_text(argv[i]);
        con_put_char(']');
    }
    const bool waits = argc > 1 && argv[1][0] == '/' && argv[1][1] == 'W';
    int status = argc > 1 && !waits ? probe_file(argv[1]) : 0;
    if (waits) {
        if (argv[1][2] == 'M') {
            wait_mask_read(0x21, 0xB9);
            wait_mask_read(0xA1, 0x01);
        }
        for (int i = 2; i < argc; ++i) wait_ms(decimal(argv[i]));
    } else {
        wait_ms(1);
    }
    bios_set_cursor_shape(0x20, 0x00);
    bios_set_cursor_shape(0x06, 0x07);
    con_set_fg(7);
    con_set_bg(0);
    con_goto(1, 3);
    return status;
}
