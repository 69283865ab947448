#include "flash/session.h"

#include "ec/flash_seq.h"
#include "ec/host.h"
#include "platform/platform.h"
#include "screen/fields.h"
#include "screen/screen.h"

namespace velmorak {

namespace {

const uint16_t DRAIN_PASSES = 10;       // start-up drain of 62h and 60h ...
const uint16_t DRAIN_WAIT_MS = 100;     // ... 100 ms apart
const uint16_t KBC_SETTLE_MS = 100;     // after the read of 60h, before ADh
const uint16_t FLASH_ENTER_MS = 5000;   // after ADh, before CMD_FLASH_ENTER
const uint16_t CLOSE_WAIT_MS = 100;     // after CMD_FLASH_EXIT
const uint16_t RESTORE_WAIT_MS = 5000;  // before the restore

}  // namespace

void StartRun() {
    crit_handler_install();
    chg_cursor(0);
}

void StartMachine(uint8_t* version, uint8_t* project) {
    DisableIrq1();
    DisableIrq12();
    LearnMouseIf();
    StartupDrain();
    GetVersion(version);
    GetProjectName(project);
}

// No status port is read. Empties whatever a device left in its output
// buffer before the program started.
void StartupDrain() {
    for (uint16_t pass = 0; pass < DRAIN_PASSES; ++pass) {
        port_read(EC_DATA_PORT);
        port_read(KBC_DATA_PORT);
        wait_ms(DRAIN_WAIT_MS);
    }
}

void StepDigit(const char* digit) {
    con_goto(STATUS_COL, STATUS_ROW);
    con_write(digit);
}

int16_t EnterFlashMode(int16_t mskbdfg) {
    StepDigit("0");
    if (mskbdfg == 0) DisableKbd();
    StepDigit("1");
    if (mskbdfg == 0) DisableMouse();
    StepDigit("2");
    port_read(KBC_DATA_PORT);
    wait_ms(KBC_SETTLE_MS);
    sendcmd64(KBC_CMD_DISABLE_KBD_IF);
    StepDigit("3");
    wait_ms(FLASH_ENTER_MS);
    sendcmd(CMD_FLASH_ENTER);
    if (!EcHung) EcInFlash = 1;
    return ReadSpiID();
}

// An EC taken as hung in its flash mode is waited for once more, so that a
// busy one is not left in its flash mode; whether it takes the command then
// or not, EcHung stays set: the pass before went unanswered.
void LeaveFlashMode() {
    if (EcHung && EcInFlash && EcWaitInput(EC_EXIT_PAUSES))
        port_write(EC_CMD_PORT, CMD_FLASH_EXIT);
    else
        sendcmd(CMD_FLASH_EXIT);
    wait_ms(CLOSE_WAIT_MS);
    sendcmd64(KBC_CMD_ENABLE_KBD_IF);
}

// The keyboard is told to scan again while IRQ1 is still masked (EnableKbd
// takes its answer from 60h itself), and IRQ1 is unmasked only after that.
// Whatever the mouse left in the controller (packets it kept while IRQ12
// was masked, its answer to F5h) is read first: with IRQ12 masked it would
// hold back every key after the program ends; a mouse found reporting is
// told to report again. IRQ12 goes back to how it was found, so a mouse
// driver gets its interrupts again, from a packet's first byte. DOS's
// critical-error handler comes back last.
void RestoreMachine() {
    con_goto(FINAL_COL, FINAL_ROW);
    wait_ms(RESTORE_WAIT_MS);
    EnableKbd();
    SettleMouse();
    RestoreIrq12();
    EnableIrq1();
    EndRun();
}

void EndRun() {
    con_set_fg(CLEAR_FG);
    con_set_bg(CLEAR_BG);
    chg_cursor(1);
    crit_handler_restore();
}

}  // namespace velmorak
