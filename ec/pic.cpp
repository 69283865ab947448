// Interrupt masks: each routine is one read-modify-write of one mask
// register, so every other line keeps the state it had. The wait is shown
// every mask read: the BIOS's wait needs the clock's interrupt.
#include "ec/host.h"
#include "platform/platform.h"

namespace velmorak {

namespace {

uint8_t read_mask(uint16_t port) {
    const uint8_t mask = port_read(port);
    wait_mask_read(port, mask);
    return mask;
}

}  // namespace

void DisableIrq1() {
    port_write(PIC1_MASK_PORT, read_mask(PIC1_MASK_PORT) | IRQ1_MASK);
}

int16_t Irq12Off = 1;

// Keeps what it found: a mouse driver's IRQ12 is given back at the end.
void DisableIrq12() {
    const uint8_t mask = read_mask(PIC2_MASK_PORT);
    Irq12Off = (mask & IRQ12_MASK) ? 1 : 0;
    port_write(PIC2_MASK_PORT, mask | IRQ12_MASK);
}

void RestoreIrq12() {
    if (!Irq12Off) port_write(PIC2_MASK_PORT, read_mask(PIC2_MASK_PORT) & (uint8_t)~IRQ12_MASK);
}

void EnableIrq1() {
    port_write(PIC1_MASK_PORT, read_mask(PIC1_MASK_PORT) & (uint8_t)~IRQ1_MASK);
}

}  // namespace velmorak
