// Hosted buffers: a FarBuf is a plain pointer and the accessors are plain
// array access, so they cost nothing.
#ifndef VELMORAK_PLATFORM_SIM_FARBUF_H
#define VELMORAK_PLATFORM_SIM_FARBUF_H

#include <stdint.h>

namespace velmorak {

typedef uint8_t* FarBuf;
#define FAR_NULL nullptr

inline uint8_t far_get(FarBuf b, uint16_t at) {
    return b[at];
}
inline void far_put(FarBuf b, uint16_t at, uint8_t v) {
    b[at] = v;
}
// The block loop fills four 32 KB buffers for every Block: one call, not a
// loop that the fuzzer's coverage would trace byte by byte.
inline void far_fill(FarBuf b, uint8_t v, uint32_t n) {
    __builtin_memset(b, v, n);
}

}  // namespace velmorak

#endif
