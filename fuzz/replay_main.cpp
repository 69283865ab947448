// A main for a fuzz target outside libFuzzer: runs each input file named on
// the command line once, in order, and says so; a finding aborts as it does
// under libFuzzer.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::ifstream f(argv[i], std::ios::binary);
        if (!f) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 2;
        }
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), {});
        LLVMFuzzerTestOneInput(data.data(), data.size());
        std::printf("ok %s\n", argv[i]);
    }
    return 0;
}
