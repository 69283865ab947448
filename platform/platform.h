// The one service contract between the flasher and the machine it runs on.
//
// Every backend (platform/sim for the hosted build against the simulated
// notebook, platform/dos for VELMORAK.COM) implements exactly these
// functions; the backend is chosen at link time, never through virtual calls.
// The include path of the backend also supplies "farbuf.h", which defines the
// buffer handle `FarBuf` and its inline accessors (plain array access on the
// hosted side, segment-override access in the DOS build), and "portio.h",
// which declares or defines the port operations (calls into the
// simulated notebook on the hosted side, inline IN and OUT in the DOS build).
//
// Only <stdint.h>, <stddef.h> and <stdarg.h> may be used here: the core is
// compiled freestanding for real mode.
#ifndef VELMORAK_PLATFORM_PLATFORM_H
#define VELMORAK_PLATFORM_PLATFORM_H

#include <stdint.h>
#include <stddef.h>
#include <stdarg.h>

#include "farbuf.h"
#include "portio.h"

namespace velmorak {

// ---------------------------------------------------------------- ports
// One byte moved at once, in program order (from "portio.h"):
//   uint8_t port_read(uint16_t port);
//   void port_write(uint16_t port, uint8_t value);
//   uint8_t port_poll(uint16_t port, uint8_t mask, uint32_t polls);
//     reads `port` until the bits of `mask` read 0, `polls` reads at most
//     (at least one), and gives the last byte read

// ---------------------------------------------------------------- time
// A pause of `ms` milliseconds (the system asks for 1, 100 and 5000).
void wait_ms(uint16_t ms);
// Every interrupt mask the program reads (port 21h or A1h and the byte
// read), handed on by the mask routines: a wait that runs on an interrupt
// learns from it whether that interrupt can come. The program reads both
// masks before its first wait and never changes the lines a wait needs.
void wait_mask_read(uint16_t port, uint8_t mask);

// ---------------------------------------------------------------- BIOS
// Video service 10h, function 01h: set the cursor shape from its start-line
// and end-line bytes (start-line bit 5 hides the cursor). Returns AL as the
// service leaves it.
uint8_t bios_set_cursor_shape(uint8_t start_line, uint8_t end_line);

// Keyboard service 16h, function 00h: waits for a key stroke, takes it out of
// the BIOS keyboard buffer. Returns scan code in the high byte, character
// code in the low byte.
uint16_t bios_read_key();
// Function 01h: whether a key stroke waits in the BIOS keyboard buffer; it
// stays there for bios_read_key.
bool bios_key_waiting();

// ---------------------------------------------------------------- console
// The 80x25 colour text screen, code page 437, one byte per cell.
// Positions are (column, row) counted from 1.
void con_set_fg(uint8_t colour);  // 0 to 15
void con_set_bg(uint8_t colour);  // 0 to 7
void con_goto(uint8_t col, uint8_t row);

// Formatted write at the cursor in the current colours; the cursor stands
// behind the text. After column 80 the cursor wraps to column 1 of the next
// row; a '\n' of the format moves one row down keeping the column; moving
// past row 25 scrolls. Formats: "%s" (every byte of the string is one
// character cell, control codes included: a string from the image or the
// EC never moves the cursor), "%X" (unsigned 16-bit, upper case, no
// leading zeros), any literal text around them (so "000%X" and "1.00.%s"
// work), and "%-8.0f", which takes a uint32_t count (not a double) and
// writes it as a whole decimal number, left-aligned, blank-filled to 8
// cells. Implemented once, in platform/console_format.cpp, over the
// primitives below.
void con_write(const char* fmt, ...);

// Backend primitives under con_write: one character cell at the cursor
// (any byte, shown as its code page 437 glyph), one row down keeping the
// column, and, once the text is written, the visible cursor put where the
// text ends (a backend may leave it behind between the two).
void con_put_char(uint8_t ch);
void con_line_feed();
void con_show_position();

// ---------------------------------------------------------------- files
// A byte stream opened read-only and untranslated (the image stream `fi`).
// Opening refuses what is not a regular file (a directory, a character
// device such as CON): nothing may be read from it.
typedef int16_t Stream;
const Stream NO_STREAM = -1;
Stream stream_open(const char* name);
// Reads up to `count` bytes into `buf` from byte `offset` on. Gives the
// number delivered: fewer at the end of the file. A read that fails gives 0
// (DOS reports an error code, not a count) and raises the stream's error.
uint16_t stream_read(FarBuf buf, uint16_t offset, uint16_t count, Stream s);
// True when a read of the stream failed since it was opened or rewound: a
// count that came up short is then no end of the file.
bool stream_error(Stream s);
void stream_rewind(Stream s);  // next read starts at byte 0; the error is cleared
// The length in bytes of the file behind the stream (the size test); the
// next read then starts at byte 0. False when it cannot be measured. A
// length beyond 32 bits reads as FFFFFFFFh. The open stream is measured, so
// the test needs no second file handle, which DOS may not have to give.
bool stream_length(Stream s, uint32_t& length);
void stream_close(Stream s);

// A disk error makes DOS call its critical-error handler (INT 24h), whose
// own asks "Abort, Retry, Fail?" and waits for a key: with IRQ1 masked it
// never comes. The program's handler, installed before the first file is
// opened and DOS's put back at the end of every run, fails the call, so a
// disk error is a read that fails. The Ctrl-Break handler (INT 23h) is
// installed and put back with it: under BREAK ON, DOS's own would end the
// program at the first INT 21h call after a Ctrl-C or Ctrl-Break, with
// nothing undone; the program's lets DOS go on.
void crit_handler_install();
void crit_handler_restore();

// A new file for writing (the read-out of the flash). Creating never empties
// or replaces anything: a name that a file or a device already answers to
// gives FILE_TAKEN, a file that cannot be made -1, else the handle.
const int16_t FILE_TAKEN = -2;
int16_t file_create(const char* name);
// Writes `count` bytes from `buf` at `offset` on; true only when every byte
// went to the file (a full disk takes fewer, a failing write none).
bool file_write(FarBuf buf, uint16_t offset, uint16_t count, int16_t handle);
// False when the file could not be closed as written.
bool file_close(int16_t handle);
// Removes the file `name`; false when it could not.
bool file_delete(const char* name);

// ---------------------------------------------------------------- memory
// A block of `size` bytes (at most 65,536), or FAR_NULL.
FarBuf mem_alloc(uint32_t size);
void mem_free(FarBuf buf);

// ---------------------------------------------------------------- strings
int16_t str_cmp(const char* a, const char* b);  // 0 when equal
void str_copy(char* dst, const char* src);      // takes the terminator along
// Copies at most `max` characters and always terminates `dst`.
void str_copy_max(char* dst, const char* src, uint16_t max);

}  // namespace velmorak

#endif
