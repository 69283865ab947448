// The emulated PC's own duties, which the differential suite cannot show: a
// service it does not serve stops the run and names it, the command tail
// reaches the program's argc/argv, and a file read lands in a buffer of
// another segment. The small programs run only inside the emulator.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "sim/machine.h"
#include "tests/pcemu/images.h"
#include "tests/support/images.h"
#include "tests/support/temp_dir.h"
#include "tools/pcemu/pcemu.h"

namespace {

using testing::HasSubstr;

constexpr uint16_t kProbePort = 0xE9;  // where the test programs report

std::string program(const char* name) {
    return std::string(PCEMU_PROGRAMS_DIR) + "/" + name;
}

// The bytes a program writes to the probe port, and when.
class ProbeLog : public sim::Observer {
  public:
    void on_port(uint64_t us, bool is_write, uint16_t port, uint8_t value) override {
        if (!is_write || port != kProbePort) return;
        bytes.push_back(value);
        times.push_back(us);
    }
    std::vector<uint8_t> bytes;
    std::vector<uint64_t> times;
};

// ---------------------------------------------------------------- services
// Locks out a service the harness does not serve being skipped silently (the
// program would run on with stale registers), and a runaway program hanging
// the run.
TEST(PcemuFaults, UnservedServiceOrRunawayStopsTheRunNamingIt) {
    struct Case {
        const char* choice;  // SERVICES.COM's argument
        uint64_t bound;
        const char* message;
    } cases[] = {
        {"d", 100000, "unserved INT 21h function 09h"},
        {"b", 100000, "unserved INT 13h at"},
        {"t", 100000, "unserved INT 10h function 0Eh"},
        {"k", 100000, "unserved INT 16h function 02h"},
        {"e", 100000, "CPU exception 00h (divide error)"},
        {"l", 100000, "runaway program: no exit after 100000 instructions"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        sim::Machine m{sim::Config{}};
        try {
            pcemu::run(m, program("SERVICES.COM"), {c.choice}, c.bound);
            ADD_FAILURE() << "the program ran to its exit";
        } catch (const pcemu::Fault& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.message));
        }
    }
}

