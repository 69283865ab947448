// Files through DOS (INT 21h): the image stream and the measuring handle are
// both plain DOS file handles, opened read-only, read raw.
#include "platform/dos/dos.h"
#include "platform/platform.h"

namespace velmorak {

namespace {

// ---------------------------------------------------------------- DOS calls
int16_t dos_open(const char* name) {
    IntRegs r = int_regs(0x3D00);  // AL = 00h: read only
    r.dx = near_offset(name);
    dos_intcall(INT_DOS, &r);
    return int_ok(r) ? (int16_t)r.ax : (int16_t)-1;
}

void dos_close(int16_t h) {
    IntRegs r = int_regs(0x3E00);
    r.bx = (uint16_t)h;
    dos_intcall(INT_DOS, &r);
}

// Moves the file pointer to `from` (00h start, 02h end) plus 0; gives the
// new position, or -1.
int32_t dos_seek(int16_t h, uint8_t from) {
    IntRegs r = int_regs((uint16_t)(0x4200 | from));
    r.bx = (uint16_t)h;
    dos_intcall(INT_DOS, &r);
    if (!int_ok(r)) return -1;
    return (int32_t)((uint32_t)r.dx << 16 | r.ax);
}

const uint8_t SEEK_START = 0x00;
const uint8_t SEEK_END = 0x02;

}  // namespace

// ---------------------------------------------------------------- stream
Stream stream_open(const char* name) {
    return dos_open(name);
}

// DOS reads straight into the buffer's own segment: DS is the buffer's
// paragraph for the call, DX the offset inside it.
uint16_t stream_read(FarBuf buf, uint16_t offset, uint16_t count, Stream s) {
    IntRegs r = int_regs(0x3F00);
    r.bx = (uint16_t)s;
    r.cx = count;
    r.ds = buf;
    r.dx = offset;
    dos_intcall(INT_DOS, &r);
    return int_ok(r) ? r.ax : 0;
}

void stream_rewind(Stream s) {
    dos_seek(s, SEEK_START);
}
void stream_close(Stream s) {
    dos_close(s);
}

// ---------------------------------------------------------------- handle
int16_t handle_open(const char* name) {
    return dos_open(name);
}

// The length is where a seek to the end lands. The handle is only measured
// and then closed, so its pointer is left there.
int32_t handle_length(int16_t handle) {
    return dos_seek(handle, SEEK_END);
}

void handle_close(int16_t handle) {
    dos_close(handle);
}

}  // namespace velmorak
