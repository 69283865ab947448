#include "tests/invariants/invariants.h"

#include <algorithm>
#include <sstream>
#include <string_view>

#include "tests/invariants/restore_check.h"
#include "tests/support/cp437_text.h"

namespace velmorak_invariants {

using testsupport::cp437_bytes;

namespace {

// ---------------------------------------------------------------- the machine's names
constexpr uint16_t kPicMaster = 0x21;
constexpr uint16_t kPicSlave = 0xA1;
constexpr uint8_t kIrq1 = 0x02;
constexpr uint8_t kIrq12 = 0x10;
constexpr uint8_t kGetVersion = 0x93;
constexpr uint8_t kGetProject = 0x92;
constexpr uint8_t kFlashId = 0x04;
constexpr uint32_t kStallMs = 60000;  // the longest stall that costs one attempt at most
constexpr uint32_t kBlock = 65536;

constexpr std::string_view kCompletely = "Flash Completely !";
constexpr std::string_view kError = "Flash Error !";
constexpr std::string_view kTurnOff = "Please Turn Off Your System !";
constexpr std::string_view kCannotOpen = "Can not open file !";
constexpr std::string_view kOversize = "The ROM file size is over 64K.";
constexpr std::string_view kPrompt =
    "The project name of ROM file is different with system. Continue(Y/N)? n";
constexpr std::string_view kNotCorrect = "ROM file is not correct !";

// Every text that belongs on the status line and nowhere else.
constexpr std::string_view kStatusTexts[] = {kCompletely, kError,      kCannotOpen,   kOversize,
                                             kPrompt,     kNotCorrect, "Program....", "Verify...."};
// What the status line may hold after a run that did not flash.
constexpr std::string_view kNotFlashedTexts[] = {kCannotOpen, kOversize, kPrompt, kNotCorrect, ""};

constexpr uint8_t attr(uint8_t fg, uint8_t bg) {
    return uint8_t(bg << 4 | fg);
}

bool text_at(sim::Console& c, int col, int row, std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        int x = col + int(i);
        if (x > sim::Console::kCols || c.cell(x, row).ch != uint8_t(text[i])) return false;
    }
    return true;
}

bool attr_at(sim::Console& c, int col, int row, size_t len, uint8_t a) {
    for (size_t i = 0; i < len; ++i)
        if (c.cell(col + int(i), row).attr != a) return false;
    return true;
}

std::string cells(sim::Console& c, int col, int row, int len) {
    std::string s;
    for (int x = col; x < col + len && x <= sim::Console::kCols; ++x)
        s.push_back(char(c.cell(x, row).ch));
    return s;
}

bool contains(const std::vector<uint8_t>& hay, std::string_view needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end(),
                       [](uint8_t a, char b) { return a == uint8_t(b); }) != hay.end();
}

std::string hex(unsigned v) {
    std::ostringstream o;
    o << std::hex << std::uppercase << v << "h";
    return o.str();
}

// ---------------------------------------------------------------- the main screen
// The rows as the user reads them; the main screen's rows 4 to 9 are the
// information screen's or the logo screen's.
constexpr const char* kTopRows[] = {
    "╔══════════════════════════════════════════════════════════════════════════════╗",
    "║  Flash Memory Download Utility for EC ITE8512S    Revision : 1.5  2009/12/17 ║",
    "╠══════════════════════════════════════════════════════════════════════════════╣",
};
constexpr const char* kInfoRows[] = {
    "║  File Name :                           Project Name :                        ║",
    "║  Check Sum :                           Old ITE Ver  :                        ║",
    "║                                        Update Ver   :                        ║",
    "║  Erase Blocks ∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙                                               ║",
    "║  Program Data ∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙                                               ║",
    "║  Verify  Data ∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙∙         Flash Bytes  :                        ║",
};
constexpr const char* kLogoRows[] = {
    "║    ██▒   ██▒   ████████▒   ███████▒        ██▒       ████████▒   ████████▒   ║",
    "║    ██▒   ██▒   ██▒   ██▒   ██▒   ██▒      ████▒         ██▒      █▒          ║",
    "║    ██▒   ██▒   ████████▒   ██▒   ██▒     ██▒ ██▒        ██▒      ███████▒    ║",
    "║    ██▒   ██▒   ██▒         ██▒   ██▒    ████████▒       ██▒      █▒          ║",
    "║    ████████▒   ██▒         ███████▒    ██▒     ██▒      ██▒      ████████▒   ║",
    "║                                                                              ║",
};
constexpr const char* kBottomRows[] = {
    "║ ┌──────────────────────────────────────────────────────────────────────────┐ ║",
    "║ │░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░│ ║",
    "║ └──────────────────────────────────────────────────────────────────────────┘ ║",
    "║                                                                              ║",
    "╚══════════════════════════════════════════════════════════════════════════════╝",
};

