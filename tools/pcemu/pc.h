// Inside the emulated PC: the memory map, the hook context that every
// Unicorn callback receives as user data, and the services behind the
// software interrupts. Only tools/pcemu includes this.
#ifndef VELMORAK_TOOLS_PCEMU_PC_H
#define VELMORAK_TOOLS_PCEMU_PC_H

#include <unicorn/unicorn.h>

#include <array>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sim/machine.h"
#include "tools/pcemu/pcemu.h"

namespace pcemu::detail {

// ---------------------------------------------------------------- memory map
// Linear addresses. All of the first megabyte lives in one host block
// (Pc::mem). The pages the program's code runs from are the emulator's own
// RAM over that block; every other page is served from it by the hook
// context: the page of the colour text screen so that every write reaches
// the machine's console at once, the rest because the emulator (Unicorn
// 2.0.1 as Debian ships it) takes its slow self-modifying-code path, page
// locking and heap allocations, on every store into its own RAM, and a
// served access costs less. A page becomes RAM when code first runs there
// (the emulator cannot run code from served pages); until then the whole
// image is served, so the .data, .bss and stack behind the code are not RAM.
// Measured on a 64 KB flash (CPU seconds, the least of 4 to 10 runs on one
// core): against a stuck keyboard controller 2.63 s so, 3.40 s with the
// program's .bss and stack pages in RAM as well; clean 0.179 s against
// 0.189 s, an absent EC 1.22 s against 1.32 s. With the program's whole
// segment and its buffers in RAM the stuck controller took a third longer.
// (Counted host instructions favour RAM; the time does not.)
constexpr uint32_t kMemorySize = 0x100000;
constexpr uint32_t kPageSize = 0x1000;
constexpr uint32_t kPages = kMemorySize / kPageSize;
constexpr uint32_t kTextPage = 0xB8000;
constexpr uint32_t kTextPageSize = 0x1000;  // one emulator page
constexpr uint32_t kTextBytes = sim::Console::kCols * sim::Console::kRows * 2;
constexpr uint32_t kNoCell = UINT32_MAX;

// Segments: the environment block, then the program's PSP. Conventional
// memory ends at A000h; DOS hands a .COM program all of it.
constexpr uint16_t kEnvSegment = 0x0F00;
constexpr uint16_t kEnvParagraphs = 0x10;
constexpr uint16_t kPspSegment = 0x1000;
constexpr uint16_t kMemoryTopSegment = 0xA000;
constexpr uint16_t kComEntry = 0x100;
constexpr uint32_t kComMaxSize = kComMaxBytes;
constexpr size_t kTailMax = 126;        // command tail characters before its CR
constexpr int kFirstDeviceHandle = 20;  // handles of opened devices (see Pc::devices)
// DOS's own critical-error handler (INT 24h), where its vector points at
// the start: in DOS's segment below the environment, never run (the
// emulated DOS asks its question itself).
constexpr uint16_t kDosSegment = 0x0070;
constexpr uint16_t kDosCriticalOffset = 0x0024;
constexpr uint8_t kCriticalVector = 0x24;
// DOS's own Ctrl-Break handler (INT 23h) beside it, also never run: the
// emulated DOS ends the program itself.
constexpr uint16_t kDosBreakOffset = 0x0023;
constexpr uint8_t kBreakVector = 0x23;
constexpr uint16_t kPicMasterMask = 0x21;  // the master 8259's mask register

inline uint32_t linear(uint16_t seg, uint16_t off) {
    return (uint32_t(seg) << 4) + off;
}

// ---------------------------------------------------------------- faults
// Raised for anything the emulated PC itself cannot go on from.
[[noreturn]] void fault(const std::string& what);
const char* uc_err_name(uc_err e);
// Turns a failed emulator call into a fault naming the call and the error.
void check(uc_err e, const char* call);

// ---------------------------------------------------------------- DOS memory
// Memory blocks in paragraphs, as DOS's allocation services see them: each
// block has an arena header paragraph in front of it.
class Arena {
  public:
    Arena();
    // Gives the block's segment, or 0.
    uint16_t allocate(uint16_t paragraphs);
    uint16_t largest() const;  // the biggest block that could be had
    bool release(uint16_t segment);
    // 0 on success, else the DOS error code; on 8 (no room) `largest` is
    // the most the block can grow to.
    int resize(uint16_t segment, uint16_t paragraphs, uint16_t& largest);