// Locks out a program without the DOS console's state block being run with
// colours nobody keeps: the emulated PC refuses it before its first
// instruction, and says why. The same program with the block runs to its
// exit.
TEST(PcemuFaults, ProgramWithoutTheConsoleBlockIsRefusedNamingIt) {
    const testsupport::TempDir dir;
    const std::vector<uint8_t> exit_now = {0xB8, 0x00, 0x4C, 0xCD, 0x21};  // mov ax,4C00h; int 21h
    std::vector<uint8_t> with_block = exit_now;
    for (char c : std::string("VMKCON1")) with_block.push_back(uint8_t(c));
    for (uint8_t b : {0, 7, 0, 1, 1}) with_block.push_back(b);
    std::vector<uint8_t> cut_block(with_block.begin(), with_block.end() - 1);  // one byte short

    struct Case {
        const char* name;
        const std::vector<uint8_t>& bytes;
        bool runs;
    } cases[] = {{"BARE.COM", exit_now, false},
                 {"CUT.COM", cut_block, false},
                 {"BLOCK.COM", with_block, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write(c.name, c.bytes);
        sim::Machine m{sim::Config{}};
        try {
            pcemu::Result r = pcemu::run(m, path, {}, 1000);
            EXPECT_TRUE(c.runs) << "ran without the block";
            EXPECT_EQ(r.instructions, 2u);
        } catch (const pcemu::Fault& e) {
            EXPECT_FALSE(c.runs) << e.what();
            EXPECT_THAT(e.what(), HasSubstr("no console state block (marker \"VMKCON1\")"));
        }
    }
}

// ---------------------------------------------------------------- code
// Locks out a page of the image that loses what the program stored into it
// before code first ran there, a routine that runs as first translated after
// the program changed it, and code running from outside the image (here the
// stack's page) instead of stopping the run.
TEST(PcemuCode, StoredCodeRunsAsStoredAndOnlyInTheImage) {
    sim::Machine m{sim::Config{}};
    ProbeLog log;
    m.add_observer(&log);
    try {
        pcemu::run(m, program("SELFMOD.COM"), {}, 100000);
        ADD_FAILURE() << "the program ran to its exit";
    } catch (const pcemu::Fault& e) {
        EXPECT_THAT(e.what(), HasSubstr("UC_ERR_FETCH_PROT"));
    }
    m.remove_observer(&log);
    EXPECT_EQ(log.bytes, (std::vector<uint8_t>{0x5A, 0xA5}));
}

// ---------------------------------------------------------------- screen
// Locks out an attribute store counted as a character written, a scroll's
// new blank row counted as written or left in the wrong colour, and a
// scroll the console never hears of.
TEST(PcemuScreen, TextPageStoresReachTheConsoleWithItsCounters) {
    sim::Machine m{sim::Config{}};
    pcemu::Result r = pcemu::run(m, program("SCREEN.COM"), {});
    EXPECT_EQ(r.exit_status, 0);
    const sim::Console& c = m.console();
    EXPECT_EQ(c.scrolls(), 1u);
    EXPECT_EQ(c.row25_writes(), 3u);  // A, B, then C
    auto cell = [&](int col, int row) {
        return std::pair(c.cell(col, row).ch, c.cell(col, row).attr);
    };
    EXPECT_EQ(cell(1, 24), std::pair(uint8_t('A'), uint8_t(0x1E)));
    EXPECT_EQ(cell(2, 24), std::pair(uint8_t('B'), uint8_t(0x1E)));
    EXPECT_EQ(cell(1, 25), std::pair(uint8_t('C'), uint8_t(0x4F)));
    EXPECT_EQ(cell(2, 25), std::pair(uint8_t(' '), uint8_t(0x1E)));
    EXPECT_EQ(cell(80, 25), std::pair(uint8_t(' '), uint8_t(0x1E)));
}

// ---------------------------------------------------------------- polls
// Reads of each port, in order of the ports' first reads.
class ReadLog : public sim::Observer {
  public:
    void on_port(uint64_t, bool is_write, uint16_t port, uint8_t) override {
        if (!is_write) ++reads[port];
    }
    std::map<uint16_t, uint64_t> reads;
};

struct PollRun {
    pcemu::Result result;
    std::vector<uint8_t> probe;
    std::map<uint16_t, uint64_t> reads;
    uint64_t now_us;
};

PollRun run_polls(pcemu::Polls polls, const std::string& path, std::vector<std::string> args,
                  sim::Config cfg) {
    sim::Machine m(std::move(cfg));
    ProbeLog probe;
    ReadLog reads;
    m.add_observer(&probe);
    m.add_observer(&reads);
    PollRun run;
    run.result = pcemu::run(m, path, args, 20'000'000'000ull, polls);
    m.remove_observer(&reads);
    m.remove_observer(&probe);
    run.probe = probe.bytes;
    run.reads = reads.reads;
    run.now_us = m.now_us();
    return run;
}

// Locks out a poll run in the host that reads the port more or fewer times
// than the CPU would, leaves another count in ECX (or CX, whose upper half
// must stay), another last byte, another clock or another instruction count.
TEST(PcemuPolls, PollsRunInTheHostReadAndCountAsTheCpu) {
    sim::Config absent;
    absent.ec_absent = true;
    const PollRun cpu = run_polls(pcemu::Polls::in_cpu, program("POLL.COM"), {}, absent);
    const PollRun host = run_polls(pcemu::Polls::in_host, program("POLL.COM"), {}, absent);
    // ECX low byte first, then AL, for each of the five polls.
    const std::vector<uint8_t> want = {0,    0,    0,    0,    0xFF,  // 1,000 rounds
                                       0,    0,    0xCD, 0xAB, 0xFF,  // CX 300
                                       0,    0,    0,    0,    0xFF,  // one round
                                       0x87, 0x13, 0,    0,    0x14,  // 4,999: ended by the mask
                                       0,    0,    0,    0,    0xFF};
    EXPECT_EQ(cpu.probe, want);
    EXPECT_EQ(host.probe, cpu.probe);
    EXPECT_EQ(cpu.reads.at(0x66), 1000u + 300 + 1 + 70000);
    EXPECT_EQ(host.reads, cpu.reads);
    EXPECT_EQ(host.now_us, cpu.now_us);
    EXPECT_EQ(host.result.instructions, cpu.result.instructions);
    EXPECT_EQ(host.result.exit_status, 0);
}

// ---------------------------------------------------------------- command line
// Locks out a command tail that loses, merges or reorders arguments on its
// way to main (DOSPROBE.COM shows argv on row 1).
TEST(PcemuCommandLine, TailBecomesArgcArgv) {
    struct Case {
        std::vector<std::string> args;
        std::string row1;
    } cases[] = {
        {{}, "VELMORAK"},
        {{"A.ROM"}, "VELMORAK [A.ROM]"},
        {{"first", "x", "third.bin"}, "VELMORAK [first] [x] [third.bin]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row1);
        sim::Machine m{sim::Config{}};
        pcemu::Result r = pcemu::run(m, DOSPROBE_COM_PATH, c.args);
        std::string row1;
        for (int col = 1; col <= sim::Console::kCols; ++col)
            row1.push_back(char(m.console().cell(col, 1).ch));
        row1.erase(row1.find_last_not_of(' ') + 1);
        EXPECT_EQ(row1, c.row1);
        EXPECT_EQ(r.exit_status, c.args.empty() ? 0 : 3);  // 3: no such file
    }
}

// ---------------------------------------------------------------- files
// The backend's file and buffer services as DOSPROBE.COM shows them on
// row 2: length, sum of two 32 KB reads, a rewind, and a fill whose length
// is no multiple of four (bytes 5 and 6 tell where it stopped, the last byte
// that the first fill reached the block's end).
TEST(PcemuFiles, ProbeReadsRewindsAndFillsAFarBlock) {
    pcemu_test::write_file("probe.bin", {0x11, 0x22, 0x33});
    sim::Machine m{sim::Config{}};
    pcemu::Result r = pcemu::run(m, DOSPROBE_COM_PATH, {"probe.bin"});
    std::string row2;
    for (int col = 1; col <= sim::Console::kCols; ++col)
        row2.push_back(char(m.console().cell(col, 2).ch));
    row2.erase(row2.find_last_not_of(' ') + 1);
    EXPECT_EQ(row2, "LEN 3 SUM 66 RW 11 FILL C35A5A");
    EXPECT_EQ(r.exit_status, 0);
}

// Locks out a device test on the wrong bit of IOCTL 4400h (bit 15 marks a
// file on a network drive, bit 7 a device), and a handle DOS cannot
// describe taken for a file: DOSPROBE.COM opens, measures and reads what
// it may (exit status 0) and refuses the rest (3), a valid file of the
// device's name beside it or not.
TEST(PcemuFiles, ProbeOpensOnlyWhatDosDescribesAsAFile) {
    struct Case {
        const char* name;
        int exit_status;
    } cases[] = {
        {"descr.bin", 0},
        {"N:\\descr.bin", 0},  // the network drive: bit 15 set, bit 7 clear
        {"U:\\descr.bin", 3},  // IOCTL refused
        {"AUX.BIN", 3},        // the device, not the file of that name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // N: and U: are the current folder, as C: is.
        const std::string name = c.name;
        pcemu_test::write_file(name[1] == ':' ? name.substr(3) : name, {0x11, 0x22, 0x33});
        sim::Machine m{sim::Config{}};
        m.files().map_drive('N', ".");
        m.files().map_drive('U', ".");
        pcemu::Result r = pcemu::run(m, DOSPROBE_COM_PATH, {c.name});
        EXPECT_EQ(r.exit_status, c.exit_status);
        EXPECT_EQ(m.console().cell(1, 2).ch, c.exit_status == 0 ? 'L' : ' ');  // "LEN 3 ..."
        EXPECT_EQ(m.files().open_count(), 0);
    }
}

// Locks out a read that lands in the program's own segment instead of the
// DS the call names, read faults that are not honoured or that come back
// as DOS never reports them (carry clear, a count of 0: the program would
// take it for the end of the file), and a fresh block that comes cleared
// (DOS clears none).
TEST(PcemuFiles, ReadLandsInBufferOfAnotherSegment) {
    const std::vector<uint8_t> content = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99};
    pcemu_test::write_file("farread.bin", content);
    constexpr uint8_t kUnwritten = sim::UNWRITTEN_MEMORY;
    struct Case {
        const char* fault;
        // the block's unwritten first byte, the count and the bytes; or FFh and the error code
        std::vector<uint8_t> probe;
        int exit_status;
    } cases[] = {
        {nullptr, {kUnwritten, 9, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99}, 0},
        {"read-error=1", {0xFF, 0x1E}, 4},  // read fault
        {"read-short=4", {0xFF, 0x1E}, 4},
        {"read-short=9", {kUnwritten, 9, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault ? c.fault : "no fault");
        sim::Config cfg;
        if (c.fault) sim::apply_fault(cfg, c.fault);
        sim::Machine m(cfg);
        ProbeLog log;
        m.add_observer(&log);
        pcemu::Result r = pcemu::run(m, program("FARREAD.COM"), {"farread.bin"});
        m.remove_observer(&log);
        EXPECT_EQ(r.exit_status, c.exit_status);
        EXPECT_EQ(log.bytes, c.probe);
        EXPECT_EQ(m.files().open_count(), 0);
    }
}

// Locks out a check of the critical-error vector that takes a vector with
// DOS's segment, or DOS's offset, for DOS's own handler: only both make it
// DOS's again (VECTOR.COM puts back what its argument asks).
TEST(PcemuVectors, OnlyDosSegmentAndOffsetBothMakeTheHandlerDosOwn) {
    struct Case {
        const char* arg;
        bool program_handler;
    } cases[] = {{"0", false}, {"1", true}, {"2", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        sim::Machine m{sim::Config{}};
        EXPECT_EQ(pcemu::run(m, program("VECTOR.COM"), {c.arg}).exit_status, 0);
        EXPECT_EQ(m.program_critical_handler(), c.program_handler);
    }
}

// A disk error with DOS's own critical-error handler in place (FARREAD.COM
// installs none): DOS asks "Abort, Retry, Fail?" and reads the answer from
// the BIOS. Locks out a disk error that passes as a plain read fault (a
// program without a handler of its own would seem safe), an answer that is
// not honoured, and a question that waits with IRQ1 masked as if a key
// could come.
TEST(PcemuFiles, DiskErrorAsksDosOwnQuestion) {
    pcemu_test::write_file("diskerr.bin", {0x11, 0x22, 0x33});
    constexpr uint8_t kUnwritten = sim::UNWRITTEN_MEMORY;
    struct Case {
        const char* key;
        uint8_t master;
        std::vector<uint8_t> probe;  // as above; empty: the machine hangs
        int exit_status;
    } cases[] = {
        {"0x21", 0xB8, {0xFF, 0x53}, 4},                       // F: fail, error 53h
        {"0x13", 0xB8, {kUnwritten, 3, 0x11, 0x22, 0x33}, 0},  // R: read again
        {"0x21", 0xBA, {}, 0},  // IRQ1 masked: no key reaches the BIOS
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        sim::Config cfg;
        sim::apply_fault(cfg, "disk-error=1");
        cfg.key = sim::parse_key(c.key);
        cfg.pic_master = c.master;
        sim::Machine m(cfg);
        ProbeLog log;
        m.add_observer(&log);
        std::string hang;
        int status = -1;
        try {
            status = pcemu::run(m, program("FARREAD.COM"), {"diskerr.bin"}).exit_status;
        } catch (const pcemu::Fault& e) {
            ADD_FAILURE() << e.what();
        } catch (const sim::SimError& e) {
            hang = e.what();
        }
        m.remove_observer(&log);
        std::string row3;
        for (int col = 1; col <= 19; ++col) row3.push_back(char(m.console().cell(col, 3).ch));
        EXPECT_EQ(row3, "Abort, Retry, Fail?");
        EXPECT_EQ(log.bytes, c.probe);
        if (c.probe.empty()) {
            EXPECT_THAT(hang, HasSubstr("while IRQ1 is masked"));
            continue;
        }
        EXPECT_EQ(hang, "");
        EXPECT_EQ(status, c.exit_status);
    }
}

// ---------------------------------------------------------------- BIOS wait
// Locks out a BIOS wait that is exact where an AT BIOS counts 976 us ticks
// (a 1 ms pause of a poll lasts two), one that waits although it refuses
// (or refuses without the carry), and a tick count that stands still while
// the machine's clock runs.
TEST(PcemuBios, WaitGoesInClockTicksOrIsRefused) {
    using BiosWait = sim::Config::BiosWait;
    struct Case {
        BiosWait model;
        uint64_t one_ms, hundred_ms;  // us from the access before the wait to the one after
        std::vector<uint8_t> probe;   // 0, carry and AH twice, the tick count's low byte
    } cases[] = {
        // The 1 ms wait starts 1 us in: ticks at 977 and 1954. 100 ms then
        // starts at 1956: 103 ticks, the first at 2930, the last at 102,540.
        // Each figure holds the 1 us of the access after the wait.
        {BiosWait::RtcTicks, 1954, 100585, {0, 0, 0x86, 0, 0x86, 1}},
        {BiosWait::Exact, 1001, 100001, {0, 0, 0x86, 0, 0x86, 1}},
        {BiosWait::Refused, 1, 1, {0, 1, 0x86, 1, 0x86, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.model));
        sim::Config cfg;
        cfg.bios_wait = c.model;
        sim::Machine m(cfg);
        ProbeLog log;
        m.add_observer(&log);
        pcemu::Result r = pcemu::run(m, program("WAIT.COM"), {});
        m.remove_observer(&log);
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(log.bytes, c.probe);
        ASSERT_EQ(log.times.size(), 6u);
        EXPECT_EQ(log.times[1] - log.times[0], c.one_ms);
        EXPECT_EQ(log.times[3] - log.times[2], c.hundred_ms);
    }
}

// The DOS backend's wait_ms as DOSPROBE.COM makes it ("/W" and the waits
// in ms, nothing else timed): how long each lasts, how often it asks the
// BIOS, and how many reads of port 61h it makes when the BIOS refuses.
// Locks out a pause shorter than asked (the refresh toggle counted without
// its first change: 1 ms then lasts 1.01 ms, not 1.03), a give-up counter
// that is not reset at each change (the toggle taken for dead part way
// through, the wait going on by the tick count: 55 ms and more), a refused
// BIOS asked again before every pause, and a BIOS wait that is not asked.
TEST(PcemuBios, BackendWaitTimesItsPausesAndAsksARefusedBiosOnce) {
    using BiosWait = sim::Config::BiosWait;
    struct ReadsOf61 : sim::Observer {
        void on_port(uint64_t, bool is_write, uint16_t port, uint8_t) override {
            if (port == 0x61 && !is_write) ++reads;
        }
        uint64_t reads = 0;
    };
    struct Case {
        BiosWait model;
        std::vector<std::string> waits;
        uint64_t us;          // virtual time of the whole run
        uint64_t bios_waits;  // INT 15h function 86h calls
        uint64_t reads_61h;
    } cases[] = {
        // Two ticks of 976.5625 us for 1 ms, three for 2 ms, from the
        // clock's next tick: 977 and 1954; then 2930, 3906 and 4883.
        {BiosWait::RtcTicks, {"1"}, 1954, 1, 0},
        {BiosWait::RtcTicks, {"2"}, 2930, 1, 0},
        {BiosWait::RtcTicks, {"1", "2"}, 4883, 2, 0},
        {BiosWait::Exact, {"1", "2"}, 3000, 2, 0},
        // Refused: 67 changes of the toggle a millisecond and one more,
        // 15.085 us apart, watched by reads of 1 us each: 68 changes end at
        // 1025.8 us, 135 at 2036.5 us. The BIOS is asked once, ever.
        {BiosWait::Refused, {"1"}, 1026, 1, 1026},
        {BiosWait::Refused, {"2"}, 2037, 1, 2037},
        {BiosWait::Refused, {"1", "2"}, 1026 + 2037, 1, 1026 + 2037},
    };
    for (const Case& c : cases) {
        std::string name = std::to_string(int(c.model));
        for (const std::string& w : c.waits) name += " " + w;
        SCOPED_TRACE(name);
        sim::Config cfg;
        cfg.bios_wait = c.model;
        sim::Machine m(cfg);
        ReadsOf61 log;
        m.add_observer(&log);
        std::vector<std::string> args = {"/W"};
        args.insert(args.end(), c.waits.begin(), c.waits.end());
        pcemu::Result r = pcemu::run(m, DOSPROBE_COM_PATH, args);
        m.remove_observer(&log);
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(m.now_us(), c.us);
        EXPECT_EQ(r.bios_waits, c.bios_waits);
        EXPECT_EQ(log.reads, c.reads_61h);
        EXPECT_EQ(m.stats().port_reads + m.stats().port_writes, log.reads) << "no other port";
    }
}

// An AT BIOS counts the wait in the real time clock's interrupt: with IRQ8
// or the cascade masked the call never returns. Locks out a BIOS that waits
// whatever the masks say (which hid a flasher that hangs at its first pause
// on such a machine); other lines masked change nothing.
TEST(PcemuBios, WaitNeverReturnsWithTheClockInterruptMasked) {
    using BiosWait = sim::Config::BiosWait;
    struct Case {
        uint8_t master, slave;
        BiosWait model;
        const char* hang;  // nullptr: the waits end
    } cases[] = {
        {0xB8, 0x01, BiosWait::RtcTicks, "IRQ8 masked at the slave (A1h bit 0)"},
        {0xB8, 0xFF, BiosWait::Exact, "IRQ8 masked at the slave (A1h bit 0)"},
        {0xBC, 0x00, BiosWait::RtcTicks, "the cascade IRQ2 masked at the master (21h bit 2)"},
        {0xFB, 0xFE, BiosWait::RtcTicks, nullptr},
        {0xFF, 0xFF, BiosWait::Refused, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.master) << " " << int(c.slave));
        sim::Config cfg;
        cfg.pic_master = c.master;
        cfg.pic_slave = c.slave;
        cfg.bios_wait = c.model;
        sim::Machine m(cfg);
        ProbeLog log;
        m.add_observer(&log);
        if (!c.hang) {
            EXPECT_EQ(pcemu::run(m, program("WAIT.COM"), {}).exit_status, 0);
            m.remove_observer(&log);
            EXPECT_EQ(log.bytes.size(), 6u);
            continue;
        }
        try {
            pcemu::run(m, program("WAIT.COM"), {});
            ADD_FAILURE() << "the wait returned";
        } catch (const pcemu::Fault& e) {
            ADD_FAILURE() << "a fault of the emulated PC, not a hang: " << e.what();
        } catch (const sim::SimError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.hang));
            EXPECT_THAT(e.what(), HasSubstr("never returns"));
        }
        m.remove_observer(&log);
        EXPECT_EQ(log.bytes, std::vector<uint8_t>{0}) << "only the report before the first wait";
    }
}

// The BIOS's IRQ0 handler advances the tick count: with IRQ0 masked at the
// master the count stands still, the controller keeps one request for when
// the line is let through, and a loop that waits for the count to change
// with IRQ0 masked never ends. Locks out a count that runs whatever the
// mask (3 and 7 here, which hid a flasher whose waits hang on such a
// machine), one that forgets the kept tick (0 and 4), and a hang that goes
// unreported.
TEST(PcemuBios, TickCountStandsStillWhileIrq0IsMasked) {
    sim::Machine m{sim::Config{}};
    ProbeLog log;
    m.add_observer(&log);
    try {
        pcemu::run(m, program("TICKS.COM"), {});
        ADD_FAILURE() << "the wait on a count that stands still ended";
    } catch (const pcemu::Fault& e) {
        ADD_FAILURE() << "a fault of the emulated PC, not a hang: " << e.what();
    } catch (const sim::SimError& e) {
        EXPECT_THAT(e.what(), HasSubstr("IRQ0 masked at the master (21h bit 0)"));
        EXPECT_THAT(e.what(), HasSubstr("never ends"));
    }
    m.remove_observer(&log);
    // 196.6 ms masked: 3 ticks fall, none counted; the kept one comes at
    // the unmask; 393.2 ms are 7 ticks, 4 of them after the unmask.
    EXPECT_EQ(log.bytes, (std::vector<uint8_t>{0, 0, 1, 5}));
    // The hang is told once the count has stood still for a second of reads.
    EXPECT_GT(m.now_us(), log.times.back() + 1'000'000);
    EXPECT_LT(m.now_us(), log.times.back() + 1'100'000);
}

// The DOS backend's wait with IRQ0 masked ("/WM": the wait is handed the
// masks B9h and 01h, so the BIOS is not asked and the tick count stands
// still): it counts the interval timer's counter 0, which the machine runs
// in mode 3, 2 counts a clock. Each look is the latch command (00h to 43h)
// and the count's two bytes at 40h, 3 us; 1 ms is 2,387 counts, 1,193.5
// clocks. Locks out a wait on the tick count (a hang), a count taken as 1 a
// clock in mode 3 (1 ms over in 0.5 ms), a millisecond's counts not begun
// afresh, and any other port.
TEST(PcemuBios, BackendWaitCountsTheTimerWithIrq0Masked) {
    struct TimerPorts : sim::Observer {
        void on_port(uint64_t, bool is_write, uint16_t port, uint8_t value) override {
            if (port == 0x43 && is_write && value == 0x00)
                ++latches;
            else if (port == 0x40 && !is_write)
                ++reads;
            else
                ++other;
        }
        uint64_t latches = 0, reads = 0, other = 0;
    };
    struct Case {
        std::vector<std::string> waits;
        uint64_t min_us, max_us;
    } cases[] = {
        // 1,005 us: the first look, then 334 of 7 or 8 counts each; what
        // a millisecond takes past its counts is not carried over.
        {{"1"}, 1000, 1006},
        {{"2"}, 2000, 2010},
        {{"1", "2"}, 3000, 3015},
        // 100 ms holds three wraps of the counter from 0 to 65,534 (every
        // 27.5 ms): 100,212 us.
        {{"100"}, 100000, 100300},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const std::string& w : c.waits) name += " " + w;
        SCOPED_TRACE(name);
        sim::Config cfg;
        cfg.pic_master = 0xB9;
        cfg.pic_slave = 0x01;
        sim::Machine m(cfg);
        TimerPorts log;
        m.add_observer(&log);
        std::vector<std::string> args = {"/WM"};
        args.insert(args.end(), c.waits.begin(), c.waits.end());
        pcemu::Result r = pcemu::run(m, DOSPROBE_COM_PATH, args);
        m.remove_observer(&log);
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_GE(m.now_us(), c.min_us);
        EXPECT_LE(m.now_us(), c.max_us);
        EXPECT_EQ(r.bios_waits, 0u);
        EXPECT_EQ(log.other, 0u) << "no other port";
        EXPECT_EQ(log.reads, 2 * log.latches);
        EXPECT_EQ(m.now_us(), 3 * log.latches) << "nothing but the timer's looks";
    }
}