// The cells the run writes after drawing the information screen, by row:
// the fields (each up to the next label or the frame), the block markers,
// the progress bar and the status line. Every other cell of rows 1 to 14
// keeps what the screen drew.
struct Span {
    int row, first, last;
};
constexpr Span kWritten[] = {
    {4, 16, 41}, {4, 57, 79}, {5, 16, 41}, {5, 57, 79}, {6, 56, 79}, {7, 17, 32},
    {8, 17, 32}, {9, 17, 32}, {9, 57, 79}, {11, 4, 77}, {13, 4, 79},
};

bool written(int col, int row) {
    for (const Span& s : kWritten)
        if (s.row == row && col >= s.first && col <= s.last) return true;
    return false;
}

// ---------------------------------------------------------------- the checks
class Checker {
  public:
    explicit Checker(const RunRecord& r)
        : r_(r), m_(*r.machine), t_(*r.trace), cfg_(m_.config()), con_(m_.console()) {}

    // No argument, or one that asks for the usage screen ("/?": no DOS file
    // name holds a '?').
    bool usage() const { return r_.args.empty() || r_.args[0].find('?') != std::string::npos; }

    std::vector<Violation> run() {
        if (usage()) {
            usage_path();
        } else {
            ec_ = ec_traffic(t_);
            kbc_ = kbc_traffic(t_);
            verdict();
            not_flashed();
            restore();
            mask_order();
            identity();
            one_hiccup();
            flashed_what_was_checked();
            one_stall();
            frame();
        }
        screen();
        time();
        ports();
        protocol();
        // The restore's checks strike a key: the last look at the machine.
        if (!usage())
            for (RestoreFault& f : check_restore(m_, t_)) fail(f.key ? 7 : 3, std::move(f.what));
        return std::move(v_);
    }

  private:
    void fail(int inv, std::string what) { v_.push_back({inv, std::move(what)}); }

    // An EC that stops taking bytes, or one busy past the send bound after an
    // identity command: the flasher takes it as hung from then on, and the
    // flash run's commands never reach it.
    bool ec_may_hang() const {
        const bool busy_identity =
            cfg_.ec_busy &&
            (cfg_.ec_busy->cmd == kGetVersion || cfg_.ec_busy->cmd == kGetProject) &&
            cfg_.ec_busy->ms >= 15000;
        return cfg_.ec_hang >= 0 || cfg_.ec_absent || busy_identity;
    }

    // 5: no argument, no port.
    void usage_path() {
        const sim::Stats& s = m_.stats();
        if (t_.accesses() != 0 || s.port_reads != 0 || s.port_writes != 0)
            fail(5, "usage path touched the ports: " + std::to_string(s.port_reads) + " reads, " +
                        std::to_string(s.port_writes) + " writes");
        if (r_.exit_status != 0)
            fail(5, "usage path ended with exit status " + std::to_string(r_.exit_status));
        sim::Console fresh;
        if (con_.start_line() != fresh.start_line() || con_.end_line() != fresh.end_line())
            fail(5, "usage path changed the cursor shape");
        if (!t_.key_waits().empty()) fail(5, "usage path waited for a key");
    }

