// The host side of the keyboard controller and the EC: interrupt masks,
// keyboard controller handshake and device commands, EC byte primitives and
// identity reads. The only code that touches ports 21h, A1h, 60h, 64h, 62h
// and 66h besides the run's direct drain reads.
#ifndef VELMORAK_EC_HOST_H
#define VELMORAK_EC_HOST_H

#include <stdint.h>

#include "ec/ports.h"

namespace velmorak {

// ---------------------------------------------------------------- interrupt masks
void DisableIrq1();   // masks IRQ1 (21h |= 02h)
void DisableIrq12();  // masks IRQ12 (A1h |= 10h)
void EnableIrq1();    // unmasks IRQ1 (21h &= FDh)

// ---------------------------------------------------------------- keyboard controller
// 1 once the controller's input buffer is empty, 0 after 150,000 polls.
int16_t OBFEmpty();
void DisableKbd();    // keyboard: F5h, up to three attempts
void DisableMouse();  // mouse: D4h F5h, up to three attempts
void EnableKbd();     // keyboard: F4h, written at most once
// Writes the low byte of `cmd` to 64h once the input buffer is empty, or
// after 20,001 pauses of 1 ms all the same.
void sendcmd64(int16_t cmd);

// With IRQ12 masked nobody else takes a mouse byte from the controller's
// output buffer, and every keyboard byte waits behind it. DrainMouseBytes
// reads the mouse bytes waiting there now (a keyboard byte stays for the
// BIOS). HoldMouse makes the controller stop taking mouse bytes (the mouse
// keeps them) and drains the ones already there; ReleaseMouse lets them
// through again.
void DrainMouseBytes();
void HoldMouse();
void ReleaseMouse();

// ---------------------------------------------------------------- EC
// 1 once an EC send ran out of EC_IBF_POLL_LIMIT (see ec/ports.h); from then
// on sends return at once and readbyte does not wait. 0 at run start.
extern int16_t EcHung;

void sendcmd(int16_t cmd);    // low byte to 66h once the EC's input buffer is empty
void senddata(int16_t data);  // low byte to 62h once the EC's input buffer is empty
// The EC's next output byte, 0 to 255; after about 3 s without one, whatever
// port 62h gives.
int16_t readbyte();

// Identity reads into `str` (at least 17 bytes): up to 16 reply characters
// without the "$", then a zero byte. A longer reply's further bytes are read
// up to its "$" and thrown away, so the next reply starts clean.
void GetVersion(uint8_t* str);
void GetProjectName(uint8_t* str);

// Start values of this subsystem's program-wide state; main calls it first.
void reset_ec_state();

}  // namespace velmorak

#endif
