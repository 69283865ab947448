#include "tools/velmorak-sim/options.h"

#include "sim/faults.h"
#include "sim/machine_spec.h"
#include "sim/timing.h"

#include "tools/velmorak-image/inspect.h"
#include "tools/velmorak-sim/image_file.h"
#include "tools/velmorak-sim/stuck_bit.h"
#include "tools/velmorak-sim/view.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace vsim {

namespace {

constexpr size_t kBlockBytes = 65536;  // a read-out of Block 0

std::string hex2(uint32_t v) {
    return sim::hex_byte(static_cast<uint8_t>(v));
}

// The machine's own value syntaxes (sim/machine_spec.h), refused as a bad
// option.
template <class Fn>
auto as_option(Fn fn) {
    try {
        return fn();
    } catch (const sim::SimError& e) {
        throw UsageError(e.what());
    }
}

// One word of the machine, NAME=VALUE, from the option --NAME VALUE: the
// machine's message for a bad value begins with NAME.
void set_word(sim::Config& cfg, const std::string& name, const std::string& value) {
    try {
        sim::apply_word(cfg, name + "=" + value);
    } catch (const sim::SimError& e) {
        throw UsageError("--" + std::string(e.what()));
    }
}

}  // namespace

// ---------------------------------------------------------------- values
uint8_t parse_hex_byte(std::string_view text, std::string_view option) {
    return as_option([&] { return sim::parse_hex_byte(text, option); });
}

uint32_t parse_count(std::string_view text, std::string_view option, uint32_t min, uint32_t max) {
    return as_option([&] { return sim::parse_count(text, option, min, max); });
}

std::string unescape_bytes(std::string_view text, std::string_view option) {
    return as_option([&] { return sim::unescape_bytes(text, option); });
}

sim::Key parse_key_name(std::string_view text, std::string_view option) {
    return as_option([&] { return sim::parse_key_name(text, option); });
}

std::vector<sim::Key> parse_key_list(std::string_view text, std::string_view option) {
    return as_option([&] { return sim::parse_key_list(text, option); });
}

// Returns exactly `size` bytes or throws; a shorter or longer file is not padded or cut.
std::vector<uint8_t> read_exact_file(const std::string& path, size_t size,
                                     std::string_view option) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        throw UsageError(std::string(option) + ": cannot read " + path + ": " +
                         std::strerror(errno));
    // Tested before the file is opened, since opening a named pipe could wait for a writer. stat
    // follows symbolic links, so a link to a regular file is accepted.
    if (!S_ISREG(st.st_mode))
        throw UsageError(std::string(option) + ": " + path + " is not a regular file");
    if (static_cast<uint64_t>(st.st_size) != size)
        throw UsageError(std::string(option) + ": " + path + " holds " +
                         std::to_string(st.st_size) + " bytes, the flash " + std::to_string(size));
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw UsageError(std::string(option) + ": cannot read " + path + ": " +
                         std::strerror(errno));
    std::vector<uint8_t> bytes(size);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    // The size was taken before the read, so it is checked again here: too few bytes mean the file
    // shrank, and a byte left after the last one means it grew.
    if (static_cast<size_t>(in.gcount()) != size || in.peek() != std::char_traits<char>::eof())
        throw UsageError(std::string(option) + ": " + path + " changed while it was read");
    return bytes;
}

// ---------------------------------------------------------------- the EC's identity
// An EC runs the firmware its flash holds: with --flash-in its identity
// follows the image's tags as the flasher's own check finds them in
// Block 0, unless --ec-version or --ec-project says otherwise. The version
// reply is what the flasher shows after "1.00.".
void identity_from_flash(const Options& o, sim::Config& cfg) {
    if (o.ec_version && o.ec_project) return;
    const vimage::ImageFacts f = vimage::inspect(*o.flash_in, std::nullopt);
    if (f.ver && !o.ec_version) {
        const std::string prefix = sim::firmware_version("");
        const std::string& v = f.ver->text;
        cfg.ec_version = v.rfind(prefix, 0) == 0 ? v.substr(prefix.size()) : v;
    }
    if (f.prj && !o.ec_project) cfg.ec_project = f.prj->text;
}

