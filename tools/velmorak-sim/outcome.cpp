#include "tools/velmorak-sim/outcome.h"

#include <algorithm>

#include "screen/fields.h"
#include "velread/velread.h"
#include "tools/render/phase.h"
#include "tools/render/summary.h"

namespace vsim {

namespace v = velmorak;

namespace {

constexpr size_t kBlockBytes = 64 * 1024;

bool starts_with(const std::string& text, std::string_view start) {
    return text.compare(0, start.size(), start) == 0;
}

// The first allocation the machine refused, 0 when it refused none.
uint32_t refused_allocation(const sim::Machine& m) {
    // Request numbers start at 1, so number n was reached once at least n requests were counted.
    // With fail_alloc {3}, two requests give 0 and three give 3. The numbers are tried in the
    // order configured, not sorted.
    for (uint32_t n : m.config().fail_alloc)
        if (n <= m.stats().alloc_requests) return n;
    return 0;
}

// What Block `b` holds after the run, beside what it held before it.
std::string block_state(const sim::Machine& m, size_t b) {
    const std::vector<uint8_t>& now = m.flash();
    const std::vector<uint8_t> before = sim::default_flash(m.config());
    const auto first = now.begin() + static_cast<long>(b * kBlockBytes);
    const auto last = first + static_cast<long>(kBlockBytes);
    const bool untouched =
        std::equal(first, last, before.begin() + static_cast<long>(b * kBlockBytes));
    if (m.flash_counts().erases[b] == 0 && untouched) return "left as it was (never erased)";
    if (std::all_of(first, last, [](uint8_t x) { return x == 0xFF; }))
        return "left erased (all FFh)";
    // Every byte of its last program pass reached the EC and stands in the
    // flash: programmed whole, but the read-back never showed it.
    const std::vector<uint8_t>& pass = m.ec_program_pass(static_cast<uint32_t>(b));
    if (pass.size() == kBlockBytes && std::equal(first, last, pass.begin()))
        return "left holding the bytes of its last program pass, never verified";
    return "left partly programmed";
}

// 65536 -> "65,536".
std::string grouped(uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

// What Block `b` holds, from its bytes alone: beside what it held before the
// run, all FFh, and what the last program pass sent to it.
std::string block_holds(const sim::Machine& m, const AttemptObserver& a, size_t b) {
    const std::vector<uint8_t>& now = m.flash();
    const std::vector<uint8_t> before = sim::default_flash(m.config());
    const size_t base = b * kBlockBytes;
    const auto block = [&](size_t i) { return now[base + i]; };
    const auto was = [&](size_t i) -> uint8_t { return before[base + i]; };
    const auto erased_from = [&](size_t from) {
        for (size_t i = from; i < kBlockBytes; ++i)
            if (block(i) != 0xFF) return false;
        return true;
    };
    bool as_before = true;
    for (size_t i = 0; i < kBlockBytes && as_before; ++i) as_before = block(i) == was(i);
    const bool erased = erased_from(0);
    const std::string name = "Block " + std::to_string(b);
    const std::vector<uint8_t>* sent = b < 256 ? a.sent(static_cast<uint8_t>(b)) : nullptr;
    if (sent && !sent->empty()) {
        const size_t n = sent->size();
        size_t same = 0;
        for (size_t i = 0; i < n; ++i) same += block(i) == (*sent)[i];
        const std::string unless_before = as_before ? ", as before the run" : "";
        if (n == kBlockBytes && same == n)
            return name + " holds all " + grouped(n) + " bytes sent to it" + unless_before;
        if (same == n && erased_from(n))
            return name + " holds the " + grouped(n) + " bytes sent to it so far, the other " +
                   grouped(kBlockBytes - n) + " erased (FFh)" + unless_before;
        if (erased) return name + " is erased (all FFh)" + unless_before;
        if (as_before) return name + " is as it was before the run";
        return name + " holds " + grouped(same) + " of the " + grouped(n) +
               " bytes sent to it as sent; " + grouped(n - same) + " differ";
    }
    if (erased)
        return name + " is erased (all FFh)" + std::string(as_before ? ", as before the run" : "");
    if (as_before) return name + " is as it was before the run";
    return name + " differs from what it held before the run, and no program pass sent to it";
}

const char* screen_name(render::Phase p) {
    switch (p) {
        case render::Phase::kBlank:
            return "before the flasher drew its screen";
        case render::Phase::kUsage:
            return "on the usage screen";
        case render::Phase::kLogo:
            return "on the logo screen (EC identity, image check)";
        case render::Phase::kInformation:
            return "on the information screen, before the flash run";
        case render::Phase::kProgram:
        case render::Phase::kVerify:
        case render::Phase::kBetween:
            return "in the flash run";
        case render::Phase::kVerdict:
            return "on the verdict screen";
    }
    return "";
}

}  // namespace

Interruption explain_interruption(const sim::Machine& m, const AttemptObserver& attempts,
                                  bool key_wait, const render::Screen& s) {
    Interruption r;
    const FlashStep& step = attempts.step();
    const std::string block =
        "Block " + std::to_string(step.block) + ", attempt " + std::to_string(step.attempt);
    const std::string of = " of " + grouped(kBlockBytes) + " bytes";
    using Kind = FlashStep::Kind;
    const char* place = "screen";
    const bool at_prompt = starts_with(s.trimmed_text(v::STATUS_COL, v::STATUS_ROW, v::STATUS_ROOM),
                                       "The project name of ROM file is different");
    if (key_wait && at_prompt) {
        r.where = "at the prompt, waiting for its key";
        place = "prompt";
    } else if (at_prompt && m.key_reads().empty()) {
        r.where = "at the prompt, before it waited for its key";
        place = "prompt";
    } else if (key_wait) {
        r.where = std::string("waiting for a key ") + screen_name(render::classify(s));
        place = "key wait";
    } else if (step.kind == Kind::erase) {
        r.where = "in the erase of " + block;
        place = "erase";
    } else if (step.kind == Kind::program && step.bytes < kBlockBytes) {
        r.where =
            "in the program pass of " + block + ", after " + grouped(step.bytes) + of + " sent";
        place = "program";
    } else if (step.kind == Kind::program) {
        r.where =
            "after the program pass of " + block + " (all " + grouped(kBlockBytes) + " bytes sent)";
        place = "program";
    } else if (step.kind == Kind::verify && attempts.sent(step.block) == nullptr) {
        // A read with no program pass before it: VELREAD's.
        const std::string b = "Block " + std::to_string(step.block);
        r.where = step.bytes < kBlockBytes
                      ? "in the read of " + b + ", after " + grouped(step.bytes) + of + " read"
                      : "after the read of " + b + " (all " + grouped(kBlockBytes) +
                            " bytes read), " + screen_name(render::classify(s));
        place = "read";
    } else if (step.kind == Kind::verify && step.bytes < kBlockBytes) {
        r.where =
            "in the verify pass of " + block + ", after " + grouped(step.bytes) + of + " read back";
        place = "verify";
    } else if (step.kind == Kind::verify) {
        r.where = "after the verify pass of " + block + " (all " + grouped(kBlockBytes) +
                  " bytes read back), " + screen_name(render::classify(s));
        place = "verify";
    } else {
        r.where = screen_name(render::classify(s));
    }
    r.json = {{"place", place}, {"screen", screen_name(render::classify(s))}};
    if (step.kind != Kind::none && !key_wait)
        r.json.update({{"block", step.block}, {"attempt", step.attempt}, {"bytes", step.bytes}});

    const size_t blocks = m.flash().size() / kBlockBytes;
    const sim::FlashCounts& c = m.flash_counts();
    std::vector<std::string> held;
    nlohmann::json holds = nlohmann::json::array();
    for (size_t b = 0; b < blocks; ++b) {
        const std::string h = block_holds(m, attempts, b);
        // Blocks the run never reached, as they were, go unsaid.
        const bool reached = (b < c.erases.size() && c.erases[b] > 0) ||
                             attempts.sent(static_cast<uint8_t>(b)) != nullptr;
        if (!reached && h.ends_with("as before the run")) continue;
        held.push_back(h);
        holds.push_back({{"block", b}, {"holds", h}});
    }
    r.json["flash"] = holds;
    if (held.empty()) {
        r.flash = "the flash is as it was before the run";
    } else {
        for (const std::string& h : held) r.flash += (r.flash.empty() ? "" : "; ") + h;
    }
    return r;
}

std::string explain_read_outcome(sim::Machine& m, int exit_status, const render::Screen& s,
                                 const std::vector<std::string>& args) {
    if (render::classify(s) == render::Phase::kUsage || exit_status == v::READ_EXIT_USAGE)
        return {};
    const bool compare = !args.empty() && (args[0] == "/C" || args[0] == "/c");
    const std::string file = compare ? (args.size() >= 2 ? args[1] : "") : args[0];
    const std::string block = "Block 0 (" + grouped(kBlockBytes) + " bytes)";
    std::vector<std::string> said;
    const bool past_usage = m.stats().port_reads + m.stats().port_writes > 0;
    const bool ec_silent = past_usage && m.ec_commands().empty();
    if (ec_silent)
        said.push_back("the EC never answered (it took no command at 66h; its ports read FFh)");
    switch (exit_status) {
        case v::READ_EXIT_DONE:
            said.push_back(compare ? block + " read back equals the image " + file
                                   : block + " read back and written to " + file);
            break;
        case v::READ_EXIT_DIFFER:
            said.push_back(block + " read back differs from the image " + file +
                           "; nothing written");
            break;
        case v::READ_EXIT_NO_EC:
            if (!ec_silent) said.push_back("the EC stopped answering during the read");
            said.push_back(compare ? "nothing compared" : "no file written");
            break;
        case v::READ_EXIT_TAKEN:
            said.push_back(file + " is there already: left as it is, nothing read");
            break;
        case v::READ_EXIT_CANNOT_CREATE:
            said.push_back(file + " cannot be made: nothing read");
            break;
        case v::READ_EXIT_WRITE_FAILED:
            said.push_back("writing " + file +
                           " failed (the disk full or a write error): " + "the file removed");
            break;
        case v::READ_EXIT_BAD_IMAGE: {
            const std::string status = s.trimmed_text(v::STATUS_COL, v::STATUS_ROW, v::STATUS_ROOM);
            const std::string& why = m.files().last_refusal();
            if (starts_with(status, "Can not open file !"))
                said.push_back("the image file could not be opened" +
                               (why.empty() ? "" : ": " + why));
            else if (status == v::TXT_SIZE_OVER)
                said.push_back("the image is longer than 65,536 bytes");
            else
                said.push_back("a read of the image file failed");
            said.push_back("nothing read, nothing compared");
            break;
        }
        case v::READ_EXIT_NO_MEMORY: {
            const uint32_t n = refused_allocation(m);
            said.push_back("no memory for the Block's buffers" +
                           (n ? " (allocation " + std::to_string(n) + " refused)" : std::string()) +
                           "; nothing read");
            break;
        }
        case v::READ_EXIT_REFUSED:
            said.push_back(compare ? "the image " + file +
                                         " holds no VER: tag, which the flasher refuses: "
                                         "nothing compared"
                                   : block + " read back and written to " + file +
                                         ", but it holds no VER: tag: the flasher refuses it");
            break;
        case v::READ_EXIT_READS_DIFFER:
            said.push_back("two reads of " + block +
                           " differ: " + (compare ? "nothing compared" : "no file written"));
            break;
        default:
            break;
    }
    // VELREAD sends no erase and no program command: its bytes say so.
    const bool as_before = m.flash() == sim::default_flash(m.config());
    said.push_back(as_before ? "the flash is as it was before the run"
                             : "the flash is not as it was before the run");

    std::string out;
    for (const std::string& p : said) out += (out.empty() ? "" : "; ") + p;
    return out;
}

std::string explain_outcome(sim::Machine& m, int exit_status, const render::Screen& s) {
    if (render::classify(s) == render::Phase::kUsage) return {};
    const std::string status = s.trimmed_text(v::STATUS_COL, v::STATUS_ROW, v::STATUS_ROOM);
    const sim::FlashCounts& c = m.flash_counts();
    const auto total = [](const std::vector<uint32_t>& n) {
        uint64_t t = 0;
        for (uint32_t x : n) t += x;
        return t;
    };
    std::vector<std::string> said;
    const bool past_usage = m.stats().port_reads + m.stats().port_writes > 0;
    if (past_usage && m.ec_commands().empty())
        said.push_back("the EC never answered (it took no command at 66h; its ports read FFh)");

    if (starts_with(status, "Can not open file !")) {
        const std::string& why = m.files().last_refusal();
        said.push_back("the image file could not be opened" + (why.empty() ? "" : ": " + why));
    } else if (status == v::TXT_SIZE_OVER) {
        said.push_back("image refused: it is longer than 65,536 bytes");
    } else if (status == v::TXT_NOT_CORRECT) {
        said.push_back(m.stats().reads_failed > 0
                           ? "image refused: a read of the image file failed"
                           : "image refused: no \"VER:\" tag in its first 65,536 bytes");
    } else if (starts_with(status, "The project name of ROM file is different")) {
        said.push_back(
            "refused at the prompt: the image's project is not the EC's, and the key was not Y");
    } else if (const uint32_t n = refused_allocation(m); n != 0 && total(c.erases) == 0) {
        said.push_back("no memory for the flash buffers (allocation " + std::to_string(n) +
                       " refused)");
    }

    bool given_up = false;
    for (size_t b = 0; b < c.programs.size(); ++b) {
        if (c.programs[b] == 0 && c.erases[b] == 0) continue;
        const bool verified =
            b < v::MARKER_CELLS &&
            s.at(v::MARKER_COL_0 + static_cast<int>(b), v::VERIFY_MARKER_ROW).ch ==
                v::MARKER_TEXT[0] &&
            render::attr_fg(
                s.at(v::MARKER_COL_0 + static_cast<int>(b), v::VERIFY_MARKER_ROW).attr) ==
                v::MARKER_FG;
        if (verified) continue;
        given_up = true;
        std::string why = "after " + std::to_string(c.programs[b]) +
                          (c.programs[b] == 1 ? " attempt" : " attempts");
        if (c.programs[b] == 0)
            why = "with no attempt reaching the EC (it stopped taking commands after the erase)";
        else if (c.reads[b] < c.programs[b])
            why += ", the EC having stopped taking commands (" + std::to_string(c.reads[b]) +
                   " read-backs for " + std::to_string(c.programs[b]) + " program passes)";
        said.push_back("Block " + std::to_string(b) + " given up " + why + " and " +
                       block_state(m, b));
    }
    // A Block given up before its erase, its verify marker red: the flasher
    // refused what it read for it.
    for (size_t b = 0; b < c.programs.size() && b < v::MARKER_CELLS; ++b) {
        const sim::Cell& at = s.at(v::MARKER_COL_0 + static_cast<int>(b), v::VERIFY_MARKER_ROW);
        if (c.programs[b] != 0 || c.erases[b] != 0 || at.ch != v::MARKER_TEXT[0] ||
            render::attr_fg(at.attr) != v::MARKER_FAIL_FG || m.files().changed_files() == 0)
            continue;
        given_up = true;
        said.push_back("Block " + std::to_string(b) +
                       " given up before its erase: the image file changed after the check "
                       "measured and summed it, and Block " +
                       std::to_string(b) + " " + block_state(m, b));
    }
    if (exit_status == 1) {
        if (m.stats().reads_failed > 0)
            said.push_back("a read of the image file failed during the flash run");
        if (!given_up && total(c.erases) == 0 && m.ec_flash_commands_seen()) {
            // Without the serial flash's maker code the program opcode would
            // be a guess: the flasher erases nothing.
            if (m.ec_flash_id_reads() == 0)
                said.push_back(
                    "the EC took no command after it entered its flash mode, so it "
                    "gave no flash maker code");
            else if (m.ec_flash_id_answers() == 0)
                said.push_back(
                    "the EC gave no flash maker code (no answer to command 04h within "
                    "the 3 s wait)");
        }
        if (!given_up && total(c.erases) == 0)
            said.push_back("no Block was erased: the flash is as it was");
        if (m.ec_flash_mode())
            said.push_back("the EC is left in its flash mode (CMD_FLASH_EXIT did not reach it)");
        said.push_back("keep the notebook on and run the flasher again");
    } else if (exit_status == 2 && total(c.erases) == 0 && !said.empty()) {
        said.push_back("nothing erased");
    }

    std::string out;
    for (const std::string& p : said) out += (out.empty() ? "" : "; ") + p;
    return out;
}

}  // namespace vsim
