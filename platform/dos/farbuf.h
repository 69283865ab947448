// Real-mode buffers: a FarBuf is the paragraph (segment) of a block that DOS
// allocated outside the program's own segment. Every access loads the
// segment into FS and uses an FS override, so the compiler's own idea of
// DS, ES and SS is never disturbed. No unreal mode: offsets stay below 64 KB,
// which also holds under a V86 monitor. The accessors clobber no memory:
// a far block is never reached through a C++ pointer, and as volatile asm
// they keep their order among themselves and with the port accesses, so
// the loops around them keep their counters in registers.
#ifndef VELMORAK_PLATFORM_DOS_FARBUF_H
#define VELMORAK_PLATFORM_DOS_FARBUF_H

#include <stdint.h>

namespace velmorak {

typedef uint16_t FarBuf;
#define FAR_NULL ((velmorak::FarBuf)0)

inline uint8_t far_get(FarBuf seg, uint16_t i) {
    uint8_t v;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%k2), %0" : "=q"(v) : "rm"(seg), "r"((uint32_t)i));
    return v;
}

inline void far_put(FarBuf seg, uint16_t i, uint8_t v) {
    asm volatile("movw %w0, %%fs\n\tmovb %b2, %%fs:(%k1)" : : "rm"(seg), "r"((uint32_t)i), "q"(v));
}

// Fills the first n bytes (n up to 65,536) of the block with v: four bytes
// a store, then what is left one at a time. The block loop fills four 32 KB
// buffers for every Block.
inline void far_fill(FarBuf seg, uint8_t v, uint32_t n) {
    uint32_t di = 0;
    uint32_t dwords = n / 4;
    uint32_t rest = n % 4;
    asm volatile(
        "pushw %%es\n\t"
        "movw %w4, %%es\n\t"
        "cld\n\t"
        "addr32 rep stosl\n\t"
        "movl %k2, %%ecx\n\t"
        "addr32 rep stosb\n\t"
        "popw %%es"
        : "+D"(di), "+c"(dwords), "+r"(rest)
        : "a"(v * 0x01010101u), "r"(seg)
        : "memory", "cc");
}

}  // namespace velmorak

#endif