  private:
    struct Block {
        uint16_t segment;
        uint32_t paragraphs;
    };
    std::vector<Block> blocks_;  // sorted by segment
    uint32_t room_after(size_t i) const;
};

// ---------------------------------------------------------------- context
struct DeviceName;  // a DOS character device (dos.cpp)

struct Pc {
    // `memory`: kMemorySize bytes, page-aligned, outliving the engine.
    Pc(sim::Machine& machine, uc_engine* engine, uint8_t* memory, uint64_t bound)
        : m(machine), uc(engine), mem(memory), max_instructions(bound) {}

    sim::Machine& m;
    uc_engine* uc;
    uint8_t* const mem;  // the first megabyte, RAM and served pages alike
    uint64_t max_instructions;
    uint64_t instructions = 0;
    // Instructions of each translated block, by its start in the image:
    // size << 16 | count, 0 until first seen.
    std::vector<uint32_t> block_icount;
    // The translated block running now (its start, linear, and its size):
    // the port hook looks there for a status poll.
    uint32_t block_at = 0, block_size = 0;
    bool polls_in_host = true;

    bool exited = false;
    int exit_status = 0;
    uint64_t bios_waits = 0;  // INT 15h function 86h calls, refused ones too
    // The BIOS tick count as IRQ0 has advanced it (memory.cpp).
    struct TickClock {
        uint64_t counted = 0;  // ticks the BIOS's handler counted
        uint64_t at_us = 0;    // the machine's clock they are counted up to
        bool pending = false;  // a tick that came while IRQ0 was masked
        uint64_t still_since = UINT64_MAX, last_read = 0;  // reads of a count that stands still
    } ticks;
    std::exception_ptr error;  // raised inside a callback, rethrown after the emulator returns

    uint32_t image_begin = 0, image_end = 0;  // the pages of the program's image
    std::array<bool, kPages> ram{};           // the pages that are the emulator's RAM
    uint32_t fetch_refused = kNoCell;         // where the emulator last refused to run code
    uint8_t* text() { return &mem[kTextPage]; }
    struct Served {
        Pc* pc;
        uint32_t begin, end;
        uc_cb_mmio_write_t write;
    };
    // The served ranges, the emulator's user data for each (a deque: the
    // emulator keeps pointers into it); one unmapped for good is kept with
    // its end at its begin.
    std::deque<Served> served;
    uint32_t console_block = 0;       // linear address of the console state block
    uint32_t text_waiting = kNoCell;  // a character stored without its attribute yet
    Arena arena;
    // Character devices the program opened by name, by handle. This DOS
    // numbers them from kFirstDeviceHandle on, beyond the machine's file
    // handles (a real DOS keeps both in one table).
    std::map<int, const DeviceName*> devices;
    // Files opened on the network drive N: and on U:, whose IOCTL is
    // refused (dos.cpp), by handle.
    std::set<int> remote, undescribed;
    // A call into the program's critical-error handler: the registers of the
    // INT 21h that met the error, and where the handler's IRET lands (that
    // INT 21h again, which then finishes the call as the handler answered).
    struct CriticalCall {
        bool pending = false;
        uint16_t cs = 0, ip = 0;  // the INT 21h instruction
        std::array<uint16_t, 10> regs{};
    } critical;
    // A call into the program's Ctrl-Break handler: the INT 21h it broke
    // into, which its IRET runs again, and the stack pointer it comes back to.
    struct BreakCall {
        bool pending = false;
        uint16_t cs = 0, ip = 0, sp = 0;
    } brk;
    bool ended_by_break = false;  // DOS's own Ctrl-Break handler ended the program

