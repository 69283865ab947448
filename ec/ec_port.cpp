// The EC's host port pair: byte primitives and the two identity reads.
#include "ec/host.h"
#include "platform/platform.h"

namespace velmorak {

int16_t EcHung = 0;
int16_t EcInFlash = 0;
int16_t EcSilent = 0;
// The pauses readbyte made in the current reply (EC_REPLY_PAUSES).
static uint32_t ReplyPauses = 0;

void reset_ec_state() {
    EcHung = 0;
    EcInFlash = 0;
    EcSilent = 0;
    ReplyPauses = 0;
    MouseIfOff = 0;
    MouseOn = 0;
    KbcHung = 0;
    Irq12Off = 1;
}

// ---------------------------------------------------------------- byte primitives

// EcInputEmpty, senddata and readbyte are inline in ec/host.h: they run
// once for every byte of a Block.

// The first look at the status was readbyte's, so this pauses before it
// looks again: 3,000 pauses and 3,001 looks in all, as one loop would make.
// An EC that let one byte of a reply run out this wait is not waited for
// again in that reply: a read-back of 65,536 bytes from an EC that stopped
// answering would otherwise take 55 hours.
void AwaitEcOutput() {
    if (EcSilent) return;
    uint16_t count = 1;
    for (;;) {
        if (count > EC_READ_PAUSES || ReplyPauses == EC_REPLY_PAUSES) {
            EcSilent = 1;
            return;
        }
        ++ReplyPauses;
        wait_ms(1);
        if (port_read(EC_CMD_PORT) & STATUS_OBF) return;
        ++count;
    }
}

// Out of line: it runs only once the back-to-back polls ran out, or where
// the block loop and the end wait for an EC taken as hung.
int16_t EcWaitInput(uint16_t pauses) {
    for (uint16_t n = 0; n < pauses; ++n) {
        wait_ms(1);
        if (!(port_read(EC_CMD_PORT) & STATUS_IBF)) return 1;
    }
    return 0;
}

// Out of the per-byte loops, which call it only for a byte the EC has not
// taken by the first look. Before the flash mode (the identity reads) an EC
// that takes nothing for 16 s is absent or dead: no pauses.
int16_t EcInputBusy() {
    if (!(port_poll(EC_CMD_PORT, STATUS_IBF, EC_IBF_POLL_LIMIT - 1) & STATUS_IBF)) return 1;
    if (EcInFlash && EcWaitInput(EC_BUSY_PAUSES)) return 1;
    EcHung = 1;
    return 0;
}

void sendcmd(int16_t cmd) {
    if (EcInputEmpty()) port_write(EC_CMD_PORT, (uint8_t)cmd);
}

void SendReplyCmd(int16_t cmd) {
    if (!EcInputEmpty()) return;
    for (uint16_t n = 0; n < EC_DRAIN_MAX; ++n) {
        // The EC offers its next byte a few microseconds after the host took
        // one: once a byte was taken, the buffer counts as empty only after
        // EC_DRAIN_LOOKS more looks. An empty buffer at the first look costs
        // nothing more.
        uint8_t st = port_read(EC_CMD_PORT);
        for (uint16_t look = 0; n > 0 && !(st & STATUS_OBF) && look < EC_DRAIN_LOOKS; ++look)
            st = port_read(EC_CMD_PORT);
        if (!(st & STATUS_OBF)) break;
        port_read(EC_DATA_PORT);
    }
    EcSilent = 0;
    ReplyPauses = 0;
    port_write(EC_CMD_PORT, (uint8_t)cmd);
}

// ---------------------------------------------------------------- identity

// The rest of a reply that did not end within EC_IDENTITY_MAX bytes, up to
// and with its "$": read and thrown away, or it would stay in the EC's
// output buffer and be taken as the next reply (a project name read as
// empty, the flash maker code read as "$"). Bytes are taken only while they
// keep coming: one that is not there after EC_REPLY_TAIL_PAUSES ends it, and
// so does the EC_REPLY_TAIL_MAX-th, for an EC that streams and never sends
// its "$" (the next reply's command drains what it still offers).
static void DiscardReplyTail() {
    if (EcHung || EcSilent) return;
    for (uint16_t n = 0; n < EC_REPLY_TAIL_MAX; ++n) {
        uint16_t pauses = 0;
        while (!(port_read(EC_CMD_PORT) & STATUS_OBF)) {
            if (++pauses > EC_REPLY_TAIL_PAUSES) return;
            wait_ms(1);
        }
        if (port_read(EC_DATA_PORT) == EC_REPLY_END) return;
    }
}

// Stores every byte as it comes (00h included) until a "$" or the 16th byte;
// the zero byte goes over the "$", or behind the 16th byte.
static void ReadIdentity(uint8_t cmd, uint8_t* str) {
    SendReplyCmd(cmd);
    uint16_t pos = 0;
    for (uint16_t n = 0; n < EC_IDENTITY_MAX; ++n) {
        str[pos] = (uint8_t)readbyte();
        if (str[pos] == EC_REPLY_END) {
            str[pos] = 0;
            return;
        }
        ++pos;
    }
    str[pos] = 0;
    DiscardReplyTail();
}

void GetVersion(uint8_t* str) {
    ReadIdentity(CMD_GET_VERSION, str);
}

void GetProjectName(uint8_t* str) {
    ReadIdentity(CMD_GET_PROJECT, str);
}

}  // namespace velmorak
