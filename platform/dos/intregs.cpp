// The register block for the interrupt gate (dos.h, intcall.S).
#include "platform/dos/dos.h"

namespace velmorak {

IntRegs int_regs(uint16_t ax) {
    uint16_t ds;
    asm("movw %%ds, %0" : "=r"(ds));
    IntRegs r = {};
    r.ax = ax;
    r.ds = ds;
    r.es = ds;
    return r;
}

}  // namespace velmorak
