// The prompt's key path from a real terminal: bytes typed on a US-layout
// terminal become set-1 scan codes, read in raw mode through a pseudo-terminal,
// with the terminal's modes put back afterwards.
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tools/render/keymap.h"
#include "tools/render/terminal.h"

namespace {

struct KeyCase {
    const char* typed;
    uint8_t scan;
    uint8_t ascii;
    bool shift;
};

// Y is 15h whatever the shift state; the prompt accepts nothing else.
const KeyCase kKeyCases[] = {
    {"y", 0x15, 'y', false},     {"Y", 0x15, 'Y', true},      {"n", 0x31, 'n', false},
    {"N", 0x31, 'N', true},      {"\r", 0x1C, '\r', false},   {"\n", 0x1C, '\r', false},
    {" ", 0x39, ' ', false},     {"a", 0x1E, 'a', false},     {"Z", 0x2C, 'Z', true},
    {"1", 0x02, '1', false},     {"0", 0x0B, '0', false},     {"!", 0x02, '!', true},
    {"/", 0x35, '/', false},     {"\x7f", 0x0E, 0x08, false}, {"\t", 0x0F, '\t', false},
    {"\x19", 0x15, 0x19, false},  // Ctrl+Y: still the Y key
};

TEST(KeyMap, TypedBytesGiveTheirKeysScanCodes) {
    for (const KeyCase& c : kKeyCases) {
        auto k = render::key_for_byte(static_cast<uint8_t>(c.typed[0]));
        ASSERT_TRUE(k) << "typed " << int(c.typed[0]);
        EXPECT_EQ(k->scan, c.scan) << "typed " << int(c.typed[0]);
        EXPECT_EQ(k->ascii, c.ascii) << "typed " << int(c.typed[0]);
        EXPECT_EQ(k->shift, c.shift) << "typed " << int(c.typed[0]);
    }
    EXPECT_FALSE(render::key_for_byte(0xC3));  // a UTF-8 lead byte names no key
    EXPECT_FALSE(render::key_for_byte(0x00));
}

// ---------------------------------------------------------------- through a pty
class TerminalKey : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        struct termios t;
        ASSERT_EQ(tcgetattr(slave_, &t), 0);
        ASSERT_TRUE(t.c_lflag & ICANON);
        ASSERT_TRUE(t.c_lflag & ECHO);
    }
    void TearDown() override {
        if (master_ >= 0) close(master_);
        close(slave_);
    }

    // Types `bytes` once the reader has put the terminal in raw mode, the way
    // a person answers a prompt that is already on the screen.
    bool type_when_raw(const std::string& bytes) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            struct termios t;
            if (tcgetattr(slave_, &t) == 0 && !(t.c_lflag & ICANON)) break;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::yield();
        }
        raw_seen_ = true;
        return write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    int master_ = -1;
    int slave_ = -1;
    bool raw_seen_ = false;
};

struct PtyCase {
    std::string typed;
    uint8_t scan;
};

TEST_F(TerminalKey, KeyStrokeIsReadInRawModeAndTheModesComeBack) {
    const PtyCase cases[] =
        {
            {"Y", 0x15},         {"y", 0x15},    {"n", 0x31},      {"\r", 0x1C},
            {" ", 0x39},         {"\x1b", 0x01}, {"\x1b[A", 0x48}, {"\x1bOB", 0x50},
            {"\xc3\xa9q", 0x10},  // a character with no key is passed over
            {"\x1b[15~7", 0x08},  // so is a function key's sequence
        };
    for (const PtyCase& c : cases) {
        sim::Key key;
        bool ok = false;
        std::thread reader([&] { ok = render::read_terminal_key(slave_, key); });
        const bool typed = type_when_raw(c.typed);
        reader.join();
        ASSERT_TRUE(typed) << "the reader never put the terminal in raw mode";
        ASSERT_TRUE(ok);
        EXPECT_EQ(key.scan, c.scan) << "typed " << testing::PrintToString(c.typed);

        struct termios t;
        ASSERT_EQ(tcgetattr(slave_, &t), 0);
        EXPECT_TRUE(t.c_lflag & ICANON) << "line editing not restored";
        EXPECT_TRUE(t.c_lflag & ECHO) << "echo not restored";
    }
}

// Locks out typing ahead of the prompt answering it unseen.
TEST_F(TerminalKey, KeysTypedBeforeTheWaitAreDropped) {
    ASSERT_EQ(write(master_, "y\n", 2), 2);
    sim::Key key;
    std::thread reader([&] { render::read_terminal_key(slave_, key); });
    const bool typed = type_when_raw("n");
    reader.join();
    ASSERT_TRUE(typed);
    EXPECT_EQ(key.scan, 0x31);
}

// Locks out a hang when the terminal goes away while the prompt waits.
TEST_F(TerminalKey, EndOfTerminalEndsTheWaitWithoutAKey) {
    bool ok = true;
    std::thread reader([&] {
        sim::Key key;
        ok = render::read_terminal_key(slave_, key);
    });
    ASSERT_TRUE(type_when_raw(""));
    close(master_);
    master_ = -1;
    reader.join();
    EXPECT_FALSE(ok);
}

}  // namespace