    // 1: the verdict agrees with the exit status and with the flash.
    void verdict() {
        const bool completely = text_at(con_, 4, 13, kCompletely);
        const bool error = text_at(con_, 4, 13, kError);
        const bool turn_off = text_at(con_, 1, 15, kTurnOff);
        const int e = r_.exit_status;
        if (e < 0 || e > 2) fail(1, "exit status " + std::to_string(e) + " past the usage screen");
        if (completely && e != 0)
            fail(1, "\"Flash Completely !\" shown with exit status " + std::to_string(e));
        if (turn_off && e != 0)
            fail(1,
                 "\"Please Turn Off Your System !\" shown with exit status " + std::to_string(e));
        if (error && e != 1)
            fail(1, "\"Flash Error !\" shown with exit status " + std::to_string(e));
        if (e == 0) {
            if (!completely || !attr_at(con_, 4, 13, kCompletely.size(), attr(14, 1)))
                fail(1, "exit status 0 without \"Flash Completely !\" in 14 on 1 at (4, 13)");
            if (!turn_off || !attr_at(con_, 1, 15, kTurnOff.size(), attr(14, 0)))
                fail(1, "exit status 0 without the final line in 14 on 0 at (1, 15)");
        }
        if (e == 1 && (!error || !attr_at(con_, 4, 13, kError.size(), attr(12, 1))))
            fail(1, "exit status 1 without \"Flash Error !\" in 12 on 1 at (4, 13)");

        const std::vector<uint8_t>& flash = m_.flash();
        if (flash.size() != r_.initial_flash.size()) {
            fail(1, "the flash changed its size");
            return;
        }
        if (flash.size() > kBlock &&
            !std::equal(flash.begin() + kBlock, flash.end(), r_.initial_flash.begin() + kBlock))
            fail(1, "a Block other than Block 0 changed");
        if (completely || e == 0) {
            std::vector<uint8_t> file = r_.image;  // Block 0's part of the file
            if (r_.file_length > file.size())
                file.resize(size_t(std::min<uint64_t>(r_.file_length, kBlock)), 0x00);
            const std::vector<uint8_t> want = expected_block0(file);
            auto mis = std::mismatch(want.begin(), want.end(), flash.begin());
            if (mis.first != want.end())
                fail(1, "\"Flash Completely !\" but Block 0 differs from the padded image at " +
                            hex(unsigned(mis.first - want.begin())) + ": flash " +
                            hex(*mis.second) + ", image " + hex(*mis.first));
            whole_file_in_flash(flash);
        }
    }

    // 1: every byte of the file past Block 0 in the flash too: a file longer
    // than the flash, or one whose tail the flash does not hold, was not
    // flashed completely.
    void whole_file_in_flash(const std::vector<uint8_t>& flash) {
        const uint64_t length = std::max<uint64_t>(r_.image.size(), r_.file_length);
        if (length <= kBlock) return;
        if (length > flash.size()) {
            fail(1, "\"Flash Completely !\" for a file of " + std::to_string(length) +
                        " bytes, more than the flash holds");
            return;
        }
        for (uint64_t k = kBlock; k < length; ++k) {
            const uint8_t file = k < r_.image.size() ? r_.image[k] : 0x00;
            if (flash[k] == file) continue;
            fail(1, "\"Flash Completely !\" but the file's byte at " + hex(unsigned(k)) + " (" +
                        hex(file) + ") is not in the flash (" + hex(flash[k]) + ")");
            return;
        }
    }

