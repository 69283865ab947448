// The EC's timing profiles, measured on the bus as a host sees them: how
// long IBF stays set after a host byte, after each 256th data byte and after
// an erase; how late an identity reply starts; how often a reply byte is not
// there at the host's next status read.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/sim/bus.h"

namespace {

using namespace simtest;

struct Range {
    uint64_t lo, hi;
};

struct ProfileCase {
    const char* name;
    sim::EcTiming timing;
    Range take_us;         // IBF after an ordinary byte
    Range page_us;         // IBF after each 256th data byte
    Range erase_ms;        // IBF after an erase sequence
    Range ident_us;        // CMD_GET_VERSION written -> first reply byte offered
    Range late_per_mille;  // read-back bytes not there 1 us after the last read
};

// clang-format off
const ProfileCase kProfiles[] = {
    {"instant", sim::EcTiming::instant, {1, 1}, {1, 1}, {600, 600}, {2, 2}, {0, 0}},
    {"typical", sim::EcTiming::typical, {3, 20}, {603, 920}, {150, 500}, {1003, 3021}, {35, 65}},
    {"slow", sim::EcTiming::slow, {10, 60}, {1510, 3060}, {1000, 2000}, {5010, 30061}, {470, 530}},
};
// clang-format on

// Microseconds from now until IBF reads clear (each poll is 1 us of bus).
uint64_t ibf_time(Bus& b) {
    const uint64_t t0 = b.now();
    b.poll(ECMD, IBF, false);
    return b.now() - t0;
}

struct Measured {
    Range take{UINT64_MAX, 0}, page{UINT64_MAX, 0};
    uint64_t erase_us = 0, ident_us = 0, late = 0;
    std::vector<uint64_t> all;  // every figure in order, for the seed tests
};

void widen(Range& r, uint64_t v) {
    r.lo = std::min(r.lo, v);
    r.hi = std::max(r.hi, v);
}

Measured measure(sim::EcTiming t, uint64_t seed, uint32_t passes = 1) {
    sim::Config cfg;
    cfg.ec_timing = t;
    cfg.ec_timing_seed = seed;
    Bus b(cfg);
    Measured m;
    // The identity reply: from the write of the command to OBF set.
    b.poll(ECMD, IBF, false);
    const uint64_t t0 = b.now();
    b.out(ECMD, 0x93);
    b.poll(ECMD, OBF, true);
    m.ident_us = b.now() - t0;
    m.all.push_back(m.ident_us);
    b.ec_reply();
    b.ec_cmd(0xDC);
    for (uint32_t pass = 0; pass < passes; ++pass) {
        for (uint8_t v : {0x01, 0xD8, 0x00, 0x00}) b.ec_cmd(v);
        b.poll(ECMD, IBF, false);
        b.out(ECMD, 0x00);
        m.erase_us = ibf_time(b);
        m.all.push_back(m.erase_us);
        for (uint8_t v : {0x02, 0x02, 0x00, 0x00, 0x00}) b.ec_cmd(v);
        b.poll(ECMD, IBF, false);
        for (int i = 1; i <= 65536; ++i) {
            b.out(EDATA, 0x5A);
            const uint64_t us = ibf_time(b);
            widen(i % 256 == 0 ? m.page : m.take, us);
            m.all.push_back(us);
        }
        b.ec_cmd(0x03);
        b.ec_cmd(0x00);
        b.poll(ECMD, OBF, true);
        for (int i = 0; i < 65536; ++i) {
            b.in(EDATA);
            if (i + 1 < 65536 && !(b.in(ECMD)&OBF)) {
                ++m.late;
                m.all.push_back(i);
                b.poll(ECMD, OBF, true);
            }
        }
    }
    return m;
}

class Profile : public ::testing::TestWithParam<ProfileCase> {};

// Locks out a profile whose figures leave their range (an erase shorter than
// the datasheets' typical value, a page that costs nothing, replies always
// on time), and an instant profile that is not today's exact model.
TEST_P(Profile, EachFigureStaysInItsRange) {
    const ProfileCase& c = GetParam();
    const Measured m = measure(c.timing, 5);
    // One status poll may fall just after IBF clears: +1 us at most.
    EXPECT_GE(m.take.lo, c.take_us.lo);
    EXPECT_LE(m.take.hi, c.take_us.hi + 1);
    if (c.timing != sim::EcTiming::instant) {
        EXPECT_GE(m.page.lo, c.page_us.lo);
        EXPECT_LE(m.page.hi, c.page_us.hi + 1);
        EXPECT_GT(m.page.hi - m.page.lo, 10u) << "no jitter between pages";
        EXPECT_GT(m.take.hi, m.take.lo) << "no jitter between bytes";
    } else {
        EXPECT_EQ(m.page.hi, 1u);
    }
    EXPECT_GE(m.erase_us, c.erase_ms.lo * 1000);
    EXPECT_LE(m.erase_us, c.erase_ms.hi * 1000 + 1);
    EXPECT_GE(m.ident_us, c.ident_us.lo);
    EXPECT_LE(m.ident_us, c.ident_us.hi);
    const uint64_t per_mille = m.late * 1000 / 65536;
    EXPECT_GE(per_mille, c.late_per_mille.lo);
    EXPECT_LE(per_mille, c.late_per_mille.hi);
}

INSTANTIATE_TEST_SUITE_P(Table, Profile, ::testing::ValuesIn(kProfiles),
                         [](const auto& i) { return std::string(i.param.name); });

// Locks out a generator seeded from anything but the seed (the clock, a
// random device, a counter shared between machines).
TEST(ProfileSeed, TheSameSeedGivesTheSameRunAnotherSeedAnother) {
    const Measured a = measure(sim::EcTiming::slow, 3);
    const Measured b = measure(sim::EcTiming::slow, 3);
    const Measured c = measure(sim::EcTiming::slow, 4);
    EXPECT_EQ(a.all, b.all);
    EXPECT_NE(a.all, c.all);
}

// Locks out a --erase-ms that a profile ignores.
TEST(ProfileErase, AFixedEraseTimeHoldsUnderEveryProfile) {
    for (sim::EcTiming t : {sim::EcTiming::instant, sim::EcTiming::typical, sim::EcTiming::slow}) {
        sim::Config cfg;
        cfg.ec_timing = t;
        cfg.erase_ms = 42;
        cfg.erase_ms_fixed = true;
        Bus b(cfg);
        b.ec_cmd(0xDC);
        for (uint8_t v : {0x01, 0xD8, 0x00, 0x00}) b.ec_cmd(v);
        b.poll(ECMD, IBF, false);
        b.out(ECMD, 0x00);
        EXPECT_EQ(ibf_time(b), 42000u) << sim::ec_timing_name(t);
    }
}

TEST(ProfileNames, ParseAndNameAgree) {
    for (sim::EcTiming t : {sim::EcTiming::instant, sim::EcTiming::typical, sim::EcTiming::slow})
        EXPECT_EQ(sim::parse_ec_timing(sim::ec_timing_name(t)), t);
    EXPECT_FALSE(sim::parse_ec_timing("Typical"));
    EXPECT_FALSE(sim::parse_ec_timing(""));
}

}  // namespace
