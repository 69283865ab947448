// The emulated PC: one Unicorn engine in 16-bit real mode with 1 MB of
// memory, the program behind its PSP, the port and interrupt hooks, and the
// run to the program's exit under an instruction bound.
#include "tools/pcemu/pcemu.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "tools/pcemu/pc.h"

namespace pcemu {

using namespace detail;

namespace {

// ---------------------------------------------------------------- engine
// Owns the engine; closing cannot fail in a way the run could mend, so a
// failure is only printed.
struct Engine {
    uc_engine* uc = nullptr;
    Engine() { check(uc_open(UC_ARCH_X86, UC_MODE_16, &uc), "uc_open"); }
    ~Engine() {
        uc_err e = uc_close(uc);
        if (e != UC_ERR_OK) std::fprintf(stderr, "pcemu: uc_close failed: %s\n", uc_err_name(e));
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
};

// ---------------------------------------------------------------- hooks
// A status poll: the running block is exactly IN AL,imm8 (opcode E4h) or
// IN AL,DX (ECh), TEST AL,imm8 (A8h) and LOOPNZ back to the IN (E0h), with
// the address-size prefix (67h) when it counts in ECX rather than CX. The
// bytes are looked at each time, so code stored over a loop is never taken
// for the loop it was.
struct Poll {
    uint8_t mask;
    bool ecx;
};

bool poll_at(const Pc& pc, Poll& poll) {
    if (pc.block_size < 5 || pc.block_size > 7 || pc.block_at + pc.block_size > kMemorySize)
        return false;
    const uint8_t* p = pc.mem + pc.block_at;
    uint32_t n = p[0] == 0xE4 ? 2 : p[0] == 0xEC ? 1 : 0;
    if (n == 0 || p[n] != 0xA8) return false;
    poll.mask = p[n + 1];
    n += 2;
    poll.ecx = p[n] == 0x67;
    if (poll.ecx) ++n;
    if (p[n] != 0xE0) return false;
    const int8_t rel = static_cast<int8_t>(p[n + 1]);
    n += 2;
    return n == pc.block_size && int32_t(n) + rel == 0;
}

// This round's IN and the rounds after it that the loop would make: while
// the byte read has a bit of the mask set and the counter would not reach 0,
// LOOPNZ would go round to the same IN, which reads the port again and
// nothing else. The last byte read is this IN's; the counter is left as many
// rounds down as were read beyond it, and those rounds' three instructions
// are counted (never past the instruction bound, which the next block then
// reports).
uint8_t poll_in_host(Pc& pc, uint16_t port, const Poll& poll) {
    uint64_t cx = 0;
    check(uc_reg_read(pc.uc, UC_X86_REG_ECX, &cx), "uc_reg_read(ECX)");
    const uint32_t count = poll.ecx ? uint32_t(cx) : uint16_t(cx);
    const uint32_t more =
        poll.ecx ? count - 1 : uint16_t(count - 1);  // 0 goes round 2^32 or 2^16 times
    const uint64_t room =
        pc.instructions < pc.max_instructions ? (pc.max_instructions - pc.instructions) / 3 : 0;
    const uint64_t limit = std::min<uint64_t>(more, room);
    uint8_t v = pc.m.in(port);
    uint64_t rounds = 0;
    while ((v & poll.mask) && rounds < limit) {
        ++rounds;
        v = pc.m.in(port);
    }
    if (rounds > 0) {
        const uint64_t left = poll.ecx ? (cx & ~uint64_t(0xFFFFFFFF)) | uint32_t(count - rounds)
                                       : (cx & ~uint64_t(0xFFFF)) | uint16_t(count - rounds);
        check(uc_reg_write(pc.uc, UC_X86_REG_ECX, &left), "uc_reg_write(ECX)");
        pc.instructions += 3 * rounds;
    }
    return v;
}

// Every callback records into the Pc it is given and never lets an
// exception into the emulator: the first one is kept and the run stopped.
// The rest of a translated block still runs after a stop, so once a run has
// failed the ports no longer reach the machine.
uint32_t on_in(uc_engine*, uint32_t port, int size, void* user) {
    auto& pc = *static_cast<Pc*>(user);
    if (pc.error || pc.exited) return 0xFFFFFFFFu;
    try {
        flush_text(pc);
        Poll poll;
        if (size == 1 && pc.polls_in_host && poll_at(pc, poll))
            return poll_in_host(pc, uint16_t(port), poll);
        if (size == 1) return pc.m.in(uint16_t(port));
        uint32_t v = 0;
        for (int i = 0; i < size; ++i) v |= uint32_t(pc.m.in(uint16_t(port + i))) << (8 * i);
        return v;
    } catch (...) {
        pc.fail(std::current_exception());
        return 0xFFFFFFFFu;
    }
}

void on_out(uc_engine*, uint32_t port, int size, uint32_t value, void* user) {
    auto& pc = *static_cast<Pc*>(user);
    if (pc.error || pc.exited) return;
    try {
        flush_text(pc);
        for (int i = 0; i < size; ++i) {
            const uint16_t to = uint16_t(port + i);
            if (to == kPicMasterMask) tick_clock_catch_up(pc);  // under the old mask
            pc.m.out(to, uint8_t(value >> (8 * i)));
            if (to == kPicMasterMask) tick_clock_catch_up(pc);  // a kept tick comes now
        }
    } catch (...) {
        pc.fail(std::current_exception());
    }
}

const char* exception_name(uint32_t n) {
    switch (n) {
        case 0:
            return "divide error";
        case 1:
            return "debug";
        case 3:
            return "breakpoint";
        case 4:
            return "overflow";
        case 5:
            return "bound range";
        case 6:
            return "invalid opcode";
        case 7:
            return "no coprocessor";
        case 8:
            return "double fault";
        case 12:
            return "stack fault";
        case 13:
            return "general protection";
    }
    return "exception";
}

void on_interrupt(uc_engine*, uint32_t intno, void* user) {
    auto& pc = *static_cast<Pc*>(user);
    if (pc.error || pc.exited) return;
    try {
        flush_text(pc);
        // A software interrupt leaves IP behind its CD nn; a CPU exception
        // leaves it on the instruction that faulted.
        const auto [cs, ip] = pc.regs<2>({UC_X86_REG_CS, UC_X86_REG_IP});
        uint8_t op[2] = {0, 0};
        pc.read_mem(linear(cs, uint16_t(ip - 2)), op, 2);
        if (op[0] != 0xCD || op[1] != intno) {
            char buf[192];
            std::snprintf(buf, sizeof buf, "CPU exception %02Xh (%s) at %04X:%04X", intno,
                          exception_name(intno), cs, ip);
            fault(buf);
        }
        switch (intno) {
            case 0x10:
                serve_video(pc);
                break;
            case 0x15:
                serve_wait(pc);
                break;
            case 0x16:
                serve_keyboard(pc);
                break;
            case 0x21:
                serve_dos(pc);
                break;
            default:
                unserved(pc, uint8_t(intno), -1);
        }
        sync_colours(pc);
    } catch (...) {
        pc.fail(std::current_exception());
    }
}

// Counts instructions a translated block at a time; the emulator knows how
// many each block holds. Code runs only from the image's pages, so the
// blocks are kept by their offset there. A block seen before costs a look-up
// and an add; the rest is out of line.
[[gnu::noinline]] void block_first_seen(uc_engine* uc, uint64_t address, uint32_t size, Pc& pc) {
    try {
        if (address < pc.image_begin || address >= pc.image_end)
            fault("code runs outside the program's image at linear " + std::to_string(address));
        uint32_t& known = pc.block_icount[address - pc.image_begin];
        if (known >> 16 != size) {
            uc_tb tb{};
            check(uc_ctl_request_cache(uc, address, &tb), "uc_ctl_request_cache");
            known = size << 16 | tb.icount;
        }
        pc.instructions += known & 0xFFFF;
        if (pc.instructions > pc.max_instructions)
            fault("runaway program: no exit after " + std::to_string(pc.max_instructions) +
                  " instructions");
    } catch (...) {
        pc.fail(std::current_exception());
    }
}

void on_block(uc_engine* uc, uint64_t address, uint32_t size, void* user) {
    auto& pc = *static_cast<Pc*>(user);
    pc.block_at = uint32_t(address), pc.block_size = size;
    const uint64_t at = address - pc.image_begin;  // wraps below the image
    if (at < pc.block_icount.size()) {
        const uint32_t known = pc.block_icount[at];
        const uint64_t after = pc.instructions + (known & 0xFFFF);
        if (known >> 16 == size && after <= pc.max_instructions) {
            pc.instructions = after;
            return;
        }
    }
    block_first_seen(uc, address, size, pc);
}

// The emulator refuses to run code from a served page: it is noted, the run
// stops before the block that wanted it runs, and run() makes the page RAM
// if it is the image's.
bool on_fetch_refused(uc_engine*, uc_mem_type, uint64_t address, int, int64_t, void* user) {
    static_cast<Pc*>(user)->fetch_refused = uint32_t(std::min<uint64_t>(address, kNoCell));
    return false;
}

void add_hook(Pc& pc, int type, void* cb, int insn = 0) {
    uc_hook h;
    uc_err e = insn ? uc_hook_add(pc.uc, &h, type, cb, &pc, 1, 0, insn)
                    : uc_hook_add(pc.uc, &h, type, cb, &pc, 1, 0);
    check(e, "uc_hook_add");
}

// ---------------------------------------------------------------- loading
std::vector<uint8_t> load_image(const std::string& path) {
    // Opened as the program's files are (a FIFO or a device is refused,
    // never waited on), no more read than a .COM can hold and a byte past it.
    sim::HostFile f = sim::read_host_file(path, kComMaxSize + 1);
    if (!f.opened()) fault("cannot open the program " + f.refusal);
    if (f.size == 0 || f.size > kComMaxSize)
        fault("the program " + path + " is " + std::to_string(f.size) +
              " bytes; a .COM program holds 1 to " + std::to_string(kComMaxSize));
    return std::move(f.bytes);
}

std::string command_tail(const std::vector<std::string>& args) {
    std::string tail;
    for (const auto& a : args) tail += " " + a;
    if (tail.size() > kTailMax)
        fault("command tail of " + std::to_string(tail.size()) + " characters; DOS holds " +
              std::to_string(kTailMax));
    return tail;
}

// The environment: no variables, then the program's own name.
void write_environment(Pc& pc, const std::string& path) {
    std::string base = path.substr(path.find_last_of("/\\") + 1);
    for (char& c : base) c = char(std::toupper(static_cast<unsigned char>(c)));
    std::string env = std::string("\0\1\0", 3) + "C:\\" + base;
    env.resize(std::min<size_t>(env.size(), kEnvParagraphs * 16u - 1));
    env.push_back('\0');
    pc.write_mem(linear(kEnvSegment, 0), env.data(), env.size());
}

void write_psp(Pc& pc, const std::string& tail) {
    uint8_t psp[0x100] = {};
    psp[0x00] = 0xCD, psp[0x01] = 0x20;  // INT 20h
    psp[0x02] = uint8_t(kMemoryTopSegment), psp[0x03] = uint8_t(kMemoryTopSegment >> 8);
    psp[0x16] = uint8_t(kPspSegment), psp[0x17] = uint8_t(kPspSegment >> 8);  // parent: itself
    const uint8_t handles[20] = {1,    1,    1,    0,    2,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    std::copy(std::begin(handles), std::end(handles), psp + 0x18);
    psp[0x2C] = uint8_t(kEnvSegment), psp[0x2D] = uint8_t(kEnvSegment >> 8);
    psp[0x32] = 20;  // handle table size
    psp[0x34] = 0x18, psp[0x36] = uint8_t(kPspSegment), psp[0x37] = uint8_t(kPspSegment >> 8);
    psp[0x50] = 0xCD, psp[0x51] = 0x21, psp[0x52] = 0xCB;  // INT 21h, RETF
    for (int fcb : {0x5C, 0x6C})
        for (int i = 1; i <= 11; ++i) psp[fcb + i] = ' ';
    psp[0x80] = uint8_t(tail.size());
    std::copy(tail.begin(), tail.end(), psp + 0x81);
    psp[0x81 + tail.size()] = 0x0D;
    pc.write_mem(linear(kPspSegment, 0), psp, sizeof psp);
}

// A .COM program starts with every segment register at its PSP, SP at the
// top of the segment over a zero word, and the registers DOS leaves.
void set_start_registers(Pc& pc) {
    for (int r : {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS})
        pc.set_reg(r, kPspSegment);
    const uint16_t zero = 0;
    pc.write_mem(linear(kPspSegment, 0xFFFE), &zero, 2);
    pc.set_reg(UC_X86_REG_SP, 0xFFFE);
    pc.set_reg(UC_X86_REG_AX, 0);
    pc.set_reg(UC_X86_REG_BX, 0);
    pc.set_reg(UC_X86_REG_CX, 0x00FF);
    pc.set_reg(UC_X86_REG_DX, kPspSegment);
    pc.set_reg(UC_X86_REG_SI, kComEntry);
    pc.set_reg(UC_X86_REG_DI, 0xFFFE);
    pc.set_reg(UC_X86_REG_BP, 0x091C);
    uint64_t flags = 0x0202;  // interrupts enabled
    check(uc_reg_write(pc.uc, UC_X86_REG_EFLAGS, &flags), "uc_reg_write(EFLAGS)");
}

}  // namespace

// ---------------------------------------------------------------- run
Result run(sim::Machine& m, const std::string& com_path, const std::vector<std::string>& args,
           uint64_t max_instructions, Polls polls) {
    std::vector<uint8_t> image = load_image(com_path);
    std::string tail = command_tail(args);

    // The first megabyte, page-aligned for the emulator's RAM over it, and
    // outliving the engine.
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    const std::unique_ptr<uint8_t, Free> memory(
        static_cast<uint8_t*>(std::aligned_alloc(kPageSize, kMemorySize)));
    if (!memory) fault("no host memory for the emulated PC");
    std::memset(memory.get(), 0, kMemorySize);  // what the program finds where nothing was loaded
    Engine engine;
    Pc pc(m, engine.uc, memory.get(), max_instructions);
    pc.polls_in_host = polls == Polls::in_host;
    m.files().read_names_as_dos(true);  // the program's names go through DOS
    map_memory(pc, linear(kPspSegment, 0), linear(kPspSegment, kComEntry) + uint32_t(image.size()));
    // DOS clears nothing: what lies behind the program's file in its own
    // block and every block it is given later hold what was there before.
    const std::vector<uint8_t> unwritten(linear(kMemoryTopSegment, 0) - linear(kEnvSegment, 0),
                                         sim::UNWRITTEN_MEMORY);
    pc.write_mem(linear(kEnvSegment, 0), unwritten.data(), unwritten.size());
    const uint16_t dos_critical[2] = {kDosCriticalOffset, kDosSegment};
    pc.write_mem(uint32_t(kCriticalVector) * 4, dos_critical, sizeof dos_critical);
    const uint16_t dos_break[2] = {kDosBreakOffset, kDosSegment};
    pc.write_mem(uint32_t(kBreakVector) * 4, dos_break, sizeof dos_break);
    write_environment(pc, com_path);
    write_psp(pc, tail);
    pc.write_mem(linear(kPspSegment, kComEntry), image.data(), image.size());
    find_console_block(pc, image);
    pc.block_icount.assign(pc.image_end - pc.image_begin, 0);
    set_start_registers(pc);

    add_hook(pc, UC_HOOK_INSN, reinterpret_cast<void*>(on_in), UC_X86_INS_IN);
    add_hook(pc, UC_HOOK_INSN, reinterpret_cast<void*>(on_out), UC_X86_INS_OUT);
    add_hook(pc, UC_HOOK_INTR, reinterpret_cast<void*>(on_interrupt));
    add_hook(pc, UC_HOOK_BLOCK, reinterpret_cast<void*>(on_block));
    add_hook(pc, UC_HOOK_MEM_FETCH_PROT, reinterpret_cast<void*>(on_fetch_refused));

    // The end address lies past memory, so only the program's exit or a
    // failure ends the run. A stop for code in a served page of the image
    // makes that page RAM and goes on where the CPU stands: no instruction
    // of the refused block has run.
    uint64_t from = linear(kPspSegment, kComEntry);
    uc_err e;
    for (;;) {
        pc.fetch_refused = kNoCell;
        e = uc_emu_start(pc.uc, from, kMemorySize, 0, 0);
        if (e != UC_ERR_FETCH_PROT || pc.error || pc.exited || !map_code_page(pc, pc.fetch_refused))
            break;
        const auto [cs, ip] = pc.regs<2>({UC_X86_REG_CS, UC_X86_REG_IP});
        from = linear(cs, ip);
    }
    flush_text(pc);
    if (pc.error) std::rethrow_exception(pc.error);
    sync_colours(pc);
    if (e != UC_ERR_OK) {
        char buf[192];
        std::snprintf(buf, sizeof buf,
                      "CPU stopped with %s (%s) at %04X:%04X after %llu instructions",
                      uc_err_name(e), uc_strerror(e), pc.reg(UC_X86_REG_CS), pc.reg(UC_X86_REG_IP),
                      static_cast<unsigned long long>(pc.instructions));
        fault(buf);
    }
    if (!pc.exited) {
        char buf[192];
        std::snprintf(buf, sizeof buf, "the program stopped without exiting at %04X:%04X",
                      pc.reg(UC_X86_REG_CS), pc.reg(UC_X86_REG_IP));
        fault(buf);
    }
    return Result{pc.exit_status, pc.instructions, pc.bios_waits, pc.ended_by_break};
}

}  // namespace pcemu
