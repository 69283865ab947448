// The command line of velmorak-sim: what the user can say about the simulated
// notebook, the outputs of the run, and the flasher's own arguments.
//
// Option registration (add_options) is kept apart from the run, so other
// parts of the tool add their options beside these.
#ifndef VELMORAK_TOOLS_VELMORAK_SIM_OPTIONS_H
#define VELMORAK_TOOLS_VELMORAK_SIM_OPTIONS_H

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/machine.h"

namespace CLI {
class App;
}

namespace vsim {

// ---------------------------------------------------------------- exit status
// Below 64 the status is the flasher's own; from 64 on it is the tool's.
inline constexpr int kExitBadInput = 64;  // unknown option, bad value, unusable file
inline constexpr int kExitSimError = 65;  // the simulation cannot go on (a key wait no key ends)
inline constexpr int kExitPcFault = 66;   // the emulated PC failed (CPU fault, runaway program)
inline constexpr int kExitInternal = 70;  // anything else that went wrong inside the tool

// A failure of the tool itself (not of the flasher), with its exit status.
// The message is one line, without the program name.
class ToolError : public std::runtime_error {
  public:
    ToolError(int exit_status, const std::string& message)
        : std::runtime_error(message), exit_status_(exit_status) {}
    int exit_status() const { return exit_status_; }

  private:
    int exit_status_;
};

// A bad option, value or file named on the command line.
class UsageError : public ToolError {
  public:
    explicit UsageError(const std::string& message) : ToolError(kExitBadInput, message) {}
};

// ---------------------------------------------------------------- options
// Values as the user typed them; make_config checks and converts them. An
// option not given leaves the machine's own default, but for the EC's
// timing: the tool's notebook is as demanding as a real one (typical),
// where the machine's own default is the exact instant model the tests use.
struct Options {
    // The EC.
    std::optional<std::string> ec_version;  // reply bytes before "$", with \xHH escapes
    std::optional<std::string> ec_project;
    std::optional<std::string> spi_id;       // hex byte
    std::optional<std::string> spi_program;  // aai, page or byte
    std::optional<std::string> flash_size;   // KB, multiple of 64
    std::optional<std::string> flash_in;     // file with the start contents
    std::optional<std::string> erase_ms;
    std::optional<std::string> ec_timing;       // instant, typical, slow (default typical)
    std::optional<std::string> ec_timing_seed;  // decimal (default 1)

    // The rest of the notebook.
    std::optional<std::string> pic_master;  // hex byte
    std::optional<std::string> pic_slave;
    std::optional<std::string> kbc_cb;           // hex byte
    std::optional<std::string> mouse_reporting;  // "on" or "off"
    std::optional<std::string> mouse_still;      // ms, decimal
    std::vector<std::string> faults;
    std::vector<std::string> fail_alloc;   // 1-based allocation request numbers
    std::optional<std::string> bios_wait;  // "ticks" or "exact" (the emulated PC's INT 15h)

    // The user.
    std::optional<std::string> key;
    std::optional<std::string> typeahead;  // comma list of key names

    // Outputs.
    std::optional<std::string> flash_out;
    std::optional<std::string> report;
    std::optional<std::string> trace;
    std::optional<std::string> trace_filter;  // comma list of ec, kbc, pic
    bool screen = false;

    // The person watching: the live screen and the pictures (view.h).
    std::optional<bool> live;  // --live / --no-live; unset: when stdout is a terminal
    std::optional<std::string> speed;
    std::optional<std::string> screenshot;
    std::optional<std::string> screenshots;

    // The program: the hosted flasher (velmorak) or VELREAD (velread); with
    // --dos, the COM named there on the emulated PC instead.
    std::optional<std::string> program;
    std::optional<std::string> dos;
    // With --dos, LETTER=DIR: the emulated DOS's drive LETTER is the host
    // folder DIR (C: is the current folder unless given; no other drive
    // exists unless given).
    std::vector<std::string> dos_drives;

    // --version: say what runs, run nothing.
    bool version = false;

    // argv[1] onwards of the flasher.
    std::vector<std::string> flasher_args;
};

// Registers every option above on `app`, bound to `o`.
void add_options(CLI::App& app, Options& o);

// The simulated notebook the options describe (reads --flash-in, and the
// ROM image for a stuck bit). Throws UsageError naming the option and the
// value at fault. Lines for the person about options that will have no
// effect go to `notes`.
// `image`: the image as the tool read it (read_image); unset, it is read
// here when a stuck bit needs it.
struct ImageFile;
sim::Config make_config(const Options& o, std::vector<std::string>* notes = nullptr,
                        const std::optional<ImageFile>* image = nullptr);

// The EC timing profile the tool uses when --ec-timing is not given.
inline constexpr sim::EcTiming kDefaultEcTiming = sim::EcTiming::typical;
inline constexpr uint64_t kDefaultEcTimingSeed = 1;

// The notebook the tool runs without an option that describes it: the
// machine's own, but for the EC's timing (kDefaultEcTiming). The report's
// machine words are those that differ from it.
inline sim::Config default_machine() {
    sim::Config cfg;
    cfg.ec_timing = kDefaultEcTiming;
    cfg.ec_timing_seed = kDefaultEcTimingSeed;
    return cfg;
}

// ---------------------------------------------------------------- values
// The machine's value syntaxes (sim/machine_spec.h) as the options take
// them, refused with a UsageError. Exposed for the tests; `option` names
// the option in the message.

// One byte in hexadecimal, "B8", "b8" or "0xB8".
uint8_t parse_hex_byte(std::string_view text, std::string_view option);

// A decimal count within [min, max].
uint32_t parse_count(std::string_view text, std::string_view option, uint32_t min, uint32_t max);

// TEXT with \xHH standing for any byte and \\ for the backslash itself.
std::string unescape_bytes(std::string_view text, std::string_view option);

// A key name as sim::parse_key knows it.
sim::Key parse_key_name(std::string_view text, std::string_view option);

// A comma list of key names.
std::vector<sim::Key> parse_key_list(std::string_view text, std::string_view option);

// --dos-drive LETTER=DIR: the letter (upper case) and the folder, which
// must be there; `dos`: whether --dos is given.
std::pair<char, std::string> parse_dos_drive(std::string_view text, bool dos);

// The whole contents of `path`, which must be exactly `size` bytes.
std::vector<uint8_t> read_exact_file(const std::string& path, size_t size, std::string_view option);

}  // namespace vsim

#endif
