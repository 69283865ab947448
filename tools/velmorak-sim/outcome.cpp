#include "tools/velmorak-sim/outcome.h"

#include <algorithm>

#include "screen/fields.h"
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
    return "left partly programmed";
}

}  // namespace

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
        if (c.programs[b] == 0) continue;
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
        if (c.reads[b] < c.programs[b])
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
        said.push_back("keep the notebook on and run the flasher again");
    } else if (exit_status == 2 && total(c.erases) == 0 && !said.empty()) {
        said.push_back("nothing erased");
    }

    std::string out;
    for (const std::string& p : said) out += (out.empty() ? "" : "; ") + p;
    return out;
}

}  // namespace vsim
