// The 8042 keyboard controller: its input-buffer wait, controller commands,
// and the three device commands to the keyboard and mouse behind it. Every
// wait here is bounded and pauses 1 ms after each poll that fails; when a
// bound runs out the routine carries on as if the device were ready, and
// the controller's later input-buffer waits of the run look only once.
#include "ec/host.h"
#include "platform/platform.h"

namespace velmorak {

// ---------------------------------------------------------------- handshake

int16_t KbcHung = 0;

// The wait for the controller's input buffer: up to `polls` polls, 1 ms
// after each that fails. Once one such wait of the run ran out, the
// controller is taken as stuck: later waits look once and do not pause, so
// a stuck controller costs the run one bound, not one for every command.
static int16_t InputEmpty(uint32_t polls) {
    for (uint32_t poll = 0;;) {
        if (!(port_read(KBC_CMD_PORT) & STATUS_IBF)) return 1;
        if (KbcHung) return 0;
        wait_ms(1);
        if (++poll == polls) break;
    }
    KbcHung = 1;
    return 0;
}

int16_t OBFEmpty() {
    return InputEmpty((uint32_t)KBC_IBF_POLL_GROUPS * KBC_IBF_POLLS_PER_GROUP);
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
    InputEmpty(KBC_CMD_PAUSES + 1);
    port_write(KBC_CMD_PORT, (uint8_t)cmd);
}

// ---------------------------------------------------------------- mouse bytes

int16_t MouseOn = 0;

// Reads 60h while the status shows every bit of `bits`, at most
// KBC_MOUSE_DRAIN_MAX times; gives how many bytes it read.
static uint16_t DrainOutput(uint8_t bits) {
    uint16_t n = 0;
    for (; n < KBC_MOUSE_DRAIN_MAX; ++n) {
        if ((port_read(KBC_CMD_PORT) & bits) != bits) break;
        port_read(KBC_DATA_PORT);
    }
    return n;
}

void DrainMouseBytes() {
    DrainOutput(STATUS_OBF | STATUS_AUXB);
}

// The input-buffer wait of the mouse-interface commands: short, unlike
// OBFEmpty and sendcmd64, so that a controller that takes nothing does not
// keep the prompt waiting minutes; such a controller gets no command.
static int16_t InputEmptySoon() {
    return InputEmpty(KBC_HOLD_POLLS);
}

// Reads every byte the controller gives until no mouse byte has come for
// KBC_MOUSE_LOOK_MS (a packet's bytes come about 1 ms apart, the answer to
// a command a few ms after it), at most KBC_QUIET_POLLS polls; a keyboard
// byte among them is dropped.
static void DrainQuiet() {
    uint16_t still = 0;
    for (uint16_t n = 0; n < KBC_QUIET_POLLS && still < KBC_MOUSE_LOOK_MS; ++n) {
        const uint8_t st = port_read(KBC_CMD_PORT);
        if (st & STATUS_OBF) {
            port_read(KBC_DATA_PORT);
            if (st & STATUS_AUXB) still = 0;
        } else {
            wait_ms(1);
            ++still;
        }
    }
}

// A byte for the mouse (D4h, then `cmd` at 60h), each once the input
// buffer is empty; 1 when both went.
static int16_t ToMouse(uint8_t cmd) {
    if (!InputEmptySoon()) return 0;
    port_write(KBC_CMD_PORT, KBC_CMD_WRITE_AUX);
    if (!InputEmptySoon()) return 0;
    port_write(KBC_DATA_PORT, cmd);
    return 1;
}

// Stops a reporting mouse without tearing a packet: told F5h, it finishes
// the packet on the wire and answers (behind what it kept, or in front of
// it), and everything up to the quiet after its answer is read.
static void QuietMouse() {
    if (ToMouse(DEV_DISABLE)) DrainQuiet();
}

// Asks the mouse whether it reports (D4h E9h) rather than waiting for a
// packet, which a mouse lying still never sends. Its answer, FAh and three
// status bytes, may come behind packet bytes or among them (a controller
// may put it in front of the packet bytes it keeps), so the last four mouse
// bytes are held to the answer's shape after each one: FAh, a status with
// bits 7 and 3 clear, a resolution of 0 to 3. A mouse found reporting is
// stopped at once, so no later read of 60h takes part of a packet. No such
// answer among KBC_MOUSE_DRAIN_MAX mouse bytes, or no mouse byte within
// KBC_HOLD_POLLS polls (no mouse, or FEh and no more), counts as a mouse
// that does not report; a key among the bytes is dropped.
static void AskMouse() {
    if (!ToMouse(MOUSE_CMD_STATUS)) return;
    uint32_t w = 0;  // the last four mouse bytes, the latest lowest
    for (uint16_t n = 0; n < KBC_MOUSE_DRAIN_MAX; ++n) {
        const int16_t b = ReplyWait(STATUS_AUXB, KBC_HOLD_POLLS);
        if (b < 0) return;
        w = w << 8 | (uint8_t)b;
        const uint8_t status = (uint8_t)(w >> 16);
        if ((uint8_t)(w >> 24) == DEV_ACK && !(status & MOUSE_ST_ZERO) &&
            (uint8_t)(w >> 8) <= MOUSE_RES_MAX) {
            if (status & MOUSE_ST_REPORTING) {
                MouseOn = 1;
                QuietMouse();
            }
            return;
        }
    }
}

// Whether the controller's mouse interface is enabled, before anything else
// is asked of it, and then, through an enabled one, whether the mouse
// reports (AskMouse). Whatever waits in its output buffer is read first
// (the start-up drain would throw it away in any case). A mouse byte that
// comes through within KBC_MOUSE_LOOK_MS shows the interface enabled;
// otherwise the command byte is read (20h), the mouse held back (A7h)
// while its answer comes, and let through again (A8h) when it was enabled.
// A byte that comes before the controller took 20h is a key (or the
// mouse's), never the answer: it is dropped. A controller that takes no
// command leaves the interface taken as enabled; one that takes 20h and
// gives no answer leaves it taken as disabled, without A8h, as it may have
// been, and its mouse is not asked.
void LearnMouseIf() {
    MouseIfOff = 0;
    MouseOn = 0;
    uint16_t pauses = 0;
    for (uint16_t n = 0; n < KBC_MOUSE_DRAIN_MAX && pauses < KBC_MOUSE_LOOK_MS; ++n) {
        const uint8_t st = port_read(KBC_CMD_PORT);
        if (st & STATUS_OBF) {
            port_read(KBC_DATA_PORT);
            if (st & STATUS_AUXB) {
                // A controller that takes nothing is learnt here too (D4h's
                // short wait): else the first command to find it stuck would
                // be the keyboard's, 150 s.
                AskMouse();
                return;
            }
        } else {
            wait_ms(1);
            ++pauses;
        }
    }
    if (!InputEmptySoon()) return;
    port_write(KBC_CMD_PORT, KBC_CMD_READ_CB);
    for (uint16_t poll = 0;; ++poll) {
        const uint8_t st = port_read(KBC_CMD_PORT);
        if (!(st & STATUS_IBF)) break;
        if (poll == KBC_HOLD_POLLS) {
            KbcHung = 1;
            return;
        }
        if (st & STATUS_OBF)
            port_read(KBC_DATA_PORT);
        else
            wait_ms(1);
    }
    port_write(KBC_CMD_PORT, KBC_CMD_DISABLE_AUX_IF);
    const int16_t cb = ReplyWait(0, KBC_HOLD_POLLS);
    if (cb < 0 || (cb & KBC_CB_AUX_OFF)) {
        MouseIfOff = 1;
    } else if (InputEmptySoon()) {
        port_write(KBC_CMD_PORT, KBC_CMD_ENABLE_AUX_IF);
        AskMouse();
    }
}

// Once the controller has taken A7h no further mouse byte enters its output
// buffer (but from a controller that keeps a FIFO of them: the prompt reads
// those while it waits). A mouse found reporting was stopped at the start,
// so no packet is left half read. Then whatever waits in the output buffer
// is read, keys typed before the prompt among them. A mouse interface that
// was found disabled is left so: neither command is sent.
void HoldMouse() {
    if (!MouseIfOff) {
        if (InputEmptySoon()) {
            port_write(KBC_CMD_PORT, KBC_CMD_DISABLE_AUX_IF);
            InputEmptySoon();
        }
    }
    DrainOutput(STATUS_OBF);
}

void ReleaseMouse() {
    if (!MouseIfOff && InputEmptySoon()) port_write(KBC_CMD_PORT, KBC_CMD_ENABLE_AUX_IF);
}

// The end of the run: mouse bytes are read, and a mouse found reporting
// (stopped at the start) is read to the quiet and told to report again
// (D4h F4h), its answer read here: the first byte its driver gets begins a
// packet. A controller that took no command cannot be told anything: its
// mouse is left as it is.
void SettleMouse() {
    DrainMouseBytes();
    if (!MouseOn || MouseIfOff || KbcHung) return;
    DrainQuiet();
    if (ToMouse(DEV_ENABLE)) ReplyWait(STATUS_AUXB, KBC_HOLD_POLLS);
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
    DrainOutput(STATUS_OBF | STATUS_AUXB);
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
