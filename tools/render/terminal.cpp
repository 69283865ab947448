#include "tools/render/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/render/ansi.h"
#include "tools/render/keymap.h"

namespace render {

namespace {

// ---------------------------------------------------------------- restore state
// Read by the signal handler, so plain values only.
volatile sig_atomic_t g_screen_active = 0;
int g_screen_fd = -1;
// The live screen's status line is the window's title: the title before the
// run is kept on the terminal's title stack and taken back on the way out.
volatile sig_atomic_t g_title_used = 0;
constexpr const char* kPushTitle = "\x1b[22;2t";
constexpr const char* kPopTitle = "\x1b[23;2t";
char g_enter[64];  // ansi_enter(), for the signal handler
volatile sig_atomic_t g_raw_active = 0;
int g_raw_fd = -1;
struct termios g_saved_modes;
struct termios g_raw_modes;  // the raw modes, to take again after a stop

// The terminal's modes before the run quieted it.
volatile sig_atomic_t g_quiet_active = 0;
int g_quiet_fd = -1;
struct termios g_quiet_saved;
struct termios g_quiet_modes;

// Set when the process went on after a stop: the live screen draws anew.
volatile sig_atomic_t g_redraw = 0;
std::function<void()> g_redraw_hook;  // called by a key wait that a stop interrupted

// The interrupted run's line: armed, and the virtual time to name.
volatile sig_atomic_t g_note_active = 0;
// While the run watches for it, the first signal is only recorded here;
// the next one only said, so that the outputs so far get written whole;
// a third ends the process at once.
volatile sig_atomic_t g_watch_active = 0;
volatile sig_atomic_t g_caught_signal = 0;
volatile sig_atomic_t g_more_signals = 0;
std::atomic<uint64_t> g_virtual_us{0};
static_assert(std::atomic<uint64_t>::is_always_lock_free, "read from a signal handler");

// Files an interrupted run removes: a path is complete before its slot is used.
constexpr int kRemovals = 8;
char g_removal_path[kRemovals][4096];
volatile sig_atomic_t g_removal_used[kRemovals];

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT};
struct sigaction g_old_actions[sizeof kSignals / sizeof kSignals[0]];
bool g_handlers_installed = false;

void write_raw(int fd, const char* text, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, text, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        text += w;
        n -= static_cast<size_t>(w);
    }
}

// Async-signal-safe: write(2), tcflush(3) and tcsetattr(3) only.
void restore_terminal() {
    if (g_raw_active) {
        tcsetattr(g_raw_fd, TCSANOW, &g_saved_modes);
        g_raw_active = 0;
    }
    if (g_quiet_active) {
        tcflush(g_quiet_fd, TCIFLUSH);
        tcsetattr(g_quiet_fd, TCSANOW, &g_quiet_saved);
        g_quiet_active = 0;
    }
    if (g_screen_active) {
        const char* leave = ansi_leave();
        if (g_title_used) write_raw(g_screen_fd, kPopTitle, std::strlen(kPopTitle));
        write_raw(g_screen_fd, leave, std::strlen(leave));
        g_screen_active = 0;
    }
}

bool in_foreground(int fd) {
    return tcgetpgrp(fd) == getpgrp();
}

// Async-signal-safe: the terminal as it was, but the run's state kept, so
// that retake_modes can set it up again.
void restore_modes_only() {
    if (g_raw_active) tcsetattr(g_raw_fd, TCSANOW, &g_saved_modes);
    if (g_quiet_active) tcsetattr(g_quiet_fd, TCSANOW, &g_quiet_saved);
    if (g_screen_active) {
        const char* leave = ansi_leave();
        if (g_title_used) write_raw(g_screen_fd, kPopTitle, std::strlen(kPopTitle));
        write_raw(g_screen_fd, leave, std::strlen(leave));
    }
}

