/*
 * Tells which screen state a snapshot shows by comparing a few cells with texts cut from the
 * flasher's own row templates. classify returns the first match, so the order of its tests is part
 * of the result.
 */
#include "tools/render/phase.h"

#include <string_view>

#include "screen/fields.h"
#include "screen/templates.h"

namespace render {

namespace {

// ---------------------------------------------------------------- known fields
namespace v = velmorak;

// `n` characters of a template row from its column `col` (counted from 1).
template <typename Row>
constexpr std::string_view row_text(const Row& row, int col, int n) {
    return std::string_view(row.s + (col - 1), static_cast<size_t>(n));
}

constexpr int kUsageCol = 4, kUsageRow = 6;        // "USAGE"
constexpr int kLogoCol = 6, kLogoRow = 4;          // the block letters' first cell
constexpr int kFileNameCol = 4, kFileNameRow = 4;  // "File Name :"
constexpr std::string_view kUsage = row_text(v::USAGE_ROW_6, kUsageCol, 5);
constexpr std::string_view kFileName = row_text(v::INFO_ROW_4, kFileNameCol, 11);
constexpr uint8_t kLogoCell = static_cast<uint8_t>(v::LOGO_ROW_4.s[kLogoCol - 1]);
constexpr uint8_t kBarCell = static_cast<uint8_t>(v::BAR_CELL.s[0]);
// Stops the build if a template changes and the columns above no longer hit these words.
static_assert(kUsage == "USAGE" && kFileName == "File Name :");

bool starts_with(const std::string& s, std::string_view p) {
    // compare cuts the range to the string's length, so a shorter `s` simply does not match.
    return s.compare(0, p.size(), p) == 0;
}

}  // namespace

Phase classify(const Screen& s) {
    if (s.text(kUsageCol, kUsageRow, static_cast<int>(kUsage.size())) == kUsage)
        return Phase::kUsage;
    const std::string status =
        s.text(v::STATUS_COL, v::STATUS_ROW, static_cast<int>(sizeof v::TXT_COMPLETE - 1));
    // Tested before the logo and the file name, so a verdict wins whatever those cells hold.
    if (starts_with(status, v::TXT_COMPLETE) || starts_with(status, v::TXT_ERROR))
        return Phase::kVerdict;
    if (s.at(kLogoCol, kLogoRow).ch == kLogoCell) return Phase::kLogo;
    // From here on the file name heading is present; a pass name without it counts as blank.
    if (s.text(kFileNameCol, kFileNameRow, static_cast<int>(kFileName.size())) != kFileName)
        return Phase::kBlank;
    if (starts_with(status, v::TXT_PROGRAM)) return Phase::kProgram;
    if (starts_with(status, v::TXT_VERIFY)) {
        return s.at(v::BAR_FIRST_COL, v::BAR_ROW).ch == kBarCell ? Phase::kVerify : Phase::kBetween;
    }
    return Phase::kInformation;
}

}  // namespace render
