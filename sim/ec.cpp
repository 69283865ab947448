// The EC at 62h/66h and the serial NOR flash behind it.
//
// Normal mode: CMD_GET_VERSION and CMD_GET_PROJECT answer with the
// configured bytes and "$"; CMD_FLASH_ENTER enters the flash mode. Flash
// mode: CMD_FLASH_ID, _ERASE, _PROGRAM, _READ and _EXIT. Any other command
// byte (the identity commands in flash mode included) is taken and ignored,
// and so is a data byte at 62h outside a program pass; both are recorded as
// protocol errors of the program, as is a byte written while the input
// buffer is still full (it is lost) and a command that leaves part of the
// last reply unread. A command byte at 66h ends any sequence in progress:
// the rest of a program pass or of a reply is dropped, but for the reply
// byte already in the output buffer or on its way there, which a real
// output buffer keeps until it is read, however late it comes.
//
// Timing. IBF stays set from a host byte until the EC has taken it, and
// through a page program and a Block erase; a reply byte is offered some
// time after the host emptied the output buffer, plus the ec-slow delay.
// The profiles (Config::ec_timing) are the rows of the table below (the
// one place their figures are written): how long a host byte takes to be
// taken, how often and how late a reply byte is offered after the host's
// read, how late an identity reply starts, how long a 256-byte page and a
// Block erase hold the input buffer; every time drawn uniformly from its
// range per byte, page or erase by a splitmix64 generator seeded with
// Config::ec_timing_seed. instant takes 1 us for everything, no page time
// and an erase of exactly erase_ms.
//
// Why these figures:
// - The EC's firmware serves the host interface from its main loop or its
//   interrupt on an 8051-class core at some tens of MHz: picking up a byte
//   from the input register and acting on it costs a few microseconds when
//   the loop is idle and tens of microseconds when it is busy with keyboard
//   scanning, battery or thermal work. The host polls every 1 us (one bus
//   access), so "a few" means the host sees IBF set a few polls per byte.
// - A reply byte is put into the output register by the same loop. The host
//   looks at the status 1 us after its read; in typical the EC is mostly
//   there first, in slow it often is not, and readbyte then pauses 1 ms.
//   Each late byte costs the host 1 ms: about 3.3 s per verify pass in
//   typical, 33 s in slow.
// - An identity reply comes from the firmware's command dispatcher, which
//   runs between other tasks: its first byte is late by milliseconds.
// - Serial NOR flash programs a page of 256 bytes at a time. Datasheets of
//   common parts (Winbond W25Q: page program tPP typ 0.7 ms, max 3 ms;
//   Macronix MX25L: typ 0.6 to 1.4 ms, max 3 to 5 ms) give the range; the
//   EC holds its input buffer full while the page programs, after every
//   256th data byte of a program pass. SST's word program (AAI) writes
//   2 bytes in about 10 us each; the page model is kept for it too, which
//   costs about the same per 256 bytes.
// - A 64 KB Block erase: W25Q tBE2 typ 150 ms, max 2 s; MX25L typ 0.4 to
//   0.7 s, max 2 s. typical draws from the typical values, slow from the
//   range up to the datasheets' maximum. The EC keeps IBF set through it.
// - instant is the model every device test and the fault matrix's timed
//   rows are written against: each byte 1 us, an erase of exactly erase_ms,
//   nothing for a page. Config::erase_ms_fixed (velmorak-sim --erase-ms)
//   makes every profile's erase last exactly erase_ms, so a given erase
//   time means the same thing under every profile.
//
// What each profile costs a clean flash of one Block: README.md, "EC
// timing profiles".
#include <algorithm>

#include "sim/impl.h"

