// The EC's flash mode and the serial NOR flash behind it.
#include <gtest/gtest.h>

#include "tests/sim/bus.h"

namespace {

using namespace simtest;

constexpr uint32_t KB64 = 65536;
constexpr uint8_t OLD = 0x5A;  // start contents: neither erased nor zeroed

sim::Config flash_config(std::vector<std::string> faults = {}, uint8_t spi_id = 0xEF) {
    sim::Config c = with(std::move(faults));
    c.spi_id = spi_id;
    c.flash_in.assign(128 * 1024, OLD);
    return c;
}

struct Flash : Bus {
    explicit Flash(sim::Config cfg = flash_config()) : Bus(std::move(cfg)) {}
    void enter() { ec_cmd(0xDC); }
    uint8_t id() {
        ec_cmd(0x04);
        return ec_read();
    }
    void erase(uint8_t block, uint8_t op = 0xD8) {
        for (uint8_t v : {uint8_t(0x01), op, block, uint8_t(0), uint8_t(0)}) ec_cmd(v);
    }
    void program(uint8_t block, uint8_t op, const std::vector<uint8_t>& data) {
        for (uint8_t v : {uint8_t(0x02), op, block, uint8_t(0), uint8_t(0)}) ec_cmd(v);
        for (uint8_t d : data) ec_data(d);
    }
    std::vector<uint8_t> read(uint8_t block) {
        ec_cmd(0x03);
        ec_cmd(block);
        std::vector<uint8_t> v(KB64);
        for (uint8_t& d : v) d = ec_read();
        return v;
    }
    std::vector<uint8_t> block(uint32_t n) const {
        return {m.flash().begin() + n * KB64, m.flash().begin() + (n + 1) * KB64};
    }
};

std::vector<uint8_t> pattern() {
    std::vector<uint8_t> v(KB64);
    for (uint32_t k = 0; k < KB64; ++k) v[k] = static_cast<uint8_t>(k * 7 + 3);
    return v;
}

std::vector<uint8_t> filled(uint8_t v) {
    return std::vector<uint8_t>(KB64, v);
}

// ---------------------------------------------------------------- mode and identity

// Locks out a maker code taken from the wrong place, uncounted ID reads, and
// identity commands answered in flash mode.
TEST(FlashMode, EnterIdAndExit) {
    Flash f(flash_config({}, 0xBF));
    f.enter();
    EXPECT_TRUE(f.m.ec_flash_mode());
    EXPECT_TRUE(f.m.ec_flash_commands_seen());
    EXPECT_EQ(f.id(), 0xBF);
    EXPECT_EQ(f.id(), 0xBF);
    EXPECT_EQ(f.m.ec_flash_id_reads(), 2u);
    f.ec_cmd(0x93);
    f.m.wait_ms(10);
    EXPECT_EQ(f.in(ECMD)&OBF, 0) << "no identity in flash mode";
    f.ec_cmd(0xFE);
    EXPECT_FALSE(f.m.ec_flash_mode());
    f.ec_cmd(0x93);
    EXPECT_EQ(f.ec_reply(), "07$");
}

// ---------------------------------------------------------------- erase

struct EraseCase {
    const char* name;
    uint32_t erase_ms;
    uint8_t op, block;
    bool erases;
};

class Erase : public ::testing::TestWithParam<EraseCase> {};

// Locks out an erase that does not hold the input buffer for its time, that
// touches another Block, or that a wrong opcode triggers.
TEST_P(Erase, SetsTheBlockToFFAndHoldsIbfMeanwhile) {
    const EraseCase& c = GetParam();
    sim::Config cfg = flash_config();
    cfg.erase_ms = c.erase_ms;
    Flash f(cfg);
    f.enter();
    f.erase(c.block, c.op);
    uint64_t done = f.now();
    uint64_t polls = f.poll(ECMD, IBF, false);
    uint32_t target = c.block % 2;
    EXPECT_EQ(polls, c.erases ? c.erase_ms * 1000u : 1u);
    EXPECT_EQ(f.now() - done, polls);
    EXPECT_EQ(f.block(target), filled(c.erases ? 0xFF : OLD));
    EXPECT_EQ(f.block(1 - target), filled(OLD));
    EXPECT_EQ(f.m.flash_counts().erases[target], 1u);
}

INSTANTIATE_TEST_SUITE_P(Table, Erase,
                         ::testing::Values(EraseCase{"block0", 600, 0xD8, 0, true},
                                           EraseCase{"block1_slow", 2500, 0xD8, 1, true},
                                           EraseCase{"block_wraps", 5, 0xD8, 3, true},
                                           EraseCase{"sector_op_ignored", 600, 0x20, 0, false}),
                         [](const auto& tc) { return std::string(tc.param.name); });

// Locks out an EC that takes bytes in the middle of an erase.
TEST(Erase, BytesWrittenDuringTheEraseAreLost) {
    Flash f;
    f.enter();
    f.erase(0);
    f.out(ECMD, 0x04);
    f.out(EDATA, 0x00);
    EXPECT_EQ(f.m.ec_bytes_dropped(), 2u);
    EXPECT_EQ(f.m.ec_flash_id_reads(), 0u);
}

// ---------------------------------------------------------------- program

struct ProgCase {
    const char* name;
    uint8_t spi_id, op;
    bool takes;
};

class Program : public ::testing::TestWithParam<ProgCase> {};

// Locks out a chip that honours the other program opcode (a wrong SpiID
// choice must fail verification) and programming that does more than AND.
TEST_P(Program, OnlyTheChipsOwnOpcodeProgramsAndItOnlyClearsBits) {
    const ProgCase& c = GetParam();
    Flash f(flash_config({}, c.spi_id));
    f.enter();
    std::vector<uint8_t> data = pattern();
    f.program(0, c.op, data);  // not erased first: old AND data
    std::vector<uint8_t> expect(KB64);
    for (uint32_t k = 0; k < KB64; ++k) expect[k] = c.takes ? (OLD & data[k]) : OLD;
    EXPECT_EQ(f.block(0), expect);
    EXPECT_EQ(f.read(0), expect);
    EXPECT_EQ(f.block(1), filled(OLD));
    EXPECT_EQ(f.m.flash_counts().programs[0], 1u);
    EXPECT_EQ(f.m.flash_counts().reads[0], 1u);
}

INSTANTIATE_TEST_SUITE_P(Table, Program,
                         ::testing::Values(ProgCase{"sst_aai", 0xBF, 0xAD, true},
                                           ProgCase{"sst_page_refused", 0xBF, 0x02, false},
                                           ProgCase{"winbond_page", 0xEF, 0x02, true},
                                           ProgCase{"winbond_aai_refused", 0xEF, 0xAD, false},
                                           ProgCase{"maker_00", 0x00, 0x02, true},
                                           ProgCase{"maker_ff", 0xFF, 0x02, true}),
                         [](const auto& tc) { return std::string(tc.param.name); });

// Locks out a program and verify pass that costs more than two accesses per
// byte against a ready EC.
TEST(Program, ReadyEcCostsTwoAccessesPerByte) {
    Flash f;
    f.enter();
    f.erase(0);
    f.poll(ECMD, IBF, false);
    uint64_t t0 = f.now();
    f.program(0, 0x02, pattern());
    f.read(0);
    // 5 + 2 command bytes (status + write each) and 2 x 65,536 data bytes.
    EXPECT_EQ(f.now() - t0, 2u * (5 + 2) + 4u * KB64);
}

// Locks out a command byte that does not end an unfinished program pass.
TEST(Program, CommandByteEndsAnUnfinishedPass) {
    Flash f;
    f.enter();
    f.erase(0);
    f.program(0, 0x02, std::vector<uint8_t>(100, 0x00));
    f.ec_cmd(0x55);
    for (int k = 0; k < 10; ++k) f.ec_data(0x00);
    EXPECT_EQ(f.m.flash()[99], 0x00);
    EXPECT_EQ(f.m.flash()[100], 0xFF);
}

// ---------------------------------------------------------------- faults

// Locks out verify-fail counting the wrong passes or leaving no difference.
TEST(FlashFaults, VerifyFailSpoilsTheFirstNPasses) {
    Flash f(flash_config({"verify-fail=2"}));
    f.enter();
    std::vector<uint8_t> data = pattern();
    for (int pass = 0; pass < 3; ++pass) {
        f.erase(0);
        f.program(0, 0x02, data);
        EXPECT_EQ(f.read(0) == data, pass == 2) << "pass " << pass;
    }
}

// Locks out a stuck bit that programs after all, or one at the wrong place.
TEST(FlashFaults, StuckBitNeverProgramsToZero) {
    const struct {
        const char* fault;
        uint32_t addr;
        uint8_t stays;
    } cases[] = {
        {"stuck-bit=0x1234", 0x1234, 0x01},  // bit 0 unless one is named
        {"stuck-bit=0x1234:0", 0x1234, 0x01},
        {"stuck-bit=0x77:7", 0x77, 0x80},
        {"stuck-bit=300:3", 300, 0x08},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        Flash f(flash_config({c.fault}));
        f.enter();
        f.erase(0);
        f.program(0, 0x02, filled(0x00));
        std::vector<uint8_t> expect = filled(0x00);
        expect[c.addr] = c.stays;
        EXPECT_EQ(f.block(0), expect);
    }
}

// Locks out a write-protected chip that erases or programs after all.
TEST(FlashFaults, ProtectedChipKeepsItsContents) {
    Flash f(flash_config({"spi-protected"}));
    f.enter();
    f.erase(0);
    f.program(0, 0x02, filled(0x00));
    EXPECT_EQ(f.block(0), filled(OLD));
    EXPECT_EQ(f.read(0), filled(OLD));
    EXPECT_EQ(f.m.flash_counts().erases[0], 1u);
    EXPECT_EQ(f.m.flash_counts().programs[0], 1u);
}

// Locks out a program instruction that follows the maker code after all,
// and a byte-program chip that takes a whole page per instruction.
TEST(FlashFaults, SpiProgramFixesTheInstructionWhateverTheMakerCode) {
    const struct {
        sim::SpiProgram kind;
        uint8_t spi_id, op;
        bool takes;
        bool first_of_page_only;
    } cases[] = {
        {sim::SpiProgram::aai, 0xEF, 0xAD, true, false},
        {sim::SpiProgram::aai, 0xEF, 0x02, false, false},
        {sim::SpiProgram::page, 0xBF, 0x02, true, false},
        {sim::SpiProgram::page, 0xBF, 0xAD, false, false},
        {sim::SpiProgram::byte, 0xEF, 0x02, true, true},
        {sim::SpiProgram::byte, 0xBF, 0xAD, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.kind)) + " op " + std::to_string(c.op));
        sim::Config cfg = flash_config({}, c.spi_id);
        cfg.spi_program = c.kind;
        Flash f(cfg);
        f.enter();
        f.erase(0);
        f.program(0, c.op, filled(0x00));
        std::vector<uint8_t> expect = filled(0xFF);
        for (uint32_t k = 0; k < KB64; ++k)
            if (c.takes && (!c.first_of_page_only || k % 256 == 0)) expect[k] = 0x00;
        EXPECT_EQ(f.block(0), expect);
    }
}

