// The global entry of VELMORAK.COM: the start-up calls it with the command
// line; its status becomes the process's exit status.
#include "run/main.h"

// The start-up passes the arguments on the stack.
__attribute__((regparm(0))) int main(int argc, char** argv) {
    return velmorak::main(argc, argv);
}
