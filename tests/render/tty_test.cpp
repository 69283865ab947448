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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <iterator>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/temp_dir.h"
#include "tools/render/ansi.h"

namespace {

const std::string kSim = VELMORAK_SIM_PATH;
const std::string kDemo = VELMORAK_DEMO_DIR;
constexpr const char* kPrompt = "Continue(Y/N)? n";

class SimOnTerminal : public ::testing::Test {
  protected:
    void start(std::vector<std::string> args, unsigned short cols = 80, unsigned short rows = 25) {
        args.insert(args.begin(), kSim);
        exec(args, cols, rows);
    }
    // `argv[0]` on a terminal of `cols` x `rows`.
    void exec(std::vector<std::string> args, unsigned short cols = 80, unsigned short rows = 25) {
        struct winsize ws = {rows, cols, 0, 0};
        pid_ = forkpty(&master_, nullptr, nullptr, &ws);
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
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
    // Reads until `what` stands in the output after position `from`.
    bool read_until_after(const std::string& what, size_t from) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (out_.find(what, from) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            read_until_quiet();
        }
        return true;
    }

    int wait_status() {
        int status = 0;
        waitpid(pid_, &status, 0);
        reaped_ = true;
        return status;
    }

    // The terminal waits in raw mode: the key path has set it up. The quiet
    // keyboard of the rest of the run has no line mode either, but its
    // reads do not wait (VMIN 0).
    bool wait_for_raw_mode() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            struct termios t;
            if (tcgetattr(master_, &t) == 0 && !(t.c_lflag & ICANON) && t.c_cc[VMIN] == 1)
                return true;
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
        start({"--live", "--speed", "0", "--", kDemo + "/OTHERPRJ.ROM"});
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
    bool live;
    const char* says;  // the line the run leaves
};

// Locks out a terminal left on the alternate screen, without cursor or in
// raw mode, and an interrupted run that ends without its one line.
TEST_F(SimOnTerminal, InterruptedRunRestoresTheTerminal) {
    const SignalCase cases[] = {
        {"ctrl-c", SIGINT, true, "velmorak-sim: interrupted by SIGINT at virtual time "},
        {"kill", SIGTERM, true, "velmorak-sim: interrupted by SIGTERM at virtual time "},
        {"kill, no live screen", SIGTERM, false,
         "velmorak-sim: interrupted by SIGTERM at virtual time "},
    };
    for (const SignalCase& c : cases) {
        out_.clear();
        reaped_ = false;
        start({c.live ? "--live" : "--no-live", "--speed", "1", "--", kDemo + "/OTHERPRJ.ROM"});
        ASSERT_TRUE(read_until(c.live ? kPrompt : "waits for a key stroke")) << out_;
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
        const size_t leave = c.live ? out_.find(render::ansi_leave(), before) : before;
        EXPECT_NE(leave, std::string::npos) << c.how;
        const size_t said = out_.find(c.says, leave == std::string::npos ? before : leave);
        ASSERT_NE(said, std::string::npos) << c.how << out_.substr(before);
        // The prompt waits from about 1.1 s of virtual time on.
        const std::string at = out_.substr(said + std::strlen(c.says), 120);
        EXPECT_EQ(at.find(" s, at the prompt, waiting for its key; the flash is as it was before "
                          "the run; no report written\r\n"),
                  5u)
            << at;
        EXPECT_GE(std::atof(at.c_str()), 1.0) << at;
        EXPECT_TRUE(modes_restored()) << c.how;
        close(master_);
        master_ = -1;
    }
}

// The same while the run is busy flashing or waits at the prompt, with every
// output asked for: the report so far (marked with the signal, the exit
// status unknown) and the trace so far are kept, each port access the
// report counts in the trace; the flash contents, never finished, are not
// written, and no temporary file stays.
struct StopCase {
    const char* how;
    int sig;
    bool dos;         // the COM on the emulated PC
    const char* rom;  // in the demo folder
    const char* wait_for;
    const char* where;  // what the line and the report's outcome say of the place
};

std::vector<std::string> trace_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

TEST_F(SimOnTerminal, InterruptedRunKeepsTheReportAndTraceSoFar) {
    constexpr const char* kInfo = "on the information screen, before the flash run";
    constexpr const char* kAtPrompt = "at the prompt, waiting for its key";
    std::vector<StopCase> cases = {
        {"in the pause before the flash, SIGINT", SIGINT, false, "CLEAN.ROM", "File Name", kInfo},
        {"at the prompt, SIGTERM", SIGTERM, false, "OTHERPRJ.ROM", kPrompt, kAtPrompt},
        {"at the prompt, SIGHUP", SIGHUP, false, "OTHERPRJ.ROM", kPrompt, kAtPrompt},
    };
#ifdef VELMORAK_COM_PATH
    cases.push_back({"the COM in the pause before the flash, SIGINT", SIGINT, true, "CLEAN.ROM",
                     "File Name", kInfo});
    cases.push_back(
        {"the COM at the prompt, SIGTERM", SIGTERM, true, "OTHERPRJ.ROM", kPrompt, kAtPrompt});
#endif
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.how);
        out_.clear();
        reaped_ = false;
        const testsupport::TempDir dir;
        const std::string d = dir.path().string();
        std::vector<std::string> args = {"--live",         "--speed",          "1",
                                         "--report",       d + "/report.json", "--trace",
                                         d + "/trace.txt", "--flash-out",      d + "/flash.bin"};
#ifdef VELMORAK_COM_PATH
        if (c.dos) args.insert(args.end(), {"--dos", VELMORAK_COM_PATH});
#endif
        // The emulated DOS cuts a name's long parts to 8.3; its network
        // drive, the demo images' folder here, takes names as written.
        if (c.dos) args.insert(args.end(), {"--dos-drive", "N=" + kDemo});
        args.insert(args.end(), {"--", c.dos ? "N:\\" + std::string(c.rom) : kDemo + "/" + c.rom});
        start(args);
        ASSERT_TRUE(read_until(c.wait_for)) << out_;
        if (c.where == std::string(kAtPrompt)) {
            ASSERT_TRUE(wait_for_raw_mode());
        }
        const size_t before = out_.size();
        kill(pid_, c.sig);
        read_to_end();
        const int status = wait_status();
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), c.sig);
        const size_t leave = out_.find(render::ansi_leave(), before);
        ASSERT_NE(leave, std::string::npos);
        EXPECT_TRUE(modes_restored());

        std::vector<std::string> files = dir.entries();
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::string>{"report.json", "trace.txt"}));
        std::ifstream in(d + "/report.json");
        const nlohmann::json r = nlohmann::json::parse(in, nullptr, false);
        ASSERT_FALSE(r.is_discarded()) << "the report is no JSON";
        const std::string name = c.sig == SIGINT    ? "SIGINT"
                                 : c.sig == SIGTERM ? "SIGTERM"
                                                    : "SIGHUP";
        EXPECT_EQ(r["interrupted"], name);
        EXPECT_TRUE(r["exit_status"].is_null());
        // The prompt on the screen is shown, and no key answered it.
        const bool prompt = c.where == std::string(kAtPrompt);
        EXPECT_EQ(r["prompt"]["shown"], prompt);
        if (prompt) {
            EXPECT_TRUE(r["prompt"]["answered_by"].is_null());
        }
        const std::string flash = "the flash is as it was before the run";
        EXPECT_EQ(r["outcome"], "interrupted " + std::string(c.where) + "; " + flash);
        const uint64_t us = r["virtual_us"].get<uint64_t>();
        EXPECT_GE(us, 1000000u);  // past the logo screen

        // The line names the report's time and both files.
        char when[48];
        std::snprintf(when, sizeof when, "%llu.%03llu s",
                      static_cast<unsigned long long>(us / 1000000),
                      static_cast<unsigned long long>(us / 1000 % 1000));
        const std::string says = "velmorak-sim: interrupted by " + name + " at virtual time " +
                                 when + ", " + c.where + "; " + flash + "; report " + d +
                                 "/report.json; trace " + d + "/trace.txt\r\n";
        EXPECT_NE(out_.find(says, leave), std::string::npos) << out_.substr(leave);

        // Every access up to the stop is in the trace, none after it.
        const std::vector<std::string> lines = trace_lines(d + "/trace.txt");
        EXPECT_EQ(lines.size(), r["port_reads"].get<uint64_t>() + r["port_writes"].get<uint64_t>());
        ASSERT_FALSE(lines.empty());
        EXPECT_LE(std::stoull(lines.back()), us) << lines.back();
        close(master_);
        master_ = -1;
    }
}

