// Runs the built velmorak-sim as a child process and collects what it said.
#ifndef VELMORAK_TESTS_CLI_SIM_PROCESS_H
#define VELMORAK_TESTS_CLI_SIM_PROCESS_H

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

// The child's stdout and stderr go to two files in the test's directory, which run_sim reads back
// into a SimRun once the child has ended. With files in place of pipes, a large output cannot
// block the child while the parent sits in waitpid.
extern char** environ;

namespace clitest {

struct SimRun {
    int status = -1;  // exit status; 128 + signal when killed
    std::string out;  // stdout
    std::string err;  // stderr
};

// Runs velmorak-sim with `args` in `dir` (the working directory).
inline SimRun run_sim(const testsupport::TempDir& dir, const std::vector<std::string>& args) {
    const std::string out_path = dir / ".stdout";
    const std::string err_path = dir / ".stderr";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    // File actions run in the order added, so this follows the opens; a relative program path
    // would be looked up from the new directory.
    posix_spawn_file_actions_addchdir_np(&fa, dir.path().c_str());

    std::vector<char*> argv;
    std::string exe = VELMORAK_SIM_EXE;
    argv.push_back(exe.data());
    // argv keeps raw pointers into exe and copy, so neither may change before the spawn.
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) throw std::runtime_error("cannot start " + exe);
    int ws = 0;
    if (waitpid(pid, &ws, 0) != pid) throw std::runtime_error("waitpid failed");

    SimRun r;
    // An exit with 3 gives 3; a kill by signal 9 gives 128 + 9 = 137.
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    r.out = testsupport::read_text(out_path);
    r.err = testsupport::read_text(err_path);
    ::unlink(out_path.c_str());
    ::unlink(err_path.c_str());
    return r;
}

}  // namespace clitest

#endif
