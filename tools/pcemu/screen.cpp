// The colour text screen at B8000h: the page is served from the hook
// context, and every byte the program stores there reaches the machine's
// console at once, so the live screen, reports and pictures see what a
// monitor would show.
#include <algorithm>
#include <cstring>

#include "tools/pcemu/pc.h"

namespace pcemu::detail {

namespace {

constexpr int kCols = sim::Console::kCols;

// The console cell behind a byte offset of the page, from the backing.
void offset_to_console(Pc& pc, uint32_t off) {
    uint32_t cell = off / 2;
    sim::Cell c{pc.text[cell * 2], pc.text[cell * 2 + 1]};
    pc.m.console().set_cell(int(cell % kCols) + 1, int(cell / kCols) + 1, c);
}

uint64_t text_read(uc_engine*, uint64_t offset, unsigned size, void* user) {
    auto& pc = *static_cast<Pc*>(user);
    uint64_t v = 0;
    for (unsigned i = 0; i < size && offset + i < kTextPageSize; ++i)
        v |= uint64_t(pc.text[offset + i]) << (8 * i);
    return v;
}

void text_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* user) {
    auto& pc = *static_cast<Pc*>(user);
    try {
        for (unsigned i = 0; i < size && offset + i < kTextPageSize; ++i) {
            uint32_t off = uint32_t(offset + i);
            pc.text[off] = uint8_t(value >> (8 * i));
            if (off >= kTextBytes) continue;  // beyond the 25th row: not shown
            offset_to_console(pc, off);
            if (off >= kRow25Offset && off % 2 == 0) ++pc.row25_writes;
        }
    } catch (...) {
        pc.fail(std::current_exception());
    }
}

}  // namespace

void map_text_page(Pc& pc) {
    // Start from what the console shows: the program finds the screen as
    // the machine left it.
    const sim::Console& con = pc.m.console();
    pc.text.fill(0);
    for (int row = 1; row <= sim::Console::kRows; ++row)
        for (int col = 1; col <= kCols; ++col) {
            const sim::Cell& c = con.cell(col, row);
            uint32_t off = uint32_t(((row - 1) * kCols + (col - 1)) * 2);
            pc.text[off] = c.ch;
            pc.text[off + 1] = c.attr;
        }
    check(uc_mmio_map(pc.uc, kTextPage, kTextPageSize, text_read, &pc, text_write, &pc),
          "uc_mmio_map(text page)");
}

void text_to_console(Pc& pc) {
    for (uint32_t off = 0; off < kTextBytes; off += 2) offset_to_console(pc, off);
}

void find_console_block(Pc& pc, const std::vector<uint8_t>& image) {
    auto it = std::search(image.begin(), image.end(), std::begin(kConsoleMagic),
                          std::end(kConsoleMagic));
    if (it == image.end()) return;
    pc.console_block = linear(kPspSegment, kComEntry) + uint32_t(it - image.begin());
}

void sync_colours(Pc& pc) {
    if (!pc.console_block) return;
    uint8_t colours[2];
    pc.read_mem(pc.console_block + sizeof kConsoleMagic, colours, sizeof colours);
    pc.m.console().set_fg(colours[0] & 0x0F);
    pc.m.console().set_bg(colours[1] & 0x07);
}

}  // namespace pcemu::detail
