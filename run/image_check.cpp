// The ROM image check: read the first 64 KB of the image once, sum it and
// find its tags, show the information screen, refuse what cannot be
// flashed, ask when the image's project is not the EC's, and leave the
// stream at byte 0 for the block loop.
#include "ec/host.h"
#include "flash/session.h"
#include "platform/platform.h"
#include "run/globals.h"
#include "run/run_state.h"
#include "screen/fields.h"
#include "screen/screen.h"

namespace velmorak {

namespace {

// ---------------------------------------------------------------- image file
const uint32_t IMAGE_BUFFER_SIZE = 65536;  // the image buffer, held in str1
const uint16_t CHUNK_SIZE = 8192;          // one read
const uint32_t READ_STOP = 0xFFFF;         // a total of this or more ends the reads
const uint32_t IMAGE_MAX = 0x10000;        // a longer file is refused
const uint16_t TAG_LEN = 4;                // "VER:", "PRJ:"
const uint8_t STRING_END = '$';            // ends a tag's string, as does a NUL

// ---------------------------------------------------------------- reading
// Chunks of up to 8 KB, each right behind the bytes already read, until a
// chunk comes up short or 65,535 bytes or more are in: at most 8 chunks and
// 65,536 bytes. A chunk that failed also ends the reads; the stream's error
// tells it from the end of the file.
uint32_t read_image() {
    uint32_t total = 0;
    for (;;) {
        uint16_t n = stream_read(str1, (uint16_t)total, CHUNK_SIZE, fi);
        total += n;
        if (n < CHUNK_SIZE || total >= READ_STOP) return total;
    }
}

// ---------------------------------------------------------------- scanning
// True when the four bytes at k are `tag` and lie within the bytes read.
bool tag_at(uint32_t k, uint32_t total, const char* tag) {
    if (k + TAG_LEN > total) return false;
    for (uint16_t n = 0; n < TAG_LEN; ++n) {
        if (far_get(str1, (uint16_t)(k + n)) != (uint8_t)tag[n]) return false;
    }
    return true;
}

// The string after a tag's colon: up to the first "$" or NUL among the next
// 16 bytes, all 16 when none of them ends it, or up to the end of the bytes
// read.
void take_string(char* dst, uint32_t from, uint32_t total) {
    uint16_t n = 0;
    while (n < STRING_MAX && from + n < total) {
        uint8_t b = far_get(str1, (uint16_t)(from + n));
        if (b == STRING_END || b == 0) break;
        dst[n++] = (char)b;
    }
    dst[n] = 0;
}

// Adds the bytes from k on to the byte sum `filesum`, and each running sum
// to `filesum2`, up to and with the first byte that is `first_a` or
// `first_b`, or up to `end`; gives where it stopped (`end` when no byte was
// one). A loop of its own without calls keeps the index, the bound and the
// sums in registers.
[[gnu::noinline]] uint32_t sum_to_tag_start(uint32_t k, uint32_t end, uint8_t first_a,
                                            uint8_t first_b) {
    const FarBuf image = str1;
    uint16_t s = filesum;
    uint16_t s2 = filesum2;
    for (; k < end; ++k) {
        const uint8_t b = far_get(image, (uint16_t)k);
        s = (uint16_t)(s + b);
        s2 = (uint16_t)(s2 + s);
        if (b == first_a || b == first_b) break;
    }
    filesum = s;
    filesum2 = s2;
    return k;
}

// Sum and tag scan in one pass; the tag and string bytes are summed and
// scanned like all others, and a later tag replaces an earlier one. A tag
// is looked for only where its first byte stands, so most bytes cost a load,
// two adds and two compares. The block loop sums the bytes it reads again
// and holds them to both sums.
void scan_image(RunState& st, uint32_t total) {
    filesum = filesum2 = 0;
    st.UpdVer2[0] = 0;
    st.UpdPrj2[0] = 0;
    const uint8_t ver_first = (uint8_t)st.UpdVer[0];
    const uint8_t prj_first = (uint8_t)st.UpdPrj[0];
    for (uint32_t k = 0; k < total; ++k) {
        k = sum_to_tag_start(k, total, ver_first, prj_first);
        if (k == total) break;
        const uint8_t b = far_get(str1, (uint16_t)k);
        if (b == ver_first && tag_at(k, total, st.UpdVer)) {
            st.vfg = 1;
            take_string(st.UpdVer2, k + TAG_LEN, total);
        }
        if (b == prj_first && tag_at(k, total, st.UpdPrj)) {
            st.pfg = 1;
            take_string(st.UpdPrj2, k + TAG_LEN, total);
        }
    }
    st.checksum = (int16_t)filesum;
}

// ---------------------------------------------------------------- fields
void write_field(uint8_t col, uint8_t row, const char* fmt, const char* value) {
    con_goto(col, row);
    con_write(fmt, value);
}

// The information screen and its fields, in yellow on blue.
void show_information(const RunState& st) {
    DrawText(1);
    con_set_fg(FIELD_FG);
    write_field(PROJECT_NAME_COL, PROJECT_NAME_ROW, "%s", (const char*)st.projectname);
    if (st.version[0] != 0x00 && st.version[0] != 0xFF) {
        write_field(OLD_VER_COL, OLD_VER_ROW, OLD_VER_FORMAT, (const char*)st.version);
    }
    write_field(UPDATE_VER_COL, UPDATE_VER_ROW, "%s", st.UpdVer2);
    write_field(FILE_NAME_COL, FILE_NAME_ROW, "%s", st.filename);
    if (st.vfg == 1) {
        con_goto(CHECK_SUM_COL, CHECK_SUM_ROW);
        con_write(checksum_format(st.checksum), (uint16_t)st.checksum);
    }
}

void status(uint8_t colour, const char* text) {
    con_set_fg(colour);
    con_goto(STATUS_COL, STATUS_ROW);
    con_write(text);
}

// ---------------------------------------------------------------- size test
// The open stream is measured, and left at byte 0. A second opening would
// need a second file handle, and a DOS with one handle left would skip the
// test and flash the first 64 KB of any longer file as a good image. A
// length that cannot be measured means no size test; any length that was
// measured is taken as it is, however large.
bool over_size() {
    return stream_length(fi, fl) && fl > IMAGE_MAX;
}

// ---------------------------------------------------------------- project
// The prompt waits with IRQ1 unmasked, and only for as long as it waits.
// It takes only a key struck after it is drawn: what waits in the
// controller and in the BIOS's buffer then is dropped. Y (with or without
// Shift) accepts. A mouse left reporting by a driver would hold the
// controller's output buffer with a byte nobody takes while IRQ12 is
// masked, and the key would never reach the BIOS: the controller holds
// mouse bytes back for the wait, and the mouse bytes one that keeps a FIFO
// still delivers are read while the prompt waits, a bounded drain a poll
// and no limit on the wait.
void project_prompt(RunState& st) {
    con_goto(STATUS_COL, STATUS_ROW);
    con_write(TXT_PROMPT);
    HoldMouse();
    EnableIrq1();
    while (bios_key_waiting()) bios_read_key();
    while (!bios_key_waiting()) {
        DrainMouseBytes();
        wait_ms(1);
    }
    if (getfun_key() == SCAN_Y) {
        st.pfg = 1;
        con_goto(STATUS_COL, STATUS_ROW);
        con_write(TXT_PROMPT_BLANK);
    } else {
        st.fg = RESULT_NOT_FLASHED;
    }
    DisableIrq1();
    ReleaseMouse();
}

}  // namespace

// ---------------------------------------------------------------- the check
ImageOutcome RomImageCheck(RunState& st, const char* arg) {
    str_copy_max(st.filename, arg, FILE_NAME_MAX);
    fi = stream_open(arg);
    if (fi == NO_STREAM) {
        status(ERROR_FG, TXT_CANNOT_OPEN);
        st.fg = RESULT_NOT_FLASHED;
        return IMAGE_NOT_ACCEPTED;
    }

    str1 = mem_alloc(IMAGE_BUFFER_SIZE);
    st.pfg = 0;
    bool read_failed = false;
    if (str1 != FAR_NULL) {
        filesize = read_image();
        read_failed = stream_error(fi);
        scan_image(st, filesize);
        mem_free(str1);
        str1 = FAR_NULL;
        stream_rewind(fi);
        show_information(st);
    }

    if (over_size()) {
        status(ERROR_FG, TXT_SIZE_OVER);
        return SIZE_REFUSAL;
    }
    // An image the file did not give up whole is not this file's image: its
    // sum and tags are of a part, and the block loop could not tell where
    // the part ends. Refused before the project prompt asks about it.
    if (read_failed) {
        status(ERROR_FG, TXT_NOT_CORRECT);
        st.fg = RESULT_NOT_FLASHED;
        return IMAGE_NOT_ACCEPTED;
    }
    if (st.pfg == 1) {
        st.pfg = str_cmp((const char*)st.projectname, st.UpdPrj2) == 0 ? 1 : 0;
        if (str_cmp((const char*)st.projectname, SPECIAL_PROJECT) == 0) st.mskbdfg = 1;
    }
    if (st.pfg == 0 && st.vfg == 1) project_prompt(st);
    if (st.vfg == 0) {
        status(ERROR_FG, TXT_NOT_CORRECT);
        st.fg = RESULT_NOT_FLASHED;
    }
    return (st.vfg == 1 && st.pfg == 1) ? IMAGE_ACCEPTED : IMAGE_NOT_ACCEPTED;
}

}  // namespace velmorak
