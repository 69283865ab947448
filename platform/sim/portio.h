// Hosted port access: calls into the simulated notebook bound to the run
// (platform/sim/backend.cpp), where every access costs bus time.
#ifndef VELMORAK_PLATFORM_SIM_PORTIO_H
#define VELMORAK_PLATFORM_SIM_PORTIO_H

#include <stdint.h>

namespace velmorak {

uint8_t port_read(uint16_t port);
void port_write(uint16_t port, uint8_t value);

}  // namespace velmorak

#endif
