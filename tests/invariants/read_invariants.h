// The invariants that hold after every run of VELREAD on the simulated
// notebook, whatever the machine, the file or the fault:
//
//  R1 No erase or program byte ever: no CMD_FLASH_ERASE or CMD_FLASH_PROGRAM
//     byte reaches port 66h, no data byte goes to 62h, the flash is as it was
//     and the EC counts no erase or program.
//  R2 DOS's critical-error and Ctrl-Break handlers back in their vectors on
//     every path. The
//     restore on every path that touched a port, as the flasher's: IRQ1
//     unmasked, the master's other mask bits as found, keyboard scanning on,
//     the keyboard interface enabled, the EC out of its flash mode (unless
//     it hung or took CMD_FLASH_EXIT as a byte it lost; an EC that is the
//     keyboard controller too then keeps the keyboard from any restore);
//     CMD_FLASH_EXIT after every CMD_FLASH_ENTER (unless the EC hung and
//     took neither). On every path past the usage screen the cursor is
//     shown at (1, 15) on scan lines 11 to 12, colours 7 on 0.
//  R3 Nothing written on a refusal: the directory holds what it held before,
//     and a file that was there is as it was.
//  R4 A read-out that succeeds (exit 0, or 9 for a Block the flasher would
//     refuse) leaves exactly one new file: Block 0 of the flash, 65,536
//     bytes.
//  R5 A compare says equal (0) exactly when Block 0 holds the image padded
//     with FFh to 65,536 bytes, and differ (1) otherwise; it writes nothing.
//  R7 The flasher's own test decides: a read-out ends 9 exactly when Block 0
//     holds no "VER:" tag; a compare's image without one is never compared.
//  R6 No key taken from the BIOS: the keys typed ahead stay for the shell.
//     After a run that touched a port nothing holds the keyboard
//     controller's output buffer and a key struck then reaches the BIOS
//     (unless a streaming mouse had IRQ12 masked, at the slave or through
//     the master's cascade IRQ2, before the program started, the controller is stuck, or the EC
//     that is the controller too stays in its flash mode), as after the flasher.
#ifndef VELMORAK_TESTS_INVARIANTS_READ_INVARIANTS_H
#define VELMORAK_TESTS_INVARIANTS_READ_INVARIANTS_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/invariants/hosted_run.h"
#include "tests/invariants/invariants.h"
#include "tests/invariants/port_trace.h"

namespace velmorak_invariants {

// A directory's regular files and their contents.
using DirContents = std::map<std::string, std::vector<uint8_t>>;
DirContents dir_contents(const std::string& dir);

struct ReadRecord {
    sim::Machine* machine = nullptr;  // after the run
    const PortTrace* trace = nullptr;
    std::vector<std::string> args;  // after the program's name
    DirContents before, after;      // the run's directory
    std::string out_name;           // the read-out's file name in the directory ("" for /C)
    std::vector<uint8_t> initial_flash;
    std::optional<std::vector<uint8_t>> image;  // the compare's image file, when it exists
    int exit_status = 0;
};

std::vector<Violation> check_read_run(const ReadRecord& r);

// `run` on `m` with `args` in the directory `dir`, its ports traced into
// `trace`: the record check_read_run takes. A run that throws leaves the
// trace detached and throws on.
ReadRecord record_read_run(sim::Machine& m, PortTrace& trace, const Runner& run,
                           std::vector<std::string> args, const std::string& dir,
                           std::string out_name,
                           std::optional<std::vector<uint8_t>> image = std::nullopt);

}  // namespace velmorak_invariants

#endif
