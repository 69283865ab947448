// Key names, the US keyboard layout the BIOS translates with, and the named
// faults of a machine description.
#include <charconv>
#include <string>

#include "sim/impl.h"

namespace sim {

// ---------------------------------------------------------------- US layout
namespace {

struct LayoutRow {
    uint8_t first;      // set-1 make code of the row's first key
    const char* plain;  // characters from there on, without Shift
    const char* shifted;
};

// The character rows of an AT keyboard in set 1; Enter, Esc, Tab, Backspace
// and Space are listed on their own.
constexpr LayoutRow kRows[] = {
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
};

struct Special {
    uint8_t scan, ascii;
    const char* name;
};
constexpr Special kSpecial[] = {
    {0x01, 0x1B, "esc"},   {0x0E, 0x08, "backspace"}, {0x0F, 0x09, "tab"},
    {0x1C, 0x0D, "enter"}, {0x39, 0x20, "space"},
};

}  // namespace

uint8_t us_ascii(uint8_t scan, bool shift) {
    for (const LayoutRow& r : kRows) {
        size_t n = std::char_traits<char>::length(r.plain);
        if (scan >= r.first && scan < r.first + n)
            return static_cast<uint8_t>((shift ? r.shifted : r.plain)[scan - r.first]);
    }
    for (const Special& s : kSpecial)
        if (s.scan == scan) return s.ascii;
    return 0;  // function and cursor keys: the BIOS stores the scan code only
}

// ---------------------------------------------------------------- key names
std::optional<Key> parse_key(std::string_view name) {
    for (const char* known : {"enter", "esc", "space"})
        if (name == known)
            for (const Special& s : kSpecial)
                if (name == s.name) return Key{s.scan, s.ascii, false};
    if (name == "y") return Key{0x15, 'y', false};
    if (name == "Y") return Key{0x15, 'Y', true};
    if (name == "n") return Key{0x31, 'n', false};

    if (name.size() == 4 && (name.starts_with("0x") || name.starts_with("0X"))) {
        unsigned v = 0;
        auto [p, ec] = std::from_chars(name.data() + 2, name.data() + 4, v, 16);
        if (ec != std::errc() || p != name.data() + 4) return std::nullopt;
        if (v == 0 || v >= SC_BREAK) return std::nullopt;  // make codes only
        return Key{static_cast<uint8_t>(v), us_ascii(static_cast<uint8_t>(v), false), false};
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- faults
namespace {

uint64_t parse_number(std::string_view fault, std::string_view text, uint64_t max) {
    int base = 10;
    if (text.size() > 2 && (text.starts_with("0x") || text.starts_with("0X"))) {
        base = 16;
        text.remove_prefix(2);
    }
    uint64_t v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
    if (text.empty() || ec != std::errc() || p != text.data() + text.size() || v > max)
        throw SimError("fault '" + std::string(fault) + "': bad value '" + std::string(text) +
                       "' (a number from 0 to " + std::to_string(max) + ")");
    return v;
}

// "HH[,HH...]": one to kStaleMax hex bytes, each one or two digits.
constexpr size_t kStaleMax = 16;

std::vector<uint8_t> parse_bytes(std::string_view fault, std::string_view text) {
    std::vector<uint8_t> bytes;
    for (;;) {
        size_t comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        unsigned v = 0;
        auto [p, ec] = std::from_chars(item.data(), item.data() + item.size(), v, 16);
        if (item.empty() || item.size() > 2 || ec != std::errc() ||
            p != item.data() + item.size() || bytes.size() == kStaleMax)
            throw SimError("fault '" + std::string(fault) + "': bad value '" + std::string(item) +
                           "' (1 to " + std::to_string(kStaleMax) +
                           " hex bytes HH, separated by commas)");
        bytes.push_back(static_cast<uint8_t>(v));
        if (comma == std::string_view::npos) return bytes;
        text.remove_prefix(comma + 1);
    }
}

}  // namespace

void apply_fault(Config& cfg, std::string_view fault) {
    size_t eq = fault.find('=');
    std::string_view name = fault.substr(0, eq);
    std::string_view value =
        eq == std::string_view::npos ? std::string_view() : fault.substr(eq + 1);
    bool has_value = eq != std::string_view::npos;

    struct Flag {
        const char* name;
        bool Config::*field;
    };
    static constexpr Flag kFlags[] = {
        {"kbd-silent", &Config::kbd_silent},     {"mouse-silent", &Config::mouse_silent},
        {"kbc-stuck", &Config::kbc_stuck},       {"ec-absent", &Config::ec_absent},
        {"mouse-stream", &Config::mouse_stream},
    };
    for (const Flag& f : kFlags) {
        if (name != f.name) continue;
        if (has_value) throw SimError("fault '" + std::string(name) + "' takes no value");
        cfg.*f.field = true;
        // A streaming mouse streams only while it reports: it starts reporting.
        if (f.field == &Config::mouse_stream) cfg.mouse_reporting = true;
        return;
    }

    if (name == "bios-wait-refused") {
        if (has_value) throw SimError("fault 'bios-wait-refused' takes no value");
        cfg.bios_wait = Config::BiosWait::Refused;
        return;
    }

    if (!has_value &&
        (name == "verify-fail" || name == "stuck-bit" || name == "ec-slow" || name == "ec-hang" ||
         name == "read-error" || name == "stale-ec" || name == "stale-kbd" || name == "read-short"))
        throw SimError("fault '" + std::string(name) + "' needs a value: " + std::string(name) +
                       "=N");
    if (name == "verify-fail") {
        cfg.verify_fail = static_cast<uint32_t>(parse_number(fault, value, UINT32_MAX));
    } else if (name == "stuck-bit") {
        const size_t colon = value.find(':');
        const uint64_t bit =
            colon == std::string_view::npos ? 0 : parse_number(fault, value.substr(colon + 1), 7);
        cfg.stuck_bits.push_back(
            StuckBit(static_cast<uint32_t>(parse_number(fault, value.substr(0, colon), 0xFFFFFF)),
                     static_cast<uint8_t>(bit)));
    } else if (name == "ec-slow") {
        cfg.ec_slow_ms = static_cast<uint32_t>(parse_number(fault, value, 3600000));
    } else if (name == "ec-hang") {
        cfg.ec_hang = static_cast<int64_t>(parse_number(fault, value, INT64_MAX));
    } else if (name == "stale-ec") {
        cfg.stale_ec = parse_bytes(fault, value);
    } else if (name == "stale-kbd") {
        cfg.stale_kbd = parse_bytes(fault, value);
    } else if (name == "read-error") {
        uint64_t n = parse_number(fault, value, UINT32_MAX);
        if (n == 0) throw SimError("fault 'read-error': the reads are counted from 1");
        cfg.read_error = static_cast<uint32_t>(n);
    } else if (name == "read-short") {
        cfg.read_short = parse_number(fault, value, UINT32_MAX);
    } else {
        throw SimError("unknown fault '" + std::string(name) +
                       "' (known: kbd-silent, mouse-silent, kbc-stuck, ec-absent, mouse-stream, "
                       "bios-wait-refused, verify-fail=N, stuck-bit=ADDR[:BIT], ec-slow=MS, "
                       "ec-hang=N, read-error=N, read-short=N, stale-ec=HH[,HH...], "
                       "stale-kbd=HH[,HH...])");
    }
}

// Every field apply_fault sets, and the failing allocations: a fault added
// to the table above belongs here too.
bool Config::faulty() const {
    return kbd_silent || mouse_silent || kbc_stuck || ec_absent || mouse_stream ||
           verify_fail != 0 || !stuck_bits.empty() || ec_slow_ms != 0 || ec_hang >= 0 ||
           read_error != 0 || read_short.has_value() || bios_wait == BiosWait::Refused ||
           !stale_ec.empty() || !stale_kbd.empty() || !fail_alloc.empty();
}

}  // namespace sim
