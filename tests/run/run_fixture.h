// Shared frame of the run tests: a temporary working directory for the
// generated images, a simulated notebook per test, and the hosted runner.
#ifndef VELMORAK_TESTS_RUN_RUN_FIXTURE_H
#define VELMORAK_TESTS_RUN_RUN_FIXTURE_H

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/host.h"
#include "sim/machine.h"
#include "tests/support/images.h"
#include "tests/support/screen.h"
#include "tests/support/port_log.h"

namespace runtest {

using testsupport::bg_at;
using testsupport::cells;
using testsupport::fg_at;
using testsupport::shown;

constexpr uint64_t MS = 1000;  // virtual microseconds per millisecond

// Ports and bytes as the trace shows them.
constexpr uint16_t PIC1 = 0x21, PIC2 = 0xA1, KBC_DATA = 0x60, KBC_CMD = 0x64;
constexpr uint16_t EC_DATA = 0x62, EC_CMD = 0x66;
constexpr bool IN = false, OUT = true;

// An image the default EC ("LX401") accepts without a prompt.
inline std::vector<uint8_t> accepted_image(size_t size = 4096) {
    return testsupport::tagged(size, "VER:1.05$PRJ:LX401$");
}

class RunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
    }
    void TearDown() override { std::filesystem::current_path(old_cwd_); }

    // A fresh notebook with a trace attached.
    sim::Machine& machine(sim::Config cfg = {}) {
        trace_.reset();
        m_ = std::make_unique<sim::Machine>(std::move(cfg));
        trace_ = std::make_unique<testsupport::PortLog>(*m_);
        trace_->fold_reads(false);  // one entry per access: the tests count by entry
        return *m_;
    }
    int run(const std::vector<std::string>& args) { return simhost::run_hosted(*m_, args); }
    // Writes `img` as `name` and runs the flasher on it.
    int run_image(const std::vector<uint8_t>& img, const std::string& name = "rom.bin") {
        dir.write(name, img);
        return run({name});
    }

    const sim::Console& screen() { return m_->console(); }
    std::string status_line(int last = 80) { return cells(screen(), 13, 4, last); }
    testsupport::PortLog& trace() { return *trace_; }
    sim::Machine& m() { return *m_; }

    testsupport::TempDir dir;

  private:
    std::filesystem::path old_cwd_;
    std::unique_ptr<sim::Machine> m_;
    std::unique_ptr<testsupport::PortLog> trace_;
};

// Remembers, at every write, which character stands in column 4 of the
// status line (the step digit in force when the byte went out) and, for
// writes to the command ports, the whole status line.
struct StatusAtWrites : sim::Observer {
    explicit StatusAtWrites(sim::Machine& machine) : m(machine) { m.add_observer(this); }
    ~StatusAtWrites() override { m.remove_observer(this); }
    void on_port(uint64_t, bool is_write, uint16_t port, uint8_t value) override {
        if (!is_write) return;
        std::string line = port == EC_DATA ? std::string() : cells(m.console(), 13, 4, 79);
        writes.push_back({port, value, (char)m.console().cell(4, 13).ch, line});
    }
    struct W {
        uint16_t port;
        uint8_t value;
        char digit;
        std::string status;
    };
    // The digit standing at the first write (or the one after `skip` others)
    // of `value` to `port`.
    char digit_at(uint16_t port, uint8_t value, size_t skip = 0) const {
        for (const W& w : writes) {
            if (w.port == port && w.value == value && skip-- == 0) return w.digit;
        }
        return '?';
    }
    // The status line at the first write of `value` to `port`.
    std::string status_at(uint16_t port, uint8_t value) const {
        for (const W& w : writes) {
            if (w.port == port && w.value == value) return w.status;
        }
        return "?";
    }
    sim::Machine& m;
    std::vector<W> writes;
};

// A config with one key the user strikes at the prompt.
inline sim::Config with_key(const char* key, sim::Config cfg = {}) {
    cfg.key = sim::parse_key(key);
    return cfg;
}

}  // namespace runtest

#endif
