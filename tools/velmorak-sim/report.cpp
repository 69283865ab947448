#include "tools/velmorak-sim/report.h"

#include <openssl/evp.h>

#include <string_view>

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
    // Console cells are addressed from 1, column first.
    for (int row = 1; row <= sim::Console::kRows; ++row) {
        std::string f, b;
        for (int col = 1; col <= sim::Console::kCols; ++col) {
            const uint8_t attr = c.cell(col, row).attr;
            // The low four bits of the attribute are the foreground and the high four the
            // background: 1Fh adds "F" to f and "1" to b. One digit per cell keeps both strings
            // aligned with the text columns.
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
        // A CP437 glyph takes up to three bytes in UTF-8, so a row can be longer in bytes than in
        // characters, and a column number is not a byte offset.
        text.reserve(sim::Console::kCols * 3);
        for (int col = 1; col <= sim::Console::kCols; ++col)
            text += render::cp437_glyph(c.cell(col, row).ch);
        rows.push_back(std::move(text));
    }
    return rows;
}

std::string sha256_hex(const std::vector<uint8_t>& bytes) {
    // Sized for the largest digest the library supports; len comes back as 32 for SHA-256, which
    // makes 64 digits.
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    static const char hex[] = "0123456789abcdef";
    std::string out;
    // Each byte gives two digits, high half first, so 0Ah becomes "0a" with its leading zero kept.
    for (unsigned int i = 0; i < len; ++i) {
        out.push_back(hex[md[i] >> 4]);
        out.push_back(hex[md[i] & 15]);
    }
    return out;
}

// ---------------------------------------------------------------- text in JSON
std::string screen_text(std::string_view bytes) {
    return render::cp437_to_utf8(bytes);
}

std::string hex_of(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) out += {kHex[b >> 4], kHex[b & 15]};
    return out;
}

namespace {

// The length of the UTF-8 sequence at `s[i]`, 0 when none starts there
// (overlong forms, surrogates and code points past 10FFFFh are none).
size_t utf8_length(std::string_view s, size_t i) {
    const auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b = at(i);
    if (b < 0x80) return 1;
    size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (i + n > s.size() || at(i + 1) < lo || at(i + 1) > hi) return 0;
    for (size_t k = 2; k < n; ++k)
        if ((at(i + k) & 0xC0) != 0x80) return 0;
    return n;
}

}  // namespace

bool is_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const size_t n = utf8_length(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string host_text(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        const size_t n = utf8_length(s, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

void put_host_text(json& j, const std::string& key, std::string_view s) {
    j[key] = host_text(s);
    if (!is_utf8(s)) j[key + "_hex"] = hex_of(s);
}

// ---------------------------------------------------------------- the report
json build_report(sim::Machine& m, const RunFacts& facts) {
    const sim::Console& c = m.console();
    const uint64_t us = facts.end_us.value_or(m.now_us());
    json r = {
        {"exit_status", facts.exit_status},
        {"outcome", nullptr},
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
    // The outcome names files as the host has them (a refusal's name).
    put_host_text(
        r, "outcome",
        facts.velread_args
            ? explain_read_outcome(m, facts.exit_status, render::snapshot(c), *facts.velread_args)
            : explain_outcome(m, facts.exit_status, render::snapshot(c)));
    // A key struck after the run, once everything else is read: it moves
    // the clock and takes the keys the run left in the BIOS buffer.
    r["keyboard"]["key_reaches_bios"] =
        facts.strike_key ? json(m.key_reaches_bios(kKeyMs)) : json();
    if (facts.instructions) r["cpu"] = {{"instructions", *facts.instructions}};
    for (const auto& [key, value] : facts.context.items()) r[key] = value;
    return r;
}

}  // namespace vsim
