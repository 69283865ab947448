// Port byte access: the program's only IN and OUT instructions, inline in
// the code that uses them, so a poll of a status port costs an IN and a
// test rather than a call. Each access moves exactly one byte through AL;
// as volatile asm none is dropped, merged or moved across another, so the
// accesses keep their program order. No "memory" clobber: a port is no
// memory, and the loops around a poll keep their counters in registers.
#ifndef VELMORAK_PLATFORM_DOS_PORTIO_H
#define VELMORAK_PLATFORM_DOS_PORTIO_H

#include <stdint.h>

namespace velmorak {

inline uint8_t port_read(uint16_t port) {
    uint8_t value;
    asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port));
    return value;
}

inline void port_write(uint16_t port, uint8_t value) {
    asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port));
}

// Reads `port` until the bits of `mask` read 0, `polls` reads at most
// (at least one); gives the last byte read. Three instructions a read: a
// busy EC is polled some 600,000 times while it erases a Block. LOOPNZ
// counts in ECX (the address-size prefix) and leaves the flags of the
// test alone.
inline uint8_t port_poll(uint16_t port, uint8_t mask, uint32_t polls) {
    uint8_t value;
    asm volatile(
        "1:\n\t"
        "inb %w2, %b0\n\t"
        "testb %3, %b0\n\t"
        "addr32 loopnz 1b"
        : "=&a"(value), "+c"(polls)
        : "Nd"(port), "qi"(mask)
        : "cc");
    return value;
}

}  // namespace velmorak

#endif
