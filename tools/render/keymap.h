// Terminal input turned into the key strokes of the notebook's keyboard: the
// set-1 make code of the key (the scan code the BIOS gives), the character
// the BIOS would store with it, and whether Shift was held.
#ifndef VELMORAK_TOOLS_RENDER_KEYMAP_H
#define VELMORAK_TOOLS_RENDER_KEYMAP_H

#include <cstdint>
#include <optional>
#include <string_view>

#include "sim/machine.h"

namespace render {

// Set-1 make codes of the keys the terminal path knows by name.
inline constexpr uint8_t kScanEsc = 0x01;
inline constexpr uint8_t kScanBackspace = 0x0E;
inline constexpr uint8_t kScanTab = 0x0F;
inline constexpr uint8_t kScanY = 0x15;
inline constexpr uint8_t kScanEnter = 0x1C;
inline constexpr uint8_t kScanSpace = 0x39;
inline constexpr uint8_t kScanUp = 0x48;
inline constexpr uint8_t kScanLeft = 0x4B;
inline constexpr uint8_t kScanRight = 0x4D;
inline constexpr uint8_t kScanDown = 0x50;

// One byte typed on a US-layout terminal: letters (either case; upper case
// with Shift), digits, the punctuation keys and their shifted symbols, Enter
// (CR or LF), Esc, space, Tab, Backspace (DEL or BS) and Ctrl+letter (the
// letter's key with the control character). Nothing for other bytes.
std::optional<sim::Key> key_for_byte(uint8_t byte);

// The cursor keys' escape sequences after ESC ("[A" or "OA" ...).
std::optional<sim::Key> key_for_escape(std::string_view after_esc);

}  // namespace render

#endif
