// VELREAD from its command line to its exit: the argument test and the usage
// screen, the file or the image made ready before any port is touched, the
// EC's identity, the read-back of Block 0 with the EC in flash mode, and the
// verdict. Every path that touched a port ends with the flasher's restore;
// every refusal removes what it made.
#include "velread/velread.h"

#include "ec/flash_seq.h"
#include "ec/host.h"
#include "flash/block_loop.h"
#include "flash/image_tags.h"
#include "flash/program.h"
#include "flash/session.h"
#include "flash/state.h"
#include "platform/platform.h"
#include "screen/fields.h"
#include "screen/screen.h"
#include "screen/templates.h"
#include "velread/screens.h"

namespace velmorak {

namespace {

// ---------------------------------------------------------------- fields
const uint8_t READ_BYTES_COL = 57, READ_BYTES_ROW = 6;  // FLASH_BYTES_FORMAT, room 23
const uint8_t TASK_COL = 16, TASK_ROW = 5;              // room 26
const uint8_t FILE_VER_COL = 16, FILE_VER_ROW = 6;      // room 26
const uint8_t FILE_PRJ_COL = 16, FILE_PRJ_ROW = 7;      // room 26

// ---------------------------------------------------------------- texts
const char TXT_TASK_READ[] = "Block 0 into the file";
const char TXT_TASK_COMPARE[] = "Block 0 with the file";
const char TXT_READING[] = "Read....     ";
const char TXT_READ_DONE[] = "Read Completely !";
const char TXT_EQUAL[] = "Equal: Block 0 holds the file as the flasher writes it.";
const char TXT_DIFFER[] = "Different ! First at ";
const char TXT_DIFFER_COUNT[] = "h, differing bytes: ";
const char TXT_TAKEN[] = "The file already exists; it is left as it is.";
const char TXT_CANNOT_CREATE[] = "Can not create the file !";
const char TXT_WRITE_FAILED[] = "Can not write the file (disk full ?); it is removed.";
const char TXT_NO_EC[] = "The EC does not answer; no file is written.";
const char TXT_NO_EC_COMPARE[] = "The EC does not answer; nothing is compared.";
const char TXT_CANNOT_OPEN_IMAGE[] = "Can not open file !";
const char TXT_IMAGE_UNREADABLE[] = "ROM file can not be read !";
const char TXT_NO_MEMORY[] = "Not enough memory !";
const char TXT_READ_PRJ_OTHER[] = "Read Completely ! PRJ: not the EC's.";
const char TXT_READ_REFUSED[] = "No VER: tag: the flasher refuses it.";
const char TXT_NO_VER[] = "ROM file is not correct !";
const char TXT_READS_DIFFER[] = "Two reads of Block 0 differ.";
const char TAG_VER[] = "VER:";
const char TAG_PRJ[] = "PRJ:";

static_assert(sizeof(TXT_READING) == sizeof(TXT_PROGRAM),
              "covers the step digits as the flasher's");
static_assert(sizeof(TXT_EQUAL) - 1 <= STATUS_ROOM && sizeof(TXT_WRITE_FAILED) - 1 <= STATUS_ROOM);
static_assert(sizeof(TXT_READ_PRJ_OTHER) - 1 <= STATUS_ROOM &&
              sizeof(TXT_READS_DIFFER) - 1 <= STATUS_ROOM &&
              sizeof(TXT_READ_REFUSED) - 1 <= STATUS_ROOM);

// ---------------------------------------------------------------- screens
// The read-out screen's row 4 is the flasher's information row 4, and the
// usage screen's top row is the main screen's, its blank rows 3, 5 and 7
// the main screen's row 13: one copy of each serves both screens.
constexpr bool same_row(const char* a, const char* b) {
    for (int k = 0; k < 80; ++k)
        if (a[k] != b[k]) return false;
    return true;
}
static_assert(same_row(READ_ROW_4.s, INFO_ROW_4.s));
static_assert(same_row(USAGE_ROW_1.s, MAIN_ROW_1.s) && same_row(USAGE_ROW_3.s, MAIN_ROW_13.s) &&
              same_row(USAGE_ROW_5.s, MAIN_ROW_13.s) && same_row(USAGE_ROW_7.s, MAIN_ROW_13.s));
static_assert(IsTitleOf(READ_TITLE_OVERPRINT.s, READ_ROW_2.s));
const char* const READ_TOP[] = {PACKED<MAIN_ROW_1>.s,  PACKED<READ_ROW_2>.s,  PACKED<MAIN_ROW_3>.s,
                                PACKED<INFO_ROW_4>.s,  PACKED<READ_ROW_5>.s,  PACKED<READ_ROW_6>.s,
                                PACKED<READ_ROW_7>.s,  PACKED<READ_ROW_8>.s,  PACKED<READ_ROW_9>.s,
                                PACKED<MAIN_ROW_10>.s, PACKED<MAIN_ROW_11>.s, PACKED<MAIN_ROW_12>.s,
                                PACKED<MAIN_ROW_13>.s, PACKED<MAIN_ROW_14>.s};
const char* const READ_USAGE[] = {PACKED<MAIN_ROW_1>.s,       PACKED<READ_USAGE_ROW_2>.s,
                                  PACKED<MAIN_ROW_13>.s,      PACKED<USAGE_ROW_4>.s,
                                  PACKED<MAIN_ROW_13>.s,      PACKED<READ_USAGE_ROW_6>.s,
                                  PACKED<MAIN_ROW_13>.s,      PACKED<READ_USAGE_ROW_8>.s,
                                  PACKED<READ_USAGE_ROW_9>.s, PACKED<USAGE_ROW_10>.s};

// Rows 1 to 14 from (1, 1), as the flasher draws its main screen.
void draw_read_screen(const char* filename, bool compare) {
    DrawScreen(FRAME_FG, READ_TOP);
    DrawTitle(PACKED<READ_ROW_2>.s);
    con_set_fg(FIELD_FG);
    con_goto(FILE_NAME_COL, FILE_NAME_ROW);
    con_write("%s", filename);
    con_goto(TASK_COL, TASK_ROW);
    con_write(compare ? TXT_TASK_COMPARE : TXT_TASK_READ);
}

void show_identity(const uint8_t* version, const uint8_t* project) {
    con_set_fg(FIELD_FG);
    con_goto(PROJECT_NAME_COL, PROJECT_NAME_ROW);
    con_write("%s", (const char*)project);
    if (version[0] != 0x00 && version[0] != 0xFF) {
        con_goto(OLD_VER_COL, OLD_VER_ROW);
        con_write(OLD_VER_FORMAT, (const char*)version);
    }
}

void status(uint8_t colour, const char* text) {
    con_set_fg(colour);
    con_goto(STATUS_COL, STATUS_ROW);
    con_write(text);
}

// A switch: "-" and anything, or "/" and a word without a further "/" or
// "\" ("/?", "/H"; "/SUB/OUT.BIN" is a path from the root).
bool is_switch(const char* arg) {
    if (arg[0] == '-') return true;
    if (arg[0] != '/') return false;
    for (const char* c = arg + 1; *c; ++c)
        if (*c == '/' || *c == '\\') return false;
    return true;
}

// A refusal before any port was touched: the screen keeps its message, the
// console gets its colours and cursor back.
int refuse_early(const char* text, int exit_status) {
    status(ERROR_FG, text);
    con_goto(FINAL_COL, FINAL_ROW);
    EndRun();
    return exit_status;
}

// ---------------------------------------------------------------- the tags
// What the flasher's image check finds in an image of `total` bytes held
// in two Halves: its version and project tags, shown in the File Ver and
// File Prj fields.
ImageTags found;

void scan_tags(FarBuf lo, FarBuf hi, uint32_t total) {
    ScanImage(lo, hi, 0, total, TAG_VER, TAG_PRJ, found);
    con_set_fg(FIELD_FG);
    con_goto(FILE_VER_COL, FILE_VER_ROW);
    con_write("%s", found.ver);
    con_goto(FILE_PRJ_COL, FILE_PRJ_ROW);
    con_write("%s", found.prj);
}

// ---------------------------------------------------------------- the image
// The image as the flasher's block loop reads it for Block 0: two Halves of
// up to 32 KB, FFh behind its end. False for an image the flasher refuses
// for its size (a byte beyond 65,536) or cannot read whole.
bool read_image(const char* name, int& exit_status, const char*& text) {
    exit_status = READ_EXIT_BAD_IMAGE;
    fi = stream_open(name);
    if (fi == NO_STREAM) {
        text = TXT_CANNOT_OPEN_IMAGE;
        return false;
    }
    far_fill(str1, BLANK_BYTE, HALF_SIZE);
    far_fill(str2, BLANK_BYTE, HALF_SIZE);
    uint16_t got = stream_read(str1, 0, HALF_SIZE, fi);
    uint32_t total = got;
    if (got == HALF_SIZE) total += got = stream_read(str2, 0, HALF_SIZE, fi);
    bool ok = !stream_error(fi);
    text = TXT_IMAGE_UNREADABLE;
    if (ok && got == HALF_SIZE && stream_read(str3, 0, 1, fi) != 0) {
        text = TXT_SIZE_OVER;
        ok = false;
    }
    if (stream_error(fi)) ok = false;
    stream_close(fi);
    fi = NO_STREAM;
    if (!ok) return false;
    // The flasher's own test: no version tag, no flash (a file of 0 bytes
    // among them). Nothing is compared with a file it would refuse.
    scan_tags(str1, str2, total);
    if (!found.vfg) {
        exit_status = READ_EXIT_REFUSED;
        text = TXT_NO_VER;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- the compare
// Where Block 0 first differs from the image and how many bytes differ.
struct Difference {
    uint32_t first;
    uint32_t count;
};

void count_half(FarBuf image, FarBuf read, uint32_t base, Difference& d) {
    for (uint16_t k = 0; k < HALF_SIZE; ++k) {
        if (far_get(image, k) == far_get(read, k)) continue;
        if (d.count == 0) d.first = base + k;
        ++d.count;
    }
}

// Counted after the first read, before the second takes the image's
// buffers.
Difference d;

void count_differences() {
    d.first = d.count = 0;
    count_half(str1, str3, 0, d);
    count_half(str2, str4, HALF_SIZE, d);
}

int compare_verdict() {
    if (d.count == 0) {
        status(FIELD_FG, TXT_EQUAL);
        return READ_EXIT_DONE;
    }
    status(ERROR_FG, TXT_DIFFER);
    con_write("%X", (uint16_t)d.first);
    con_write(TXT_DIFFER_COUNT);
    con_write(FLASH_BYTES_FORMAT, d.count);
    return READ_EXIT_DIFFER;
}

// ---------------------------------------------------------------- the file
// Both Halves into the file; a file that did not take them all is removed.
int write_file(int16_t file, const char* name) {
    bool ok = file_write(str3, 0, HALF_SIZE, file);
    ok = ok && file_write(str4, 0, HALF_SIZE, file);
    ok = file_close(file) && ok;
    if (!ok) {
        file_delete(name);
        status(ERROR_FG, TXT_WRITE_FAILED);
        return READ_EXIT_WRITE_FAILED;
    }
    return READ_EXIT_DONE;
}

// Whether the flasher would take the file back, by its own image check on
// what was read: no version tag, a refusal (the file is kept all the same:
// it is what the EC holds); a project tag other than the EC's, its prompt.
int flash_back_verdict(const uint8_t* project) {
    scan_tags(str3, str4, BLOCK_SIZE);
    if (!found.vfg) {
        status(ERROR_FG, TXT_READ_REFUSED);
        return READ_EXIT_REFUSED;
    }
    const bool own = found.pfg && str_cmp(found.prj, (const char*)project) == 0;
    status(FIELD_FG, own ? TXT_READ_DONE : TXT_READ_PRJ_OTHER);
    return READ_EXIT_DONE;
}

void drop_file(int16_t file, const char* name) {
    if (file < 0) return;
    file_close(file);
    file_delete(name);
}

// ---------------------------------------------------------------- the read
enum ReadOutcome { READ_NO_EC, READS_DIFFER, READ_DONE };

// The flasher's start (masks, mouse interface, drain, identity); with an
// EC that answers, flash mode, two read-backs of Block 0 and flash mode
// left. READ_NO_EC when the EC took no byte (it is absent or hung), sent no
// maker code in time, or let a byte of a read-back run out readbyte's wait
// (the rest was read from the data port as it stood): then nothing of the
// read counts. READS_DIFFER when the second read did not give the first.
ReadOutcome read_block0(uint8_t* project, bool compare) {
    uint8_t version[18];
    StartMachine(version, project);
    show_identity(version, project);
    if (EcHung) return READ_NO_EC;

    EnterFlashMode(str_cmp((const char*)project, SPECIAL_PROJECT) == 0 ? 1 : 0);
    // No maker code in time: the EC is not following, and a byte of its
    // may still come and stand before the Block's first.
    if (EcHung || EcSilent) {
        LeaveFlashMode();
        return READ_NO_EC;
    }
    StepDigit("4");
    status(ERROR_FG, TXT_READING);
    // Read-out alone: the Block is compared with what it read, so every
    // cell of the bar turns white as its stretch comes in.
    ReadBackBlock(compare ? str1 : str3, compare ? str2 : str4, str3, str4);
    // The second read, into the image's Halves once their differences are
    // counted, held against the first: its bar turns red where they differ.
    if (compare) count_differences();
    int16_t agree = 0;
    if (!EcHung && !EcSilent) agree = ReadBackBlock(str3, str4, str1, str2);
    LeaveFlashMode();
    if (EcHung || EcSilent) return READ_NO_EC;
    if (!agree) return READS_DIFFER;
    con_set_fg(FIELD_FG);
    con_goto(READ_BYTES_COL, READ_BYTES_ROW);
    con_write(FLASH_BYTES_FORMAT, BLOCK_SIZE);
    return READ_DONE;
}

}  // namespace

// ---------------------------------------------------------------- the run
int ReadMain(int argc, char** argv) {
    reset_flash_globals();
    reset_flash_state();
    reset_ec_state();
    SpiID = 0;

    ClearScreen();
    const bool compare = argc >= 2 && (str_cmp(argv[1], "/C") == 0 || str_cmp(argv[1], "/c") == 0);
    const char* name = compare ? (argc >= 3 ? argv[2] : nullptr) : (argc >= 2 ? argv[1] : nullptr);
    // "/?", "-h", "--help" or any other switch: the usage screen, never a
    // file of that name. Its closing line feed leaves the cursor at (1, 12),
    // as after the flasher's.
    if (name == nullptr || is_switch(name)) {
        DrawScreen(USAGE_FG, READ_USAGE);
        return READ_EXIT_USAGE;
    }

    // A disk error fails the call instead of asking "Abort, Retry, Fail?"
    // with IRQ1 masked: every path below puts DOS's handler back.
    StartRun();
    char filename[FILE_NAME_MAX + 1];
    str_copy_max(filename, name, FILE_NAME_MAX);
    draw_read_screen(filename, compare);

    // Everything that can be refused without the EC is refused before a
    // port is touched.
    int16_t file = -1;
    if (!compare) {
        file = file_create(name);
        if (file == FILE_TAKEN) return refuse_early(TXT_TAKEN, READ_EXIT_TAKEN);
        if (file < 0) return refuse_early(TXT_CANNOT_CREATE, READ_EXIT_CANNOT_CREATE);
    }
    // The image (or the second read), then the first read.
    if (!alloc_halves()) {
        drop_file(file, name);
        return refuse_early(TXT_NO_MEMORY, READ_EXIT_NO_MEMORY);
    }
    if (compare) {
        int exit_status;
        const char* text;
        if (!read_image(name, exit_status, text)) {
            free_halves();
            return refuse_early(text, exit_status);
        }
    }

    int exit_status;
    uint8_t project[18];
    const ReadOutcome read = read_block0(project, compare);
    if (read != READ_DONE) {
        drop_file(file, name);
        const bool no_ec = read == READ_NO_EC;
        status(ERROR_FG, no_ec ? (compare ? TXT_NO_EC_COMPARE : TXT_NO_EC) : TXT_READS_DIFFER);
        exit_status = no_ec ? READ_EXIT_NO_EC : READ_EXIT_READS_DIFFER;
    } else if (compare) {
        exit_status = compare_verdict();
    } else {
        exit_status = write_file(file, name);
        if (exit_status == READ_EXIT_DONE) exit_status = flash_back_verdict(project);
    }
    free_halves();
    RestoreMachine();
    return exit_status;
}

}  // namespace velmorak