void retake_modes() {
    if (g_quiet_active && in_foreground(g_quiet_fd)) tcsetattr(g_quiet_fd, TCSANOW, &g_quiet_modes);
    if (g_raw_active && in_foreground(g_raw_fd)) tcsetattr(g_raw_fd, TCSANOW, &g_raw_modes);
    if (g_screen_active) {
        write_raw(g_screen_fd, g_enter, std::strlen(g_enter));
        if (g_title_used) write_raw(g_screen_fd, kPushTitle, std::strlen(kPushTitle));
    }
}

// Async-signal-safe: digits put together by hand.
void append(char*& at, const char* end, const char* text) {
    while (*text && at < end) *at++ = *text++;
}
void append_number(char*& at, const char* end, uint64_t v, int min_digits = 1) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0 || n < min_digits);
    while (n > 0 && at < end) *at++ = digits[--n];
}

void write_interrupt_note(int sig) {
    char line[160];
    char* at = line;
    const char* end = line + sizeof line;
    append(at, end, "velmorak-sim: interrupted by ");
    append(at, end, signal_name(sig));
    append(at, end, " at virtual time ");
    const uint64_t us = g_virtual_us.load(std::memory_order_relaxed);
    append_number(at, end, us / 1000000);
    append(at, end, ".");
    append_number(at, end, us / 1000 % 1000, 3);
    append(at, end, " s; stopped at once, the outputs not yet complete removed\n");
    write_raw(STDERR_FILENO, line, static_cast<size_t>(at - line));
}

void write_again_note(int sig) {
    char line[200];
    char* at = line;
    const char* end = line + sizeof line;
    append(at, end, "velmorak-sim: ");
    append(at, end, signal_name(sig));
    append(at, end,
           " again: the run is stopping and its report and trace so far are being written; "
           "a third signal ends it at once\n");
    write_raw(STDERR_FILENO, line, static_cast<size_t>(at - line));
}

// Ctrl-Z: the terminal goes back to the shell as it was (line mode, echo,
// its own screen), then the process stops as it would have.
void on_stop(int sig) {
    const int saved_errno = errno;
    restore_modes_only();
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);  // stops here until SIGCONT
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
    errno = saved_errno;
}

// Going on (after fg, or SIGCONT after any stop): the run's modes and the
// alternate screen are taken again, when the process is in the foreground.
void on_continue(int) {
    const int saved_errno = errno;
    retake_modes();
    g_redraw = 1;
    errno = saved_errno;
}

void remove_half_written() {
    for (int i = 0; i < kRemovals; ++i)
        if (g_removal_used[i]) unlink(g_removal_path[i]);
}

void on_signal(int sig) {
    const int saved_errno = errno;
    if (g_watch_active && !g_caught_signal) {
        // The run stops at its next step and writes what it has.
        g_caught_signal = sig;
        errno = saved_errno;
        return;
    }
    if (g_watch_active && g_more_signals == 0) {
        // Stopping already: what is being written is kept.
        g_more_signals = 1;
        write_again_note(sig);
        errno = saved_errno;
        return;
    }
    restore_terminal();
    remove_half_written();
    if (g_note_active) {
        write_interrupt_note(sig);
        g_note_active = 0;
    }
    // Die of the same signal, as the shell expects.
    signal(sig, SIG_DFL);
    raise(sig);
    errno = saved_errno;
}

void install_handlers() {
    if (g_handlers_installed) return;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
        const int sig = kSignals[i];
        sa.sa_handler = sig == SIGTSTP ? on_stop : sig == SIGCONT ? on_continue : on_signal;
        sigaction(sig, &sa, &g_old_actions[i]);
    }
    g_handlers_installed = true;
    static bool at_exit_registered = false;
    if (!at_exit_registered) {
        std::atexit(restore_terminal);
        at_exit_registered = true;
    }
}

void remove_handlers() {
    if (!g_handlers_installed || g_screen_active || g_raw_active || g_quiet_active || g_note_active)
        return;
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
        sigaction(kSignals[i], &g_old_actions[i], nullptr);
    }
    g_handlers_installed = false;
}

}  // namespace

const char* signal_name(int sig) {
    return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP";
}

