// Start-up and shut-down: the run state, the argument test and the usage
// screen, the preparation of screen, cursor and interrupt masks, the EC's
// identity, and the one end of every run past the usage screen.
#include "run/main.h"

#include "flash/session.h"
#include "platform/platform.h"
#include "run/globals.h"
#include "run/run_state.h"
#include "screen/fields.h"
#include "screen/screen.h"

namespace velmorak {

namespace {

// ---------------------------------------------------------------- end
// Takes the EC out of flash mode and gives the keyboard interface back,
// then writes the verdict. Only for a run whose flash run put the EC into
// flash mode and sent ADh.
void closing_commands_and_verdict(int16_t fg) {
    LeaveFlashMode();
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

bool asks_for_usage(const char* arg) {
    for (; *arg; ++arg)
        if (*arg == '?') return true;
    return false;
}

}  // namespace

// ---------------------------------------------------------------- start-up
void InitRunState(RunState& st) {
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

// ---------------------------------------------------------------- the run
int main(int argc, char** argv) {
    reset_globals();

    RunState st;
    InitRunState(st);
    ClearScreen();
    // "/?" asks for the usage screen: no DOS file name holds a '?'.
    if (argc < 2 || asks_for_usage(argv[1])) {
        DrawText2();
        return EXIT_USAGE;
    }

    StartRun();
    DrawText(0);
    StartMachine(st.version, st.projectname);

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
    // The restore, on every path past the usage screen.
    RestoreMachine();

    if (!flashed) return EXIT_NOT_FLASHED;
    return st.fg == RESULT_FLASHED ? EXIT_FLASHED : EXIT_FLASH_ERROR;
}

}  // namespace velmorak
