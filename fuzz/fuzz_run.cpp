// Input, front to back (fuzz/make-seeds.py writes it the same way): shape
// (bits 0-1 flash size, 2 fill the flash, 3 special project, 4 tiled image,
// 5-6 the EC's timing profile: 0 instant, 1 and 3 typical, 2 slow), fill
// byte, erase_ms, SpiID, the two masks, EC version and project strings, key
// (bit 7: there is one), typeahead count and keys, fault flags and their
// values, the extras (fail-alloc, stale bytes, a short read, the BIOS wait,
// a disk error, the free file handles) and their values, the timing seed (16 bits, only for a
// profile other than instant), command line, tag flag, tag offsets, version string, then the image.
//
// Whole runs on a simulated notebook drawn from the input: the EC's identity
// and SpiID, the interrupt masks, the flash, the key and typed-ahead keys,
// failing allocations, the named faults and the image; the invariant checks
// after every run.
//
// Cost caps, so that one execution stays in the milliseconds: the EC erases
// in 0 to 20 ms instead of 600 ms (each millisecond of erase is a thousand
// status polls), under every timing profile; a slow EC answers at most 2 ms
// late (each late millisecond is paid once per read-back byte); verify-fail
// is drawn up to 12 on the instant EC, so the eleven-attempt limit is
// reached, up to 2 under the typical profile and 1 under the slow one (a
// typical pass costs about 2.5 times an instant one, a slow one about 6
// times, in status polls for every byte and page); a stuck bit, which
// fails every attempt when the image clears it, is set on the instant EC
// only (the slower profiles reach the retries through verify-fail). A stuck
// controller (about 2.3 million polls), an absent EC and a hung EC (16
// million polls each) are drawn rarely. A hung EC may hang in the first
// attempt's read-back too: one readbyte wait that runs out (3,000 pauses)
// ends the waits of that reply. The EC's hiccups (a byte
// offered unasked, a reply byte up to 8 s late, a byte taken and ignored,
// each once or at every pass) cost at most one such wait per reply; a
// write-protected flash and a program instruction fixed apart from the
// maker code, which fail every attempt, come on the instant EC only.
#include <string>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "platform/sim/host.h"
#include "sim/faults.h"
#include "sim/machine.h"
#include "sim/machine_spec.h"
#include "tests/invariants/target_runner.h"