std::pair<char, std::string> parse_dos_drive(std::string_view text, bool dos) {
    const std::string what = "--dos-drive: " + std::string(text);
    if (!dos) throw UsageError(what + ": the hosted build has no DOS drives; it needs --dos");
    const char letter = text.empty() ? 0 : char(std::toupper(static_cast<unsigned char>(text[0])));
    if (text.size() < 3 || letter < 'A' || letter > 'Z' || text[1] != '=')
        throw UsageError(what + ": give a drive letter and a folder, as N=DIR");
    const std::string dir(text.substr(2));
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0)
        throw UsageError(what + ": cannot read " + dir + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) throw UsageError(what + ": " + dir + " is not a folder");
    return {letter, dir};
}

// ---------------------------------------------------------------- the config
sim::Config make_config(const Options& o, std::vector<std::string>* notes,
                        const std::optional<ImageFile>* given_image) {
    sim::Config cfg = default_machine();
    // Each option that describes the machine is its word, in this order.
    const auto set = [&cfg](const char* name, const std::optional<std::string>& value) {
        if (value) set_word(cfg, name, *value);
    };
    set("ec-version", o.ec_version);
    set("ec-project", o.ec_project);
    set("spi-id", o.spi_id);
    set("spi-program", o.spi_program);
    set("flash-size", o.flash_size);
    if (o.flash_in) {
        // The whole flash, or a read-out of Block 0 (the rest erased).
        const size_t flash = size_t{cfg.flash_size_kb} * 1024;
        struct stat st {};
        const bool block0 = ::stat(o.flash_in->c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                            static_cast<uint64_t>(st.st_size) == kBlockBytes;
        cfg.flash_in = read_exact_file(*o.flash_in, block0 ? kBlockBytes : flash, "--flash-in");
        cfg.flash_in.resize(flash, 0xFF);
        identity_from_flash(o, cfg);
    }
    set("erase-ms", o.erase_ms);
    set("ec-timing", o.ec_timing);
    set("ec-timing-seed", o.ec_timing_seed);
    set("pic-master", o.pic_master);
    set("pic-slave", o.pic_slave);
    set("kbc-cb", o.kbc_cb);
    set("mouse-reporting", o.mouse_reporting);
    set("mouse-still", o.mouse_still);
    std::optional<ImageBytes> image;  // read once, for the first stuck bit
    if (o.bios_wait && !o.dos)
        throw UsageError("--bios-wait: the hosted build has no BIOS; it needs --dos");
    set("bios-wait", o.bios_wait);
    std::vector<std::string> given;  // the faults so far, to refuse one given twice
    for (const std::string& f : o.faults) {
        // A second value would silently replace the first; a stuck bit is
        // the one fault of which every occurrence counts.
        const std::string name = f.substr(0, f.find('='));
        for (const std::string& earlier : given)
            if (name != "stuck-bit" && earlier.substr(0, earlier.find('=')) == name)
                throw UsageError("--fault: " + f + ": " + name + " is already given (" + earlier +
                                 "); give each fault once");
        given.push_back(f);
        const size_t stuck = cfg.stuck_bits.size();
        try {
            sim::apply_fault(cfg, f);
        } catch (const sim::SimError& e) {
            throw UsageError(std::string("--fault: ") + e.what());
        }
        if (cfg.stuck_bits.size() == stuck) continue;
        if (!image) {
            const std::optional<ImageFile> read = given_image ? *given_image : read_image(o);
            if (read) image = image_bytes(*read);
        }
        std::vector<std::string> ignored;
        settle_stuck_bit(cfg.stuck_bits.back(), f, cfg.flash_size_kb, image,
                         notes ? *notes : ignored);
    }
    if (cfg.bios_wait == sim::Config::BiosWait::Refused && !o.dos)
        throw UsageError(
            "--fault bios-wait-refused: the hosted build has no BIOS to refuse its wait; it needs "
            "--dos");
    if (cfg.dos_break_on && !o.dos)
        throw UsageError(
            "--fault break-on: the hosted build has no DOS to look for a break; it "
            "needs --dos");
    if (o.program && *o.program != "velmorak" && *o.program != "velread")
        throw UsageError("--program: unknown program '" + *o.program +
                         "' (known: velmorak, velread)");
    if (o.program && o.dos)
        throw UsageError("--program names a hosted program; --dos runs the COM it names");
    for (const std::string& d : o.dos_drives) parse_dos_drive(d, o.dos.has_value());
    for (const std::string& n : o.fail_alloc) set_word(cfg, "fail-alloc", n);
    set("key", o.key);
    set("typeahead", o.typeahead);
    return cfg;
}

// ---------------------------------------------------------------- registration
void add_options(CLI::App& app, Options& o) {
    const sim::Config d;  // the machine's defaults, for the help text
    auto one = [&](const char* name, const char* type, std::optional<std::string>& field,
                   const std::string& what) {
        app.add_option_function<std::string>(
               name, [&field](const std::string& v) { field = v; }, what)
            ->type_name(type);
    };
    auto many = [&](const char* name, const char* type, std::vector<std::string>& field,
                    const std::string& what) {
        // One value per occurrence, so a later flasher argument is never taken as a value.
        app.add_option(name, field, what)->type_name(type)->allow_extra_args(false)->take_all();
    };

    one("--ec-version", "TEXT", o.ec_version,
        "EC version reply before its \"$\"; \\xHH for any byte (default " + d.ec_version + ")");
    one("--ec-project", "TEXT", o.ec_project,
        "EC project-name reply before its \"$\"; \\xHH for any byte (default " + d.ec_project +
            ")");
    one("--pic-master", "HEX", o.pic_master,
        "master interrupt mask at start, hex (default " + hex2(d.pic_master) + ")");
    one("--pic-slave", "HEX", o.pic_slave,
        "slave interrupt mask at start, hex (default " + hex2(d.pic_slave) + ")");
    one("--kbc-cb", "HEX", o.kbc_cb,
        "the 8042's command byte at start, hex (default " + hex2(d.kbc_command_byte) +
            "; SeaBIOS and Bochs leave 61, the mouse interface disabled)");
    one("--mouse-reporting", "on|off", o.mouse_reporting,
        "whether a driver left the mouse reporting at start, streaming or not (default off; "
        "mouse-stream and mouse-wheel turn it on)");
    one("--mouse-still", "MS", o.mouse_still,
        "a streaming mouse lies still this many ms after the start before its first packet "
        "(default 0)");
    many("--fault", "NAME", o.faults,
         sim::fault_syntax_list() +
             " (repeatable: each fault once but stuck-bit; each one under Faults below)");
    one("--key", "KEY", o.key,
        "the key struck whenever the program waits: y, Y (with Shift), n, enter, esc, space, "
        "ctrl-c, ctrl-break, or a set-1 make code 0xHH");
    one("--typeahead", "KEYS", o.typeahead,
        "keys in the BIOS keyboard buffer before the start, comma list");
    many("--fail-alloc", "N", o.fail_alloc, "the Nth allocation request fails (repeatable)");
    one("--spi-id", "HEX", o.spi_id,
        "serial flash maker code, hex (default " + hex2(d.spi_id) + ")");
    one("--spi-program", "KIND", o.spi_program,
        "the program instruction the serial flash takes, whatever its maker code: aai (ADh, "
        "SST's word program), page (02h) or byte (02h, one byte each: only a page's first "
        "byte programs) (default: aai for maker code BF, page for any other)");
    one("--flash-size", "KB", o.flash_size,
        "flash size in KB, a multiple of 64 (default " + std::to_string(d.flash_size_kb) + ")");
    one("--flash-in", "FILE", o.flash_in,
        "flash contents at start: the flash size, or 64 KB for Block 0 (a read-out; the rest "
        "FF); the EC's identity then follows its VER: and PRJ: tags unless --ec-version or "
        "--ec-project say otherwise (default: the EC's own firmware in Block 0)");
    one("--flash-out", "FILE", o.flash_out, "write the flash contents after the run here");
    one("--erase-ms", "MS", o.erase_ms,
        "Block erase time in ms under every timing profile (default: the profile's own; " +
            std::to_string(d.erase_ms) + " under instant)");
    one("--ec-timing", "PROFILE", o.ec_timing,
        "EC and serial flash timing: " + sim::timing_profile_names() + " (default " +
            sim::ec_timing_name(kDefaultEcTiming) + "; each one under EC timing profiles below)");
    one("--ec-timing-seed", "N", o.ec_timing_seed,
        "seed of the timing profile's per-byte jitter, decimal (default " +
            std::to_string(kDefaultEcTimingSeed) + ")");
    one("--report", "FILE", o.report, "write the JSON report of the run here (-: on stdout)");
    one("--trace", "FILE", o.trace,
        "write every port access here, one line each, EC commands named (-: on stdout)");
    one("--trace-filter", "DEVICES", o.trace_filter,
        "with --trace, only these devices, comma list of ec, kbc (keyboard controller) and pic "
        "(interrupt masks); a run of equal status reads becomes one line with its count");
    app.add_flag("--screen", o.screen, "print the final screen")->disable_flag_override();
    one("--program", "NAME", o.program,
        "the hosted program to run: velmorak (the flasher, default) or velread (Block 0 into a "
        "file, or /C a compare)");
    one("--dos", "FILE", o.dos,
        "run this VELMORAK.COM (or VELREAD.COM) on the emulated PC instead of the hosted build; "
        "a bare name that is no file here is the installed one (share/velmorak/dos)");
    app.add_flag("--version", o.version,
                 "print the program's version and the flasher it runs (the hosted build, or "
                 "the --dos file), then end")
        ->disable_flag_override();
    many("--dos-drive", "D=DIR", o.dos_drives,
         "with --dos, the emulated DOS's drive D is the host folder DIR (repeatable): C: is the "
         "current folder unless given, no other drive exists unless given (N: and U: are network "
         "drives), and no name leaves its drive's folder");
    one("--bios-wait", "MODEL", o.bios_wait,
        "with --dos, how the BIOS serves INT 15h function 86h: ticks (976 us ticks of the "
        "1024 Hz clock, as an AT BIOS; default) or exact (as asked, the hosted build's timing)");
    add_view_options(app, o);
    app.add_option("args", o.flasher_args, "the flasher's arguments (none: the usage screen)");

    // What each named fault breaks, laid out like the options above.
    std::string faults = "\nFaults (--fault NAME):\n";
    for (const sim::NamedFault& f : sim::named_faults()) {
        std::string line = "  " + sim::fault_syntax(f);
        line.resize(std::max<size_t>(line.size() + 1, 30), ' ');
        faults += line + f.help + "\n";
    }
    faults += "\nEC timing profiles (--ec-timing PROFILE):\n";
    for (const sim::TimingProfile& p : sim::timing_profiles()) {
        std::string line = std::string("  ") + p.name;
        line.resize(std::max<size_t>(line.size() + 1, 30), ' ');
        faults += line + p.help + "\n";
    }
    faults +=
        "\nExit status:\n"
        "  0   the flasher's own: flashed, or the usage screen\n"
        "  1   the flasher's own: a Block given up (\"Flash Error !\")\n"
        "  2   the flasher's own: not flashed (file not opened, image refused, not Y at the "
        "prompt)\n"
        "  64  a bad option, value or file on the command line\n"
        "  65  the simulation cannot go on (a key wait no key can end)\n"
        "  66  the emulated PC faulted (--dos)\n"
        "  128+N  ended by signal N (130 for Ctrl-C); the report and trace so far are written, "
        "and the outcome says where the run stopped and what the flash holds\n"
        "VELREAD's own (--program velread, or a --dos file named VELREAD.COM), beside 64 to "
        "128+N:\n"
        "  0   the file written, or Block 0 equals the image\n"
        "  1   Block 0 differs from the image\n"
        "  2   no file named: the usage screen\n"
        "  3   the EC did not answer: nothing written\n"
        "  4   the file is there already: left as it is\n"
        "  5   the file cannot be made\n"
        "  6   the disk filled or a write failed: the file removed\n"
        "  7   the image cannot be opened, is over 64 KB, or cannot be read\n"
        "  8   no memory for the Block's buffers\n";
    app.footer(faults);
}

}  // namespace vsim