// Where a run was stopped in the flash run, and what the flash holds then,
// told from the flash's bytes: locks out a stop in the verify pass after a
// whole program pass told as a Block "given up after 1 attempt and left
// partly programmed", and one in the program pass as an EC that stopped
// taking commands. The flash held another image before the run.
struct PlaceCase {
    const char* how;
    std::vector<std::string> options;
    const char* wait_for;
    double then_s;      // real seconds after it was seen
    const char* place;  // the report's interrupted_at.place
    const char* where;  // the line's words, up to the bytes
    const char* holds;  // what it says Block 0 holds, up to the bytes
    bool dos = false;
    bool velread = false;  // VELREAD /C on the image instead of the flasher
};

TEST_F(SimOnTerminal, InterruptedFlashRunSaysWhereAndWhatTheFlashHolds) {
    std::vector<PlaceCase> cases = {
        // At speed 4 the information screen's 5 s pause takes 1.25 s; the
        // erase of 20 s then lasts 5 s.
        {"erase",
         {"--speed", "4", "--erase-ms", "20000"},
         "File Name",
         2.5,
         "erase",
         "in the erase of Block 0, attempt 1;",
         "Block 0 is erased (all FFh)"},
        // The program pass takes about 1.1 s and the verify pass 3.5 s at speed 1.
        {"program pass",
         {"--speed", "1"},
         "Program....",
         0.3,
         "program",
         "in the program pass of Block 0, attempt 1, after ",
         "Block 0 holds the "},
        {"verify pass",
         {"--speed", "1"},
         "Program....",
         2.0,
         "verify",
         "in the verify pass of Block 0, attempt 1, after ",
         "Block 0 holds all 65,536 bytes sent to it"},
        {"the last pause",
         {"--speed", "1"},
         "Flash Completely !",
         0.3,
         "verify",
         "after the verify pass of Block 0, attempt 1 (all 65,536 bytes read back), on the "
         "verdict screen;",
         "Block 0 holds all 65,536 bytes sent to it"},
    };
    // VELREAD reads, with no program pass before: no attempt, nothing sent.
    cases.push_back({"VELREAD's read",
                     {"--speed", "1", "--program", "velread"},
                     "Read....",
                     0.5,
                     "read",
                     "in the read of Block 0, after ",
                     "the flash is as it was before the run",
                     false,
                     true});
#ifdef VELMORAK_COM_PATH
    cases.push_back({"the COM in the program pass",
                     {"--speed", "1"},
                     "Program....",
                     0.3,
                     "program",
                     "in the program pass of Block 0, attempt 1, after ",
                     "Block 0 holds the ",
                     true});
#endif
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.how);
        out_.clear();
        reaped_ = false;
        const testsupport::TempDir dir;
        const std::string report = dir / "report.json";
        // The notebook's 128 KB flash holds the other image twice.
        std::vector<uint8_t> old_flash;
        {
            std::ifstream rom(kDemo + "/OTHERPRJ.ROM", std::ios::binary);
            old_flash.assign(std::istreambuf_iterator<char>(rom), {});
        }
        ASSERT_EQ(old_flash.size(), 65536u);
        old_flash.insert(old_flash.end(), old_flash.begin(), old_flash.end());
        // The EC keeps LX401 as its project: with --flash-in alone it would
        // take the old image's LX402, and the flasher would ask first.
        std::vector<std::string> args = {"--live",
                                         "--report",
                                         report,
                                         "--ec-project",
                                         "LX401",
                                         "--flash-in",
                                         dir.write("old.bin", old_flash)};
        args.insert(args.end(), c.options.begin(), c.options.end());
