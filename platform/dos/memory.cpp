// Memory through DOS (INT 21h functions 48h and 49h): blocks of whole
// paragraphs outside the program's own segment, which the start-up shrank
// to its image, data and stack. A FarBuf is the block's segment; the
// accessors in farbuf.h reach its bytes at offsets 0 to FFFFh.
#include "platform/dos/dos.h"
#include "platform/platform.h"

namespace velmorak {

const uint32_t MAX_BLOCK = 65536;  // what one segment reaches

FarBuf mem_alloc(uint32_t size) {
    if (size > MAX_BLOCK) return FAR_NULL;
    IntRegs r = int_regs(0x4800);
    r.bx = (uint16_t)((size + 15) >> 4);  // 1000h paragraphs for 64 KB
    dos_intcall(INT_DOS, &r);
    return int_ok(r) ? (FarBuf)r.ax : FAR_NULL;
}

void mem_free(FarBuf buf) {
    if (buf == FAR_NULL) return;
    IntRegs r = int_regs(0x4900);
    r.es = buf;
    dos_intcall(INT_DOS, &r);
}

}  // namespace velmorak
