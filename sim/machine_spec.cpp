// The words of a machine description: the table of settings, the one
// parser of words (settings here, faults through the fault table of
// sim/keys.cpp) and the one printer back to words.
#include "sim/machine_spec.h"

#include <algorithm>

#include "sim/faults.h"
#include "sim/timing.h"

namespace sim {

namespace {

// The EC sends a Block's number as one byte, so the flash holds at most 256
// Blocks of 64 KB.
constexpr uint32_t BLOCK_KB = 64;
constexpr uint32_t MAX_FLASH_KB = 256 * BLOCK_KB;
constexpr uint32_t MAX_COUNT = UINT32_MAX;

std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool same_key(const Key& a, const Key& b) {
    return a.scan == b.scan && a.ascii == b.ascii && a.shift == b.shift && a.ctrl == b.ctrl;
}

bool same_keys(const std::optional<Key>& a, const std::optional<Key>& b) {
    return a.has_value() == b.has_value() && (!a || same_key(*a, *b));
}

const char* spi_program_name(SpiProgram p) {
    switch (p) {
        case SpiProgram::aai:
            return "aai";
        case SpiProgram::page:
            return "page";
        case SpiProgram::byte:
            return "byte";
        case SpiProgram::by_maker:
            break;
    }
    return nullptr;  // the default: no word says it
}

// One word "NAME=VALUE" into `words`.
void put(std::vector<std::string>& words, const char* name, const std::string& value) {
    words.push_back(std::string(name) + "=" + value);
}

std::string decimal(uint64_t v) {
    return std::to_string(v);
}

constexpr NamedSetting kSettings[] = {
    {"ec-version", "TEXT",
     [](Config& c, std::string_view v) { c.ec_version = unescape_bytes(v, "ec-version"); },
     [](const Config& c, const Config& b, std::vector<std::string>& w) {
         if (c.ec_version != b.ec_version) put(w, "ec-version", escape_bytes(c.ec_version));
     }},
    {"ec-project", "TEXT",
     [](Config& c, std::string_view v) { c.ec_project = unescape_bytes(v, "ec-project"); },
     [](const Config& c, const Config& b, std::vector<std::string>& w) {
         if (c.ec_project != b.ec_project) put(w, "ec-project", escape_bytes(c.ec_project));
     }},
    {"spi-id", "HH", [](Config& c, std::string_view v) { c.spi_id = parse_hex_byte(v, "spi-id"); },
     [](const Config& c, const Config& b, std::vector<std::string>& w) {
         if (c.spi_id != b.spi_id) put(w, "spi-id", hex_byte(c.spi_id));
     }},
    {"spi-program", "aai|page|byte",
     [](Config& c, std::string_view v) {
         for (SpiProgram p : {SpiProgram::aai, SpiProgram::page, SpiProgram::byte})
             if (v == spi_program_name(p)) {
                 c.spi_program = p;
                 return;
             }
         throw SimError("spi-program: unknown instruction " + quoted(v) + " (aai, page or byte)");
     },
     [](const Config& c, const Config& b, std::vector<std::string>& w) {
         if (c.spi_program != b.spi_program && spi_program_name(c.spi_program))
             put(w, "spi-program", spi_program_name(c.spi_program));
     }},
    {"flash-size", "KB",
     [](Config& c, std::string_view v) {
         const uint32_t kb = parse_count(v, "flash-size", BLOCK_KB, MAX_FLASH_KB);
         if (kb % BLOCK_KB != 0)
             throw SimError("flash-size: " + std::string(v) +
                            " is not a multiple of 64 (a whole number of 64 KB Blocks)");
         c.flash_size_kb = kb;
     },
     [](const Config& c, const Config& b, std::vector<std::string>& w) {
         if (c.flash_size_kb != b.flash_size_kb) put(w, "flash-size", decimal(c.flash_size_kb));
     }},
    // A given erase time holds under every timing profile.
    {"erase-ms", "MS",
     [](Config& c, std::string_view v) {
         c.erase_ms = parse_count(v, "erase-ms", 0, MAX_COUNT);
         c.erase_ms_fixed = true;
     },
     [](const Config& c, const Config& b, std::vector<std::string>& w) {
         if (c.erase_ms != b.erase_ms || c.erase_ms_fixed != b.erase_ms_fixed)
             put(w, "erase-ms", decimal(c.erase_ms));
     }},
    {"ec-timing", "PROFILE",
     [](Config& c, std::string_view v) {
         const std::optional<EcTiming> t = parse_ec_timing(v);
         if (!t)
             throw SimError("ec-timing: unknown profile " + quoted(v) + " (" +
                            timing_profile_names() + ")");
         c.ec_timing = *t;
     },
     [](const Config& c, const Config& b, std::vector<std::string>& w) {
         if (c.ec_timing != b.ec_timing) put(w, "ec-timing", ec_timing_name(c.ec_timing));
     }},
    {"ec-timing-seed", "N",
     [](Config& c, std::string_view v) {
         c.ec_timing_seed = parse_count(v, "ec-timing-seed", 0, MAX_COUNT);
     },
     [](const Config& c, const Config& b, std::vector<std::string>& w) {
         if (c.ec_timing_seed != b.ec_timing_seed)
             put(w, "ec-timing-seed", decimal(c.ec_timing_seed));
     }},
    {"pic-master", "HH",
     [](Config& c, std::string_view v) { c.pic_master = parse_hex_byte(v, "pic-master"); },
     [](const Config& c, const Config& b, std::vector<std::string>& w) {
         if (c.pic_master != b.pic_master) put(w, "pic-master", hex_byte(c.pic_master));
     }},
    {"pic-slave", "HH",
     [](Config& c, std::string_view v) { c.pic_slave = parse_hex_byte(v, "pic-slave"); },
     [](const Config& c, const Config& b, std::vector<std::string>& w) {
         if (c.pic_slave != b.pic_slave) put(w, "pic-slave", hex_byte(c.pic_slave));
     }},
    // The 8042's command byte as the BIOS left it.
    {"kbc-cb", "HH",
     [](Config& c, std::string_view v) { c.kbc_command_byte = parse_hex_byte(v, "kbc-cb"); },
     [](const Config& c, const Config& b, std::vector<std::string>& w) {
         if (c.kbc_command_byte != b.kbc_command_byte)
             put(w, "kbc-cb", hex_byte(c.kbc_command_byte));
     }},
    // The mouse reports at the start (a driver left it so) whether or not it
    // streams; mouse-stream and mouse-wheel set it too.
    {"mouse-reporting", "on|off",
     [](Config& c, std::string_view v) {
         if (v != "on" && v != "off")
             throw SimError("mouse-reporting: '" + std::string(v) + "' is neither on nor off");
         c.mouse_reporting = v == "on";
     },
     [](const Config& c, const Config& b, std::vector<std::string>& w) {
         // mouse-stream and mouse-wheel say it themselves.
         if (c.mouse_reporting == b.mouse_reporting || (c.mouse_reporting && c.mouse_streams()))
             return;
         put(w, "mouse-reporting", c.mouse_reporting ? "on" : "off");
     }},
    // A streaming mouse lies still this many ms after power-on.
    {"mouse-still", "MS",
     [](Config& c, std::string_view v) {
         c.mouse_still_ms = parse_count(v, "mouse-still", 0, MAX_COUNT);
     },
     [](const Config& c, const Config& b, std::vector<std::string>& w) {
         if (c.mouse_still_ms != b.mouse_still_ms) put(w, "mouse-still", decimal(c.mouse_still_ms));
     }},
    // How the emulated PC's BIOS serves INT 15h function 86h; its refusal is
    // the fault bios-wait-refused.
    {"bios-wait", "ticks|exact",
     [](Config& c, std::string_view v) {
         if (v == "ticks")
             c.bios_wait = Config::BiosWait::RtcTicks;
         else if (v == "exact")
             c.bios_wait = Config::BiosWait::Exact;
         else
             throw SimError("bios-wait: '" + std::string(v) + "' is neither ticks nor exact");
     },
     [](const Config& c, const Config& b, std::vector<std::string>& w) {
         if (c.bios_wait == b.bios_wait || c.bios_wait == Config::BiosWait::Refused) return;
         put(w, "bios-wait", c.bios_wait == Config::BiosWait::Exact ? "exact" : "ticks");
     }},
    // The Nth (1-based) allocation request fails; one word each.
    {"fail-alloc", "N",
     [](Config& c, std::string_view v) {
         c.fail_alloc.insert(parse_count(v, "fail-alloc", 1, MAX_COUNT));
     },
     [](const Config& c, const Config& b, std::vector<std::string>& w) {
         for (uint32_t n : c.fail_alloc)
             if (!b.fail_alloc.contains(n)) put(w, "fail-alloc", decimal(n));
     }},
    // The key struck whenever the program waits for one.
    {"key", "KEY", [](Config& c, std::string_view v) { c.key = parse_key_name(v, "key"); },
     [](const Config& c, const Config& b, std::vector<std::string>& w) {
         if (!same_keys(c.key, b.key) && c.key) put(w, "key", key_name(*c.key));
     }},
    // Keys in the BIOS keyboard buffer before the start.
    {"typeahead", "KEY[,KEY...]",
     [](Config& c, std::string_view v) { c.typeahead = parse_key_list(v, "typeahead"); },
     [](const Config& c, const Config& b, std::vector<std::string>& w) {
         const bool same = std::equal(c.typeahead.begin(), c.typeahead.end(), b.typeahead.begin(),
                                      b.typeahead.end(), same_key);
         if (same || c.typeahead.empty()) return;
         std::string keys;
         for (const Key& k : c.typeahead) keys += (keys.empty() ? "" : ",") + key_name(k);
         put(w, "typeahead", keys);
     }},
};

}  // namespace

// ---------------------------------------------------------------- values
uint8_t parse_hex_byte(std::string_view text, std::string_view what) {
    std::string_view digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits.remove_prefix(2);
    if (digits.empty())
        throw SimError(std::string(what) + ": " + quoted(text) + " is not a hexadecimal byte");
    uint32_t value = 0;
    for (char c : digits) {
        const int d = hex_digit(c);
        if (d < 0)
            throw SimError(std::string(what) + ": " + quoted(text) + " is not a hexadecimal byte");
        value = std::min<uint32_t>(value * 16 + static_cast<uint32_t>(d), 0x100);  // saturates
    }
    if (value > 0xFF)
        throw SimError(std::string(what) + ": " + std::string(text) +
                       " is out of range (00 to FF)");
    return static_cast<uint8_t>(value);
}

uint32_t parse_count(std::string_view text, std::string_view what, uint32_t min, uint32_t max) {
    if (text.empty())
        throw SimError(std::string(what) + ": " + quoted(text) + " is not a decimal number");
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            throw SimError(std::string(what) + ": " + quoted(text) + " is not a decimal number");
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > MAX_COUNT) value = uint64_t{MAX_COUNT} + 1;  // saturate: out of range below
    }
    if (value < min || value > max)
        throw SimError(std::string(what) + ": " + std::string(text) + " is out of range (" +
                       std::to_string(min) + " to " + std::to_string(max) + ")");
    return static_cast<uint32_t>(value);
}

