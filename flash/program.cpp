// Block program and verify. Every byte takes one EC handshake, one counter
// update and, in the verify pass, one compare; the screen is touched once per
// 885 bytes of a Half, never per byte.
#include "flash/program.h"

#include "ec/flash_seq.h"
#include "ec/host.h"
#include "platform/platform.h"
#include "flash/state.h"
#include "screen/fields.h"
#include "screen/screen.h"
#include "screen/templates.h"

namespace velmorak {

uint16_t k2 = 0;
int16_t sectornum = 0;
uint16_t j = 0;
uint16_t i = 0;
uint16_t k3 = 0;

// ---------------------------------------------------------------- blank test

static int16_t HalfHoldsData(FarBuf half) {
    for (k2 = 0; k2 < HALF_SIZE; ++k2) {
        if (far_get(half, k2) != BLANK_BYTE) return 1;
    }
    return 0;
}

int16_t CheckDataFF() {
    if (HalfHoldsData(str1)) return 1;
    if (HalfHoldsData(str2)) return 1;
    return 0;
}

// ---------------------------------------------------------------- screen

static void DrawCell(uint8_t col) {
    con_goto(col, BAR_ROW);
    con_write(BAR_CELL.s);
}

static void DrawFlashBytes() {
    con_goto(FLASH_BYTES_COL, FLASH_BYTES_ROW);
    con_write(FLASH_BYTES_FORMAT, bytecnt);
}

// ---------------------------------------------------------------- passes

// The progress bar's next cell, run on from the first Half into the second,
// and the verify pass's difference flag for the cell being read. Both are
// touched once a cell, so they live in memory and leave the per-byte loops
// their registers.
static uint8_t xx = 0;
static int16_t fg = 0;

// A Half is 8 sectors of 4 KB, walked in order: sectornum and j are the
// high and low bits of k2. The passes count in locals, which the compiler
// keeps in registers (one index instead of three counters); the
// program-wide counters get their values whenever anything else can look at
// them: before every progress cell (the Flash Bytes field shows bytecnt)
// and once the Half is done.
static void SetCounters(uint16_t k2_now, uint16_t i_now) {
    k2 = k2_now;
    sectornum = (int16_t)(k2_now / SECTOR_SIZE);
    j = k2_now % SECTOR_SIZE;
    i = i_now;
}

static void SetHalfDone(uint16_t i_now) {
    k2 = HALF_SIZE;
    sectornum = (int16_t)SECTORS_PER_HALF;
    j = SECTOR_SIZE;
    i = i_now;
}

// bytecnt after `n` more bytes: one a byte as long as it is below filesize.
static uint32_t CountAfter(uint32_t count, uint16_t n) {
    if (count >= filesize) return count;
    count += n;
    return count < filesize ? count : filesize;
}

// Sends the Half in order, index 0 to 32,767; a yellow cell and the count
// after every 885th byte. `xx` runs on from the first Half into the second.
// bytecnt moves on where it is shown, a cell's bytes at a time (and the
// Half's last 23 at its end), so a byte costs a load, the EC handshake and
// the loop.
static void ProgramHalf(FarBuf half) {
    uint16_t i_now = 0;
    for (uint16_t k2_now = 0; k2_now < HALF_SIZE; ++k2_now) {
        senddata(far_get(half, k2_now));
        if (++i_now == BYTES_PER_CELL) {
            i_now = 0;
            SetCounters(k2_now, i_now);
            bytecnt = CountAfter(bytecnt, BYTES_PER_CELL);
            DrawCell(xx);
            if (xx < BAR_LAST_COL) ++xx;
            DrawFlashBytes();
        }
    }
    SetHalfDone(i_now);
    bytecnt = CountAfter(bytecnt, i_now);
}

// Reads the Half back and compares it; after every 885th byte a red cell
// when the stretch held a difference, else a white one. The difference flag
// `fg` starts again at 0 for every Half, so a difference among a Half's last
// 23 bytes (which make no cell) shows only in k3 and the verify marker.
static void VerifyHalf(FarBuf image, FarBuf readback) {
    fg = 0;
    uint16_t i_now = 0;
    for (uint16_t k2_now = 0; k2_now < HALF_SIZE; ++k2_now) {
        uint8_t got = (uint8_t)readbyte();
        far_put(readback, k2_now, got);
        if (far_get(image, k2_now) != got) {
            k3 = 1;
            fg = 1;
        }
        if (++i_now == BYTES_PER_CELL) {
            i_now = 0;
            SetCounters(k2_now, i_now);
            con_set_fg(fg ? BAR_DIFFER_FG : BAR_VERIFIED_FG);
            fg = 0;
            DrawCell(xx);
            if (xx < BAR_LAST_COL) ++xx;
        }
    }
    SetHalfDone(i_now);
}

int16_t ReadBackBlock(FarBuf image_lo, FarBuf image_hi, FarBuf lo, FarBuf hi) {
    SendReplyCmd(CMD_FLASH_READ);
    sendcmd(blocknum);
    k3 = 0;
    xx = BAR_FIRST_COL;
    VerifyHalf(image_lo, lo);
    VerifyHalf(image_hi, hi);
    // Bytes the EC did not take or did not send in time were read from the
    // data port as it stood: whatever they compared like, nothing was
    // verified.
    if (EcHung || EcSilent) k3 = 1;
    return k3 ? 0 : 1;
}

int16_t SpiProgram() {
    con_set_fg(BAR_EMPTY_FG);
    con_goto(BAR_RESET_COL, BAR_ROW);
    DrawRow(PACKED<PROGRESS_BAR_EMPTY>.s);
    SendProgramCmd(blocknum);

    xx = BAR_FIRST_COL;
    con_set_fg(ERROR_FG);
    con_goto(STATUS_COL, STATUS_ROW);
    con_write(TXT_PROGRAM);
    con_set_fg(BAR_PROGRAM_FG);
    ProgramHalf(str1);
    ProgramHalf(str2);
    DrawFlashBytes();

    con_set_fg(ERROR_FG);
    con_goto(STATUS_COL, STATUS_ROW);
    con_write(TXT_VERIFY);
    ReadBackBlock(str1, str2, str3, str4);

    con_set_fg(k3 ? MARKER_FAIL_FG : MARKER_FG);
    con_goto(MARKER_COL_0 + blocknum, VERIFY_MARKER_ROW);
    con_write(MARKER_TEXT);
    return k3 ? 0 : 1;
}

}  // namespace velmorak
