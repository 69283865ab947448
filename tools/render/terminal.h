// The terminal the person watches and types on: the live screen's
// alternate-screen session, raw-mode key reads for the prompt, and the
// restore of both on every way out (normal end, exit(), SIGINT, SIGTERM,
// SIGHUP) and while the process is stopped (SIGTSTP, SIGCONT).
#ifndef VELMORAK_TOOLS_RENDER_TERMINAL_H
#define VELMORAK_TOOLS_RENDER_TERMINAL_H

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "sim/machine.h"

namespace render {

// ---------------------------------------------------------------- session
// Enters the alternate screen on `fd` (cursor hidden) and arms the restore.
// With `title`, the run writes the window's title, and the title before it
// comes back on the way out. One session per process at a time.
void terminal_begin(int fd, bool title = false);
// Leaves the alternate screen and disarms the restore. Nothing when no
// session is open.
void terminal_end();
bool terminal_active();

// Writes all of `bytes` to `fd`, riding out short writes and EINTR.
void write_all(int fd, std::string_view bytes);

// The size of the terminal on `fd`; false when `fd` is no terminal or does
// not tell.
bool terminal_size(int fd, int& cols, int& rows);

// ---------------------------------------------------------------- interrupted runs
// From interrupt_note_begin to interrupt_note_end, the first SIGINT, SIGTERM
// or SIGHUP is only recorded: the run sees it (interrupt_caught), stops at
// its next step (a pause within a slice of real time), and the tool writes
// what it has before it dies of the signal (die_of_signal); one that comes
// after the run ended is recorded too, and the tool dies of it once its
// outputs are written. A second signal only says so on stderr, the outputs
// still being written:
//   "velmorak-sim: SIGINT again: the run is stopping and its report and trace
//    so far are being written; a third signal ends it at once"
// A third, or any signal outside that span, ends the process at once, its
// half-written files removed, with one line on stderr while armed:
//   "velmorak-sim: interrupted by SIGINT at virtual time 6.012 s; stopped at
//    once, the outputs not yet complete removed"
// with the time last given to note_virtual_time.
void interrupt_note_begin();
void interrupt_note_end();
void note_virtual_time(uint64_t us);

// The signal recorded, or 0.
int interrupt_caught();
// The run is over: the signal recorded during it, or 0.
int interrupt_run_ended();
// Restores the terminal, removes the files still marked for removal and
// dies of `sig`, as the shell expects (exit status 128 + sig).
[[noreturn]] void die_of_signal(int sig);
// "SIGINT", "SIGTERM" or "SIGHUP".
const char* signal_name(int sig);

// A file an interrupted run removes on its way out (a half-written temporary
// file): a slot number for interrupt_keep, or -1 when all slots are taken.
int interrupt_removes(const char* path);
void interrupt_keep(int slot);

// ---------------------------------------------------------------- keys
// For the whole run: keys struck on the terminal `fd` go nowhere, as on the
// notebook whose keyboard the flasher switches off. They are not echoed,
// and whatever was typed is dropped at the end instead of reaching the shell.
// read_terminal_key still reads the prompt's key inside it. Nothing when
// `fd` is no terminal or the process runs in the background.
void keyboard_quiet_begin(int fd);
void keyboard_quiet_end();
// The keys struck since the last call, while the keyboard is quiet and the
// process in the foreground; never waits.
std::string read_quiet_keys();

// ---------------------------------------------------------------- stop and go on
// Ctrl-Z (SIGTSTP) gives the terminal back as it was before the run (line
// mode, echo, its own screen) and stops; going on (SIGCONT) takes the run's
// modes and the alternate screen again. take_redraw() is true once after
// each time the process went on: the screen must be drawn whole.
bool take_redraw();
// What draws the screen whole when the process goes on in the middle of a
// key wait (read_terminal_key); empty: nothing.
void set_redraw_hook(std::function<void()> hook);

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
