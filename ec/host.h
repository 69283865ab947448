// The host side of the keyboard controller and the EC: interrupt masks,
// keyboard controller handshake and device commands, EC byte primitives
// (the per-byte ones inline) and identity reads. The only code that touches ports 21h, A1h, 60h,
// 64h, 62h and 66h besides the run's direct drain reads.
#ifndef VELMORAK_EC_HOST_H
#define VELMORAK_EC_HOST_H

#include <stdint.h>

#include "ec/ports.h"
#include "platform/platform.h"

namespace velmorak {

// ---------------------------------------------------------------- interrupt masks
void DisableIrq1();   // masks IRQ1 (21h |= 02h)
void DisableIrq12();  // masks IRQ12 (A1h |= 10h), noting whether it was masked
void EnableIrq1();    // unmasks IRQ1 (21h &= FDh)
// Unmasks IRQ12 again when DisableIrq12 found it unmasked (a mouse driver's).
void RestoreIrq12();
extern int16_t Irq12Off;  // 1 when DisableIrq12 found IRQ12 masked

// ---------------------------------------------------------------- keyboard controller
// 1 once the controller's input buffer is empty, 0 after 150,000 polls.
int16_t OBFEmpty();
// 1 once a wait for the controller's input buffer ran out (OBFEmpty,
// sendcmd64, the mouse-interface commands): from then on each such wait
// looks once and does not pause. 0 at run start.
extern int16_t KbcHung;
void DisableKbd();    // keyboard: F5h, up to three attempts
void DisableMouse();  // mouse: D4h F5h, up to three attempts
void EnableKbd();     // keyboard: F4h, written at most once
// Writes the low byte of `cmd` to 64h once the input buffer is empty, or
// after 20,001 pauses of 1 ms (one look once KbcHung is set) all the same.
void sendcmd64(int16_t cmd);

// With IRQ12 masked nobody else takes a mouse byte from the controller's
// output buffer, and every keyboard byte waits behind it. DrainMouseBytes
// reads the mouse bytes waiting there now (a keyboard byte stays for the
// BIOS). HoldMouse makes the controller stop taking mouse bytes (A7h) and
// reads whatever waits in its output buffer, keys too; ReleaseMouse lets
// mouse bytes through again (A8h). SettleMouse, at the end, leaves nothing
// of the mouse in the controller and a mouse found reporting reporting
// again (D4h F4h), its stream starting with a packet. LearnMouseIf reads
// the controller's command byte at the start: MouseIfOff is 1 when its
// mouse interface was disabled (or 20h got no answer), and the mouse
// routines then leave it so. Through an enabled interface it asks the
// mouse whether it reports (D4h E9h) and stops one that does (D4h F5h,
// read to the quiet after its answer) before anything reads 60h blind.
void DrainMouseBytes();
void HoldMouse();
void ReleaseMouse();
void SettleMouse();
void LearnMouseIf();
extern int16_t MouseIfOff;
// 1 when the mouse said it reports (a driver has it reporting): the start
// stopped it, and SettleMouse turns its reporting on again.
extern int16_t MouseOn;

// ---------------------------------------------------------------- EC
// 1 once an EC send ran out of its bound (see EC_IBF_POLL_LIMIT); from then
// on sends return at once and readbyte does not wait, until EcWaitInput
// finds the EC taking input again. 0 at run start.
extern int16_t EcHung;

// 1 once CMD_FLASH_ENTER went out: a send that runs out of its polls then
// waits EC_BUSY_PAUSES more.
extern int16_t EcInFlash;

// Looks at the EC's input buffer after each of up to `pauses` pauses of
// 1 ms: 1 once the EC took the last byte, 0 when it still holds it.
int16_t EcWaitInput(uint16_t pauses);

// The first look found the EC's input buffer full: the back-to-back polls,
// then in flash mode EC_BUSY_PAUSES pauses, then EcHung. 1 when the EC
// took the byte after all.
int16_t EcInputBusy();

// 1 once a wait for a reply byte ran out, or the reply's waits added up past
// EC_REPLY_PAUSES: the EC is taken as not answering for the rest of that
// reply, whose further reads look at the status once and do not pause.
// SendReplyCmd clears it for the next reply.
extern int16_t EcSilent;

// Waits, back to back, for the EC to take the last byte. 1 when it did; 0
// when the EC is taken as hung (see EC_IBF_POLL_LIMIT).
inline int16_t EcInputEmpty() {
    if (EcHung) return 0;
    // Mostly the EC has taken the last byte by the first look.
    if (!(port_read(EC_CMD_PORT) & STATUS_IBF)) return 1;
    return EcInputBusy();
}

void sendcmd(int16_t cmd);  // low byte to 66h once the EC's input buffer is empty

// sendcmd for a command that expects a reply. Once the EC has taken the last
// byte, whatever its output buffer still holds (a byte it offered unasked,
// the rest of an earlier reply, a reply byte that came too late) is read and
// dropped, at most EC_DRAIN_MAX bytes and only while they are there, so the
// reply is read from its own first byte. Clears EcSilent.
void SendReplyCmd(int16_t cmd);

// Low byte to 62h once the EC's input buffer is empty.
inline void senddata(int16_t data) {
    if (EcHung) return;
    // The write for a byte taken by the first look comes straight after it:
    // the wait's call and its own write stand apart.
    if (port_read(EC_CMD_PORT) & STATUS_IBF) [[unlikely]] {
        if (EcInputBusy()) port_write(EC_DATA_PORT, (uint8_t)data);
        return;
    }
    port_write(EC_DATA_PORT, (uint8_t)data);
}

// Waits for the EC's output buffer, 1 ms between looks, at most
// EC_READ_PAUSES pauses, and sets EcSilent when they run out; returns at once
// while EcSilent is set (ec_port.cpp). Out of line: the pauses are rare, and
// a loop that calls it keeps its own counters in registers.
void AwaitEcOutput();

// The EC's next output byte, 0 to 255; after about 3 s without one, whatever
// port 62h gives. Looks at the status before it pauses, so a byte already
// waiting costs no delay. When no byte comes in time the data port is read
// all the same, and the rest of that reply is read without waiting.
inline int16_t readbyte() {
    if (!EcHung && !(port_read(EC_CMD_PORT) & STATUS_OBF)) AwaitEcOutput();
    return port_read(EC_DATA_PORT);
}

// Identity reads into `str` (at least 17 bytes): up to 16 reply characters
// without the "$", then a zero byte. A longer reply's further bytes are read
// up to its "$" and thrown away, however many there are, so the next reply
// starts clean.
void GetVersion(uint8_t* str);
void GetProjectName(uint8_t* str);

// Start values of this subsystem's program-wide state; main calls it first.
void reset_ec_state();

}  // namespace velmorak

#endif