#ifdef VELMORAK_COM_PATH
        if (c.dos) args.insert(args.end(), {"--dos", VELMORAK_COM_PATH});
#endif
        // The emulated DOS reaches the demo folder as its drive N:.
        if (c.dos) args.insert(args.end(), {"--dos-drive", "N=" + kDemo});
        args.push_back("--");
        if (c.velread) args.push_back("/C");
        args.push_back(c.dos ? "N:\\CLEAN.ROM" : kDemo + "/CLEAN.ROM");
        start(args);
        ASSERT_TRUE(read_until(c.wait_for)) << out_;
        usleep(static_cast<useconds_t>(c.then_s * 1e6));
        kill(pid_, SIGINT);
        read_to_end();
        const int status = wait_status();
        ASSERT_TRUE(WIFSIGNALED(status));
        std::ifstream in(report);
        const nlohmann::json r = nlohmann::json::parse(in, nullptr, false);
        ASSERT_FALSE(r.is_discarded()) << "the report is no JSON";
        const nlohmann::json& at = r["interrupted_at"];
        EXPECT_EQ(at["place"], c.place) << at;
        EXPECT_EQ(at["block"], 0) << at;
        EXPECT_EQ(at["attempt"], 1) << at;
        const std::string outcome = r["outcome"].get<std::string>();
        const std::string where = "interrupted " + std::string(c.where);
        EXPECT_EQ(outcome.compare(0, where.size(), where), 0) << outcome;
        EXPECT_NE(outcome.find(c.holds), std::string::npos) << outcome;
        EXPECT_EQ(outcome.find("Block 1"), std::string::npos) << "never reached: " << outcome;
        const uint64_t bytes = at["bytes"].get<uint64_t>();
        const std::string place = c.place;
        if (place == "program") {
            // What it says was sent is what the flash holds, and no more.
            ASSERT_GT(bytes, 0u);
            ASSERT_LT(bytes, 65536u);
            const std::string holds = outcome.substr(outcome.find(c.holds));
            const std::string sent = holds.substr(
                std::strlen(c.holds), holds.find(" bytes sent to it") - std::strlen(c.holds));
            std::string digits;
            for (char ch : sent)
                if (ch != ',') digits += ch;
            EXPECT_EQ(digits, std::to_string(bytes)) << outcome;
            EXPECT_NE(holds.find("the other "), std::string::npos) << outcome;
        } else if (place == "verify") {
            EXPECT_EQ(bytes == 65536u, c.where[0] == 'a') << at;
        }
        const std::string line = "velmorak-sim: interrupted by SIGINT at virtual time ";
        const size_t said = out_.find(line);
        ASSERT_NE(said, std::string::npos) << out_;
        EXPECT_NE(out_.find(c.where, said), std::string::npos) << out_.substr(said);
        close(master_);
        master_ = -1;
    }
}

