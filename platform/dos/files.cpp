// Files through DOS (INT 21h): the image stream and the measuring handle are
// both plain DOS file handles, opened read-only, read raw.
#include "platform/dos/dos.h"
#include "platform/platform.h"

namespace velmorak {

namespace {

// ---------------------------------------------------------------- DOS calls
void dos_close(int16_t h) {
    IntRegs r = int_regs(0x3E00);
    r.bx = (uint16_t)h;
    dos_intcall(INT_DOS, &r);
}

// IOCTL 4400h, get device information: DX bit 7 set for a character device
// (CON, AUX, PRN, NUL, COMn, LPTn, CLOCK$, with any extension and in any
// directory). A handle DOS cannot describe counts as one too.
const uint16_t IOCTL_DEVICE = 0x0080;

bool is_device(int16_t h) {
    IntRegs r = int_regs(0x4400);
    r.bx = (uint16_t)h;
    dos_intcall(INT_DOS, &r);
    return !int_ok(r) || (r.dx & IOCTL_DEVICE) != 0;
}

// Opens read-only; a device name opens the device, which is closed again
// and refused: reading CON waits for the keyboard with IRQ1 masked.
int16_t dos_open(const char* name) {
    IntRegs r = int_regs(0x3D00);  // AL = 00h: read only
    r.dx = near_offset(name);
    dos_intcall(INT_DOS, &r);
    if (!int_ok(r)) return -1;
    int16_t h = (int16_t)r.ax;
    if (is_device(h)) {
        dos_close(h);
        return -1;
    }
    return h;
}

// Moves the file pointer to `from` (00h start, 02h end) plus 0; the new
// position is DX:AX, unsigned (FAT32 files reach 4 GB - 1). False when DOS
// refuses.
bool dos_seek(int16_t h, uint8_t from, uint32_t& pos) {
    IntRegs r = int_regs((uint16_t)(0x4200 | from));
    r.bx = (uint16_t)h;
    dos_intcall(INT_DOS, &r);
    if (!int_ok(r)) return false;
    pos = (uint32_t)r.dx << 16 | r.ax;
    return true;
}

const uint8_t SEEK_START = 0x00;
const uint8_t SEEK_END = 0x02;

// Handles whose last read failed, one bit per DOS handle number (a PSP's
// table holds 20; a larger one shares bits, which can only make an error
// stick to another handle too, never lose one).
uint32_t failed_reads = 0;

uint32_t handle_bit(int16_t h) {
    return (uint32_t)1 << ((uint16_t)h & 31);
}

}  // namespace

// ---------------------------------------------------------------- stream
Stream stream_open(const char* name) {
    Stream s = dos_open(name);
    failed_reads &= ~handle_bit(s);
    return s;
}

// DOS reads straight into the buffer's own segment: DS is the buffer's
// paragraph for the call, DX the offset inside it. With carry set AX holds
// an error code, not a count.
uint16_t stream_read(FarBuf buf, uint16_t offset, uint16_t count, Stream s) {
    IntRegs r = int_regs(0x3F00);
    r.bx = (uint16_t)s;
    r.cx = count;
    r.ds = buf;
    r.dx = offset;
    dos_intcall(INT_DOS, &r);
    if (int_ok(r)) return r.ax;
    failed_reads |= handle_bit(s);
    return 0;
}

bool stream_error(Stream s) {
    return (failed_reads & handle_bit(s)) != 0;
}

void stream_rewind(Stream s) {
    uint32_t pos;
    dos_seek(s, SEEK_START, pos);
    failed_reads &= ~handle_bit(s);
}
void stream_close(Stream s) {
    failed_reads &= ~handle_bit(s);
    dos_close(s);
}

// ---------------------------------------------------------------- handle
int16_t handle_open(const char* name) {
    return dos_open(name);
}

// The length is where a seek to the end lands. The handle is only measured
// and then closed, so its pointer is left there.
bool handle_length(int16_t handle, uint32_t& length) {
    return dos_seek(handle, SEEK_END, length);
}

void handle_close(int16_t handle) {
    dos_close(handle);
}

}  // namespace velmorak
