// The global entry of VELMORAK.COM: the start-up calls it with the command
// line; its status becomes the process's exit status.
#include "run/main.h"

int main(int argc, char** argv) {
    return velmorak::main(argc, argv);
}