// Locks out a signal that takes effect only when a long pause ends (the
// live screen sliced the wait and slept on through every slice), and a
// second signal that ends the run without the report and removes the trace.
TEST_F(SimOnTerminal, ASignalStopsAPauseAtOnceAndASecondKeepsTheOutputs) {
    for (const bool second : {false, true}) {
        SCOPED_TRACE(second ? "two signals" : "one signal");
        out_.clear();
        reaped_ = false;
        const testsupport::TempDir dir;
        start({"--live", "--speed", "1", "--report", dir / "report.json", "--trace",
               dir / "trace.txt", "--", kDemo + "/CLEAN.ROM"});
        ASSERT_TRUE(read_until("File Name")) << out_;
        usleep(500 * 1000);  // well into the 5 s pause of the information screen
        const size_t before = out_.size();
        const auto sent = std::chrono::steady_clock::now();
        if (second) {
            // Both arrive while the run is still stopping: were this process
            // to lose the processor between two kills, the second would come
            // after the outputs are written. Held stopped, the run takes both
            // as it goes on.
            kill(pid_, SIGSTOP);
            int st = 0;
            ASSERT_EQ(waitpid(pid_, &st, WUNTRACED), pid_);
            ASSERT_TRUE(WIFSTOPPED(st));
            kill(pid_, SIGINT);
            kill(pid_, SIGTERM);
            kill(pid_, SIGCONT);
        } else {
            kill(pid_, SIGINT);
        }
        // The live screen gives the terminal back as the run stops, before
        // the outputs are written.
        ASSERT_TRUE(read_until_after(render::ansi_leave(), before)) << out_;
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        // The pause had 4.5 s to go: well under that is "at once", with
        // room for a machine loaded by the rest of the suite.
        EXPECT_LT(took, 1.5) << "the pause went on";
        ASSERT_TRUE(read_until("velmorak-sim: interrupted by SIG")) << out_;
        read_to_end();
        const int status = wait_status();
        ASSERT_TRUE(WIFSIGNALED(status));
        // Two signals sent together may arrive in either order.
        const bool int_first = out_.find("interrupted by SIGINT") != std::string::npos;
        EXPECT_EQ(WTERMSIG(status), int_first ? SIGINT : SIGTERM);
        EXPECT_TRUE(int_first || second) << out_;
        std::vector<std::string> files = dir.entries();
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::string>{"report.json", "trace.txt"}));
        std::ifstream in(dir / "report.json");
        const nlohmann::json r = nlohmann::json::parse(in, nullptr, false);
        ASSERT_FALSE(r.is_discarded());
        EXPECT_EQ(r["interrupted"], int_first ? "SIGINT" : "SIGTERM");
        EXPECT_EQ(r["outcome"],
                  "interrupted on the information screen, before the flash run; the flash is as "
                  "it was before the run");
        EXPECT_EQ(
            out_.find(std::string(int_first ? "SIGTERM" : "SIGINT") +
                      " again: the run is stopping and its report and trace so far "
                      "are being written; a third signal ends it at once") != std::string::npos,
            second)
            << out_;
        EXPECT_FALSE(trace_lines(dir / "trace.txt").empty());
        close(master_);
        master_ = -1;
    }
}

