// The block loop: writes the ROM image from the open image stream `fi` into
// the EC's flash one 64 KB Block at a time, from Block 0 upward.
//
// On entry the stream stands at the image's first byte, the four Half
// buffers str1..str4 are allocated, the EC is in its flash mode with SpiID
// read, bytecnt is 0 and the information screen is shown.
#ifndef VELMORAK_FLASH_BLOCK_LOOP_H
#define VELMORAK_FLASH_BLOCK_LOOP_H

#include <stdint.h>

namespace velmorak {

// Block step state, shared with the block program and verify.
extern uint16_t len;       // bytes the first read of the current Block delivered
extern uint32_t obytecnt;  // bytecnt before the current Block was first erased
extern int16_t ProgNum;    // failed attempts of the current Block

// Runs the loop and gives back the Result code: `fg` as given when every
// Block that held data verified, 1 when a Block was given up.
int16_t BlockLoop(int16_t fg);

// Start values of the flash engine's program-wide state; main calls it first.
void reset_flash_state();

}  // namespace velmorak

#endif
