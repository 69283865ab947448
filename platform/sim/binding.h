// What the platform backend is bound to: the machine, and the streams,
// handles and memory blocks the program holds through this binding.
#ifndef VELMORAK_PLATFORM_SIM_BINDING_H
#define VELMORAK_PLATFORM_SIM_BINDING_H

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/machine.h"

namespace simhost {

constexpr uint32_t MAX_BLOCK = 65536;  // one real-mode segment

struct Binding {
    sim::Machine& m;
    std::vector<int> files;
    std::vector<int> failed;  // streams whose read failed since their open or rewind
    std::vector<std::unique_ptr<uint8_t[]>> blocks;
};

extern Binding* g_bound;

}  // namespace simhost

#endif