// ---------------------------------------------------------------- small terminals
// The visible width of one output line: escape sequences left out, each
// UTF-8 character counted once.
size_t visible_width(const std::string& line) {
    size_t n = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\x1b') {
            while (i < line.size() && !(line[i] >= 0x40 && line[i] <= 0x7E && line[i] != '[')) ++i;
            continue;
        }
        if (line[i] == '\r') continue;
        n += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
    }
    return n;
}

struct SizeCase {
    unsigned short cols, rows;
};

// Locks out a live screen that wraps on a terminal too small for it, and a
// size warning hidden behind the alternate screen.
TEST_F(SimOnTerminal, ATerminalBelow80x24GetsTheFinalScreenAndAVisibleWarning) {
    const SizeCase cases[] = {{60, 25}, {80, 23}, {100, 20}};
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows));
        out_.clear();
        reaped_ = false;
        start({"--speed", "0", "--", kDemo + "/CLEAN.ROM"}, c.cols, c.rows);
        read_to_end();
        const int status = wait_status();
        ASSERT_TRUE(WIFEXITED(status)) << out_;
        EXPECT_EQ(WEXITSTATUS(status), 0) << out_;
        EXPECT_EQ(out_.find(render::ansi_enter()), std::string::npos) << "drawn live";
        EXPECT_NE(out_.find("the terminal is " + std::to_string(c.cols) + "x" +
                            std::to_string(c.rows) + "; the notebook's screen needs 80x24"),
                  std::string::npos)
            << out_;
        EXPECT_NE(out_.find("Please Turn Off Your System !"), std::string::npos) << out_;
        // The screen's lines are cut to the terminal; only the summary line may
        // wrap. A cut line says so with its last cell.
        size_t start = 0, cut = 0;
        for (size_t nl; (nl = out_.find('\n', start)) != std::string::npos; start = nl + 1) {
            const std::string line = out_.substr(start, nl - start);
            if (line.rfind("velmorak-sim: ", 0) == 0) continue;
            EXPECT_LE(visible_width(line), c.cols) << line;
            cut += line.find("\u2026") != std::string::npos;
        }
        EXPECT_EQ(cut > 0, c.cols < 80) << out_;
        close(master_);
        master_ = -1;
    }
}

