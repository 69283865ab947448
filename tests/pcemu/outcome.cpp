/*
 * Turns a finished run into a plain Outcome and compares two of them. capture reads the machine's
 * console, registers, flash and counters once the run is over; first_difference then hands the
 * hosted and the emulated Outcome to one comparer per kind of state. Each comparer returns an
 * empty string for a match and readable text otherwise, and the first text found is the result.
 */
#include "tests/pcemu/outcome.h"

#include <cstdio>
#include <sstream>

namespace pcemu_test {

namespace {

constexpr int kCols = sim::Console::kCols;
constexpr int kRows = sim::Console::kRows;
constexpr size_t kContext = 4;  // accesses shown before the first difference

std::string hex2(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02Xh", v & 0xFF);
    return buf;
}

// A row as text, with anything outside printable ASCII shown as '.'.
std::string row_text(const Outcome& o, int row) {
    std::string s;
    for (int col = 0; col < kCols; ++col) {
        uint8_t ch = o.cells[size_t(row * kCols + col)].ch;
        s.push_back(ch >= 0x20 && ch < 0x7F ? char(ch) : '.');
    }
    return s;
}

// Compares packed words, so the virtual time counts as well: the same port and value one
// microsecond later is a difference.
std::string trace_difference(const Outcome& h, const Outcome& e) {
    size_t n = std::min(h.trace.size(), e.trace.size());
    size_t i = 0;
    while (i < n && h.trace[i] == e.trace[i]) ++i;
    // The loop also stops when the shorter trace runs out. With 5 and 7 accesses whose first 5
    // match, i is 5 and the lengths differ, so the report shows "(ended)" for the shorter side and
    // access 5 for the other.
    if (i == n && h.trace.size() == e.trace.size()) return "";
    std::ostringstream out;
    out << "port trace differs at access " << i << " (hosted " << h.trace.size()
        << " accesses, emulated " << e.trace.size() << ")\n";
    // The test keeps the unsigned subtraction from wrapping: a difference at access 10 shows 6 to
    // 9, one at access 2 shows 0 and 1.
    for (size_t k = i > kContext ? i - kContext : 0; k < i; ++k)
        out << "      both:     " << describe(unpack(h.trace[k])) << "\n";
    out << "  -> hosted:   " << (i < h.trace.size() ? describe(unpack(h.trace[i])) : "(ended)")
        << "\n";
    out << "  -> emulated: " << (i < e.trace.size() ? describe(unpack(e.trace[i])) : "(ended)")
        << "\n";
    return out.str();
}

std::string screen_difference(const Outcome& h, const Outcome& e) {
    for (int row = 0; row < kRows; ++row)
        for (int col = 0; col < kCols; ++col) {
            const sim::Cell& a = h.cells[size_t(row * kCols + col)];
            const sim::Cell& b = e.cells[size_t(row * kCols + col)];
            if (a.ch == b.ch && a.attr == b.attr) continue;
            std::ostringstream out;
            // Positions are printed from 1, as the console counts them. The attribute holds the
            // foreground in its low four bits and the background above: 1Eh prints as fg 14 bg 1.
            out << "screen differs at column " << col + 1 << ", row " << row + 1 << ": hosted "
                << hex2(a.ch) << " fg " << (a.attr & 0x0F) << " bg " << (a.attr >> 4)
                << ", emulated " << hex2(b.ch) << " fg " << (b.attr & 0x0F) << " bg "
                << (b.attr >> 4) << "\n"
                << "  hosted row:   |" << row_text(h, row) << "|\n"
                << "  emulated row: |" << row_text(e, row) << "|\n";
            return out.str();
        }
    return "";
}

std::string flash_difference(const Outcome& h, const Outcome& e) {
    // Must come before the byte loop, which indexes both vectors by the hosted size.
    if (h.flash.size() != e.flash.size())
        return "flash size differs: hosted " + std::to_string(h.flash.size()) + ", emulated " +
               std::to_string(e.flash.size()) + "\n";
    for (size_t a = 0; a < h.flash.size(); ++a)
        if (h.flash[a] != e.flash[a]) {
            char buf[96];
            std::snprintf(buf, sizeof buf,
                          "flash differs at %05zXh: hosted %02Xh, emulated %02Xh\n", a, h.flash[a],
                          e.flash[a]);
            return buf;
        }
    auto counts = [](const std::vector<uint32_t>& v) {
        std::string s;
        for (uint32_t c : v) s.append(s.empty() ? "" : ",").append(std::to_string(c));
        return "[" + s + "]";
    };
    // Equal bytes don't prove equal work: a sector erased and programmed twice can end up the same
    // as one done once, and only the counts tell them apart.
    const sim::FlashCounts& a = h.flash_counts;
    const sim::FlashCounts& b = e.flash_counts;
    if (a.erases != b.erases || a.programs != b.programs || a.reads != b.reads)
        return "flash counts differ: hosted erases " + counts(a.erases) + " programs " +
               counts(a.programs) + " reads " + counts(a.reads) + ", emulated erases " +
               counts(b.erases) + " programs " + counts(b.programs) + " reads " + counts(b.reads) +
               "\n";
    return "";
}

// The remaining state, item by item.
template <typename T>
void item(std::ostringstream& out, const char* name, const T& h, const T& e) {
    if (h == e) return;
    // The unary plus promotes uint8_t to int; without it the stream would print a colour of 14 as
    // a control character. Booleans come out as 0 or 1.
    out << name << " differs: hosted " << +h << ", emulated " << +e << "\n";
}

// Unlike the other comparers, this one doesn't stop at the first mismatch: each differing item
// adds its own line, and the text stays empty when none differs.
std::string state_difference(const Outcome& h, const Outcome& e) {
    std::ostringstream out;
    item(out, "exit status", h.exit_status, e.exit_status);
    item(out, "cursor column", h.cursor_col, e.cursor_col);
    item(out, "cursor row", h.cursor_row, e.cursor_row);
    item(out, "cursor start line", h.start_line, e.start_line);
    item(out, "cursor end line", h.end_line, e.end_line);
    item(out, "foreground colour", h.fg, e.fg);
    item(out, "background colour", h.bg, e.bg);
    item(out, "scrolls", h.scrolls, e.scrolls);
    item(out, "row-25 writes", h.row25_writes, e.row25_writes);
    item(out, "master PIC mask", h.pic_master, e.pic_master);
    item(out, "slave PIC mask", h.pic_slave, e.pic_slave);
    item(out, "keyboard scanning", h.keyboard_scanning, e.keyboard_scanning);
    item(out, "keyboard interface", h.keyboard_interface, e.keyboard_interface);
    item(out, "mouse reporting", h.mouse_reporting, e.mouse_reporting);
    item(out, "EC flash mode", h.ec_flash_mode, e.ec_flash_mode);
    item(out, "EC flash id reads", h.ec_flash_id_reads, e.ec_flash_id_reads);
    item(out, "virtual time (us)", h.end_us, e.end_us);
    item(out, "allocation requests", h.alloc_requests, e.alloc_requests);
    item(out, "image reads", h.read_requests, e.read_requests);
    return out.str();
}

}  // namespace

std::string describe(const Access& a) {
    std::ostringstream out;
    out << a.us << " us  " << (a.write ? "out " : "in  ") << hex2(a.port)
        << (a.write ? " <- " : " -> ") << hex2(a.value);
    return out.str();
}

// Takes the trace by value and moves it into the result, so a caller that passes its vector with
// std::move avoids copying millions of entries.
Outcome capture(sim::Machine& m, int exit_status, std::vector<Packed> trace) {
    Outcome o;
    o.exit_status = exit_status;
    o.trace = std::move(trace);
    const sim::Console& c = m.console();
    // The console counts columns and rows from 1, while the cells are indexed from 0. Pushing row
    // by row puts column 4 of row 13 at 12 * 80 + 3 = 963, the index that the screen comparison
    // and row_text compute.
    for (int row = 1; row <= kRows; ++row)
        for (int col = 1; col <= kCols; ++col) o.cells.push_back(c.cell(col, row));
    o.cursor_col = c.col();
    o.cursor_row = c.row();
    o.start_line = c.start_line();
    o.end_line = c.end_line();
    o.fg = c.fg();
    o.bg = c.bg();
    o.scrolls = c.scrolls();
    o.row25_writes = c.row25_writes();
    o.pic_master = m.pic_master_mask();
    o.pic_slave = m.pic_slave_mask();
    o.keyboard_scanning = m.keyboard_scanning();
    o.keyboard_interface = m.keyboard_interface_enabled();
    o.mouse_reporting = m.mouse_reporting();
    o.ec_flash_mode = m.ec_flash_mode();
    o.ec_flash_id_reads = m.ec_flash_id_reads();
    o.flash = m.flash();
    o.flash_counts = m.flash_counts();
    o.end_us = m.now_us();
    o.alloc_requests = m.stats().alloc_requests;
    o.read_requests = m.stats().read_requests;
    return o;
}

std::string first_difference(const Outcome& hosted, const Outcome& emulated) {
    // The order decides what gets reported: when both the port trace and the flash differ, only
    // the trace text is returned, and the later comparers don't run.
    for (auto part : {trace_difference, screen_difference, state_difference, flash_difference}) {
        std::string d = part(hosted, emulated);
        if (!d.empty()) return d;
    }
    return "";
}

}  // namespace pcemu_test
