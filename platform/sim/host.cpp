// The hosted run: the flasher's `main` on a bound simulated notebook.
#include "platform/sim/host.h"

#include "run/main.h"

namespace simhost {

int run_hosted(sim::Machine& m, const std::vector<std::string>& args) {
    Bind bind(m);  // releases leftovers on every way out, a SimError included
    std::vector<std::string> words;
    words.reserve(args.size() + 1);
    words.emplace_back("VELMORAK");
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    return velmorak::main(static_cast<int>(words.size()), argv.data());
}

}  // namespace simhost