// The usual terminal of 80x24: the run is drawn live, rows 1 to 24 (the
// flasher never writes row 25), with the status line as the window's title.
// Locks out "the terminal is 80x24 ... no live screen".
TEST_F(SimOnTerminal, An80x24TerminalShowsTheRunLiveWithoutRow25) {
    start({"--speed", "8", "--", kDemo + "/CLEAN.ROM"}, 80, 24);
    read_to_end();
    const int status = wait_status();
    ASSERT_TRUE(WIFEXITED(status)) << out_;
    EXPECT_EQ(WEXITSTATUS(status), 0) << out_;
    EXPECT_EQ(out_.find("the notebook's screen needs"), std::string::npos) << out_;
    const size_t enter = out_.find(render::ansi_enter());
    ASSERT_NE(enter, std::string::npos) << "not drawn live";
    const size_t leave = out_.find(render::ansi_leave(), enter);
    ASSERT_NE(leave, std::string::npos);
    const std::string live = out_.substr(enter, leave - enter);
    for (const char* drawn : {"File Name", "Program....", "Flash Completely !",
                              "Please Turn Off Your System !", "\x1b[24;1H"})
        EXPECT_NE(live.find(drawn), std::string::npos) << drawn;
    EXPECT_EQ(live.find("\x1b[25;"), std::string::npos) << "drawn on a row the terminal lacks";
    EXPECT_NE(live.find("\x1b]2;velmorak-sim: virtual time "), std::string::npos);
    EXPECT_NE(live.find("| verdict | speed 8x (+/- to change)\x07"), std::string::npos);
    EXPECT_EQ(live.find("row 25 written"), std::string::npos);
    EXPECT_TRUE(modes_restored());
}

// Locks out the final screen printed twice, once kept from the live screen
// and once more for --screen.
TEST_F(SimOnTerminal, ScreenOnALiveTerminalPrintsTheFinalScreenOnce) {
    start({"--live", "--speed", "0", "--screen", "--", kDemo + "/CLEAN.ROM"});
    read_to_end();
    const int status = wait_status();
    ASSERT_TRUE(WIFEXITED(status)) << out_;
    EXPECT_EQ(WEXITSTATUS(status), 0) << out_;
    const size_t leave = out_.rfind(render::ansi_leave());
    ASSERT_NE(leave, std::string::npos);
    const std::string after = out_.substr(leave);
    size_t n = 0;
    for (size_t at = after.find("Please Turn Off Your System !"); at != std::string::npos;
         at = after.find("Please Turn Off Your System !", at + 1))
        ++n;
    EXPECT_EQ(n, 2u) << after;  // the final screen's line and the summary line's
}

// ---------------------------------------------------------------- stop and go on
// Locks out a terminal left in the run's modes (no echo, no line mode) while
// the shell has it, and a screen not drawn again after fg, where the
// prompt's key then needs Enter.
TEST_F(SimOnTerminal, CtrlZGivesTheTerminalBackAndFgTakesItAndRedrawsTheScreen) {
    const std::string script = "set -m; '" + kSim + "' --live --speed 1 -- '" + kDemo +
                               "/OTHERPRJ.ROM'; echo \"STOPPED[$?]\"; read -r; fg; "
                               "echo \"END[$?]\"";
    exec({"/bin/bash", "-c", script});
    ASSERT_TRUE(read_until(kPrompt)) << out_;
    ASSERT_TRUE(wait_for_raw_mode());
    ASSERT_EQ(write(master_, "\x1a", 1), 1);  // Ctrl-Z
    ASSERT_TRUE(read_until("STOPPED[148]")) << out_;
    EXPECT_TRUE(modes_restored());
    const size_t stopped = out_.find("STOPPED[148]");
    EXPECT_NE(out_.rfind(render::ansi_leave(), stopped), std::string::npos);

    ASSERT_EQ(write(master_, "\r", 1), 1);  // the shell's read, then fg
    ASSERT_TRUE(wait_for_raw_mode());       // the prompt's key is read raw again
    ASSERT_TRUE(read_until_after(render::ansi_enter(), stopped)) << out_.substr(stopped);
    const size_t back = out_.find(render::ansi_enter(), stopped);
    ASSERT_TRUE(read_until_after(kPrompt, back)) << "not drawn again: " << out_.substr(back);
    EXPECT_NE(out_.find("File Name", back), std::string::npos) << "not drawn again";
    ASSERT_EQ(write(master_, "n", 1), 1);        // no Enter needed
    ASSERT_EQ(write(master_, "+++++++", 7), 7);  // through the last pause
    ASSERT_TRUE(read_until("END[2]")) << out_.substr(stopped);
    wait_status();
    EXPECT_TRUE(modes_restored());
}

