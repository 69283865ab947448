// The invariants that hold after every run of the flasher on the simulated
// notebook, whatever the machine, the image or the fault: one checker for the
// hosted build, the emulated PC, the fault matrix and the fuzzers.
//
//  1 "Flash Completely !" only when the flash holds every byte of the file
//    (Block 0 the image padded with FFh) and no other Block changed; every
//    verdict agrees with the exit status.
//  2 A run that did not flash (exit 2) sent no flash-mode command, never sent
//    ADh, and left the flash as it was.
//  3 After every run past the usage screen: DOS's critical-error and
//    Ctrl-Break handlers back in their vectors, IRQ1 unmasked, IRQ12 and the other mask bits as
//    found, keyboard scanning on, the keyboard interface enabled, the mouse
//    interface and a streaming mouse's reporting as found, the EC out of its flash mode, the cursor
//    visible at (1, 15) on scan lines 11 to 12, colours 7 on 0.
//  4 Nothing on row 25, no scroll, every status text at (4, 13); the main
//    screen's frame and labels as drawn, whatever bytes the image and the EC
//    send (the fields, the markers, the bar and the status line aside).
//  5 The usage path (no argument, or one with a '?', as "/?") touches no
//    port.
//  6 The run ends within the virtual time that the waits of the run allow.
//  7 The information screen shows the EC's identity as the EC sent it, when
//    the EC answers in time and its replies are plain text of fewer than 16
//    characters; stale bytes in its output buffer change nothing.
//    After the run nothing holds the keyboard controller's output buffer
//    and a key struck then reaches the BIOS (unless a streaming mouse had
//    IRQ12 masked before the program started, or the controller is stuck),
//    and the first mouse byte a driver gets then begins a packet.
//  8 Only the flasher's ports are touched: 21h, A1h, 60h, 64h, 62h, 66h; and
//    port 61h read (never written), only when the BIOS refuses its wait and
//    the DOS build times its pauses by the refresh toggle.
//  9 On a machine with no fault injected the program keeps to the devices'
//    protocols: the machine records no protocol error (guest_errors). An EC
//    identity that holds the reply end "$" counts as a fault here.
// 10 One hiccup of the EC alone (ec-extra, ec-late or ec-lost in its
//    once-only form, or stale-ec) never leaves Block 0 erased or wrong: a
//    run that flashes ends "Flash Completely !" with the image; only a
//    maker code later than readbyte waits ends "Flash Error !", with
//    nothing erased.
// 11 What is flashed is what was checked: after every run each flash byte
//    holds its former content, the checked image's byte at its address
//    (Block 0 the image padded with FFh, every other Block FFh) or a byte
//    with more bits set (erased, or programmed in part): no bit reads 0 that
//    read 1 before the run and is 1 in the checked image. Not held against
//    an EC that drops a byte it was sent (ec-lost: checked bytes land at
//    other addresses), nor one that programs a pass wrong (verify-fail) and
//    may stop before the erase that follows it (ec-hang), or leave two
//    attempts unanswered, after which the Block stays as the second left it
//    (ec-busy, ec-late, ec-slow).
// 12 One stall of the EC in its flash mode of up to 60 s (ec-busy in its
//    once-only form), or one wrong flash maker code (flash-id-once), alone
//    costs one attempt at most: "Flash Completely !" after at most two
//    program passes; a stall that outlasts the maker code's wait ends
//    "Flash Error !" with nothing erased.
#ifndef VELMORAK_TESTS_INVARIANTS_INVARIANTS_H
#define VELMORAK_TESTS_INVARIANTS_INVARIANTS_H

#include <cstdint>
#include <string>
#include <vector>

#include "sim/machine.h"
#include "tests/invariants/port_trace.h"

namespace velmorak_invariants {

// One finished run, as the checker sees it.
struct RunRecord {
    sim::Machine* machine = nullptr;   // after the run
    const PortTrace* trace = nullptr;  // attached before the run started
    std::vector<std::string> args;     // the arguments after the program's name
    bool image_exists = true;          // there is a file named by args[0]
    std::vector<uint8_t> image;        // the image file's bytes
    uint64_t file_length = 0;  // the file's length when longer than `image`: the rest reads 00h
    std::vector<uint8_t> initial_flash;  // the flash before the run
    int exit_status = 0;
    uint64_t start_us = 0;  // the machine's clock when the run began
};

struct Violation {
    int invariant = 0;  // 1 to 12, as listed above
    std::string what;
};

std::vector<Violation> check_run(const RunRecord& r);

// One line per violation, for test failure messages; empty when none.
std::string describe(const std::vector<Violation>& v);

// The flash a machine built from `cfg` starts with.
std::vector<uint8_t> initial_flash_of(const sim::Config& cfg);

// The main screen's rows 1 to 14 as code page 437 bytes, 80 a row: the
// information screen, or the logo screen.
std::vector<std::string> main_screen_rows(bool information);

// Block 0 as a correct run leaves it: the first 65,536 bytes of the image,
// then FFh up to 65,536 bytes.
std::vector<uint8_t> expected_block0(const std::vector<uint8_t>& image);

// Whether VELMORAK.COM waits without the BIOS on a machine built from
// `cfg` (by the tick count and the refresh toggle): the BIOS refuses the
// wait, or the clock's interrupt it waits on is masked at the start (IRQ8
// at the slave, the cascade IRQ2 at the master).
bool waits_without_bios(const sim::Config& cfg);
// Whether IRQ0 is masked at the master at the start: the BIOS tick count
// stands still, and a wait without the BIOS counts the interval timer's
// counter 0 (its latch command at 43h, the count at 40h) instead.
bool ticks_stopped(const sim::Config& cfg);

// Upper bound on the virtual time of one run on a machine built from `cfg`:
// every wait of the run at its longest, for the devices' own timing and the
// faults in `cfg` (a device that may never answer costs each of its waits in
// full). A run that takes longer hangs. UINT64_MAX when a live key source
// sets the pace.
uint64_t time_bound_us(const sim::Config& cfg);
// True when the EC is the keyboard controller too and may stay in its
// flash mode for good (it may hang, or it loses a byte of every erase and
// takes CMD_FLASH_EXIT for it).
bool ec_kept_in_flash_mode(const sim::Config& cfg);

}  // namespace velmorak_invariants

#endif
