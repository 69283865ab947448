#include "tools/render/phase.h"

#include <string_view>

namespace render {

namespace {

// ---------------------------------------------------------------- known fields
constexpr uint8_t kFullBlock = 0xDB;  // "█"
constexpr int kStatusCol = 4, kStatusRow = 13;
constexpr int kBarFirstCol = 4, kBarRow = 11;

bool starts_with(const std::string& s, std::string_view p) {
    return s.compare(0, p.size(), p) == 0;
}

}  // namespace

Phase classify(const Screen& s) {
    if (s.text(4, 6, 5) == "USAGE") return Phase::kUsage;
    const std::string status = s.text(kStatusCol, kStatusRow, 18);
    if (starts_with(status, "Flash Completely !") || starts_with(status, "Flash Error !"))
        return Phase::kVerdict;
    if (s.at(6, 4).ch == kFullBlock) return Phase::kLogo;
    if (s.text(4, 4, 11) != "File Name :") return Phase::kBlank;
    if (starts_with(status, "Program....  ")) return Phase::kProgram;
    if (starts_with(status, "Verify....   ")) {
        return s.at(kBarFirstCol, kBarRow).ch == kFullBlock ? Phase::kVerify : Phase::kBetween;
    }
    return Phase::kInformation;
}

}  // namespace render
