// Key names and named faults of a machine description.
#include <gtest/gtest.h>

#include "sim/faults.h"
#include "sim/machine.h"

namespace {

struct KeyCase {
    const char* name;
    bool known;
    uint8_t scan, ascii;
    bool shift;
};

class KeyNames : public ::testing::TestWithParam<KeyCase> {};

// Locks out a wrong set-1 code or character for a named key, and names that
// should be refused.
TEST_P(KeyNames, ParseToSet1CodeCharacterAndShift) {
    const KeyCase& c = GetParam();
    std::optional<sim::Key> k = sim::parse_key(c.name);
    ASSERT_EQ(k.has_value(), c.known);
    if (!k) return;
    EXPECT_EQ(k->scan, c.scan);
    EXPECT_EQ(k->ascii, c.ascii);
    EXPECT_EQ(k->shift, c.shift);
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeyNames,
    ::testing::Values(KeyCase{"y", true, 0x15, 'y', false}, KeyCase{"Y", true, 0x15, 'Y', true},
                      KeyCase{"n", true, 0x31, 'n', false},
                      KeyCase{"enter", true, 0x1C, 0x0D, false},
                      KeyCase{"esc", true, 0x01, 0x1B, false},
                      KeyCase{"space", true, 0x39, ' ', false},
                      KeyCase{"0x15", true, 0x15, 'y', false},
                      KeyCase{"0x3B", true, 0x3B, 0x00, false},  // F1: no character
                      KeyCase{"0x80", false, 0, 0, false},       // a break code
                      KeyCase{"0x00", false, 0, 0, false}, KeyCase{"0xZZ", false, 0, 0, false},
                      KeyCase{"yes", false, 0, 0, false}, KeyCase{"q", false, 0, 0, false},
                      KeyCase{"N", false, 0, 0, false}, KeyCase{"", false, 0, 0, false}));

// Ctrl-C and Ctrl-Break, typed ahead and struck at a key wait (through the
// keyboard, the controller and IRQ1, with Ctrl's own make and break codes
// around the key): the BIOS stores Ctrl-C as 2E03h; Ctrl-Break empties its
// buffer, stores 0000h, and DOS keeps the break for its next look, which
// takes the 0000h with it under BREAK ON. Locks out a Ctrl-C stored as "c"
// (2E63h), a break that keeps the keys before it or that DOS never hears
// of, and a look under BREAK OFF that takes a key.
TEST(CtrlKeys, ReachTheBiosAndDosAsOnAPc) {
    struct Case {
        const char* key;
        bool struck;  // at the wait, else typed ahead behind a "y"
        uint16_t read;
        bool dos_break;
    } cases[] = {
        {"ctrl-c", true, 0x2E03, false},
        {"ctrl-break", true, 0x0000, true},
        {"ctrl-c", false, 0x1579, false},  // the y comes first
        {"ctrl-break", false, 0x0000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.struck ? " struck" : " typed ahead"));
        const sim::Key k = *sim::parse_key(c.key);
        EXPECT_TRUE(k.ctrl);
        for (bool on : {false, true}) {
            sim::Config cfg;
            cfg.dos_break_on = on;
            if (c.struck)
                cfg.key = k;
            else
                cfg.typeahead = {*sim::parse_key("y"), k};
            sim::Machine m(cfg);
            if (!c.struck) {
                // Under BREAK ON DOS takes the Ctrl-C only as the next key,
                // a break with its 0000h.
                const bool taken = on && c.dos_break;
                EXPECT_EQ(m.take_dos_break(), taken);
                if (taken) {
                    EXPECT_THROW(m.bios_read_key(), sim::NoKeyError);
                    continue;
                }
            }
            EXPECT_EQ(m.bios_read_key(), c.read);
            if (c.struck) {
                EXPECT_EQ(m.take_dos_break(), on && c.dos_break);
            }
        }
    }
    // A Ctrl-C typed ahead as the next key: DOS takes it, nothing is left.
    sim::Config cfg;
    cfg.dos_break_on = true;
    cfg.typeahead = {*sim::parse_key("ctrl-c")};
    sim::Machine m(cfg);
    EXPECT_TRUE(m.take_dos_break());
    EXPECT_FALSE(m.take_dos_break());
    EXPECT_THROW(m.bios_read_key(), sim::NoKeyError);
}

