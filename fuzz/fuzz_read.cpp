// Input, front to back (fuzz/make-seeds.py writes it the same way): shape
// (bits 0-1 flash size, 2 fill the flash beyond Block 0, 3 special project,
// 4 tiled image, 5-6 the EC's timing profile: 0 instant, 1 and 3 typical, 2
// slow), fill byte, SpiID, the two masks, EC version and project strings,
// key (bit 7: there is one), typeahead count and keys, the case (its bytes
// that differ for a compare that differs), the EC's faults and their values,
// the disk's faults and their values, the chip and the BIOS wait, the
// timing seed (16 bits, only for a profile other than instant), then the
// image.
//
// Whole runs of VELREAD on a simulated notebook drawn from the input: the
// EC's identity and SpiID, the masks, the flash (Block 0 holds the image as
// the flasher writes it, padded with FFh), the keys, the command line and
// the files in the run's directory, the named faults; the read-out
// program's invariant checks after every run.
//
// Cost caps, so that one execution stays in the milliseconds: a slow EC
// answers at most 2 ms late (paid once per byte of the 65,536 read back);
// a reply byte later than the EC's reply wait costs one wait (3,000
// pauses), and the first wait that runs out ends the waits of that reply. A
// stuck controller (about 2.3 million polls), an absent EC and a hung EC
// are drawn for one value of a byte each. The faults of erase and program
// (verify-fail, stuck-bit, spi-protected) cost nothing here: the program
// never erases or programs, and they must change nothing.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "sim/faults.h"
#include "sim/machine.h"
#include "sim/machine_spec.h"
#include "tests/invariants/port_trace.h"
#include "tests/invariants/read_invariants.h"
#include "tests/invariants/target_runner.h"

