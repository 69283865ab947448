// velmorak-sim on a terminal: run under a pseudo-terminal, answering the
// prompt with a real key stroke, and interrupted while it waits; the
// terminal must come back as it was in every case.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "tools/render/ansi.h"

namespace {

const std::string kSim = VELMORAK_SIM_PATH;
const std::string kDemo = VELMORAK_DEMO_DIR;
constexpr const char* kPrompt = "Continue(Y/N)? n";

class SimOnTerminal : public ::testing::Test {
  protected:
    void start(std::vector<std::string> args) {
        struct winsize ws = {25, 80, 0, 0};
        pid_ = forkpty(&master_, nullptr, nullptr, &ws);
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(kSim.c_str()));
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(kSim.c_str(), argv.data());
            _exit(127);
        }
    }
    void TearDown() override {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }

    // Reads until `what` has been seen (true) or the program closed the
    // terminal or 20 s passed (false).
    bool read_until(const std::string& what) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (out_.find(what) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            struct pollfd p = {master_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[4096];
            ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0) return false;
            out_.append(buf, static_cast<size_t>(n));
        }
        return true;
    }
    void read_to_end() { read_until(std::string(1, '\0') + "never"); }

    int wait_status() {
        int status = 0;
        waitpid(pid_, &status, 0);
        reaped_ = true;
        return status;
    }

    // The terminal waits in raw mode: the key path has set it up.
    bool wait_for_raw_mode() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            struct termios t;
            if (tcgetattr(master_, &t) == 0 && !(t.c_lflag & ICANON)) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            read_until_quiet();
        }
    }
    void read_until_quiet() {
        struct pollfd p = {master_, POLLIN, 0};
        if (poll(&p, 1, 20) > 0) {
            char buf[4096];
            ssize_t n = read(master_, buf, sizeof buf);
            if (n > 0) out_.append(buf, static_cast<size_t>(n));
        }
    }
    bool modes_restored() {
        struct termios t;
        return tcgetattr(master_, &t) == 0 && (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
    }

    pid_t pid_ = -1;
    int master_ = -1;
    bool reaped_ = false;
    std::string out_;
};

// ---------------------------------------------------------------- the key path
struct AnswerCase {
    const char* typed;
    int exit_status;
    const char* shown;
};

TEST_F(SimOnTerminal, PromptIsAnsweredByTheKeyStruckOnTheTerminal) {
    const AnswerCase cases[] = {
        {"Y", 0, "Flash Completely !"},
        {"y", 0, "Flash Completely !"},
        {"n", 2, kPrompt},
        {"\r", 2, kPrompt},
    };
    for (const AnswerCase& c : cases) {
        out_.clear();
        reaped_ = false;
        start({"--live", "--speed", "0", "--", kDemo + "/other-project.rom"});
        ASSERT_TRUE(read_until(kPrompt)) << out_;
        ASSERT_TRUE(wait_for_raw_mode());
        ASSERT_EQ(write(master_, c.typed, std::strlen(c.typed)),
                  static_cast<ssize_t>(std::strlen(c.typed)));
        read_to_end();
        const int status = wait_status();
        ASSERT_TRUE(WIFEXITED(status)) << out_;
        EXPECT_EQ(WEXITSTATUS(status), c.exit_status) << "typed " << int(c.typed[0]);
        // The final screen stays on the terminal after the alternate screen.
        const size_t leave = out_.rfind(render::ansi_leave());
        ASSERT_NE(leave, std::string::npos);
        EXPECT_NE(out_.find(c.shown, leave), std::string::npos);
        EXPECT_NE(out_.find("exit status " + std::to_string(c.exit_status), leave),
                  std::string::npos);
        close(master_);
        master_ = -1;
    }
}

// ---------------------------------------------------------------- interrupted
struct SignalCase {
    const char* how;
    int sig;
};

// Locks out a terminal left on the alternate screen, without cursor or in raw mode.
TEST_F(SimOnTerminal, InterruptedRunRestoresTheTerminal) {
    const SignalCase cases[] = {{"ctrl-c", SIGINT}, {"kill", SIGTERM}};
    for (const SignalCase& c : cases) {
        out_.clear();
        reaped_ = false;
        start({"--live", "--speed", "1", "--", kDemo + "/other-project.rom"});
        ASSERT_TRUE(read_until(kPrompt)) << out_;
        ASSERT_TRUE(wait_for_raw_mode());
        const size_t before = out_.size();
        if (c.sig == SIGINT) {
            ASSERT_EQ(write(master_, "\x03", 1), 1);  // the terminal turns it into SIGINT
        } else {
            kill(pid_, c.sig);
        }
        read_to_end();
        const int status = wait_status();
        ASSERT_TRUE(WIFSIGNALED(status)) << c.how;
        EXPECT_EQ(WTERMSIG(status), c.sig) << c.how;
        EXPECT_NE(out_.find(render::ansi_leave(), before), std::string::npos) << c.how;
        EXPECT_TRUE(modes_restored()) << c.how;
        close(master_);
        master_ = -1;
    }
}

// The same while the run is busy flashing, not waiting for a key.
TEST_F(SimOnTerminal, InterruptDuringTheFlashRestoresTheTerminal) {
    start({"--live", "--speed", "1", "--", kDemo + "/clean.rom"});
    ASSERT_TRUE(read_until("File Name")) << out_;
    const size_t before = out_.size();
    kill(pid_, SIGINT);
    read_to_end();
    const int status = wait_status();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_NE(out_.find(render::ansi_leave(), before), std::string::npos);
    EXPECT_TRUE(modes_restored());
}

}  // namespace
