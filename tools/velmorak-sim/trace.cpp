/*
 * Turns the machine's port accesses into lines of text and passes them to the output file in large
 * pieces. on_port looks up the command name, applies the filter, folds repeated status reads, and
 * gives the rest to put, which formats straight into the buffer. No destructor writes the
 * remainder, so flush has to be called after the last access and before the file is committed.
 */
#include "tools/velmorak-sim/trace.h"

#include <charconv>
#include <cstring>

#include "ec/ports.h"
#include "tools/velmorak-sim/options.h"

namespace vsim {

namespace v = velmorak;

namespace {

// ---------------------------------------------------------------- one line
// Writes one line at `p` (at most TraceObserver::kMaxLine bytes); gives its end.
char* put_line(char* p, uint64_t us, bool is_write, uint16_t port, uint8_t value,
               std::string_view name, uint64_t count) {
    static const char hex[] = "0123456789ABCDEF";
    // 20 characters hold the largest 64-bit number, so to_chars cannot fail here.
    p = std::to_chars(p, p + 20, us).ptr;
    const std::string_view dir = is_write ? " out " : " in ";
    for (char c : dir) *p++ = c;
    // The two upper digits appear only when needed: 66h gives 66, 378h gives 378, and 1034h gives
    // 1034, its inner zero kept by the second test.
    if (port > 0xFFF) *p++ = hex[port >> 12];
    if (port > 0xFF) *p++ = hex[(port >> 8) & 15];
    *p++ = hex[(port >> 4) & 15];
    *p++ = hex[port & 15];
    *p++ = ' ';
    *p++ = hex[value >> 4];
    *p++ = hex[value & 15];
    if (!name.empty()) {
        // The cut keeps the line within kMaxLine, which the callers' buffers are sized by.
        name = name.substr(0, TraceObserver::kMaxName);
        *p++ = ' ';
        std::memcpy(p, name.data(), name.size());
        p += name.size();
    }
    if (count > 1) {
        *p++ = ' ';
        *p++ = 'x';
        p = std::to_chars(p, p + 20, count).ptr;
    }
    *p++ = '\n';
    return p;
}

// Only reads of these ports are folded; on_port excludes the writes itself.
bool is_status_port(uint16_t port) {
    return port == v::EC_CMD_PORT || port == v::KBC_CMD_PORT;
}

// A port that belongs to none of the three devices is dropped under any filter.
bool kept(const TraceFilter& f, uint16_t port) {
    switch (port) {
        case v::EC_DATA_PORT:
        case v::EC_CMD_PORT:
            return f.ec;
        case v::KBC_DATA_PORT:
        case v::KBC_CMD_PORT:
            return f.kbc;
        case v::PIC1_MASK_PORT:
        case v::PIC2_MASK_PORT:
            return f.pic;
    }
    return false;
}

}  // namespace

// Uses the same formatter as the observer, so both give identical lines.
void append_trace_line(std::string& out, uint64_t us, bool is_write, uint16_t port, uint8_t value,
                       std::string_view name, uint64_t count) {
    char line[TraceObserver::kMaxLine];
    out.append(line, put_line(line, us, is_write, port, value, name, count));
}

TraceFilter parse_trace_filter(std::string_view text, std::string_view option) {
    TraceFilter f;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        // For "ec,pic" the first item is text[0..2), the second starts at 3 and runs to the end.
        // An empty item, as in "ec," or an empty text, is refused as unknown; a repeated name just
        // sets its flag again.
        const std::string_view item = text.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        if (item == "ec")
            f.ec = true;
        else if (item == "kbc")
            f.kbc = true;
        else if (item == "pic")
            f.pic = true;
        else
            throw UsageError(std::string(option) + ": unknown device \"" + std::string(item) +
                             "\" (ec, kbc or pic, separated by commas)");
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return f;
}

// ---------------------------------------------------------------- command names
std::string_view EcCommandNames::name(uint8_t byte) {
    // Argument bytes are counted off before the switch, so one that happens to equal a command
    // value gets no name. After CMD_FLASH_ERASE the next four bytes are unnamed.
    if (args_left_ > 0) {
        --args_left_;
        return {};
    }
    switch (byte) {
        case v::CMD_GET_VERSION:
            return "CMD_GET_VERSION";
        case v::CMD_GET_PROJECT:
            return "CMD_GET_PROJECT";
        case v::CMD_FLASH_ENTER:
            return "CMD_FLASH_ENTER";
        case v::CMD_FLASH_ID:
            return "CMD_FLASH_ID";
        case v::CMD_FLASH_ERASE:
            args_left_ = 4;  // opcode, Block, 00h, 00h
            return "CMD_FLASH_ERASE";
        case v::CMD_FLASH_PROGRAM:
            args_left_ = 4;
            return "CMD_FLASH_PROGRAM";
        case v::CMD_FLASH_READ:
            args_left_ = 1;  // the Block
            return "CMD_FLASH_READ";
        case v::CMD_FLASH_EXIT:
            return "CMD_FLASH_EXIT";
    }
    return {};
}

// ---------------------------------------------------------------- the observer
TraceObserver::TraceObserver(OutputFile& file, std::optional<TraceFilter> filter)
    : file_(file), filter_(filter), buf_(kChunk + kMaxLine) {}

// On entry used_ is below kChunk and the buffer has kMaxLine bytes beyond that, so one more line
// fits without a check.
void TraceObserver::put(uint64_t us, bool is_write, uint16_t port, uint8_t value,
                        std::string_view name, uint64_t count) {
    used_ = static_cast<size_t>(
        put_line(buf_.data() + used_, us, is_write, port, value, name, count) - buf_.data());
    // A piece ends at a whole line, and so may be a little longer than kChunk.
    if (used_ >= kChunk) {
        file_.write(buf_.data(), used_);
        used_ = 0;
    }
}

// The line carries the time of the first read in the run. Three equal reads give "x3"; a single
// read gives an ordinary line.
void TraceObserver::end_fold() {
    if (fold_count_ == 0) return;
    put(fold_us_, false, fold_port_, fold_value_, {}, fold_count_);
    fold_count_ = 0;
}

void TraceObserver::on_port(uint64_t us, bool is_write, uint16_t port, uint8_t value) {
    // Names follow every byte the EC is sent, also where the filter leaves it out.
    const std::string_view name =
        is_write && port == v::EC_CMD_PORT ? names_.name(value) : std::string_view();
    // Without a filter nothing is folded, and each access gets its own line.
    if (filter_) {
        // A dropped access returns before end_fold, so it does not break a run of equal status
        // reads around it.
        if (!kept(*filter_, port)) return;
        if (!is_write && is_status_port(port)) {
            if (fold_count_ > 0 && port == fold_port_ && value == fold_value_) {
                ++fold_count_;
                return;
            }
            // Another port or another value closes the old run and starts a new one with this
            // read.
            end_fold();
            fold_us_ = us;
            fold_port_ = port;
            fold_value_ = value;
            fold_count_ = 1;
            return;
        }
        // The pending reads came earlier, so their line has to go out before this one.
        end_fold();
    }
    put(us, is_write, port, value, name, 1);
}

void TraceObserver::flush() {
    // The fold adds a line to the buffer, so it has to end before the buffer is written.
    end_fold();
    file_.write(buf_.data(), used_);
    used_ = 0;
}

}  // namespace vsim
