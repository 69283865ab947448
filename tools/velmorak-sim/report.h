// The report of one simulated run: the exit status, the virtual time, the bus
// counts, the final screen and the state every device was left in, as JSON.
// Shared by the hosted flasher's run, the emulated PC's run and the tests.
#ifndef VELMORAK_TOOLS_VELMORAK_SIM_REPORT_H
#define VELMORAK_TOOLS_VELMORAK_SIM_REPORT_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/machine.h"

namespace vsim {

// What the run itself adds to the machine's state.
struct RunFacts {
    int exit_status = 0;
    std::optional<uint64_t> instructions;  // the emulated PC's CPU: instructions executed
    // A key is struck once the report has read the machine (not for a run
    // cut short, whose machine stands mid-run).
    bool strike_key = true;
    // The clock when the program ended, before the report's key moved it on.
    std::optional<uint64_t> end_us = std::nullopt;
    // VELREAD ran, with these arguments: the outcome is told in its words.
    std::optional<std::vector<std::string>> velread_args = std::nullopt;
    // What ties the report to its run: the tool and the program, the image,
    // the options and faults, the prompt, the attempts (members merged into
    // the report as they are).
    nlohmann::json context = nlohmann::json::object();
};

// The whole report. Members:
//   exit_status, virtual_ms, virtual_us, port_reads, port_writes,
//   screen {text: 25 UTF-8 rows of 80 characters, fg, bg: 25 rows of 80 hex digits},
//   cursor {col, row, visible, start_line, end_line}, colours {fg, bg},
//   scrolled, scrolls, row25_writes, pic {master_mask, slave_mask},
//   keyboard {scanning, interface_enabled, command_byte_before, command_byte_after (the
//   8042's command byte at the start and after the run), key_reaches_bios (a key struck
//   after the run is in the BIOS buffer 50 ms later, the last thing done to the machine;
//   null without RunFacts::strike_key)},
//   mouse {interface_enabled, reporting, first_byte_begins_packet},
//   ec {flash_mode, flash_id_reads},
//   flash {sha256, size, erases, programs, reads (one count per Block)},
//   cpu {instructions} (the emulated PC only).
nlohmann::json build_report(sim::Machine& m, const RunFacts& facts);

// The screen as 25 rows of UTF-8 text, 80 characters each.
std::vector<std::string> screen_rows(const sim::Console& c);

// SHA-256 of `bytes` in lower-case hexadecimal.
std::string sha256_hex(const std::vector<uint8_t>& bytes);

// ---------------------------------------------------------------- text in JSON
// A JSON string holds UTF-8 only; the bytes a run meets hold anything.
// Bytes the EC sends or an image holds are screen text: each byte as the
// screen shows it (CP437, a control code as a blank), beside the bytes
// themselves in hexadecimal.
std::string screen_text(std::string_view bytes);
// Upper-case hexadecimal, two digits a byte ("4C58FF").
std::string hex_of(std::string_view bytes);
// A host's string (a file name, an argument): itself when it is UTF-8, else
// each byte that is not UTF-8 as U+FFFD.
bool is_utf8(std::string_view s);
std::string host_text(std::string_view s);
// Sets `j[key]` to the host string `s`, and `j[key + "_hex"]` to its bytes
// when it is not UTF-8.
void put_host_text(nlohmann::json& j, const std::string& key, std::string_view s);

}  // namespace vsim

#endif
