// Hosted port access: calls into the simulated notebook bound to the run
// (platform/sim/backend.cpp), where every access costs bus time.
#ifndef VELMORAK_PLATFORM_SIM_PORTIO_H
#define VELMORAK_PLATFORM_SIM_PORTIO_H

#include <stdint.h>

namespace velmorak {

uint8_t port_read(uint16_t port);
void port_write(uint16_t port, uint8_t value);

// Reads `port` until the bits of `mask` read 0, `polls` reads at most
// (at least one); gives the last byte read. The machine makes the reads
// (sim::Machine::poll), as many as this loop would.
uint8_t port_poll(uint16_t port, uint8_t mask, uint32_t polls);

}  // namespace velmorak

#endif
