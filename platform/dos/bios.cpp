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
// ends at the first tick that takes the count below zero; the first tick
// comes anywhere from 0 to 976 us after the call. A 1 ms wait thus lasts
// between about 0.98 and 1.95 ms, never much less than asked; 100 ms and
// 5000 ms waits are good to within one tick. The program never masks IRQ8
// or the cascade (IRQ2), but it may find either masked: then the clock's
// interrupt never comes and the BIOS's wait never ends (Ctrl-Alt-Del is
// dead too, IRQ1 being masked). The mask routines show the wait every mask
// they read, both before the first wait; with IRQ8 masked at the slave
// (A1h bit 0) or the cascade at the master (21h bit 2) the BIOS is not
// asked, and the wait goes as below.
//
// Not every BIOS has the service (the XT's never did; some leave it out or
// refuse it while a wait is pending): carry set on return. A refused call
// has not waited at all, and every wait here is a pause some device needs,
// so the wait is then made from time sources every PC has, and the service
// is not asked again:
// - waits of a tick or more count the BIOS tick count at 0040:006Ch, which
//   IRQ0 advances 18.2 times a second (54.9 ms); a change of the count is a
//   tick boundary, so n + 1 changes are at least n whole ticks. Only the
//   low byte is read: one byte cannot be torn by the interrupt. 100 ms
//   takes 110 to 165 ms, 5000 ms 5054 to 5108 ms. No port is touched.
// - shorter waits (the 1 ms pause of a poll) count changes of the refresh
//   toggle, port 61h bit 4, which flips every 15.085 us on every AT-class
//   chipset; 67 changes a millisecond plus one for the first are at least
//   1.01 ms. Reading 61h changes nothing. A port 61h that never flips (a
//   toggle the chipset leaves out) is noticed after a bound of reads, and
//   the wait goes on by the tick count: long, never short.
// The tick count only moves while IRQ0 reaches the processor: with IRQ0
// masked at the master (21h bit 0, learned from the mask reads as the
// clock's lines are) it stands still, and a wait on it never ends. Nor can
// the refresh toggle stand in there: QEMU and DOSBox flip port 61h bit 4 at
// every read, not every 15 us, so 67 changes pass in 67 reads. Every wait
// then counts the interval timer's counter 0 instead, which runs whatever
// the interrupt mask: a counter latch command (00h to 43h) and its two
// bytes at 40h, low then high. The BIOS leaves the counter running from
// 65,536 down, in mode 3 (IBM's AT BIOS, DOSBox: 2 a clock, even counts
// only) or mode 2 (SeaBIOS, Bochs: 1 a clock); the count is taken as going
// 2 a clock until an odd count shows mode 2, so a wait is long, never
// short. A count that goes up is a reload: that step is left out, which
// also keeps any other reload value a program set from shortening a wait.
// 1 ms is 1,193.2 clocks. The latch and its reads are not guarded against
// an interrupt handler that reads the counter too: with IRQ0 masked none
// of the BIOS's does.
namespace {

bool wait_refused = false;

const uint16_t PIC1_MASK = 0x21;
const uint16_t PIC2_MASK = 0xA1;
const uint8_t CASCADE_LINE = 0x04;  // IRQ2 at the master
const uint8_t CLOCK_LINE = 0x01;    // IRQ8 at the slave
const uint8_t TIMER_LINE = 0x01;    // IRQ0 at the master

// One bit per mask register: the line the clock's interrupt needs there
// was masked when the program last read it.
uint8_t clock_blocked = 0;
// IRQ0 was masked when the program last read the master's mask.
bool tick_stopped = false;

const uint16_t BIOS_DATA = 0x0040;
const uint16_t TICK_COUNT = 0x006C;  // low byte of the dword IRQ0 advances
const uint32_t TICK_US = 54925;      // 65,536 / 1,193,182 Hz

const uint16_t PORT_SYSTEM_B = 0x61;
const uint8_t REFRESH_TOGGLE = 0x10;
const uint16_t TOGGLES_PER_MS = 67;    // 67 x 15.085 us = 1.011 ms
const uint16_t TOGGLE_GIVE_UP = 1000;  // reads without a change: no toggle here

const uint16_t PORT_TIMER0 = 0x40;
const uint16_t PORT_TIMER_CONTROL = 0x43;
const uint8_t LATCH_TIMER0 = 0x00;
const uint16_t TIMER_COUNTS_PER_MS = 2387;  // 2 x 1,193.182 clocks, rounded up

uint8_t tick_low() {
    return far_get(BIOS_DATA, TICK_COUNT);
}

// At least `ticks` whole tick periods.
void wait_ticks(uint32_t ticks) {
    uint8_t last = tick_low();
    for (uint32_t changes = 0; changes <= ticks;) {
        uint8_t now = tick_low();
        if (now != last) {
            last = now;
            ++changes;
        }
    }
}

// At least `ms` milliseconds by the refresh toggle; false when it does not
// toggle.
bool wait_toggles(uint16_t ms) {
    uint32_t want = (uint32_t)ms * TOGGLES_PER_MS + 1;
    uint8_t last = port_read(PORT_SYSTEM_B) & REFRESH_TOGGLE;
    uint16_t still = 0;
    while (want > 0) {
        uint8_t now = port_read(PORT_SYSTEM_B) & REFRESH_TOGGLE;
        if (now != last) {
            last = now;
            --want;
            still = 0;
        } else if (++still >= TOGGLE_GIVE_UP) {
            return false;
        }
    }
    return true;
}

uint16_t timer_count() {
    port_write(PORT_TIMER_CONTROL, LATCH_TIMER0);
    uint8_t low = port_read(PORT_TIMER0);
    return (uint16_t)(port_read(PORT_TIMER0) << 8 | low);
}

// At least `ms` milliseconds by the interval timer's counter 0, counted a
// millisecond at a time (what one takes past its counts is dropped). The
// first count read is above the 0 it is held against (or is 0): a reload,
// so counting starts there.
void wait_timer(uint16_t ms) {
    uint8_t by_one = 0;  // 1 once an odd count showed mode 2
    uint16_t last = 0;
    uint16_t left = TIMER_COUNTS_PER_MS;
    while (ms > 0) {
        uint16_t now = timer_count();
        by_one |= (uint8_t)now & 1;
        uint16_t gone = last - now;
        bool reload = now > last;
        last = now;
        if (reload) continue;
        gone <<= by_one;
        if (gone < left) {
            left -= gone;
        } else {
            left = TIMER_COUNTS_PER_MS;
            --ms;
        }
    }
}

// Out of line: the BIOS's wait stays a short call, its frame only the
// registers the service may change.
__attribute__((noinline)) void wait_without_bios(uint16_t ms) {
    if (tick_stopped) return wait_timer(ms);
    uint32_t us = (uint32_t)ms * 1000u;
    if (us < TICK_US && wait_toggles(ms)) return;
    wait_ticks((us + TICK_US - 1) / TICK_US);
}

// The service itself, raised here rather than through the general gate: a
// poll asks for it thousands of times, and the gate's register block cost
// it several times the wait's own instructions. AH=86h and CX:DX in, the
// carry back; true when the BIOS waited. The BIOS may leave any general
// register changed, the 32-bit halves too, so the compiler keeps nothing
// in one across it; EBP, DS and ES are saved around it (12 bytes, within
// the reserve the start-up keeps for interrupts), and the direction flag
// is cleared after it, as the gate does. Neither pop nor CLD touches the
// carry.
bool bios_wait_us(uint32_t us) {
    uint32_t eax = 0x8600, ecx = us >> 16, edx = us & 0xFFFFu;
    bool refused;
    asm volatile(
        "pushl %%ebp\n\t"
        "pushw %%ds\n\t"
        "pushw %%es\n\t"
        "int $0x15\n\t"
        "popw %%es\n\t"
        "popw %%ds\n\t"
        "popl %%ebp\n\t"
        "cld"
        : "=@ccc"(refused), "+a"(eax), "+c"(ecx), "+d"(edx)
        :
        : "ebx", "esi", "edi", "memory");
    return !refused;
}

}  // namespace

void wait_mask_read(uint16_t port, uint8_t mask) {
    if (port == PIC1_MASK) tick_stopped = mask & TIMER_LINE;
    uint8_t bit = port == PIC1_MASK ? 1 : port == PIC2_MASK ? 2 : 0;
    uint8_t line = port == PIC1_MASK ? CASCADE_LINE : CLOCK_LINE;
    if (mask & line)
        clock_blocked |= bit;
    else
        clock_blocked &= (uint8_t)~bit;
}

void wait_ms(uint16_t ms) {
    if (!wait_refused && clock_blocked == 0) {
        if (bios_wait_us((uint32_t)ms * 1000u)) return;
        wait_refused = true;
    }
    wait_without_bios(ms);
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

// Zero flag clear: a key waits.
bool bios_key_waiting() {
    IntRegs r = int_regs(0x0100);
    dos_intcall(INT_KEYBOARD, &r);
    return (r.flags & FLAG_ZERO) == 0;
}

}  // namespace velmorak
