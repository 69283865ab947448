// Program-wide variables of the flasher. The run sequence owns them and the
// EC host interface and the flash engine read or advance them; everything
// else is local to a routine or to the run state of `main`.
//
// `reset_globals` gives them their start values; `main` calls it first, so
// one process can run the flasher many times (the tests do).
#ifndef VELMORAK_RUN_GLOBALS_H
#define VELMORAK_RUN_GLOBALS_H

#include <stdint.h>

#include "platform/platform.h"

namespace velmorak {

extern Stream fi;          // the image stream, opened by the image check
extern FarBuf str1, str2;  // block image: first and second Half
extern FarBuf str3, str4;  // read-back of the first and second Half
extern uint32_t filesize;  // image bytes read by the image check
extern int16_t SpiID;      // flash maker code the EC reports
extern int16_t handle;     // size test: handle of the second opening
extern uint32_t fl;        // size test: file length
extern int16_t blocknum;   // current Block, from 0
extern uint32_t bytecnt;   // image bytes sent to the flash so far

void reset_globals();

}  // namespace velmorak

#endif
