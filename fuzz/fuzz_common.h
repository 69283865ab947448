// What the fuzz targets share: the scratch directory the image files go to,
// image sizes drawn from a short input, and the verdict on a run.
#ifndef VELMORAK_FUZZ_FUZZ_COMMON_H
#define VELMORAK_FUZZ_FUZZ_COMMON_H

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/machine.h"
#include "sim/machine_spec.h"
#include "tests/invariants/hosted_run.h"
#include "tests/support/temp_dir.h"
#include "tools/velmorak-sim/options.h"

namespace velmorak_fuzz {

// Where this process puts its image files: a directory of its own, named by
// its whole path (the working directory stays: libFuzzer reads the corpus
// by relative names while it runs).
inline std::string scratch_path(const std::string& name) {
    static testsupport::TempDir dir;
    return dir / name;
}

// The name a program is given for a file of the scratch directory: its
// path, and in the replays on the emulated PC (VELMORAK_COM_PATH,
// VELREAD_COM_PATH) the same on the network drive N:, which the replays'
// runners map to the host's root, and whose names are taken as written. The emulated DOS's drive C:
// is the current folder, its root too, and cuts each part of a name to 8.3.
inline std::string program_path(const std::string& path) {
#if defined(VELMORAK_COM_PATH) || defined(VELREAD_COM_PATH)
    return "N:" + path;
#else
    return path;
#endif
}

// The input, read front to back (so that fuzz/make-seeds.py can lay seeds
// out field by field); past its end every field reads as 0.
class Reader {
  public:
    Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    uint8_t u8() { return p_ < end_ ? *p_++ : 0; }
    uint16_t u16() { return uint16_t(u8() | u8() << 8); }
    uint32_t u32() { return uint32_t(u16()) | uint32_t(u16()) << 16; }
    bool flag() { return u8() & 1; }
    // lo to hi, both included (hi - lo below 65,536).
    uint32_t range(uint32_t lo, uint32_t hi) { return lo + u16() % (hi - lo + 1); }
    // A length byte (taken modulo max + 1), then that many bytes.
    std::string str(size_t max) {
        size_t n = u8() % (max + 1);
        std::string s;
        while (n-- > 0 && p_ < end_) s.push_back(char(*p_++));
        return s;
    }
    std::vector<uint8_t> rest() {
        std::vector<uint8_t> v(p_, end_);
        p_ = end_;
        return v;
    }

  private:
    const uint8_t* p_;
    const uint8_t* end_;
};

// 1 to `max` bytes in hex, comma separated, as stale-ec= and stale-kbd=
// take them.
inline std::string hex_bytes(Reader& in, size_t max) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string bytes;
    for (size_t n = 1 + in.u8() % max; n > 0; --n) {
        const uint8_t b = in.u8();
        if (!bytes.empty()) bytes += ',';
        bytes += {kHex[b >> 4], kHex[b & 15]};
    }
    return bytes;
}

// One hiccup of the EC at one of `cmds`, as the command line names it: a
// byte offered unasked, a reply byte up to 8 s late (of the read-back 03h
// any byte, of the others up to a few past a 20-character reply), or the
// Nth byte after the command taken and ignored, N from 1 to
// lost_max(cmd); once, or with * at every pass.
template <size_t N, class LostMax>
std::string ec_hiccup(Reader& in, const char* const (&cmds)[N], LostMax lost_max) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const uint8_t kind = in.u8();
    const std::string cmd = cmds[in.u8() % N];
    const std::string every = (kind & 0x80) ? "*" : "";
    const uint16_t v = in.u16();
    switch (kind % 3) {
        case 0:
            return "ec-extra=" + cmd + ":" + std::string{kHex[v >> 4 & 15], kHex[v & 15]} + every;
        case 1: {
            const uint32_t n = 1 + v % (cmd == "03" ? 65536u : 24u);
            return "ec-late=" + cmd + ":" + std::to_string(n) + ":" +
                   std::to_string(in.u16() % 8000) + every;
        }
        default:
            return "ec-lost=" + cmd + ":" + std::to_string(1 + v % uint32_t(lost_max(cmd))) + every;
    }
}

