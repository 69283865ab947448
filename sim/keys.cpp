// Key names, the US keyboard layout the BIOS translates with, and the table
// of named faults of a machine description (sim/faults.h).
#include <charconv>
#include <string>

#include "sim/faults.h"
#include "sim/impl.h"
#include "sim/machine_spec.h"

namespace sim {

// ---------------------------------------------------------------- US layout
namespace {

// Turns text from outside into simulator settings: key names become scan code and ASCII pairs, and
// fault strings become fields of Config. Keys go through parse_key, which takes the characters of
// raw scan codes from us_ascii and so from the layout tables. Faults go through apply_fault, which
// splits name from value, finds the row in kFaults and runs that row's parser. The same rows
// supply the syntax texts and the test behind Config::faulty(), so setting a fault, listing it and
// detecting it depend on one table. Bad keys come back as nullopt, bad faults as SimError.
struct LayoutRow {
    uint8_t first;      // set-1 make code of the row's first key
    const char* plain;  // characters from there on, without Shift
    // Must match plain in length and order: us_ascii measures plain alone and uses the same offset
    // into either string.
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

// A key whose character is the same with and without Shift, so one ascii value is enough.
struct Special {
    uint8_t scan, ascii;
    const char* name;
};
// These codes fall outside the ranges of kRows: the digit row, for one, ends at 0x0D, just before
// Backspace at 0x0E.
constexpr Special kSpecial[] = {
    {0x01, 0x1B, "esc"},   {0x0E, 0x08, "backspace"}, {0x0F, 0x09, "tab"},
    {0x1C, 0x0D, "enter"}, {0x39, 0x20, "space"},
};

}  // namespace

// Finds the row whose range holds the scan code and uses the distance from its first key as index.
// Code 0x15 is in the row from 0x10 at offset 5: 'y', or 'Y' with Shift.
uint8_t us_ascii(uint8_t scan, bool shift) {
    for (const LayoutRow& r : kRows) {
        size_t n = std::char_traits<char>::length(r.plain);
        // The upper bound is exclusive: 12 characters from 0x10 cover 0x10 to 0x1B, and 0x1C is
        // left for the special keys.
        if (scan >= r.first && scan < r.first + n)
            return static_cast<uint8_t>((shift ? r.shifted : r.plain)[scan - r.first]);
    }
    // Reached only when no character row matched; shift plays no part here.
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
    if (name == "ctrl-c") return Key{0x2E, 0x03, false, true};
    if (name == "ctrl-break") return Key{0x46, 0x00, false, true};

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

// Reads a whole decimal or 0x-prefixed number no greater than max, or throws. The fault parameter
// is the full text as given, value included, and serves only the message.
uint64_t parse_number(std::string_view fault, std::string_view text, uint64_t max) {
    int base = 10;
    // A bare "0x" is too short for this branch, stays decimal and fails below at the x. A leading
    // zero doesn't mean octal: "010" is ten.
    if (text.size() > 2 && (text.starts_with("0x") || text.starts_with("0X"))) {
        base = 16;
        text.remove_prefix(2);
    }
    uint64_t v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
    // Empty text, trailing characters, a sign and a number too big for 64 bits all end here, as
    // does one above max. No value is clamped.
    if (text.empty() || ec != std::errc() || p != text.data() + text.size() || v > max)
        throw SimError("fault '" + std::string(fault) + "': bad value '" + std::string(text) +
                       "' (a number from 0 to " + std::to_string(max) + ")");
    return v;
}

// "HH[,HH...]": one to kStaleMax hex bytes, each one or two digits.
constexpr size_t kStaleMax = 16;

// Takes one item per turn and returns after the one with no comma behind it: "24,0a,FF" gives 24h,
// 0Ah, FFh. The result is never empty, which the tests for stale_ec and stale_kbd rely on.
std::vector<uint8_t> parse_bytes(std::string_view fault, std::string_view text) {
    std::vector<uint8_t> bytes;
    for (;;) {
        size_t comma = text.find(',');
        // Without a comma the count is npos, and substr then yields all that is left.
        std::string_view item = text.substr(0, comma);
        unsigned v = 0;
        auto [p, ec] = std::from_chars(item.data(), item.data() + item.size(), v, 16);
        // The size is tested before the push, so a sixteenth byte is accepted and a seventeenth
        // throws. "24," throws too, because its second item is empty.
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

// "CMD:REST" with an optional trailing "*" (every pass): the command byte in
// hex, one or two digits, and the rest for the caller.
EcGlitch parse_glitch_cmd(std::string_view fault, std::string_view& text, const char* syntax) {
    EcGlitch g;
    // The star has to go first, or it would remain at the end of the rest and make the caller's
    // number or byte invalid.
    if (text.ends_with('*')) {
        g.every = true;
        text.remove_suffix(1);
    }
    const size_t colon = text.find(':');
    const std::string_view cmd = text.substr(0, colon);
    unsigned v = 0;
    auto [p, ec] = std::from_chars(cmd.data(), cmd.data() + cmd.size(), v, 16);
    // The missing colon must be caught here: the prefix removal below counts on a real position.
    // An empty rest passes and is left to the caller's parser.
    if (colon == std::string_view::npos || cmd.empty() || cmd.size() > 2 || ec != std::errc() ||
        p != cmd.data() + cmd.size())
        throw SimError("fault '" + std::string(fault) + "': bad value '" + std::string(text) +
                       "' (" + syntax + ", CMD the command byte in hex)");
    g.cmd = static_cast<uint8_t>(v);
    text.remove_prefix(colon + 1);
    return g;
}

uint32_t parse_count_from_1(std::string_view fault, std::string_view text) {
    const uint64_t n = parse_number(fault, text, UINT32_MAX);
    if (n == 0) throw SimError("fault '" + std::string(fault) + "': the bytes are counted from 1");
    return static_cast<uint32_t>(n);
}

std::string bytes_text(const std::vector<uint8_t>& bytes) {
    std::string out;
    for (uint8_t b : bytes) out += (out.empty() ? "" : ",") + hex_byte(b);
    return out;
}

// "CMD:" and the rest, with "*" behind for every time.
std::string glitch_text(const EcGlitch& g, const std::string& rest) {
    return hex_byte(g.cmd) + ":" + rest + (g.every ? "*" : "");
}

std::string hex_address(uint32_t v) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    do out.insert(out.begin(), digits[v & 15]);
    while ((v >>= 4) != 0);
    return "0x" + out;
}

// The table. A fault added here is parsed, listed in --help and the error
// for an unknown name, counted by Config::faulty() and printed back among
// the machine's words.
#define FAULT_FLAG(field)                                                  \
    [](Config& c, std::string_view, std::string_view) { c.field = true; }, \
        [](const Config& c) { return c.field; }, nullptr
// The printer of a fault with one value, `text` of the Config `c`.
#define FAULT_VALUE(text) [](const Config& c, std::vector<std::string>& v) { v.push_back(text); }

constexpr NamedFault kFaults[] = {
    {"kbd-silent", nullptr, "the keyboard never answers", nullptr, FAULT_FLAG(kbd_silent)},
    {"mouse-silent", nullptr, "the mouse never answers", nullptr, FAULT_FLAG(mouse_silent)},
    {"kbc-stuck", nullptr, "the keyboard controller's input buffer never empties", nullptr,
     FAULT_FLAG(kbc_stuck)},
    {"ec-absent", nullptr, "ports 62h and 66h float at FFh", nullptr, FAULT_FLAG(ec_absent)},
    {"mouse-stream", nullptr, "the mouse reports from the start and sends movement packets",
     nullptr,
     // A streaming mouse streams only while it reports: it starts reporting.
     [](Config& c, std::string_view, std::string_view) {
         c.mouse_stream = true;
         c.mouse_reporting = true;
     },
     [](const Config& c) { return c.mouse_stream; }, nullptr},
    {"mouse-wheel", nullptr,
     "as mouse-stream, from a wheel mouse in its wheel mode: 4-byte packets, ID 03h", nullptr,
     [](Config& c, std::string_view, std::string_view) {
         c.mouse_wheel = true;
         c.mouse_reporting = true;
     },
     [](const Config& c) { return c.mouse_wheel; }, nullptr},
    {"kbc-mouse-fifo", "N",
     "the keyboard controller keeps up to N mouse bytes and delivers them after A7h too, until "
     "they are read (with mouse-stream or mouse-wheel)",
     "1024",
     [](Config& c, std::string_view f, std::string_view v) {
         const uint64_t n = parse_number(f, v, 65536);
         if (n == 0) throw SimError("fault 'kbc-mouse-fifo': a FIFO of at least 1 byte");
         c.kbc_mouse_fifo = static_cast<uint32_t>(n);
     },
     [](const Config& c) { return c.kbc_mouse_fifo != 0; },
     FAULT_VALUE(std::to_string(c.kbc_mouse_fifo))},
    {"instant-answers", nullptr,
     "the keyboard and the mouse answer a command at once, as QEMU's do, not 3 ms later", nullptr,
     FAULT_FLAG(ps2_instant)},
    {"kbc-basic", nullptr,
     "the keyboard controller serves only ADh, AEh, D0h and D1h, as DOSBox 0.74's: it takes "
     "every other command and does nothing with it; 20h gets no answer, A7h and A8h change "
     "nothing, and a byte at 60h after D4h goes to the keyboard; it has no mouse port, so no "
     "mouse byte reaches it",
     nullptr, FAULT_FLAG(kbc_basic)},
    {"ec-owns-kbc", "MS",
     "the EC is the keyboard controller too: 60h/64h busy and deaf in its flash mode, back MS ms "
     "after CMD_FLASH_EXIT",
     "2000",
     [](Config& c, std::string_view f, std::string_view v) {
         c.ec_owns_kbc_ms = static_cast<int64_t>(parse_number(f, v, 3600000));
     },
     [](const Config& c) { return c.ec_owns_kbc_ms >= 0; },
     FAULT_VALUE(std::to_string(c.ec_owns_kbc_ms))},
    {"verify-fail", "N", "the first N program passes leave one byte wrong", "3",
     [](Config& c, std::string_view f, std::string_view v) {
         c.verify_fail = static_cast<uint32_t>(parse_number(f, v, UINT32_MAX));
     },
     [](const Config& c) { return c.verify_fail != 0; },
     FAULT_VALUE(std::to_string(c.verify_fail))},
    {"read-flip", "N",
     "the Nth byte the EC reads out of its flash (from 1, counted over every read-back) comes "
     "with bit 0 flipped, once: a cell that reads unreliably",
     "1000",
     [](Config& c, std::string_view f, std::string_view v) {
         c.read_flip = parse_count_from_1(f, v);
     },
     [](const Config& c) { return c.read_flip != 0; }, FAULT_VALUE(std::to_string(c.read_flip))},
    {"stuck-bit", "ADDR[:BIT]",
     "a flash bit at ADDR that never programs: bit BIT, or without it the lowest bit that the "
     "image's byte at ADDR needs cleared",
     "0x100:6",
     [](Config& c, std::string_view f, std::string_view v) {
         const size_t colon = v.find(':');
         const uint64_t bit =
             colon == std::string_view::npos ? 0 : parse_number(f, v.substr(colon + 1), 7);
         c.stuck_bits.push_back(
             StuckBit(static_cast<uint32_t>(parse_number(f, v.substr(0, colon), 0xFFFFFF)),
                      static_cast<uint8_t>(bit)));
     },
     [](const Config& c) { return !c.stuck_bits.empty(); },
     [](const Config& c, std::vector<std::string>& v) {
         for (const StuckBit& b : c.stuck_bits)
             v.push_back(hex_address(b.addr) + ":" + std::to_string(b.bit));
     }},
    {"ec-slow", "MS", "every byte the EC sends back comes MS ms late", "4000",
     [](Config& c, std::string_view f, std::string_view v) {
         c.ec_slow_ms = static_cast<uint32_t>(parse_number(f, v, 3600000));
     },
     [](const Config& c) { return c.ec_slow_ms != 0; }, FAULT_VALUE(std::to_string(c.ec_slow_ms))},
    {"ec-hang", "N", "the EC stops taking input after N bytes in flash mode", "100",
     [](Config& c, std::string_view f, std::string_view v) {
         c.ec_hang = static_cast<int64_t>(parse_number(f, v, INT64_MAX));
     },
     [](const Config& c) { return c.ec_hang >= 0; }, FAULT_VALUE(std::to_string(c.ec_hang))},
    {"read-error", "N", "the Nth read of the image fails (from 1)", "2",
     [](Config& c, std::string_view f, std::string_view v) {
         const uint64_t n = parse_number(f, v, UINT32_MAX);
         if (n == 0) throw SimError("fault 'read-error': the reads are counted from 1");
         c.read_error = static_cast<uint32_t>(n);
     },
     [](const Config& c) { return c.read_error != 0; }, FAULT_VALUE(std::to_string(c.read_error))},
    {"read-short", "N", "the image stream delivers N bytes in all, across every rewind", "0",
     [](Config& c, std::string_view f, std::string_view v) {
         c.read_short = parse_number(f, v, UINT32_MAX);
     },
     [](const Config& c) { return c.read_short.has_value(); },
     FAULT_VALUE(std::to_string(*c.read_short))},
    {"image-grows", "N",
     "the image file gains N bytes (its own bytes over again) as the EC enters its flash mode, "
     "after the image check",
     "111072",
     [](Config& c, std::string_view f, std::string_view v) {
         c.image_grows = static_cast<uint32_t>(parse_number(f, v, 16u << 20));
     },
     [](const Config& c) { return c.image_grows.has_value(); },
     FAULT_VALUE(std::to_string(*c.image_grows))},
    {"image-changes", nullptr,
     "each \"VER:\" of the image file becomes \"EVR:\" as the EC enters its flash mode, after "
     "the image check: the same length and byte sum, no version tag",
     nullptr, FAULT_FLAG(image_changes)},
    {"disk-full", "N", "the disk has room for N more bytes", "1000",
     [](Config& c, std::string_view f, std::string_view v) {
         c.disk_room = parse_number(f, v, UINT32_MAX);
     },
     [](const Config& c) { return c.disk_room.has_value(); },
     FAULT_VALUE(std::to_string(*c.disk_room))},
    {"write-error", "N", "the Nth write to a file fails (from 1)", "2",
     [](Config& c, std::string_view f, std::string_view v) {
         const uint64_t n = parse_number(f, v, UINT32_MAX);
         if (n == 0) throw SimError("fault 'write-error': the writes are counted from 1");
         c.write_error = static_cast<uint32_t>(n);
     },
     [](const Config& c) { return c.write_error != 0; },
     FAULT_VALUE(std::to_string(c.write_error))},
    {"disk-error", "N",
     "the Nth read of the image meets a disk error: DOS calls the critical-error handler (INT "
     "24h)",
     "2",
     [](Config& c, std::string_view f, std::string_view v) {
         const uint64_t n = parse_number(f, v, UINT32_MAX);
         if (n == 0) throw SimError("fault 'disk-error': the reads are counted from 1");
         c.disk_error = static_cast<uint32_t>(n);
     },
     [](const Config& c) { return c.disk_error != 0; }, FAULT_VALUE(std::to_string(c.disk_error))},
    {"handles", "N", "DOS has only N free file handles (15 without the fault)", "1",
     [](Config& c, std::string_view f, std::string_view v) {
         c.handles = static_cast<uint32_t>(parse_number(f, v, Files::kFreeHandles));
     },
     [](const Config& c) { return c.handles.has_value(); },
     FAULT_VALUE(std::to_string(*c.handles))},
    {"break-on", nullptr,
     "DOS's BREAK ON: a Ctrl-C or Ctrl-Break pending at an INT 21h call raises INT 23h (with "
     "--dos)",
     nullptr, [](Config& c, std::string_view, std::string_view) { c.dos_break_on = true; },
     [](const Config& c) { return c.dos_break_on; }, nullptr},
    {"bios-wait-refused", nullptr, "INT 15h function 86h refuses to wait (with --dos)", nullptr,
     [](Config& c, std::string_view, std::string_view) { c.bios_wait = Config::BiosWait::Refused; },
     [](const Config& c) { return c.bios_wait == Config::BiosWait::Refused; }, nullptr},
    {"stale-ec", "HH[,HH...]", "hex bytes waiting in the EC's output buffer at the start",
     "24,0a,FF",
     [](Config& c, std::string_view f, std::string_view v) { c.stale_ec = parse_bytes(f, v); },
     [](const Config& c) { return !c.stale_ec.empty(); }, FAULT_VALUE(bytes_text(c.stale_ec))},
    {"ec-extra", "CMD:HH[*]",
     "once the EC has taken command CMD (hex) and sent its reply, it offers the byte HH "
     "unasked; the first time, or with * every time",
     "DC:AA",
     [](Config& c, std::string_view f, std::string_view v) {
         EcGlitch g = parse_glitch_cmd(f, v, "CMD:HH[*]");
         const std::vector<uint8_t> b = parse_bytes(f, v);
         if (b.size() != 1)
             throw SimError("fault '" + std::string(f) + "': one byte HH after the command");
         g.byte = b[0];
         c.ec_extra = g;
     },
     [](const Config& c) { return c.ec_extra.has_value(); },
     FAULT_VALUE(glitch_text(*c.ec_extra, hex_byte(c.ec_extra->byte)))},
    {"ec-late", "CMD:N:MS[*]",
     "the Nth reply byte of command CMD (hex) comes MS ms late; the first reply, or with * "
     "every one",
     "03:1:4000",
     [](Config& c, std::string_view f, std::string_view v) {
         EcGlitch g = parse_glitch_cmd(f, v, "CMD:N:MS[*]");
         const size_t colon = v.find(':');
         if (colon == std::string_view::npos)
             throw SimError("fault '" + std::string(f) + "': CMD:N:MS, N and MS in decimal");
         g.n = parse_count_from_1(f, v.substr(0, colon));
         g.ms = static_cast<uint32_t>(parse_number(f, v.substr(colon + 1), 3600000));
         c.ec_late = g;
     },
     [](const Config& c) { return c.ec_late.has_value(); },
     FAULT_VALUE(glitch_text(*c.ec_late,
                             std::to_string(c.ec_late->n) + ":" + std::to_string(c.ec_late->ms)))},
    {"ec-lost", "CMD:N[*]",
     "the EC takes the Nth byte after command CMD (hex; its argument and data bytes) and does "
     "nothing with it; the first time, or with * every time",
     "02:100",
     [](Config& c, std::string_view f, std::string_view v) {
         EcGlitch g = parse_glitch_cmd(f, v, "CMD:N[*]");
         g.n = parse_count_from_1(f, v);
         c.ec_lost = g;
     },
     [](const Config& c) { return c.ec_lost.has_value(); },
     FAULT_VALUE(glitch_text(*c.ec_lost, std::to_string(c.ec_lost->n)))},
    {"ec-busy", "CMD:MS[*]",
     "once the EC has taken command CMD (hex) and its argument bytes, it keeps its input buffer "
     "full MS ms; the first time, or with * every time",
     "01:20000",
     [](Config& c, std::string_view f, std::string_view v) {
         EcGlitch g = parse_glitch_cmd(f, v, "CMD:MS[*]");
         g.ms = static_cast<uint32_t>(parse_number(f, v, 3600000));
         c.ec_busy = g;
     },
     [](const Config& c) { return c.ec_busy.has_value(); },
     FAULT_VALUE(glitch_text(*c.ec_busy, std::to_string(c.ec_busy->ms)))},
    {"flash-id-once", "HH",
     "the first answer to CMD_FLASH_ID (04h) is the hex byte HH, later ones the serial "
     "flash's own maker code",
     "BF",
     [](Config& c, std::string_view f, std::string_view v) {
         const std::vector<uint8_t> b = parse_bytes(f, v);
         if (b.size() != 1) throw SimError("fault '" + std::string(f) + "': one hex byte HH");
         c.flash_id_once = b[0];
     },
     [](const Config& c) { return c.flash_id_once.has_value(); },
     FAULT_VALUE(hex_byte(*c.flash_id_once))},
    {"spi-protected", nullptr,
     "the serial flash powers up write-protected: erase and program change nothing", nullptr,
     FAULT_FLAG(spi_protected)},
    {"stale-kbd", "HH[,HH...]",
     "hex keyboard bytes waiting in the keyboard controller's output buffer at the start", "5",
     [](Config& c, std::string_view f, std::string_view v) { c.stale_kbd = parse_bytes(f, v); },
     [](const Config& c) { return !c.stale_kbd.empty(); }, FAULT_VALUE(bytes_text(c.stale_kbd))},
};

#undef FAULT_FLAG
#undef FAULT_VALUE

}  // namespace

// The span refers to a static table and stays valid for the whole run.
std::span<const NamedFault> named_faults() {
    return kFaults;
}

// Gives "stuck-bit=ADDR[:BIT]" for a fault with a value and the bare name, such as "kbd-silent",
// for one without.
std::string fault_syntax(const NamedFault& f) {
    return f.value ? std::string(f.name) + "=" + f.value : std::string(f.name);
}

std::string fault_syntax_list() {
    std::string out;
    for (const NamedFault& f : kFaults) out += (out.empty() ? "" : ", ") + fault_syntax(f);
    return out;
}

// Applies one "name" or "name=value" text. The setters parse before they store, so a SimError
// leaves cfg as it was; faults applied by earlier calls remain.
void apply_fault(Config& cfg, std::string_view fault) {
    // Only the first '=' separates; a later one belongs to the value and is left to its parser.
    const size_t eq = fault.find('=');
    const std::string_view name = fault.substr(0, eq);
    // Kept apart from the value because "kbd-silent=" has an empty one and must still be refused,
    // while "ec-hang=" gets past the check for a missing value and fails in parse_number.
    const bool has_value = eq != std::string_view::npos;
    const std::string_view value = has_value ? fault.substr(eq + 1) : std::string_view();
    for (const NamedFault& f : kFaults) {
        if (name != f.name) continue;
        if (!f.value && has_value)
            throw SimError("fault '" + std::string(name) + "' takes no value");
        if (f.value && !has_value)
            throw SimError("fault '" + std::string(name) + "' needs a value: " + fault_syntax(f));
        // Passes the full text, not just the name, so a parser's message quotes the fault as it
        // was given.
        f.apply(cfg, fault, value);
        return;
    }
    throw SimError("unknown fault '" + std::string(name) + "' (known: " + fault_syntax_list() +
                   ")");
}

// Every fault of the table, and the failing allocations.
bool Config::faulty() const {
    // Asks the stored settings, not the strings, so a fault set directly in Config counts as well.
    for (const NamedFault& f : kFaults)
        if (f.injected(*this)) return true;
    // Failing allocations have no row in the table, so they need a test of their own.
    return !fail_alloc.empty();
}

}  // namespace sim
