// A simulated notebook prepared the way the flash run leaves it for the
// block loop: image stream open at byte 0, filesize and the check's sums
// set, the four Half buffers allocated, the EC in its flash mode with SpiID
// read, bytecnt 0.
// Also watches the screen while the flash engine works.
#ifndef VELMORAK_TESTS_FLASH_FLASH_BENCH_H
#define VELMORAK_TESTS_FLASH_FLASH_BENCH_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ec/host.h"
#include "flash/block_loop.h"
#include "flash/program.h"
#include "platform/platform.h"
#include "platform/sim/host.h"
#include "run/globals.h"
#include "sim/machine.h"
#include "tests/support/images.h"
#include "tests/support/port_log.h"

namespace flashtest {

const uint8_t OLD_FLASH = 0x5A;  // start contents: neither erased nor zeroed
const uint32_t KB64 = 65536;

// An image of `n` bytes that holds data everywhere (a version tag near the
// start, a pattern elsewhere).
inline std::vector<uint8_t> make_image(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t k = 0; k < n; ++k) v[k] = static_cast<uint8_t>(k * 31 + 7);
    const char tag[] = "VER:1.05$";
    for (size_t k = 0; k + 1 < sizeof tag && 16 + k < n; ++k) v[16 + k] = tag[k];
    return v;
}

// The image check's two sums of the image: the byte sum and the sum of the
// running byte sums, both modulo 65,536.
inline void check_sums(const std::vector<uint8_t>& image, uint16_t& s1, uint16_t& s2) {
    uint32_t a = 0, b = 0;
    for (uint8_t x : image) {
        a = (a + x) % 65536;
        b = (b + a) % 65536;
    }
    s1 = static_cast<uint16_t>(a);
    s2 = static_cast<uint16_t>(b);
}

inline sim::Config base_config(std::vector<std::string> faults = {}) {
    sim::Config cfg;
    cfg.flash_size_kb = 128;
    cfg.flash_in.assign(cfg.flash_size_kb * 1024, OLD_FLASH);
    cfg.erase_ms = 2;
    for (const std::string& f : faults) sim::apply_fault(cfg, f);
    return cfg;
}

// One event on row 11 or in the Flash Bytes field, with how far the passes
// had got: data bytes sent (62h writes) and read back (62h reads).
struct CellChange {
    int col;
    uint8_t ch, fg;
    uint64_t sent, read;
};

class ScreenWatch : public sim::Observer {
  public:
    explicit ScreenWatch(sim::Machine& m) : m_(m) {
        snapshot();
        m_.add_observer(this);
    }
    ~ScreenWatch() override { m_.remove_observer(this); }

    void on_port(uint64_t, bool is_write, uint16_t port, uint8_t) override {
        // Screen writes happen between port accesses: look before counting this one.
        if (m_.console().generation() != gen_) look();
        if (port == 0x62)  // the EC's data port
            ++(is_write ? sent_ : read_);
    }
    // Call after the engine returns, to catch the last writes.
    void finish() { look(); }

    std::vector<CellChange> bar;           // row 11, columns 1 to 80
    std::vector<std::string> flash_bytes;  // successive texts of the 8-cell field

  private:
    std::string field() const {
        std::string s;
        for (int c = 57; c < 65; ++c) s += static_cast<char>(m_.console().cell(c, 9).ch);
        return s;
    }
    void snapshot() {
        gen_ = m_.console().generation();
        for (int c = 1; c <= 80; ++c) row_[c] = m_.console().cell(c, 11);
        field_ = field();
    }
    void look() {
        for (int c = 1; c <= 80; ++c) {
            sim::Cell now = m_.console().cell(c, 11);
            if (now.ch != row_[c].ch || now.attr != row_[c].attr)
                bar.push_back({c, now.ch, static_cast<uint8_t>(now.attr & 0x0F), sent_, read_});
            row_[c] = now;
        }
        std::string f = field();
        if (f != field_) flash_bytes.push_back(f);
        field_ = f;
        gen_ = m_.console().generation();
    }

    sim::Machine& m_;
    uint64_t gen_ = 0;
    sim::Cell row_[81];
    std::string field_;
    uint64_t sent_ = 0, read_ = 0;
};

struct FlashBench {
    FlashBench(sim::Config cfg, const std::vector<uint8_t>& image)
        : m(std::move(cfg)), bind(m), log(m) {
        path = dir.write("rom.bin", image);
        using namespace velmorak;
        reset_globals();
        reset_ec_state();
        reset_flash_state();
        fi = stream_open(path.c_str());
        filesize = image.size();
        check_sums(image, filesum, filesum2);
        str1 = mem_alloc(32768);
        str2 = mem_alloc(32768);
        str3 = mem_alloc(32768);
        str4 = mem_alloc(32768);
        sendcmd(0xDC);  // flash mode
        sendcmd(0x04);  // the flash maker code
        SpiID = readbyte();
        log.keep_reads(false);
        log.clear();
        t0 = m.now_us();
    }
    ~FlashBench() {
        using namespace velmorak;
        mem_free(str1);
        mem_free(str2);
        mem_free(str3);
        mem_free(str4);
        stream_close(fi);
    }

    // Flash contents of Block `b`.
    std::vector<uint8_t> block(uint32_t b) const {
        const auto& f = m.flash();
        return {f.begin() + b * KB64, f.begin() + (b + 1) * KB64};
    }
    sim::Cell cell(int col, int row) { return m.console().cell(col, row); }
    uint8_t fg_at(int col, int row) { return cell(col, row).attr & 0x0F; }

    testsupport::TempDir dir;
    sim::Machine m;
    simhost::Bind bind;
    testsupport::PortLog log;
    std::string path;
    uint64_t t0 = 0;
};

// The image as Block 0 must hold it: padded with FFh to 64 KB.
inline std::vector<uint8_t> padded(std::vector<uint8_t> image) {
    image.resize(KB64, 0xFF);
    return image;
}

// The Flash Bytes field's text for a count: left-aligned in 8 cells.
inline std::string field_text(uint32_t n) {
    std::string s = std::to_string(n);
    s.resize(8, ' ');
    return s;
}

}  // namespace flashtest

#endif