    // 2: exit 2 sent nothing of the flash run.
    void not_flashed() {
        if (r_.exit_status != 2) return;
        if (ec_.entries != 0) fail(2, "exit status 2 but CMD_FLASH_ENTER was sent");
        for (uint8_t b : ec_.normal_commands)
            if (b != kGetVersion && b != kGetProject)
                fail(2, "exit status 2 but EC command " + hex(b) + " was sent");
        if (ec_.data_bytes_out != 0) fail(2, "exit status 2 but data bytes went to 62h");
        if (kbc_.disable_if != 0) fail(2, "exit status 2 but ADh was sent");
        if (kbc_.enable_if != 0) fail(2, "exit status 2 but AEh was sent");
        // A mouse found reporting may be stopped to be held whole; it must
        // report again after the run (invariant 3).
        if (kbc_.kbd_disable != 0) fail(2, "exit status 2 but the keyboard was told to stop");
        if (m_.flash() != r_.initial_flash) fail(2, "exit status 2 but the flash changed");
        const FlashCountsView fc(m_.flash_counts());
        if (fc.any()) fail(2, "exit status 2 but the EC erased, programmed or read the flash");
        if (m_.ec_flash_mode()) fail(2, "exit status 2 but the EC is in its flash mode");
        // What the devices themselves took, apart from what the trace shows.
        if (m_.ec_flash_commands_seen())
            fail(2, "exit status 2 but a flash-mode command reached the EC");
        for (uint8_t c : m_.kbc_commands())
            if (c == 0xAD) fail(2, "exit status 2 but the controller took ADh");

        const std::string line = cells(con_, 4, 13, 52);
        bool known = false;
        for (std::string_view t : kNotFlashedTexts) {
            std::string want(t.substr(0, std::min<size_t>(t.size(), 52)));
            want.resize(52, ' ');
            if (line == want) known = true;
        }
        if (!known) fail(2, "exit status 2 with status line \"" + line + "\"");
        if (!r_.image_exists && !text_at(con_, 4, 13, kCannotOpen))
            fail(2, "no image file, yet no \"Can not open file !\" at (4, 13)");
    }

    struct FlashCountsView {
        explicit FlashCountsView(const sim::FlashCounts& c) : c_(c) {}
        bool any() const {
            auto nz = [](const std::vector<uint32_t>& v) {
                return std::any_of(v.begin(), v.end(), [](uint32_t x) { return x != 0; });
            };
            return nz(c_.erases) || nz(c_.programs) || nz(c_.reads);
        }
        const sim::FlashCounts& c_;
    };

    // 3: the EC and the closing commands as the run leaves them; the rest
    // of the restore is check_restore's.
    void restore() {
        // An EC that hangs takes no CMD_FLASH_EXIT; one that loses an
        // argument byte of every erase takes the last one as the argument
        // it still waits for.
        const bool exit_swallowed = cfg_.ec_lost && cfg_.ec_lost->every;
        if (m_.ec_flash_mode() && cfg_.ec_hang < 0 && !exit_swallowed)
            fail(3, "EC left in its flash mode");

        const int e = r_.exit_status;
        if (e == 0 || e == 1) {
            // The closing commands undo exactly what the flash run did.
            if (kbc_.disable_if == 0) fail(3, "flash run ended without ADh having been sent");
            if (kbc_.last_enable_if < kbc_.first_disable_if) fail(3, "AEh not sent after ADh");
            if (!ec_may_hang()) {
                if (ec_.entries != 1)
                    fail(3, "CMD_FLASH_ENTER sent " + std::to_string(ec_.entries) + " times");
                if (ec_.exits != 1 || ec_.last_mode_flash)
                    fail(3, "CMD_FLASH_EXIT not sent after the last flash command");
            }
        }
    }

