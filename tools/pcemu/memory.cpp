// The first megabyte: the image's pages in the emulator's RAM, everything
// else served from the hook context (see the memory map in pc.h).
#include "tools/pcemu/pc.h"

namespace pcemu::detail {

namespace {

// The BIOS tick count at 0040:006Ch, a dword that IRQ0 advances 18.2 times
// a second (1,193,182 Hz / 65,536) and sets back to 0 at midnight
// (1800B0h ticks), taken from the machine's clock when it is read. The
// emulator has no instruction timing, so a read of it costs 1 us of that
// clock, as a bus access does: a loop that polls it sees time pass.
constexpr uint32_t kTickCount = 0x46C;
constexpr uint64_t kPitHz = 1193182, kTickDivisor = 65536, kTicksPerDay = 0x1800B0;

void bring_tick_count(Pc& pc) {
    pc.m.advance_us(1);
    uint64_t ticks = pc.m.now_us() * kPitHz / (kTickDivisor * 1000000) % kTicksPerDay;
    for (int i = 0; i < 4; ++i) pc.mem[kTickCount + i] = uint8_t(ticks >> (8 * i));
}

uint64_t served_read(uc_engine*, uint64_t offset, unsigned size, void* user) {
    auto& s = *static_cast<Pc::Served*>(user);
    uint32_t at = s.base + uint32_t(offset);
    if (at < kTickCount + 4 && at + size > kTickCount) {
        try {
            bring_tick_count(*s.pc);
        } catch (...) {
            s.pc->fail(std::current_exception());
        }
    }
    uint64_t v = 0;
    for (unsigned i = 0; i < size && at + i < kMemorySize; ++i)
        v |= uint64_t(s.pc->mem[at + i]) << (8 * i);
    return v;
}

void served_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* user) {
    auto& s = *static_cast<Pc::Served*>(user);
    uint32_t at = s.base + uint32_t(offset);
    for (unsigned i = 0; i < size && at + i < kMemorySize; ++i)
        s.pc->mem[at + i] = uint8_t(value >> (8 * i));
}

void text_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* user) {
    auto& s = *static_cast<Pc::Served*>(user);
    try {
        for (unsigned i = 0; i < size && offset + i < kTextPageSize; ++i)
            text_store(*s.pc, uint32_t(offset + i), uint8_t(value >> (8 * i)));
    } catch (...) {
        s.pc->fail(std::current_exception());
    }
}

void serve(Pc& pc, size_t slot, uint32_t begin, uint32_t end, uc_cb_mmio_write_t write) {
    if (begin >= end) return;
    pc.served[slot] = Pc::Served{&pc, begin};
    check(uc_mmio_map(pc.uc, begin, end - begin, served_read, &pc.served[slot], write,
                      &pc.served[slot]),
          "uc_mmio_map");
}

}  // namespace

void map_memory(Pc& pc, uint32_t image_begin, uint32_t image_end) {
    pc.ram_begin = image_begin / kPageSize * kPageSize;
    pc.ram_end = (image_end + kPageSize - 1) / kPageSize * kPageSize;
    if (pc.ram_end > kTextPage) fault("the program's image reaches the text page");
    pc.served.resize(4);  // fixed from here on: the emulator keeps pointers into it
    serve(pc, 0, 0, pc.ram_begin, served_write);
    check(uc_mem_map(pc.uc, pc.ram_begin, pc.ram_end - pc.ram_begin, UC_PROT_ALL), "uc_mem_map");
    serve(pc, 1, pc.ram_end, kTextPage, served_write);
    text_from_console(pc);
    serve(pc, 2, kTextPage, kTextPage + kTextPageSize, text_write);
    serve(pc, 3, kTextPage + kTextPageSize, kMemorySize, served_write);
}

}  // namespace pcemu::detail
