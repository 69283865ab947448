/*
 * Assigns start values again for each run, since static initialisers apply only once per process.
 */
#include "run/globals.h"

namespace velmorak {

uint32_t fl = 0;

void reset_globals() {
    reset_flash_globals();
    SpiID = 0;
    fl = 0;
}

}  // namespace velmorak
