// The terminal the person watches and types on: the live screen's
// alternate-screen session, raw-mode key reads for the prompt, and the
// restore of both on every way out (normal end, exit(), SIGINT, SIGTERM,
// SIGHUP).
#ifndef VELMORAK_TOOLS_RENDER_TERMINAL_H
#define VELMORAK_TOOLS_RENDER_TERMINAL_H

#include <functional>
#include <string_view>

#include "sim/machine.h"

namespace render {

// ---------------------------------------------------------------- session
// Enters the alternate screen on `fd` (cursor hidden) and arms the restore.
// One session per process at a time.
void terminal_begin(int fd);
// Leaves the alternate screen and disarms the restore. Nothing when no
// session is open.
void terminal_end();
bool terminal_active();

// Writes all of `bytes` to `fd`, riding out short writes and EINTR.
void write_all(int fd, std::string_view bytes);

// ---------------------------------------------------------------- keys
// Puts `fd` in raw mode (no echo, no line editing; Ctrl-C still interrupts),
// drops input typed before the wait, reads one key stroke and restores the
// terminal's modes. False when the terminal ends (end of file, read error).
bool read_terminal_key(int fd, sim::Key& key);

// A key source for sim::Config::key_source reading from `fd`. With
// `announce`, a line on stderr tells the person that a key is awaited (for
// runs that do not draw the screen).
std::function<bool(sim::Key&)> terminal_key_source(int fd, bool announce);

}  // namespace render

#endif
