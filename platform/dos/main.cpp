// The global entry of VELMORAK.COM: the start-up calls it with the command
// line; its status becomes the process's exit status.
#if __has_include("run/main.h")
#include "run/main.h"
#else
namespace velmorak {
int main(int argc, char** argv);
}
#endif

int main(int argc, char** argv) {
    return velmorak::main(argc, argv);
}
