#include "tools/render/summary.h"

#include <cstdio>

#include "tools/render/cp437.h"
#include "tools/render/phase.h"

namespace render {

namespace {

// ---------------------------------------------------------------- known fields
constexpr int kStatusCol = 4, kStatusRow = 13, kStatusRoom = 76;
constexpr int kFinalCol = 1, kFinalRow = 15, kFinalRoom = 80;
constexpr int kMarkerFirstCol = 17, kVerifyMarkerRow = 9, kMarkerColumns = 16;
constexpr uint8_t kYellow = 14;

}  // namespace

std::string verdict_text(const Screen& s) {
    if (classify(s) == Phase::kUsage) return "usage screen";
    std::string status = s.trimmed_text(kStatusCol, kStatusRow, kStatusRoom);
    const std::string final_line = s.trimmed_text(kFinalCol, kFinalRow, kFinalRoom);
    if (status.empty() && final_line.empty()) return "no verdict on the screen";
    std::string out = std::string(1, '"').append(cp437_to_utf8(status)) + "\"";
    if (!final_line.empty()) out += " \"" + cp437_to_utf8(final_line) + "\"";
    return out;
}

BlockTally tally_blocks(const sim::FlashCounts& c, const Screen& s) {
    BlockTally t;
    for (uint32_t e : c.erases) t.erased += e > 0;
    for (size_t b = 0; b < c.programs.size(); ++b) {
        if (c.programs[b] == 0) continue;
        ++t.programmed;
        t.attempts += c.programs[b];
        if (b < kMarkerColumns) {
            const sim::Cell& m = s.at(kMarkerFirstCol + static_cast<int>(b), kVerifyMarkerRow);
            t.verified += m.ch == '*' && attr_fg(m.attr) == kYellow;
        }
    }
    return t;
}

// ---------------------------------------------------------------- the line
std::string summary_line(const RunSummary& r) {
    const BlockTally t = tally_blocks(r.counts, r.screen);
    char time[32];
    std::snprintf(time, sizeof time, "%.3f s", static_cast<double>(r.virtual_us) * 1e-6);
    std::string out = "velmorak-sim: " + verdict_text(r.screen) + "; exit status " +
                      std::to_string(r.exit_status) + "; virtual time " + time +
                      "; Blocks erased " + std::to_string(t.erased) + ", programmed " +
                      std::to_string(t.programmed) + ", verified " + std::to_string(t.verified) +
                      "; attempts " + std::to_string(t.attempts);
    if (!r.outputs.empty()) {
        out += ";";
        for (size_t i = 0; i < r.outputs.size(); ++i) out += (i ? ", " : " ") + r.outputs[i];
    }
    return out;
}

}  // namespace render