namespace sim {

// ---------------------------------------------------------------- pace
namespace {

// clang-format off
constexpr TimingProfile kProfiles[] = {
    //                                                          take     late %, us    page        erase ms    identity
    {EcTiming::instant, "instant", "every byte 1 us, no page time, a Block erase of exactly --erase-ms (600 ms)",
                                                               {1, 1,   0, 1, 1,    0, 0,       0, 0,       0, 0}},
    {EcTiming::typical, "typical", "the data sheets' typical figures, an EC at its usual pace",
                                                               {3, 20,  5, 2, 8,    600, 900,   150, 500,   1000, 3000}},
    {EcTiming::slow, "slow", "up to the data sheets' maxima, an EC busy with other work",
                                                               {10, 60, 50, 2, 40,  1500, 3000, 1000, 2000, 5000, 30000}},
};
// clang-format on

}  // namespace

std::span<const TimingProfile> timing_profiles() {
    return kProfiles;
}

// Looked up for every byte the EC takes or offers: the rows stand in the
// order of EcTiming's values.
constexpr bool in_enum_order() {
    for (size_t i = 0; i < std::size(kProfiles); ++i)
        if (static_cast<size_t>(kProfiles[i].timing) != i) return false;
    return true;
}
static_assert(in_enum_order());

const TimingProfile& timing_profile(EcTiming t) {
    const size_t i = static_cast<size_t>(t);
    return kProfiles[i < std::size(kProfiles) ? i : 0];
}

std::string timing_profile_names() {
    std::string s;
    for (size_t i = 0; i < std::size(kProfiles); ++i) {
        if (i > 0) s += i + 1 == std::size(kProfiles) ? " or " : ", ";
        s += kProfiles[i].name;
    }
    return s;
}

std::optional<EcTiming> parse_ec_timing(std::string_view name) {
    for (const TimingProfile& p : kProfiles)
        if (name == p.name) return p.timing;
    return std::nullopt;
}

const char* ec_timing_name(EcTiming t) {
    return timing_profile(t).name;
}

// A uniform draw from [lo, hi] (splitmix64; the small bias of the modulo
// does not matter here). instant never draws: its ranges are single values.
uint64_t Machine::Impl::ec_draw(uint64_t lo, uint64_t hi) {
    if (hi <= lo) return lo;
    rng += 0x9E3779B97F4A7C15ULL;
    uint64_t z = rng;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return lo + z % (hi - lo + 1);
}

// How long the EC takes to pick up a host byte.
uint64_t Machine::Impl::ec_take_us() {
    const EcPace& p = ec_pace(cfg.ec_timing);
    return ec_draw(p.take_min, p.take_max);
}

// How long after the host's read (or after the command was taken) the next
// reply byte is offered, the ec-slow delay included.
uint64_t Machine::Impl::ec_offer_us() {
    const EcPace& p = ec_pace(cfg.ec_timing);
    uint64_t us = EC_IBF_US;
    if (p.late_percent > 0 && ec_draw(1, 100) <= p.late_percent)
        us = ec_draw(p.late_min, p.late_max);
    return us + static_cast<uint64_t>(cfg.ec_slow_ms) * 1000;
}

// ---------------------------------------------------------------- reset
void Machine::Impl::ec_reset() {
    ec.flash_mode = false;
    ec.hung = false;
    ec.ibf_until = 0;
    ec.obf_full = false;
    ec.obf = 0;
    ec.data_latch = 0;
    ec.cmd_flag = false;
    ec.reply = Ec::Reply::none;
    ec.text.clear();
    ec.reply_pos = ec.reply_left = 0;
    ec.offer_at = 0;
    ec.cmd = 0;
    ec.nargs = ec.need = 0;
    ec.prog_left = ec.prog_addr = ec.prog_start = 0;
    ec.prog_takes = ec.prog_faulty = false;
    ec.passes = 0;
    ec.flash_bytes = 0;
    ec.commands.clear();
    ec.dropped = 0;
    ec.extra = -1;
    ec.late_left = UINT32_MAX;
    ec.lost_left = 0;
    ec.extra_done = ec.late_done = ec.lost_done = ec.busy_done = false;
    ec.held = -1;
    ec.flash_reads = 0;
    // An absent EC's ports float: its status never changes.
    ec.status = cfg.ec_absent ? FLOATING_BUS : 0;
    ec.status_until = cfg.ec_absent ? NEVER : 0;
    // stale-ec: a reply nobody read before the program started, its first
    // byte in the output buffer. Like any reply, a new command ends the rest
    // of it, but not the byte already in the buffer.
    if (!cfg.stale_ec.empty()) {
        ec.obf_full = true;
        ec.obf = cfg.stale_ec[0];
        ec.reply = Ec::Reply::text;
        ec.text.assign(cfg.stale_ec.begin() + 1, cfg.stale_ec.end());
        ec.reply_left = static_cast<uint32_t>(ec.text.size());
    }
    rng = cfg.ec_timing_seed;
}

// ---------------------------------------------------------------- output buffer
// ec_update, ec_read_status and ec_read_data are inline in sim/impl.h: the
// host reads the EC's status for every byte of a Block and on every poll.

// A reply's first byte comes once the EC has taken its command (or last
// argument) and as late as any later byte would, plus `late_us`.
uint64_t Machine::Impl::ec_first_offer(uint64_t late_us) {
    return std::max(ec.ibf_until, now + ec_offer_us()) + late_us;
}

void Machine::Impl::ec_start_reply(std::string bytes, uint64_t late_us) {
    ec.reply = Ec::Reply::text;
    ec.text = std::move(bytes);
    ec.reply_pos = 0;
    ec.reply_left = static_cast<uint32_t>(ec.text.size());
    ec.offer_at = ec_first_offer(late_us);
    ec_arm_late(ec.cmd);
}

// ---------------------------------------------------------------- hiccups
// Whether a hiccup hits this taking of `cmd`: the first time only, or every
// time for the every-pass form.
bool Machine::Impl::ec_glitch_hits(const std::optional<EcGlitch>& g, bool& done, uint8_t cmd) {
    if (!g || g->cmd != cmd || (done && !g->every)) return false;
    done = true;
    return true;
}

// A reply of `cmd` has just started: ec-late picks its Nth byte. The first
// is late from the start; a later one when the host has read the one before.
void Machine::Impl::ec_arm_late(uint8_t cmd) {
    ec.late_left = UINT32_MAX;
    if (!cfg.ec_late || cfg.ec_late->n == 0 || cfg.ec_late->n > ec.reply_left) return;
    if (!ec_glitch_hits(cfg.ec_late, ec.late_done, cmd)) return;
    ec.late_left = ec.reply_left - (cfg.ec_late->n - 1);
    if (ec.reply_left == ec.late_left) ec_late_offer();
}

void Machine::Impl::ec_late_offer() {
    ec.offer_at += static_cast<uint64_t>(cfg.ec_late->ms) * 1000;
    ec.late_left = UINT32_MAX;
}

// ec-extra: the unasked byte, once the command's argument bytes are in and
// its reply has been read (ec_update calls this when no reply byte is left).
void Machine::Impl::ec_offer_extra() {
    if (ec.need > ec.nargs) return;
    ec.obf = static_cast<uint8_t>(ec.extra);
    ec.obf_full = true;
    ec.extra = -1;
}

// ec-busy: the EC goes on with other work once it has taken the command and
// its argument bytes, and takes nothing meanwhile. The reply it owes comes
// after that.
void Machine::Impl::ec_hold_busy(uint8_t cmd) {
    if (ec.hung || !ec_glitch_hits(cfg.ec_busy, ec.busy_done, cmd)) return;
    ec.ibf_until = std::max(ec.ibf_until, now + static_cast<uint64_t>(cfg.ec_busy->ms) * 1000);
}

// ---------------------------------------------------------------- input buffer
// Whether the EC takes the byte just written: not while its input buffer is
// still full (the byte is lost), never once it hangs.
bool Machine::Impl::ec_take(bool is_cmd) {
    if (ec.hung || now < ec.ibf_until) {
        ++ec.dropped;
        return false;
    }
    ec.ibf_until = now + ec_take_us();
    ec.cmd_flag = is_cmd;
    if (ec.flash_mode) {
        ++ec.flash_bytes;
        // ec-hang: the EC takes this byte and then nothing ever again.
        if (cfg.ec_hang >= 0 && ec.flash_bytes >= static_cast<uint64_t>(cfg.ec_hang))
            ec.hung = true;
    }
    return true;
}

void Machine::Impl::ec_write(uint8_t v, bool is_cmd) {
    if (cfg.ec_absent) return;
    ec.status_until = 0;
    if (!ec_take(is_cmd)) {
        guest_error(is_cmd ? "ec-ibf-cmd" : "ec-ibf-data", true,
                    is_cmd ? PORT_EC_CMD : PORT_EC_DATA, v,
                    ec.hung ? "written to an EC that takes no input (lost)"
                            : "written while the EC's input buffer is full (lost)");
        return;
    }
    const bool argument = is_cmd && ec.need > ec.nargs;
    if (is_cmd) ec.commands.push_back(v);
    // ec-lost: taken, and nothing comes of it.
    if ((argument || !is_cmd) && ec.lost_left > 0 && --ec.lost_left == 0) return;
    if (argument) {
        ec_argument(v);
    } else if (is_cmd) {
        ec_command(v);
    } else {
        ec_data(v);
    }
}

// ---------------------------------------------------------------- commands
void Machine::Impl::ec_command(uint8_t v) {
    // A new command ends whatever was in progress. Reply bytes still in the
    // output buffer or still to come were not read: the host lost its place.
    // The byte in the buffer stays there; so does the one on its way (a
    // late one too), which arrives at its time. The rest of the reply is
    // dropped.
    ec_update();
    if (!ec.obf_full && ec.reply_left > 0 && ec.held < 0) {
        ec.held = ec.reply == Ec::Reply::text ? static_cast<uint8_t>(ec.text[ec.reply_pos])
                                              : flash[ec.reply_pos % flash.size()];
        ec.held_at = ec.offer_at;
    }
    const uint32_t unread = ec.reply_left + (ec.obf_full ? 1u : 0u);
    if (unread > 0)
        guest_error(
            "ec-unread-reply", true, PORT_EC_CMD, v,
            "EC command while " + std::to_string(unread) + " byte(s) of its last reply are unread");
    if (ec.prog_left > 0)
        guest_error("ec-short-program", true, PORT_EC_CMD, v,
                    "EC command while the program pass still expects " +
                        std::to_string(ec.prog_left) + " data bytes");
    ec.prog_left = 0;
    ec.reply_left = 0;
    ec.reply = Ec::Reply::none;
    ec.cmd = v;
    ec.nargs = ec.need = 0;
    ec.extra = -1;
    ec.late_left = UINT32_MAX;
    ec.lost_left = ec_glitch_hits(cfg.ec_lost, ec.lost_done, v) ? cfg.ec_lost->n : 0;
    // An unasked byte is offered once the EC has taken the command, or
    // behind its reply; ec_update holds it back while argument bytes or
    // reply bytes are due.
    if (ec_glitch_hits(cfg.ec_extra, ec.extra_done, v)) {
        ec.extra = cfg.ec_extra->byte;
        ec.offer_at = std::max(ec.offer_at, ec.ibf_until);
    }

    const EcPace& pace = ec_pace(cfg.ec_timing);
    const bool takes_arguments =
        ec.flash_mode && (v == EC_FLASH_ERASE || v == EC_FLASH_PROGRAM || v == EC_FLASH_READ);
    if (!takes_arguments) ec_hold_busy(v);
    bool known = true;
    if (!ec.flash_mode) {
        switch (v) {
            case EC_GET_VERSION:
                ec_start_reply(cfg.ec_version + char(EC_REPLY_END),
                               ec_draw(pace.ident_min, pace.ident_max));
                break;
            case EC_GET_PROJECT:
                ec_start_reply(cfg.ec_project + char(EC_REPLY_END),
                               ec_draw(pace.ident_min, pace.ident_max));
                break;
            case EC_FLASH_ENTER:
                ec.flash_mode = true;
                ec_flash_seen = true;
                change_files_once();
                if (cfg.ec_hang == 0) ec.hung = true;
                break;
            default:
                known = false;
                break;
        }
    } else {
        switch (v) {
            case EC_FLASH_ID: {
                const bool first = ec_id_reads++ == 0;
                const uint8_t id = first && cfg.flash_id_once ? *cfg.flash_id_once : cfg.spi_id;
                ec_start_reply(std::string(1, static_cast<char>(id)), 0);
                break;
            }
            case EC_FLASH_ERASE:
            case EC_FLASH_PROGRAM:
                ec.need = 4;
                break;
            case EC_FLASH_READ:
                ec.need = 1;
                break;
            case EC_FLASH_EXIT:
                ec.flash_mode = false;
                if (cfg.ec_owns_kbc_ms >= 0)
                    kbc.back_at = now + static_cast<uint64_t>(cfg.ec_owns_kbc_ms) * 1000;
                break;
            default:
                known = false;
                break;
        }
    }
    if (!known)
        guest_error(ec.flash_mode ? "ec-unknown-flash-cmd" : "ec-unknown-cmd", true, PORT_EC_CMD, v,
                    ec.flash_mode ? "command the EC does not know in its flash mode (ignored)"
                                  : "command the EC does not know in its normal mode (ignored)");
}

void Machine::Impl::ec_argument(uint8_t v) {
    ec.args[ec.nargs++] = v;
    if (ec.nargs < ec.need) return;
    ec.need = ec.nargs = 0;
    ec_hold_busy(ec.cmd);

    if (ec.cmd == EC_FLASH_READ) {
        uint32_t start = (static_cast<uint32_t>(v) * BLOCK_BYTES) % flash.size();
        ++counts.reads[block_of(start)];
        ec.reply = Ec::Reply::flash;
        ec.reply_pos = start;
        ec.reply_left = BLOCK_BYTES;
        ec.offer_at = ec_first_offer(0);
        ec_arm_late(ec.cmd);
        return;
    }
    // The serial-flash instruction: opcode and a 24-bit address, high byte
    // first. Addresses beyond the chip wrap, as the chip ignores the bits.
    uint8_t op = ec.args[0];
    uint32_t addr = (static_cast<uint32_t>(ec.args[1]) << 16 | ec.args[2] << 8 | ec.args[3]) %
                    static_cast<uint32_t>(flash.size());
    uint32_t block = block_of(addr);
    if (ec.cmd == EC_FLASH_ERASE) {
        ++counts.erases[block];
        if (op != SPI_BLOCK_ERASE) return;  // the chip knows no other erase here
        if (!cfg.spi_protected)
            std::fill(flash.begin() + block * BLOCK_BYTES,
                      flash.begin() + (block + 1) * BLOCK_BYTES, 0xFF);
        const EcPace& pace = ec_pace(cfg.ec_timing);
        const uint64_t ms = cfg.erase_ms_fixed || pace.erase_max_ms == 0
                                ? cfg.erase_ms
                                : ec_draw(pace.erase_min_ms, pace.erase_max_ms);
        if (!ec.hung) ec.ibf_until = std::max(ec.ibf_until, now + ms * 1000);
        return;
    }
    // CMD_FLASH_PROGRAM: the EC counts BLOCK_BYTES data bytes itself.
    ++counts.programs[block];
    program_pass[block].clear();
    ec.prog_left = BLOCK_BYTES;
    ec.prog_addr = ec.prog_start = addr;
    ec.prog_takes = op == chip_program_op && !cfg.spi_protected;
    ec.prog_faulty = ec.passes < cfg.verify_fail;
    ++ec.passes;
}

// ---------------------------------------------------------------- program data
// NOR programming only clears bits: new = old AND data. A stuck bit stays 1.
// Every 256th byte of a pass completes a page, which the chip then programs
// while the EC holds its input buffer full.
void Machine::Impl::ec_data(uint8_t v) {
    if (ec.prog_left == 0) {
        guest_error("ec-stray-data", true, PORT_EC_DATA, v,
                    "data byte outside a program pass (ignored)");
        return;
    }
    --ec.prog_left;
    program_pass[block_of(ec.prog_start)].push_back(v);
    if ((BLOCK_BYTES - ec.prog_left) % PAGE_BYTES == 0 && !ec.hung) {
        const EcPace& pace = ec_pace(cfg.ec_timing);
        if (pace.page_max > 0) ec.ibf_until += ec_draw(pace.page_min, pace.page_max);
    }
    uint32_t a = ec.prog_addr;
    ec.prog_addr = a + 1 == flash.size() ? 0 : a + 1;
    if (!ec.prog_takes) return;
    if (chip_byte_program && (a - ec.prog_start) % PAGE_BYTES != 0) return;
    uint8_t next = static_cast<uint8_t>(flash[a] & (v | stuck_mask[a]));
    if (ec.prog_faulty && a == ec.prog_start) next ^= VERIFY_FAIL_BIT;
    flash[a] = next;
}

}  // namespace sim