// ---------------------------------------------------------------- Ctrl-Break
// DOS under BREAK ON looks at every INT 21h call for a Ctrl-C as the next
// key in the BIOS buffer (only the next: a "y" before it hides it) or a
// Ctrl-Break struck, and raises INT 23h: the program's handler, whose IRET
// makes DOS run the call as asked, or DOS's own, which ends the program
// there; either way DOS first writes "^C" and a new line at the cursor.
// Under BREAK OFF the Ctrl-C is a key like another. Locks out a
// break raised under BREAK OFF or behind another key, a call not run
// again after the handler (no 01h), a break that goes to the handler twice
// or not at all, and DOS's own handler going on.
TEST(PcemuDos, BreakOnRaisesInt23hAtTheNextCall) {
    struct Case {
        const char* name;
        bool break_on;
        std::vector<const char*> typed;
        std::vector<uint8_t> probe;
        int exit_status;
        bool ended_by_break;
        uint16_t key_left;  // the next key in the BIOS buffer after the run; 0: none
    } cases[] = {
        {"ctrl-c behind the y", true, {"y", "ctrl-c"}, {'y', 'H', 1}, 3, false, 0},
        {"break off", false, {"y", "ctrl-c"}, {'y', 1}, 3, false, 0x2E03},
        {"no break typed", true, {"y", "n"}, {'y', 1}, 3, false, 0x316E},
        // Before the program's handler is in: DOS's own ends it at once.
        {"ctrl-c first", true, {"ctrl-c", "y"}, {}, 0, true, 0x1579},
        {"ctrl-break", true, {"y", "ctrl-break"}, {}, 0, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Config cfg;
        cfg.dos_break_on = c.break_on;
        for (const char* k : c.typed) cfg.typeahead.push_back(*sim::parse_key(k));
        sim::Machine m(cfg);
        ProbeLog log;
        m.add_observer(&log);
        const pcemu::Result r = pcemu::run(m, program("BREAKS.COM"), {});
        m.remove_observer(&log);
        EXPECT_EQ(log.bytes, c.probe);
        EXPECT_EQ(r.exit_status, c.exit_status);
        EXPECT_EQ(r.ended_by_break, c.ended_by_break);
        EXPECT_EQ(m.program_break_handler(), !c.ended_by_break);
        const bool broke = c.ended_by_break || c.probe.size() == 3;
        EXPECT_EQ(m.console().cell(1, 1).ch, broke ? '^' : ' ');
        EXPECT_EQ(m.console().cell(2, 1).ch, broke ? 'C' : ' ');
        EXPECT_EQ(m.console().row(), broke ? 2 : 1) << "the new line after it";
        if (c.key_left) {
            EXPECT_EQ(m.bios_read_key(), c.key_left);
        } else {
            EXPECT_THROW(m.bios_read_key(), sim::NoKeyError) << "the buffer holds a key";
        }
    }
}

}  // namespace

