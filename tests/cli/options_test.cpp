// Option values of velmorak-sim: what is accepted, what is refused, and that
// every refusal names its option.
#include <gtest/gtest.h>

#include <optional>

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "sim/machine_spec.h"
#include "tests/support/temp_dir.h"
#include "tools/velmorak-sim/options.h"

namespace vsim {
namespace {

// Runs `fn` and gives the UsageError's message ("" when none was thrown).
template <typename Fn>
std::string refusal(Fn fn) {
    try {
        // The result of fn is dropped, since callers look at the exception alone. Another
        // exception type is not caught here and fails the test. When nothing is thrown, the ""
        // given back fails the callers' prefix checks.
        fn();
    } catch (const UsageError& e) {
        return e.what();
    }
    return "";
}

// ---------------------------------------------------------------- hex bytes
struct HexCase {
    const char* text;
    int value;  // -1: malformed, -2: out of range
};

// Malformed and out of range are separate answers: 100 is well-formed hexadecimal but means 256,
// one past a byte. The sixteen F digits must count as out of range too, so a parser that kept just
// the low eight bits would fail.
TEST(HexByte, AcceptsOneOrTwoDigitsWithOrWithoutPrefixAndRefusesTheRest) {
    const HexCase cases[] = {
        {"B8", 0xB8}, {"b8", 0xB8}, {"0xB8", 0xB8}, {"0XfF", 0xFF}, {"0", 0},
        {"00", 0},    {"7", 7},     {"0x0", 0},     {"", -1},       {"0x", -1},
        {"G1", -1},   {"B8h", -1},  {"-1", -1},     {" 1", -1},     {"1 ", -1},
        {"x1", -1},   {"100", -2},  {"1FF", -2},    {"0x100", -2},  {"FFFFFFFFFFFFFFFF", -2},
    };
    for (const HexCase& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.value >= 0) {
            EXPECT_EQ(parse_hex_byte(c.text, "--spi-id"), c.value);
            continue;
        }
        const std::string msg = refusal([&] { parse_hex_byte(c.text, "--spi-id"); });
        // With start 0, rfind can match at position 0 alone, which makes it a prefix test. It
        // gives 0 on a match and npos otherwise.
        EXPECT_EQ(msg.rfind("--spi-id: ", 0), 0u) << msg;
        EXPECT_NE(msg.find(c.value == -1 ? "not a hexadecimal byte" : "out of range"),
                  std::string::npos)
            << msg;
    }
}

// ---------------------------------------------------------------- counts
struct CountCase {
    const char* text;
    uint32_t min, max;
    // 64 bits wide, so that 4294967295 and the negative marks both fit; in 32 bits that count and
    // -1 would share one bit pattern.
    int64_t value;  // -1: malformed, -2: out of range
};

// Leading zeros are plain decimal, so 007 gives 7. The range belongs to the caller: 0 passes with
// min 0 and is refused with min 1.
TEST(Count, AcceptsPlainDecimalWithinItsRangeOnly) {
    const CountCase cases[] = {
        {"0", 0, 10, 0},
        {"10", 0, 10, 10},
        {"007", 0, 10, 7},
        {"4294967295", 0, UINT32_MAX, 4294967295},
        {"", 0, 10, -1},
        {"-1", 0, 10, -1},
        {"+1", 0, 10, -1},
        {"1e3", 0, 10000, -1},
        {"12a", 0, 100, -1},
        {"0x10", 0, 100, -1},
        {"0", 1, 10, -2},
        {"11", 0, 10, -2},
        {"4294967296", 0, UINT32_MAX, -2},  // one past 32 bits must not wrap to 0
        {"99999999999999999999999", 0, UINT32_MAX, -2},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.value >= 0) {
            EXPECT_EQ(parse_count(c.text, "--erase-ms", c.min, c.max), c.value);
            continue;
        }
        const std::string msg = refusal([&] { parse_count(c.text, "--erase-ms", c.min, c.max); });
        EXPECT_EQ(msg.rfind("--erase-ms: ", 0), 0u) << msg;
        EXPECT_NE(msg.find(c.value == -1 ? "not a decimal number" : "out of range"),
                  std::string::npos)
            << msg;
    }
}