// ---------------------------------------------------------------- EC hiccups

// Locks out an unasked byte that comes at the wrong point (before the reply
// it follows, before the command's arguments are in), one that comes again
// in the once-only form, and one missing in the every-time form.
TEST(EcHiccups, ExtraByteComesBehindTheCommandAndItsReply) {
    struct Case {
        const char* fault;
        uint8_t cmd;
        bool second_too;  // the next taking of the command brings one again
    };
    for (const Case& c : {Case{"ec-extra=DC:A1", 0xDC, false}, Case{"ec-extra=04:A1", 0x04, false},
                          Case{"ec-extra=01:A1", 0x01, false}, Case{"ec-extra=03:A1", 0x03, false},
                          Case{"ec-extra=03:A1*", 0x03, true}}) {
        SCOPED_TRACE(c.fault);
        Flash f(flash_config({c.fault}));
        const int passes = c.cmd == 0xDC ? 1 : 2;  // flash mode is entered once
        f.enter();
        for (int pass = 0; pass < passes; ++pass) {
            SCOPED_TRACE(pass);
            switch (c.cmd) {
                case 0x04:
                    EXPECT_EQ(f.id(), 0xEF);
                    break;
                case 0x01:
                    f.ec_cmd(0x01);
                    f.ec_cmd(0xD8);
                    EXPECT_EQ(f.in(ECMD)&OBF, 0) << "the address is still to come";
                    for (uint8_t v : {0x00, 0x00, 0x00}) f.ec_cmd(v);
                    break;
                case 0x03:
                    f.ec_cmd(0x03);
                    EXPECT_EQ(f.in(ECMD)&OBF, 0) << "the Block number is still to come";
                    f.ec_cmd(0x00);
                    for (uint32_t k = 0; k < KB64; ++k) ASSERT_EQ(f.ec_read(), OLD) << k;
                    break;
            }
            f.m.wait_ms(1);
            const bool hit = pass == 0 || c.second_too;
            ASSERT_EQ((f.in(ECMD)&OBF) != 0, hit);
            if (hit) {
                EXPECT_EQ(f.in(EDATA), 0xA1);
            }
            f.m.wait_ms(1);
            EXPECT_EQ(f.in(ECMD)&OBF, 0) << "one byte";
        }
    }
}

