// The words of a machine description: each setting's word reaches its
// field, a machine prints back to the words that give it, and a bad word
// is refused with a message that names it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/faults.h"
#include "sim/machine.h"
#include "sim/machine_spec.h"
#include "tests/support/same_machine.h"

namespace {

using Words = std::vector<std::string>;

// Locks out a setting's word that sets another field or another value
// than the option of the same name did.
TEST(MachineWords, EachSettingSetsItsField) {
    const sim::Config c = sim::machine_from_words(Words{
        "ec-version=1.\\x24\\\\",
        "ec-project=LX\\x00401",
        "spi-id=0xbf",
        "spi-program=byte",
        "flash-size=192",
        "erase-ms=25",
        "ec-timing=slow",
        "ec-timing-seed=4294967295",
        "pic-master=f8",
        "pic-slave=10",
        "kbc-cb=61",
        "bios-wait=exact",
        "fail-alloc=5",
        "fail-alloc=2",
        "key=Y",
        "typeahead=n,esc",
    });
    EXPECT_EQ(c.ec_version, "1.$\\");
    EXPECT_EQ(c.ec_project, std::string("LX\0"
                                        "401",
                                        6));
    EXPECT_EQ(c.spi_id, 0xBF);
    EXPECT_EQ(c.spi_program, sim::SpiProgram::byte);
    EXPECT_EQ(c.flash_size_kb, 192u);
    EXPECT_EQ(c.erase_ms, 25u);
    EXPECT_TRUE(c.erase_ms_fixed) << "a given erase time holds under every profile";
    EXPECT_EQ(c.ec_timing, sim::EcTiming::slow);
    EXPECT_EQ(c.ec_timing_seed, 4294967295u);
    EXPECT_EQ(c.pic_master, 0xF8);
    EXPECT_EQ(c.pic_slave, 0x10);
    EXPECT_EQ(c.kbc_command_byte, 0x61);
    EXPECT_EQ(c.bios_wait, sim::Config::BiosWait::Exact);
    EXPECT_EQ(c.fail_alloc, (std::set<uint32_t>{2, 5}));
    ASSERT_TRUE(c.key);
    EXPECT_EQ(c.key->scan, 0x15);
    EXPECT_TRUE(c.key->shift);
    ASSERT_EQ(c.typeahead.size(), 2u);
    EXPECT_EQ(c.typeahead[0].ascii, 'n');
    EXPECT_EQ(c.typeahead[1].scan, 0x01);
}

// Locks out a printer that drops a setting, prints a value its parser
// reads otherwise, or names what the base already has; the words as a
// person reads them in a report.
TEST(MachineWords, PrintTheSettingsThatDifferAndEveryFault) {
    struct Case {
        const char* what;
        Words words;
        sim::EcTiming base_timing;
        Words printed;
    };
    const Case cases[] = {
        {"the default machine", {}, sim::EcTiming::instant, {}},
        {"the command line's own notebook, but instant",
         {"ec-timing=instant"},
         sim::EcTiming::typical,
         {"ec-timing=instant"}},
        {"the base's own value given again", {"ec-timing=typical"}, sim::EcTiming::typical, {}},
        {"bytes no terminal shows, and the backslash",
         {"ec-version=\\x00\\\\$\\xC3\\xA9 1", "ec-project=a=b"},
         sim::EcTiming::instant,
         {"ec-version=\\x00\\\\$\\xC3\\xA9 1", "ec-project=a=b"}},
        {"settings in the table's order, faults in theirs",
         {"stuck-bit=0x10:3", "typeahead=0x15,ctrl-break", "ec-absent", "kbc-cb=0x61",
          "stuck-bit=9", "fail-alloc=3", "spi-id=ef"},
         sim::EcTiming::instant,
         {"kbc-cb=61", "fail-alloc=3", "typeahead=y,ctrl-break", "ec-absent", "stuck-bit=0x10:3",
          "stuck-bit=0x9:0"}},
        {"every value of an EC hiccup",
         {"ec-late=3:65536:4000*", "ec-extra=dc:5", "ec-lost=2:70000", "ec-busy=01:20000*",
          "flash-id-once=bf", "stale-ec=24,0a,FF"},
         sim::EcTiming::instant,
         {"stale-ec=24,0A,FF", "ec-extra=DC:05", "ec-late=03:65536:4000*", "ec-lost=02:70000",
          "ec-busy=01:20000*", "flash-id-once=BF"}},
        {"a refused BIOS wait is the fault, not the setting",
         {"bios-wait=exact", "bios-wait-refused"},
         sim::EcTiming::instant,
         {"bios-wait-refused"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::Config base;
        base.ec_timing = c.base_timing;
        const sim::Config m = sim::machine_from_words(c.words, base);
        EXPECT_EQ(sim::machine_words(m, base), c.printed);
        testsupport::expect_same_machine(sim::machine_from_words(c.printed, base), m);
    }
}

// Locks out a fault whose printed value is not the one it was given: each
// fault's own example, and each setting away from its default, printed and
// parsed again.
TEST(MachineWords, EveryFaultAndSettingPrintsBackToItself) {
    Words words = {"ec-version=1.\\x0A", "ec-project=M218Q", "spi-id=BF",
                   "spi-program=page",   "flash-size=256",   "erase-ms=0",
                   "ec-timing=typical",  "ec-timing-seed=9", "pic-master=FF",
                   "pic-slave=8F",       "kbc-cb=61",        "bios-wait=exact",
                   "fail-alloc=1",       "key=ctrl-c",       "typeahead=enter,space,0x3B"};
    for (const sim::NamedFault& f : sim::named_faults())
        if (std::string(f.name) != "bios-wait-refused")  // bios-wait=exact is above
            words.push_back(f.value ? std::string(f.name) + "=" + f.example : f.name);
    const sim::Config m = sim::machine_from_words(words);
    const Words printed = sim::machine_words(m);
    SCOPED_TRACE(::testing::PrintToString(printed));
    testsupport::expect_same_machine(sim::machine_from_words(printed), m);
    EXPECT_EQ(printed.size(), words.size()) << "a word for each setting and each fault";
}

// Locks out a bad word of any kind running a machine without it, or a
// message that does not say which word is at fault.
TEST(MachineWords, BadWordsAreRefusedNamingTheWord) {
    struct Case {
        const char* word;
        const char* starts;
    };
    const Case cases[] = {
        {"ec-version=\\x0", "ec-version: bad escape at byte 1 of \"\\x0\""},
        {"ec-project=\\q", "ec-project: bad escape"},
        {"spi-id=", "spi-id: \"\" is not a hexadecimal byte"},
        {"spi-program=maker", "spi-program: unknown instruction \"maker\" (aai, page or byte)"},
        {"flash-size=100", "flash-size: 100 is not a multiple of 64"},
        {"flash-size=16448", "flash-size: 16448 is out of range (64 to 16384)"},
        {"erase-ms=-1", "erase-ms: \"-1\" is not a decimal number"},
        {"ec-timing=Typical", "ec-timing: unknown profile \"Typical\""},
        {"ec-timing-seed=4294967296", "ec-timing-seed: 4294967296 is out of range"},
        {"pic-master=1FF", "pic-master: 1FF is out of range (00 to FF)"},
        {"pic-slave=zz", "pic-slave: \"zz\" is not a hexadecimal byte"},
        {"kbc-cb=6x", "kbc-cb: \"6x\" is not a hexadecimal byte"},
        {"kbc-cb", "kbc-cb: needs a value: kbc-cb=HH"},
        {"bios-wait=fast", "bios-wait: 'fast' is neither ticks nor exact"},
        {"fail-alloc=0", "fail-alloc: 0 is out of range"},
        {"key=yes", "key: unknown key \"yes\""},
        {"typeahead=y,,n", "typeahead: empty key name in \"y,,n\""},
        {"verify-fail=x", "fault 'verify-fail=x': bad value 'x'"},
        {"ec-absent=1", "fault 'ec-absent' takes no value"},
        {"stale-ec", "fault 'stale-ec' needs a value"},
        {"kbc-cmd=61", "unknown setting or fault 'kbc-cmd' (settings: ec-version=TEXT, "},
        {"", "unknown setting or fault ''"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        sim::Config cfg;
        std::string msg;
        try {
            sim::apply_word(cfg, c.word);
        } catch (const sim::SimError& e) {
            msg = e.what();
        }
        EXPECT_EQ(msg.rfind(c.starts, 0), 0u) << msg;
    }
}

}  // namespace
