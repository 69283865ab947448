// Files the program writes, through DOS (INT 21h): made new, written, closed,
// removed. A source of its own, linked only into the programs that write, so
// the flasher carries none of it.
#include "platform/dos/dos.h"
#include "platform/platform.h"

namespace velmorak {

// The close writes out what DOS still holds of the file, so it can fail.
bool file_close(int16_t handle) {
    IntRegs r = int_regs(0x3E00);
    r.bx = (uint16_t)handle;
    dos_intcall(INT_DOS, &r);
    return int_ok(r);
}

// DOS's create (3Ch) empties a file that is there and opens a device of the
// name, so a plain open (3Dh) asks first: whatever it opens is taken.
int16_t file_create(const char* name) {
    IntRegs r = int_regs(0x3D00);
    r.dx = near_offset(name);
    dos_intcall(INT_DOS, &r);
    if (int_ok(r)) {
        file_close((int16_t)r.ax);
        return FILE_TAKEN;
    }
    r = int_regs(0x3C00);  // CX = 0: a normal file
    r.dx = near_offset(name);
    dos_intcall(INT_DOS, &r);
    return int_ok(r) ? (int16_t)r.ax : -1;
}

// A count written below the one asked for: the disk is full.
bool file_write(FarBuf buf, uint16_t offset, uint16_t count, int16_t handle) {
    const IntRegs r = dos_transfer(0x4000, handle, buf, offset, count);
    return int_ok(r) && r.ax == count;
}

bool file_delete(const char* name) {
    IntRegs r = int_regs(0x4100);
    r.dx = near_offset(name);
    dos_intcall(INT_DOS, &r);
    return int_ok(r);
}

}  // namespace velmorak
