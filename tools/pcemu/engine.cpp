// The emulator underneath: error names, checked calls, registers and guest
// memory as the services need them.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tools/pcemu/pc.h"

namespace pcemu::detail {

// ---------------------------------------------------------------- faults
void fault(const std::string& what) {
    // The prefix is added here, so callers pass only the detail. The throw is what lets callers
    // such as read_asciz end on a fault without returning a value.
    throw Fault("emulated PC: " + what);
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// missing one. A value outside the list falls through to the placeholder name.
const char* uc_err_name(uc_err e) {
    switch (e) {
        case UC_ERR_OK:
            return "UC_ERR_OK";
        case UC_ERR_NOMEM:
            return "UC_ERR_NOMEM";
        case UC_ERR_ARCH:
            return "UC_ERR_ARCH";
        case UC_ERR_HANDLE:
            return "UC_ERR_HANDLE";
        case UC_ERR_MODE:
            return "UC_ERR_MODE";
        case UC_ERR_VERSION:
            return "UC_ERR_VERSION";
        case UC_ERR_READ_UNMAPPED:
            return "UC_ERR_READ_UNMAPPED";
        case UC_ERR_WRITE_UNMAPPED:
            return "UC_ERR_WRITE_UNMAPPED";
        case UC_ERR_FETCH_UNMAPPED:
            return "UC_ERR_FETCH_UNMAPPED";
        case UC_ERR_HOOK:
            return "UC_ERR_HOOK";
        case UC_ERR_INSN_INVALID:
            return "UC_ERR_INSN_INVALID";
        case UC_ERR_MAP:
            return "UC_ERR_MAP";
        case UC_ERR_WRITE_PROT:
            return "UC_ERR_WRITE_PROT";
        case UC_ERR_READ_PROT:
            return "UC_ERR_READ_PROT";
        case UC_ERR_FETCH_PROT:
            return "UC_ERR_FETCH_PROT";
        case UC_ERR_ARG:
            return "UC_ERR_ARG";
        case UC_ERR_READ_UNALIGNED:
            return "UC_ERR_READ_UNALIGNED";
        case UC_ERR_WRITE_UNALIGNED:
            return "UC_ERR_WRITE_UNALIGNED";
        case UC_ERR_FETCH_UNALIGNED:
            return "UC_ERR_FETCH_UNALIGNED";
        case UC_ERR_HOOK_EXIST:
            return "UC_ERR_HOOK_EXIST";
        case UC_ERR_RESOURCE:
            return "UC_ERR_RESOURCE";
        case UC_ERR_EXCEPTION:
            return "UC_ERR_EXCEPTION";
    }
    return "UC_ERR_?";
}

void check(uc_err e, const char* call) {
    if (e == UC_ERR_OK) return;
    fault(std::string(call) + " failed: " + uc_err_name(e) + " (" + uc_strerror(e) + ")");
}

// ---------------------------------------------------------------- context
void Pc::fail(std::exception_ptr e) {
    // Later failures still ask for a stop but do not replace the stored exception. It is kept here
    // rather than thrown, because a C++ exception must not unwind through the emulator's C frames.
    if (!error) error = e;
    // Stopping can only fail on a bad handle; the error above already
    // tells what went wrong, so only say it.
    uc_err s = uc_emu_stop(uc);
    if (s != UC_ERR_OK) std::fprintf(stderr, "pcemu: uc_emu_stop failed: %s\n", uc_err_name(s));
}

uint16_t Pc::reg(int id) {
    uint64_t v = 0;  // the emulator writes as wide as the register
    check(uc_reg_read(uc, id, &v), "uc_reg_read");
    return uint16_t(v);
}

void read_regs(uc_engine* uc, const int* ids, uint64_t* wide, void** slots, int n) {
    // Each slot points at its own 64-bit cell. The caller zeroes the cells first, since a narrower
    // register leaves the upper bytes as they were.
    for (int i = 0; i < n; ++i) slots[i] = &wide[i];
    check(uc_reg_read_batch(uc, const_cast<int*>(ids), slots, n), "uc_reg_read_batch");
}

void Pc::set_reg(int id, uint16_t v) {
    uint64_t wide = 0;
    check(uc_reg_read(uc, id, &wide), "uc_reg_read");
    wide = (wide & ~uint64_t(0xFFFF)) | v;  // 16-bit write keeps the upper half as the CPU would
    check(uc_reg_write(uc, id, &wide), "uc_reg_write");
}

// AH has to survive, so the whole of AX is read and rebuilt: AX 1234h with v 56h becomes 1256h.
void Pc::set_al(uint8_t v) {
    set_ax(uint16_t((reg(UC_X86_REG_AX) & 0xFF00) | v));
}

void Pc::set_carry(bool on) {
    uint64_t f = 0;
    check(uc_reg_read(uc, UC_X86_REG_EFLAGS, &f), "uc_reg_read(EFLAGS)");
    // Carry is bit 0 of EFLAGS; the other flags go back as read, and the write is skipped when
    // carry already has the wanted value.
    const uint64_t want = on ? (f | 1) : (f & ~uint64_t(1));
    if (want != f) check(uc_reg_write(uc, UC_X86_REG_EFLAGS, &want), "uc_reg_write(EFLAGS)");
}

void Pc::set_zero(bool on) {
    constexpr uint64_t kZero = 0x40;
    uint64_t f = 0;
    check(uc_reg_read(uc, UC_X86_REG_EFLAGS, &f), "uc_reg_read(EFLAGS)");
    const uint64_t want = on ? (f | kZero) : (f & ~kZero);
    if (want != f) check(uc_reg_write(uc, UC_X86_REG_EFLAGS, &want), "uc_reg_write(EFLAGS)");
}

std::string Pc::where() {
    char buf[16];
    // INT nn is two bytes long and IP already points behind it, so IP 0125h is reported as 0123.
    // The cast keeps the result within 16 bits.
    std::snprintf(buf, sizeof buf, "%04X:%04X", reg(UC_X86_REG_CS),
                  uint16_t(reg(UC_X86_REG_IP) - 2));
    return buf;
}

void unserved(Pc& pc, uint8_t intno, int fn) {
    char buf[64];
    if (fn < 0)
        std::snprintf(buf, sizeof buf, "unserved INT %02Xh", intno);
    else
        std::snprintf(buf, sizeof buf, "unserved INT %02Xh function %02Xh", intno, fn);
    // where() reads the live CS and IP, so call this before a service changes either.
    fault(std::string(buf) + " at " + pc.where());
}

// ---------------------------------------------------------------- memory
static void in_range(uint32_t addr, size_t n) {
    // The first test keeps the subtraction from wrapping, and comparing n with the remainder
    // avoids overflow in addr + n. At FFFFFh one byte passes and two fault; zero bytes at 100000h
    // pass.
    if (addr > kMemorySize || n > kMemorySize - addr) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "access of %zu bytes at %05Xh runs past 1 MB", n, addr);
        fault(buf);
    }
}

