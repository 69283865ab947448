// Inside the emulated PC: the memory map, the hook context that every
// Unicorn callback receives as user data, and the services behind the
// software interrupts. Only tools/pcemu includes this.
#ifndef VELMORAK_TOOLS_PCEMU_PC_H
#define VELMORAK_TOOLS_PCEMU_PC_H

#include <unicorn/unicorn.h>

#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "sim/machine.h"
#include "tools/pcemu/pcemu.h"

namespace pcemu::detail {

// ---------------------------------------------------------------- memory map
// Linear addresses. The pages that hold the program's image are the
// emulator's own RAM, the only memory code runs from. Every other page of
// the first megabyte is served from the hook context (Pc::mem): the page of
// the colour text screen so that every write reaches the machine's console
// at once, the rest because the emulator takes its slow self-modifying-code
// path on every store into its own RAM, and a served store costs far less.
// (Unicorn 2.0.1 as Debian ships it: with the program's whole segment, the
// stack included, in RAM a clean flash took 12% more host time and a run
// against a stuck keyboard controller 50% more.)
constexpr uint32_t kMemorySize = 0x100000;
constexpr uint32_t kPageSize = 0x1000;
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
constexpr uint32_t kComMaxSize = 0xFF00;  // what fits behind the PSP in one segment
constexpr size_t kTailMax = 126;          // command tail characters before its CR
constexpr int kFirstDeviceHandle = 20;    // handles of opened devices (see Pc::devices)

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
    Pc(sim::Machine& machine, uc_engine* engine, uint64_t bound)
        : m(machine), uc(engine), max_instructions(bound) {}

    sim::Machine& m;
    uc_engine* uc;
    uint64_t max_instructions;
    uint64_t instructions = 0;
    // Instructions of each translated block, by its start in RAM: size << 16
    // | count, 0 until first seen.
    std::vector<uint32_t> block_icount;

    bool exited = false;
    int exit_status = 0;
    std::exception_ptr error;  // raised inside a callback, rethrown after the emulator returns

    std::vector<uint8_t> mem = std::vector<uint8_t>(kMemorySize);  // the served pages
    uint32_t ram_begin = 0, ram_end = 0;  // the emulator's RAM: the image's pages
    uint8_t* text() { return &mem[kTextPage]; }
    struct Served {
        Pc* pc;
        uint32_t base;
    };
    std::vector<Served> served;       // user data of the served ranges
    uint32_t console_block = 0;       // linear address of the console state block
    uint32_t text_waiting = kNoCell;  // a character stored without its attribute yet
    Arena arena;
    // Character devices the program opened by name, by handle. This DOS
    // numbers them from kFirstDeviceHandle on, beyond the machine's file
    // handles (a real DOS keeps both in one table).
    std::map<int, const DeviceName*> devices;

    // The first failure wins; the emulator is told to stop.
    void fail(std::exception_ptr e);

    // Registers (checked).
    uint16_t reg(int id);
    void set_reg(int id, uint16_t v);
    uint8_t ah() { return uint8_t(reg(UC_X86_REG_AX) >> 8); }
    uint8_t al() { return uint8_t(reg(UC_X86_REG_AX)); }
    void set_ax(uint16_t v) { set_reg(UC_X86_REG_AX, v); }
    void set_al(uint8_t v);
    void set_carry(bool on);
    std::string where();  // "CS:IP" of the instruction behind the current one

    // Guest memory, RAM or served (checked).
    void read_mem(uint32_t addr, void* dst, size_t n);
    void write_mem(uint32_t addr, const void* src, size_t n);
    std::string read_asciz(uint32_t addr, size_t max);
};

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
// Maps the first megabyte, with [image_begin, image_end) in RAM.
void map_memory(Pc& pc, uint32_t image_begin, uint32_t image_end);

// ---------------------------------------------------------------- screen
// A store into the text page: also into the console.
void text_store(Pc& pc, uint32_t off, uint8_t v);
// Hands a character still waiting for its attribute to the console.
void flush_text(Pc& pc);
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
