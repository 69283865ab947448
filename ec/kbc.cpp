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

// The device's answer to F5h/F4h: read it to empty the output buffer, never
// look at it. 1 when it came.
static int16_t ReplyWait() {
    for (uint16_t poll = 0; poll < KBC_REPLY_POLLS; ++poll) {
        if (port_read(KBC_CMD_PORT) & STATUS_OBF) {
            port_read(KBC_DATA_PORT);
            return 1;
        }
        wait_ms(1);
    }
    return 0;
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

void DrainMouseBytes() {
    for (uint16_t n = 0; n < KBC_MOUSE_DRAIN_MAX; ++n) {
        const uint8_t mouse_byte = STATUS_OBF | STATUS_AUXB;
        if ((port_read(KBC_CMD_PORT) & mouse_byte) != mouse_byte) return;
        port_read(KBC_DATA_PORT);
    }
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

// Once the controller has taken A7h no further mouse byte enters its output
// buffer, so one drain leaves it free for the keyboard.
void HoldMouse() {
    if (InputEmptySoon()) {
        port_write(KBC_CMD_PORT, KBC_CMD_DISABLE_AUX_IF);
        InputEmptySoon();
    }
    DrainMouseBytes();
}

void ReleaseMouse() {
    if (InputEmptySoon()) port_write(KBC_CMD_PORT, KBC_CMD_ENABLE_AUX_IF);
}

// ---------------------------------------------------------------- device commands

void DisableKbd() {
    for (uint16_t attempt = 0; attempt < KBC_DEVICE_ATTEMPTS; ++attempt) {
        if (!OBFEmpty()) continue;
        port_write(KBC_DATA_PORT, DEV_DISABLE);
        if (ReplyWait()) return;
    }
}

void DisableMouse() {
    for (uint16_t attempt = 0; attempt < KBC_DEVICE_ATTEMPTS; ++attempt) {
        if (OBFEmpty()) port_write(KBC_CMD_PORT, KBC_CMD_WRITE_AUX);
        if (!OBFEmpty()) continue;
        port_write(KBC_DATA_PORT, DEV_DISABLE);
        if (ReplyWait()) return;
    }
}

// Unlike DisableKbd, F4h is not sent again when no answer comes: only an
// input buffer that never empties leads to a second attempt.
void EnableKbd() {
    for (uint16_t attempt = 0; attempt < KBC_DEVICE_ATTEMPTS; ++attempt) {
        if (!OBFEmpty()) continue;
        port_write(KBC_DATA_PORT, DEV_ENABLE);
        ReplyWait();
        return;
    }
}

}  // namespace velmorak
