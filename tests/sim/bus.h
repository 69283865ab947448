// A simulated notebook on the test bench: short names for its bus, and the
// waits a host would do, asserted against the virtual clock.
#ifndef VELMORAK_TESTS_SIM_BUS_H
#define VELMORAK_TESTS_SIM_BUS_H

#include <cstdint>
#include <string>
#include <vector>

#include "sim/machine.h"

namespace simtest {

constexpr uint16_t PIC1 = 0x21, PIC2 = 0xA1;
constexpr uint16_t KDATA = 0x60, KCMD = 0x64;
constexpr uint16_t EDATA = 0x62, ECMD = 0x66;
constexpr uint8_t OBF = 0x01, IBF = 0x02, AUXB = 0x20;

inline sim::Config with(std::vector<std::string> faults, sim::Config cfg = {}) {
    for (const std::string& f : faults) sim::apply_fault(cfg, f);
    return cfg;
}

struct Bus {
    explicit Bus(sim::Config cfg = {}) : m(std::move(cfg)) {}
    uint8_t in(uint16_t p) { return m.in(p); }
    void out(uint16_t p, uint8_t v) { m.out(p, v); }
    uint64_t now() const { return m.now_us(); }

    // Polls `status_port` until `bit` reads `set` (or `limit` polls); gives
    // the number of polls.
    uint64_t poll(uint16_t status_port, uint8_t bit, bool set, uint64_t limit = 100000000) {
        uint64_t n = 0;
        while (n < limit) {
            ++n;
            if (((in(status_port)&bit) != 0) == set) break;
        }
        return n;
    }
    // The host's EC byte write: wait for IBF clear, then write.
    void ec_cmd(uint8_t v) {
        poll(ECMD, IBF, false);
        out(ECMD, v);
    }
    void ec_data(uint8_t v) {
        poll(ECMD, IBF, false);
        out(EDATA, v);
    }
    uint8_t ec_read() {
        poll(ECMD, OBF, true);
        return in(EDATA);
    }
    // Reads an identity-style reply up to and including "$" (at most `max`).
    std::string ec_reply(size_t max = 64) {
        std::string s;
        while (s.size() < max) {
            char c = static_cast<char>(ec_read());
            s += c;
            if (c == '$') break;
        }
        return s;
    }
    sim::Machine m;
};

}  // namespace simtest

#endif
