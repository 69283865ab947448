// Start-up and shut-down: the run state, the argument test and the usage
// screen, the preparation of screen, cursor and interrupt masks, the EC's
// identity, and the one end of every run past the usage screen.
#include "run/main.h"

#include "ec/host.h"
#include "flash/block_loop.h"
#include "platform/platform.h"
#include "run/globals.h"
#include "run/run_state.h"
#include "screen/fields.h"
#include "screen/screen.h"

namespace velmorak {

namespace {

// ---------------------------------------------------------------- waits
const uint16_t DRAIN_PASSES = 10;       // start-up drain of 62h and 60h ...
const uint16_t DRAIN_WAIT_MS = 100;     // ... 100 ms apart
const uint16_t CLOSE_WAIT_MS = 100;     // after CMD_FLASH_EXIT
const uint16_t RESTORE_WAIT_MS = 5000;  // before the restore

// ---------------------------------------------------------------- start-up
void init_run_state(RunState& st) {
    st.fg = RESULT_FLASHED;
    str_copy(st.UpdVer, "VER:");
    str_copy(st.UpdPrj, "PRJ:");
    st.vfg = 0;
    st.pfg = 0;
    st.mskbdfg = 0;
    st.version[0] = 0;
    st.projectname[0] = 0;
    st.filename[0] = 0;
    st.UpdVer2[0] = 0;
    st.UpdPrj2[0] = 0;
    st.checksum = 0;
}

// Ten passes whatever the ports deliver; no status port is read. Empties
// whatever a device left in its output buffer before the program started.
void startup_drain() {
    for (uint16_t pass = 0; pass < DRAIN_PASSES; ++pass) {
        port_read(EC_DATA_PORT);
        port_read(KBC_DATA_PORT);
        wait_ms(DRAIN_WAIT_MS);
    }
}

// ---------------------------------------------------------------- end
// Takes the EC out of flash mode and gives the keyboard interface back,
// then writes the verdict. Only for a run whose flash run put the EC into
// flash mode and sent ADh.
void closing_commands_and_verdict(int16_t fg) {
    sendcmd(CMD_FLASH_EXIT);
    wait_ms(CLOSE_WAIT_MS);
    sendcmd64(KBC_CMD_ENABLE_KBD_IF);
    if (fg == RESULT_FLASHED) {
        con_set_fg(FIELD_FG);
        con_goto(STATUS_COL, STATUS_ROW);
        con_write(TXT_COMPLETE);
        con_set_bg(FINAL_BG);
        con_goto(FINAL_COL, FINAL_ROW);
        con_write(TXT_TURN_OFF);
    } else {
        con_set_fg(ERROR_FG);
        con_goto(STATUS_COL, STATUS_ROW);
        con_write(TXT_ERROR);
    }
}

// The restore, on every path past the usage screen. The keyboard is told
// to scan again while IRQ1 is still masked (EnableKbd takes its answer from
// 60h itself), and IRQ1 is unmasked only after that. IRQ12 stays masked, so
// a mouse byte left in the controller (the answer of a mouse that was still
// reporting when the flash run quieted it) would hold back every key after
// the program ends: it is read first.
void restore() {
    con_goto(FINAL_COL, FINAL_ROW);
    wait_ms(RESTORE_WAIT_MS);
    EnableKbd();
    DrainMouseBytes();
    EnableIrq1();
    con_set_fg(CLEAR_FG);
    con_set_bg(CLEAR_BG);
    chg_cursor(1);
}

}  // namespace

// ---------------------------------------------------------------- the run
int main(int argc, char** argv) {
    reset_globals();
    reset_ec_state();
    reset_flash_state();

    RunState st;
    init_run_state(st);
    ClearScreen();
    if (argc < 2) {
        DrawText2();
        return EXIT_USAGE;
    }

    chg_cursor(0);
    DrawText(0);
    DisableIrq1();
    DisableIrq12();
    startup_drain();
    GetVersion(st.version);
    GetProjectName(st.projectname);

    ImageOutcome outcome = RomImageCheck(st, argv[1]);
    bool flashed = false;
    if (outcome != SIZE_REFUSAL) {
        if (outcome == IMAGE_ACCEPTED) flashed = FlashRun(st);
        // The image stream is closed on every path but the size refusal.
        if (fi != NO_STREAM) {
            stream_close(fi);
            fi = NO_STREAM;
        }
        // The EC leaves flash mode and the keyboard interface comes back
        // only after a flash run: a Result code of 0 or 1 always comes with
        // the EC in flash mode and ADh sent; nothing else is ever undone.
        if (flashed) closing_commands_and_verdict(st.fg);
    }
    restore();

    if (!flashed) return EXIT_NOT_FLASHED;
    return st.fg == RESULT_FLASHED ? EXIT_FLASHED : EXIT_FLASH_ERROR;
}

}  // namespace velmorak