// Locks out a late byte that is not the Nth of its reply, comes not as late
// as asked, or comes late again in the once-only form.
TEST(EcHiccups, LateByteIsTheNthOfTheReply) {
    struct Case {
        const char* fault;
        uint32_t late_index;  // 0-based in the read-back
        bool second_too;
    };
    for (const Case& c :
         {Case{"ec-late=03:1:250", 0, false}, Case{"ec-late=03:700:250", 699, false},
          Case{"ec-late=03:65536:250*", 65535, true}}) {
        SCOPED_TRACE(c.fault);
        Flash f(flash_config({c.fault}));
        f.enter();
        for (int pass = 0; pass < 2; ++pass) {
            f.ec_cmd(0x03);
            f.ec_cmd(0x00);
            uint32_t late = 0;
            for (uint32_t k = 0; k < KB64; ++k) {
                const uint64_t polls = f.poll(ECMD, OBF, true);
                if (polls > 1000) {
                    EXPECT_EQ(k, c.late_index) << "pass " << pass;
                    EXPECT_GE(polls, 250'000u);
                    EXPECT_LE(polls, 250'003u);
                    ++late;
                }
                f.in(EDATA);
            }
            EXPECT_EQ(late, pass == 0 || c.second_too ? 1u : 0u) << "pass " << pass;
        }
    }
}

// Locks out a lost byte that the EC still acts on, one that keeps IBF set,
// and a count that does not start at the command.
TEST(EcHiccups, LostByteIsTakenAndIgnored) {
    Flash f(flash_config({"ec-lost=02:6"}));
    f.enter();
    f.erase(0);
    std::vector<uint8_t> data = pattern();
    f.program(0, 0x02, data);  // four argument bytes, data byte 0, then data byte 1 is lost
    EXPECT_EQ(f.in(ECMD)&IBF, 0);
    std::vector<uint8_t> expect(KB64, 0xFF);
    expect[0] = data[0];
    for (uint32_t k = 2; k < KB64; ++k) expect[k - 1] = data[k];
    EXPECT_EQ(f.block(0), expect) << "the rest lands one byte early, the last is missing";
    f.erase(0);
    f.program(0, 0x02, data);
    EXPECT_EQ(f.block(0), data) << "once only";
}

struct BusyCase {
    const char* fault;
    void (*send)(Flash&);  // the command the hold follows, with its argument bytes
    uint64_t first_ms;     // the input buffer held after it, the first time
    uint64_t second_ms;    // ... and the second time
};

// Locks out a hold that starts before the command's last argument byte, one
// shorter than asked or cut by the erase's own time, a reply offered while
// the EC is busy, and a once-only hold that comes back.
TEST(EcHiccups, BusyHoldsTheInputBufferAfterTheCommandAndItsArguments) {
    const BusyCase cases[] = {
        {"ec-busy=01:2000", [](Flash& f) { f.erase(0); }, 2000, 600},
        {"ec-busy=01:2000*", [](Flash& f) { f.erase(0); }, 2000, 2000},
        {"ec-busy=01:100", [](Flash& f) { f.erase(0); }, 600, 600},  // the erase is longer
        {"ec-busy=03:1500", [](Flash& f) { f.ec_cmd(0x03), f.ec_cmd(0); }, 1500, 0},
        {"ec-busy=04:40*", [](Flash& f) { f.ec_cmd(0x04); }, 40, 40},
    };
    for (const BusyCase& c : cases) {
        SCOPED_TRACE(c.fault);
        Flash f(flash_config({c.fault}));
        f.enter();
        for (uint64_t ms : {c.first_ms, c.second_ms}) {
            c.send(f);
            const uint64_t polls = f.poll(ECMD, IBF, false);
            EXPECT_GE(polls, ms * 1000);
            EXPECT_LE(polls, ms * 1000 + 2);
            // Whatever reply the command has is offered only now.
            f.m.wait_ms(1);
            f.ec_cmd(0xFE);
            f.enter();
        }
    }
}

// Locks out a wrong first maker code that stays, or that never comes.
TEST(FlashMode, FlashIdOnceGivesItsByteFirstThenTheChipsCode) {
    Flash f(flash_config({"flash-id-once=BF"}, 0xEF));
    f.enter();
    EXPECT_EQ(f.id(), 0xBF);
    EXPECT_EQ(f.id(), 0xEF);
    EXPECT_EQ(f.id(), 0xEF);
}

struct HangCase {
    const char* name;
    int64_t after;        // ec-hang=N
    uint32_t bytes_sent;  // before the EC stops taking input
};

class EcHang : public ::testing::TestWithParam<HangCase> {};

// Locks out a hung EC that takes input again, or hangs after the wrong byte.
TEST_P(EcHang, TakesNoByteAfterN) {
    const HangCase& c = GetParam();
    Flash f(flash_config({"ec-hang=" + std::to_string(c.after)}));
    f.enter();
    uint32_t sent = 0;
    for (; sent < 10; ++sent) {
        if (f.poll(ECMD, IBF, false, 100000) == 100000) break;
        f.out(ECMD, 0x04);
        f.in(EDATA);
    }
    EXPECT_EQ(sent, c.bytes_sent);
    f.m.wait_ms(60000);
    EXPECT_NE(f.in(ECMD)&IBF, 0);
    EXPECT_EQ(f.m.ec_flash_id_reads(), c.bytes_sent);
}

INSTANTIATE_TEST_SUITE_P(Table, EcHang,
                         ::testing::Values(HangCase{"at_once", 0, 0}, HangCase{"after_1", 1, 1},
                                           HangCase{"after_3", 3, 3}),
                         [](const auto& tc) { return std::string(tc.param.name); });

}  // namespace