std::string unescape_bytes(std::string_view text, std::string_view what) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '\\') {
            out.push_back('\\');
            ++i;
            continue;
        }
        const int hi = i + 2 < text.size() && text[i + 1] == 'x' ? hex_digit(text[i + 2]) : -1;
        const int lo = i + 3 < text.size() && hi >= 0 ? hex_digit(text[i + 3]) : -1;
        if (lo < 0)
            throw SimError(std::string(what) + ": bad escape at byte " + std::to_string(i + 1) +
                           " of " + quoted(text) + " (write \\xHH or \\\\)");
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 3;
    }
    return out;
}

std::string escape_bytes(std::string_view bytes) {
    std::string out;
    for (char ch : bytes) {
        const auto b = static_cast<uint8_t>(ch);
        if (b == '\\')
            out += "\\\\";
        else if (b >= 0x20 && b < 0x7F)
            out.push_back(ch);
        else
            out += "\\x" + hex_byte(b);
    }
    return out;
}

Key parse_key_name(std::string_view text, std::string_view what) {
    if (auto k = parse_key(text)) return *k;
    throw SimError(std::string(what) + ": unknown key " + quoted(text) +
                   " (y, Y, n, enter, esc, space, ctrl-c, ctrl-break, or a set-1 make code 0x01 "
                   "to 0x7F)");
}

