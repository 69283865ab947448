// The colour text screen at B8000h: every byte the program stores there
// reaches the machine's console at once, so the live screen, reports and
// pictures see what a monitor would show.
#include <algorithm>
#include <cstring>

#include <cstddef>
#include <string>

#include "platform/dos/console_block.h"
#include "tools/pcemu/pc.h"

namespace pcemu::detail {

namespace {

constexpr int kCols = sim::Console::kCols;

// The console cell behind a byte offset of the page, as the page holds it.
void offset_to_console(Pc& pc, uint32_t off) {
    uint32_t cell = off / 2;
    const uint8_t* t = pc.text();
    pc.m.console().set_cell(int(cell % kCols) + 1, int(cell / kCols) + 1,
                            sim::Cell{t[cell * 2], t[cell * 2 + 1]});
}

}  // namespace

// A cell reaches the console once per character written: the program
// stores the character, then its attribute, and the console counts each
// cell it is given as one character written (row 25's count). So the
// character waits for its attribute; any other store, port access or
// service first hands the waiting character on.
void text_store(Pc& pc, uint32_t off, uint8_t v) {
    uint32_t waiting = pc.text_waiting;
    if (waiting != kNoCell && off != waiting + 1) flush_text(pc);
    pc.text()[off] = v;
    if (off >= kTextBytes) return;  // beyond the 25th row: not shown
    if (off % 2 == 0) {
        pc.text_waiting = off;
        return;
    }
    pc.text_waiting = kNoCell;
    offset_to_console(pc, off);  // the attribute, with its character or alone
}

void flush_waiting_text(Pc& pc) {
    uint32_t off = pc.text_waiting;
    pc.text_waiting = kNoCell;
    offset_to_console(pc, off);
}

void text_from_console(Pc& pc) {
    // The program finds the screen as the machine left it.
    const sim::Console& con = pc.m.console();
    uint8_t* t = pc.text();
    for (int row = 1; row <= sim::Console::kRows; ++row)
        for (int col = 1; col <= kCols; ++col) {
            const sim::Cell& c = con.cell(col, row);
            uint32_t off = uint32_t(((row - 1) * kCols + (col - 1)) * 2);
            t[off] = c.ch;
            t[off + 1] = c.attr;
        }
}

void text_to_console(Pc& pc) {
    flush_text(pc);
    // Only what differs: an unchanged cell is no character written.
    const sim::Console& con = pc.m.console();
    const uint8_t* t = pc.text();
    for (uint32_t off = 0; off < kTextBytes; off += 2) {
        const sim::Cell& c = con.cell(int(off / 2 % kCols) + 1, int(off / 2 / kCols) + 1);
        if (c.ch != t[off] || c.attr != t[off + 1]) offset_to_console(pc, off);
    }
}

// The program keeps its colours in its console state block
// (platform/dos/console_block.h); without the block the emulated PC could
// not show them, so it does not run the program.
void find_console_block(Pc& pc, const std::vector<uint8_t>& image) {
    const char* magic = VELMORAK_CONSOLE_MAGIC;
    auto it = std::search(image.begin(), image.end(), magic, magic + velmorak::CONSOLE_MAGIC_SIZE);
    if (it == image.end() || image.end() - it < std::ptrdiff_t(sizeof(velmorak::ConsoleState)))
        fault(std::string("the program has no console state block (marker \"") + magic +
              "\"): it is not built with the DOS backend's console");
    pc.console_block = linear(kPspSegment, kComEntry) + uint32_t(it - image.begin());
}

void sync_colours(Pc& pc) {
    uint8_t colours[2];
    pc.read_mem(pc.console_block + offsetof(velmorak::ConsoleState, fg), colours, sizeof colours);
    pc.m.console().set_fg(colours[0] & 0x0F);
    pc.m.console().set_bg(colours[1] & 0x07);
}

}  // namespace pcemu::detail
