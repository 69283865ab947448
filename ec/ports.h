// Ports, status bits, masks and command bytes of the host side: the two
// interrupt controllers' mask registers, the 8042 keyboard controller with
// the keyboard and mouse behind it, and the EC's host port pair. Every byte
// the flasher puts on the bus is named here, once.
#ifndef VELMORAK_EC_PORTS_H
#define VELMORAK_EC_PORTS_H

#include <stdint.h>

namespace velmorak {

// ---------------------------------------------------------------- ports
const uint16_t PIC1_MASK_PORT = 0x21;  // master interrupt controller, mask register
const uint16_t PIC2_MASK_PORT = 0xA1;  // slave interrupt controller, mask register
const uint16_t KBC_DATA_PORT = 0x60;   // keyboard controller: output buffer / device byte
const uint16_t KBC_CMD_PORT = 0x64;    // keyboard controller: status / controller command
const uint16_t EC_DATA_PORT = 0x62;    // EC: output buffer / data byte
const uint16_t EC_CMD_PORT = 0x66;     // EC: status / command byte

// ---------------------------------------------------------------- mask bits
// A set bit masks its line; every other bit is written back as read.
const uint8_t IRQ1_MASK = 0x02;   // 21h bit 1: keyboard
const uint8_t IRQ12_MASK = 0x10;  // A1h bit 4: mouse

// ---------------------------------------------------------------- status bits
// Read the same way at 64h and 66h.
const uint8_t STATUS_OBF = 0x01;  // output buffer full: a byte waits at the data port
const uint8_t STATUS_IBF = 0x02;  // input buffer full: the last byte has not been taken yet
// 64h only: the byte waiting at 60h came from the mouse.
const uint8_t STATUS_AUXB = 0x20;

// ---------------------------------------------------------------- keyboard controller
const uint8_t KBC_CMD_READ_CB = 0x20;         // 64h: the command byte comes back at 60h
const uint8_t KBC_CB_AUX_OFF = 0x20;          // command byte bit 5: mouse interface disabled
const uint8_t KBC_CMD_WRITE_AUX = 0xD4;       // 64h: next byte on 60h goes to the mouse
const uint8_t KBC_CMD_DISABLE_KBD_IF = 0xAD;  // 64h: disable the keyboard interface
const uint8_t KBC_CMD_ENABLE_KBD_IF = 0xAE;   // 64h: enable the keyboard interface
const uint8_t KBC_CMD_DISABLE_AUX_IF = 0xA7;  // 64h: disable the mouse interface
const uint8_t KBC_CMD_ENABLE_AUX_IF = 0xA8;   // 64h: enable the mouse interface
const uint8_t DEV_DISABLE = 0xF5;  // 60h: keyboard stops scanning / mouse stops reporting
const uint8_t DEV_ENABLE = 0xF4;   // 60h: keyboard scans again
const uint8_t DEV_ACK = 0xFA;      // a device took its command
// After D4h: the mouse answers FAh and three status bytes: the first with
// bit 5 set while it reports, bits 7 and 3 always clear; the second its
// resolution, 0 to 3; the third its sample rate.
const uint8_t MOUSE_CMD_STATUS = 0xE9;
const uint8_t MOUSE_ST_REPORTING = 0x20;
const uint8_t MOUSE_ST_ZERO = 0x88;
const uint8_t MOUSE_RES_MAX = 3;

// Keyboard controller waits, in polls with 1 ms after each one that fails.
const uint16_t KBC_IBF_POLL_GROUPS = 15;         // OBFEmpty: 15 groups ...
const uint16_t KBC_IBF_POLLS_PER_GROUP = 10000;  // ... of 10,000 polls (about 150 s)
const uint16_t KBC_REPLY_POLLS = 10000;          // reply wait of the device commands (about 10 s)
const int16_t KBC_CMD_PAUSES = 20000;            // sendcmd64 writes once its counter passes this
const uint16_t KBC_DEVICE_ATTEMPTS = 3;          // DisableKbd, DisableMouse, EnableKbd
// HoldMouse and ReleaseMouse wait this many polls for the input buffer,
// the mouse-interface commands too; the start waits as many for each byte
// of the mouse's answer to E9h.
const uint16_t KBC_HOLD_POLLS = 100;
// DrainMouseBytes reads 60h at most this often: many times what a mouse
// keeps in its own buffer (16 bytes of packets, as QEMU's, and its
// answers); a mouse that keeps reporting cannot keep it reading. The
// start reads at most as many mouse bytes for the answer to E9h.
const uint16_t KBC_MOUSE_DRAIN_MAX = 256;
// The start looks this many 1 ms pauses for a mouse byte before it asks the
// controller for its command byte: a streaming mouse shows the mouse
// interface enabled, and some controllers (QEMU's) mix up the answer to 20h
// with a streaming mouse's bytes.
const uint16_t KBC_MOUSE_LOOK_MS = 20;
// A mouse told to stop is read until it has been quiet that long, at most
// this many polls: more than a controller's FIFO of 1 KB, the mouse's own
// 16 bytes and its answer.
const uint16_t KBC_QUIET_POLLS = 2048;

// ---------------------------------------------------------------- EC command table
const uint8_t CMD_GET_VERSION = 0x93;    // reply: version characters, then "$"
const uint8_t CMD_GET_PROJECT = 0x92;    // reply: project name characters, then "$"
const uint8_t CMD_FLASH_ENTER = 0xDC;    // no reply; the EC takes flash commands from here on
const uint8_t CMD_FLASH_ID = 0x04;       // reply: one byte, the serial-flash maker code
const uint8_t CMD_FLASH_ERASE = 0x01;    // args: D8h, block, 00h, 00h
const uint8_t CMD_FLASH_PROGRAM = 0x02;  // args: opcode, block, 00h, 00h; then 65,536 data bytes
const uint8_t CMD_FLASH_READ = 0x03;     // arg: block; reply: 65,536 bytes
const uint8_t CMD_FLASH_EXIT = 0xFE;     // no reply; ends the flash mode

const uint8_t EC_REPLY_END = '$';  // ends an identity reply

// Serial-flash instruction opcodes carried as the first argument byte.
const uint8_t SPI_OP_BLOCK_ERASE_64K = 0xD8;
const uint8_t SPI_OP_PAGE_PROGRAM = 0x02;
const uint8_t SPI_OP_SST_AAI_WORD_PROGRAM = 0xAD;
const uint8_t SPI_MAKER_SST = 0xBF;  // JEDEC maker code of SST serial flash

// ---------------------------------------------------------------- EC waits
// readbyte: at most 3,000 pauses of 1 ms (3,001 looks at the status).
const uint16_t EC_READ_PAUSES = 3000;
// Identity replies are at most this many characters.
const uint16_t EC_IDENTITY_MAX = 16;
// A longer reply: its further bytes up to the "$" are read and thrown away,
// each awaited for at most this many pauses of 1 ms (a reply's bytes follow
// each other within microseconds; an EC that stopped answering costs one
// such wait).
const uint16_t EC_REPLY_TAIL_PAUSES = 20;
// Before a command that expects a reply, at most this many bytes waiting in
// the EC's output buffer are read and dropped (the buffer holds one; a
// reply that runs on offers the next as soon as one is read). Enough for
// the rest of an identity reply that held a "$" early: an EC keeps the byte
// it was offering when the next command came, so the rest must be read out
// before it, not cut at 16.
const uint16_t EC_DRAIN_MAX = 64;
// After each byte that drain takes, the status is looked at this many times
// more before the buffer counts as empty: an EC offers the next byte of what
// it holds within 2 to 40 us of the host's read (a slow one), and a look
// takes about 1 us.
const uint16_t EC_DRAIN_LOOKS = 64;
// ... and at most this many bytes of a longer reply's tail: an EC that
// streams without ever sending its "$" does not keep the host reading.
const uint16_t EC_REPLY_TAIL_MAX = 4096;
// The 1 ms pauses one reply may cost readbyte in all. The slow EC (the
// slowest timing profile) offers half of its read-back bytes late, each by
// less than a pause: about 32,768 pauses a pass, 65,536 if every byte came
// late. Three times the first, half as much again as the second: a
// read-back that needs more comes from an EC too slow to finish a pass
// (2 ms a byte is 131 s a pass; 3 s a byte, 55 hours), and the rest of it
// is read without waiting (EcSilent).
const uint32_t EC_REPLY_PAUSES = 98304UL;

// sendcmd/senddata poll the EC's input-buffer-full bit back to back, with no
// pause, because a pause per byte would be paid 65,536 times per Block. The
// EC keeps that bit set while it erases a 64 KB block (the program sequence
// follows the erase with no wait of its own), and the slowest common SPI NOR
// parts allow 2 to 3 s for that. 16,000,000 polls at about 1 us of bus time
// each is 16 s: a wide margin over any erase, yet an EC that stopped taking
// bytes is noticed instead of hanging the machine for good. When the bound
// (and in flash mode EC_BUSY_PAUSES after it) runs out the EC is taken as
// hung (EcHung): the byte is not written, and from then on every send
// returns at once and readbyte takes the data port once without waiting.
// Otherwise a dead EC would cost 16 s per byte sent and 3 s per byte read
// back, about 55 hours per verify pass; as it is, the attempt fails, and the
// block loop waits for the EC once more before it tries again.
const uint32_t EC_IBF_POLL_LIMIT = 16000000UL;
// In its flash mode an EC may stay busy longer than that: a slow part's
// erase, the EC's own work between two commands. A send that runs out of
// the polls there waits on, with a 1 ms pause between looks, this many
// pauses more (about a minute) before the EC is taken as hung.
const uint16_t EC_BUSY_PAUSES = 60000;
// CMD_FLASH_EXIT to an EC taken as hung: the pauses it is waited for.
const uint16_t EC_EXIT_PAUSES = 5000;

}  // namespace velmorak

#endif
