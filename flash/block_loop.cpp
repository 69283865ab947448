// The block loop and its Block step: read the block image, mark the Block,
// leave a blank Block alone, otherwise erase it and attempt it until it
// verifies or is given up.
#include "flash/block_loop.h"

#include "ec/flash_seq.h"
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

// Image bytes that the current Block must hold: the image check reads one
// Block at most, so all it counted are Block 0's. No read of a Block asks
// for more: a byte past `filesize` was never checked.
static uint32_t BlockImageBytes() {
    return blocknum == 0 ? filesize : 0;
}

// 1 when the file is no longer the image the check measured and summed: a
// byte stands past `filesize` (it grew), or the bytes read for the Block
// give other sums (they changed): the byte sum, and the sum of the running
// byte sums, which also moves when bytes change places. Block 0 holds all
// the check summed. The byte past the image would go to the read-back
// buffer, which the read-back fills before it compares; a read at the end
// of the file leaves it as it was.
[[gnu::noinline]] static int16_t FileChanged(uint16_t len2) {
    if (stream_read(str3, 0, 1, fi) != 0) return 1;
    // One loop for both Halves: the smaller code.
    uint16_t s1 = 0, s2 = 0;
    FarBuf half = str1;
    uint16_t n = len;
    for (;;) {
        for (uint16_t k = 0; k != n; ++k) {
            s1 = (uint16_t)(s1 + far_get(half, k));
            s2 = (uint16_t)(s2 + s1);
        }
        if (half == str2) break;
        half = str2;
        n = len2;
    }
    return s1 != filesum || s2 != filesum2;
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
// more and given up. 1 when it verified.
static int16_t WriteBlock() {
    obytecnt = bytecnt;
    SendEraseCmd(blocknum);
    ProgNum = 0;
    for (;;) {
        if (SpiProgram()) return 1;
        bytecnt = obytecnt;
        ++ProgNum;
        SendEraseCmd(blocknum);
        if (ProgNum > ATTEMPT_LIMIT) return 0;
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
        // Each Half read asks for the image bytes the check counted there,
        // and each is judged by itself: a first read that came up short and
        // a second one that made up the count would put image bytes at the
        // wrong addresses.
        uint32_t want = BlockImageBytes();
        uint16_t want1 = want < HALF_SIZE ? (uint16_t)want : HALF_SIZE;
        uint16_t want2 = (uint16_t)(want - want1);
        len = stream_read(str1, 0, want1, fi);
        uint16_t len2 = stream_read(str2, 0, want2, fi);

        // End tests, in order, before anything is drawn for this Block. A
        // short read is told apart from the image's end: the image check
        // counted bytes here that the stream did not deliver.
        if (len < HALF_SIZE && blocknum > 0) break;
        if (bytecnt >= COUNT_LIMIT) break;
        int16_t not_checked = (len < want1 || len2 < want2) ? 1 : 0;
        if (len == 0 && !not_checked) break;
        // What is programmed is what the check measured and summed.
        if (!not_checked) not_checked = FileChanged(len2);

        DrawMarker(ERASE_MARKER_ROW, MARKER_FG);
        DrawMarker(PROGRAM_MARKER_ROW, MARKER_FG);
        if (not_checked) {
            // Given up untouched: the EC keeps what its flash held. The
            // stream no longer tells where the image stands, or holds
            // another image than the one checked, so no later Block is read
            // from it.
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
