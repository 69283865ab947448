#include "run/globals.h"

namespace velmorak {

int16_t handle = -1;
uint32_t fl = 0;

void reset_globals() {
    reset_flash_globals();
    SpiID = 0;
    handle = -1;
    fl = 0;
}

}  // namespace velmorak
