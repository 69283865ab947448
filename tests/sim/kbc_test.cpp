// The 8042 with its keyboard and mouse, on the bus and the virtual clock.
#include <gtest/gtest.h>

#include "tests/sim/bus.h"

namespace {

using namespace simtest;

// ---------------------------------------------------------------- status and latency

struct IbfCase {
    const char* name;
    uint16_t port;
    uint8_t value;
};

class KbcInputBuffer : public ::testing::TestWithParam<IbfCase> {};

// Locks out an input buffer that empties at once (the host's OBFEmpty would
// never be exercised) or never.
TEST_P(KbcInputBuffer, StaysFullFiftyMicrosecondsAfterAWrite) {
    Bus b;
    EXPECT_EQ(b.in(KCMD)&IBF, 0);
    b.out(GetParam().port, GetParam().value);
    uint64_t written = b.now();
    b.m.advance_us(48);
    EXPECT_NE(b.in(KCMD)&IBF, 0) << "49 us after";
    EXPECT_EQ(b.in(KCMD)&IBF, 0) << "50 us after";
    EXPECT_EQ(b.now() - written, 50u);
}

INSTANTIATE_TEST_SUITE_P(Ports, KbcInputBuffer,
                         ::testing::Values(IbfCase{"data", KDATA, 0xF4},
                                           IbfCase{"command", KCMD, 0xAE}),
                         [](const auto& tc) { return std::string(tc.param.name); });

// ---------------------------------------------------------------- device commands

struct DevCase {
    const char* name;
    std::vector<std::string> faults;
    bool to_mouse;  // D4h first
    uint8_t cmd;
    bool answers;
    bool scanning, reporting;  // after the command
};

class DeviceCommand : public ::testing::TestWithParam<DevCase> {};

// Locks out replies at the wrong time or from the wrong device, a D4h latch
// that does not reach the mouse (or sticks past one byte), and a silent
// device that answers.
TEST_P(DeviceCommand, AnswersFAhThreeMillisecondsLater) {
    const DevCase& c = GetParam();
    sim::Config cfg = with(c.faults);
    cfg.mouse_reporting = true;
    Bus b(cfg);
    b.out(PIC1, 0xBA);  // IRQ1 and IRQ12 masked: the BIOS would take the answers
    b.out(PIC2, 0x10);
    if (c.to_mouse) {
        b.out(KCMD, 0xD4);
        b.poll(KCMD, IBF, false);
    }
    b.out(KDATA, c.cmd);
    uint64_t sent = b.now();
    uint64_t polls = b.poll(KCMD, OBF, true, 20000);
    EXPECT_EQ(b.m.keyboard_scanning(), c.scanning);
    EXPECT_EQ(b.m.mouse_reporting(), c.reporting);
    if (!c.answers) {
        EXPECT_EQ(polls, 20000u);
        return;
    }
    EXPECT_EQ(b.now() - sent, 3000u);
    EXPECT_EQ((b.in(KCMD)&AUXB) != 0, c.to_mouse) << "mouse bytes carry bit 5";
    EXPECT_EQ(b.in(KDATA), 0xFA);
    EXPECT_EQ(b.in(KCMD)&OBF, 0) << "one answer only";
    // The latch held for one byte: the next F5h goes to the keyboard.
    b.poll(KCMD, IBF, false);
    b.out(KDATA, 0xF5);
    EXPECT_FALSE(b.m.keyboard_scanning());
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeviceCommand,
    ::testing::Values(
        DevCase{"kbd_disable", {}, false, 0xF5, true, false, true},
        DevCase{"kbd_enable", {}, false, 0xF4, true, true, true},
        DevCase{"mouse_disable", {}, true, 0xF5, true, true, false},
        DevCase{"mouse_enable", {}, true, 0xF4, true, true, true},
        DevCase{"kbd_silent", {"kbd-silent"}, false, 0xF5, false, false, true},
        DevCase{"mouse_silent", {"mouse-silent"}, true, 0xF5, false, true, false},
        DevCase{"kbd_silent_mouse_answers", {"kbd-silent"}, true, 0xF5, true, true, false}),
    [](const auto& tc) { return std::string(tc.param.name); });

// Locks out a stuck controller that takes bytes after all.
TEST(Kbc, StuckInputBufferNeverEmptiesAndTakesNothing) {
    Bus b(with({"kbc-stuck"}));
    EXPECT_NE(b.in(KCMD)&IBF, 0);
    b.out(KCMD, 0xAD);
    b.out(KDATA, 0xF5);
    b.m.wait_ms(150000);
    EXPECT_NE(b.in(KCMD)&IBF, 0);
    EXPECT_TRUE(b.m.keyboard_interface_enabled());
    EXPECT_TRUE(b.m.keyboard_scanning());
    EXPECT_TRUE(b.m.kbc_commands().empty());
    EXPECT_EQ(b.m.kbc_bytes_dropped(), 2u);
}

// Locks out ADh/AEh that do not reach the interface state, and a command
// record that misses them.
TEST(Kbc, AdAndAeSwitchTheKeyboardInterfaceAndAreRecorded) {
    Bus b;
    b.out(KCMD, 0xAD);
    EXPECT_FALSE(b.m.keyboard_interface_enabled());
    b.poll(KCMD, IBF, false);
    b.out(KCMD, 0xAE);
    EXPECT_TRUE(b.m.keyboard_interface_enabled());
    EXPECT_EQ(b.m.kbc_commands(), (std::vector<uint8_t>{0xAD, 0xAE}));
}

// Locks out an empty data port that reads something new.
TEST(Kbc, EmptyOutputBufferReadsItsLastByteAgain) {
    Bus b;
    b.out(PIC1, 0xBA);
    b.out(KDATA, 0xF4);
    b.poll(KCMD, OBF, true);
    EXPECT_EQ(b.in(KDATA), 0xFA);
    EXPECT_EQ(b.in(KCMD)&OBF, 0);
    EXPECT_EQ(b.in(KDATA), 0xFA);
}

// ---------------------------------------------------------------- keys in the controller

struct HeldCase {
    const char* name;
    bool mask_irq1, interface_off, scanning_off;
    bool held_in_controller;  // the make code waits at 60h
};

class KeyPath : public ::testing::TestWithParam<HeldCase> {};

// Locks out keys that reach the BIOS while IRQ1 is masked or the interface
// is off, keys from a keyboard that does not scan, and held keys that are
// lost instead of delivered once the way is open.
TEST_P(KeyPath, StruckKeyWaitsUntilItsWayIsOpen) {
    const HeldCase& c = GetParam();
    sim::Config cfg;
    cfg.key = sim::parse_key("y");
    Bus b(cfg);
    if (c.mask_irq1) b.out(PIC1, 0xBA);
    if (c.interface_off) {
        b.out(KCMD, 0xAD);
        b.m.advance_us(100);
    }
    if (c.scanning_off) {
        b.out(KDATA, 0xF5);
        b.m.wait_ms(10);  // its FAh goes to the BIOS, which drops it
    }
    EXPECT_THROW(b.m.bios_read_key(), sim::SimError);
    EXPECT_EQ(b.m.bios_keys_buffered(), 0);
    EXPECT_EQ((b.in(KCMD)&OBF) != 0, c.held_in_controller);
    // Open the way again.
    if (c.interface_off) b.out(KCMD, 0xAE);
    if (c.mask_irq1) b.out(PIC1, 0xB8);
    EXPECT_EQ(b.m.bios_keys_buffered(), c.scanning_off ? 0 : 1);
    if (!c.scanning_off) {
        EXPECT_EQ(b.m.bios_read_key(), 0x1579);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, KeyPath,
                         ::testing::Values(HeldCase{"irq1_masked", true, false, false, true},
                                           HeldCase{"interface_off", false, true, false, false},
                                           HeldCase{"not_scanning", false, false, true, false}),
                         [](const auto& tc) { return std::string(tc.param.name); });

// Locks out a held key whose make and break codes come out of order or
// without the Shift codes around them.
TEST(KeyPath, HeldShiftedKeyReadsAsSet1CodesInOrder) {
    sim::Config cfg;
    cfg.key = sim::parse_key("Y");
    Bus b(cfg);
    b.out(PIC1, 0xBA);
    EXPECT_THROW(b.m.bios_read_key(), sim::SimError);
    std::vector<uint8_t> got;
    while (b.in(KCMD)&OBF) got.push_back(b.in(KDATA));
    EXPECT_EQ(got, (std::vector<uint8_t>{0x2A, 0x15, 0x95, 0xAA}));
}

// ---------------------------------------------------------------- BIOS handlers

enum class From { keyboard, controller, mouse };

struct LineCase {
    const char* name;
    From from;
    uint8_t master, slave;
    uint8_t cb;  // the 8042's command byte
    bool taken;  // the BIOS handler took the byte from 60h
};

class InterruptLine : public ::testing::TestWithParam<LineCase> {};

// Locks out a BIOS handler that ignores a mask bit (IRQ1 at 21h; IRQ12 at
// A1h or the cascade IRQ2 at 21h), the command byte's interrupt enables, or
// takes a byte meant for the other line.
TEST_P(InterruptLine, BiosTakesTheByteOnlyWhenItsLineIsOpen) {
    const LineCase& c = GetParam();
    sim::Config cfg;
    cfg.pic_master = 0xFF;  // everything masked while the command byte is set
    cfg.pic_slave = 0xFF;
    Bus b(cfg);
    b.out(KCMD, 0x60);
    b.poll(KCMD, IBF, false);
    b.out(KDATA, c.cb);
    b.poll(KCMD, IBF, false);
    b.out(PIC1, c.master);
    b.out(PIC2, c.slave);
    switch (c.from) {
        case From::keyboard:  // EEh: the keyboard echoes it
            b.out(KDATA, 0xEE);
            break;
        case From::controller:  // AAh: self-test passed, 55h
            b.out(KCMD, 0xAA);
            break;
        case From::mouse:  // F2h: FAh and the mouse's ID 00h
            b.out(KCMD, 0xD4);
            b.poll(KCMD, IBF, false);
            b.out(KDATA, 0xF2);
            break;
    }
    b.m.wait_ms(10);
    EXPECT_EQ(b.in(KCMD)&OBF, c.taken ? 0 : OBF);
}

INSTANTIATE_TEST_SUITE_P(
    Table, InterruptLine,
    ::testing::Values(LineCase{"keyboard_open", From::keyboard, 0xB8, 0x00, 0x47, true},
                      LineCase{"keyboard_masked", From::keyboard, 0xBA, 0x00, 0x47, false},
                      LineCase{"keyboard_int_off", From::keyboard, 0xB8, 0x00, 0x46, false},
                      LineCase{"keyboard_not_irq12", From::keyboard, 0xBA, 0x00, 0x47, false},
                      LineCase{"controller_open", From::controller, 0xB8, 0x00, 0x47, true},
                      LineCase{"controller_masked", From::controller, 0xBA, 0x00, 0x47, false},
                      LineCase{"mouse_open", From::mouse, 0xB8, 0x00, 0x47, true},
                      LineCase{"mouse_masked", From::mouse, 0xB8, 0x10, 0x47, false},
                      LineCase{"mouse_cascade_masked", From::mouse, 0xBC, 0x00, 0x47, false},
                      LineCase{"mouse_int_off", From::mouse, 0xB8, 0x00, 0x45, false},
                      LineCase{"mouse_not_irq1", From::mouse, 0xB8, 0x10, 0x47, false}),
    [](const auto& tc) { return std::string(tc.param.name); });

struct StaleCase {
    const char* name;
    uint8_t master;
    int keys;                   // in the BIOS buffer at the start
    std::vector<uint8_t> held;  // at 60h, one by one
};

class StaleKeyboard : public ::testing::TestWithParam<StaleCase> {};

// Locks out stale keyboard bytes that skip the BIOS while IRQ1 is open at
// the start, or that vanish, reorder or come all at once while it is masked.
TEST_P(StaleKeyboard, BiosTakesThemWhenIrq1IsOpenAtTheStart) {
    const StaleCase& c = GetParam();
    sim::Config cfg = with({"stale-kbd=FA,15,95"});
    cfg.pic_master = c.master;
    Bus b(cfg);
    EXPECT_EQ(b.m.bios_keys_buffered(), c.keys);
    std::vector<uint8_t> got;
    while (b.in(KCMD)&OBF) got.push_back(b.in(KDATA));
    EXPECT_EQ(got, c.held);
    if (c.keys) {
        EXPECT_EQ(b.m.bios_read_key(), 0x1579) << "the make code is a typed-ahead y";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, StaleKeyboard,
                         ::testing::Values(StaleCase{"irq1_open", 0xB8, 1, {}},
                                           StaleCase{"irq1_masked", 0xBA, 0, {0xFA, 0x15, 0x95}}),
                         [](const auto& tc) { return std::string(tc.param.name); });

// ---------------------------------------------------------------- mouse stream

// Locks out a streaming mouse whose bytes the BIOS swallows while IRQ12 is
// masked, or that keeps streaming after F5h.
TEST(MouseStream, PacketsWaitInTheControllerUntilReportingStops) {
    sim::Config cfg = with({"mouse-stream"});
    cfg.pic_slave = 0x10;  // IRQ12 masked
    Bus b(cfg);
    b.m.wait_ms(100);
    ASSERT_EQ(b.in(KCMD) & (OBF | AUXB), OBF | AUXB);
    EXPECT_EQ(b.in(KDATA), 0x28);
    EXPECT_EQ(b.in(KDATA), 0x01);
    EXPECT_EQ(b.in(KDATA), 0xFE);
    b.out(KCMD, 0xD4);
    b.poll(KCMD, IBF, false);
    b.out(KDATA, 0xF5);
    EXPECT_FALSE(b.m.mouse_reporting());
    // Drain whatever was on its way, the FAh among it, then nothing more.
    bool ack = false;
    for (int k = 0; k < 20; ++k) {
        b.m.wait_ms(20);
        while (b.in(KCMD)&OBF) ack |= b.in(KDATA) == 0xFA;
    }
    EXPECT_TRUE(ack);
    b.m.wait_ms(1000);
    EXPECT_EQ(b.in(KCMD)&OBF, 0);
}

struct QueueCase {
    const char* name;
    std::vector<std::string> faults;
    uint8_t id;                 // the answer to F2h
    std::vector<uint8_t> data;  // what the mouse keeps, in order, while it is held back
};

class MouseQueue : public ::testing::TestWithParam<QueueCase> {};

void to_mouse(Bus& b, uint8_t v) {
    b.poll(KCMD, IBF, false);
    b.out(KCMD, 0xD4);
    b.poll(KCMD, IBF, false);
    b.out(KDATA, v);
}

// Locks out a mouse that keeps fewer packets than QEMU's (16 bytes), keeps
// part of a packet, or answers ahead of the packets it already holds.
TEST_P(MouseQueue, KeepsWholePacketsIn16BytesAndAnswersBehindThem) {
    const QueueCase& c = GetParam();
    sim::Config cfg = with(c.faults);
    cfg.pic_slave = 0x10;         // IRQ12 masked: nobody takes the mouse's bytes
    cfg.kbc_command_byte = 0x67;  // the mouse interface disabled: the mouse keeps them
    Bus b(cfg);
    b.m.wait_ms(1000);  // a hundred samples
    EXPECT_EQ(b.in(KCMD)&OBF, 0);
    to_mouse(b, 0xF2);
    b.m.wait_ms(10);
    b.poll(KCMD, IBF, false);
    b.out(KCMD, 0xA8);
    std::vector<uint8_t> got;
    for (int n = 0; n < 40 && (b.in(KCMD)&OBF); ++n) got.push_back(b.in(KDATA));
    std::vector<uint8_t> want = c.data;
    want.push_back(0xFA);
    want.push_back(c.id);
    EXPECT_EQ(got, want);
}

const std::vector<uint8_t> kPackets3 = {0x28, 0x01, 0xFE, 0x28, 0x01, 0xFE, 0x28, 0x01,
                                        0xFE, 0x28, 0x01, 0xFE, 0x28, 0x01, 0xFE};
const std::vector<uint8_t> kPackets4 = {0x28, 0x01, 0xFE, 0x01, 0x28, 0x01, 0xFE, 0x01,
                                        0x28, 0x01, 0xFE, 0x01, 0x28, 0x01, 0xFE, 0x01};
INSTANTIATE_TEST_SUITE_P(Table, MouseQueue,
                         ::testing::Values(QueueCase{"standard", {"mouse-stream"}, 0x00, kPackets3},
                                           QueueCase{"wheel", {"mouse-wheel"}, 0x03, kPackets4}),
                         [](const auto& tc) { return std::string(tc.param.name); });

// Locks out a mouse that misses a driver's sample-rate knock: it would go
// on with 3-byte packets and ID 00h.
TEST(MouseStream, KnockOf200And100And80MakesAWheelMouse) {
    sim::Config cfg;
    cfg.mouse_stream = true;  // streams once F4h turns reporting on
    cfg.pic_slave = 0x10;
    Bus b(cfg);
    std::vector<uint8_t> got;
    for (uint8_t rate : {200, 100, 80}) to_mouse(b, 0xF3), to_mouse(b, rate);
    to_mouse(b, 0xF2);
    to_mouse(b, 0xF4);
    b.m.wait_ms(15);
    while (b.in(KCMD)&OBF) got.push_back(b.in(KDATA));
    EXPECT_EQ(got, (std::vector<uint8_t>{0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0x03, 0xFA, 0x28,
                                         0x01, 0xFE, 0x01}));
}

// Locks out a controller that lets a mouse byte in ahead of a keyboard
// byte that was there first, or ahead of one waiting as the buffer empties.
TEST(MouseStream, KeyboardAnswerGoesBeforeTheMouseBytesWaitingWithIt) {
    sim::Config cfg = with({"mouse-stream"});
    cfg.pic_master = 0xBA;
    cfg.pic_slave = 0x10;
    Bus b(cfg);
    b.m.wait_ms(100);
    ASSERT_EQ(b.in(KCMD) & (OBF | AUXB), OBF | AUXB);
    b.out(KDATA, 0xF5);  // the keyboard answers 3 ms later
    b.m.wait_ms(5);
    EXPECT_EQ(b.in(KDATA), 0x28) << "the mouse byte that was there";
    EXPECT_EQ(b.in(KCMD) & (OBF | AUXB), OBF) << "then the keyboard's, before the packets";
    EXPECT_EQ(b.in(KDATA), 0xFA);
    EXPECT_EQ(b.in(KCMD) & (OBF | AUXB), OBF | AUXB);
}

// Locks out a mouse whose packet arrives whole at once: a host that drains
// the controller then always takes whole packets, which a real wire (about
// 1 ms a byte) never lets it do.
TEST(MouseStream, PacketBytesComeOneMillisecondApart) {
    sim::Config cfg = with({"mouse-stream"});
    cfg.pic_slave = 0x10;
    Bus b(cfg);
    std::vector<uint8_t> got;
    std::vector<uint64_t> at;
    while (got.size() < 4) {
        b.poll(KCMD, OBF, true);
        at.push_back(b.now());
        got.push_back(b.in(KDATA));
    }
    EXPECT_EQ(got, (std::vector<uint8_t>{0x28, 0x01, 0xFE, 0x28}));
    EXPECT_NEAR(double(at[1] - at[0]), 1000.0, 2.0);
    EXPECT_NEAR(double(at[2] - at[1]), 1000.0, 2.0);
    EXPECT_NEAR(double(at[3] - at[0]), 10000.0, 2.0) << "the next sample 10 ms after the first";
}

struct FifoCase {
    const char* name;
    std::vector<std::string> faults;
    size_t after_a7;  // bytes 60h still gives back to back once A7h is taken
};

class KbcMouseFifo : public ::testing::TestWithParam<FifoCase> {};

// Locks out a FIFO that A7h empties or stops, one that keeps more than its
// size, and a controller without one that lets more than its output
// buffer's byte through after A7h.
TEST_P(KbcMouseFifo, DeliversWhatItKeptAfterA7h) {
    const FifoCase& c = GetParam();
    sim::Config cfg = with(c.faults);
    cfg.pic_slave = 0x10;  // IRQ12 masked: nobody reads the mouse's bytes
    Bus b(cfg);
    b.m.wait_ms(1000);  // 101 samples from 0 ms on: 301 bytes came off the wire by now
    b.out(KCMD, 0xA7);
    std::vector<uint8_t> got;
    while (got.size() < 2000 && (b.in(KCMD) & (OBF | AUXB)) == (OBF | AUXB))
        got.push_back(b.in(KDATA));
    EXPECT_EQ(got.size(), c.after_a7);
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], (std::vector<uint8_t>{0x28, 0x01, 0xFE})[i % 3]) << "byte " << i;
    b.m.wait_ms(100);
    EXPECT_EQ(b.in(KCMD)&OBF, 0) << "nothing after A7h but what was kept";
    b.poll(KCMD, IBF, false);
    b.out(KCMD, 0xA8);
    b.m.wait_ms(5);
    EXPECT_EQ(b.in(KCMD) & (OBF | AUXB), OBF | AUXB) << "the mouse's own bytes after A8h";
}

INSTANTIATE_TEST_SUITE_P(
    Table, KbcMouseFifo,
    ::testing::Values(FifoCase{"none", {"mouse-stream"}, 1},
                      FifoCase{"ten", {"mouse-stream", "kbc-mouse-fifo=10"}, 11},
                      FifoCase{"deep", {"mouse-stream", "kbc-mouse-fifo=1024"}, 301}),
    [](const auto& tc) { return std::string(tc.param.name); });

// Locks out a report of the stream's start that looks at the wrong byte:
// the one in the output buffer, the ones still in the mouse, or the first
// one INT 74h took once IRQ12 opened.
TEST(MouseStream, TellsWhetherTheNextByteADriverGetsBeginsAPacket) {
    sim::Config cfg = with({"mouse-stream"});
    cfg.pic_slave = 0x10;
    Bus b(cfg);
    b.m.wait_ms(50);
    EXPECT_TRUE(b.m.mouse_stream_whole()) << "a packet's first byte waits";
    b.in(KDATA);
    EXPECT_FALSE(b.m.mouse_stream_whole()) << "its second byte waits";
    b.in(KDATA);
    EXPECT_FALSE(b.m.mouse_stream_whole());
    b.in(KDATA);
    EXPECT_TRUE(b.m.mouse_stream_whole());
    b.in(KDATA);
    b.out(PIC2, 0x00);  // INT 74h takes the packet's second byte first
    b.m.wait_ms(100);
    EXPECT_FALSE(b.m.mouse_stream_whole());
    b.out(PIC2, 0x10);
    while (b.m.mouse_stream_whole()) b.in(KDATA);  // a packet's later byte waits
    b.out(PIC2, 0x00);
    EXPECT_FALSE(b.m.mouse_stream_whole());
    b.out(PIC2, 0x10);
    while (!b.m.mouse_stream_whole()) b.in(KDATA);
    b.out(PIC2, 0x00);
    b.m.wait_ms(100);
    EXPECT_TRUE(b.m.mouse_stream_whole()) << "opened at a packet's start";
}

// Locks out a wait by polls that strikes the key at once, never, or without
// its record as a key waited for; and one that never ends when the key
// cannot reach the BIOS.
TEST(KeyPoll, StrikesTheKey200MillisecondsAfterTheFirstEmptyPoll) {
    sim::Config cfg;
    cfg.key = sim::parse_key("y");
    Bus b(cfg);
    EXPECT_FALSE(b.m.bios_key_ready());
    const uint64_t start = b.now();
    b.m.advance_us(199000);
    EXPECT_FALSE(b.m.bios_key_ready());
    b.m.advance_us(1000);
    EXPECT_TRUE(b.m.bios_key_ready());
    EXPECT_TRUE(b.m.bios_key_ready()) << "the key stays in the buffer";
    EXPECT_EQ(b.now() - start, 200000u);
    EXPECT_EQ(b.m.bios_read_key(), 0x1579);
    ASSERT_EQ(b.m.key_reads().size(), 1u);
    EXPECT_TRUE(b.m.key_reads()[0].waited);

    cfg.pic_master = 0xBA;  // IRQ1 masked: the key stays in the controller
    Bus masked(cfg);
    EXPECT_FALSE(masked.m.bios_key_ready());
    masked.m.advance_us(1199000);
    EXPECT_FALSE(masked.m.bios_key_ready());
    masked.m.advance_us(1000);
    EXPECT_THROW(masked.m.bios_key_ready(), sim::SimError);
}

// Locks out a quiet mouse that sends packets.
TEST(MouseStream, NoPacketsWhileTheMouseDoesNotReport) {
    Bus b;
    b.m.wait_ms(1000);
    EXPECT_EQ(b.in(KCMD)&OBF, 0);
}

}  // namespace

// ---------------------------------------------------------------- the EC as the controller

// Locks out a controller that answers while the EC is in flash mode, that
// comes back before its time, or keeps a byte written while it was away.
TEST(EcOwnsKbc, ControllerIsBusyAndDeafInFlashModeAndBackAfterItsTime) {
    Bus b(with({"ec-owns-kbc=2000"}));
    b.out(PIC1, 0xBA);
    b.ec_cmd(0xDC);
    b.m.wait_ms(1);
    EXPECT_EQ(b.in(KCMD) & (IBF | OBF), IBF);
    b.out(KCMD, 0xAD);
    b.ec_cmd(0xFE);
    const uint64_t exit = b.now();
    EXPECT_TRUE(b.m.keyboard_interface_enabled()) << "the ADh was lost";
    const uint64_t polls = b.poll(KCMD, IBF, false);
    EXPECT_GE(b.now() - exit, 2000000u);
    EXPECT_LT(b.now() - exit, 2000000u + polls + 10);
    b.out(KCMD, 0xAD);
    EXPECT_FALSE(b.m.keyboard_interface_enabled());
}