// ---------------------------------------------------------------- escapes
TEST(Escapes, HexEscapesGiveAnyByteIncludingNulDollarAndFF) {
    using namespace std::string_literals;
    EXPECT_EQ(unescape_bytes("07", "--ec-version"), "07");
    EXPECT_EQ(unescape_bytes("", "--ec-version"), "");
    EXPECT_EQ(unescape_bytes("\\x24", "--ec-version"), "$");
    // The s suffix builds a three-byte std::string. Without it the literal would end at its NUL
    // and the expected value would be just "A".
    EXPECT_EQ(unescape_bytes("A\\x00B", "--ec-version"), "A\0B"s);
    EXPECT_EQ(unescape_bytes("\\xff\\xFF", "--ec-version"), "\xFF\xFF"s);
    // The parser gets a, two backslashes and x41. The first backslash escapes the second, so x41
    // stays text and the result is five characters, not a followed by the byte 41h.
    EXPECT_EQ(unescape_bytes("a\\\\x41", "--ec-version"), "a\\x41");
    const std::string long_name(40, 'Q');  // longer than the system's 16
    EXPECT_EQ(unescape_bytes(long_name, "--ec-project"), long_name);
}

TEST(Escapes, ABrokenEscapeIsRefusedNotPassedOn) {
    // The escapes break in different ways: cut off after the backslash, after the x or after one
    // digit, digits that are not hexadecimal, and a letter other than x. The last text is good up
    // to its final backslash, so the end of the input must be checked as well.
    for (const char* text : {"\\", "\\x", "\\x4", "A\\xZZ", "\\xG0", "\\n", "ab\\"}) {
        SCOPED_TRACE(text);
        const std::string msg = refusal([&] { unescape_bytes(text, "--ec-project"); });
        EXPECT_EQ(msg.rfind("--ec-project: bad escape", 0), 0u) << msg;
    }
}

// ---------------------------------------------------------------- keys
TEST(Keys, TypeaheadIsACommaListOfKnownKeyNames) {
    // Upper and lower case give the same scan code and differ in shift alone, and a key may also
    // be given as a raw scan code, here 0x01.
    const std::vector<sim::Key> keys = parse_key_list("y,Y,enter,0x01", "--typeahead");
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0].scan, 0x15);
    EXPECT_FALSE(keys[0].shift);
    EXPECT_EQ(keys[1].scan, 0x15);
    EXPECT_TRUE(keys[1].shift);
    EXPECT_EQ(keys[2].scan, 0x1C);
    EXPECT_EQ(keys[3].scan, 0x01);
    // An empty item is refused wherever it stands: alone, first, last or in the middle. Blanks are
    // not trimmed, so " n" is an unknown name.
    for (const char* text : {"", ",", "y,", ",y", "y,,n", "y,bogus", "y, n"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(refusal([&] { parse_key_list(text, "--typeahead"); }).rfind("--typeahead: ", 0),
                  0u);
    }
    EXPECT_EQ(refusal([&] { parse_key_name("bogus", "--key"); }).rfind("--key: unknown key", 0),
              0u);
}

// ---------------------------------------------------------------- the machine
TEST(Config, NoOptionKeepsTheMachineDefaults) {
    const sim::Config d;
    const sim::Config c = make_config(Options{});
    EXPECT_EQ(c.ec_version, d.ec_version);
    EXPECT_EQ(c.ec_project, d.ec_project);
    EXPECT_EQ(c.pic_master, d.pic_master);
    EXPECT_EQ(c.pic_slave, d.pic_slave);
    EXPECT_EQ(c.kbc_command_byte, d.kbc_command_byte);
    EXPECT_EQ(c.spi_id, d.spi_id);
    EXPECT_EQ(c.flash_size_kb, d.flash_size_kb);
    EXPECT_TRUE(c.flash_in.empty());
    EXPECT_EQ(c.erase_ms, d.erase_ms);
    EXPECT_FALSE(c.erase_ms_fixed);
    // The one departure: the tool's EC is typical, the machine's own instant.
    EXPECT_EQ(d.ec_timing, sim::EcTiming::instant);
    EXPECT_EQ(c.ec_timing, sim::EcTiming::typical);
    EXPECT_EQ(c.ec_timing_seed, 1u);
    EXPECT_FALSE(c.key);
    EXPECT_TRUE(c.typeahead.empty());
    EXPECT_TRUE(c.fail_alloc.empty());
}

