// The 8042 keyboard controller: its input-buffer wait, controller commands,
// and the three device commands to the keyboard and mouse behind it. Every
// wait here is bounded and pauses 1 ms after each poll that fails; when a
// bound runs out the routine carries on as if the device were ready.
#include "ec/host.h"
#include "platform/platform.h"

namespace velmorak {

// ---------------------------------------------------------------- handshake

int16_t OBFEmpty() {
    for (uint16_t group = 0; group < KBC_IBF_POLL_GROUPS; ++group) {
        for (uint16_t poll = 0; poll < KBC_IBF_POLLS_PER_GROUP; ++poll) {
            if (!(port_read(KBC_CMD_PORT) & STATUS_IBF)) return 1;
            wait_ms(1);
        }
    }
    return 0;
}

int16_t MouseIfOff = 0;

// An answer from the keyboard or the controller (`from` 0) or from the mouse
// (`from` STATUS_AUXB), within `polls` polls: the byte, or -1 when none came.
// A byte of the other device (a mouse packet behind the keyboard's answer,
// the keyboard's answer behind the mouse's) is read and dropped, as one of
// the polls and without a pause, since the next byte may already wait.
static int16_t ReplyWait(uint8_t from, uint16_t polls) {
    for (uint16_t poll = 0; poll < polls; ++poll) {
        const uint8_t st = port_read(KBC_CMD_PORT);
        if (st & STATUS_OBF) {
            const uint8_t b = port_read(KBC_DATA_PORT);
            if ((st & STATUS_AUXB) == from) return b;
        } else {
            wait_ms(1);
        }
    }
    return -1;
}

void sendcmd64(int16_t cmd) {
    int16_t count = 0;
    while (port_read(KBC_CMD_PORT) & STATUS_IBF) {
        ++count;
        wait_ms(1);
        if (count > KBC_CMD_PAUSES) break;
    }
    port_write(KBC_CMD_PORT, (uint8_t)cmd);
}

// ---------------------------------------------------------------- mouse bytes

// Reads 60h while the status shows every bit of `bits`, at most
// KBC_MOUSE_DRAIN_MAX times.
static void DrainOutput(uint8_t bits) {
    for (uint16_t n = 0; n < KBC_MOUSE_DRAIN_MAX; ++n) {
        if ((port_read(KBC_CMD_PORT) & bits) != bits) return;
        port_read(KBC_DATA_PORT);
    }
}

void DrainMouseBytes() {
    DrainOutput(STATUS_OBF | STATUS_AUXB);
}

// The input-buffer wait of the two mouse-interface commands: 1 once it is
// empty, 0 after KBC_HOLD_POLLS polls. Short, unlike OBFEmpty and sendcmd64,
// so that a controller that takes nothing does not keep the prompt waiting
// minutes; such a controller gets neither command.
static int16_t InputEmptySoon() {
    for (uint16_t poll = 0; poll < KBC_HOLD_POLLS; ++poll) {
        if (!(port_read(KBC_CMD_PORT) & STATUS_IBF)) return 1;
        wait_ms(1);
    }
    return 0;
}

// Whether the controller's mouse interface is enabled, before anything else
// is asked of it. Whatever waits in its output buffer is read first (the
// start-up drain would throw it away in any case). A mouse byte that comes
// through within KBC_MOUSE_LOOK_MS shows the interface enabled; otherwise
// the command byte is read (20h), the mouse held back (A7h) while its
// answer comes, and let through again (A8h) when it was enabled. A
// controller that takes no command or gives no answer leaves the interface
// taken as enabled.
void LearnMouseIf() {
    MouseIfOff = 0;
    uint16_t pauses = 0;
    for (uint16_t n = 0; n < KBC_MOUSE_DRAIN_MAX && pauses < KBC_MOUSE_LOOK_MS; ++n) {
        const uint8_t st = port_read(KBC_CMD_PORT);
        if (st & STATUS_OBF) {
            port_read(KBC_DATA_PORT);
            if (st & STATUS_AUXB) return;
        } else {
            wait_ms(1);
            ++pauses;
        }
    }
    if (!InputEmptySoon()) return;
    port_write(KBC_CMD_PORT, KBC_CMD_READ_CB);
    if (!InputEmptySoon()) return;
    port_write(KBC_CMD_PORT, KBC_CMD_DISABLE_AUX_IF);
    const int16_t cb = ReplyWait(0, KBC_HOLD_POLLS);
    if (cb >= 0 && (cb & KBC_CB_AUX_OFF)) {
        MouseIfOff = 1;
    } else if (InputEmptySoon()) {
        port_write(KBC_CMD_PORT, KBC_CMD_ENABLE_AUX_IF);
    }
}

// Once the controller has taken A7h no further mouse byte enters its output
// buffer, so one drain leaves it free for the keyboard. A mouse interface
// that was found disabled is left so: neither command is sent.
void HoldMouse() {
    if (!MouseIfOff && InputEmptySoon()) {
        port_write(KBC_CMD_PORT, KBC_CMD_DISABLE_AUX_IF);
        InputEmptySoon();
    }
    DrainMouseBytes();
}

void ReleaseMouse() {
    if (!MouseIfOff && InputEmptySoon()) port_write(KBC_CMD_PORT, KBC_CMD_ENABLE_AUX_IF);
}

// ---------------------------------------------------------------- device commands

void DisableKbd() {
    for (uint16_t attempt = 0; attempt < KBC_DEVICE_ATTEMPTS; ++attempt) {
        if (!OBFEmpty()) continue;
        port_write(KBC_DATA_PORT, DEV_DISABLE);
        if (ReplyWait(0, KBC_REPLY_POLLS) >= 0) return;
    }
}

// A byte written to the mouse enables the controller's mouse interface; one
// that was found disabled is disabled again.
void DisableMouse() {
    for (uint16_t attempt = 0; attempt < KBC_DEVICE_ATTEMPTS; ++attempt) {
        if (OBFEmpty()) port_write(KBC_CMD_PORT, KBC_CMD_WRITE_AUX);
        if (!OBFEmpty()) continue;
        port_write(KBC_DATA_PORT, DEV_DISABLE);
        if (ReplyWait(STATUS_AUXB, KBC_REPLY_POLLS) >= 0) break;
    }
    if (MouseIfOff && InputEmptySoon()) port_write(KBC_CMD_PORT, KBC_CMD_DISABLE_AUX_IF);
}

// Unlike DisableKbd, F4h is not sent again when no answer comes: only an
// input buffer that never empties leads to a second attempt.
void EnableKbd() {
    for (uint16_t attempt = 0; attempt < KBC_DEVICE_ATTEMPTS; ++attempt) {
        if (!OBFEmpty()) continue;
        port_write(KBC_DATA_PORT, DEV_ENABLE);
        ReplyWait(0, KBC_REPLY_POLLS);
        return;
    }
}

}  // namespace velmorak
