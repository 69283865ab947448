// The report built from a machine in a known state.
#include <gtest/gtest.h>

#include <string>

#include "tools/velmorak-sim/report.h"

namespace vsim {
namespace {

using nlohmann::json;

// UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes counts characters.
// The frame corner is E2 95 94: E2 counts, 95 and 94 do not, which gives 1.
size_t code_points(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

class ReportTest : public ::testing::Test {
  protected:
    ReportTest() : m(config()) {}
    // Static, because it runs while the fixture's machine is still being constructed. 192 KB makes
    // three Blocks, which is why the per-Block lists below have three entries.
    static sim::Config config() {
        sim::Config cfg;
        cfg.pic_master = 0xB8;
        cfg.pic_slave = 0x00;
        cfg.flash_size_kb = 192;
        return cfg;
    }
    sim::Machine m;
};

TEST_F(ReportTest, BusCountsClockAndMasksComeFromTheMachine) {
    m.out(0x21, 0xBA);
    m.out(0xA1, 0x10);
    m.in(0x21);
    m.wait_ms(100);
    const uint64_t end_us = m.now_us();  // the run's end, before the report's own key
    const json r = build_report(m, RunFacts{2, {}});
    EXPECT_EQ(r["exit_status"], 2);
    EXPECT_EQ(r["port_writes"], 2);
    EXPECT_EQ(r["port_reads"], 1);
    EXPECT_EQ(r["virtual_us"], end_us);
    EXPECT_DOUBLE_EQ(r["virtual_ms"].get<double>(), static_cast<double>(end_us) / 1000.0);
    EXPECT_EQ(r["pic"]["master_mask"], 0xBA);
    EXPECT_EQ(r["pic"]["slave_mask"], 0x10);
    EXPECT_FALSE(r.contains("cpu"));  // only the emulated PC has a CPU to count
}

TEST_F(ReportTest, ScreenRowsAreUtf8TextAndColourDigitsPerCell) {
    sim::Console& c = m.console();
    c.set_fg(14);
    c.set_bg(1);
    // Column 3, row 2, counted from 1, while the report's rows are indexed from 0: the cells show
    // up in row 1 after two untouched blanks. Two characters later the cursor stands in column 5.
    c.go_to(3, 2);
    c.put_char(0xC9);
    c.put_char('A');
    c.set_shape(0x20, 0x00);
    const json r = build_report(m, RunFacts{0, {}});

    ASSERT_EQ(r["screen"]["text"].size(), 25u);
    ASSERT_EQ(r["screen"]["fg"].size(), 25u);
    ASSERT_EQ(r["screen"]["bg"].size(), 25u);
    for (int row = 0; row < 25; ++row) {
        EXPECT_EQ(code_points(r["screen"]["text"][row]), 80u) << row;
        EXPECT_EQ(r["screen"]["fg"][row].get<std::string>().size(), 80u) << row;
        EXPECT_EQ(r["screen"]["bg"][row].get<std::string>().size(), 80u) << row;
    }
    // substr counts bytes, not cells: two blanks, three bytes for the corner and one for A make 6.
    // The colour strings hold one hexadecimal digit per cell, so 14 reads as E there.
    EXPECT_EQ(r["screen"]["text"][1].get<std::string>().substr(0, 6), "  ╔A");
    EXPECT_EQ(r["screen"]["fg"][1].get<std::string>().substr(0, 5), "77EE7");
    EXPECT_EQ(r["screen"]["bg"][1].get<std::string>().substr(0, 5), "00110");
    EXPECT_EQ(r["cursor"]["col"], 5);
    EXPECT_EQ(r["cursor"]["row"], 2);
    EXPECT_EQ(r["cursor"]["visible"], false);
    EXPECT_EQ(r["cursor"]["start_line"], 0x20);
    EXPECT_EQ(r["cursor"]["end_line"], 0x00);
    EXPECT_EQ(r["colours"]["fg"], 14);
    EXPECT_EQ(r["colours"]["bg"], 1);
    EXPECT_EQ(r["scrolled"], false);
    EXPECT_EQ(screen_rows(c), r["screen"]["text"].get<std::vector<std::string>>());
}

// Fault: protocol errors kept by the machine but left out of the report, or
// reported as something other than a list of strings.
TEST_F(ReportTest, ProtocolErrorsAreAListOfStrings) {
    EXPECT_EQ(build_report(m, RunFacts{0, {}})["guest_errors"], json::array());
    m.out(0x62, 0x5A);  // a data byte with no program pass open
    // The second byte differs from the first but joins the same entry: the message keeps the first
    // value, 5Ah, and counts both.
    m.out(0x62, 0x5B);
    const json r = build_report(m, RunFacts{0, {}});
    ASSERT_EQ(r["guest_errors"].size(), 1u);
    const std::string e = r["guest_errors"][0].get<std::string>();
    EXPECT_NE(e.find("out 62h, 5Ah"), std::string::npos) << e;
    EXPECT_NE(e.find("(2 times)"), std::string::npos) << e;
    EXPECT_EQ(r["ec"]["timing"], "instant");
    EXPECT_EQ(r["ec"]["timing_seed"], 1);
}

TEST_F(ReportTest, AScrollIsReported) {
    sim::Console& c = m.console();
    // Row 25 is the last one, so the line feed has no row to move to and the screen must scroll.
    c.go_to(1, 25);
    c.put_char('\n');
    const json r = build_report(m, RunFacts{0, {}});
    EXPECT_EQ(r["scrolled"], true);
    EXPECT_GE(r["scrolls"], 1);
}

TEST_F(ReportTest, FlashIsSummedAndCountedPerBlock) {
    const json r = build_report(m, RunFacts{0, {}});
    EXPECT_EQ(r["flash"]["size"], 192 * 1024);
    EXPECT_EQ(r["flash"]["erases"], json::array({0, 0, 0}));
    EXPECT_EQ(r["flash"]["programs"], json::array({0, 0, 0}));
    EXPECT_EQ(r["flash"]["reads"], json::array({0, 0, 0}));
    EXPECT_EQ(r["ec"]["flash_mode"], false);
    EXPECT_EQ(r["ec"]["flash_id_reads"], 0);
    // This ties the reported digest to the machine's flash. Both sides may share one hash routine,
    // so the fixed digest in the next test is what checks the hash itself.
    EXPECT_EQ(r["flash"]["sha256"], sha256_hex(m.flash()));
}

// Fault: the controller's state after the run reported from the start
// values, or a key after the run reported as arriving whatever holds the
// controller. Each row puts the machine in a state and reads the report.
TEST(ReportKeyboard, CommandByteMouseAndAKeyAfterTheRun) {
    struct Row {
        const char* name;
        uint8_t cb_before;
        std::vector<std::pair<uint16_t, uint8_t>> writes;  // port, byte, 20 ms apart
        uint8_t cb_after;
        bool mouse_if, reporting, key;
    };
    const Row rows[] = {
        {"untouched", 0x47, {}, 0x47, true, false, true},
        {"found with the mouse interface off", 0x61, {}, 0x61, false, false, true},
        {"mouse interface enabled", 0x61, {{0x64, 0xA8}}, 0x41, true, false, true},
        {"mouse told to report", 0x47, {{0x64, 0xD4}, {0x60, 0xF4}}, 0x47, true, true, true},
        // IRQ1 masked: the key stays in the controller.
        {"keyboard interrupt masked", 0x47, {{0x21, 0xBA}}, 0x47, true, false, false},
        {"keyboard interface disabled", 0x47, {{0x64, 0xAD}}, 0x57, true, false, false},
    };
    for (const Row& row : rows) {
        sim::Config cfg;
        cfg.kbc_command_byte = row.cb_before;
        sim::Machine m(cfg);
        for (auto [port, v] : row.writes) {
            m.out(port, v);
            m.wait_ms(20);
        }
        const json r = build_report(m, RunFacts{0, {}});
        EXPECT_EQ(r["keyboard"]["command_byte_before"], row.cb_before) << row.name;
        EXPECT_EQ(r["keyboard"]["command_byte_after"], row.cb_after) << row.name;
        EXPECT_EQ(r["mouse"]["interface_enabled"], row.mouse_if) << row.name;
        EXPECT_EQ(r["mouse"]["reporting"], row.reporting) << row.name;
        EXPECT_EQ(r["keyboard"]["key_reaches_bios"], row.key) << row.name;
    }
}

TEST(Sha256, MatchesAKnownDigest) {
    // SHA-256 of 128 KB of FFh, the blank flash (computed independently).
    EXPECT_EQ(sha256_hex(std::vector<uint8_t>(128 * 1024, 0xFF)),
              "b5a41c3758763bbec72769fab4a2533bf2db0b6312d93d25a695f9e4b9e02260");
    EXPECT_EQ(sha256_hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_F(ReportTest, TheEmulatedPcAddsItsInstructionCount) {
    // A RunFacts with an instruction count adds the "cpu" object; with {} in its place the object
    // is left out, as the bus test checks.
    const json r = build_report(m, RunFacts{1, 123456789ull});
    EXPECT_EQ(r["cpu"]["instructions"], 123456789ull);
}

}  // namespace
}  // namespace vsim
