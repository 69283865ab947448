// The machine around the devices: bus costs, interrupt masks, the BIOS key
// and cursor services, memory and read accounting, observers.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/sim/bus.h"

namespace {

using namespace simtest;

// ---------------------------------------------------------------- bus and masks

// Locks out accesses that cost no time, unserved ports that read other than
// a floating bus, and masks that do not start as configured.
TEST(Machine, BusCostsOneMicrosecondPerAccessAndMasksStartAsConfigured) {
    sim::Config cfg;
    cfg.pic_master = 0x12;
    cfg.pic_slave = 0x34;
    Bus b(cfg);
    EXPECT_EQ(b.in(PIC1), 0x12);
    EXPECT_EQ(b.in(PIC2), 0x34);
    b.out(PIC2, 0x10);
    EXPECT_EQ(b.m.pic_slave_mask(), 0x10);
    EXPECT_EQ(b.in(0x80), 0xFF);
    EXPECT_EQ(b.in(0x0060 | 0x100), 0xFF) << "no aliases of 60h";
    b.out(0x70, 0x00);
    EXPECT_EQ(b.now(), 6u);
    EXPECT_EQ(b.m.stats().port_reads, 4u);
    EXPECT_EQ(b.m.stats().port_writes, 2u);
    b.m.wait_ms(5000);
    EXPECT_EQ(b.now(), 5000006u);
}

// Locks out a machine whose power-on state is not a DOS PC's.
TEST(Machine, PowerOnState) {
    sim::Machine m{sim::Config{}};
    EXPECT_EQ(m.pic_master_mask(), 0xB8);
    EXPECT_EQ(m.pic_slave_mask(), 0x00);
    EXPECT_TRUE(m.keyboard_scanning());
    EXPECT_TRUE(m.keyboard_interface_enabled());
    EXPECT_FALSE(m.mouse_reporting());
    EXPECT_FALSE(m.ec_flash_mode());
    // Block 0 the EC's own firmware, its identity in its tags; Block 1 erased.
    const std::vector<uint8_t>& f = m.flash();
    ASSERT_EQ(f.size(), 128u * 1024);
    const std::string tags = "PRJ:LX401$VER:1.00.07$";
    EXPECT_EQ(std::string(f.begin() + 0xA020, f.begin() + 0xA020 + long(tags.size())), tags);
    EXPECT_EQ(std::count(f.begin(), f.begin() + 40 * 1024, 0xFF) < 1024, true)
        << "no firmware code";
    EXPECT_TRUE(std::all_of(f.begin() + 0xA100, f.end(), [](uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(m.flash_counts().erases, std::vector<uint32_t>(2, 0));
    EXPECT_EQ(m.now_us(), 0u);
}

class BadConfig : public ::testing::TestWithParam<int> {};

// Locks out a machine built from a description it cannot honour.
TEST_P(BadConfig, IsRefused) {
    sim::Config c;
    switch (GetParam()) {
        case 0:
            c.flash_size_kb = 100;
            break;
        case 1:
            c.flash_size_kb = 0;
            break;
        case 2:
            c.flash_in.assign(1000, 0);
            break;
        case 3:
            c.stuck_bits = {128 * 1024};
            break;
    }
    EXPECT_THROW(sim::Machine{c}, sim::SimError);
}

INSTANTIATE_TEST_SUITE_P(Table, BadConfig, ::testing::Range(0, 4));

// ---------------------------------------------------------------- observers

struct Recorder : sim::Observer {
    std::vector<std::string> events;
    void on_port(uint64_t us, bool w, uint16_t port, uint8_t v) override {
        events.push_back(std::to_string(us) + (w ? " out " : " in ") + std::to_string(port) + " " +
                         std::to_string(v));
    }
    void on_time(uint64_t us) override { events.push_back(std::to_string(us) + " time"); }
    void on_key_wait(uint64_t us) override { events.push_back(std::to_string(us) + " key"); }
};

// Locks out observers that miss accesses, see them at the wrong time, or
// stay notified after removal.
TEST(Machine, ObserversSeeEveryAccessWaitAndKeyWait) {
    sim::Config cfg;
    cfg.key = sim::parse_key("n");
    Bus b(cfg);
    Recorder r;
    b.m.add_observer(&r);
    b.in(PIC1);
    b.out(PIC1, 0xB8);
    b.m.wait_ms(1);
    b.m.bios_read_key();
    b.m.remove_observer(&r);
    b.in(PIC1);
    EXPECT_EQ(r.events, (std::vector<std::string>{"1 in 33 184", "2 out 33 184", "1002 time",
                                                  "1002 key", "201002 time"}));
}

// ---------------------------------------------------------------- BIOS key

// Locks out a key that arrives at once or never, a wrong Shift state, and a
// typed-ahead key that is not already waiting.
TEST(BiosKey, StruckTwoHundredMillisecondsAfterTheWaitStarts) {
    sim::Config cfg;
    cfg.key = sim::parse_key("Y");
    cfg.typeahead = {*sim::parse_key("n"), *sim::parse_key("enter")};
    Bus b(cfg);
    EXPECT_EQ(b.m.bios_read_key(), 0x316E);
    EXPECT_EQ(b.m.bios_read_key(), 0x1C0D);
    EXPECT_EQ(b.now(), 0u) << "typed-ahead keys cost no time";
    b.m.advance_us(7);
    EXPECT_EQ(b.m.bios_read_key(), 0x1559);
    EXPECT_EQ(b.now(), 200007u);
    EXPECT_EQ(b.m.bios_read_key(), 0x1559) << "struck again at every wait";
    EXPECT_EQ(b.now(), 400007u);
    EXPECT_EQ(b.in(KCMD)&OBF, 0) << "the BIOS took the key's bytes, break codes too";
}

// Locks out a key wait that hangs the simulation, or makes up a key.
TEST(BiosKey, NoKeyToStrikeIsASimError) {
    Bus b;
    EXPECT_THROW(b.m.bios_read_key(), sim::SimError);
    sim::Config cfg;
    int asked = 0;
    cfg.key_source = [&asked](sim::Key&) {
        ++asked;
        return false;
    };
    Bus live(cfg);
    EXPECT_THROW(live.m.bios_read_key(), sim::SimError);
    EXPECT_EQ(asked, 1);
}

// Locks out a key source that is not asked, or whose key is not the one read.
TEST(BiosKey, KeySourceGivesTheKeyStruck) {
    sim::Config cfg;
    cfg.key = sim::parse_key("n");
    cfg.key_source = [](sim::Key& k) {
        k = *sim::parse_key("esc");
        return true;
    };
    Bus b(cfg);
    EXPECT_EQ(b.m.bios_read_key(), 0x011B);
}

// Locks out a BIOS buffer that holds more than a PC's 15 keys.
TEST(BiosKey, BufferHoldsFifteenKeys) {
    sim::Config cfg;
    cfg.typeahead.assign(20, *sim::parse_key("y"));
    Bus b(cfg);
    EXPECT_EQ(b.m.bios_keys_buffered(), 15);
}

// Locks out the after-run key check blaming the program for a buffer full
// of keys typed ahead (fuzz_run: three typed-ahead keys and twelve stale
// keyboard bytes): the shell reads those first, so the new key has room.
TEST(BiosKey, KeyAfterTheRunFindsRoomInAFullBuffer) {
    sim::Config cfg;
    cfg.typeahead.assign(15, *sim::parse_key("y"));
    Bus b(cfg);
    ASSERT_EQ(b.m.bios_keys_buffered(), 15);
    EXPECT_TRUE(b.m.key_reaches_bios(50));
    EXPECT_EQ(b.m.bios_keys_buffered(), 1);
    EXPECT_EQ(b.m.bios_read_key(), 0x1E61);  // A, as struck
}

// Locks out a cursor shape that does not reach the console.
TEST(BiosCursor, ShapeReachesTheConsole) {
    Bus b;
    b.m.bios_set_cursor_shape(0x20, 0x00);
    EXPECT_FALSE(b.m.console().cursor_visible());
    b.m.bios_set_cursor_shape(0x0B, 0x0C);
    EXPECT_EQ(b.m.console().start_line(), 0x0B);
    EXPECT_EQ(b.m.console().end_line(), 0x0C);
    EXPECT_TRUE(b.m.console().cursor_visible());
}

// ---------------------------------------------------------------- requests

// Locks out failures on the wrong request, or counts that skip requests.
TEST(Requests, AllocationAndReadFailuresHitTheirNumberOnly) {
    sim::Config cfg;
    cfg.fail_alloc = {2, 4};
    cfg.read_error = 3;
    Bus b(cfg);
    std::vector<bool> allocs, reads;
    for (int k = 0; k < 5; ++k) allocs.push_back(b.m.alloc_request());
    for (int k = 0; k < 5; ++k) reads.push_back(b.m.read_request());
    EXPECT_EQ(allocs, (std::vector<bool>{true, false, true, false, true}));
    EXPECT_EQ(reads, (std::vector<bool>{true, true, false, true, true}));
    EXPECT_EQ(b.m.stats().alloc_requests, 5u);
    EXPECT_EQ(b.m.stats().read_requests, 5u);
}

}  // namespace
