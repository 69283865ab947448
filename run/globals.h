// Program-wide variables of the flasher. The flash engine's state lives with
// it (flash/state.h) and the flash maker code with the EC's flash sequences
// (ec/flash_seq.h); the run sequence owns the size test's two below and
// gives every one of them its start value. Everything else is local to a
// routine or to the run state of `main`.
//
// `reset_globals` gives them their start values, and those of the EC host
// interface (reset_ec_state) and of the block loop (reset_flash_state);
// every run of the flasher's image check calls it first, so one process can
// run the flasher many times (the tests and velmorak-image do).
#ifndef VELMORAK_RUN_GLOBALS_H
#define VELMORAK_RUN_GLOBALS_H

#include <stdint.h>

#include "ec/flash_seq.h"
#include "flash/state.h"
#include "platform/platform.h"

namespace velmorak {

extern uint32_t fl;  // size test: the image file's length

void reset_globals();

}  // namespace velmorak

#endif