    // 3: IRQ1 masked from the start to the restore but for the key wait
    // (which touches no port but for reads of 60h), IRQ12 unmasked only by
    // the restore and only when found so, the keyboard told to scan before
    // IRQ1 is unmasked.
    void mask_order() {
        const auto& ops = t_.ops();
        int64_t last_master_write = -1;
        for (size_t i = 0; i < ops.size(); ++i)
            if (ops[i].write && ops[i].port == kPicMaster) last_master_write = int64_t(i);
        bool masked_once = false;
        bool masked = false;
        for (size_t i = 0; i < ops.size(); ++i) {
            const PortOp& op = ops[i];
            if (op.key_waits_before > 0 && !(masked_once && !masked))
                fail(3, "key awaited with IRQ1 masked");
            if (op.write && op.port == kPicSlave && !(op.value & kIrq12) &&
                ((cfg_.pic_slave & kIrq12) || !restoring(i)))
                fail(3, "IRQ12 unmasked (A1h written " + hex(op.value) + ")");
            if (op.write && op.port == kPicMaster) {
                masked = (op.value & kIrq1) != 0;
                masked_once = masked_once || masked;
                continue;
            }
            const bool ends_run = int64_t(i) > last_master_write;
            // The key wait reads the mouse bytes that would hold the output
            // buffer (its status polls are counted, not traced), and pauses a
            // millisecond a poll: without the BIOS wait, by the refresh toggle
            // or the interval timer's count, which are not the controller's
            // (invariant 8 says when they may be used at all).
            const bool mouse_drain = !op.write && op.port == 0x60;
            const bool pause = (!op.write && (op.port == 0x61 || op.port == 0x40)) ||
                               (op.write && op.port == 0x43 && op.value == 0x00);
            if (masked_once && !masked && op.port != kPicMaster && !ends_run && !mouse_drain &&
                !pause)
                fail(3, "port " + hex(op.port) + " used while IRQ1 was unmasked");
            if (ends_run && op.port != kPicMaster)
                fail(3, "port " + hex(op.port) + " used after the final unmask of IRQ1");
        }
        if (t_.trailing_key_waits() > 0) fail(3, "key awaited after the last port access");
        if (last_master_write < 0 || (ops[size_t(last_master_write)].value & kIrq1))
            fail(3, "the last write to 21h does not unmask IRQ1");
    }

    // 7: the identity fields. An EC that answers later than readbyte waits
    // (ec-slow near 3 s, an identity byte made late, the EC busy after an
    // identity command), or not at all, gives
    // other strings; so does a version of 16 characters or more from an EC
    // so slow that the rest of its reply outlasts the wait of the discard,
    // which leaves it for the project read. Stale bytes (the start-up drain
    // takes ten, the reply command up to sixteen more) and a byte the EC
    // offers unasked change nothing.
    void identity() {
        if (!text_at(con_, 42, 4, "Project Name :")) return;  // no information screen
        if (cfg_.ec_absent || cfg_.ec_slow_ms >= 1000) return;
        if (cfg_.stale_ec.size() > 26 || (!cfg_.stale_ec.empty() && cfg_.ec_slow_ms > 0)) return;
        if (cfg_.ec_late &&
            (cfg_.ec_late->cmd == kGetVersion || cfg_.ec_late->cmd == kGetProject) &&
            cfg_.ec_late->ms >= 20)
            return;
        // A byte the version command's EC offers unasked behind its reply may
        // come after the project command's drain found the buffer empty at
        // its first look (the EC offers it microseconds after the "$" is
        // read): the project's reply then starts with it.
        if (cfg_.ec_extra && cfg_.ec_extra->cmd == kGetVersion &&
            cfg_.ec_timing != sim::EcTiming::instant)
            return;
        // An EC busy after an identity command answers as late as it is busy.
        if (cfg_.ec_busy &&
            (cfg_.ec_busy->cmd == kGetVersion || cfg_.ec_busy->cmd == kGetProject) &&
            cfg_.ec_busy->ms >= 20)
            return;
        auto plain = [](const std::string& s) {
            return std::all_of(s.begin(), s.end(),
                               [](char c) { return c >= 0x20 && c <= 0x7E && c != '$'; });
        };
        const std::string& ver = cfg_.ec_version;
        const std::string& prj = cfg_.ec_project;
        if (!plain(ver) || !plain(prj)) return;
        auto padded = [](std::string s) {
            s.resize(23, ' ');
            return s;
        };
        const std::string old_ver = ver.empty() ? "" : "1.00." + ver.substr(0, 16);
        if (cells(con_, 57, 5, 23) != padded(old_ver))
            fail(7, "Old ITE Ver shows \"" + cells(con_, 57, 5, 23) + "\", the EC sent \"" + ver +
                        "\"");
        const bool tail_outlasts_discard = ver.size() >= 16 && cfg_.ec_slow_ms >= 20;
        if (!tail_outlasts_discard && cells(con_, 57, 4, 23) != padded(prj.substr(0, 16)))
            fail(7, "Project Name shows \"" + cells(con_, 57, 4, 23) + "\", the EC sent \"" + prj +
                        "\"");
    }