namespace {

namespace vi = velmorak_invariants;

// The command line and the directory the run finds. The file names are
// the directory's full path and a DOS name.
enum class Case : uint8_t {
    ReadOut,         // VELREAD OUT.BIN
    Taken,           // OUT.BIN is there already
    NoDirectory,     // NODIR/OUT.BIN: a directory that is not there
    IsDirectory,     // OUT.BIN is a directory
    ExtraArgs,       // VELREAD OUT.BIN MORE: further arguments are ignored
    Usage,           // no argument
    CompareAlone,    // /C without an image
    Equal,           // /C IMAGE.ROM, Block 0 holds the image
    EqualLowerCase,  // /c IMAGE.ROM
    Differ,          // /C IMAGE.ROM, some bytes of Block 0 changed
    Short,           // /C IMAGE.ROM, the file holds the first part of the image only
    Missing,         // /C NONE.ROM
    Count,
};

bool is_compare(Case c) {
    return c >= Case::CompareAlone;
}

// The EC and the keyboard controller: the named faults and the settings go
// through the machine's own words (sim/machine_spec.h), by name and value as
// the command line gives them.
void draw_ec_faults(velmorak_fuzz::Reader& in, sim::Config& cfg) {
    const auto set = [&cfg](const std::string& word) { sim::apply_word(cfg, word); };
    const uint8_t f = in.u8();
    if (f & 0x01) set("kbd-silent");
    if (f & 0x02) set("mouse-silent");
    if (f & 0x04) set("mouse-stream");
    if (f & 0x08) {
        const uint32_t ms = in.u8() % 3;
        if (ms != 0) set("ec-slow=" + std::to_string(ms));
    }
    // Bytes left in the EC's and the controller's output buffers (1 to 12:
    // the start-up drain's ten reads take ten).
    if (f & 0x10) set("stale-ec=" + velmorak_fuzz::hex_bytes(in, 12));
    if (f & 0x20) set("stale-kbd=" + velmorak_fuzz::hex_bytes(in, 12));
    if (f & 0x40) {
        // One hiccup of the EC at a command VELREAD sends; a byte lost is one
        // of the first four after the command.
        static constexpr const char* kCmds[] = {"93", "92", "DC", "04", "03", "FE"};
        set(velmorak_fuzz::ec_hiccup(in, kCmds, [](const std::string&) { return 4u; }));
    }
    if (f & 0x80) {
        // The expensive ones and the controller's oddities, each for one
        // value of a byte.
        const uint8_t rare = in.u8();
        if (rare == 0x11) set("kbc-stuck");
        if (rare == 0x22) set("ec-absent");
        // In flash mode VELREAD sends CMD_FLASH_ID, the read request and its
        // Block number, and CMD_FLASH_EXIT: the EC hangs before any of them.
        if (rare == 0x33) set("ec-hang=" + std::to_string(in.u8() % 6));
        if (rare == 0x44) set("mouse-wheel");
        if (rare == 0x55) set("mouse-stream"), set("instant-answers");
        if (rare == 0x66) set("kbc-cb=61");
        if (rare == 0x77) set("ec-owns-kbc=" + std::to_string(in.u8() * 20));
        // A mouse that reports lying still, or streams after up to 1.5 s.
        if (rare == 0xAA) set("mouse-reporting=on");
        if (rare == 0xBB)
            set("mouse-stream"), set("mouse-still=" + std::to_string(in.u16() % 1500));
        if (rare == 0xCC) set("kbc-basic");
    }
}

// The disk and DOS: failing allocations (bits of the next byte: requests 1
// to 6), a disk with room for 0 to 70,000 bytes, a failing write, the
// image's reads (a failing read, a stream that gives out, a disk error),
// DOS with no more than two free file handles.
void draw_disk_faults(velmorak_fuzz::Reader& in, sim::Config& cfg) {
    const auto set = [&cfg](const std::string& word) { sim::apply_word(cfg, word); };
    const uint8_t d = in.u8();
    if (d & 0x01) {
        const uint8_t fa = in.u8();
        for (uint32_t n = 1; n <= 6; ++n)
            if (fa & (1u << (n - 1))) set("fail-alloc=" + std::to_string(n));
    }
    if (d & 0x02) set("disk-full=" + std::to_string(in.u32() % 70001));
    if (d & 0x04) set("write-error=" + std::to_string(1 + in.u8() % 4));
    if (d & 0x08) set("read-error=" + std::to_string(1 + in.u8() % 4));
    if (d & 0x10) set("read-short=" + std::to_string(in.u32() % 70001));
    if (d & 0x20) set("disk-error=" + std::to_string(1 + in.u8() % 4));
    if (d & 0x40) set("handles=" + std::to_string(in.u8() % 3));
    // The chip and the BIOS: faults of erase and program that must change
    // nothing, the program instruction, and the emulated BIOS wait (the
    // hosted build has no BIOS; the machine takes the setting all the same).
    if (d & 0x80) {
        // By the maker code (the machine's default, no word), or fixed.
        static constexpr const char* kPrograms[] = {nullptr, "aai", "page", "byte"};
        const uint8_t chip = in.u8();
        if (chip & 0x01) set("spi-protected");
        if (chip & 0x02) set("verify-fail=" + std::to_string(1 + in.u8() % 3));
        if (chip & 0x04) set("stuck-bit=" + std::to_string(in.u16()));
        if (const char* p = kPrograms[(chip >> 3) & 0x03]) set(std::string("spi-program=") + p);
        switch ((chip >> 5) & 0x03) {
            case 1:
                set("bios-wait=exact");
                break;
            case 2:
                set("bios-wait-refused");
                break;
            default:
                break;
        }
    }
}

// fuzz_read_replay_dos: the same machine with VELREAD.COM on the emulated PC.
const velmorak_invariants::Runner run_velread = velmorak_invariants::read_target_runner();

// The directory of the run, emptied for each one (the process's own).
std::filesystem::path run_dir() {
    static const std::filesystem::path dir =
        std::filesystem::path(velmorak_fuzz::scratch_path("RUN"));
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directory(dir);
    return dir;
}

void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    testsupport::write_bytes(path.string(), bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    velmorak_fuzz::Reader in(data, size);
    sim::Config cfg;

    const auto [shape, fill] = velmorak_fuzz::draw_shape(in, cfg);
    velmorak_fuzz::draw_notebook(in, cfg, shape);

    // The case; for Differ up to eight changed bytes of Block 0, for Short
    // the file's length.
    const uint8_t case_byte = in.u8();
    const Case c = Case((case_byte & 0x7F) % uint8_t(Case::Count));
    const bool bystander = case_byte & 0x80;  // another file in the directory
    struct Change {
        uint16_t at;
        uint8_t bits;
    };
    std::vector<Change> changes;
    if (c == Case::Differ)
        for (int n = 1 + in.u8() % 8; n > 0; --n)
            changes.push_back({in.u16(), uint8_t(in.u8() | 1)});
    const uint16_t short_cut = c == Case::Short ? in.u16() : 0;

    draw_ec_faults(in, cfg);
    draw_disk_faults(in, cfg);
    if (cfg.ec_timing != sim::EcTiming::instant)
        sim::apply_word(cfg, "ec-timing-seed=" + std::to_string(in.u16()));
    const std::vector<uint8_t> image = velmorak_fuzz::draw_image(in, shape & 0x10);

    // The flash: Block 0 the image as the flasher leaves it, the rest the
    // fill (or FFh); a compare that differs changes bytes of Block 0.
    cfg.flash_in.assign(cfg.flash_size_kb * 1024, (shape & 0x04) ? fill : 0xFF);
    const std::vector<uint8_t> block0 = vi::expected_block0(image);
    std::copy(block0.begin(), block0.end(), cfg.flash_in.begin());
    for (const Change& ch : changes) cfg.flash_in[ch.at] ^= ch.bits;

    const std::filesystem::path dir = run_dir();
    std::optional<std::vector<uint8_t>> file;
    if (c == Case::Equal || c == Case::EqualLowerCase || c == Case::Differ) file = image;
    if (c == Case::Short)
        file = std::vector<uint8_t>(image.begin(),
                                    image.begin() + std::min<size_t>(short_cut, image.size()));
    if (file) write_file(dir / "IMAGE.ROM", *file);
    if (c == Case::Taken) write_file(dir / "OUT.BIN", {'o', 'l', 'd'});
    if (c == Case::IsDirectory) std::filesystem::create_directory(dir / "OUT.BIN");
    if (bystander) write_file(dir / "KEEP.TXT", image);

    const auto name = [&dir](const std::filesystem::path& p) {
        return velmorak_fuzz::program_path((dir / p).string());
    };
    const std::string out = name("OUT.BIN");
    const std::string rom = name("IMAGE.ROM");
    std::vector<std::string> args;
    switch (c) {
        case Case::ReadOut:
        case Case::Taken:
        case Case::IsDirectory:
            args = {out};
            break;
        case Case::NoDirectory:
            args = {name("NODIR/OUT.BIN")};
            break;
        case Case::ExtraArgs:
            args = {out, "MORE"};
            break;
        case Case::Usage:
            break;
        case Case::CompareAlone:
            args = {"/C"};
            break;
        case Case::EqualLowerCase:
            args = {"/c", rom};
            break;
        case Case::Missing:
            args = {"/C", name("NONE.ROM")};
            break;
        default:
            args = {"/C", rom};
            break;
    }

    sim::Machine m(cfg);
    vi::PortTrace trace;
    vi::ReadRecord r;
    try {
        r = vi::record_read_run(m, trace, run_velread, args, dir.string(),
                                is_compare(c) ? "" : "OUT.BIN", file);
    } catch (const sim::SimError& e) {
        // VELREAD waits for no key and every disk error it meets is its own
        // handler's: no run may end in the simulation.
        velmorak_fuzz::finding(std::string("simulation error: ") + e.what(), cfg);
    }
    const std::vector<vi::Violation> v = vi::check_read_run(r);
    if (!v.empty()) velmorak_fuzz::finding(vi::describe(v), cfg);
    // Without a fault a read-out is written and an image of up to 64 KB that
    // Block 0 holds compares equal, or both end 9 for an image without VER: (a replay that cannot
    // reach its files would pass every check above on refusals alone).
    const bool plain = c == Case::ReadOut || c == Case::ExtraArgs ||
                       ((c == Case::Equal || c == Case::EqualLowerCase) && image.size() <= 65536);
    // The flasher's own test decides between 0 and 9: its version tag.
    static const std::string kVer = "VER:";
    const auto tags_end = image.begin() + std::min<size_t>(image.size(), 65536);
    const int want =
        std::search(image.begin(), tags_end, kVer.begin(), kVer.end()) != tags_end ? 0 : 9;
    if (plain && !cfg.faulty() && r.exit_status != want)
        velmorak_fuzz::finding("exit status " + std::to_string(r.exit_status) + " without a fault",
                               cfg);
    return 0;
}
