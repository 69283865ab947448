// A simulated notebook in words: "NAME=VALUE" for a setting ("kbc-cb=61",
// "typeahead=y,esc") or a fault that takes a value ("verify-fail=3"), the
// bare name of a fault that takes none ("ec-absent"). One parser turns
// words into a machine description and one printer turns a description
// back into words, so that the fault matrices, the fuzzers, velmorak-sim's
// options and its report all speak the same vocabulary.
//
// The settings are the table below; the faults the table of named faults
// (sim/faults.h). What no word says: the flash's start contents (a file,
// velmorak-sim's --flash-in, or bytes a test lays out), the live terminal
// that strikes keys (Config::key_source).
#ifndef VELMORAK_SIM_MACHINE_SPEC_H
#define VELMORAK_SIM_MACHINE_SPEC_H

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/machine.h"

namespace sim {

// Sets one word on `cfg`: a setting replaces its value (fail-alloc=N adds
// the Nth allocation to those that fail), a fault is set as apply_fault
// sets it. Throws SimError for an unknown name or a bad value; a setting's
// message begins with its name ("kbc-cb: \"6x\" is not a hexadecimal
// byte"), a fault's names the whole word.
void apply_word(Config& cfg, std::string_view word);

// `base` with every word set on it, in order.
Config machine_from_words(std::span<const std::string> words, Config base = Config{});

// The words that make `cfg` out of `base`: every setting whose value
// differs, in the table's order, then every fault `cfg` carries, in the
// fault table's order (a stuck bit each). machine_from_words of them over
// `base` gives `cfg` back, but for what no word says (above), and an
// erase_ms set without erase_ms_fixed, which comes back fixed (the same
// erase under the instant EC).
std::vector<std::string> machine_words(const Config& cfg, const Config& base = Config{});

// velmorak-sim's options that give the machine `words`: a setting
// NAME=VALUE is --NAME=VALUE, a fault --fault=WORD. With --flash-in and
// --dos where the run had them, they make the same machine.
std::vector<std::string> options_of_words(const std::vector<std::string>& words);

struct NamedSetting {
    const char* name;   // "pic-master"
    const char* value;  // the value's syntax after "=" ("HH")
    // Sets the field from `value`; throws SimError, the message beginning
    // with the name.
    void (*apply)(Config& cfg, std::string_view value);
    // Adds the words that give `cfg`'s value over `base`'s (none when the
    // two agree).
    void (*print)(const Config& cfg, const Config& base, std::vector<std::string>& words);
};

std::span<const NamedSetting> named_settings();
// "pic-master=HH, pic-slave=HH, ..." in table order.
std::string setting_syntax_list();

// ---------------------------------------------------------------- values
// The value syntaxes of the settings, for the command line too; `what`
// begins each message.

// One byte in hexadecimal, "B8", "b8" or "0xB8".
uint8_t parse_hex_byte(std::string_view text, std::string_view what);
// A decimal count within [min, max].
uint32_t parse_count(std::string_view text, std::string_view what, uint32_t min, uint32_t max);
// TEXT with \xHH standing for any byte and \\ for the backslash itself.
std::string unescape_bytes(std::string_view text, std::string_view what);
// The other way: printable ASCII as it is, the backslash as \\, every other
// byte as \xHH.
std::string escape_bytes(std::string_view bytes);
// A key name as parse_key knows it, and a comma list of them.
Key parse_key_name(std::string_view text, std::string_view what);
std::vector<Key> parse_key_list(std::string_view text, std::string_view what);
// The name parse_key takes back for `k`: one of its names, else 0xHH.
std::string key_name(const Key& k);
// "B8": two upper-case hex digits.
std::string hex_byte(uint8_t v);

}  // namespace sim

#endif