    // 10: one hiccup of the EC (a byte it offers unasked, one reply byte
    // late, one byte it takes and ignores, bytes left in its output buffer)
    // on a machine with no other fault never leaves Block 0 erased or wrong:
    // a run that flashes ends "Flash Completely !" with the image in the
    // flash. Only a maker code later than readbyte waits ends "Flash Error !"
    // instead, with nothing erased or programmed.
    void one_hiccup() {
        const int e = r_.exit_status;
        if (e != 0 && e != 1) return;
        sim::Config rest = cfg_;
        int hiccups = 0;
        for (std::optional<sim::EcGlitch>* g : {&rest.ec_extra, &rest.ec_late, &rest.ec_lost}) {
            if (!*g) continue;
            if ((*g)->every) return;
            g->reset();
            ++hiccups;
        }
        if (!rest.stale_ec.empty()) {
            rest.stale_ec.clear();
            ++hiccups;
        }
        // A chip that takes a program instruction of its own, whatever its
        // maker code, fails every attempt without any hiccup.
        if (hiccups != 1 || rest.faulty() || cfg_.spi_program != sim::SpiProgram::by_maker) return;
        if (e == 0) return;  // invariant 1 holds the flash to the image
        const bool late_maker_code = cfg_.ec_late && cfg_.ec_late->cmd == kFlashId;
        const FlashCountsView fc(m_.flash_counts());
        const bool untouched = !fc.any() && m_.flash() == r_.initial_flash;
        if (!(late_maker_code && untouched))
            fail(10, std::string("one EC hiccup and the run ended \"Flash Error !\"") +
                         (untouched ? "" : " with the flash changed"));
    }

    // 12: one stall of the EC of up to a minute in its flash mode (ec-busy
    // in its once-only form), or one wrong answer to CMD_FLASH_ID, on a
    // machine with no other fault costs one attempt at most: the run ends
    // "Flash Completely !" after two program passes of Block 0 or fewer.
    // A stall after CMD_FLASH_ID outlasts readbyte's wait for the maker
    // code: "Flash Error !" with nothing erased. A stall of the identity
    // reads comes before the flash mode and is not one of these.
    void one_stall() {
        const int e = r_.exit_status;
        if (e == 2) return;
        sim::Config rest = cfg_;
        const std::optional<sim::EcGlitch> busy = rest.ec_busy;
        rest.ec_busy.reset();
        const bool wrong_code = rest.flash_id_once.has_value();
        rest.flash_id_once.reset();
        if (rest.faulty() || busy.has_value() == wrong_code) return;
        if (busy && (busy->every || busy->ms > kStallMs || busy->cmd == kGetVersion ||
                     busy->cmd == kGetProject))
            return;
        const FlashCountsView fc(m_.flash_counts());
        const bool untouched = !fc.any() && m_.flash() == r_.initial_flash;
        if (e == 1 && busy && busy->cmd == kFlashId && untouched) return;
        const uint32_t passes = m_.flash_counts().programs.at(0);
        if (e != 0 || passes > 2)
            fail(12, "one stall or one wrong maker code, and the run ended with exit status " +
                         std::to_string(e) + " after " + std::to_string(passes) +
                         " program passes of Block 0");
    }

