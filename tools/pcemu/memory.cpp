// The first megabyte: the pages code runs from in the emulator's RAM,
// everything else served from the hook context (see the memory map in pc.h).
#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "tools/pcemu/pc.h"

namespace pcemu::detail {

namespace {

// The BIOS tick count at 0040:006Ch, a dword that the BIOS's IRQ0 handler
// advances 18.2 times a second (1,193,182 Hz / 65,536) and sets back to 0 at
// midnight (1800B0h ticks), brought up to the machine's clock when it is
// read. The emulator has no instruction timing, so a read of it costs 1 us
// of that clock, as a bus access does: a loop that polls it sees time pass.
// The timer's output goes on whatever the mask, but IRQ0 reaches the
// processor only while the master's mask (21h bit 0) lets it through: the
// ticks that fall while it is masked are not counted, except that the
// controller keeps one request and delivers it when IRQ0 is let through
// again. A loop that keeps reading the count while it stands still, IRQ0
// masked, waits for a tick that never comes: past kStillUs of such reads
// (no more than kPollGapUs apart) that is reported as a hang.
constexpr uint32_t kTickCount = 0x46C;
constexpr uint64_t kPitHz = 1193182, kTickDivisor = 65536, kTicksPerDay = 0x1800B0;
constexpr uint8_t kTimerLine = 0x01;  // IRQ0, at the master
constexpr uint64_t kStillUs = 1'000'000, kPollGapUs = 1000;

uint64_t timer_edges(uint64_t us) {
    return us * kPitHz / (kTickDivisor * 1000000);
}

bool timer_masked(const Pc& pc) {
    return pc.m.pic_master_mask() & kTimerLine;
}

void bring_tick_count(Pc& pc) {
    pc.m.advance_us(1);
    tick_clock_catch_up(pc);
    Pc::TickClock& t = pc.ticks;
    const uint64_t now = pc.m.now_us();
    if (!timer_masked(pc)) {
        t.still_since = kNever;
    } else if (t.still_since == kNever || now - t.last_read > kPollGapUs) {
        t.still_since = now;
    } else if (now - t.still_since > kStillUs) {
        throw sim::SimError("the program waits on the BIOS tick count at 0040:006Ch at " +
                            pc.where() +
                            " with IRQ0 masked at the master (21h bit 0): the count stands "
                            "still and the wait never ends");
    }
    t.last_read = now;
    const uint64_t ticks = t.counted % kTicksPerDay;
    for (int i = 0; i < 4; ++i) pc.mem[kTickCount + i] = uint8_t(ticks >> (8 * i));
}

// A served access as the emulator makes it: 1 to 8 bytes, little-endian as
// the host is, none past the first megabyte.
static_assert(std::endian::native == std::endian::little);

template <class T>
T get(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

uint64_t load(const Pc& pc, uint32_t at, unsigned size) {
    const uint8_t* p = pc.mem + at;
    if (at + size <= kMemorySize) switch (size) {
            case 1:
                return *p;
            case 2:
                return get<uint16_t>(p);
            case 4:
                return get<uint32_t>(p);
            case 8:
                return get<uint64_t>(p);
        }
    uint64_t v = 0;
    for (unsigned i = 0; i < size && at + i < kMemorySize; ++i) v |= uint64_t(p[i]) << (8 * i);
    return v;
}

uint64_t served_read(uc_engine*, uint64_t offset, unsigned size, void* user) {
    auto& s = *static_cast<Pc::Served*>(user);
    return load(*s.pc, s.begin + uint32_t(offset), size);
}

// The served range that holds the BIOS tick count reads it fresh.
uint64_t served_read_ticks(uc_engine*, uint64_t offset, unsigned size, void* user) {
    auto& s = *static_cast<Pc::Served*>(user);
    uint32_t at = s.begin + uint32_t(offset);
    if (at < kTickCount + 4 && at + size > kTickCount) {
        try {
            bring_tick_count(*s.pc);
        } catch (...) {
            s.pc->fail(std::current_exception());
        }
    }
    return load(*s.pc, at, size);
}

void served_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* user) {
    auto& s = *static_cast<Pc::Served*>(user);
    const uint32_t at = s.begin + uint32_t(offset);
    uint8_t* p = s.pc->mem + at;
    if (at + size <= kMemorySize) switch (size) {
            case 1:
                *p = uint8_t(value);
                return;
            case 2:
                std::memcpy(p, &value, 2);
                return;
            case 4:
                std::memcpy(p, &value, 4);
                return;
            case 8:
                std::memcpy(p, &value, 8);
                return;
        }
    for (unsigned i = 0; i < size && at + i < kMemorySize; ++i) p[i] = uint8_t(value >> (8 * i));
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

void serve(Pc& pc, uint32_t begin, uint32_t end, uc_cb_mmio_write_t write) {
    if (begin >= end) return;
    Pc::Served& s = pc.served.emplace_back(Pc::Served{&pc, begin, end, write});
    const bool ticks = begin < kTickCount + 4 && end > kTickCount;
    check(uc_mmio_map(pc.uc, begin, end - begin, ticks ? served_read_ticks : served_read, &s, write,
                      &s),
          "uc_mmio_map");
}

}  // namespace

void tick_clock_catch_up(Pc& pc) {
    Pc::TickClock& t = pc.ticks;
    const uint64_t now = pc.m.now_us();
    const uint64_t edges = timer_edges(now) - timer_edges(t.at_us);
    t.at_us = now;
    if (timer_masked(pc)) {
        if (edges > 0) t.pending = true;
    } else {
        t.counted += edges + (t.pending ? 1 : 0);
        t.pending = false;
    }
}

void map_memory(Pc& pc, uint32_t image_begin, uint32_t image_end) {
    pc.image_begin = image_begin / kPageSize * kPageSize;
    pc.image_end = (image_end + kPageSize - 1) / kPageSize * kPageSize;
    if (pc.image_end > kTextPage) fault("the program's image reaches the text page");
    serve(pc, 0, kTextPage, served_write);
    text_from_console(pc);
    serve(pc, kTextPage, kTextPage + kTextPageSize, text_write);
    serve(pc, kTextPage + kTextPageSize, kMemorySize, served_write);
}

bool map_code_page(Pc& pc, uint32_t addr) {
    if (addr < pc.image_begin || addr >= pc.image_end) return false;
    const uint32_t page = addr / kPageSize * kPageSize;
    if (pc.ram[page / kPageSize]) return false;
    auto range = std::find_if(pc.served.begin(), pc.served.end(),
                              [&](const Pc::Served& s) { return page >= s.begin && page < s.end; });
    if (range == pc.served.end())
        fault("no served range holds the image's page " + std::to_string(page));
    // The page's bytes stay where they are: the RAM is the same host block.
    const Pc::Served old = *range;
    check(uc_mem_unmap(pc.uc, old.begin, old.end - old.begin), "uc_mem_unmap");
    range->end = range->begin;
    serve(pc, old.begin, page, old.write);
    check(uc_mem_map_ptr(pc.uc, page, kPageSize, UC_PROT_ALL, pc.mem + page), "uc_mem_map_ptr");
    pc.ram[page / kPageSize] = true;
    serve(pc, page + kPageSize, old.end, old.write);
    return true;
}

}  // namespace pcemu::detail
