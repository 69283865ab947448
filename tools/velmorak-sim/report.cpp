#include "tools/velmorak-sim/report.h"

#include <openssl/evp.h>

#include "tools/render/cp437.h"
#include "tools/velmorak-sim/outcome.h"

namespace vsim {

namespace {

using nlohmann::json;

constexpr char kHex[] = "0123456789ABCDEF";
constexpr uint32_t kKeyMs = 50;  // how long the key struck after the run may take to arrive

// ---------------------------------------------------------------- the screen
json screen_json(const sim::Console& c) {
    json fg = json::array(), bg = json::array();
    for (int row = 1; row <= sim::Console::kRows; ++row) {
        std::string f, b;
        for (int col = 1; col <= sim::Console::kCols; ++col) {
            const uint8_t attr = c.cell(col, row).attr;
            f.push_back(kHex[attr & 15]);
            b.push_back(kHex[attr >> 4]);
        }
        fg.push_back(std::move(f));
        bg.push_back(std::move(b));
    }
    return {{"text", screen_rows(c)}, {"fg", std::move(fg)}, {"bg", std::move(bg)}};
}

// ---------------------------------------------------------------- the flash
json flash_json(const sim::Machine& m) {
    const sim::FlashCounts& n = m.flash_counts();
    return {{"sha256", sha256_hex(m.flash())},
            {"size", m.flash().size()},
            {"erases", n.erases},
            {"programs", n.programs},
            {"reads", n.reads}};
}

}  // namespace

// ---------------------------------------------------------------- pieces
std::vector<std::string> screen_rows(const sim::Console& c) {
    std::vector<std::string> rows;
    rows.reserve(sim::Console::kRows);
    for (int row = 1; row <= sim::Console::kRows; ++row) {
        std::string text;
        text.reserve(sim::Console::kCols * 3);
        for (int col = 1; col <= sim::Console::kCols; ++col)
            text += render::cp437_glyph(c.cell(col, row).ch);
        rows.push_back(std::move(text));
    }
    return rows;
}

std::string sha256_hex(const std::vector<uint8_t>& bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        out.push_back(hex[md[i] >> 4]);
        out.push_back(hex[md[i] & 15]);
    }
    return out;
}

// ---------------------------------------------------------------- the report
json build_report(sim::Machine& m, const RunFacts& facts) {
    const sim::Console& c = m.console();
    const uint64_t us = m.now_us();
    json r = {
        {"exit_status", facts.exit_status},
        {"outcome", explain_outcome(m, facts.exit_status, render::snapshot(c))},
        {"virtual_ms", static_cast<double>(us) / 1000.0},
        {"virtual_us", us},
        {"port_reads", m.stats().port_reads},
        {"port_writes", m.stats().port_writes},
        {"screen", screen_json(c)},
        {"cursor",
         {{"col", c.col()},
          {"row", c.row()},
          {"visible", c.cursor_visible()},
          {"start_line", c.start_line()},
          {"end_line", c.end_line()}}},
        {"colours", {{"fg", c.fg()}, {"bg", c.bg()}}},
        {"scrolled", c.scrolls() != 0},
        {"scrolls", c.scrolls()},
        {"row25_writes", c.row25_writes()},
        {"pic", {{"master_mask", m.pic_master_mask()}, {"slave_mask", m.pic_slave_mask()}}},
        {"keyboard",
         {{"scanning", m.keyboard_scanning()},
          {"interface_enabled", m.keyboard_interface_enabled()},
          {"command_byte_before", m.config().kbc_command_byte},
          {"command_byte_after", m.kbc_command_byte()}}},
        {"mouse",
         {{"interface_enabled", m.mouse_interface_enabled()},
          {"reporting", m.mouse_reporting()},
          {"first_byte_begins_packet", m.mouse_stream_whole()}}},
        {"ec",
         {{"flash_mode", m.ec_flash_mode()},
          {"flash_id_reads", m.ec_flash_id_reads()},
          {"timing", sim::ec_timing_name(m.config().ec_timing)},
          {"timing_seed", m.config().ec_timing_seed}}},
        {"guest_errors", m.guest_errors()},
        {"flash", flash_json(m)},
    };
    // A key struck after the run, once everything else is read: it moves
    // the clock and takes the keys the run left in the BIOS buffer.
    r["keyboard"]["key_reaches_bios"] =
        facts.strike_key ? json(m.key_reaches_bios(kKeyMs)) : json();
    if (facts.instructions) r["cpu"] = {{"instructions", *facts.instructions}};
    for (const auto& [key, value] : facts.context.items()) r[key] = value;
    return r;
}

}  // namespace vsim
