// The EC in its normal mode: status bits, identity replies, timing, faults.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "sim/faults.h"
#include "tests/sim/bus.h"

namespace {

using namespace simtest;

struct IdCase {
    const char* name;
    std::string version, project;
};

class Identity : public ::testing::TestWithParam<IdCase> {};

// Locks out replies that lose, add or reorder bytes, miss the "$", or come
// slower than one status read and one data read per byte.
TEST_P(Identity, RepliesByteByByteEndedByDollar) {
    const IdCase& c = GetParam();
    sim::Config cfg;
    cfg.ec_version = c.version;
    cfg.ec_project = c.project;
    Bus b(cfg);
    for (auto [cmd, text] : {std::pair{0x93, c.version}, std::pair{0x92, c.project}}) {
        b.ec_cmd(static_cast<uint8_t>(cmd));
        uint64_t t0 = b.now();
        std::string got;
        for (size_t k = 0; k <= text.size(); ++k) {
            ASSERT_EQ(b.in(ECMD)&OBF, OBF) << "byte " << k << " waits at once";
            got += static_cast<char>(b.in(EDATA));
        }
        EXPECT_EQ(got, text + "$");
        EXPECT_EQ(b.now() - t0, 2 * (text.size() + 1));
        EXPECT_EQ(b.in(ECMD)&OBF, 0) << "nothing after the $";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Identity,
    ::testing::Values(IdCase{"defaults", "07", "LX401"}, IdCase{"empty", "", ""},
                      IdCase{"long", "12345678901234567890", "ABCDEFGHIJKLMNOPQRS"},
                      IdCase{"zero_inside",
                             std::string("1\0"
                                         "2",
                                         3),
                             std::string("\xFF", 1)},
                      IdCase{"dollar_inside", "1$2", "$"}),
    [](const auto& tc) { return std::string(tc.param.name); });

// Locks out stale bytes that are not there at the start, come out of order,
// wait for a status read, or outlive a new command (the rest of them) or
// vanish with it (the one already in the buffer).
TEST(Ec, StaleBytesWaitOneAtATimeAndACommandEndsAllButTheBufferedOne) {
    Bus b(with({"stale-ec=24,37,FF"}));
    EXPECT_EQ(b.in(EDATA), 0x24) << "in the buffer at the start";
    EXPECT_EQ(b.in(EDATA), 0x37) << "the next offered by the next access";
    EXPECT_EQ(b.in(ECMD)&OBF, OBF);
    EXPECT_EQ(b.in(EDATA), 0xFF);
    EXPECT_EQ(b.in(ECMD)&OBF, 0) << "three bytes, then nothing";

    Bus c(with({"stale-ec=24,37,FF"}));
    c.ec_cmd(0x93);
    EXPECT_EQ(c.ec_reply(), "$") << "the buffered byte stays";
    EXPECT_EQ(c.ec_reply(), "07$") << "the rest of the stale reply is gone";
}

// Locks out an EC that answers commands it does not know, or flash commands
// outside its flash mode.
TEST(Ec, IgnoresUnknownAndFlashCommandsInNormalMode) {
    Bus b;
    for (uint8_t cmd : {0x00, 0x04, 0x03, 0x55, 0xFE}) {
        b.ec_cmd(cmd);
        b.m.wait_ms(10);
        EXPECT_EQ(b.in(ECMD)&OBF, 0) << std::hex << int(cmd);
    }
    EXPECT_FALSE(b.m.ec_flash_mode());
    EXPECT_FALSE(b.m.ec_flash_commands_seen());
    EXPECT_EQ(b.m.ec_commands(), (std::vector<uint8_t>{0x00, 0x04, 0x03, 0x55, 0xFE}));
}

// Locks out an EC that takes a byte slower than by the next access (a ready
// EC costs a status read and a transfer per byte), and a command flag
// (bit 3) that does not follow the port written.
TEST(Ec, TakesEachByteByTheNextAccessAndBit3FollowsThePort) {
    Bus b;
    b.out(ECMD, 0x55);
    EXPECT_EQ(b.in(ECMD), 0x08);
    b.out(EDATA, 0x00);
    EXPECT_EQ(b.in(ECMD), 0x00);
    b.out(ECMD, 0x55);
    b.out(ECMD, 0x66);
    EXPECT_EQ(b.m.ec_commands(), (std::vector<uint8_t>{0x55, 0x55, 0x66}));
    EXPECT_EQ(b.m.ec_bytes_dropped(), 0u);
}

// Locks out an absent EC that drives the bus or takes bytes.
TEST(Ec, AbsentEcFloatsAtFF) {
    Bus b(with({"ec-absent"}));
    b.out(ECMD, 0x93);
    EXPECT_EQ(b.in(ECMD), 0xFF);
    EXPECT_EQ(b.in(EDATA), 0xFF);
    EXPECT_TRUE(b.m.ec_commands().empty());
}

struct SlowCase {
    const char* name;
    uint32_t ms;
};

class EcSlow : public ::testing::TestWithParam<SlowCase> {};

// Locks out a slow EC whose first or later reply bytes come on time.
TEST_P(EcSlow, EachReplyByteComesThatLate) {
    uint32_t ms = GetParam().ms;
    Bus b(with({"ec-slow=" + std::to_string(ms)}));
    b.ec_cmd(0x93);
    for (char expect : std::string("07$")) {
        EXPECT_EQ(b.poll(ECMD, OBF, true), ms * 1000u + 1) << "status reads until the byte";
        EXPECT_EQ(static_cast<char>(b.in(EDATA)), expect);
    }
}

INSTANTIATE_TEST_SUITE_P(Delays, EcSlow,
                         ::testing::Values(SlowCase{"none", 0}, SlowCase{"ms_2", 2},
                                           SlowCase{"ms_5", 5}),
                         [](const auto& tc) { return std::string(tc.param.name); });

// Locks out a new command that still gets the rest of an old reply; the
// byte already in the output buffer stays there until it is read.
TEST(Ec, NewCommandDropsTheRestOfAReply) {
    Bus b;
    b.ec_cmd(0x92);
    EXPECT_EQ(b.ec_read(), 'L');
    b.ec_cmd(0x93);  // its status read saw 'X' offered
    EXPECT_EQ(b.ec_reply(), "X07$");
}

// Locks out an EC that drops a reply byte still on its way when the next
// command comes (the kinder behaviour a real output buffer does not have),
// one that keeps more of the old reply than that byte, and one whose held
// byte takes the lateness off the next reply. Each row: a late byte of the
// first command, the second command sent before it comes, and what the
// host then reads.
TEST(Ec, AByteOnItsWayStaysForTheHostAfterANewCommand) {
    struct Row {
        const char* name;
        const char* fault;
        uint8_t first;            // 04h: in flash mode
        std::string read_before;  // what the host reads of the first reply
        uint8_t second;           // sent 100 ms after the first
        std::string want;         // what the host reads after the second
        uint64_t held_ms;         // when the held byte is there, after the first command
    };
    const Row rows[] = {
        // The maker code 3.1 s late and CMD_FLASH_EXIT before it: it still comes.
        {"maker code behind the exit", "ec-late=04:1:3100", 0x04, "", 0xFE, "\xEF", 3100},
        // The version's first byte late: it comes after the project's reply,
        // and the rest of the version is dropped.
        {"version behind the project", "ec-late=93:1:500", 0x93, "", 0x92, "LX401$0", 500},
        // Its second byte late: the first is read, the late one comes at its time.
        {"second byte of the version", "ec-late=93:2:500", 0x93, "0", 0x92, "LX401$7", 500},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Bus b(with({r.fault}));
        if (r.first == 0x04) b.ec_cmd(0xDC);
        const uint64_t t0 = b.now();
        b.ec_cmd(r.first);
        for (char c : r.read_before) EXPECT_EQ(b.ec_read(), uint8_t(c));
        b.m.advance_us(100'000 - (b.now() - t0));
        ASSERT_EQ(b.in(ECMD)&OBF, 0) << "the late byte is not there yet";
        b.ec_cmd(r.second);
        std::string got;
        while (got.size() < r.want.size()) got += char(b.ec_read());
        EXPECT_EQ(got, r.want);
        EXPECT_GE(b.now() - t0, r.held_ms * 1000) << "the held byte came early";
        EXPECT_LT(b.now() - t0, r.held_ms * 1000 + 100) << "the held byte came late";
        b.m.advance_us(10'000);
        EXPECT_EQ(b.in(ECMD)&OBF, 0) << "nothing more of the first reply";
    }
}

// Locks out a held byte that, once read, lets the next reply's late byte
// come on time: the maker code 7 s late twice, the second asked before the
// first came; the first is read when it comes, the second 7 s after it was
// asked.
TEST(Ec, AHeldByteLeavesTheNextLateByteLate) {
    Bus b(with({"ec-late=04:1:7000*"}));
    b.ec_cmd(0xDC);
    const uint64_t t0 = b.now();
    b.ec_cmd(0x04);
    b.m.advance_us(3'000'000);
    const uint64_t t1 = b.now();
    b.ec_cmd(0x04);
    EXPECT_EQ(b.ec_read(), 0xEF);
    EXPECT_NEAR(double(b.now() - t0), 7e6, 100);
    EXPECT_EQ(b.ec_read(), 0xEF);
    EXPECT_NEAR(double(b.now() - t1), 7e6, 100);
}

}  // namespace

// ---------------------------------------------------------------- batched polls
namespace {

// Counts every access it is handed and, when asked to, lets the machine
// count the status polls instead.
struct Watch : sim::Observer {
    explicit Watch(bool count) : count_polls(count) {}
    void on_port(uint64_t, bool, uint16_t port, uint8_t) override { ++handed[port]; }
    sim::PollCounts* poll_counts() override { return count_polls ? &polls : nullptr; }
    bool count_polls;
    sim::PollCounts polls;
    std::map<uint16_t, uint64_t> handed;
};

struct PollCase {
    const char* name;
    std::vector<std::string> faults;
    void (*before)(sim::Machine&);  // brings the EC to the wait
    uint32_t polls;
};

// Locks out a batched poll that reads a different number of times, moves
// the clock otherwise, skips a change of the status (the erase ends, the
// EC takes the byte) or hides polls from an observer that wants each one:
// Machine::poll against the very loop of in() it stands for, on two
// machines alike.
TEST(EcPoll, BatchedPollIsTheLoopOfReadsItStandsFor) {
    const auto erase = [](sim::Machine& m) {
        for (uint8_t b : {0xDC, 0x01, 0xD8, 0x00, 0x00, 0x00}) {
            while (m.in(0x66) & 0x02) {
            }
            m.out(0x66, b);
        }
    };
    const PollCase cases[] = {
        {"absent EC, bound runs out", {"ec-absent"}, [](sim::Machine&) {}, 16'000'000},
        {"hung EC, bound runs out",
         {"ec-hang=0"},
         [](sim::Machine& m) { m.out(0x66, 0xDC); },
         1'000'000},
        {"erase ends within the bound", {}, erase, 16'000'000},
        {"erase outlasts the bound", {}, erase, 1'000},
        {"idle EC, the first read", {}, [](sim::Machine&) {}, 16'000'000},
    };
    for (const PollCase& c : cases) {
        for (bool count : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (count ? ", polls counted" : ", polls handed over"));
            sim::Config cfg;
            cfg.erase_ms = 40;
            for (const std::string& f : c.faults) sim::apply_fault(cfg, f);
            sim::Machine a(cfg), b(cfg);
            c.before(a);
            c.before(b);
            Watch wa(count), wb(count);
            a.add_observer(&wa);
            b.add_observer(&wb);
            const uint8_t got = a.poll(0x66, 0x02, c.polls);
            uint8_t want;
            uint32_t left = c.polls;
            do {
                want = b.in(0x66);
            } while ((want & 0x02) && --left);
            EXPECT_EQ(got, want);
            EXPECT_EQ(a.now_us(), b.now_us());
            EXPECT_EQ(a.stats().port_reads, b.stats().port_reads);
            EXPECT_EQ(wa.polls.ec, wb.polls.ec);
            EXPECT_EQ(wa.handed, wb.handed);
            a.remove_observer(&wa);
            b.remove_observer(&wb);
        }
    }
}

}  // namespace