namespace {

// Locks out an emulated DOS that reaches host files outside its drives, or
// answers a bad name with an error DOS would not give: NAMES.COM opens (o),
// makes (c) or deletes (d) a name on drive C: (the folder c) and drive N:
// (the folder n, when given), and exits with DOS's error code.
TEST(PcemuFiles, NamesStayOnTheirDrivesWithDosErrors) {
    namespace fs = std::filesystem;
    testsupport::TempDir d;
    fs::create_directories(d / "c/SUB");
    fs::create_directory(d / "n");
    const std::string secret = d.write("SECRET.TXT", {'s'});
    d.write("c/IN.TXT", {'c'});
    d.write("n/NET.TXT", {'n'});
    fs::create_directory_symlink(d.path(), d / "c/OUT");
    struct Case {
        const char* op;
        std::string name;
        bool network;  // N: given its folder
        int status;    // 0, or DOS's error code
    };
    const std::vector<Case> cases = {
        {"o", "IN.TXT", false, 0},
        {"o", "C:\\SUB\\..\\IN.TXT", false, 0},
        {"o", "MISSING.TXT", false, 2},
        {"o", "NODIR\\IN.TXT", false, 3},
        {"o", "..\\SECRET.TXT", false, 3},
        {"o", "SUB\\..\\..\\SECRET.TXT", false, 3},
        {"o", secret, false, 3},  // a host path is a name on C:, its folders missing
        {"o", "OUT\\SECRET.TXT", false, 3},
        {"o", "N:\\NET.TXT", false, 3},
        {"o", "N:\\NET.TXT", true, 0},
        {"o", "N:\\..\\SECRET.TXT", true, 3},
        {"o", "A+B.TXT", false, 2},
        {"c", "..\\NEW.TXT", false, 3},
        {"c", "OUT\\NEW.TXT", false, 3},
        {"c", "NODIR\\NEW.TXT", false, 3},
        {"c", "N:\\NEW.TXT", false, 3},
        {"c", "SUB\\NEW.TXT", false, 0},
        {"d", "..\\SECRET.TXT", false, 3},
        {"d", "OUT\\SECRET.TXT", false, 3},
        {"d", "MISSING.TXT", false, 2},
        {"d", "SUB\\NEW.TXT", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.op) + " " + c.name + (c.network ? " with N:" : ""));
        sim::Machine m{sim::Config{}};
        m.files().map_drive('C', d / "c");
        if (c.network) m.files().map_drive('N', d / "n");
        const pcemu::Result r = pcemu::run(m, program("NAMES.COM"), {c.op, c.name});
        EXPECT_EQ(r.exit_status, c.status);
        EXPECT_EQ(testsupport::read_text(secret), "s");
        EXPECT_FALSE(fs::exists(d / "NEW.TXT"));
    }
    EXPECT_FALSE(fs::exists(d / "c/SUB/NEW.TXT"));  // made, then deleted, inside C:
}

}  // namespace