namespace {

// The named faults and the settings go through the machine's own words
// (sim/machine_spec.h), by name and value as the command line gives them.
void draw_faults(velmorak_fuzz::Reader& in, sim::Config& cfg) {
    const auto set = [&cfg](const std::string& word) { sim::apply_word(cfg, word); };
    const uint8_t f = in.u8();
    if (f & 0x01) set("kbd-silent");
    if (f & 0x02) set("mouse-silent");
    if (f & 0x04) set("mouse-stream");
    // Eleven failed attempts only on the instant EC: under the slower
    // profiles a program and verify pass costs 2 to 6 times the host time.
    const bool instant = cfg.ec_timing == sim::EcTiming::instant;
    if (f & 0x08) {
        const uint32_t n = in.u8() % (instant                                   ? 13
                                      : cfg.ec_timing == sim::EcTiming::typical ? 3
                                                                                : 2);
        if (n != 0) set("verify-fail=" + std::to_string(n));
    }
    if (f & 0x10) {
        const uint32_t bytes = cfg.flash_size_kb * 1024;
        // Mostly inside Block 0, where the image goes (and where a bit the
        // image clears fails every attempt); the address is read under
        // every profile, so the fields after it stay where they are.
        const uint32_t addr = in.u32();
        if (instant)
            set("stuck-bit=" + std::to_string((addr & 0x80000000u) ? addr % bytes : addr % 65536));
    }
    if (f & 0x20) {
        const uint32_t ms = in.u8() % 3;
        if (ms != 0) set("ec-slow=" + std::to_string(ms));
    }
    if (f & 0x40) set("read-error=" + std::to_string(1 + in.u8() % 12));
    if (f & 0x80) {
        // The expensive ones, each for one value of a byte.
        const uint8_t rare = in.u8();
        if (rare == 0x11) set("kbc-stuck");
        if (rare == 0x22) set("ec-absent");
        // In flash mode before the read-back: CMD_FLASH_ID, the erase and the
        // program sequence with its 65,536 data bytes.
        // In flash mode: CMD_FLASH_ID, the erase and the program sequence,
        // up to 61,439 bytes in; the top 4,096 values reach past its 65,536
        // data bytes into the read request and the read-back.
        if (rare == 0x33) {
            const uint32_t at = in.u16();
            set("ec-hang=" + std::to_string(at < 0xF000 ? at : 65536 + (at - 0xF000)));
        }
        // The mouse and the controller: a streaming wheel mouse, devices
        // that answer at once (as QEMU's) behind a streaming mouse, the
        // command byte 61h that SeaBIOS leaves, an EC that is the keyboard
        // controller too, back 0 to 5.1 s after CMD_FLASH_EXIT.
        if (rare == 0x44) set("mouse-wheel");
        if (rare == 0x55) set("mouse-stream"), set("instant-answers");
        if (rare == 0x66) set("kbc-cb=61");
        if (rare == 0x77) set("ec-owns-kbc=" + std::to_string(in.u8() * 20));
        // The EC busy after a command (an index byte: bit 7 every time), up
        // to 65.5 s; the first answer to CMD_FLASH_ID wrong.
        if (rare == 0x88) {
            static constexpr const char* kBusy[] = {"93", "92", "DC", "04", "01", "02", "03"};
            const uint8_t which = in.u8();
            const uint16_t ms = in.u16();
            set(std::string("ec-busy=") + kBusy[(which & 0x7F) % std::size(kBusy)] + ":" +
                std::to_string(ms) + ((which & 0x80) ? "*" : ""));
        }
        if (rare == 0x99) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            const uint8_t code = in.u8();
            set(std::string("flash-id-once=") + kHex[code >> 4] + kHex[code & 15]);
        }
        // A driver's mouse that reports but lies still (nothing comes until
        // it is asked), or one that streams after lying still up to 1.5 s
        // (its first packet in the middle of the start).
        if (rare == 0xAA) set("mouse-reporting=on");
        if (rare == 0xBB)
            set("mouse-stream"), set("mouse-still=" + std::to_string(in.u16() % 1500));
        // A controller that serves only the interface and output-port
        // commands (as DOSBox 0.74's).
        if (rare == 0xCC) set("kbc-basic");
    }
    // The machine as the BIOS and DOS leave it: bit 0 failing allocations,
    // 1 and 2 bytes left in the EC's and the controller's output buffers (1
    // to 12: the start-up drain's ten reads take ten), 3 an image stream
    // that gives out after N bytes, 4-5 the emulated BIOS wait (0 and 3 in
    // ticks, 1 exact, 2 refused; the hosted build has no BIOS), 6 one
    // hiccup of the EC, 7 the serial flash's protection and program
    // instruction and DOS's files: a disk error at one of the first twelve
    // reads of the image, DOS with no more than two free file handles. (The
    // masks drawn above mask the clock's IRQ8 or the cascade often enough.)
    const uint8_t extra = in.u8();
    if (extra & 0x01) {
        const uint8_t fa = in.u8();
        for (uint32_t n = 1; n <= 6; ++n)
            if (fa & (1u << (n - 1))) set("fail-alloc=" + std::to_string(n));
    }
    if (extra & 0x02) set("stale-ec=" + velmorak_fuzz::hex_bytes(in, 12));
    if (extra & 0x04) set("stale-kbd=" + velmorak_fuzz::hex_bytes(in, 12));
    if (extra & 0x08) set("read-short=" + std::to_string(in.range(0, 65535) * 2u));
    if (extra & 0x40) {
        static constexpr const char* kCmds[] = {"93", "92", "DC", "04", "01", "02", "03", "FE"};
        // A byte lost of a program sequence: any argument or data byte.
        set(velmorak_fuzz::ec_hiccup(
            in, kCmds, [](const std::string& cmd) { return cmd == "02" ? 65540u : 6u; }));
    }
    if (extra & 0x80) {
        // By the maker code (the machine's default, no word), or fixed.
        static constexpr const char* kPrograms[] = {nullptr, "aai", "page", "byte"};
        const uint8_t chip = in.u8();
        if (cfg.ec_timing == sim::EcTiming::instant) {
            if (chip & 0x01) set("spi-protected");
            if (const char* p = kPrograms[(chip >> 1) & 0x03]) set(std::string("spi-program=") + p);
        }
        if (chip & 0x08) set("disk-error=" + std::to_string(1 + in.u8() % 12));
        if (chip & 0x10) set("handles=" + std::to_string(in.u8() % 3));
        // The file changed after the check: its bytes (0), or N bytes more.
        if (chip & 0x20) {
            const uint16_t grows = in.u16();
            set(grows == 0 ? std::string("image-changes") : "image-grows=" + std::to_string(grows));
        }
        if (chip & 0x40) set("break-on");
        // The controller's own deep queue of mouse bytes, behind a mouse
        // that streams.
        if (chip & 0x80) {
            if (!cfg.mouse_streams()) set("mouse-stream");
            set("kbc-mouse-fifo=" + std::to_string(1 + in.u16() % 2048));
        }
    }
    switch ((extra >> 4) & 0x03) {
        case 1:
            set("bios-wait=exact");  // a setting, not a fault
            break;
        case 2:
            set("bios-wait-refused");
            break;
        default:
            break;  // in ticks, the emulated PC's own default
    }
}

