// The host side of the interrupt controllers, the keyboard controller and
// the EC, run against the simulated notebook through the platform backend.
// Everything is asserted from the port log and the virtual clock, with the
// ports, bytes and counts written out: a wrong number in ec/ports.h fails here.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ec/host.h"
#include "flash/session.h"
#include "platform/sim/host.h"
#include "sim/machine.h"
#include "tests/support/port_log.h"

namespace {

using namespace velmorak;
using testsupport::PortLog;
using Writes = std::vector<std::pair<uint16_t, uint8_t>>;

sim::Config with_faults(std::vector<std::string> faults, sim::Config cfg = {}) {
    for (const std::string& f : faults) sim::apply_fault(cfg, f);
    return cfg;
}

// The run masks IRQ1 and IRQ12 before it talks to the keyboard controller,
// so the BIOS's own handlers do not take the devices' answers away from it.
sim::Config lines_masked(sim::Config cfg = {}) {
    cfg.pic_master |= 0x02;  // IRQ1
    cfg.pic_slave |= 0x10;   // IRQ12
    return cfg;
}

// A simulated notebook bound to the platform backend, with a port log.
struct Bench {
    explicit Bench(sim::Config cfg = {}) : m(std::move(cfg)), bind(m), log(m) { reset_ec_state(); }
    uint64_t elapsed_us() const { return m.now_us() - t0; }
    void start() {
        log.clear();
        t0 = m.now_us();
    }
    sim::Machine m;
    simhost::Bind bind;
    PortLog log;
    uint64_t t0 = 0;
};

// ---------------------------------------------------------------- interrupt masks

struct MaskCase {
    const char* name;
    uint8_t master, slave;
    void (*op)();
    uint16_t port;
    uint8_t read, written;
};

class MaskRoutine : public ::testing::TestWithParam<MaskCase> {};

// Locks out a mask routine that writes a constant or touches a second bit.
TEST_P(MaskRoutine, ChangesOnlyItsOwnBit) {
    const MaskCase& c = GetParam();
    sim::Config cfg;
    cfg.pic_master = c.master;
    cfg.pic_slave = c.slave;
    Bench b(cfg);
    b.start();
    c.op();
    ASSERT_EQ(b.log.entries().size(), 2u);
    const auto& rd = b.log.entries()[0];
    const auto& wr = b.log.entries()[1];
    EXPECT_FALSE(rd.write);
    EXPECT_EQ(rd.port, c.port);
    EXPECT_EQ(rd.value, c.read);
    EXPECT_TRUE(wr.write);
    EXPECT_EQ(wr.port, c.port);
    EXPECT_EQ(wr.value, c.written);
    EXPECT_EQ(c.port == 0x21 ? b.m.pic_master_mask() : b.m.pic_slave_mask(), c.written);
}

INSTANTIATE_TEST_SUITE_P(
    Masks, MaskRoutine,
    ::testing::Values(MaskCase{"DisableIrq1_B8", 0xB8, 0x00, DisableIrq1, 0x21, 0xB8, 0xBA},
                      MaskCase{"EnableIrq1_BA", 0xBA, 0x00, EnableIrq1, 0x21, 0xBA, 0xB8},
                      MaskCase{"EnableIrq1_FF", 0xFF, 0x00, EnableIrq1, 0x21, 0xFF, 0xFD},
                      MaskCase{"DisableIrq1_already", 0x02, 0x00, DisableIrq1, 0x21, 0x02, 0x02},
                      MaskCase{"DisableIrq12_00", 0xB8, 0x00, DisableIrq12, 0xA1, 0x00, 0x10},
                      MaskCase{"DisableIrq12_EF", 0xB8, 0xEF, DisableIrq12, 0xA1, 0xEF, 0xFF}),
    [](const auto& tc) { return std::string(tc.param.name); });

// The round trip the run makes: mask, later unmask, back to the start value.
TEST(MaskRoutine, DisableThenEnableIrq1RestoresB8) {
    Bench b;
    b.start();
    DisableIrq1();
    EnableIrq1();
    EXPECT_EQ(b.log.writes(0x21), (std::vector<uint8_t>{0xBA, 0xB8}));
    EXPECT_EQ(b.m.pic_master_mask(), 0xB8);
}

// ---------------------------------------------------------------- keyboard controller

struct DeviceCase {
    const char* name;
    std::vector<std::string> faults;
    void (*op)();
    Writes writes;          // every write, in order
    uint64_t status_polls;  // reads of 64h
    uint64_t pause_ms;      // virtual time spent in 1 ms pauses
};

class DeviceCommand : public ::testing::TestWithParam<DeviceCase> {};

// Locks out wrong attempt counts, a resend where none belongs, and waits
// that are unbounded, unpaused or cut short.
TEST_P(DeviceCommand, WritesPollsAndPausesAsTheHandshakeSays) {
    const DeviceCase& c = GetParam();
    Bench b(with_faults(c.faults, lines_masked()));
    b.start();
    c.op();
    EXPECT_EQ(b.log.all_writes(), c.writes);
    EXPECT_EQ(b.log.reads(0x64), c.status_polls);
    EXPECT_EQ(b.log.reads(0x60), 0u) << "no answer came, none is read";
    // 1 us of bus time per access, the rest is pauses of 1 ms.
    EXPECT_EQ(b.elapsed_us(), c.pause_ms * 1000 + b.log.accesses());
}

INSTANTIATE_TEST_SUITE_P(
    Kbc, DeviceCommand,
    ::testing::Values(
        // A silent keyboard: three F5h, each followed by 10,000 polls 1 ms apart.
        DeviceCase{"DisableKbd_kbd_silent",
                   {"kbd-silent"},
                   DisableKbd,
                   {{0x60, 0xF5}, {0x60, 0xF5}, {0x60, 0xF5}},
                   3 * (1 + 10000),
                   3 * 10000},
        // F4h only once, even when no answer comes.
        DeviceCase{
            "EnableKbd_kbd_silent", {"kbd-silent"}, EnableKbd, {{0x60, 0xF4}}, 1 + 10000, 10000},
        // D4h and F5h again on each attempt; the controller keeps its input
        // buffer full a moment after D4h, so the second wait pauses once;
        // then one look for mouse bytes behind the answer.
        DeviceCase{
            "DisableMouse_mouse_silent",
            {"mouse-silent"},
            DisableMouse,
            {{0x64, 0xD4}, {0x60, 0xF5}, {0x64, 0xD4}, {0x60, 0xF5}, {0x64, 0xD4}, {0x60, 0xF5}},
            3 * (1 + 2 + 10000) + 1,
            3 * (1 + 10000)},
        // An input buffer that never empties: nothing written; the first
        // wait runs its 150,000 polls, every later one looks once.
        DeviceCase{"DisableKbd_kbc_stuck", {"kbc-stuck"}, DisableKbd, {}, 150000 + 2, 150000},
        DeviceCase{"EnableKbd_kbc_stuck", {"kbc-stuck"}, EnableKbd, {}, 150000 + 2, 150000},
        DeviceCase{
            "DisableMouse_kbc_stuck", {"kbc-stuck"}, DisableMouse, {}, 150000 + 5 + 1, 150000}),
    [](const auto& tc) { return std::string(tc.param.name); });

struct AnswerCase {
    const char* name;
    void (*before)();  // brings the device into the state the command changes
    void (*op)();
    Writes writes;
    bool (sim::Machine::*state)() const;  // the device state the command changes
    bool state_after;
    uint32_t looks_after = 0;  // status reads after the answer (a look for mouse bytes)
};

class AnsweredCommand : public ::testing::TestWithParam<AnswerCase> {};

// An answering device: its command once, its answer read from 60h (so no
// stale byte is left in the controller), and the routine returns then.
TEST_P(AnsweredCommand, SendsOnceAndTakesTheAnswer) {
    const AnswerCase& c = GetParam();
    Bench b(lines_masked());
    c.before();
    b.m.advance_us(100'000);
    b.start();
    c.op();
    EXPECT_EQ(b.log.all_writes(), c.writes);
    EXPECT_EQ(b.log.reads(0x60), 1u);
    const auto& e = b.log.entries();
    ASSERT_GT(e.size(), c.looks_after);
    EXPECT_EQ(e[e.size() - 1 - c.looks_after].port, 0x60) << "the answer";
    for (size_t k = e.size() - c.looks_after; k < e.size(); ++k)
        EXPECT_EQ(e[k].port, 0x64) << "nothing but a look after the answer";
    EXPECT_EQ((b.m.*c.state)(), c.state_after);
    EXPECT_LT(b.elapsed_us(), 10'000u);  // the answer comes within a few ms
}

INSTANTIATE_TEST_SUITE_P(Kbc, AnsweredCommand,
                         ::testing::Values(AnswerCase{"DisableKbd",
                                                      [] {},
                                                      DisableKbd,
                                                      {{0x60, 0xF5}},
                                                      &sim::Machine::keyboard_scanning,
                                                      false},
                                           AnswerCase{"EnableKbd",
                                                      DisableKbd,
                                                      EnableKbd,
                                                      {{0x60, 0xF4}},
                                                      &sim::Machine::keyboard_scanning,
                                                      true},
                                           AnswerCase{"DisableMouse",
                                                      [] {},
                                                      DisableMouse,
                                                      {{0x64, 0xD4}, {0x60, 0xF5}},
                                                      &sim::Machine::mouse_reporting,
                                                      false,
                                                      1}),
                         [](const auto& tc) { return std::string(tc.param.name); });

// Locks out an OBFEmpty that gives up early, or reports ready when it ran out.
TEST(KbcHandshake, ObfEmptyGivesZeroAfter150000PollsOnAStuckController) {
    Bench b(with_faults({"kbc-stuck"}));
    b.start();
    EXPECT_EQ(OBFEmpty(), 0);
    EXPECT_EQ(b.log.reads(0x64), 150000u);
    EXPECT_TRUE(b.log.all_writes().empty());
    EXPECT_EQ(b.elapsed_us(), 150000u * 1000 + 150000u);
}

// Locks out a stuck controller that costs every command its own bound
// (31 minutes of a run), and a controller back after its bound ran out
// that is never used again.
TEST(KbcHandshake, OnceAWaitRanOutLaterWaitsLookOnce) {
    Bench b(with_faults({"kbc-stuck"}));
    b.start();
    EXPECT_EQ(OBFEmpty(), 0);
    EXPECT_EQ(b.log.reads(0x64), 150000u);
    b.start();
    EXPECT_EQ(OBFEmpty(), 0);
    sendcmd64(0xAD);
    EXPECT_EQ(b.log.reads(0x64), 2u);
    EXPECT_EQ(b.log.all_writes(), (Writes{{0x64, 0xAD}}));
    EXPECT_EQ(b.elapsed_us(), 3u) << "no pause";

    // The EC that is the controller too, deaf in its flash mode: AEh's
    // wait runs out; 2 s after CMD_FLASH_EXIT the controller takes bytes
    // again, and the next wait's one look finds it so.
    Bench owned(with_faults({"ec-owns-kbc=2000"}, lines_masked()));
    owned.m.out(0x66, 0xDC);
    owned.m.advance_us(10);
    sendcmd64(0xAE);
    EXPECT_EQ(KbcHung, 1) << "AEh's wait ran out";
    owned.m.out(0x66, 0xFE);
    owned.m.advance_us(2'100'000);
    owned.start();
    EXPECT_EQ(OBFEmpty(), 1);
    EXPECT_EQ(owned.log.accesses(), 1u);
}

TEST(KbcHandshake, ObfEmptyGivesOneAtOnceOnAnIdleController) {
    Bench b;
    b.start();
    EXPECT_EQ(OBFEmpty(), 1);
    EXPECT_EQ(b.log.accesses(), 1u);
}

// Locks out a sendcmd64 that never writes, or writes before its bound.
TEST(KbcHandshake, Sendcmd64WritesAfter20001PausesOnAStuckController) {
    Bench b(with_faults({"kbc-stuck"}));
    b.start();
    sendcmd64(0xAD);
    EXPECT_EQ(b.log.reads(0x64), 20001u);
    EXPECT_EQ(b.log.all_writes(), (Writes{{0x64, 0xAD}}));
    EXPECT_EQ(b.elapsed_us(), 20001u * 1000 + 20002u);
}

TEST(KbcHandshake, Sendcmd64WritesTheLowByteAtOnceOnAnIdleController) {
    Bench b;
    b.start();
    sendcmd64(0x1AE);
    EXPECT_EQ(b.log.all_writes(), (Writes{{0x64, 0xAE}}));
    EXPECT_EQ(b.log.accesses(), 2u);
    EXPECT_TRUE(b.m.keyboard_interface_enabled());
}

// ---------------------------------------------------------------- mouse bytes

// Locks out a hold that leaves a mouse byte in front of the key (a key
// struck later would never reach the BIOS), that leaves a key struck
// before it for the BIOS (it would answer the prompt), or a release that
// leaves the mouse held back for good.
TEST(MouseHold, WhatWaitsIsReadAndALaterKeyReachesTheBios) {
    sim::Config cfg = lines_masked(with_faults({"mouse-stream"}));
    cfg.key = sim::parse_key("y");
    Bench b(cfg);
    b.m.advance_us(15'000);
    ASSERT_TRUE(b.m.mouse_byte_waiting());
    // The key struck now waits in the controller behind the mouse byte.
    EXPECT_THROW(b.m.bios_read_key(), sim::SimError);
    b.start();
    HoldMouse();
    EXPECT_EQ(b.log.all_writes(), (std::vector<std::pair<uint16_t, uint8_t>>{{0x64, 0xA7}}));
    EXPECT_EQ(b.log.reads(0x60), 3u) << "the mouse byte in the buffer, the key's make and break";
    EXPECT_FALSE(b.m.mouse_byte_waiting());
    EnableIrq1();
    EXPECT_EQ(b.m.bios_keys_buffered(), 0) << "the key struck before";
    EXPECT_FALSE(b.m.bios_key_ready());
    b.m.advance_us(200'000);
    EXPECT_TRUE(b.m.bios_key_ready()) << "the key struck now";
    EXPECT_EQ(b.m.bios_read_key(), 0x1579);
    DisableIrq1();
    ReleaseMouse();
    EXPECT_TRUE(b.m.mouse_interface_enabled());
    b.m.advance_us(20'000);
    EXPECT_TRUE(b.m.mouse_byte_waiting()) << "the mouse gets through again";
}

// The prompt's two mouse-interface commands: a short wait for the input
// buffer (100 polls, 1 ms after each that fails), then A7h or A8h; the hold
// drains what mouse bytes wait in the controller.
struct HoldCase {
    const char* name;
    std::vector<std::string> faults;
    void (*op)();
    Writes writes;
    uint64_t status_polls;  // reads of 64h
    uint64_t pause_ms;      // virtual time spent in 1 ms pauses
};

class MouseInterface : public ::testing::TestWithParam<HoldCase> {};

// Locks out a wait without its pause (100 ms would pass in 100 us), a
// bound other than 100 polls, and a command forced on a controller that
// never takes it.
TEST_P(MouseInterface, WaitsAtMost100PollsAndPausesAfterEach) {
    const HoldCase& c = GetParam();
    Bench b(with_faults(c.faults, lines_masked()));
    b.start();
    c.op();
    EXPECT_EQ(b.log.all_writes(), c.writes);
    EXPECT_EQ(b.log.reads(0x64), c.status_polls);
    EXPECT_EQ(b.log.reads(0x60), 0u);
    EXPECT_EQ(b.elapsed_us(), c.pause_ms * 1000 + b.log.accesses());
}

INSTANTIATE_TEST_SUITE_P(
    Kbc, MouseInterface,
    ::testing::Values(
        // A7h at once; the controller keeps its input buffer full 50 us
        // after it, so the wait after it pauses once; then one look for a
        // mouse byte.
        HoldCase{"HoldMouse_idle", {}, HoldMouse, {{0x64, 0xA7}}, 1 + 2 + 1, 1},
        HoldCase{"ReleaseMouse_idle", {}, ReleaseMouse, {{0x64, 0xA8}}, 1, 0},
        // 100 polls 1 ms apart and no command; the hold still looks once.
        HoldCase{"HoldMouse_kbc_stuck", {"kbc-stuck"}, HoldMouse, {}, 100 + 1, 100},
        HoldCase{"ReleaseMouse_kbc_stuck", {"kbc-stuck"}, ReleaseMouse, {}, 100, 100}),
    [](const auto& tc) { return std::string(tc.param.name); });

// Mouse bytes left in the controller by mouse commands written straight to
// the ports: D4h and the command, each answer queued behind the last.
void queue_mouse_answers(sim::Machine& m, std::initializer_list<uint8_t> commands) {
    for (uint8_t cmd : commands) {
        m.out(0x64, 0xD4);
        m.advance_us(100);
        m.out(0x60, cmd);
        m.advance_us(5'000);
    }
}

// Locks out a drain that stops short of a wheel mouse's 4-byte packet and
// the answer before it, or of a mouse's answers to several commands (a byte
// left behind holds the key from the BIOS).
TEST(MouseHold, DrainTakesEveryWaitingMouseByte) {
    struct {
        const char* name;
        std::initializer_list<uint8_t> commands;
        uint64_t data_reads, status_polls;
        bool left;
    } cases[] = {
        {"six bytes: E9h's FAh and 3 status bytes, F2h's FAh and ID", {0xE9, 0xF2}, 6, 7, false},
        {"twenty bytes: E9h five times", {0xE9, 0xE9, 0xE9, 0xE9, 0xE9}, 20, 21, false},
    };
    for (const auto& c : cases) {
        Bench b(lines_masked());
        queue_mouse_answers(b.m, c.commands);
        ASSERT_TRUE(b.m.mouse_byte_waiting()) << c.name;
        b.start();
        DrainMouseBytes();
        EXPECT_TRUE(b.log.all_writes().empty()) << c.name;
        EXPECT_EQ(b.log.reads(0x60), c.data_reads) << c.name;
        EXPECT_EQ(b.log.reads(0x64), c.status_polls) << c.name;
        EXPECT_EQ(b.m.mouse_byte_waiting(), c.left) << c.name;
    }
}

// Every byte now in the controller's output buffer, read one by one, each
// with whether the status called it a mouse byte.
std::vector<std::pair<uint8_t, bool>> drain_all(sim::Machine& m) {
    std::vector<std::pair<uint8_t, bool>> got;
    for (int n = 0; n < 64; ++n) {
        const uint8_t st = m.in(KBC_CMD_PORT);
        if (!(st & STATUS_OBF)) break;
        got.push_back({m.in(KBC_DATA_PORT), (st & STATUS_AUXB) != 0});
    }
    return got;
}

struct OwnAnswerCase {
    const char* name;
    std::vector<std::string> faults;
    void (*op)();
    bool mouse;  // the command goes to the mouse
};

class OwnAnswer : public ::testing::TestWithParam<OwnAnswerCase> {};

// Locks out a reply wait that takes the other device's byte as the answer:
// a mouse packet byte for the keyboard's FAh (the keyboard's answer then
// stays in the controller), or the keyboard's byte for the mouse's.
TEST_P(OwnAnswer, ReplyWaitTakesOnlyTheAnswerOfTheDeviceItAsked) {
    const OwnAnswerCase& c = GetParam();
    Bench b(with_faults(c.faults, lines_masked()));
    b.m.advance_us(100'000);  // the streaming mouse's buffer is full, a byte waits at 60h
    const uint8_t other = b.m.in(KBC_CMD_PORT) & (STATUS_OBF | STATUS_AUXB);
    ASSERT_EQ(other, c.mouse ? STATUS_OBF : STATUS_OBF | STATUS_AUXB) << "the other's byte first";
    b.start();
    c.op();
    EXPECT_GE(b.log.reads(KBC_DATA_PORT), 2u) << "the other's byte, then the answer";
    b.m.advance_us(10'000);
    for (const auto& [byte, from_mouse] : drain_all(b.m))
        EXPECT_NE(from_mouse, c.mouse) << "left by the asked device: " << int(byte);
}

INSTANTIATE_TEST_SUITE_P(
    Kbc, OwnAnswer,
    ::testing::Values(
        OwnAnswerCase{"DisableKbd_behind_mouse_bytes", {"mouse-stream"}, DisableKbd, false},
        OwnAnswerCase{"EnableKbd_behind_mouse_bytes", {"mouse-wheel"}, EnableKbd, false},
        OwnAnswerCase{"DisableMouse_behind_a_key", {"stale-kbd=1E,9E"}, DisableMouse, true}),
    [](const auto& tc) { return std::string(tc.param.name); });

// Locks out a drain that stops short of what a mouse keeps: a wheel mouse's
// 16 bytes of packets and its answer behind them.
TEST(MouseDrain, EmptiesAFullMouseBufferAndItsAnswer) {
    sim::Config cfg = lines_masked(with_faults({"mouse-wheel"}));
    cfg.kbc_command_byte = 0x67;  // mouse interface disabled: the mouse keeps its packets
    Bench b(cfg);
    b.m.advance_us(200'000);
    sim::Machine& m = b.m;
    m.out(KBC_CMD_PORT, KBC_CMD_WRITE_AUX);
    m.advance_us(100);
    m.out(KBC_DATA_PORT, DEV_DISABLE);
    m.advance_us(10'000);
    m.out(KBC_CMD_PORT, KBC_CMD_ENABLE_AUX_IF);
    m.advance_us(100);
    b.start();
    DrainMouseBytes();
    EXPECT_EQ(b.log.reads(KBC_DATA_PORT), 17u);
    EXPECT_EQ(m.in(KBC_CMD_PORT)&STATUS_OBF, 0);
}

struct AsFoundCase {
    const char* name;
    uint8_t cb;  // the command byte as found
    std::vector<std::string> faults;
    std::vector<uint8_t> learn;  // what the start writes to 64h
    Writes hold_release;         // what HoldMouse and ReleaseMouse write
    bool interface_after;
};

class MouseInterfaceAsFound : public ::testing::TestWithParam<AsFoundCase> {};

// Locks out a hold and release that enable a mouse interface found disabled
// (SeaBIOS and Bochs boot with 61h), and a start that takes a stale byte in
// front of the controller's answer as its command byte.
TEST_P(MouseInterfaceAsFound, HoldAndReleaseLeaveItAsTheStartFoundIt) {
    const AsFoundCase& c = GetParam();
    sim::Config cfg = lines_masked(with_faults(c.faults));
    cfg.kbc_command_byte = c.cb;
    Bench b(cfg);
    LearnMouseIf();
    EXPECT_EQ(b.log.writes(KBC_CMD_PORT), c.learn);
    EXPECT_EQ(b.m.mouse_interface_enabled(), c.interface_after) << "after the start";
    b.start();
    HoldMouse();
    ReleaseMouse();
    EXPECT_EQ(b.log.all_writes(), c.hold_release);
    EXPECT_EQ(b.m.mouse_interface_enabled(), c.interface_after);
}

INSTANTIATE_TEST_SUITE_P(
    Kbc, MouseInterfaceAsFound,
    ::testing::Values(
        // 20h, the mouse held back while the answer comes, then let through
        // again when it was enabled, and asked whether it reports (D4h E9h).
        AsFoundCase{
            "enabled", 0x47, {}, {0x20, 0xA7, 0xA8, 0xD4}, {{0x64, 0xA7}, {0x64, 0xA8}}, true},
        AsFoundCase{"disabled_as_SeaBIOS_leaves_it", 0x61, {}, {0x20, 0xA7}, {}, false},
        AsFoundCase{"enabled_behind_a_stale_byte_with_bit_5",
                    0x47,
                    {"stale-kbd=20,35"},
                    {0x20, 0xA7, 0xA8, 0xD4},
                    {{0x64, 0xA7}, {0x64, 0xA8}},
                    true},
        // A mouse byte that comes through shows the interface enabled: no 20h.
        // The mouse says it reports (D4h E9h): the start stops it (D4h F5h),
        // so the hold has no packet to tear.
        AsFoundCase{"enabled_a_mouse_byte_shows",
                    0x47,
                    {"mouse-stream"},
                    {0xD4, 0xD4},
                    {{0x64, 0xA7}, {0x64, 0xA8}},
                    true},
        // A controller that takes nothing: nothing learnt, nothing written.
        AsFoundCase{"stuck_controller", 0x61, {"kbc-stuck"}, {}, {}, false}),
    [](const auto& tc) { return std::string(tc.param.name); });

// What happens at the controller while the start asks for its command
// byte: a key struck the moment 20h is written (its make and break code
// reach the output buffer before the answer), or the answer taken by
// someone else before the program looks (a controller that gives none).
class AtTheCommandByte : public sim::Observer {
  public:
    enum class Event { key, answer_lost };
    AtTheCommandByte(sim::Machine& m, Event e) : m_(m), e_(e) {}
    void on_port(uint64_t, bool is_write, uint16_t port, uint8_t value) override {
        if (is_write && port == KBC_CMD_PORT && value == KBC_CMD_READ_CB && !armed_) {
            armed_ = true;
            if (e_ == Event::key) m_.key_reaches_bios(0);
        }
    }
    void on_time(uint64_t) override {
        if (armed_ && e_ == Event::answer_lost && !taken_ && (m_.in(KBC_CMD_PORT)&STATUS_OBF)) {
            taken_ = true;
            m_.in(KBC_DATA_PORT);
        }
    }

  private:
    sim::Machine& m_;
    Event e_;
    bool armed_ = false, taken_ = false;
};

struct LookCase {
    const char* name;
    uint8_t cb;
    AtTheCommandByte::Event event;
    std::vector<uint8_t> learn;  // what the start writes to 64h
    bool interface_after;
};

class MouseLook : public ::testing::TestWithParam<LookCase> {};

// Locks out a start that reads a key ('a', 1Eh: bit 5 clear) as the
// command byte and so enables a mouse interface SeaBIOS left disabled, and
// one that sends A8h when no answer came.
TEST_P(MouseLook, NeverTakesAKeyForTheCommandByteNorEnablesWithoutAnAnswer) {
    const LookCase& c = GetParam();
    sim::Config cfg = lines_masked();
    cfg.kbc_command_byte = c.cb;
    Bench b(cfg);
    AtTheCommandByte at(b.m, c.event);
    b.m.add_observer(&at);
    LearnMouseIf();
    b.m.remove_observer(&at);
    EXPECT_EQ(b.log.writes(KBC_CMD_PORT), c.learn);
    EXPECT_EQ(b.m.mouse_interface_enabled(), c.interface_after);
    EXPECT_EQ(MouseIfOff, c.interface_after ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Kbc, MouseLook,
                         ::testing::Values(LookCase{"key_with_the_interface_off",
                                                    0x61,
                                                    AtTheCommandByte::Event::key,
                                                    {0x20, 0xA7},
                                                    false},
                                           LookCase{"key_with_the_interface_on",
                                                    0x47,
                                                    AtTheCommandByte::Event::key,
                                                    {0x20, 0xA7, 0xA8, 0xD4},
                                                    true},
                                           LookCase{"no_answer_with_the_interface_off",
                                                    0x61,
                                                    AtTheCommandByte::Event::answer_lost,
                                                    {0x20, 0xA7},
                                                    false}),
                         [](const auto& tc) { return std::string(tc.param.name); });

// What the start asks the mouse and what it then knows: whether it reports
// comes from the mouse's answer to E9h (FAh, status with bit 5, resolution,
// rate), not from whether a packet happened to come, and a mouse that
// reports is stopped before anything reads 60h blind.
struct AskCase {
    const char* name;
    std::vector<std::string> faults;
    uint8_t cb;        // the command byte as found
    bool reporting;    // Config::mouse_reporting: a driver has it reporting
    uint32_t still;    // Config::mouse_still_ms
    Writes writes;     // everything LearnMouseIf writes
    int16_t mouse_on;  // what it learnt
    uint64_t max_ms;   // the virtual time it may take
};

class MouseAsked : public ::testing::TestWithParam<AskCase> {};

// Locks out a start that takes a mouse lying still for one that does not
// report (the flash run's F5h then left it silent for good, and a packet
// arriving during the start-up drain was read blind and torn), one that
// makes a mouse report that did not, a wait for a missing mouse without a
// bound, and a D4h through an interface found disabled.
TEST_P(MouseAsked, TheMouseSaysWhetherItReportsAndIsStoppedFirst) {
    const AskCase& c = GetParam();
    sim::Config cfg = lines_masked(with_faults(c.faults));
    cfg.kbc_command_byte = c.cb;
    if (c.reporting) cfg.mouse_reporting = true;
    cfg.mouse_still_ms = c.still;
    Bench b(cfg);
    b.start();
    LearnMouseIf();
    EXPECT_EQ(b.log.all_writes(), c.writes);
    EXPECT_EQ(MouseOn, c.mouse_on);
    EXPECT_LE(b.elapsed_us(), c.max_ms * 1000);
    if (c.writes.empty()) return;  // a controller that takes nothing: the mouse as it is
    // A mouse that said it reports streams no more into the start-up drain
    // (one never asked, or silent, is left as it is); nothing of it is left.
    EXPECT_EQ(b.m.mouse_reporting(), c.reporting && !c.mouse_on);
    b.m.advance_us(50'000);
    EXPECT_FALSE(b.m.mouse_byte_waiting());
}

INSTANTIATE_TEST_SUITE_P(
    Kbc, MouseAsked,
    ::testing::Values(
        // 20h (nothing came in the look), then E9h: FAh 00h 02h 64h.
        AskCase{"not_reporting",
                {},
                0x47,
                false,
                0,
                {{0x64, 0x20}, {0x64, 0xA7}, {0x64, 0xA8}, {0x64, 0xD4}, {0x60, 0xE9}},
                0,
                20 + 10},
        // The same look, but E9h's status has bit 5: F5h, read to the quiet.
        AskCase{"reporting_lying_still",
                {},
                0x47,
                true,
                0,
                {{0x64, 0x20},
                 {0x64, 0xA7},
                 {0x64, 0xA8},
                 {0x64, 0xD4},
                 {0x60, 0xE9},
                 {0x64, 0xD4},
                 {0x60, 0xF5}},
                1,
                20 + 10 + 25},
        // Moved a little after the look: its packets come among the answer.
        AskCase{"reporting_moved_after_the_look",
                {"mouse-stream"},
                0x47,
                true,
                22,
                {{0x64, 0x20},
                 {0x64, 0xA7},
                 {0x64, 0xA8},
                 {0x64, 0xD4},
                 {0x60, 0xE9},
                 {0x64, 0xD4},
                 {0x60, 0xF5}},
                1,
                20 + 10 + 45},
        // A packet in the look shows the interface enabled: no 20h.
        AskCase{"streaming",
                {"mouse-wheel"},
                0x47,
                true,
                0,
                {{0x64, 0xD4}, {0x60, 0xE9}, {0x64, 0xD4}, {0x60, 0xF5}},
                1,
                10 + 45},
        // No answer at all: 100 pauses, then taken as not reporting.
        AskCase{"no_answer",
                {"mouse-silent"},
                0x47,
                true,
                0,
                {{0x64, 0x20}, {0x64, 0xA7}, {0x64, 0xA8}, {0x64, 0xD4}, {0x60, 0xE9}},
                0,
                20 + 10 + 101},
        // The interface found disabled: nothing goes to the mouse.
        AskCase{"interface_off",
                {"mouse-stream"},
                0x61,
                true,
                0,
                {{0x64, 0x20}, {0x64, 0xA7}},
                0,
                20 + 10},
        // A controller that takes nothing: the look, D4h's 100 polls, no more.
        AskCase{"stuck_controller", {"kbc-stuck", "mouse-stream"}, 0x47, true, 0, {}, 0, 101}),
    [](const auto& tc) { return std::string(tc.param.name); });

struct Irq12Case {
    const char* name;
    uint8_t slave;
    std::vector<uint8_t> writes;  // to A1h: DisableIrq12's, then RestoreIrq12's
};

class Irq12AsFound : public ::testing::TestWithParam<Irq12Case> {};

// Locks out a restore that leaves a mouse driver's IRQ12 masked, unmasks
// one that was masked, or touches another line.
TEST_P(Irq12AsFound, RestoreGivesBackWhatDisableIrq12Found) {
    const Irq12Case& c = GetParam();
    sim::Config cfg;
    cfg.pic_slave = c.slave;
    Bench b(cfg);
    b.start();
    DisableIrq12();
    RestoreIrq12();
    EXPECT_EQ(b.log.writes(PIC2_MASK_PORT), c.writes);
    EXPECT_EQ(b.m.pic_slave_mask(), c.slave);
}

INSTANTIATE_TEST_SUITE_P(Pic, Irq12AsFound,
                         ::testing::Values(Irq12Case{"unmasked", 0x00, {0x10, 0x00}},
                                           Irq12Case{"unmasked_among_others", 0xA5, {0xB5, 0xA5}},
                                           Irq12Case{"masked", 0x10, {0x10}},
                                           Irq12Case{"all_masked", 0xFF, {0xFF}}),
                         [](const auto& tc) { return std::string(tc.param.name); });

// ---------------------------------------------------------------- EC identity

struct IdentityCase {
    const char* name;
    bool project;         // GetProjectName, else GetVersion
    std::string reply;    // the EC's bytes before its "$"
    bool absent;          // ports 62h/66h float
    std::string stored;   // bytes stored, the zero byte included
    uint64_t data_reads;  // reads of 62h
    bool drained = true;  // nothing of the reply is left for the next read
};

class IdentityRead : public ::testing::TestWithParam<IdentityCase> {};

// Locks out a read that stops at 00h, keeps the "$", overruns 16 characters,
// reads on past its "$", leaves the rest of a longer reply for the next read,
// or reads an EC that never sends its "$" for as long as it streams.
TEST_P(IdentityRead, StoresTheReplyUpToDollarOr16Bytes) {
    const IdentityCase& c = GetParam();
    sim::Config cfg;
    (c.project ? cfg.ec_project : cfg.ec_version) = c.reply;
    cfg.ec_absent = c.absent;
    Bench b(cfg);
    uint8_t str[18];
    std::memset(str, 0xAA, sizeof str);
    b.start();
    (c.project ? GetProjectName : GetVersion)(str);
    EXPECT_EQ(b.log.writes(0x66), c.absent
                                      ? std::vector<uint8_t>{}
                                      : std::vector<uint8_t>{uint8_t(c.project ? 0x92 : 0x93)});
    EXPECT_EQ(std::string(reinterpret_cast<char*>(str), c.stored.size()), c.stored);
    for (size_t k = c.stored.size(); k < sizeof str; ++k) EXPECT_EQ(str[k], 0xAA) << k;
    EXPECT_EQ(b.log.reads(0x62), c.data_reads);
    // The instant EC has each byte ready at the next look: no pause, also
    // none after the "$" that ends a longer reply's tail.
    EXPECT_EQ(b.elapsed_us(), b.log.accesses());
    if (!c.absent) {
        b.m.wait_ms(1);
        EXPECT_EQ((b.m.in(0x66) & 0x01) == 0, c.drained);
    }
}

using namespace std::string_literals;
INSTANTIATE_TEST_SUITE_P(
    Ec, IdentityRead,
    ::testing::Values(
        IdentityCase{"dollar_alone", false, "", false, "\0"s, 1},
        IdentityCase{"version", false, "07", false, "07\0"s, 3},
        IdentityCase{"project", true, "LX401", false, "LX401\0"s, 6},
        // A longer reply: the rest is read and thrown away up to its "$".
        IdentityCase{"sixteen", true, "0123456789ABCDEF", false, "0123456789ABCDEF\0"s, 17},
        IdentityCase{"twenty", false, "0123456789ABCDEFGHIJ", false, "0123456789ABCDEF\0"s, 21},
        IdentityCase{"forty", true, std::string(40, 'P'), false, std::string(16, 'P') + "\0"s, 41},
        // ... a long one too: the rest is not left to be read as the next reply.
        IdentityCase{"four_hundred", false, std::string(400, 'V'), false,
                     std::string(16, 'V') + "\0"s, 401},
        // An EC that streams on and on without its "$": 4,096 bytes past the
        // 16th end the read; what it still offers is left to the next
        // command's drain.
        IdentityCase{"streams_without_end", true, std::string(100000, 'S'), false,
                     std::string(16, 'S') + "\0"s, 16 + 4096, false},
        IdentityCase{"nul_inside", true, "AB\0CD"s, false, "AB\0CD\0"s, 6},
        // The command never goes out (the bound latches EcHung), and the
        // floating data port gives FFh 16 times.
        IdentityCase{"absent_ec", false, "07", true, std::string(16, '\xFF') + "\0"s, 16}),
    [](const auto& tc) { return std::string(tc.param.name); });

// Locks out a tail read that waits like readbyte (3 s) for an EC that has
// stopped answering: after the 16th byte of a reply whose bytes come 100 ms
// apart, 20 pauses of 1 ms end it, and the late "$" is left where it is.
TEST(IdentityRead, TheTailOfAReplyIsAwaitedOnly20Ms) {
    sim::Config cfg;
    cfg.ec_project = "0123456789ABCDEF";
    cfg.ec_slow_ms = 100;
    Bench b(cfg);
    uint8_t str[18];
    b.start();
    GetProjectName(str);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(str)), "0123456789ABCDEF");
    EXPECT_EQ(b.log.reads(0x62), 16u);
    // 16 bytes at 100 ms and one status read and pause each, then the tail.
    const uint64_t bytes = 16 * (100 * 1001u + 2);
    EXPECT_GE(b.elapsed_us(), bytes + 20 * 1000);
    EXPECT_LE(b.elapsed_us(), bytes + 21 * 1001);
}

// ---------------------------------------------------------------- EC byte primitives

// A byte already waiting costs no pause: one status read, one data read.
TEST(EcPrimitives, ReadbyteTakesAWaitingByteWithoutPause) {
    Bench b;
    sendcmd(0x93);  // the version, "07$"
    EXPECT_EQ(readbyte(), '0');
    // The EC offers its next reply byte as soon as the last one was taken.
    b.start();
    EXPECT_EQ(readbyte(), '7');
    EXPECT_EQ(b.log.accesses(), 2u);
    EXPECT_EQ(b.log.reads(0x62), 1u);
    EXPECT_EQ(b.elapsed_us(), 2u);
}

// Locks out a readbyte without its bound: an EC that takes bytes but has
// nothing to say costs 3,000 pauses, then 62h is read all the same.
TEST(EcPrimitives, ReadbyteReadsTheDataPortAfter3000Pauses) {
    Bench b;
    b.start();
    readbyte();
    EXPECT_EQ(b.log.reads(0x66), 3001u);
    EXPECT_EQ(b.log.reads(0x62), 1u);
    EXPECT_EQ(b.elapsed_us(), 3000u * 1000 + 3002u);
    EXPECT_EQ(EcHung, 0);
}

// A status byte with both bits set (an absent EC's floating FFh): readbyte
// looks at bit 0 only and reads at once; sendcmd looks at bit 1 only and
// waits until the poll bound latches EcHung, without writing.
TEST(EcPrimitives, BothStatusBitsSetReadsAtOnceAndSendsNever) {
    sim::Config cfg;
    cfg.ec_absent = true;
    Bench b(cfg);
    b.start();
    EXPECT_EQ(readbyte(), 0xFF);
    EXPECT_EQ(b.log.accesses(), 2u);
    sendcmd(0x93);
    EXPECT_EQ(b.log.reads(0x66), 16'000'001u);
    EXPECT_TRUE(b.log.all_writes().empty());
    EXPECT_EQ(EcHung, 1);
}

// Locks out a command that finds the last reply's bytes, or a byte the EC
// offered unasked, in the output buffer and takes them as its own reply,
// and a drain that pauses or reads on without end. A project reply of 40
// bytes left unread: one byte in the buffer, the next offered 1 us after
// each read.
TEST(EcPrimitives, ReplyCommandDropsWhatTheOutputBufferHoldsFirst) {
    struct Case {
        const char* name;
        const char* stale;  // stale-ec bytes, or nullptr: the 40-byte project reply unread
        uint64_t drained;   // data reads before the command goes out
    };
    for (const Case& c : {Case{"nothing waiting", "", 0}, Case{"three stale bytes", "24,45,FF", 3},
                          Case{"a reply running on", nullptr, 41}}) {
        SCOPED_TRACE(c.name);
        sim::Config cfg;
        cfg.ec_project = std::string(40, 'P');
        if (c.stale && *c.stale) sim::apply_fault(cfg, std::string("stale-ec=") + c.stale);
        Bench b(cfg);
        if (!c.stale) sendcmd(0x92);
        b.m.wait_ms(1);
        b.start();
        SendReplyCmd(0x93);
        EXPECT_EQ(b.log.writes(0x66), std::vector<uint8_t>{0x93});
        EXPECT_EQ(b.log.reads(0x62), c.drained);
        // The handshake's look, then one look per byte and the looks that
        // find the buffer empty: one when nothing waited, 65 behind a byte
        // taken (the EC may offer its next some microseconds on). The 40
        // characters of the unread project and its "$" are all read.
        const uint64_t empty_looks = c.drained == 0 ? 1 : 65;
        EXPECT_EQ(b.log.reads(0x66), 1 + c.drained + empty_looks);
        EXPECT_EQ(b.elapsed_us(), b.log.accesses()) << "no pause";
        EXPECT_EQ(readbyte(), '0');
        EXPECT_EQ(readbyte(), '7');
    }
}

// Locks out a reply that runs out its wait on every byte (55 hours for a
// read-back from an EC that stopped answering): after one wait has run out,
// the rest of the reply is read with one look at the status each, until the
// next reply command.
TEST(EcPrimitives, AReadThatRanOutMakesTheRestOfTheReplyLookOnce) {
    Bench b;
    b.start();
    readbyte();
    EXPECT_EQ(b.elapsed_us(), 3000u * 1000 + 3002u);
    EXPECT_EQ(EcSilent, 1);
    EXPECT_EQ(EcHung, 0);
    b.start();
    readbyte();
    EXPECT_EQ(b.log.reads(0x66), 1u);
    EXPECT_EQ(b.log.reads(0x62), 1u);
    EXPECT_EQ(b.elapsed_us(), 2u);

    SendReplyCmd(0x93);
    EXPECT_EQ(EcSilent, 0);
    EXPECT_EQ(readbyte(), '0');
}

// An EC that holds its input buffer full (here: while it erases) is polled
// back to back, with no pause, and the byte goes out once it is taken.
TEST(EcPrimitives, SendWaitsForTheInputBufferWithoutPausing) {
    sim::Config cfg;
    cfg.erase_ms = 50;
    Bench b(cfg);
    sendcmd(0xDC);  // flash mode
    sendcmd(0x01);  // erase: D8h, block 0
    sendcmd(0xD8);
    sendcmd(0);
    sendcmd(0);
    sendcmd(0);
    b.start();
    sendcmd(0x02);  // program
    EXPECT_EQ(b.log.writes(0x66), (std::vector<uint8_t>{0x02}));
    uint64_t polls = b.log.reads(0x66);
    EXPECT_GT(polls, 40'000u);             // about 50 ms of polls at 1 us each
    EXPECT_EQ(b.elapsed_us(), polls + 1);  // bus time only: no pause
    EXPECT_EQ(EcHung, 0);
}

// Locks out an EC wait that never ends, and a hung EC that is still waited
// for on every later byte (about 55 hours per verify pass).
TEST(EcPrimitives, HungEcIsLatchedAfterThePollBoundAndNotWaitedForAgain) {
    Bench b(with_faults({"ec-hang=0"}));
    sendcmd(0xDC);  // flash mode: the last byte the EC takes
    b.start();
    sendcmd(0x04);  // the flash maker code
    EXPECT_EQ(EcHung, 1);
    EXPECT_EQ(b.log.reads(0x66), 16'000'000u);
    EXPECT_TRUE(b.log.all_writes().empty()) << "the byte is not forced on a hung EC";
    EXPECT_EQ(b.elapsed_us(), 16'000'000u);  // 16 s of polls, no pause

    size_t from = b.log.mark();
    uint64_t t = b.m.now_us();
    sendcmd(0x03);  // read a Block
    senddata(0x55);
    readbyte();
    EXPECT_EQ(b.log.entries().size() - from, 1u);
    EXPECT_EQ(b.log.reads(0x62, from), 1u) << "readbyte takes 62h once, without waiting";
    EXPECT_EQ(b.m.now_us() - t, 1u);

    reset_ec_state();
    EXPECT_EQ(EcHung, 0);
}

struct BusyCase {
    const char* name;
    const char* fault;
    bool in_flash_mode;  // CMD_FLASH_ENTER went out through the flash run
    bool written;        // the program command reaches the EC
    uint64_t pauses;     // 1 ms pauses after the 16,000,000 polls
    uint64_t min_us, max_us;
};

class BusySend : public ::testing::TestWithParam<BusyCase> {};

// Locks out a busy EC in its flash mode taken as hung after the 16 s of
// polls (its erase lasts longer than them), a hung one waited for without
// end, and the pauses before the flash mode, where an absent EC would pay
// them at every identity read.
TEST_P(BusySend, WaitsPastThePollsInFlashModeOnly) {
    const BusyCase& c = GetParam();
    Bench b(with_faults({c.fault}));
    sendcmd(0xDC);
    EcInFlash = c.in_flash_mode ? 1 : 0;
    for (uint8_t v : {0x01, 0xD8, 0x00, 0x00, 0x00}) sendcmd(v);
    b.start();
    sendcmd(0x02);
    EXPECT_EQ(b.log.writes(0x66), c.written ? std::vector<uint8_t>{0x02} : std::vector<uint8_t>{});
    EXPECT_EQ(b.log.reads(0x66), 16'000'000u + c.pauses);
    EXPECT_GE(b.elapsed_us(), c.min_us);
    EXPECT_LE(b.elapsed_us(), c.max_us);
    EXPECT_EQ(EcHung, c.written ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Ec, BusySend,
    ::testing::Values(
        // The erase holds the input buffer 20 s: 4 s of pauses after the polls,
        // each with its look 1.001 ms.
        BusyCase{"erase_of_20_s", "ec-busy=01:20000", true, true, 3997, 19'999'000, 20'001'000},
        BusyCase{"erase_of_20_s_before_the_flash_mode", "ec-busy=01:20000", false, false, 0,
                 16'000'000, 16'000'000},
        // An EC that takes nothing more: the polls and 60,000 pauses, then EcHung.
        BusyCase{"hung", "ec-hang=5", true, false, 60000, 76'060'000, 76'060'000}),
    [](const auto& tc) { return std::string(tc.param.name); });

// Locks out CMD_FLASH_EXIT dropped for an EC that was only busy when a
// send ran out (it would stay in its flash mode), and an exit that makes
// the pass before look answered.
TEST(LeaveFlashMode, WaitsForAnEcTakenAsHungThenSendsTheExit) {
    struct Case {
        const char* fault;
        bool written;
        uint64_t pauses;
    };
    for (const Case& c : {Case{"ec-busy=02:3000", true, 3000}, Case{"ec-hang=5", false, 5000}}) {
        SCOPED_TRACE(c.fault);
        Bench b(with_faults({c.fault}));
        sendcmd(0xDC);
        EcInFlash = 1;
        for (uint8_t v : {0x02, 0x02, 0x00, 0x00, 0x00}) sendcmd(v);
        EcHung = 1;  // as a send of the program pass leaves it
        b.start();
        LeaveFlashMode();
        const std::vector<uint8_t> exit = b.log.writes(0x66);
        EXPECT_EQ(exit, c.written ? std::vector<uint8_t>{0xFE} : std::vector<uint8_t>{});
        EXPECT_GE(b.elapsed_us(), c.pauses * 1000);
        EXPECT_LE(b.elapsed_us(), c.pauses * 1001 + 200'000);
        EXPECT_EQ(EcHung, 1);
        EXPECT_EQ(b.m.ec_flash_mode(), !c.written);
    }
}

}  // namespace
