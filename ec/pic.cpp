// Interrupt masks: each routine is one read-modify-write of one mask
// register, so every other line keeps the state it had.
#include "ec/host.h"
#include "platform/platform.h"

namespace velmorak {

void DisableIrq1() {
    port_write(PIC1_MASK_PORT, port_read(PIC1_MASK_PORT) | IRQ1_MASK);
}

void DisableIrq12() {
    port_write(PIC2_MASK_PORT, port_read(PIC2_MASK_PORT) | IRQ12_MASK);
}

void EnableIrq1() {
    port_write(PIC1_MASK_PORT, port_read(PIC1_MASK_PORT) & (uint8_t)~IRQ1_MASK);
}

}  // namespace velmorak
