// The EC at 62h/66h and the serial NOR flash behind it.
//
// Normal mode: CMD_GET_VERSION and CMD_GET_PROJECT answer with the
// configured bytes and "$"; CMD_FLASH_ENTER enters the flash mode; every
// other byte is taken and ignored. Flash mode: CMD_FLASH_ID, _ERASE,
// _PROGRAM, _READ and _EXIT; identity commands are ignored there.
//
// The EC takes each host byte EC_IBF_US after it was written (IBF stays set
// that long) and holds IBF for the whole erase of a Block. A reply byte is
// offered as soon as the host has emptied the output buffer, plus the
// ec-slow delay. A command byte at 66h ends any sequence in progress: the
// rest of a program pass or of a read-back is dropped.
#include "sim/impl.h"

namespace sim {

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
}

// ---------------------------------------------------------------- output buffer
// The one status recomputation: offers the next reply byte when it is due.
void Machine::Impl::ec_update() {
    if (ec.obf_full || ec.reply_left == 0 || now < ec.offer_at || ec.hung) return;
    if (ec.reply == Ec::Reply::text) {
        ec.obf = static_cast<uint8_t>(ec.text[ec.reply_pos]);
    } else {
        ec.obf = flash[(ec.reply_pos) % flash.size()];
    }
    ++ec.reply_pos;
    --ec.reply_left;
    ec.obf_full = true;
}

uint8_t Machine::Impl::ec_read_status() {
    if (cfg.ec_absent) return FLOATING_BUS;
    ec_update();
    uint8_t st = 0;
    if (ec.obf_full) st |= EC_ST_OBF;
    if (ec.hung || now < ec.ibf_until) st |= EC_ST_IBF;
    if (ec.cmd_flag) st |= EC_ST_CMD;
    return st;
}

uint8_t Machine::Impl::ec_read_data() {
    if (cfg.ec_absent) return FLOATING_BUS;
    ec_update();
    if (ec.obf_full) {
        ec.obf_full = false;
        ec.data_latch = ec.obf;
        // The EC sees the empty buffer by the next access.
        ec.offer_at = now + EC_IBF_US + static_cast<uint64_t>(cfg.ec_slow_ms) * 1000;
    }
    return ec.data_latch;  // an empty buffer reads its last byte again
}

void Machine::Impl::ec_start_reply(std::string bytes) {
    ec.reply = Ec::Reply::text;
    ec.text = std::move(bytes);
    ec.reply_pos = 0;
    ec.reply_left = static_cast<uint32_t>(ec.text.size());
    ec.offer_at = now + EC_IBF_US + static_cast<uint64_t>(cfg.ec_slow_ms) * 1000;
}

// ---------------------------------------------------------------- input buffer
// Whether the EC takes the byte just written: not while its input buffer is
// still full (the byte is lost), never once it hangs.
bool Machine::Impl::ec_take(bool is_cmd) {
    if (ec.hung || now < ec.ibf_until) {
        ++ec.dropped;
        return false;
    }
    ec.ibf_until = now + EC_IBF_US;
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
    if (!ec_take(is_cmd)) return;
    if (is_cmd) {
        ec.commands.push_back(v);
        if (ec.need > ec.nargs) {
            ec_argument(v);
        } else {
            ec_command(v);
        }
    } else {
        ec_data(v);
    }
}

// ---------------------------------------------------------------- commands
void Machine::Impl::ec_command(uint8_t v) {
    // A new command ends whatever was in progress.
    ec.prog_left = 0;
    ec.reply_left = 0;
    ec.reply = Ec::Reply::none;
    ec.cmd = v;
    ec.nargs = ec.need = 0;

    if (!ec.flash_mode) {
        switch (v) {
            case EC_GET_VERSION:
                ec_start_reply(cfg.ec_version + char(EC_REPLY_END));
                break;
            case EC_GET_PROJECT:
                ec_start_reply(cfg.ec_project + char(EC_REPLY_END));
                break;
            case EC_FLASH_ENTER:
                ec.flash_mode = true;
                ec_flash_seen = true;
                if (cfg.ec_hang == 0) ec.hung = true;
                break;
            default:
                break;
        }
        return;
    }
    switch (v) {
        case EC_FLASH_ID:
            ++ec_id_reads;
            ec_start_reply(std::string(1, static_cast<char>(cfg.spi_id)));
            break;
        case EC_FLASH_ERASE:
        case EC_FLASH_PROGRAM:
            ec.need = 4;
            break;
        case EC_FLASH_READ:
            ec.need = 1;
            break;
        case EC_FLASH_EXIT:
            ec.flash_mode = false;
            break;
        default:
            break;
    }
}

void Machine::Impl::ec_argument(uint8_t v) {
    ec.args[ec.nargs++] = v;
    if (ec.nargs < ec.need) return;
    ec.need = ec.nargs = 0;

    if (ec.cmd == EC_FLASH_READ) {
        uint32_t start = (static_cast<uint32_t>(v) * BLOCK_BYTES) % flash.size();
        ++counts.reads[block_of(start)];
        ec.reply = Ec::Reply::flash;
        ec.reply_pos = start;
        ec.reply_left = BLOCK_BYTES;
        ec.offer_at = now + EC_IBF_US + static_cast<uint64_t>(cfg.ec_slow_ms) * 1000;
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
        std::fill(flash.begin() + block * BLOCK_BYTES, flash.begin() + (block + 1) * BLOCK_BYTES,
                  0xFF);
        if (!ec.hung) ec.ibf_until = now + static_cast<uint64_t>(cfg.erase_ms) * 1000;
        return;
    }
    // CMD_FLASH_PROGRAM: the EC counts BLOCK_BYTES data bytes itself.
    ++counts.programs[block];
    ec.prog_left = BLOCK_BYTES;
    ec.prog_addr = ec.prog_start = addr;
    ec.prog_takes = op == chip_program_op;
    ec.prog_faulty = ec.passes < cfg.verify_fail;
    ++ec.passes;
}

// ---------------------------------------------------------------- program data
// NOR programming only clears bits: new = old AND data. A stuck bit stays 1.
void Machine::Impl::ec_data(uint8_t v) {
    if (ec.prog_left == 0) return;  // a data byte outside a program pass
    --ec.prog_left;
    uint32_t a = ec.prog_addr;
    ec.prog_addr = a + 1 == flash.size() ? 0 : a + 1;
    if (!ec.prog_takes) return;
    uint8_t next = static_cast<uint8_t>(flash[a] & (v | stuck_mask[a]));
    if (ec.prog_faulty && a == ec.prog_start) next ^= VERIFY_FAIL_BIT;
    flash[a] = next;
}

}  // namespace sim
