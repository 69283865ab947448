// The block loop and its Block step: read the block image, mark the Block,
// leave a blank Block alone, otherwise erase it and attempt it until it
// verifies or is given up.
#include "flash/block_loop.h"

#include "ec/flash_seq.h"
#include "ec/host.h"
#include "flash/program.h"
#include "platform/platform.h"
#include "flash/state.h"
#include "screen/fields.h"

namespace velmorak {

uint16_t len = 0;
uint32_t obytecnt = 0;
int16_t ProgNum = 0;

// `bytecnt` at this count or more ends the loop (65,535, not 65,536).
const uint32_t COUNT_LIMIT = 0xFFFF;
// A Block is given up when ProgNum exceeds this: after its 11th failed attempt.
const int16_t ATTEMPT_LIMIT = 10;

void reset_flash_state() {
    len = 0;
    obytecnt = 0;
    ProgNum = 0;
    k2 = 0;
    sectornum = 0;
    j = 0;
    i = 0;
    k3 = 0;
}

// ---------------------------------------------------------------- reads

// Image bytes that the current Block must hold: what the image check counted
// beyond the earlier Blocks, at most one Block.
static uint32_t BlockImageBytes() {
    uint32_t before = (uint32_t)(uint16_t)blocknum * BLOCK_SIZE;
    if (filesize <= before) return 0;
    uint32_t rest = filesize - before;
    return rest < BLOCK_SIZE ? rest : BLOCK_SIZE;
}

// 1 when either read of the Block delivered fewer bytes than the image holds
// there. Each read is judged by itself: a first read that came up short and a
// second one that made up the count would put image bytes at the wrong
// addresses.
static int16_t ShortRead(uint16_t len2) {
    uint32_t want = BlockImageBytes();
    uint32_t want1 = want < HALF_SIZE ? want : HALF_SIZE;
    uint32_t want2 = want - want1;
    return (len < want1 || len2 < want2) ? 1 : 0;
}

// ---------------------------------------------------------------- markers

static void DrawMarker(uint8_t row, uint8_t colour) {
    con_set_fg(colour);
    con_goto(MARKER_COL_0 + blocknum, row);
    con_write(MARKER_TEXT);
}

// ---------------------------------------------------------------- the loop

// Erases the Block and attempts it, each attempt right after an erase of its
// own, until it verifies; after the 11th failed attempt it is erased once
// more and given up. Every attempt after the first reads the maker code
// again: one wrong answer chooses a wrong opcode for one attempt only. 1
// when it verified.
//
// An attempt the EC did not answer in time (a send ran out of its bound, a
// reply byte of its wait or the read-back of its pauses) tells nothing of
// the flash: the EC may have been busy. The Block gets one attempt more once
// the EC takes input again; a second such attempt, an EC that does not come
// back within EC_BUSY_PAUSES, or no maker code, gives it up as it stands,
// with no erase: a slow or dead EC would cost every attempt its bound.
static int16_t WriteBlock() {
    obytecnt = bytecnt;
    SendEraseCmd(blocknum);
    ProgNum = 0;
    int16_t stalled = 0;
    for (;;) {
        if (SpiProgram()) return 1;
        bytecnt = obytecnt;
        ++ProgNum;
        if (EcHung || EcSilent) {
            if (stalled || (EcHung && !EcWaitInput(EC_BUSY_PAUSES))) return 0;
            EcHung = 0;
            stalled = 1;
        }
        SendEraseCmd(blocknum);
        if (ProgNum > ATTEMPT_LIMIT) return 0;
        if (!ReadSpiID()) return 0;
    }
}

int16_t BlockLoop(int16_t fg) {
    blocknum = 0;
    con_set_fg(MARKER_FG);
    for (;;) {
        far_fill(str1, BLANK_BYTE, HALF_SIZE);
        far_fill(str2, BLANK_BYTE, HALF_SIZE);
        far_fill(str3, BLANK_BYTE, HALF_SIZE);
        far_fill(str4, BLANK_BYTE, HALF_SIZE);
        len = stream_read(str1, 0, HALF_SIZE, fi);
        uint16_t len2 = stream_read(str2, 0, HALF_SIZE, fi);

        // End tests, in order, before anything is drawn for this Block. A
        // short read is told apart from the image's end: the image check
        // counted bytes here that the stream did not deliver.
        if (len < HALF_SIZE && blocknum > 0) break;
        if (bytecnt >= COUNT_LIMIT) break;
        int16_t short_read = ShortRead(len2);
        if (len == 0 && !short_read) break;

        DrawMarker(ERASE_MARKER_ROW, MARKER_FG);
        DrawMarker(PROGRAM_MARKER_ROW, MARKER_FG);
        if (short_read) {
            // Given up untouched: the EC keeps what its flash held. The
            // stream no longer tells where the image stands, so no later
            // Block is read from it.
            DrawMarker(VERIFY_MARKER_ROW, MARKER_FAIL_FG);
            fg = 1;
            ++blocknum;
            break;
        }
        if (CheckDataFF()) {
            if (!WriteBlock()) fg = 1;
        } else {
            DrawMarker(VERIFY_MARKER_ROW, MARKER_FG);
        }
        ++blocknum;
    }
    return fg;
}

}  // namespace velmorak
