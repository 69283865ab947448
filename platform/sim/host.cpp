// The hosted runs: the flasher's `main`, or VELREAD's, on a bound simulated
// notebook.
#include "platform/sim/host.h"

#include "run/main.h"
#include "velread/velread.h"

namespace simhost {

namespace {

int run_bound(sim::Machine& m, const char* program, const std::vector<std::string>& args,
              int (*entry)(int, char**)) {
    Bind bind(m);  // releases leftovers on every way out, a SimError included
    std::vector<std::string> words;
    words.reserve(args.size() + 1);
    words.emplace_back(program);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    return entry(static_cast<int>(words.size()), argv.data());
}

}  // namespace

int run_hosted(sim::Machine& m, const std::vector<std::string>& args) {
    return run_bound(m, "VELMORAK", args, velmorak::main);
}

int run_hosted_read(sim::Machine& m, const std::vector<std::string>& args) {
    return run_bound(m, "VELREAD", args, velmorak::ReadMain);
}

}  // namespace simhost
