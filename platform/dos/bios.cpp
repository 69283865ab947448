// BIOS services: the wait, the cursor shape and the key.
#include "platform/dos/dos.h"
#include "platform/platform.h"

namespace velmorak {

// ---------------------------------------------------------------- wait
// INT 15h function 86h waits CX:DX microseconds. It needs no port of its
// own, so the program's port traffic is exactly the flasher's (a timer-based
// wait would add reads of the interval timer), it leaves the timer and its
// interrupt alone, and it holds under a V86 monitor.
//
// Accuracy on real hardware: the AT BIOS counts the wait down in the real
// time clock's periodic interrupt (IRQ8, 1024 Hz), 976 us a tick. A wait
// ends at the first tick that takes the count to zero or below; the first
// tick comes anywhere from 0 to 976 us after the call. A 1 ms wait thus
// lasts between about 0.98 and 1.95 ms, never much less than asked; 100 ms
// and 5000 ms waits are good to within one tick. The program never masks
// IRQ8 or the cascade (IRQ2), so the clock keeps ticking during the run.
// A BIOS that refuses the call (carry set, e.g. a wait already pending)
// returns at once; the waits here are pauses, not timeouts.
void wait_ms(uint16_t ms) {
    uint32_t us = (uint32_t)ms * 1000u;
    IntRegs r = int_regs(0x8600);
    r.cx = (uint16_t)(us >> 16);
    r.dx = (uint16_t)us;
    dos_intcall(INT_SYSTEM, &r);
}

// ---------------------------------------------------------------- cursor
uint8_t bios_set_cursor_shape(uint8_t start_line, uint8_t end_line) {
    IntRegs r = int_regs(0x0100);
    r.cx = (uint16_t)(start_line << 8 | end_line);
    dos_intcall(INT_VIDEO, &r);
    return (uint8_t)r.ax;
}

// ---------------------------------------------------------------- key
uint16_t bios_read_key() {
    IntRegs r = int_regs(0x0000);
    dos_intcall(INT_KEYBOARD, &r);
    return r.ax;
}

}  // namespace velmorak