// ---------------------------------------------------------------- session
void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t w = write(fd, bytes.data(), bytes.size());
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;  // the terminal went away; nothing to tell it
        bytes.remove_prefix(static_cast<size_t>(w));
    }
}

void terminal_begin(int fd, bool title) {
    if (g_screen_active) return;
    g_title_used = title;
    g_screen_fd = fd;
    const std::string enter = ansi_enter();
    std::memcpy(g_enter, enter.c_str(), std::min(enter.size() + 1, sizeof g_enter));
    g_enter[sizeof g_enter - 1] = 0;
    install_handlers();
    g_screen_active = 1;
    write_all(fd, ansi_enter());
    if (title) write_all(fd, kPushTitle);
}

void terminal_end() {
    if (!g_screen_active) return;
    if (g_title_used) write_all(g_screen_fd, kPopTitle);
    write_all(g_screen_fd, ansi_leave());
    g_screen_active = 0;
    remove_handlers();
}

bool terminal_active() {
    return g_screen_active != 0;
}

bool terminal_size(int fd, int& cols, int& rows) {
    struct winsize ws;
    if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
    cols = ws.ws_col;
    rows = ws.ws_row;
    return true;
}

// ---------------------------------------------------------------- interrupted runs
void interrupt_note_begin() {
    g_virtual_us.store(0, std::memory_order_relaxed);
    g_caught_signal = 0;
    g_more_signals = 0;
    install_handlers();
    g_note_active = 1;
    g_watch_active = 1;
}

void interrupt_note_end() {
    g_watch_active = 0;
    if (!g_note_active) return;
    g_note_active = 0;
    remove_handlers();
}

int interrupt_caught() {
    return g_caught_signal;
}

int interrupt_run_ended() {
    return g_caught_signal;
}

void die_of_signal(int sig) {
    std::fflush(nullptr);
    g_note_active = 0;
    g_watch_active = 0;
    restore_terminal();
    remove_half_written();
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);
}

void note_virtual_time(uint64_t us) {
    g_virtual_us.store(us, std::memory_order_relaxed);
}

int interrupt_removes(const char* path) {
    const size_t n = std::strlen(path);
    if (n >= sizeof g_removal_path[0]) return -1;
    for (int i = 0; i < kRemovals; ++i) {
        if (g_removal_used[i]) continue;
        std::memcpy(g_removal_path[i], path, n + 1);
        g_removal_used[i] = 1;
        return i;
    }
    return -1;
}

void interrupt_keep(int slot) {
    if (slot >= 0 && slot < kRemovals) g_removal_used[slot] = 0;
}

// ---------------------------------------------------------------- the quiet keyboard
void keyboard_quiet_begin(int fd) {
    // A run in the background leaves the terminal alone (changing its modes
    // would stop the process with SIGTTOU).
    if (g_quiet_active || isatty(fd) != 1 || tcgetpgrp(fd) != getpgrp()) return;
    struct termios modes;
    if (tcgetattr(fd, &modes) != 0) return;
    g_quiet_saved = modes;
    g_quiet_fd = fd;
    install_handlers();
    g_quiet_active = 1;
    // No echo and no line mode: each key is there to read at once (the live
    // screen takes + and - from it, everything else is dropped) and nothing
    // typed waits for the shell; ISIG stays (Ctrl-C ends the run, Ctrl-Z
    // stops it) and so does output processing. Reads do not wait, which
    // tells these modes apart from the prompt's raw read (VMIN 1).
    modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
    modes.c_cc[VMIN] = 0;
    modes.c_cc[VTIME] = 0;
    g_quiet_modes = modes;
    tcsetattr(fd, TCSANOW, &modes);
}

std::string read_quiet_keys() {
    std::string keys;
    if (!g_quiet_active || !in_foreground(g_quiet_fd)) return keys;
    char buf[64];
    for (ssize_t n; (n = read(g_quiet_fd, buf, sizeof buf)) > 0;)
        keys.append(buf, static_cast<size_t>(n));
    return keys;
}

