// The run state: the locals of `main` that start-up and shut-down, the ROM
// image check and the flash run share. One instance per run, on main's stack.
#ifndef VELMORAK_RUN_RUN_STATE_H
#define VELMORAK_RUN_RUN_STATE_H

#include <stdint.h>

#include "flash/image_tags.h"

namespace velmorak {

// ---------------------------------------------------------------- Result code
const int16_t RESULT_FLASHED = 0;      // the flash run ran and gave no Block up
const int16_t RESULT_FLASH_ERROR = 1;  // a Block was given up after its retries
const int16_t RESULT_NOT_FLASHED = 2;  // refused, unreadable, or no buffers

// ---------------------------------------------------------------- exit status
const int EXIT_USAGE = 0;
const int EXIT_FLASHED = 0;
const int EXIT_FLASH_ERROR = 1;
const int EXIT_NOT_FLASHED = 2;  // every run that did not flash, size refusal included

// Identity and tag strings: at most 16 characters and a NUL.
const uint16_t STRING_MAX = TAG_STRING_MAX;

struct RunState {
    int16_t fg;                    // the Result code
    char UpdVer[5];                // "VER:", the version tag looked for
    char UpdPrj[5];                // "PRJ:", the project tag looked for
    uint8_t vfg;                   // 1 once the image holds the version tag
    uint8_t pfg;                   // project tag found, then project accepted
    int16_t mskbdfg;               // 1 for the special project: keyboard and mouse left on
    uint8_t version[18];           // the EC's firmware version
    uint8_t projectname[18];       // the EC's project name
    char filename[16];             // the file name argument, cut to 15 characters
    char UpdVer2[STRING_MAX + 1];  // the image's version string
    char UpdPrj2[STRING_MAX + 1];  // the image's project name
    int16_t checksum;              // the image's 16-bit byte sum
};

// The run state's start values: Result code 0, the tags "VER:" and "PRJ:",
// flags 0, every string empty.
void InitRunState(RunState& st);

// ---------------------------------------------------------------- image check
enum ImageOutcome {
    IMAGE_ACCEPTED,      // the flash run follows
    IMAGE_NOT_ACCEPTED,  // Result code 2, the reason on the status line
    SIZE_REFUSAL,        // straight to the restore; the stream stays open
};

// Opens, reads, sums and scans the image named `arg`, shows the information
// screen and decides.
ImageOutcome RomImageCheck(RunState& st, const char* arg);

// ---------------------------------------------------------------- flash run
// Buffers, keyboard and mouse quieted, keyboard interface off, EC in flash
// mode, block loop, buffers freed. True when it got that far that the EC
// was put into flash mode and the keyboard interface disabled (the Result
// code is then 0 or 1); false when the buffers were missing (Result code 2,
// nothing sent).
bool FlashRun(RunState& st);

}  // namespace velmorak

#endif