// Reads come straight from the host block, RAM pages included (the
// emulator stores into it). A store into RAM goes through the emulator, which
// drops any code it translated from there.
void Pc::read_mem(uint32_t addr, void* dst, size_t n) {
    in_range(addr, n);
    std::memcpy(dst, mem + addr, n);
}

void Pc::write_mem(uint32_t addr, const void* src, size_t n) {
    // The whole span is checked before the first store, so one that runs past 1 MB changes
    // nothing.
    in_range(addr, n);
    auto* in = static_cast<const uint8_t*>(src);
    while (n > 0) {
        const uint32_t page = addr / kPageSize;
        // Each pass stops at a page end because neighbouring pages can need different stores: 40h
        // bytes at 1FF0h go as 10h, then 30h at 2000h.
        const size_t run = std::min<size_t>(n, (page + 1) * kPageSize - addr);
        // map_code_page can turn a served page into RAM during a run, so the kind of page is
        // looked up on each pass.
        if (ram[page])
            check(uc_mem_write(uc, addr, in, run), "uc_mem_write");
        else if (addr >= kTextPage && addr < kTextPage + kTextPageSize)
            for (size_t i = 0; i < run; ++i)
                text_store(*this, addr - kTextPage + uint32_t(i), in[i]);
        else
            std::memcpy(mem + addr, in, run);
        addr += uint32_t(run), in += run, n -= run;
    }
}

std::string Pc::read_asciz(uint32_t addr, size_t max) {
    std::string s;
    for (size_t i = 0; i < max; ++i) {
        char c = 0;
        // Reading byte by byte lets a string end right below 1 MB without a fault, whatever max
        // is. The terminator counts towards max, so max 4 allows three characters.
        read_mem(addr + uint32_t(i), &c, 1);
        if (c == 0) return s;
        s.push_back(c);
    }
    char buf[80];
    std::snprintf(buf, sizeof buf, "a name at %05Xh has no terminator within %zu bytes", addr, max);
    fault(buf);
}

}  // namespace pcemu::detail
