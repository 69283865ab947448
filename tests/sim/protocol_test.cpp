// What the machine records as a protocol error of the program, and what it
// takes as legal: one table of short bus sequences, each with the kind of
// error it must leave (or none).
#include <gtest/gtest.h>

#include <functional>

#include "tests/sim/bus.h"

namespace {

using namespace simtest;

struct ProtocolCase {
    const char* name;
    std::function<void(Bus&)> run;
    const char* error;  // a piece of the one line expected; nullptr: no error
    std::vector<std::string> faults = {};
};

// The EC in its flash mode, idle.
void enter_flash(Bus& b) {
    b.ec_cmd(0xDC);
}

// The 8042 with its input buffer empty again.
void kbc_idle(Bus& b) {
    b.poll(KCMD, IBF, false);
}

// clang-format off
const ProtocolCase kCases[] = {
    // -- what a well-behaved host does: nothing recorded
    {"IdentityReadToItsDollar", [](Bus& b) { b.ec_cmd(0x93); b.ec_reply(); b.ec_cmd(0x92); b.ec_reply(); }, nullptr},
    {"ProgramPassAndReadBack", [](Bus& b) {
         enter_flash(b);
         b.ec_cmd(0x04); b.ec_read();
         for (uint8_t v : {0x01, 0xD8, 0x00, 0x00, 0x00}) b.ec_cmd(v);
         for (uint8_t v : {0x02, 0x02, 0x00, 0x00, 0x00}) b.ec_cmd(v);
         for (int i = 0; i < 65536; ++i) b.ec_data(0x5A);
         b.ec_cmd(0x03); b.ec_cmd(0x00);
         for (int i = 0; i < 65536; ++i) b.ec_read();
         b.ec_cmd(0xFE); }, nullptr},
    {"KeyboardAndMouseCommandsAndParameters", [](Bus& b) {
         for (uint8_t v : {0xF5, 0xED, 0x02, 0xF3, 0x20, 0xF4}) { kbc_idle(b); b.out(KDATA, v); }
         kbc_idle(b); b.out(KCMD, 0xD4); kbc_idle(b); b.out(KDATA, 0xF5);
         kbc_idle(b); b.out(KCMD, 0xD4); kbc_idle(b); b.out(KDATA, 0xE8);
         kbc_idle(b); b.out(KCMD, 0xD4); kbc_idle(b); b.out(KDATA, 0x02); }, nullptr},
    {"ControllerCommandsWithTheirByte", [](Bus& b) {
         kbc_idle(b); b.out(KCMD, 0x60); kbc_idle(b); b.out(KDATA, 0x47);
         kbc_idle(b); b.out(KCMD, 0xD1); kbc_idle(b); b.out(KDATA, 0xDF);  // A20 on
         for (uint8_t v : {0xAD, 0xAE, 0xA7, 0xA8, 0x20, 0xFE}) { kbc_idle(b); b.out(KCMD, v); } }, nullptr},

    // -- the EC
    {"EcByteIntoAFullInputBuffer", [](Bus& b) {
         enter_flash(b);
         for (uint8_t v : {0x01, 0xD8, 0x00, 0x00, 0x00}) b.ec_cmd(v);
         b.out(ECMD, 0x02); }, "out 66h, 02h: written while the EC's input buffer is full"},
    {"EcDataByteIntoAFullInputBuffer", [](Bus& b) {
         enter_flash(b);
         for (uint8_t v : {0x01, 0xD8, 0x00, 0x00, 0x00}) b.ec_cmd(v);
         b.out(EDATA, 0x5A); }, "out 62h, 5Ah: written while the EC's input buffer is full"},
    {"EcDataByteOutsideAProgramPass", [](Bus& b) { b.ec_data(0x00); }, "data byte outside a program pass"},
    {"EcDataByteAfterThePass", [](Bus& b) {
         enter_flash(b);
         for (uint8_t v : {0x02, 0x02, 0x00, 0x00, 0x00}) b.ec_cmd(v);
         for (int i = 0; i < 65537; ++i) b.ec_data(0x5A); }, "out 62h, 5Ah: data byte outside"},
    {"UnknownEcCommand", [](Bus& b) { b.ec_cmd(0x80); }, "does not know in its normal mode"},
    {"FlashCommandInNormalMode", [](Bus& b) { b.ec_cmd(0x01); }, "out 66h, 01h: command the EC does not know"},
    {"IdentityCommandInFlashMode", [](Bus& b) { enter_flash(b); b.ec_cmd(0x93); }, "in its flash mode"},
    {"ReplyLeftUnread", [](Bus& b) { b.ec_cmd(0x92); b.ec_read(); b.ec_cmd(0x93); }, "5 byte(s) of its last reply are unread"},
    {"DollarLeftInTheOutputBuffer", [](Bus& b) {
         b.ec_cmd(0x93); b.ec_read(); b.ec_read(); b.poll(ECMD, OBF, true); b.ec_cmd(0x92); },
     "1 byte(s) of its last reply"},
    {"ProgramPassCutShort", [](Bus& b) {
         enter_flash(b);
         for (uint8_t v : {0x02, 0x02, 0x00, 0x00, 0x00}) b.ec_cmd(v);
         b.ec_data(0x5A); b.ec_cmd(0x03); }, "still expects 65535 data bytes"},

    // -- the 8042 and its devices
    {"ControllerByteIntoAFullInputBuffer", [](Bus& b) { b.out(KCMD, 0xAD); b.out(KCMD, 0xAE); }, "keyboard controller's input buffer is full"},
    {"DeviceByteIntoAFullInputBuffer", [](Bus& b) { b.out(KDATA, 0xF5); b.out(KDATA, 0xF4); }, "out 60h, F4h: written while"},
    {"UnknownControllerCommand", [](Bus& b) { b.out(KCMD, 0x05); }, "out 64h, 05h: command the keyboard controller does not know"},
    {"ByteThatIsNoKeyboardCommand", [](Bus& b) { b.out(KDATA, 0x12); }, "no keyboard command"},
    {"ByteAfterD4hThatIsNoMouseCommand", [](Bus& b) { b.out(KCMD, 0xD4); kbc_idle(b); b.out(KDATA, 0x12); }, "no mouse command"},
    {"D4hWithoutItsByte", [](Bus& b) { b.out(KCMD, 0xD4); kbc_idle(b); b.out(KCMD, 0xAD); }, "before the 60h byte that command D4h waits for"},

    // -- recorded under a fault too; the fault only excuses it in the checker
    {"StuckControllerLosesTheByte", [](Bus& b) { b.out(KCMD, 0xAD); }, "input buffer is full", {"kbc-stuck"}},
};
// clang-format on

class Protocol : public ::testing::TestWithParam<ProtocolCase> {};

// Locks out a protocol error that goes unrecorded, a legal sequence taken
// as one, and an error repeated into many lines.
TEST_P(Protocol, RecordsExactlyTheErrorOfTheSequence) {
    const ProtocolCase& c = GetParam();
    Bus b(with(c.faults));
    c.run(b);
    const std::vector<std::string> errors = b.m.guest_errors();
    std::string all;  // every line, for the message; none may be taken from an empty list
    for (const std::string& e : errors) all += "\n  " + e;
    if (!c.error) {
        EXPECT_TRUE(errors.empty()) << all;
        return;
    }
    ASSERT_EQ(errors.size(), 1u) << "recorded:" << (all.empty() ? " nothing" : all);
    EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
}

INSTANTIATE_TEST_SUITE_P(Table, Protocol, ::testing::ValuesIn(kCases),
                         [](const auto& i) { return std::string(i.param.name); });

// Locks out a flood: the same error 1,000 times is one line with its count.
TEST(Protocol, ARepeatedErrorIsOneLineWithItsCount) {
    Bus b;
    for (int i = 0; i < 1000; ++i) b.ec_data(0x11);
    const std::vector<std::string> errors = b.m.guest_errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("0.000002 s: out 62h, 11h"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("(1000 times)"), std::string::npos) << errors[0];
}

TEST(Protocol, OnlyAnInjectedFaultMakesAMachineFaulty) {
    EXPECT_FALSE(sim::Config{}.faulty());
    for (const char* f : {"kbd-silent", "mouse-silent", "kbc-stuck", "ec-absent", "mouse-stream",
                          "verify-fail=1", "stuck-bit=0", "ec-slow=1", "ec-hang=0", "read-error=1"})
        EXPECT_TRUE(with({f}).faulty()) << f;
    sim::Config alloc;
    alloc.fail_alloc.insert(1);
    EXPECT_TRUE(alloc.faulty());
    sim::Config timed;
    timed.ec_timing = sim::EcTiming::slow;
    timed.key = sim::parse_key("y");
    EXPECT_FALSE(timed.faulty()) << "a timing profile or a key is no fault";
}

}  // namespace