    // 11: programming only clears bits, and the flasher programs nothing but
    // the checked image: a bit that reads 0 now read 0 before the run or is
    // 0 in the checked image's byte there. A pass programmed wrong may stay
    // when the EC stops before the erase that follows it, or leaves that
    // attempt and the next unanswered (hung, busy, late or slow), after
    // which the Block is given up as it stands.
    void flashed_what_was_checked() {
        const bool may_stall =
            cfg_.ec_hang >= 0 || cfg_.ec_busy || cfg_.ec_late || cfg_.ec_slow_ms != 0;
        if (cfg_.ec_lost || (cfg_.verify_fail != 0 && may_stall)) return;
        const std::vector<uint8_t>& flash = m_.flash();
        if (flash.size() != r_.initial_flash.size()) return;  // invariant 1 names it
        std::vector<uint8_t> file = r_.image;
        if (r_.file_length > file.size())
            file.resize(size_t(std::min<uint64_t>(r_.file_length, kBlock)), 0x00);
        const std::vector<uint8_t> checked = expected_block0(file);
        for (size_t k = 0; k < flash.size(); ++k) {
            const uint8_t want = k < kBlock ? checked[k] : 0xFF;
            const uint8_t before = r_.initial_flash[k];
            if ((~flash[k] & before & want) == 0) continue;
            fail(11, "the flash's byte at " + hex(unsigned(k)) + " (Block " +
                         std::to_string(k / kBlock) + ") holds " + hex(flash[k]) +
                         ", not in the checked image (" + hex(want) + ") nor there before (" +
                         hex(before) + ")");
            return;
        }
    }

    // The restore's A1h write: the last one, after the last 60h access.
    bool restoring(size_t at) const {
        const auto& ops = t_.ops();
        for (size_t k = at + 1; k < ops.size(); ++k)
            if (ops[k].port == kPicSlave || ops[k].port == 0x60 || ops[k].port == 0x64)
                return false;
        return true;
    }

    // 4: the frame and labels of the main screen as drawn: the logo
    // screen's rows when they all stand, else the information screen's,
    // with the cells the run writes into left out.
    void frame() {
        const std::vector<std::string> logo = main_screen_rows(false);
        bool logo_up = true;
        for (int row = 4; row <= 9; ++row)
            logo_up = logo_up && cells(con_, 1, row, 80) == logo[size_t(row - 1)];
        const std::vector<std::string> rows = logo_up ? logo : main_screen_rows(true);
        for (int row = 1; row <= 14; ++row) {
            const std::string& want = rows[size_t(row - 1)];
            for (int col = 1; col <= sim::Console::kCols; ++col) {
                if (logo_up ? (row == 13 && col >= 4 && col < 80) : written(col, row)) continue;
                const uint8_t got = con_.cell(col, row).ch;
                if (got == uint8_t(want[size_t(col - 1)])) continue;
                fail(4, std::string(logo_up ? "logo" : "information") + " screen broken at (" +
                            std::to_string(col) + ", " + std::to_string(row) + "): " + hex(got) +
                            " where it drew " + hex(uint8_t(want[size_t(col - 1)])));
                return;
            }
        }
    }

    // 4: the screen stays on rows 1 to 24, status texts stay on the status line.
    void screen() {
        if (con_.row25_writes() != 0)
            fail(4, std::to_string(con_.row25_writes()) + " characters written to row 25");
        if (con_.scrolls() != 0)
            fail(4, "the screen scrolled " + std::to_string(con_.scrolls()) + " times");
        if (con_.off_screen_writes() != 0)
            fail(4, std::to_string(con_.off_screen_writes()) + " characters aimed outside 80x25");
        // Field values may carry any bytes; a text they could hold proves nothing.
        const std::vector<uint8_t> ident(cfg_.ec_version.begin(), cfg_.ec_version.end());
        const std::vector<uint8_t> proj(cfg_.ec_project.begin(), cfg_.ec_project.end());
        for (std::string_view text : kStatusTexts) {
            if (contains(r_.image, text) || contains(ident, text) || contains(proj, text)) continue;
            for (int row = 1; row <= sim::Console::kRows; ++row)
                for (int col = 1; col + int(text.size()) - 1 <= sim::Console::kCols; ++col)
                    if (!(col == 4 && row == 13) && text_at(con_, col, row, text))
                        fail(4, std::string(1, '"').append(text) + "\" at (" + std::to_string(col) +
                                    ", " + std::to_string(row) + ")");
        }
    }