std::vector<Key> parse_key_list(std::string_view text, std::string_view what) {
    std::vector<Key> keys;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        const std::string_view name = text.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        if (name.empty()) throw SimError(std::string(what) + ": empty key name in " + quoted(text));
        keys.push_back(parse_key_name(name, what));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return keys;
}

std::string key_name(const Key& k) {
    for (const char* name : {"y", "Y", "n", "enter", "esc", "space", "ctrl-c", "ctrl-break"})
        if (same_key(*parse_key(name), k)) return name;
    return "0x" + hex_byte(k.scan);
}

std::string hex_byte(uint8_t v) {
    static const char digits[] = "0123456789ABCDEF";
    return {digits[v >> 4], digits[v & 15]};
}

// ---------------------------------------------------------------- words
std::span<const NamedSetting> named_settings() {
    return kSettings;
}

std::string setting_syntax_list() {
    std::string out;
    for (const NamedSetting& s : kSettings)
        out += (out.empty() ? "" : ", ") + std::string(s.name) + "=" + s.value;
    return out;
}

void apply_word(Config& cfg, std::string_view word) {
    const size_t eq = word.find('=');
    const std::string_view name = word.substr(0, eq);
    for (const NamedSetting& s : kSettings) {
        if (name != s.name) continue;
        if (eq == std::string_view::npos)
            throw SimError(std::string(name) + ": needs a value: " + s.name + "=" + s.value);
        s.apply(cfg, word.substr(eq + 1));
        return;
    }
    for (const NamedFault& f : named_faults())
        if (name == f.name) return apply_fault(cfg, word);
    throw SimError("unknown setting or fault '" + std::string(name) + "' (settings: " +
                   setting_syntax_list() + "; faults: " + fault_syntax_list() + ")");
}

Config machine_from_words(std::span<const std::string> words, Config base) {
    for (const std::string& w : words) apply_word(base, w);
    return base;
}

std::vector<std::string> machine_words(const Config& cfg, const Config& base) {
    std::vector<std::string> words;
    for (const NamedSetting& s : kSettings) s.print(cfg, base, words);
    for (const NamedFault& f : named_faults()) {
        if (!f.injected(cfg)) continue;
        if (!f.value) {
            words.push_back(f.name);
            continue;
        }
        std::vector<std::string> values;
        f.print(cfg, values);
        for (const std::string& v : values) put(words, f.name, v);
    }
    return words;
}

std::vector<std::string> options_of_words(const std::vector<std::string>& words) {
    std::vector<std::string> options;
    for (const std::string& w : words) {
        const std::string name = w.substr(0, w.find('='));
        const auto settings = named_settings();
        const bool setting = std::any_of(settings.begin(), settings.end(),
                                         [&](const NamedSetting& s) { return name == s.name; });
        options.push_back(setting ? "--" + w : "--fault=" + w);
    }
    return options;
}

}  // namespace sim
