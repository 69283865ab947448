// A port trace for tests: records every port access the simulated notebook
// sees, and every key wait, with their virtual times. Header-only; any test
// that links the simulation can use it.
#ifndef VELMORAK_TESTS_SUPPORT_TRACE_H
#define VELMORAK_TESTS_SUPPORT_TRACE_H

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/machine.h"

namespace testsupport {

struct PortEvent {
    uint64_t us;
    bool write;
    uint16_t port;
    uint8_t value;
};

class Trace : public sim::Observer {
  public:
    explicit Trace(sim::Machine& m) : m_(m) { m_.add_observer(this); }
    ~Trace() override { m_.remove_observer(this); }
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    void on_port(uint64_t us, bool is_write, uint16_t port, uint8_t value) override {
        if (!is_write && !keep_reads_) {
            ++reads_dropped;
            return;
        }
        events.push_back({us, is_write, port, value});
    }
    // Long flash runs: record the writes only (reads are merely counted).
    void keep_reads(bool keep) { keep_reads_ = keep; }
    void on_key_wait(uint64_t us) override {
        key_waits.push_back(us);
        key_wait_at.push_back(events.size());
    }

    // Accesses to `port` (reads or writes), optionally of one value.
    std::vector<PortEvent> select(bool write, uint16_t port,
                                  std::optional<uint8_t> value = std::nullopt) const {
        std::vector<PortEvent> out;
        for (const PortEvent& e : events) {
            if (e.write == write && e.port == port && (!value || e.value == *value)) {
                out.push_back(e);
            }
        }
        return out;
    }
    size_t count(bool write, uint16_t port, std::optional<uint8_t> value = std::nullopt) const {
        return select(write, port, value).size();
    }
    // Index of the first event matching, at or after `from`; events.size() if none.
    size_t find(bool write, uint16_t port, std::optional<uint8_t> value = std::nullopt,
                size_t from = 0) const {
        for (size_t k = from; k < events.size(); ++k) {
            const PortEvent& e = events[k];
            if (e.write == write && e.port == port && (!value || e.value == *value)) return k;
        }
        return events.size();
    }

    std::vector<PortEvent> events;
    std::vector<uint64_t> key_waits;
    std::vector<size_t> key_wait_at;  // events recorded before each key wait
    uint64_t reads_dropped = 0;

  private:
    sim::Machine& m_;
    bool keep_reads_ = true;
};

}  // namespace testsupport

#endif
