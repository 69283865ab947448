// velmorak-sim: the VELMORAK flasher on the simulated notebook.
#include "tools/velmorak-sim/tool.h"

int main(int argc, char** argv) {
    return vsim::tool_main(argc, argv);
}
