// The longest a run may take in virtual time, from its waits: the fixed
// pauses of the run, every bounded device wait at its bound when the device
// may never answer, and the devices' own pace otherwise.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "sim/faults.h"
#include "sim/timing.h"
#include "tests/invariants/invariants.h"

namespace velmorak_invariants {

namespace {

constexpr uint64_t kAccessUs = 1;  // every port access
// The 1 ms pause after a failed poll at its longest: two 976.5625 us ticks
// when an AT BIOS serves it (the emulated PC), 1 ms hosted, about 1.03 ms
// by the refresh toggle when the BIOS refuses the wait.
constexpr uint64_t kPauseUs = 1954;

// Keyboard controller waits (polls, each followed by a pause when it fails).
constexpr uint64_t kIbfPolls = 150'000;    // OBFEmpty
constexpr uint64_t kReplyPolls = 10'000;   // reply wait of F5h/F4h
constexpr uint64_t kCmd64Pauses = 20'001;  // sendcmd64
constexpr uint64_t kAttempts = 3;
constexpr uint64_t kHoldPolls = 100;    // the prompt's mouse-interface commands
constexpr uint64_t kMouseDrain = 256;   // 60h reads of one drain of mouse bytes
constexpr uint64_t kQuietPolls = 2048;  // the drain of a mouse told to stop, at most
constexpr uint64_t kQuietPauses = 20;   // ... which ends after 20 pauses without a mouse byte

// EC waits.
constexpr uint64_t kReadPauses = 3'000;      // readbyte
constexpr uint64_t kIbfRunOut = 16'000'000;  // back-to-back polls before the EC counts as hung
// In flash mode a send that ran out of its polls pauses this many times
// more, and so does the wait for the EC before the next attempt.
constexpr uint64_t kBusyPauses = 60'000;
constexpr uint64_t kExitPauses = 5'000;    // CMD_FLASH_EXIT to an EC taken as hung
constexpr uint64_t kReplyPauses = 98'304;  // readbyte's pauses in one reply, in all
constexpr uint64_t kBlockBytes = 65'536;
constexpr uint64_t kMaxAttempts = 11;
constexpr uint64_t kMaxErases = 12;
constexpr uint64_t kIdentityBytes = 16;
constexpr uint64_t kTailPauses = 20;  // the wait for each byte of an over-long reply
constexpr uint64_t kPages = kBlockBytes / 256;

// The slowest the EC may be under a timing profile: the top of each of
// its ranges.
struct Pace {
    uint64_t take_us, offer_us, ident_us, page_us, erase_ms;
};
Pace pace_of(sim::EcTiming t) {
    const sim::EcPace& p = sim::timing_profile(t).pace;
    const uint64_t offer = p.late_percent > 0 ? std::max<uint64_t>(p.late_max, 1) : 1;
    return {p.take_max, offer, p.ident_max, p.page_max, p.erase_max_ms};
}

// Bytes an identity read takes of a reply: up to 16, then the rest of a
// longer one with its "$".
uint64_t identity_reads(const std::string& reply) {
    return kIdentityBytes + (reply.size() + 1 > 16 ? reply.size() + 1 - 16 : 0);
}

// Replies of a run: the two identity replies, the maker code and the
// read-back of each attempt.
constexpr uint64_t kReplies = 3 + kMaxAttempts;

uint64_t polls_us(uint64_t polls) {
    return polls * (kAccessUs + kPauseUs);
}

// Faults that leave every Block's read-back as it was programmed: on a
// machine that carries no other, the first attempt verifies.
constexpr std::string_view kVerifyIntact[] = {
    "kbd-silent", "mouse-silent", "kbc-stuck",         "mouse-stream", "stale-ec",
    "stale-kbd",  "read-error",   "bios-wait-refused", "read-short",
};

// The pauses readbyte makes for a reply byte offered `us` after the host's
// last read: none when it is there at the next look (1 us later), else one
// per millisecond still to go (each pause lasts 1 ms at least).
uint64_t pauses_for(uint64_t us) {
    return us <= kAccessUs ? 0 : (us - kAccessUs + 999) / 1000;
}

// Program and verify passes the run may make of its Block: one when
// nothing can spoil the read-back, one more than the passes verify-fail
// spoils, and all eleven under any other fault (one the bound does not know
// among them, and a program instruction fixed apart from the maker code).
// An EC slower than readbyte waits, or than a read-back's pauses in all,
// leaves every read-back unanswered, and one that hangs or holds its input
// buffer may leave an attempt so: the second such attempt gives the Block
// up, and attempts that fail verification come besides. An EC slow within
// both waits spoils nothing.
uint64_t attempts_of(const sim::Config& cfg, uint64_t offer_us) {
    bool other = false;
    bool unanswered = false;
    for (const sim::NamedFault& f : sim::named_faults()) {
        const std::string_view name = f.name;
        if (!f.injected(cfg) || name == "verify-fail") continue;
        if (name == "ec-slow") {
            const uint64_t p = pauses_for(offer_us);
            if (p >= kReadPauses || kBlockBytes * p > kReplyPauses) unanswered = true;
            continue;
        }
        if (name == "ec-hang" || name == "ec-busy") {
            unanswered = true;
            continue;
        }
        if (std::find(std::begin(kVerifyIntact), std::end(kVerifyIntact), name) ==
            std::end(kVerifyIntact))
            other = true;
    }
    // A chip that takes a program instruction of its own, whatever its
    // maker code, may refuse the one the host chooses.
    if (other || cfg.spi_program != sim::SpiProgram::by_maker) return kMaxAttempts;
    if (unanswered) return std::min<uint64_t>(kMaxAttempts, uint64_t(cfg.verify_fail) + 2);
    return std::min<uint64_t>(kMaxAttempts, uint64_t(cfg.verify_fail) + 1);
}

}  // namespace

bool waits_without_bios(const sim::Config& cfg) {
    return cfg.bios_wait == sim::Config::BiosWait::Refused || (cfg.pic_slave & 0x01) != 0 ||
           (cfg.pic_master & 0x04) != 0;
}

bool ticks_stopped(const sim::Config& cfg) {
    return (cfg.pic_master & 0x01) != 0;
}

bool ec_kept_in_flash_mode(const sim::Config& cfg) {
    const bool exit_swallowed = cfg.ec_lost && cfg.ec_lost->every;
    return cfg.ec_owns_kbc_ms >= 0 && (cfg.ec_hang >= 0 || exit_swallowed);
}

uint64_t time_bound_us(const sim::Config& given) {
    if (given.key_source) return UINT64_MAX;
    // An EC that may keep the controller in its flash mode for good leaves
    // every controller command after the flash run to wait out its bounds,
    // as a stuck controller does.
    sim::Config cfg = given;
    if (ec_kept_in_flash_mode(cfg)) cfg.kbc_stuck = true;

    // Keyboard controller: its input buffer stays full 50 us after a write,
    // the devices answer 3 ms after their command byte. A stuck controller
    // costs one bound: the first input-buffer wait that runs out (the
    // start's 100 polls for a controller stuck from the start, AEh's 20,001
    // pauses for one the EC keeps in its flash mode), after which every
    // wait looks once; a device command that is never written gets no
    // reply wait. So every wait is costed as on a controller that takes
    // its bytes, plus that one bound.
    const uint64_t stuck_once = !cfg.kbc_stuck    ? 0
                                : given.kbc_stuck ? polls_us(kHoldPolls)
                                                  : polls_us(kCmd64Pauses);
    const uint64_t obf = polls_us(3);
    const bool kbd_quiet = cfg.kbd_silent;
    // A mouse interface found disabled holds the mouse's answers back; a
    // controller that takes no D4h gives the byte after it to the keyboard,
    // whose answer is none of the mouse's.
    const bool mouse_quiet = cfg.mouse_silent || (cfg.kbc_command_byte & 0x20) || cfg.kbc_basic;
    const uint64_t reply_kbd = kbd_quiet ? polls_us(kReplyPolls) : polls_us(6);
    const uint64_t reply_mouse = mouse_quiet ? polls_us(kReplyPolls) : polls_us(6);
    const uint64_t drain = (kMouseDrain + 1) * 2 * kAccessUs;
    const uint64_t disable_kbd = kAttempts * (obf + kAccessUs + reply_kbd);
    const uint64_t disable_mouse = kAttempts * (2 * obf + 2 * kAccessUs + reply_mouse) + drain;
    const uint64_t enable_kbd = kAttempts * obf + kAccessUs + reply_kbd;
    const uint64_t cmd64 = polls_us(3) + kAccessUs;
    // An EC that is the controller too keeps it busy a while after
    // CMD_FLASH_EXIT: AEh waits for it (sendcmd64's bound at most), and a
    // lost AEh leaves EnableKbd's OBFEmpty to wait out the rest.
    const uint64_t owned =
        cfg.ec_owns_kbc_ms >= 0
            ? polls_us(std::min<uint64_t>(uint64_t(cfg.ec_owns_kbc_ms), kIbfPolls))
            : 0;
    // The mouse: the start reads the command byte (a drain, 20h, A7h and
    // A8h with their input-buffer waits, the wait for 20h to be taken and
    // the one for its answer). The prompt stops a mouse found reporting
    // (D4h F5h and a drain to the quiet after its answer), holds mouse
    // bytes back (A7h, its wait, a drain) and lets them through again
    // (A8h); while it waits it drains and pauses each poll, and sees the
    // struck key within one more. The restore drains, stops the mouse or
    // drains it to the quiet, and tells it to report again (D4h F4h) and
    // waits for the answer.
    // Only a mouse that streams is found reporting and stopped: it gives
    // what the controller's FIFO and its own buffer keep, then the rest of
    // a packet on the wire and its answer, then 20 ms of quiet.
    const uint64_t hold_wait = polls_us(3) + kAccessUs;
    const uint64_t quiet_bytes = cfg.kbc_mouse_fifo + 16 + 4 + 1;
    const uint64_t quiet =
        std::min(polls_us(kQuietPolls) + kQuietPolls * kAccessUs,
                 polls_us(kQuietPauses + 4 * 2 + 3) + quiet_bytes * 2 * kAccessUs);
    const uint64_t stop = cfg.mouse_streams() ? 2 * hold_wait + quiet : 0;
    const uint64_t learn = drain + 3 * hold_wait + 2 * polls_us(kHoldPolls);
    const uint64_t prompt = stop + 3 * hold_wait + 2 * drain + polls_us(1);
    const uint64_t settle = drain + (stop ? stop + 2 * hold_wait + polls_us(kHoldPolls) : 0);
    const uint64_t mouse_hold = learn + (cfg.key ? prompt : 0) + settle + stuck_once;

    // EC: a reply byte comes ec_slow_ms after the host emptied the output
    // buffer, plus the profile's few microseconds, and readbyte pauses once
    // for each millisecond of that past its next look; an EC that may not
    // answer at all costs readbyte its whole wait. Every Block pass sends
    // and reads its 65,536 bytes, as many passes as the faults allow. An
    // identity reply starts up to ident_us late; one that runs past 16
    // bytes is read to its "$", and the wait for a byte that does not come
    // there costs 20 pauses once.
    const Pace pace = pace_of(cfg.ec_timing);
    const uint64_t offer_us = pace.offer_us + uint64_t(cfg.ec_slow_ms) * 1000;
    const uint64_t attempts = attempts_of(cfg, offer_us);
    const uint64_t read_dead = polls_us(kReadPauses) + 2 * kAccessUs;
    uint64_t read_one =
        cfg.ec_absent ? 2 * kAccessUs : polls_us(pauses_for(offer_us)) + 2 * kAccessUs;
    read_one = std::min(read_one, read_dead);
    const uint64_t identity = identity_reads(cfg.ec_version) + identity_reads(cfg.ec_project);
    const uint64_t late_start =
        2 * std::min(polls_us(pace.ident_us / 1000 + 1), read_dead) + 2 * polls_us(kTailPauses + 1);
    // A Block given up after its last attempt is erased once more.
    const uint64_t erases = attempts < kMaxAttempts ? attempts : kMaxErases;
    // Each attempt after the first reads the maker code again; a read-back
    // pauses kReplyPauses at most in all.
    const uint64_t reads = identity + attempts;
    const uint64_t read_back =
        std::min(kBlockBytes * read_one, polls_us(kReplyPauses + 1) + kBlockBytes * 2 * kAccessUs);
    const uint64_t sends = 2 + 2 + attempts * (5 + kBlockBytes + 2) + erases * 5 + 1;
    const uint64_t send_one = pace.take_us + 2 * kAccessUs;  // polls while the EC takes a byte
    const uint64_t erase_ms =
        cfg.erase_ms_fixed || pace.erase_ms == 0 ? cfg.erase_ms : pace.erase_ms;
    const uint64_t erase_hold = erases * erase_ms * 1000;
    const uint64_t page_hold = attempts * kPages * pace.page_us;
    // An EC that stops taking bytes in its flash mode: a send runs out its
    // polls and pauses, the wait for the EC before the Block's next attempt
    // too, and CMD_FLASH_EXIT is waited for; each reply there (the maker
    // code, a read-back) may cost readbyte's wait once. An absent one costs
    // the polls once, before the flash mode.
    const uint64_t busy_send = kIbfRunOut * kAccessUs + polls_us(kBusyPauses);
    uint64_t run_out = cfg.ec_absent ? kIbfRunOut * kAccessUs : 0;
    if (cfg.ec_hang >= 0)
        run_out =
            busy_send + polls_us(kBusyPauses) + polls_us(kExitPauses) + 2 * attempts * read_dead;
    // ec-busy: each hold is waited out, or cut short by the waits' bounds,
    // once or at every command it hits; CMD_FLASH_EXIT may find the EC busy.
    const uint64_t holds = cfg.ec_busy ? (cfg.ec_busy->every ? erases + 2 * attempts + 4 : 1) : 0;
    const uint64_t busy =
        cfg.ec_busy ? holds * uint64_t(cfg.ec_busy->ms) * 1000 + polls_us(kExitPauses) : 0;
    // A reply byte made late, or a lost byte that leaves a reply unsent,
    // costs at most one wait of readbyte in each reply it hits: the rest of
    // that reply is not waited for.
    const auto hits = [](const std::optional<sim::EcGlitch>& g) -> uint64_t {
        return g ? (g->every ? kReplies : 1) : 0;
    };
    const uint64_t late =
        cfg.ec_late ? hits(cfg.ec_late) * std::min(polls_us(cfg.ec_late->ms + 1), read_dead) : 0;
    const uint64_t lost = hits(cfg.ec_lost) * read_dead;

    // Fixed pauses: the start-up drain, the flash run's 100 ms and 5000 ms,
    // the 100 ms after CMD_FLASH_EXIT, the restore's 5000 ms; the struck key
    // of the project prompt comes 200 ms into its wait. Served by the BIOS
    // (or by the interval timer)
    // they last up to a tick (977 us) longer; counted in BIOS ticks of
    // 54.9 ms when the BIOS refuses the wait, 100 ms lasts up to 3 ticks and
    // 5000 ms up to 93.
    // With IRQ0 masked the tick count stands still: those waits count the
    // interval timer's counts instead, about 0.21% over (100.212 ms,
    // 5010.5 ms).
    const bool by_ticks = waits_without_bios(cfg) && !ticks_stopped(cfg);
    const bool by_timer = waits_without_bios(cfg) && ticks_stopped(cfg);
    const uint64_t wait100 = by_ticks ? 3 * 54'925 : by_timer ? 100'300 : 100'000 + 977;
    const uint64_t wait5000 = by_ticks ? 93 * 54'925 : by_timer ? 5'011'000 : 5'000'000 + 977;
    const uint64_t fixed = 10 * (2 * kAccessUs + wait100) + (kAccessUs + wait100) + wait5000 +
                           wait100 + wait5000 + (cfg.key ? 200'000 : 0) + 64 * kAccessUs;

    const uint64_t total = fixed + disable_kbd + disable_mouse + enable_kbd + 2 * cmd64 + owned +
                           mouse_hold + reads * read_one + attempts * read_back + late_start +
                           sends * send_one + erase_hold + page_hold + run_out + busy + late + lost;
    return total + total / 50 + 1'000'000;
}

}  // namespace velmorak_invariants