    // 8: the flasher's own ports, and the refresh toggle's for the DOS wait
    // without the BIOS; with IRQ0 masked too, the latch command of the
    // interval timer's counter 0 and reads of its count, nothing else of
    // the timer. Each stray port is named once.
    void ports() {
        static constexpr uint16_t kOwn[] = {0x21, 0xA1, 0x60, 0x64, 0x62, 0x66};
        const bool toggle_ok = waits_without_bios(cfg_);
        const bool timer_ok = toggle_ok && ticks_stopped(cfg_);
        std::vector<std::string> named;
        for (const PortOp& op : t_.ops()) {
            if (std::find(std::begin(kOwn), std::end(kOwn), op.port) != std::end(kOwn)) continue;
            if (op.port == 0x61 && !op.write && toggle_ok) continue;
            if (timer_ok && ((op.port == 0x40 && !op.write) ||
                             (op.port == 0x43 && op.write && op.value == 0x00)))
                continue;
            std::string what = std::string(op.write ? "write to " : "read of ") + hex(op.port);
            if (std::find(named.begin(), named.end(), what) != named.end()) continue;
            named.push_back(what);
            fail(8, what + (op.port == 0x61 ? " while the BIOS wait is served" : ""));
        }
    }

    // 6: bounded virtual time.
    void time() {
        const uint64_t took = m_.now_us() - r_.start_us;
        const uint64_t bound = time_bound_us(cfg_);
        if (took > bound)
            fail(6, "run took " + std::to_string(took) + " us of virtual time, bound " +
                        std::to_string(bound) + " us");
    }

    // 9: no protocol error unless a fault drove the program into one. An EC
    // whose identity holds its own reply end ("$") breaks its reply format
    // like a fault: the host takes the reply as ended there, and the rest of
    // it stays in the EC's output buffer whatever the host does.
    void protocol() {
        if (cfg_.faulty()) return;
        const auto holds_end = [](const std::string& s) { return s.find('$') != s.npos; };
        if (holds_end(cfg_.ec_version) || holds_end(cfg_.ec_project)) return;
        for (const std::string& e : m_.guest_errors()) fail(9, "protocol error: " + e);
    }

    const RunRecord& r_;
    sim::Machine& m_;
    const PortTrace& t_;
    const sim::Config& cfg_;
    sim::Console& con_;
    EcTraffic ec_;
    KbcTraffic kbc_;
    std::vector<Violation> v_;
};

}  // namespace

std::vector<Violation> check_run(const RunRecord& r) {
    return Checker(r).run();
}

std::string describe(const std::vector<Violation>& v) {
    std::string s;
    for (const Violation& x : v)
        s += "invariant " + std::to_string(x.invariant) + ": " + x.what + "\n";
    return s;
}

std::vector<uint8_t> initial_flash_of(const sim::Config& cfg) {
    return sim::default_flash(cfg);
}

std::vector<std::string> main_screen_rows(bool information) {
    static const auto build = [](bool info) {
        std::vector<std::string> rows;
        for (const char* r : kTopRows) rows.push_back(cp437_bytes(r));
        for (const char* r : info ? kInfoRows : kLogoRows) rows.push_back(cp437_bytes(r));
        for (const char* r : kBottomRows) rows.push_back(cp437_bytes(r));
        return rows;
    };
    static const std::vector<std::string> info = build(true), logo = build(false);
    return information ? info : logo;
}

std::vector<uint8_t> expected_block0(const std::vector<uint8_t>& image) {
    std::vector<uint8_t> b(kBlock, 0xFF);
    std::copy_n(image.begin(), std::min<size_t>(image.size(), kBlock), b.begin());
    return b;
}

}  // namespace velmorak_invariants
