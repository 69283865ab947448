// The BIOS services the program calls: video (10h), the microsecond wait
// (15h) and the keyboard (16h), all served from the machine.
#include <cstdio>
#include <string>

#include "tools/pcemu/pc.h"

namespace pcemu::detail {

namespace {

constexpr int kCols = sim::Console::kCols;
constexpr int kRows = sim::Console::kRows;

// ---------------------------------------------------------------- video
// Function 06h over the page: AL rows up (0 blanks the window), BH the
// attribute of the rows that come in, CH/CL to DH/DL the window's corners.
void scroll_window(Pc& pc) {
    uint16_t ax = pc.reg(UC_X86_REG_AX), bx = pc.reg(UC_X86_REG_BX);
    uint16_t cx = pc.reg(UC_X86_REG_CX), dx = pc.reg(UC_X86_REG_DX);
    int lines = ax & 0xFF, attr = bx >> 8;
    int top = cx >> 8, left = cx & 0xFF, bottom = dx >> 8, right = dx & 0xFF;
    if (bottom >= kRows) bottom = kRows - 1;
    if (right >= kCols) right = kCols - 1;
    if (top > bottom || left > right) return;
    int height = bottom - top + 1;
    if (lines == 0 || lines > height) lines = height;

    auto at = [&](int row, int col) -> uint8_t* {
        return &pc.text()[size_t(row * kCols + col) * 2];
    };
    for (int row = top; row <= bottom; ++row)
        for (int col = left; col <= right; ++col) {
            uint8_t* dst = at(row, col);
            if (row + lines <= bottom) {
                const uint8_t* src = at(row + lines, col);
                dst[0] = src[0], dst[1] = src[1];
            } else {
                dst[0] = ' ', dst[1] = uint8_t(attr);
            }
        }
    // A scroll of the whole screen is what the console counts as scrolling.
    bool whole = top == 0 && left == 0 && bottom == kRows - 1 && right == kCols - 1;
    if (whole && (ax & 0xFF) != 0)
        for (int i = 0; i < lines; ++i) pc.m.console().scroll_up(sim::Cell{' ', uint8_t(attr)});
    text_to_console(pc);
}

}  // namespace

void serve_video(Pc& pc) {
    uint8_t fn = pc.ah();
    switch (fn) {
        case 0x01: {  // cursor shape: CH start line, CL end line
            uint16_t cx = pc.reg(UC_X86_REG_CX);
            pc.set_al(pc.m.bios_set_cursor_shape(uint8_t(cx >> 8), uint8_t(cx)));
            return;
        }
        case 0x02: {  // cursor position: BH page, DH row, DL column, from 0
            uint16_t bx = pc.reg(UC_X86_REG_BX), dx = pc.reg(UC_X86_REG_DX);
            int row = dx >> 8, col = dx & 0xFF;
            if ((bx >> 8) != 0) fault("INT 10h function 02h on page " + std::to_string(bx >> 8));
            if (row >= kRows || col >= kCols)
                fault("INT 10h function 02h puts the cursor off the screen (row " +
                      std::to_string(row) + ", column " + std::to_string(col) + ")");
            pc.m.console().set_cursor(col + 1, row + 1);
            return;
        }
        case 0x06:
            scroll_window(pc);
            return;
    }
    unserved(pc, 0x10, fn);
}

// ---------------------------------------------------------------- wait
// As an AT BIOS serves it: the real time clock's periodic interrupt runs at
// 1024 Hz, and each tick takes 976 from the count of CX:DX microseconds; the
// wait ends at the tick that takes the count below zero, so a request of us
// lasts us / 976 + 1 ticks, the first of them at the clock's next tick. The
// model is deterministic: the clock ticks at k x 976.5625 us of the machine's
// virtual time, from 0. A 1 ms request made right after a tick (as a poll's
// pause is, the poll being a few microseconds) lasts 2 ticks, 1.95 ms;
// 100 ms lasts 103 ticks (100.59 ms), 5000 ms 5123 ticks (5002.9 ms), less
// the part of the first tick already gone. With bios-wait-refused the
// service is not there: carry set, AH = 86h, no time passes. An exact BIOS
// (Config::BiosWait::Exact) waits what it is asked, as the hosted build.
// Either way the count runs in the clock's interrupt handler: with IRQ8
// masked at the slave (A1h bit 0) or the cascade, IRQ2, at the master (21h
// bit 2) no tick ever comes and the call never returns. That is a hang,
// and the machine cannot go on from it.
namespace {

constexpr uint8_t kCascadeLine = 0x04;  // IRQ2, at the master
constexpr uint8_t kClockLine = 0x01;    // IRQ8, at the slave

constexpr uint64_t kRtcTickNum = 15625, kRtcTickDen = 16;  // 976.5625 us
constexpr uint64_t kBiosTickUs = 976;                      // what the BIOS counts a tick as

uint64_t rtc_tick_at(uint64_t k) {
    return (k * kRtcTickNum + kRtcTickDen - 1) / kRtcTickDen;  // the first whole us at or after it
}

}  // namespace

uint64_t bios_wait_us(uint64_t now, uint64_t request_us) {
    uint64_t ticks = request_us / kBiosTickUs + 1;
    uint64_t next = now * kRtcTickDen / kRtcTickNum + 1;  // the first tick after now
    while (rtc_tick_at(next - 1) > now) --next;           // (integer rounding)
    while (rtc_tick_at(next) <= now) ++next;
    return rtc_tick_at(next + ticks - 1) - now;
}

void serve_wait(Pc& pc) {
    const auto [ax, cx, dx] = pc.regs<3>({UC_X86_REG_AX, UC_X86_REG_CX, UC_X86_REG_DX});
    uint8_t fn = uint8_t(ax >> 8);
    if (fn != 0x86) unserved(pc, 0x15, fn);
    ++pc.bios_waits;
    using BiosWait = sim::Config::BiosWait;
    const BiosWait model = pc.m.config().bios_wait;
    if (model == BiosWait::Refused) {
        pc.set_reg(UC_X86_REG_AX, uint16_t(0x8600 | (ax & 0xFF)));
        pc.set_carry(true);
        return;
    }
    if ((pc.m.pic_slave_mask() & kClockLine) || (pc.m.pic_master_mask() & kCascadeLine)) {
        const bool slave = pc.m.pic_slave_mask() & kClockLine;
        throw sim::SimError(std::string("the program waits through INT 15h function 86h at ") +
                            pc.where() + " with " +
                            (slave ? "IRQ8 masked at the slave (A1h bit 0)"
                                   : "the cascade IRQ2 masked at the master (21h bit 2)") +
                            ": the clock's interrupt never comes and the BIOS never returns");
    }
    uint64_t us = uint64_t(cx) << 16 | dx;
    if (model == BiosWait::Exact && us % 1000 == 0)
        pc.m.wait_ms(uint32_t(us / 1000));  // the machine's own millisecond wait, as hosted
    else
        pc.m.advance_us(model == BiosWait::Exact ? us : bios_wait_us(pc.m.now_us(), us));
    pc.set_carry(false);
}

// ---------------------------------------------------------------- keyboard
// Function 00h waits for a key and takes it; 01h tells whether one waits
// (zero flag clear, AX the key, left in the buffer) or not (zero flag set).
void serve_keyboard(Pc& pc) {
    uint8_t fn = pc.ah();
    if (fn == 0x00) {
        pc.set_ax(pc.m.bios_read_key());
        return;
    }
    if (fn != 0x01) unserved(pc, 0x16, fn);
    const bool ready = pc.m.bios_key_ready();
    if (ready) pc.set_ax(pc.m.bios_key_peek());
    pc.set_zero(!ready);
}

}  // namespace pcemu::detail
