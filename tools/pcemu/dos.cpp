// The DOS services the program calls (INT 21h): files on the real file
// system through the machine's DOS rules (read, and made new for writing),
// memory blocks, exit.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <vector>

#include "tools/pcemu/pc.h"

namespace pcemu::detail {

// ---------------------------------------------------------------- arena
Arena::Arena() {
    // The environment and the program's own block; a .COM program is given
    // all of conventional memory and must shrink its block before it can
    // allocate.
    blocks_.push_back({kEnvSegment, kEnvParagraphs});
    blocks_.push_back({kPspSegment, uint32_t(kMemoryTopSegment - kPspSegment)});
}

uint32_t Arena::room_after(size_t i) const {
    uint32_t end = blocks_[i].segment + blocks_[i].paragraphs;
    uint32_t limit = i + 1 < blocks_.size() ? blocks_[i + 1].segment - 1u : kMemoryTopSegment;
    return limit > end ? limit - end : 0;
}

uint16_t Arena::allocate(uint16_t paragraphs) {
    for (size_t i = 0; i < blocks_.size(); ++i) {
        // The new block's header paragraph comes out of the room too.
        if (room_after(i) < uint32_t(paragraphs) + 1) continue;
        uint16_t seg = uint16_t(blocks_[i].segment + blocks_[i].paragraphs + 1);
        blocks_.insert(blocks_.begin() + long(i) + 1, Block{seg, paragraphs});
        return seg;
    }
    return 0;
}

uint16_t Arena::largest() const {
    uint32_t best = 0;
    for (size_t i = 0; i < blocks_.size(); ++i) {
        uint32_t room = room_after(i);
        if (room > 1 && room - 1 > best) best = room - 1;
    }
    return uint16_t(std::min<uint32_t>(best, 0xFFFF));
}

bool Arena::release(uint16_t segment) {
    for (size_t i = 0; i < blocks_.size(); ++i)
        if (blocks_[i].segment == segment) {
            blocks_.erase(blocks_.begin() + long(i));
            return true;
        }
    return false;
}

int Arena::resize(uint16_t segment, uint16_t paragraphs, uint16_t& largest) {
    for (size_t i = 0; i < blocks_.size(); ++i) {
        if (blocks_[i].segment != segment) continue;
        uint32_t most = blocks_[i].paragraphs + room_after(i);
        if (paragraphs > most) {
            largest = uint16_t(std::min<uint32_t>(most, 0xFFFF));
            return 8;  // DOS: insufficient memory
        }
        blocks_[i].paragraphs = paragraphs;
        return 0;
    }
    return 9;  // DOS: invalid memory block address
}

// ---------------------------------------------------------------- services
struct DeviceName {
    const char* name;
    uint16_t info;
};

namespace {

// DOS error codes.
constexpr uint16_t kErrNotFound = 2;
constexpr uint16_t kErrPathNotFound = sim::Files::kDosPathNotFound;
constexpr uint16_t kErrTooManyOpen = 4;
constexpr uint16_t kErrAccessDenied = 5;
constexpr uint16_t kErrBadHandle = 6;
constexpr uint16_t kErrNoMemory = 8;
constexpr uint16_t kErrBadFunction = 1;
constexpr uint16_t kErrBadBlock = 9;
constexpr uint16_t kErrReadFault = 0x1E;
constexpr uint16_t kErrWriteFault = 0x1D;
constexpr uint16_t kErrFailOnInt24 = 0x53;  // the critical-error handler answered Fail

constexpr size_t kPathMax = 128;

void ok(Pc& pc) {
    pc.set_carry(false);
}
void error(Pc& pc, uint16_t code) {
    pc.set_ax(code);
    pc.set_carry(true);
}

uint32_t ds_dx(Pc& pc) {
    return linear(pc.reg(UC_X86_REG_DS), pc.reg(UC_X86_REG_DX));
}

// ---------------------------------------------------------------- devices
// DOS's character devices answer to their names in any directory and with
// any extension ("C:\\ROMS\\CON.BIN" is the console), before any file of
// that name. Their IOCTL device information: bit 7 (a device) and the
// device's own bits (0 console input, 1 console output, 2 NUL, 3 CLOCK$,
// 4 INT 29h output, 6 not at its end, 5 raw).
constexpr DeviceName kDevices[] = {
    {"CON", 0x80D3},    {"AUX", 0x80C0},  {"PRN", 0x80C0},  {"NUL", 0x8084},
    {"CLOCK$", 0x80C8}, {"COM1", 0x80C0}, {"COM2", 0x80C0}, {"COM3", 0x80C0},
    {"COM4", 0x80C0},   {"LPT1", 0x80C0}, {"LPT2", 0x80C0}, {"LPT3", 0x80C0},
};

// The device a DOS name stands for, if any: its last component, without
// its extension and trailing blanks, in any case.
const DeviceName* device_named(const std::string& path) {
    size_t from = path.find_last_of("\\/:");
    std::string base = path.substr(from == std::string::npos ? 0 : from + 1);
    base = base.substr(0, base.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (char& c : base) c = char(std::toupper(static_cast<unsigned char>(c)));
    for (const DeviceName& d : kDevices)
        if (base == d.name) return &d;
    return nullptr;
}

const DeviceName* device_at(Pc& pc, int handle) {
    auto it = pc.devices.find(handle);
    return it == pc.devices.end() ? nullptr : it->second;
}

// Open (3Dh) and create (3Ch) alike open a device by its name: a handle of
// its own, the first free one from kFirstDeviceHandle on, back in AX.
void open_device(Pc& pc, const DeviceName* d) {
    int h = kFirstDeviceHandle;
    while (pc.devices.count(h)) ++h;
    pc.devices[h] = d;
    pc.set_ax(uint16_t(h));
    ok(pc);
}

// Drive N: is a network drive, when it is given a folder: a name on it
// opens the file of that name in the folder, as written ("N:\\IMAGE.ROM"),
// and IOCTL describes the handle as remote. Drive U: is one whose
// redirector opens and reads files but refuses to describe them (IOCTL
// 4400h: carry set, invalid function).
bool on_drive(const std::string& name, char drive) {
    return name.size() >= 2 && std::toupper(static_cast<unsigned char>(name[0])) == drive &&
           name[1] == ':';
}

// 3Dh: DS:DX the name, AL the access mode; only reading is served (the
// machine's files are read-only). A device name opens the device. With no
// handle free (the handles fault) nothing opens.
void open_file(Pc& pc) {
    std::string name = pc.read_asciz(ds_dx(pc), kPathMax);
    if ((pc.al() & 0x07) != 0) return error(pc, kErrAccessDenied);
    if (pc.m.files().free_handles() == 0) return error(pc, kErrTooManyOpen);
    if (const DeviceName* d = device_named(name)) return open_device(pc, d);
    int h = pc.m.files().open(name);
    if (h < 0) return error(pc, pc.m.files().last_dos_error());
    if (on_drive(name, 'N')) pc.remote.insert(h);
    if (on_drive(name, 'U')) pc.undescribed.insert(h);
    pc.set_ax(uint16_t(h));
    ok(pc);
}

// ---------------------------------------------------------------- vectors
// The interrupt vector table at 0000:0000, as the program sees it through
// functions 25h and 35h. Only the Ctrl-Break and critical-error vectors are
// served: the emulated PC serves its interrupts itself and would ignore any
// other.
uint32_t vector_at(Pc& pc, uint8_t n) {
    uint16_t v[2];
    pc.read_mem(uint32_t(n) * 4, v, sizeof v);
    return uint32_t(v[1]) << 16 | v[0];
}

void set_vector(Pc& pc, uint8_t n, uint16_t segment, uint16_t offset) {
    const uint16_t v[2] = {offset, segment};
    pc.write_mem(uint32_t(n) * 4, v, sizeof v);
    if (n == kCriticalVector)
        pc.m.set_program_critical_handler(segment != kDosSegment || offset != kDosCriticalOffset);
    else
        pc.m.set_program_break_handler(segment != kDosSegment || offset != kDosBreakOffset);
}

// A program may write the Ctrl-Break vector into the table itself (it must,
// to have it in place before its first INT 21h call): DOS reads the table
// when it raises INT 23h, and the machine learns what the table holds then
// and at the exit.
void note_break_vector(Pc& pc) {
    const uint32_t v = vector_at(pc, kBreakVector);
    pc.m.set_program_break_handler(v != (uint32_t(kDosSegment) << 16 | kDosBreakOffset));
}

// 25h: AL the vector, DS:DX the handler. 35h: AL the vector, ES:BX back.
// Neither changes the flags.
void vector_service(Pc& pc, uint8_t fn) {
    const uint8_t n = pc.al();
    if (n != kCriticalVector && n != kBreakVector) unserved(pc, 0x21, fn);
    if (fn == 0x25) return set_vector(pc, n, pc.reg(UC_X86_REG_DS), pc.reg(UC_X86_REG_DX));
    const uint32_t v = vector_at(pc, n);
    pc.set_reg(UC_X86_REG_ES, uint16_t(v >> 16));
    pc.set_reg(UC_X86_REG_BX, uint16_t(v));
}

// ---------------------------------------------------------------- BREAK
// 3300h: DL gets BREAK (0 OFF, 1 ON); 3301h: BREAK from DL's bit 0. DOS
// serves 33h before it looks for a break, whatever BREAK says.
void break_service(Pc& pc) {
    if (pc.al() == 0x00) {
        pc.set_reg(UC_X86_REG_DX,
                   uint16_t((pc.reg(UC_X86_REG_DX) & 0xFF00) | (pc.m.dos_break_on() ? 1 : 0)));
    } else if (pc.al() == 0x01) {
        pc.m.set_dos_break_on(pc.reg(UC_X86_REG_DX) & 1);
    } else {
        unserved(pc, 0x21, 0x33);
    }
}

// ---------------------------------------------------------------- critical errors
// The registers DOS saves around a call of the critical-error handler.
constexpr std::array<int, 10> kSaved = {UC_X86_REG_AX, UC_X86_REG_BX, UC_X86_REG_CX, UC_X86_REG_DX,
                                        UC_X86_REG_SI, UC_X86_REG_DI, UC_X86_REG_BP, UC_X86_REG_SP,
                                        UC_X86_REG_DS, UC_X86_REG_ES};

// What DOS hands the handler for a read fault on drive C: AH 3Eh (a disk
// error while reading the data area; Fail, Retry and Ignore allowed), AL
// the drive (2), DI's low byte the error (0Bh, read fault), BP:SI the
// device driver's header (in DOS's segment).
constexpr uint16_t kCriticalAx = 0x3E02;
constexpr uint16_t kCriticalDi = 0x000B;
constexpr uint16_t kDriverHeader = 0x0030;

void finish_read(Pc& pc);

// A disk error: DOS calls the critical-error handler. DOS's own asks its
// question (the machine's, with its hang). The program's runs in the
// program: it is entered with a frame of FLAGS, CS and IP on the caller's
// stack that returns to the INT 21h that met the error, which then finishes
// the call as the handler answered (critical_return). DOS's own frame holds
// the caller's registers below that; a handler that only answers never
// reads them, and they are kept here.
void critical_error(Pc& pc) {
    if (!pc.m.program_critical_handler()) {
        if (pc.m.dos_critical_prompt() == sim::Machine::CriticalAnswer::Retry)
            return finish_read(pc);
        return error(pc, kErrFailOnInt24);
    }
    const uint32_t v = vector_at(pc, kCriticalVector);
    const auto [cs, ip, ss, flags] =
        pc.regs<4>({UC_X86_REG_CS, UC_X86_REG_IP, UC_X86_REG_SS, UC_X86_REG_FLAGS});
    if (uint16_t(v >> 16) != cs)
        fault("the critical-error handler lies outside the program's segment: not modelled");
    Pc::CriticalCall& c = pc.critical;
    c.regs = pc.regs<10>(kSaved);
    c.cs = cs;
    c.ip = uint16_t(ip - 2);
    const uint16_t frame[3] = {c.ip, cs, flags};
    const uint16_t sp = uint16_t(c.regs[7] - sizeof frame);
    pc.write_mem(linear(ss, sp), frame, sizeof frame);
    pc.set_reg(UC_X86_REG_SP, sp);
    pc.set_ax(kCriticalAx);
    pc.set_reg(UC_X86_REG_DI, kCriticalDi);
    pc.set_reg(UC_X86_REG_BP, kDosSegment);
    pc.set_reg(UC_X86_REG_SI, kDriverHeader);
    pc.set_reg(UC_X86_REG_IP, uint16_t(v));
    c.pending = true;
}

// The handler's IRET has brought the CPU back to the INT 21h: AL is its
// answer. Fail returns the call with carry set and error 53h, Retry reads
// again; Ignore and Terminate are not modelled.
void critical_return(Pc& pc) {
    Pc::CriticalCall& c = pc.critical;
    const auto [cs, ip] = pc.regs<2>({UC_X86_REG_CS, UC_X86_REG_IP});
    if (cs != c.cs || uint16_t(ip - 2) != c.ip)
        fault("INT 21h inside the program's critical-error handler: not served");
    const uint8_t answer = pc.al();
    for (size_t i = 0; i < kSaved.size(); ++i) pc.set_reg(kSaved[i], c.regs[i]);
    c.pending = false;
    if (answer == 1) return finish_read(pc);
    if (answer == 3) return error(pc, kErrFailOnInt24);
    char buf[96];
    std::snprintf(buf, sizeof buf,
                  "the program's critical-error handler answers %02Xh (%s): not modelled", answer,
                  answer == 0 ? "Ignore" : "Terminate");
    fault(buf);
}

// ---------------------------------------------------------------- reading
// 3Fh: BX handle, CX count, DS:DX the buffer, in any segment. A read that
// fails reports the read fault with carry set, as DOS does after its
// critical-error handler fails the call; the bytes up to the failure may
// already stand in the buffer. A disk error (the disk-error fault) goes to
// the critical-error handler first.
void read_file(Pc& pc) {
    int handle = pc.reg(UC_X86_REG_BX);
    if (const DeviceName* d = device_at(pc, handle)) {
        if (std::string(d->name) == "NUL") {
            pc.set_ax(0);  // NUL is always at its end
            return ok(pc);
        }
        fault(std::string("the program reads the device ") + d->name +
              ": on a PC that read waits for input (a key, a serial byte) that never comes");
    }
    if (!pc.m.read_request()) return error(pc, kErrReadFault);  // the read-error fault
    if (pc.m.disk_error_now()) return critical_error(pc);
    finish_read(pc);
}

void finish_read(Pc& pc) {
    int handle = pc.reg(UC_X86_REG_BX);
    uint16_t count = pc.reg(UC_X86_REG_CX);
    uint32_t dst = ds_dx(pc);
    std::vector<uint8_t> buf(count);
    int32_t got = pc.m.files().read(handle, buf.data(), count);
    if (got < 0) return error(pc, kErrBadHandle);
    uint32_t kept = uint32_t(got);
    bool delivered = pc.m.read_delivered(kept);  // the read-short fault
    pc.write_mem(dst, buf.data(), kept);
    if (!delivered) return error(pc, kErrReadFault);
    pc.set_ax(uint16_t(kept));
    ok(pc);
}

// 3Ch: DS:DX the name, CX the attributes. DOS empties a file of that name
// and opens a device of that name; the machine's files refuse a name that
// is a directory (access denied) or a directory that is not there.
void create_file(Pc& pc) {
    std::string name = pc.read_asciz(ds_dx(pc), kPathMax);
    if (const DeviceName* d = device_named(name)) return open_device(pc, d);
    int h = pc.m.files().create(name);
    if (h < 0)
        return error(pc, pc.m.files().last_dos_error() == kErrPathNotFound ? kErrPathNotFound
                                                                           : kErrAccessDenied);
    pc.set_ax(uint16_t(h));
    ok(pc);
}

// 40h: BX handle, CX count, DS:DX the bytes. A full disk takes fewer than
// CX, carry clear; a write that fails reports the write fault with carry
// set, as DOS does after its critical-error handler fails the call.
void write_file(Pc& pc) {
    int handle = pc.reg(UC_X86_REG_BX);
    uint16_t count = pc.reg(UC_X86_REG_CX);
    if (const DeviceName* d = device_at(pc, handle)) {
        if (std::string(d->name) == "NUL") {
            pc.set_ax(count);
            return ok(pc);
        }
        fault(std::string("the program writes to the device ") + d->name);
    }
    std::vector<uint8_t> buf(count);
    pc.read_mem(ds_dx(pc), buf.data(), count);
    if (!pc.m.write_request()) return error(pc, kErrWriteFault);  // the write-error fault
    uint32_t room = count;
    pc.m.take_disk_room(room);  // the disk-full fault
    int32_t put = pc.m.files().write(handle, buf.data(), room);
    if (put < 0) return error(pc, kErrBadHandle);
    pc.set_ax(uint16_t(put));
    ok(pc);
}

// 41h: DS:DX the name. A device cannot be deleted.
void delete_file(Pc& pc) {
    std::string name = pc.read_asciz(ds_dx(pc), kPathMax);
    if (device_named(name)) return error(pc, kErrNotFound);
    if (!pc.m.files().remove(name)) return error(pc, pc.m.files().last_dos_error());
    ok(pc);
}

// 42h: BX handle, AL origin, CX:DX signed offset; the position in DX:AX,
// unsigned. A file longer than DX:AX can hold (not on a FAT volume, but a
// host directory can show one) reads as FFFFFFFFh. A device stays at 0.
void seek_file(Pc& pc) {
    uint8_t whence = pc.al();
    if (whence > 2) return error(pc, kErrBadFunction);
    int handle = pc.reg(UC_X86_REG_BX);
    uint32_t at = 0;
    if (!device_at(pc, handle)) {
        int32_t offset = int32_t(uint32_t(pc.reg(UC_X86_REG_CX)) << 16 | pc.reg(UC_X86_REG_DX));
        int64_t pos = pc.m.files().seek(handle, offset, whence);
        if (pos < 0) return error(pc, kErrBadHandle);
        at = pos > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(pos);
    }
    pc.set_ax(uint16_t(at));
    pc.set_reg(UC_X86_REG_DX, uint16_t(at >> 16));
    ok(pc);
}

void close_file(Pc& pc) {
    int handle = pc.reg(UC_X86_REG_BX);
    if (pc.devices.erase(handle)) return ok(pc);
    if (!pc.m.files().close(handle)) return error(pc, kErrBadHandle);
    pc.remote.erase(handle);
    pc.undescribed.erase(handle);
    ok(pc);
}

// 44h, AL=00h: BX handle; the device information in DX. A file on drive C:
// has bit 7 clear and its drive number (2) in bits 0 to 5; one on the
// network drive N: bit 15 set (remote) and drive number 13; one on U: is
// refused.
void ioctl(Pc& pc) {
    if (pc.al() != 0x00) unserved(pc, 0x21, 0x44);
    int handle = pc.reg(UC_X86_REG_BX);
    uint16_t info;
    if (pc.undescribed.count(handle)) return error(pc, kErrBadFunction);
    if (const DeviceName* d = device_at(pc, handle))
        info = d->info;
    else if (pc.m.files().seek(handle, 0, 1) >= 0)
        info = pc.remote.count(handle) ? 0x800D : 0x0002;
    else
        return error(pc, kErrBadHandle);
    pc.set_reg(UC_X86_REG_DX, info);
    pc.set_ax(info);
    ok(pc);
}

// 48h: BX paragraphs; the segment in AX, or the largest block in BX.
void allocate(Pc& pc) {
    uint16_t want = pc.reg(UC_X86_REG_BX);
    bool refused = !pc.m.alloc_request();  // every request counts, also one that fails
    uint16_t seg = refused ? 0 : pc.arena.allocate(want);
    if (!seg) {
        pc.set_reg(UC_X86_REG_BX, pc.arena.largest());
        return error(pc, kErrNoMemory);
    }
    pc.set_ax(seg);
    ok(pc);
}

void release(Pc& pc) {
    if (!pc.arena.release(pc.reg(UC_X86_REG_ES))) return error(pc, kErrBadBlock);
    ok(pc);
}

void resize(Pc& pc) {
    uint16_t largest = 0;
    int e = pc.arena.resize(pc.reg(UC_X86_REG_ES), pc.reg(UC_X86_REG_BX), largest);
    if (e == kErrNoMemory) pc.set_reg(UC_X86_REG_BX, largest);
    if (e) return error(pc, uint16_t(e));
    ok(pc);
}

void exit_program(Pc& pc) {
    note_break_vector(pc);
    pc.exited = true;
    pc.exit_status = pc.al();
    check(uc_emu_stop(pc.uc), "uc_emu_stop");
}

// ---------------------------------------------------------------- Ctrl-Break
// Under BREAK ON DOS looks for a break at the start of every INT 21h call
// but the exit's and BREAK's own (33h) (the machine's take_dos_break) and
// raises INT 23h for one; under BREAK OFF only at its console calls, which
// the emulated DOS does not serve.
// DOS's own handler ends the program there, with status 0, nothing of it
// undone. The program's runs in the program, entered as through INT 23h
// with the caller's registers and a frame of FLAGS, CS and IP that returns
// to the INT 21h; an IRET there (the stack pointer back where it was)
// makes DOS go on with the call as it was asked, which it serves then. A
// handler that returns with RETF is not modelled. Before either, DOS
// writes "^C" and a new line at the cursor (the machine does).
bool break_in(Pc& pc) {
    if (!pc.m.take_dos_break()) return false;
    const uint32_t v = vector_at(pc, kBreakVector);
    note_break_vector(pc);
    if (!pc.m.program_break_handler()) {
        pc.ended_by_break = true;
        pc.set_al(0);
        exit_program(pc);
        return true;
    }
    const auto [cs, ip, ss, sp, flags] =
        pc.regs<5>({UC_X86_REG_CS, UC_X86_REG_IP, UC_X86_REG_SS, UC_X86_REG_SP, UC_X86_REG_FLAGS});
    if (uint16_t(v >> 16) != cs)
        fault("the Ctrl-Break handler lies outside the program's segment: not modelled");
    Pc::BreakCall& b = pc.brk;
    b.cs = cs;
    b.ip = uint16_t(ip - 2);
    b.sp = sp;
    const uint16_t frame[3] = {b.ip, cs, flags};
    const uint16_t at = uint16_t(sp - sizeof frame);
    pc.write_mem(linear(ss, at), frame, sizeof frame);
    pc.set_reg(UC_X86_REG_SP, at);
    pc.set_reg(UC_X86_REG_IP, uint16_t(v));
    b.pending = true;
    return true;
}

// The handler has come back to the INT 21h, which now runs as it was asked.
void break_return(Pc& pc) {
    Pc::BreakCall& b = pc.brk;
    const auto [cs, ip, sp] = pc.regs<3>({UC_X86_REG_CS, UC_X86_REG_IP, UC_X86_REG_SP});
    if (cs != b.cs || uint16_t(ip - 2) != b.ip)
        fault("INT 21h inside the program's Ctrl-Break handler: not served");
    if (sp != b.sp) fault("the program's Ctrl-Break handler returns without IRET: not modelled");
    b.pending = false;
}

}  // namespace

void serve_dos(Pc& pc) {
    if (pc.critical.pending) return critical_return(pc);
    if (pc.brk.pending) break_return(pc);
    if (pc.ah() != 0x4C && pc.ah() != 0x33 && break_in(pc)) return;
    uint8_t fn = pc.ah();
    switch (fn) {
        case 0x33:
            return break_service(pc);
        case 0x3C:
            return create_file(pc);
        case 0x25:
        case 0x35:
            return vector_service(pc, fn);
        case 0x3D:
            return open_file(pc);
        case 0x3E:
            return close_file(pc);
        case 0x3F:
            return read_file(pc);
        case 0x40:
            return write_file(pc);
        case 0x41:
            return delete_file(pc);
        case 0x42:
            return seek_file(pc);
        case 0x44:
            return ioctl(pc);
        case 0x48:
            return allocate(pc);
        case 0x49:
            return release(pc);
        case 0x4A:
            return resize(pc);
        case 0x4C:
            return exit_program(pc);
    }
    unserved(pc, 0x21, fn);
}

}  // namespace pcemu::detail
