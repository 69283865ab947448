// Port byte access: the only IN and OUT instructions of the program. Each
// call moves exactly one byte, and the "memory" clobber keeps every access
// in program order with the code around it.
#include "platform/platform.h"

namespace velmorak {

uint8_t port_read(uint16_t port) {
    uint8_t value;
    asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port) : "memory");
    return value;
}

void port_write(uint16_t port, uint8_t value) {
    asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port) : "memory");
}

}  // namespace velmorak
