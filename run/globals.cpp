#include "run/globals.h"

#include "ec/host.h"
#include "flash/block_loop.h"

namespace velmorak {

uint32_t fl = 0;

void reset_globals() {
    reset_flash_globals();
    SpiID = 0;
    fl = 0;
    reset_ec_state();
    reset_flash_state();
}

}  // namespace velmorak
