// The platform services of platform/platform.h, served by the bound
// simulated notebook. Ports, waits and the BIOS go straight to the machine;
// the console is the machine's; streams are the machine's DOS files; memory blocks are host
// allocations the machine may refuse.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/platform.h"
#include "platform/sim/binding.h"
#include "platform/sim/host.h"

namespace simhost {

// ---------------------------------------------------------------- the binding
Binding* g_bound = nullptr;

[[noreturn]] void unbound() {
    throw sim::SimError("a platform service was called with no machine bound");
}

// Inline: every port access of the flasher comes through here.
inline Binding& bound() {
    if (!g_bound) unbound();
    return *g_bound;
}

}  // namespace simhost

using simhost::bound;
using simhost::g_bound;

namespace velmorak {

// ---------------------------------------------------------------- ports
uint8_t port_read(uint16_t port) {
    return bound().m.in(port);
}
void port_write(uint16_t port, uint8_t value) {
    bound().m.out(port, value);
}
uint8_t port_poll(uint16_t port, uint8_t mask, uint32_t polls) {
    return bound().m.poll(port, mask, polls);
}

// ---------------------------------------------------------------- time
void wait_ms(uint16_t ms) {
    bound().m.wait_ms(ms);
}
// The machine's clock needs no interrupt.
void wait_mask_read(uint16_t, uint8_t) {}

// ---------------------------------------------------------------- BIOS
uint8_t bios_set_cursor_shape(uint8_t start_line, uint8_t end_line) {
    return bound().m.bios_set_cursor_shape(start_line, end_line);
}
uint16_t bios_read_key() {
    return bound().m.bios_read_key();
}
bool bios_key_waiting() {
    return bound().m.bios_key_ready();
}

// ---------------------------------------------------------------- console
void con_set_fg(uint8_t colour) {
    bound().m.console().set_fg(colour);
}
void con_set_bg(uint8_t colour) {
    bound().m.console().set_bg(colour);
}
void con_goto(uint8_t col, uint8_t row) {
    bound().m.console().go_to(col, row);
}
void con_put_char(uint8_t ch) {
    bound().m.console().put_glyph(ch);
}
void con_line_feed() {
    bound().m.console().line_feed();
}
// The simulated screen's cursor follows every character already.
void con_show_position() {}

// ---------------------------------------------------------------- files
// Streams are the machine's DOS handles; the binding keeps the ones it
// opened so it can close what the program leaves open.
namespace {

int16_t open_tracked(const char* name) {
    simhost::Binding& b = bound();
    int h = b.m.files().open(name);
    if (h < 0) return -1;
    b.files.push_back(h);
    return static_cast<int16_t>(h);
}

void close_tracked(int16_t h) {
    simhost::Binding& b = bound();
    for (size_t k = 0; k < b.files.size(); ++k) {
        if (b.files[k] == h) {
            b.files.erase(b.files.begin() + static_cast<std::ptrdiff_t>(k));
            b.m.files().close(h);
            return;
        }
    }
}

}  // namespace

Stream stream_open(const char* name) {
    return open_tracked(name);
}

namespace {

void set_failed(simhost::Binding& b, int s, bool on) {
    auto at = std::find(b.failed.begin(), b.failed.end(), s);
    if (on && at == b.failed.end()) b.failed.push_back(s);
    if (!on && at != b.failed.end()) b.failed.erase(at);
}

}  // namespace

// Each call is one image read: the machine may make it fail, as DOS does:
// no count, only the error (the bytes up to the failure may be in `buf`).
// A disk error goes to the critical-error handler: the program's fails the
// call, DOS's own asks its question.
uint16_t stream_read(FarBuf buf, uint16_t offset, uint16_t count, Stream s) {
    simhost::Binding& b = bound();
    if (!b.m.read_request() || (b.m.disk_error_now() && (b.m.program_critical_handler() ||
                                                         b.m.dos_critical_prompt() ==
                                                             sim::Machine::CriticalAnswer::Fail))) {
        set_failed(b, s, true);
        return 0;
    }
    int32_t n = b.m.files().read(s, buf + offset, count);
    if (n < 0) {
        set_failed(b, s, true);
        return 0;
    }
    uint32_t got = static_cast<uint32_t>(n);
    if (!b.m.read_delivered(got)) {
        set_failed(b, s, true);
        return 0;
    }
    return static_cast<uint16_t>(got);
}

bool stream_error(Stream s) {
    const simhost::Binding& b = bound();
    return std::find(b.failed.begin(), b.failed.end(), s) != b.failed.end();
}

void stream_rewind(Stream s) {
    simhost::Binding& b = bound();
    b.m.files().seek(s, 0, 0);
    set_failed(b, s, false);
}
void stream_close(Stream s) {
    set_failed(bound(), s, false);
    close_tracked(s);
}

bool stream_length(Stream s, uint32_t& length) {
    sim::Files& files = bound().m.files();
    int64_t pos = files.seek(s, 0, 2);
    if (pos < 0 || files.seek(s, 0, 0) < 0) return false;
    length = pos > int64_t(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(pos);
    return true;
}

// The machine keeps what the handler vectors hold (INT 24h and INT 23h).
void crit_handler_install() {
    bound().m.set_program_break_handler(true);
    bound().m.set_program_critical_handler(true);
}
void crit_handler_restore() {
    bound().m.set_program_critical_handler(false);
    bound().m.set_program_break_handler(false);
}

int16_t file_create(const char* name) {
    simhost::Binding& b = bound();
    const int taken = b.m.files().open(name);
    if (taken >= 0) {
        b.m.files().close(taken);
        return FILE_TAKEN;
    }
    const int h = b.m.files().create(name);
    if (h < 0) return -1;
    b.files.push_back(h);
    return static_cast<int16_t>(h);
}

// Each call is one DOS write: the machine may make it fail (nothing
// written) or find the disk full (fewer written).
bool file_write(FarBuf buf, uint16_t offset, uint16_t count, int16_t handle) {
    simhost::Binding& b = bound();
    if (!b.m.write_request()) return false;
    uint32_t room = count;
    b.m.take_disk_room(room);
    const int32_t n = b.m.files().write(handle, buf + offset, room);
    return n == count;
}

bool file_close(int16_t handle) {
    simhost::Binding& b = bound();
    const bool open = std::find(b.files.begin(), b.files.end(), handle) != b.files.end();
    close_tracked(handle);
    return open;
}

bool file_delete(const char* name) {
    return bound().m.files().remove(name);
}

// ---------------------------------------------------------------- memory
// A block is at most one 64 KB segment, as under DOS; the machine counts
// every request and may refuse it. Like a DOS block it comes uncleared.
FarBuf mem_alloc(uint32_t size) {
    simhost::Binding& b = bound();
    if (size > simhost::MAX_BLOCK) return FAR_NULL;
    if (!b.m.alloc_request()) return FAR_NULL;
    const size_t n = size == 0 ? 1 : size;
    b.blocks.push_back(std::make_unique_for_overwrite<uint8_t[]>(n));
    std::memset(b.blocks.back().get(), sim::UNWRITTEN_MEMORY, n);
    return b.blocks.back().get();
}

void mem_free(FarBuf buf) {
    if (buf == FAR_NULL) return;
    simhost::Binding& b = bound();
    for (size_t k = 0; k < b.blocks.size(); ++k) {
        if (b.blocks[k].get() == buf) {
            b.blocks.erase(b.blocks.begin() + static_cast<std::ptrdiff_t>(k));
            return;
        }
    }
    throw sim::SimError("mem_free of a block that is not allocated");
}

// ---------------------------------------------------------------- strings
int16_t str_cmp(const char* a, const char* b) {
    int r = std::strcmp(a, b);
    return static_cast<int16_t>(r < 0 ? -1 : r > 0 ? 1 : 0);
}

void str_copy(char* dst, const char* src) {
    std::strcpy(dst, src);
}

void str_copy_max(char* dst, const char* src, uint16_t max) {
    uint16_t k = 0;
    while (k < max && src[k]) {
        dst[k] = src[k];
        ++k;
    }
    dst[k] = 0;
}

}  // namespace velmorak

// ---------------------------------------------------------------- Bind
namespace simhost {

struct Bind::Saved {
    Binding binding;
    Binding* previous;
};

Bind::Bind(sim::Machine& m) : saved_(new Saved{Binding{m, {}, {}, {}}, g_bound}) {
    g_bound = &saved_->binding;
}

Bind::~Bind() {
    Binding& b = saved_->binding;
    for (int h : b.files) b.m.files().close(h);
    g_bound = saved_->previous;
    delete saved_;
}

int Bind::open_files() const {
    return static_cast<int>(saved_->binding.files.size());
}
int Bind::open_blocks() const {
    return static_cast<int>(saved_->binding.blocks.size());
}

}  // namespace simhost