    // The first failure wins; the emulator is told to stop.
    void fail(std::exception_ptr e);

    // Registers (checked).
    uint16_t reg(int id);
    // Several at once, in one call into the emulator: out[i] is ids[i].
    template <size_t N>
    std::array<uint16_t, N> regs(const std::array<int, N>& ids);
    void set_reg(int id, uint16_t v);
    uint8_t ah() { return uint8_t(reg(UC_X86_REG_AX) >> 8); }
    uint8_t al() { return uint8_t(reg(UC_X86_REG_AX)); }
    void set_ax(uint16_t v) { set_reg(UC_X86_REG_AX, v); }
    void set_al(uint8_t v);
    void set_carry(bool on);
    void set_zero(bool on);
    std::string where();  // "CS:IP" of the instruction behind the current one

    // Guest memory, RAM or served (checked).
    void read_mem(uint32_t addr, void* dst, size_t n);
    void write_mem(uint32_t addr, const void* src, size_t n);
    std::string read_asciz(uint32_t addr, size_t max);
};

void read_regs(uc_engine* uc, const int* ids, uint64_t* wide, void** slots, int n);

template <size_t N>
std::array<uint16_t, N> Pc::regs(const std::array<int, N>& ids) {
    std::array<uint64_t, N> wide{};  // the emulator writes as wide as each register
    std::array<void*, N> slots;
    read_regs(uc, ids.data(), wide.data(), slots.data(), int(N));
    std::array<uint16_t, N> out;
    for (size_t i = 0; i < N; ++i) out[i] = uint16_t(wide[i]);
    return out;
}

// ---------------------------------------------------------------- services
// "unserved INT 21h function 09h at 1000:0123"; a negative `fn` names the
// interrupt alone.
struct Pc;
[[noreturn]] void unserved(Pc& pc, uint8_t intno, int fn);
void serve_video(Pc& pc);     // INT 10h
void serve_wait(Pc& pc);      // INT 15h
void serve_keyboard(Pc& pc);  // INT 16h
void serve_dos(Pc& pc);       // INT 21h

// How long INT 15h function 86h waits for `request_us` when called at `now`
// (both in us of the machine's clock): whole ticks of the 1024 Hz clock.
uint64_t bios_wait_us(uint64_t now, uint64_t request_us);

// ---------------------------------------------------------------- memory
constexpr uint64_t kNever = UINT64_MAX;
// Counts the timer's ticks up to the machine's clock under the master's
// mask as it stands: called before every write to 21h and at every read of
// the tick count.
void tick_clock_catch_up(Pc& pc);
// Maps the first megabyte, all of it served; [image_begin, image_end) is
// where code may run.
void map_memory(Pc& pc, uint32_t image_begin, uint32_t image_end);
// Makes the page at `addr` the emulator's RAM, if it is a served page of
// the image; false if code may not run there.
bool map_code_page(Pc& pc, uint32_t addr);

// ---------------------------------------------------------------- screen
// A store into the text page: also into the console.
void text_store(Pc& pc, uint32_t off, uint8_t v);
// Hands a character still waiting for its attribute to the console.
void flush_waiting_text(Pc& pc);
inline void flush_text(Pc& pc) {
    if (pc.text_waiting != kNoCell) flush_waiting_text(pc);
}
// Fills the text page from the console's present cells.
void text_from_console(Pc& pc);
// Brings the console in line with the whole text page (after a scroll).
void text_to_console(Pc& pc);
// Takes the current colours from the program's console state block.
void sync_colours(Pc& pc);
// Locates the console state block in the loaded image; a program without
// one is refused.
void find_console_block(Pc& pc, const std::vector<uint8_t>& image);

}  // namespace pcemu::detail

#endif