void set_redraw_hook(std::function<void()> hook) {
    g_redraw_hook = std::move(hook);
}

bool take_redraw() {
    if (!g_redraw) return false;
    g_redraw = 0;
    return true;
}

void keyboard_quiet_end() {
    if (!g_quiet_active) return;
    tcflush(g_quiet_fd, TCIFLUSH);
    tcsetattr(g_quiet_fd, TCSANOW, &g_quiet_saved);
    g_quiet_active = 0;
    remove_handlers();
}

// ---------------------------------------------------------------- raw mode
namespace {

bool raw_begin(int fd) {
    struct termios modes;
    if (tcgetattr(fd, &modes) != 0) return false;
    g_saved_modes = modes;
    g_raw_fd = fd;
    install_handlers();
    g_raw_active = 1;
    // Keys struck before the prompt showed do not answer it.
    tcflush(fd, TCIFLUSH);
    // Keep ISIG (Ctrl-C reaches the restore) and output processing.
    modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    g_raw_modes = modes;
    tcsetattr(fd, TCSANOW, &modes);
    return true;
}

void raw_end() {
    if (!g_raw_active) return;
    tcsetattr(g_raw_fd, TCSANOW, &g_saved_modes);
    g_raw_active = 0;
    remove_handlers();
}

// One byte; -1 at end of input or on error, -2 when none came within `ms`
// (ms < 0: wait for ever).
int read_byte(int fd, int ms) {
    if (g_caught_signal) return -1;  // the run is to stop, not to wait
    if (ms >= 0) {
        struct pollfd p = {fd, POLLIN, 0};
        int r;
        do r = poll(&p, 1, ms);
        while (r < 0 && errno == EINTR && !g_caught_signal);
        if (r == 0) return -2;
        if (r < 0) return -1;
    }
    unsigned char b;
    ssize_t n;
    for (;;) {
        n = read(fd, &b, 1);
        if (n >= 0 || errno != EINTR || g_caught_signal) break;
        // Back from a stop while the key is awaited: the screen comes back.
        if (g_redraw && g_redraw_hook) g_redraw_hook();
    }
    return n == 1 ? b : -1;
}

// How long the rest of an escape sequence may take to follow its ESC.
constexpr int kEscapeFollowMs = 40;

// The key of one stroke; nothing for input that names no key (the bytes are
// dropped); false at the end of input.
bool next_key(int fd, std::optional<sim::Key>& key) {
    int b = read_byte(fd, -1);
    if (b < 0) return false;
    if (b != 0x1B) {
        key = key_for_byte(static_cast<uint8_t>(b));
        return true;
    }
    int b1 = read_byte(fd, kEscapeFollowMs);
    if (b1 == -2) {  // a lone ESC: the Esc key
        key = key_for_byte(0x1B);
        return true;
    }
    if (b1 < 0) return false;
    std::string seq(1, static_cast<char>(b1));
    if (b1 == '[' || b1 == 'O') {
        for (int c; (c = read_byte(fd, kEscapeFollowMs)) >= 0;) {
            seq.push_back(static_cast<char>(c));
            if (c >= 0x40 && c <= 0x7E) break;  // final byte of the sequence
        }
    }
    key = key_for_escape(seq);
    return true;
}

}  // namespace

bool read_terminal_key(int fd, sim::Key& key) {
    if (!raw_begin(fd)) return false;
    bool ok = true;
    for (;;) {
        std::optional<sim::Key> k;
        if (!next_key(fd, k)) {
            ok = false;
            break;
        }
        if (k) {
            key = *k;
            break;
        }
    }
    raw_end();
    return ok;
}

std::function<bool(sim::Key&)> terminal_key_source(int fd, bool announce) {
    return [fd, announce](sim::Key& key) {
        if (announce) {
            write_all(STDERR_FILENO,
                      "velmorak-sim: the notebook waits for a key stroke (Y answers yes)\n");
        }
        return read_terminal_key(fd, key);
    };
}

}  // namespace render