// Locks out a read-out (Block 0, 64 KB) refused as start contents, a flash
// whose other Blocks are not erased behind it, and an EC whose identity
// does not follow the firmware its flash holds (or overrides the options).
TEST(Config, FlashInOfBlock0AndTheIdentityItCarries) {
    struct Row {
        const char* name;
        size_t size;
        std::string tags;                             // at 100h
        std::optional<std::string> version, project;  // --ec-version, --ec-project
        std::string want_version, want_project;
    };
    const sim::Config d;
    const Row rows[] = {
        {"read-out with tags", 65536, "VER:1.00.08$PRJ:LX402$", {}, {}, "08", "LX402"},
        {"version without the 1.00. prefix", 65536, "VER:2.3$", {}, {}, "2.3", d.ec_project},
        {"whole flash with tags", 128 * 1024, "PRJ:M218Q$VER:1.00.11$", {}, {}, "11", "M218Q"},
        {"options say otherwise", 65536, "VER:1.00.08$PRJ:LX402$", "09", "ZZ1", "09", "ZZ1"},
        {"no tags", 65536, "", {}, {}, d.ec_version, d.ec_project},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        testsupport::TempDir dir;
        std::vector<uint8_t> bytes(r.size, 0x5A);
        std::copy(r.tags.begin(), r.tags.end(), bytes.begin() + 0x100);
        testsupport::write_bytes(dir / "in.bin", bytes);
        Options o;
        o.flash_in = dir / "in.bin";
        o.ec_version = r.version;
        o.ec_project = r.project;
        const sim::Config c = make_config(o);
        ASSERT_EQ(c.flash_in.size(), 128u * 1024);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), c.flash_in.begin()));
        EXPECT_TRUE(std::all_of(c.flash_in.begin() + long(r.size), c.flash_in.end(),
                                [](uint8_t b) { return b == 0xFF; }));
        EXPECT_EQ(c.ec_version, r.want_version);
        EXPECT_EQ(c.ec_project, r.want_project);
    }
}

TEST(Config, EveryOptionReachesItsField) {
    testsupport::TempDir dir;
    std::vector<uint8_t> start(192 * 1024, 0x5A);
    start[0x1234] = 0x00;
    testsupport::write_bytes(dir / "in.bin", start);

    Options o;
    o.ec_version = "1.\\x24";
    o.ec_project = "LX\\x00401";
    o.pic_master = "f8";
    o.pic_slave = "0x10";
    o.kbc_cb = "61";
    o.spi_id = "BF";
    o.flash_size = "192";
    o.flash_in = dir / "in.bin";
    o.erase_ms = "25";
    o.ec_timing = "slow";
    o.ec_timing_seed = "4294967295";
    o.faults = {"verify-fail=3", "kbd-silent"};
    o.fail_alloc = {"2", "5"};
    o.key = "Y";
    o.typeahead = "n,esc";
    o.dos = "VELMORAK.COM";
    o.bios_wait = "exact";
    const sim::Config c = make_config(o);
    EXPECT_EQ(c.bios_wait, sim::Config::BiosWait::Exact);

    EXPECT_EQ(c.ec_version, "1.$");
    EXPECT_EQ(c.ec_project, std::string("LX\0"
                                        "401",
                                        6));
    EXPECT_EQ(c.pic_master, 0xF8);
    EXPECT_EQ(c.pic_slave, 0x10);
    EXPECT_EQ(c.kbc_command_byte, 0x61);
    EXPECT_EQ(c.spi_id, 0xBF);
    EXPECT_EQ(c.flash_size_kb, 192u);
    EXPECT_EQ(c.flash_in, start);
    EXPECT_EQ(c.erase_ms, 25u);
    EXPECT_TRUE(c.erase_ms_fixed);  // a given erase time holds under every profile
    EXPECT_EQ(c.ec_timing, sim::EcTiming::slow);
    EXPECT_EQ(c.ec_timing_seed, 4294967295u);
    EXPECT_EQ(c.verify_fail, 3u);
    EXPECT_TRUE(c.kbd_silent);
    EXPECT_EQ(c.fail_alloc, (std::set<uint32_t>{2, 5}));
    ASSERT_TRUE(c.key);
    EXPECT_TRUE(c.key->shift);
    ASSERT_EQ(c.typeahead.size(), 2u);
    EXPECT_EQ(c.typeahead[1].scan, 0x01);
}