// Locks out faults that parse to the wrong field or value.
TEST(Faults, EachNameSetsItsField) {
    sim::Config c;
    for (const char* f : {"kbd-silent",        "mouse-silent",  "kbc-stuck",
                          "ec-absent",         "mouse-stream",  "verify-fail=3",
                          "stuck-bit=0x1234",  "stuck-bit=7",   "stuck-bit=0x100:6",
                          "ec-slow=4000",      "ec-hang=100",   "read-error=2",
                          "stale-ec=24,0a,FF", "stale-kbd=5",   "read-short=0",
                          "bios-wait-refused", "ec-extra=dc:5", "ec-late=03:65536:4000*",
                          "ec-lost=2:70000",   "spi-protected", "handles=0",
                          "disk-error=3",      "break-on"})
        sim::apply_fault(c, f);
    EXPECT_TRUE(c.kbd_silent && c.mouse_silent && c.kbc_stuck && c.ec_absent && c.mouse_stream);
    EXPECT_TRUE(c.mouse_reporting) << "a streaming mouse reports from the start";
    EXPECT_EQ(c.verify_fail, 3u);
    EXPECT_EQ(c.stuck_bits, (std::vector<sim::StuckBit>{{0x1234, 0}, {7, 0}, {0x100, 6}}));
    EXPECT_EQ(c.ec_slow_ms, 4000u);
    EXPECT_EQ(c.ec_hang, 100);
    EXPECT_EQ(c.read_error, 2u);
    EXPECT_EQ(c.stale_ec, (std::vector<uint8_t>{0x24, 0x0A, 0xFF}));
    EXPECT_EQ(c.stale_kbd, (std::vector<uint8_t>{0x05}));
    EXPECT_EQ(c.read_short, std::optional<uint64_t>(0)) << "0: not even the first byte";
    EXPECT_EQ(c.bios_wait, sim::Config::BiosWait::Refused);
    EXPECT_EQ(c.ec_extra, (sim::EcGlitch{.cmd = 0xDC, .byte = 0x05}));
    EXPECT_EQ(c.ec_late, (sim::EcGlitch{.cmd = 0x03, .n = 65536, .ms = 4000, .every = true}));
    EXPECT_EQ(c.ec_lost, (sim::EcGlitch{.cmd = 0x02, .n = 70000}));
    EXPECT_TRUE(c.spi_protected);
    EXPECT_EQ(c.handles, std::optional<uint32_t>(0)) << "0: not even the image opens";
    EXPECT_EQ(c.disk_error, 3u);
    EXPECT_TRUE(c.dos_break_on);
}

// Locks out a fault of the table whose parser sets nothing that faulty()
// or the table's own test sees (a run with it would count as clean), and a
// value syntax that the parser does not keep to.
TEST(Faults, EveryNamedFaultIsSeenByFaulty) {
    ASSERT_FALSE(sim::Config().faulty());
    for (const sim::NamedFault& f : sim::named_faults()) {
        SCOPED_TRACE(f.name);
        sim::Config c;
        EXPECT_FALSE(f.injected(c)) << "a clean machine carries no fault";
        const std::string text = f.value ? std::string(f.name) + "=" + f.example : f.name;
        sim::apply_fault(c, text);
        EXPECT_TRUE(f.injected(c));
        EXPECT_TRUE(c.faulty());
        // A value exactly when the syntax names one.
        const std::string other = f.value ? std::string(f.name) : std::string(f.name) + "=1";
        EXPECT_THROW(sim::apply_fault(c, other), sim::SimError);
        for (const sim::NamedFault& g : sim::named_faults()) {
            if (&g == &f) continue;
            EXPECT_FALSE(g.injected(c)) << g.name << " set by " << f.name;
        }
    }
}

class BadFault : public ::testing::TestWithParam<const char*> {};

// Locks out a typo or a malformed value silently running a clean machine.
TEST_P(BadFault, IsRefusedWithSimError) {
    sim::Config c;
    EXPECT_THROW(sim::apply_fault(c, GetParam()), sim::SimError);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadFault,
    ::testing::Values("kbd-slient", "verify-fail", "verify-fail=", "verify-fail=x", "ec-slow=-1",
                      "ec-hang=1.5", "kbc-stuck=1", "stuck-bit=0x1000000", "stuck-bit=0x100:8",
                      "stuck-bit=0x100:", "stuck-bit=:1", "read-error=0", "", "stale-ec",
                      "stale-ec=", "stale-kbd=1,", "stale-kbd=100", "stale-ec=0x24", "stale-ec=2g",
                      "stale-kbd=1,2,3,4,5,6,7,8,9,a,b,c,d,e,f,10,11", "read-short", "read-short=x",
                      "bios-wait-refused=1", "ec-extra=DC", "ec-extra=DC:", "ec-extra=DC:100",
                      "ec-extra=100:AA", "ec-extra=:AA", "ec-extra=DC:AA**", "ec-extra=DC:AA,BB",
                      "ec-late=03:1", "ec-late=03:0:5", "ec-late=03:1:x", "ec-late=*03:1:5",
                      "ec-lost=02", "ec-lost=02:0", "ec-lost=ZZ:1", "spi-protected=1",
                      "break-on=1"));

}  // namespace
