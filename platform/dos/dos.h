// Internals of the DOS backend: the interrupt gate and the few things the
// backend's files share. Nothing outside platform/dos includes this.
//
// Every service VELMORAK.COM asks of the machine, and nothing more (the
// emulated PC serves exactly these):
//   INT 10h  AH=01h  set cursor shape (CH start line, CL end line; AL back)
//            AH=02h  set cursor position (BH page 0, DH row, DL column)
//            AH=06h  scroll window up (AL=1 line, BH fill attribute,
//                    CX=0000h upper left, DX=184Fh lower right)
//   INT 15h  AH=86h  wait CX:DX microseconds
//   INT 16h  AH=00h  wait for a key stroke (AH scan code, AL character)
//   INT 21h  AX=2524h  set the critical-error vector (DS:DX)
//            AX=3524h  get the critical-error vector (ES:BX back)
//            AH=3Ch  create (CX=0000h attributes, DS:DX name)
//            AH=3Dh  open (AL=00h read-only, DS:DX name)
//            AH=3Eh  close (BX handle)
//            AH=3Fh  read (BX handle, CX count, DS:DX buffer -- DS is the
//                    buffer's own segment)
//            AH=40h  write (BX handle, CX count, DS:DX buffer in its own
//                    segment; AX the count written, fewer on a full disk)
//            AH=41h  delete (DS:DX name)
//            AH=42h  seek (AL=00h from start, 02h from end; CX:DX offset)
//            AX=4400h  get device information (BX handle; DX bit 7: device)
//            AH=48h  allocate BX paragraphs (AX segment back)
//            AH=49h  free the block at ES
//            AH=4Ah  resize the program's block (ES=PSP, BX paragraphs)
//            AH=4Ch  exit with status AL
// The INT instructions themselves live only in crt0.S (4Ah, 4Ch),
// bios.cpp (15h, the wait a poll makes) and intcall.S (all the rest); IN
// and OUT only in portio.h.
#ifndef VELMORAK_PLATFORM_DOS_DOS_H
#define VELMORAK_PLATFORM_DOS_DOS_H

#include <stddef.h>
#include <stdint.h>

#include "farbuf.h"

namespace velmorak {

// ---------------------------------------------------------------- interrupt gate
// The register block a software interrupt takes and hands back. Only the
// 16-bit halves matter to the BIOS and DOS services used here. The layout is
// shared with intcall.S.
struct IntRegs {
    uint16_t ax, bx, cx, dx, si, di;
    uint16_t ds, es;
    uint16_t flags;  // as the service left them
};
static_assert(offsetof(IntRegs, ax) == 0 && offsetof(IntRegs, si) == 8 &&
                  offsetof(IntRegs, ds) == 12 && offsetof(IntRegs, flags) == 16,
              "intcall.S relies on this layout");

const uint8_t INT_VIDEO = 0x10;
const uint8_t INT_SYSTEM = 0x15;
const uint8_t INT_KEYBOARD = 0x16;
const uint8_t INT_DOS = 0x21;

const uint16_t FLAG_CARRY = 0x0001;
const uint16_t FLAG_ZERO = 0x0040;

// A block with AX set, every other register 0 and DS = ES = the program's
// own segment (where every near pointer points).
IntRegs int_regs(uint16_t ax);

// Loads the block, raises the interrupt `vector` (only the four above are
// served; any other leaves the block untouched but for the carry flag set),
// stores the registers back into the block.
extern "C" __attribute__((regparm(0))) void dos_intcall(uint8_t vector, IntRegs* regs);

// Carry clear after the call: the DOS convention for success.
inline bool int_ok(const IntRegs& r) {
    return (r.flags & FLAG_CARRY) == 0;
}

// The near offset of an object in the program's segment.
inline uint16_t near_offset(const void* p) {
    return (uint16_t)(uintptr_t)p;
}

// ---------------------------------------------------------------- file handle calls
// Read (3Fh) or write (40h) `count` bytes through the handle `h`, DOS
// working straight in the buffer's own segment: DS is the buffer's
// paragraph for the call, DX the offset inside it. With carry clear AX is
// the count moved; with carry set AX holds an error code, not a count.
inline IntRegs dos_transfer(uint16_t ax, int16_t h, FarBuf buf, uint16_t offset, uint16_t count) {
    IntRegs r = int_regs(ax);
    r.bx = (uint16_t)h;
    r.cx = count;
    r.ds = buf;
    r.dx = offset;
    dos_intcall(INT_DOS, &r);
    return r;
}

}  // namespace velmorak

#endif