// The first two bytes of every input: the shape, whose bits 0-1 give the
// flash size (64, 128 or 192 KB; each target reads its other bits), and the
// fill byte.
struct Shape {
    uint8_t bits;
    uint8_t fill;
};
inline Shape draw_shape(Reader& in, sim::Config& cfg) {
    const uint8_t bits = in.u8();
    sim::apply_word(cfg, "flash-size=" + std::to_string(64 * (1 + (bits & 0x03) % 3)));
    return {bits, in.u8()};
}

// The notebook both targets start from, in the input's order, set as the
// words of the machine (sim/machine_spec.h): the EC's timing profile (from
// bits 5-6 of `shape`, no byte of its own), its flash maker code, the
// interrupt masks as the BIOS left them, the EC's version and project
// (M218Q, the special project, when `shape` bit 3 is set), the key for the
// prompt (when the byte's bit 7 is set) and up to three keys typed ahead.
inline void draw_notebook(Reader& in, sim::Config& cfg, uint8_t shape) {
    static constexpr const char* kKeys[] = {"y",    "Y",    "n",    "enter",  "esc",       "space",
                                            "0x15", "0x31", "0x01", "ctrl-c", "ctrl-break"};
    static constexpr const char* kTimings[] = {"instant", "typical", "slow", "typical"};
    const auto set = [&cfg](const std::string& word) { sim::apply_word(cfg, word); };
    set(std::string("ec-timing=") + kTimings[(shape >> 5) & 0x03]);
    set("spi-id=" + sim::hex_byte(in.u8()));
    set("pic-master=" + sim::hex_byte(in.u8()));
    set("pic-slave=" + sim::hex_byte(in.u8()));
    set("ec-version=" + sim::escape_bytes(in.str(20)));
    const std::string project = in.str(20);
    set("ec-project=" + ((shape & 0x08) ? std::string("M218Q") : sim::escape_bytes(project)));
    const uint8_t key = in.u8();
    if (key & 0x80) set(std::string("key=") + kKeys[(key & 0x7F) % std::size(kKeys)]);
    std::string typeahead;
    for (int n = in.u8() % 4; n > 0; --n)
        typeahead +=
            (typeahead.empty() ? "" : ",") + std::string(kKeys[in.u8() % std::size(kKeys)]);
    if (!typeahead.empty()) set("typeahead=" + typeahead);
}

// Sizes where the image rules change: chunk and Half boundaries, the 64 KB
// limit, and the smallest images that can hold a tag.
inline constexpr size_t kEdgeSizes[] = {
    0, 1, 3, 4, 5, 8191, 8192, 8193, 16384, 32767, 32768, 32769, 65534, 65535, 65536, 65537, 70000};

// An image from the rest of the input: either its bytes as they are, or, when
// `tiled`, repeated up to a size near one of the edges (so a short input can
// stand for a 64 KB image).
// When tiled: an edge index byte and a delta byte (-16 to +16) come first.
inline std::vector<uint8_t> draw_image(Reader& in, bool tiled) {
    size_t size = 0;
    if (tiled) {
        size_t edge = kEdgeSizes[in.u8() % std::size(kEdgeSizes)];
        int delta = int(in.u8() % 33) - 16;
        size = size_t(std::max<long>(0, long(edge) + delta));
    }
    std::vector<uint8_t> data = in.rest();
    if (!tiled) return data;
    std::vector<uint8_t> img(size, 0xFF);
    if (!data.empty())
        for (size_t i = 0; i < size; ++i) img[i] = data[i % data.size()];
    return img;
}

[[noreturn]] inline void finding(const std::string& what) {
    std::fprintf(stderr, "FINDING: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

// A finding names its machine as velmorak-sim's options (the machine's own
// words over that tool's notebook), so that it can be looked at again by
// hand; what no word says (the flash's contents, the image) is the input's.
[[noreturn]] inline void finding(const std::string& what, const sim::Config& cfg) {
    std::string options;
    for (const std::string& o :
         sim::options_of_words(sim::machine_words(cfg, vsim::default_machine())))
        options += " " + o;
    finding(what + "\n  the machine as velmorak-sim's options:" + options);
}

inline void require_no_violation(const velmorak_invariants::HostedRun& run,
                                 const sim::Config& cfg) {
    if (!run.violations.empty()) finding(velmorak_invariants::describe(run.violations), cfg);
}

}  // namespace velmorak_fuzz

#endif