// ---------------------------------------------------------------- the status line
// Locks out a live view with no heartbeat of its own (a long wait shows
// nothing moving), a status line drawn over a 25-row terminal, and + and -
// that do not reach the speed.
TEST_F(SimOnTerminal, AStatusLineUnderTheScreenShowsTimePhaseAndSpeedAndPlusMinusChangeIt) {
    start({"--live", "--speed", "1", "--", kDemo + "/CLEAN.ROM"}, 80, 26);
    const std::string line = "\x1b[26;1H\x1b[2Kvirtual time ";
    ASSERT_TRUE(read_until("| speed 1x (+/- to change)")) << out_;
    ASSERT_TRUE(read_until(line)) << out_;
    ASSERT_EQ(write(master_, "+", 1), 1);
    ASSERT_TRUE(read_until("| speed 2x (+/- to change)")) << out_;
    ASSERT_EQ(write(master_, "--", 2), 2);
    ASSERT_TRUE(read_until("| speed 0.5x (+/- to change)")) << out_;
    // The line goes on being drawn after the speed changed.
    const size_t at = out_.size();
    ASSERT_TRUE(read_until("| speed 0.5x")) << out_;
    ASSERT_EQ(write(master_, "++++++++++++", 12), 12);
    ASSERT_TRUE(read_until("| speed 2048x")) << out_;
    read_to_end();
    const int status = wait_status();
    ASSERT_TRUE(WIFEXITED(status)) << out_;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(out_.find(line, at), std::string::npos);
    EXPECT_NE(out_.find("| verdict | speed 2048x"), std::string::npos) << out_;
}

TEST_F(SimOnTerminal, A25RowTerminalHasNoStatusLine) {
    start({"--live", "--speed", "0", "--", kDemo + "/CLEAN.ROM"}, 80, 25);
    read_to_end();
    wait_status();
    EXPECT_NE(out_.find("Flash Completely !"), std::string::npos) << out_;
    EXPECT_EQ(out_.find("\x1b[26;1H"), std::string::npos) << "drawn below the terminal";
    EXPECT_EQ(out_.find("virtual time 0"), std::string::npos);
}

// ---------------------------------------------------------------- keys during the flash
// Locks out keys struck during the flash that are echoed over the live
// screen, or that the shell reads as its next command line once the run ends.
TEST_F(SimOnTerminal, KeysStruckDuringTheFlashGoNowhere) {
    const std::string script = "'" + kSim + "' --live --speed 5 -- '" + kDemo +
                               "/CLEAN.ROM'; read -t 1 -r line; echo \"LEFT[$line]\"";
    exec({"/bin/bash", "-c", script});
    ASSERT_TRUE(read_until("Program....")) << out_;
    ASSERT_EQ(write(master_, "qzx\r", 4), 4);
    ASSERT_TRUE(read_until("LEFT[")) << out_;
    read_to_end();
    const int status = wait_status();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(out_.find("LEFT[]"), std::string::npos) << out_.substr(out_.rfind("LEFT["));
    EXPECT_EQ(out_.find("qzx"), std::string::npos) << "echoed";
    EXPECT_NE(out_.find("Flash Completely !"), std::string::npos);
}

// Locks out a run started in the background (`velmorak-sim ... &`) that
// stops on SIGTTOU because it changes the terminal's modes.
TEST_F(SimOnTerminal, ARunInTheBackgroundLeavesTheTerminalAloneAndFinishes) {
    const std::string script = "set -m; '" + kSim + "' --key y --no-live -- '" + kDemo +
                               "/CLEAN.ROM' & wait $!; echo \"BG[$?]\"; kill -9 %1 2>/dev/null";
    exec({"/bin/bash", "-c", script});
    ASSERT_TRUE(read_until("BG[")) << out_;
    read_to_end();
    wait_status();
    EXPECT_NE(out_.find("BG[0]"), std::string::npos) << out_;
}

}  // namespace
