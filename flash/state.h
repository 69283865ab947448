// The flash engine's state: the image stream and the four Half buffers it
// reads and checks, the image length, the Block it works on and the count of
// image bytes it has sent. The run sequence opens the stream, allocates the
// buffers and measures the image before the Block loop starts; the loop and
// the program of each Block advance `blocknum` and `bytecnt`.
//
// `reset_flash_globals` gives them their start values (`reset_globals` calls
// it); the block loop's own counters have `reset_flash_state`.
#ifndef VELMORAK_FLASH_STATE_H
#define VELMORAK_FLASH_STATE_H

#include <stdint.h>

#include "platform/platform.h"

namespace velmorak {

extern Stream fi;          // the image stream, opened by the image check
extern FarBuf str1, str2;  // block image: first and second Half
extern FarBuf str3, str4;  // read-back of the first and second Half
extern uint32_t filesize;  // image bytes read by the image check
extern uint16_t filesum;   // their byte sum, as the check summed them
extern uint16_t filesum2;  // the sum of the running byte sums, from the same pass
extern int16_t blocknum;   // current Block, from 0
extern uint32_t bytecnt;   // image bytes sent to the flash so far

void reset_flash_globals();

// The four Half buffers, all four asked for before any answer is tested;
// false, with each one that was obtained given back, when one is missing.
bool alloc_halves();

// Gives back each Half buffer that is allocated and leaves all four FAR_NULL.
void free_halves();

}  // namespace velmorak

#endif
