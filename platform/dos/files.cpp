// Files through DOS (INT 21h): the image stream is a plain DOS file handle,
// opened read-only, read raw, and measured by seeking.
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

// A failed read is remembered for stream_error and reads as 0 bytes.
uint16_t stream_read(FarBuf buf, uint16_t offset, uint16_t count, Stream s) {
    const IntRegs r = dos_transfer(0x3F00, s, buf, offset, count);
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
// The length is where a seek to the end lands; the pointer goes back to
// the start for the next read.
bool stream_length(Stream s, uint32_t& length) {
    uint32_t start;
    return dos_seek(s, SEEK_END, length) && dos_seek(s, SEEK_START, start);
}

void stream_close(Stream s) {
    failed_reads &= ~handle_bit(s);
    dos_close(s);
}

// ---------------------------------------------------------------- critical errors
// The critical-error handler (intcall.S) answers Fail: DOS returns the call
// with carry set. INT 21h function 35h gives DOS's vector in ES:BX,
// function 25h sets one from DS:DX; the handler lies in the program's
// segment, which DS is. DOS's own comes back at the end. (The Ctrl-Break
// handler beside it is in place from the program's first instruction to
// its exit: crt0.S.)
extern "C" void crit_fail();

namespace {

const uint8_t CRITICAL_VECTOR = 0x24;
uint16_t dos_critical[2];  // DOS's handler as function 35h gave it: offset, segment
bool crit_installed = false;

void set_vector(uint16_t segment, uint16_t offset) {
    IntRegs r = int_regs((uint16_t)(0x2500 + CRITICAL_VECTOR));
    r.ds = segment;
    r.dx = offset;
    dos_intcall(INT_DOS, &r);
}

}  // namespace

void crit_handler_install() {
    IntRegs r = int_regs((uint16_t)(0x3500 + CRITICAL_VECTOR));
    dos_intcall(INT_DOS, &r);
    dos_critical[0] = r.bx;
    dos_critical[1] = r.es;
    set_vector(r.ds, (uint16_t)(uintptr_t)&crit_fail);
    crit_installed = true;
}

void crit_handler_restore() {
    if (!crit_installed) return;
    set_vector(dos_critical[1], dos_critical[0]);
    crit_installed = false;
}

}  // namespace velmorak
