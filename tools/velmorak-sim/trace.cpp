#include "tools/velmorak-sim/trace.h"

#include <charconv>

namespace vsim {

namespace {

// ---------------------------------------------------------------- one line
// Writes one line at `p` (at most TraceObserver::kMaxLine bytes); gives its end.
char* put_line(char* p, uint64_t us, bool is_write, uint16_t port, uint8_t value) {
    static const char hex[] = "0123456789ABCDEF";
    p = std::to_chars(p, p + 20, us).ptr;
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
    return p;
}

}  // namespace

void append_trace_line(std::string& out, uint64_t us, bool is_write, uint16_t port, uint8_t value) {
    char line[TraceObserver::kMaxLine];
    out.append(line, put_line(line, us, is_write, port, value));
}

// ---------------------------------------------------------------- the observer
TraceObserver::TraceObserver(OutputFile& file) : file_(file), buf_(kChunk + kMaxLine) {}

void TraceObserver::on_port(uint64_t us, bool is_write, uint16_t port, uint8_t value) {
    used_ =
        static_cast<size_t>(put_line(buf_.data() + used_, us, is_write, port, value) - buf_.data());
    if (used_ >= kChunk) flush();
}

void TraceObserver::flush() {
    file_.write(buf_.data(), used_);
    used_ = 0;
}

}  // namespace vsim
