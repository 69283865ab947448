// The ROM image check: read the first 64 KB of the image once, sum it and
// find its tags, show the information screen, refuse what cannot be
// flashed, ask when the image's project is not the EC's, and leave the
// stream at byte 0 for the block loop.
#include "ec/host.h"
#include "flash/image_tags.h"
#include "flash/program.h"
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
// Sum and tag scan of the bytes read, in the 64 KB image buffer, in one
// pass (flash/image_tags). The block loop sums the bytes it reads again
// and holds them to both sums.
void scan_image(RunState& st, uint32_t total) {
    ImageTags t;
    ScanImage(str1, str1, HALF_SIZE, total, st.UpdVer, st.UpdPrj, t);
    if (t.vfg) st.vfg = 1;
    if (t.pfg) st.pfg = 1;
    str_copy(st.UpdVer2, t.ver);
    str_copy(st.UpdPrj2, t.prj);
    filesum = t.sum;
    filesum2 = t.sum2;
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
