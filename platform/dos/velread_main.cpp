// The global entry of VELREAD.COM: the start-up calls it with the command
// line; its status becomes the process's exit status.
#include "velread/velread.h"

// The start-up passes the arguments on the stack.
__attribute__((regparm(0))) int main(int argc, char** argv) {
    return velmorak::ReadMain(argc, argv);
}
