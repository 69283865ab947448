// The port log of the tests: every bus access of a simulated machine, in
// order, with its virtual time, and every key wait. Consecutive identical
// reads (a status poll that keeps finding the same byte) are folded into one
// entry with a repeat count, so a wait of millions of polls stays a handful
// of entries; a test that counts accesses by entry turns the folding off.
#ifndef VELMORAK_TESTS_SUPPORT_PORT_LOG_H
#define VELMORAK_TESTS_SUPPORT_PORT_LOG_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "sim/machine.h"

namespace testsupport {

struct Access {
    uint64_t us;  // virtual time of the first access of the entry
    bool write;
    uint16_t port;
    uint8_t value;
    uint64_t repeat;  // 1, or how many identical reads in a row
};

class PortLog : public sim::Observer {
  public:
    explicit PortLog(sim::Machine& m) : m_(m) { m_.add_observer(this); }
    ~PortLog() override { m_.remove_observer(this); }
    PortLog(const PortLog&) = delete;
    PortLog& operator=(const PortLog&) = delete;

    void on_port(uint64_t us, bool is_write, uint16_t port, uint8_t value) override {
        ++accesses_;
        if (!is_write) ++read_count_[port & 0xFF];
        if (!is_write && !keep_reads_) return;
        if (!is_write && fold_reads_ && !log_.empty()) {
            Access& last = log_.back();
            if (!last.write && last.port == port && last.value == value) {
                ++last.repeat;
                return;
            }
        }
        log_.push_back({us, is_write, port, value, 1});
    }

    void on_key_wait(uint64_t us) override {
        key_waits_.push_back(us);
        key_wait_at_.push_back(log_.size());
    }

    // Long flash runs: keep only the writes (reads are still counted).
    void keep_reads(bool keep) { keep_reads_ = keep; }
    // One entry per read, however many identical reads follow each other.
    void fold_reads(bool fold) { fold_reads_ = fold; }
    // Reads of `port` since the log was made or cleared, kept or not.
    uint64_t read_count(uint16_t port) const { return read_count_[port & 0xFF]; }

    const std::vector<Access>& entries() const { return log_; }
    uint64_t accesses() const { return accesses_; }
    // Entry index to start a later query from ("everything after this").
    size_t mark() const { return log_.size(); }
    void clear() {
        log_.clear();
        accesses_ = 0;
        for (uint64_t& n : read_count_) n = 0;
    }

    // Bytes written to `port`, in order, from entry `from` on.
    std::vector<uint8_t> writes(uint16_t port, size_t from = 0) const {
        std::vector<uint8_t> v;
        for (size_t k = from; k < log_.size(); ++k)
            if (log_[k].write && log_[k].port == port) v.push_back(log_[k].value);
        return v;
    }
    // Every write from entry `from` on, as (port, value).
    std::vector<std::pair<uint16_t, uint8_t>> all_writes(size_t from = 0) const {
        std::vector<std::pair<uint16_t, uint8_t>> v;
        for (size_t k = from; k < log_.size(); ++k)
            if (log_[k].write) v.emplace_back(log_[k].port, log_[k].value);
        return v;
    }
    // Reads of `port` in entries [from, to).
    uint64_t reads(uint16_t port, size_t from = 0, size_t to = SIZE_MAX) const {
        uint64_t n = 0;
        for (size_t k = from; k < log_.size() && k < to; ++k)
            if (!log_[k].write && log_[k].port == port) n += log_[k].repeat;
        return n;
    }
    // Accesses to `port` in one direction, optionally of one value.
    uint64_t count(bool write, uint16_t port, std::optional<uint8_t> value = std::nullopt) const {
        uint64_t n = 0;
        for (const Access& a : log_)
            if (matches(a, write, port, value)) n += a.repeat;
        return n;
    }
    // Index of the first entry matching, at or after `from`; entries().size() if none.
    size_t find(bool write, uint16_t port, std::optional<uint8_t> value = std::nullopt,
                size_t from = 0) const {
        for (size_t k = from; k < log_.size(); ++k)
            if (matches(log_[k], write, port, value)) return k;
        return log_.size();
    }

    // The virtual time of each key wait, and the entries logged before each one.
    const std::vector<uint64_t>& key_waits() const { return key_waits_; }
    const std::vector<size_t>& key_wait_at() const { return key_wait_at_; }

    // Index of the n-th (0-based) write of `value` to `port`, or SIZE_MAX.
    size_t find_write(uint16_t port, uint8_t value, size_t n = 0, size_t from = 0) const {
        for (size_t k = from; k < log_.size(); ++k) {
            if (log_[k].write && log_[k].port == port && log_[k].value == value) {
                if (n == 0) return k;
                --n;
            }
        }
        return SIZE_MAX;
    }

  private:
    static bool matches(const Access& a, bool write, uint16_t port, std::optional<uint8_t> value) {
        return a.write == write && a.port == port && (!value || a.value == *value);
    }

    sim::Machine& m_;
    std::vector<Access> log_;
    std::vector<uint64_t> key_waits_;
    std::vector<size_t> key_wait_at_;
    uint64_t accesses_ = 0;
    uint64_t read_count_[256] = {};
    bool keep_reads_ = true;
    bool fold_reads_ = true;
};

}  // namespace testsupport

#endif
