#include "tools/render/summary.h"

#include <cstdio>

#include "screen/fields.h"
#include "tools/render/cp437.h"
#include "tools/render/phase.h"

namespace render {

namespace v = velmorak;

std::string verdict_text(const Screen& s) {
    if (classify(s) == Phase::kUsage) return "usage screen";
    std::string status = s.trimmed_text(v::STATUS_COL, v::STATUS_ROW, v::STATUS_ROOM);
    const std::string final_line = s.trimmed_text(v::FINAL_COL, v::FINAL_ROW, v::SCREEN_COLS);
    if (status.empty() && final_line.empty()) return "no verdict on the screen";
    // With only the final line written, the status still appears, as an empty pair of quotes.
    std::string out = std::string(1, '"').append(cp437_to_utf8(status)) + "\"";
    if (!final_line.empty()) out += " \"" + cp437_to_utf8(final_line) + "\"";
    return out;
}

BlockTally tally_blocks(const sim::FlashCounts& c, const Screen& s) {
    BlockTally t;
    // Adds 0 or 1, so a Block erased three times counts once.
    for (uint32_t e : c.erases) t.erased += e > 0;
    for (size_t b = 0; b < c.programs.size(); ++b) {
        if (c.programs[b] == 0) continue;
        ++t.programmed;
        t.attempts += c.programs[b];
        // Blocks beyond the marker cells count as programmed but never as verified. Program counts
        // of 2, 0 and 1 give programmed 2 and attempts 3.
        if (b < v::MARKER_CELLS) {
            const sim::Cell& m = s.at(v::MARKER_COL_0 + static_cast<int>(b), v::VERIFY_MARKER_ROW);
            t.verified += m.ch == v::MARKER_TEXT[0] && attr_fg(m.attr) == v::MARKER_FG;
        }
    }
    return t;
}

// ---------------------------------------------------------------- the line
std::string summary_line(const RunSummary& r) {
    const BlockTally t = tally_blocks(r.counts, r.screen);
    char time[32];
    std::snprintf(time, sizeof time, "%.3f s", static_cast<double>(r.virtual_us) * 1e-6);
    std::string out = "velmorak-sim: " + verdict_text(r.screen);
    if (!r.outcome.empty()) out += "; " + r.outcome;
    out += "; exit status " + std::to_string(r.exit_status) + "; virtual time " + time;
    if (r.reader) {
        // VELREAD reads: the Blocks the EC read out, and any erase or program
        // pass it saw, which VELREAD never sends.
        uint32_t read = 0;
        for (uint32_t n : r.counts.reads) read += n > 0;
        out += "; Blocks read " + std::to_string(read);
        if (t.erased + t.programmed > 0)
            out += ", erased " + std::to_string(t.erased) + ", programmed " +
                   std::to_string(t.programmed);
    } else {
        out += "; Blocks erased " + std::to_string(t.erased) + ", programmed " +
               std::to_string(t.programmed) + ", verified " + std::to_string(t.verified) +
               "; attempts " + std::to_string(t.attempts);
    }
    for (const std::string& n : r.notes) out += "; " + n;
    if (!r.outputs.empty()) {
        out += ";";
        for (size_t i = 0; i < r.outputs.size(); ++i) out += (i ? ", " : " ") + r.outputs[i];
    }
    return out;
}

}  // namespace render