TEST(Config, BadMachineDescriptionsAreRefusedNamingTheOption) {
    testsupport::TempDir dir;
    testsupport::write_bytes(dir / "128k.bin", std::vector<uint8_t>(128 * 1024, 0x5A));
    testsupport::write_bytes(dir / "short.bin", std::vector<uint8_t>(128 * 1024 - 1, 0x5A));
    std::filesystem::create_directory(dir / "sub");

    struct Case {
        const char* what;
        void (*set)(Options&, const testsupport::TempDir&);
        const char* starts;
    };
    const Case cases[] = {
        {"size not a multiple of 64",
         [](Options& o, const testsupport::TempDir&) { o.flash_size = "100"; },
         "--flash-size: 100 is not a multiple of 64"},
        {"size 0", [](Options& o, const testsupport::TempDir&) { o.flash_size = "0"; },
         "--flash-size: 0 is out of range"},
        {"size beyond 256 Blocks",
         [](Options& o, const testsupport::TempDir&) { o.flash_size = "16448"; },
         "--flash-size: 16448 is out of range"},
        {"start contents one byte short",
         [](Options& o, const testsupport::TempDir& d) { o.flash_in = d / "short.bin"; },
         "--flash-in: "},
        {"start contents for another size",
         [](Options& o, const testsupport::TempDir& d) {
             o.flash_in = d / "128k.bin";
             o.flash_size = "64";
         },
         "--flash-in: "},
        {"start contents missing",
         [](Options& o, const testsupport::TempDir& d) { o.flash_in = d / "none.bin"; },
         "--flash-in: cannot read"},
        {"start contents a directory",
         [](Options& o, const testsupport::TempDir& d) { o.flash_in = d / "sub"; }, "--flash-in: "},
        {"unknown fault", [](Options& o, const testsupport::TempDir&) { o.faults = {"kbd-loud"}; },
         "--fault: "},
        {"fault with a bad value",
         [](Options& o, const testsupport::TempDir&) { o.faults = {"verify-fail=x"}; },
         "--fault: "},
        {"allocation 0", [](Options& o, const testsupport::TempDir&) { o.fail_alloc = {"0"}; },
         "--fail-alloc: 0 is out of range"},
        {"unknown key", [](Options& o, const testsupport::TempDir&) { o.key = "yes"; }, "--key: "},
        {"bad mask", [](Options& o, const testsupport::TempDir&) { o.pic_slave = "1FF"; },
         "--pic-slave: 1FF is out of range"},
        {"bad command byte", [](Options& o, const testsupport::TempDir&) { o.kbc_cb = "6x"; },
         "--kbc-cb: \"6x\" is not a hexadecimal byte"},
        {"bad escape", [](Options& o, const testsupport::TempDir&) { o.ec_version = "\\x0"; },
         "--ec-version: bad escape"},
        {"a refused BIOS wait hosted",
         [](Options& o, const testsupport::TempDir&) { o.faults = {"bios-wait-refused"}; },
         "--fault bios-wait-refused: the hosted build has no BIOS"},
        {"BREAK ON hosted",
         [](Options& o, const testsupport::TempDir&) { o.faults = {"break-on"}; },
         "--fault break-on: the hosted build has no DOS"},
        {"a BIOS wait model hosted",
         [](Options& o, const testsupport::TempDir&) { o.bios_wait = "exact"; },
         "--bios-wait: the hosted build has no BIOS"},
        {"an unknown BIOS wait model",
         [](Options& o, const testsupport::TempDir&) {
             o.bios_wait = "fast";
             o.dos = "VELMORAK.COM";
         },
         "--bios-wait: 'fast'"},
        {"unknown timing profile",
         [](Options& o, const testsupport::TempDir&) { o.ec_timing = "Typical"; },
         "--ec-timing: unknown profile"},
        {"timing seed past 32 bits",
         [](Options& o, const testsupport::TempDir&) { o.ec_timing_seed = "4294967296"; },
         "--ec-timing-seed: 4294967296 is out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Options o;
        c.set(o, dir);
        const std::string msg = refusal([&] { make_config(o); });
        EXPECT_EQ(msg.rfind(c.starts, 0), 0u) << msg;
        EXPECT_EQ(msg.find('\n'), std::string::npos) << msg;
    }
}

// ---------------------------------------------------------------- the command line
Options parse(std::vector<std::string> args) {
    CLI::App app;
    Options o;
    // The app writes into o while parsing, so both must live until parse returns; o is then handed
    // back by value.
    add_options(app, o);
    std::vector<const char*> argv{"velmorak-sim"};
    // The pointers refer to the strings in args, which must not change before the parse is done.
    // The first entry is the program name, which the parser does not treat as an argument.
    for (const std::string& a : args) argv.push_back(a.c_str());
    app.parse(static_cast<int>(argv.size()), argv.data());
    return o;
}

TEST(CommandLine, RepeatableOptionsTakeOneValueEachSoFlasherArgumentsStayArguments) {
    // Fault: a repeatable option swallowing the image name after it.
    const Options o = parse({"--fault", "kbd-silent", "image.rom", "--fail-alloc", "3", "extra"});
    EXPECT_EQ(o.faults, (std::vector<std::string>{"kbd-silent"}));
    EXPECT_EQ(o.fail_alloc, (std::vector<std::string>{"3"}));
    EXPECT_EQ(o.flasher_args, (std::vector<std::string>{"image.rom", "extra"}));
}

TEST(CommandLine, EverythingAfterTheSeparatorGoesToTheFlasher) {
    // The same word counts twice here: --screen before the separator sets the flag, and after it
    // is a plain argument kept in its place.
    const Options o = parse({"--screen", "--key", "y", "--", "-x.rom", "--screen"});
    EXPECT_TRUE(o.screen);
    EXPECT_EQ(o.key, "y");
    EXPECT_EQ(o.flasher_args, (std::vector<std::string>{"-x.rom", "--screen"}));
}

// Locks out a setting of the machine that the command line cannot give: the
// report's options name each setting --NAME, as its word names it NAME.
TEST(CommandLine, EverySettingOfTheMachineIsAnOption) {
    CLI::App app;
    Options o;
    add_options(app, o);
    for (const sim::NamedSetting& s : sim::named_settings())
        EXPECT_NE(app.get_option_no_throw(std::string("--") + s.name), nullptr) << s.name;
}

TEST(CommandLine, NoFlasherArgumentMeansNone) {
    const Options o = parse({"--report", "r.json"});
    EXPECT_TRUE(o.flasher_args.empty());
    EXPECT_EQ(o.report, "r.json");
}

TEST(CommandLine, UnknownOptionsMissingValuesAndRepeatsAreParseErrors) {
    const std::vector<std::vector<std::string>> bad = {
        {"--bogus"}, {"-k"}, {"--key"}, {"--key", "y", "--key", "n"}, {"image", "--report"},
    };
    for (const auto& args : bad) {
        SCOPED_TRACE(args[0]);
        EXPECT_THROW(parse(args), CLI::ParseError);
    }
}

}  // namespace
}  // namespace vsim