void put_tag(std::vector<uint8_t>& img, size_t at, const std::string& tag) {
    for (size_t i = 0; i < tag.size() && at + i < img.size(); ++i) img[at + i] = uint8_t(tag[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    velmorak_fuzz::Reader in(data, size);
    sim::Config cfg;

    const auto [shape, fill] = velmorak_fuzz::draw_shape(in, cfg);
    if (shape & 0x04) cfg.flash_in.assign(cfg.flash_size_kb * 1024, fill);
    sim::apply_word(cfg, "erase-ms=" + std::to_string(in.u8() % 21));
    velmorak_fuzz::draw_notebook(in, cfg, shape);
    draw_faults(in, cfg);
    if (cfg.ec_timing != sim::EcTiming::instant)
        sim::apply_word(cfg, "ec-timing-seed=" + std::to_string(in.u16()));

    // The command line: usage, the image, or the image and more arguments;
    // sometimes a file that does not exist.
    std::vector<std::string> args;
    const uint8_t line = in.u8();
    const std::string path = velmorak_fuzz::scratch_path("IMAGE.ROM");
    if (line % 8 != 0) args.push_back(velmorak_fuzz::program_path(path));
    if (line % 8 == 7) args.push_back("EXTRA");
    const bool file = (line & 0x80) == 0;

    const bool tags = in.flag();
    const size_t ver_at = in.u16();
    const size_t prj_at = in.u16();
    const std::string ver = in.str(18);
    std::vector<uint8_t> image = velmorak_fuzz::draw_image(in, shape & 0x10);
    if (tags) {
        // Most interesting runs need an accepted image: help the fuzzer to one.
        put_tag(image, image.empty() ? 0 : ver_at % image.size(), "VER:" + ver + "$");
        put_tag(image, image.empty() ? 0 : prj_at % image.size(), "PRJ:" + cfg.ec_project + "$");
    }

    sim::Machine m(cfg);
    // fuzz_run_replay_dos: the same machine with VELMORAK.COM on the emulated PC.
    const velmorak_invariants::Runner runner = velmorak_invariants::target_runner();
    const auto run = velmorak_invariants::run_and_check(
        m, args, path, file ? std::optional(image) : std::nullopt, runner);
    if (run.sim_error) {
        // The one way a run may end in the simulation: the prompt waits for
        // a key and none is given. On the notebook the run would wait there
        // for good. A key that is given must get through, also past a
        // streaming mouse: the prompt holds the mouse's bytes back. A stuck
        // controller takes no command to hold them back with, so a streaming
        // mouse behind it keeps the key from the BIOS (a matrix row).
        const bool mouse_unstoppable = cfg.kbc_stuck && cfg.mouse_streams();
        if (run.key_waits == 0 || (cfg.key && !mouse_unstoppable))
            velmorak_fuzz::finding("simulation error: " + *run.sim_error, cfg);
        return 0;
    }
    velmorak_fuzz::require_no_violation(run, cfg);
    // Without a fault the image that is there is opened and read: a replay
    // that cannot reach its file would pass every check above on "Can not
    // open file !" alone.
    if (file && !args.empty() && !cfg.faulty() && m.stats().read_requests == 0)
        velmorak_fuzz::finding("the image " + args[0] + " was never read", cfg);
    return 0;
}
