#include "tools/velmorak-sim/trace.h"

#include <charconv>

namespace vsim {

// ---------------------------------------------------------------- one line
void append_trace_line(std::string& out, uint64_t us, bool is_write, uint16_t port, uint8_t value) {
    static const char hex[] = "0123456789ABCDEF";
    char line[48];
    char* p = std::to_chars(line, line + 24, us).ptr;
    const std::string_view dir = is_write ? " out " : " in ";
    for (char c : dir) *p++ = c;
    if (port > 0xFFF) *p++ = hex[port >> 12];
    if (port > 0xFF) *p++ = hex[(port >> 8) & 15];
    *p++ = hex[(port >> 4) & 15];
    *p++ = hex[port & 15];
    *p++ = ' ';
    *p++ = hex[value >> 4];
    *p++ = hex[value & 15];
    *p++ = '\n';
    out.append(line, p);
}

// ---------------------------------------------------------------- the observer
TraceObserver::TraceObserver(OutputFile& file) : file_(file) {
    buf_.reserve(kChunk + 64);
}

void TraceObserver::on_port(uint64_t us, bool is_write, uint16_t port, uint8_t value) {
    append_trace_line(buf_, us, is_write, port, value);
    if (buf_.size() >= kChunk) flush();
}

void TraceObserver::flush() {
    file_.write(buf_.data(), buf_.size());
    buf_.clear();
}

}  // namespace vsim
