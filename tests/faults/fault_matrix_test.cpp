// What VELMORAK does when each thing goes wrong: one row per fault and
// scenario, with the outcome the run must have -- exit status, the text on
// the status line, what went to the EC and the keyboard controller, what the
// flash holds afterwards and how long the run takes in virtual time. Every
// row also passes the invariant checks. The same table runs twice: with the
// hosted build (fault_matrix_test) and with VELMORAK.COM on the emulated PC
// (fault_matrix_dos_test), against the same expectations. The rows run on
// the instant EC, whose times are the figures below; the rows with no fault
// run again on the typical and the slow EC with four seeds each, the fault
// rows on the typical EC, with the same outcome and the invariants (the time
// bound among them) but no exact time.
//
// Virtual time, from the machine's timing (1 us per port access; the KBC's
// input buffer full 50 us after a write; devices answer 3 ms after their
// command byte; the EC holds its input buffer 1 us per byte and erase_ms
// after an erase) and the flasher's waits:
//   refused run   the start's 20 ms look for a mouse byte + drain 10 x 100 ms
//                 + restore 5000 ms                                     ~  6.02 s
//   flashed run   + quieting (~10 ms) + 100 ms + 5000 ms + erase 600 ms
//                 + 65,536 bytes out and 65,536 back at 2 us each
//                 + 100 ms after CMD_FLASH_EXIT                         ~ 12.1 s
//   a retry       + erase 600 ms + 262 ms of program and read-back     + 0.86 s
//   the start reads the controller's command byte: microseconds, or 100
//                 polls (0.1 s) of a controller that takes nothing
//   a silent keyboard: every reply wait runs its 10,000 polls, 10.01 s each
//   a stuck controller: the first wait for its input buffer to run out
//                 costs its bound (the start's 100 polls, 0.1 s; AEh's
//                 20,001 pauses, 20.02 s, for one the EC keeps in its flash
//                 mode); every later wait looks once (31 min before)
//   a streaming mouse: told F5h and read to 20 ms of quiet after its
//                 answer, at the prompt and at the end, where it is told
//                 F4h and its answer read: ~24 ms each
//   an absent EC: one send runs out its 16,000,000 polls (16 s); from then
//                 on sends cost nothing and readbyte one access
//   a hung EC in its flash mode: a send runs out its polls and 60,000 pauses
//                 more (76.06 s); the attempt goes on without a wait (a pass
//                 of read-backs 65,536 us), the wait for the EC before the
//                 next one gives up after 60,000 pauses (60.06 s), and
//                 CMD_FLASH_EXIT is waited for 5,000 (5.005 s)
//   a read-back past its 98,304 pauses: read on without waits; a second
//                 attempt that does the same gives the Block up, no erase
//   a dead EC read (no reply byte at all): readbyte's 3,000 pauses, 3.003 s,
//                 once a reply: the rest of that reply is read with one look
//                 at the status a byte, 2 us. A verify pass from an EC that
//                 stopped answering costs 3.1 s instead of 54.7 h.
//   no flash maker code in time: nothing is erased or programmed; the run
//                 leaves out the Block's 0.862 s and goes to CMD_FLASH_EXIT
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "sim/faults.h"
#include "sim/machine.h"
#include "sim/machine_spec.h"
#include "sim/timing.h"
#include "platform/sim/host.h"
#include "tests/invariants/hosted_run.h"
#include "tests/faults/machine_words.h"
#include "tests/invariants/target_runner.h"
#include "tests/support/screen.h"
#include "tests/support/temp_dir.h"

namespace {

using velmorak_invariants::HostedRun;

// ---------------------------------------------------------------- scenarios
enum class Scenario {
    Usage,          // no argument
    Missing,        // the file does not exist
    Match,          // 20,000 bytes, version tag, project tag of the EC's project
    Special,        // as Match for an EC reporting the special project M218Q
    Full,           // 65,536 bytes, both tags in the first 8 KB
    PromptYes,      // version tag, no project tag; Y struck at the prompt
    PromptNo,       // the same; N struck
    SpecialPrompt,  // an EC reporting M218Q, the image's project tag another; Y struck
    NoVersion,      // project tag only
    Oversize,       // 65,537 bytes with both tags
    // As Match for an EC whose identity fills or overruns its 16 characters.
    Project16,  // project name of 16 characters, the image's tag the same
    Project40,  // project name of 40; the image's tag the same, compared on its first 16
    Version16,  // version of 16 characters
    // As Match with line feeds and other control bytes in the image's
    // version string and in the EC's version.
    ControlBytes,
    // A DOS device name as the argument; on the emulated PC a valid image
    // (as Match) is a file of that very name beside it, and the device
    // must win. The hosted build has no devices: there the file is missing.
    Device,
};

constexpr const char* kProject16 = "ABCDEFGHIJKLMNOP";
constexpr const char* kProject40 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd";
constexpr const char* kVersion16 = "1.05.0123456789B";

constexpr uint8_t kFlashFill = 0xA5;      // the flash before the run: neither 00h nor FFh
constexpr uint32_t kZeroByteAt = 0x1000;  // an image byte of 00h: every bit programmed

std::vector<uint8_t> make_image(size_t size, bool ver, const char* prj) {
    std::vector<uint8_t> img(size);
    for (size_t i = 0; i < size; ++i) img[i] = uint8_t(i * 7 + 3);
    auto put = [&](size_t at, const std::string& s) {
        std::copy(s.begin(), s.end(), img.begin() + at);
    };
    if (ver) put(0x100, "VER:1.05$");
    if (prj) put(0x200, std::string("PRJ:") + prj + "$");
    if (size > kZeroByteAt) img[kZeroByteAt] = 0x00;
    return img;
}

std::optional<std::vector<uint8_t>> scenario_image(Scenario s) {
    switch (s) {
        case Scenario::Usage:
        case Scenario::Missing:
            return std::nullopt;
        case Scenario::Match:
            return make_image(20000, true, "LX401");
        case Scenario::Special:
            return make_image(20000, true, "M218Q");
        case Scenario::Full:
            return make_image(65536, true, "LX401");
        case Scenario::PromptYes:
        case Scenario::PromptNo:
            return make_image(20000, true, nullptr);
        case Scenario::SpecialPrompt:
            return make_image(20000, true, "LX401");
        case Scenario::NoVersion:
            return make_image(20000, false, "LX401");
        case Scenario::Oversize:
            return make_image(65537, true, "LX401");
        case Scenario::Project16:
            return make_image(20000, true, kProject16);
        case Scenario::Project40:
            return make_image(20000, true, kProject40);
        case Scenario::Version16:
            return make_image(20000, true, "LX401");
        case Scenario::ControlBytes: {
            std::vector<uint8_t> img = make_image(20000, true, "LX401");
            const std::string ver = "VER:\n1\n2\r3\x08\x1B[2J\x07$";
            std::copy(ver.begin(), ver.end(), img.begin() + 0x100);
            return img;
        }
        case Scenario::Device:
#ifdef VELMORAK_COM_PATH
            return make_image(20000, true, "LX401");
#else
            return std::nullopt;
#endif
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- expectations
enum class FlashEnd {
    Unchanged,  // as before the run
    Image,      // Block 0 holds the padded image, the rest as before
    Erased,     // Block 0 all FFh (erased after the last failed attempt), the rest as before
    Touched,    // Block 0 neither as before nor the image; the rest as before
};

struct Sent {
    uint32_t ad = 0, ae = 0;                       // keyboard interface off / on (64h)
    uint32_t kbd_off = 0;                          // F5h to 60h (keyboard and mouse)
    uint32_t enter = 0, exit = 0;                  // CMD_FLASH_ENTER / CMD_FLASH_EXIT
    uint32_t erases = 0, programs = 0, reads = 0;  // complete EC sequences
};

// The sequences of a run that flashed Block 0 in `n` attempts, the last one good.
constexpr Sent flashed(uint32_t n) {
    return {1, 1, 2, 1, 1, n, n, n};
}
// A Block given up after eleven attempts: twelve erases.
constexpr Sent given_up() {
    return {1, 1, 2, 1, 1, 12, 11, 11};
}
constexpr Sent nothing() {
    return {};
}

struct Row {
    const char* name;
    // Words of the machine (sim/machine_spec.h): the named faults and the
    // settings, such as kbc-cb=HH (the 8042's command byte as the BIOS left
    // it), typeahead=KEY[,KEY...] (keys in the BIOS buffer before the
    // start), key=KEY (the key struck at the prompt, for the scenario's)
    std::vector<std::string> faults;
    Scenario scenario;
    int exit_status;
    const char* status;  // text at (4, 13); "" for a blank status line
    Sent sent;
    FlashEnd flash;
    double seconds;  // virtual time, from the figures above
    const char* note = "";
    int64_t data_bytes = -1;        // bytes sent to 62h; -1: 65,536 per program sequence
    bool hangs = false;             // the run never ends on the notebook: a SimError here
    const char* arg = "IMAGE.ROM";  // the file name argument
    uint64_t file_length = 0;       // the image file made this long, sparse (no disk)
};

constexpr double kLook = 20 * 1.001e-3;  // the start looks 20 polls for a mouse byte
constexpr double kRefused = 6.0 + kLook;
constexpr double kFlashed = 12.07 + kLook;
constexpr double kRetry = 0.862;
constexpr double kHungReads = 65536e-6;  // readbyte once per byte, one pass
constexpr double kDeadRead = 3.003002;   // 3,001 status reads and 3,000 pauses, then 62h
constexpr double kBusySend = 16.0 + 60000 * 1.001e-3;  // the polls, then the pauses
constexpr double kWaitAgain = 60000 * 1.001e-3;        // before the next attempt
constexpr double kExitWait = 5000 * 1.001e-3;          // CMD_FLASH_EXIT to a hung EC
constexpr double kReplyPauses = 98304 * 1.001e-3;      // a read-back's pauses in all
constexpr double kQuiet = 0.024;  // a mouse read to its quiet (and told F4h at the end)

// On the emulated PC an AT BIOS serves the waits in 976.5625 us ticks: a
// poll and its 1 ms pause take two ticks, 1.953 ms, where the hosted build
// takes 1.001 ms. The rows whose time such polls set take longer there.
constexpr double kDosPoll = 1.953125e-3;
constexpr double kDosDeadRead = 3000 * kDosPoll;  // readbyte's 3,000 pauses: 5.86 s
constexpr double kDosBusySend = 16.0 + 60000 * kDosPoll;
constexpr double kDosWaitAgain = 60000 * kDosPoll;
constexpr double kDosExitWait = 5000 * kDosPoll;
constexpr double kDosReplyPauses = 98304 * kDosPoll;

// The refused BIOS wait, on DOS: 100 ms by the tick count takes 2 to 3
// ticks of 54.9 ms, 5000 ms 92 to 93. The start-up drain's ten 100 ms waits
// follow each other within microseconds of a tick, so each takes all 3; the
// others fall where they fall (2.5 on the average here). A 1 ms pause goes
// by the refresh toggle: 68 flips of 15.085 us, about 1.027 ms with the
// reads that watch them.
constexpr double kTick = 54.925e-3;
constexpr double kTickWaits =
    10 * (3 * kTick - 0.1) + 2 * (93 * kTick - 5.0) + 2 * (2.5 * kTick - 0.1);  // + 0.94 s
constexpr double kTogglePause = 1.027e-3;
// A 1 ms pause by the interval timer's counter 0 (IRQ0 masked), with the
// reads that watch it: about 1.006 ms.
constexpr double kCounterPause = 1.0062e-3;

[[maybe_unused]] double dos_seconds(const Row& row) {
    struct Dos {
        const char* name;
        double seconds;
    };
    static const Dos kDos[] = {
        {"SlowEcWithinTheReadWait", kFlashed - 0.131 + 65536 * kDosPoll},  // a poll a byte
        {"SlowEcPastTheReadBackPauses", kFlashed + kRetry + 2 * kDosReplyPauses},
        {"EcSlowBy100MsAByte", kFlashed + kRetry + 2 * kDosReplyPauses + 11 * 0.1},
        {"EcSlowBy2999MsAByte", kFlashed + kRetry + 2 * kDosReplyPauses + 11 * 3.0},
        {"EcHangsAtFlashEnter", kFlashed - kRetry + kDosBusySend + kDosExitWait},
        {"EcRepliesLaterThanTheReadWait",
         kRefused + 9 * 4.0},  // the wait outlasts 4 s: all 9 bytes come
        {"EcHangsAfterFlashId", kFlashed - kRetry + kDosDeadRead + kDosBusySend},
        {"EcHangsInTheProgramPass", kFlashed - 0.262 + 14989 * 2e-6 + kDosBusySend + kHungReads +
                                        kDosWaitAgain + kDosExitWait},
        {"ReadBackByteLaterThanTheReadWait", kFlashed + kRetry + kDosDeadRead},
        {"ReadBackLateInTheBlankTail", kFlashed + kRetry + kDosDeadRead},
        // The first pass's late byte stays on its way: 7 s after its request
        // it lands 0.28 s into the second attempt's wait (the EC keeps it
        // for the host), whose own first byte is 7 s late, so that wait
        // then runs its 5.86 s for the next byte.
        {"EveryReadBackLate", kFlashed + kRetry + 2 * kDosDeadRead + (7.0 - kDosDeadRead - kRetry)},
        {"WrongPassesTheEcLeavesUnanswered",
         kFlashed + kRetry + 2 * kDosDeadRead + (7.0 - kDosDeadRead - kRetry)},
        {"DeadReadWithIrq0AndIrq8Masked",
         kFlashed - kRetry + 3000 * kCounterPause + 16.0 + 60000 * kCounterPause},
        {"EveryEraseLosesItsLastAddressByte", kFlashed + 2 * kDosDeadRead},
        {"EveryEraseLosesAnAddressByteOfTheKeyboardController", kFlashed + 2 * kDosDeadRead + 1.9},
        {"MakerCodeLaterThanTheReadWait", kFlashed - kRetry + kDosDeadRead},
        {"LostReadRequest", kFlashed + kRetry + kDosDeadRead - 0.6},
        {"EcDiesInTheReadBack",
         kFlashed - 0.131 + kDosDeadRead + 65535 * 2e-6 + kDosBusySend + kDosExitWait},
        {"SilentKeyboard", kFlashed + 4 * 10000 * kDosPoll},
        {"SilentKeyboardRefused", kRefused + 10000 * kDosPoll},
        {"SilentMouse", kFlashed + 3 * 10000 * kDosPoll},
        {"ControllerOfFourCommands", kFlashed + 3 * 10000 * kDosPoll + 100 * kDosPoll},
        {"StreamingMouseBehindAControllerOfFourCommands", kRefused + 0.2 + 100 * kDosPoll},
        {"StuckController", kFlashed + 100 * kDosPoll},
        {"StuckControllerWithAStreamingMouse", kFlashed + 100 * kDosPoll},
        {"StuckControllerRefused", kRefused + 100 * kDosPoll},
        {"StuckControllerAtThePrompt", kRefused + 100 * kDosPoll + 0.2},
        {"StreamingMouseBehindAStuckController", kFlashed + 0.2 + 100 * kDosPoll},
        {"FlashesWithTheBiosWaitRefused", kFlashed + kTickWaits},
        {"FlashesAfterYesWithTheBiosWaitRefused", kFlashed + kTickWaits + 0.2},
        {"FlashesWithIrq8Masked", kFlashed + kTickWaits},
        {"FlashesWithTheCascadeMasked", kFlashed + kTickWaits},
        {"DeadReadWithTheBiosWaitRefused",
         kFlashed + kTickWaits - kRetry + 3000 * kTogglePause + 16.0 + 60000 * kTogglePause},
    };
    // The start's 20 polls for a mouse byte pause in BIOS ticks too (by the
    // refresh toggle, about as long as hosted, when the BIOS refuses).
    const bool by_toggle =
        std::find(row.faults.begin(), row.faults.end(), "bios-wait-refused") != row.faults.end();
    const double look = by_toggle ? 0.0 : 20 * (kDosPoll - 1.001e-3);
    // So do the 20 ms of quiet a reporting mouse is read to, at the start
    // and at the end, and the polls for its answers; and the 100 pauses
    // for an answer to E9h that never comes.
    const auto has = [&](const char* f) {
        return std::any_of(row.faults.begin(), row.faults.end(),
                           [&](const std::string& x) { return x.rfind(f, 0) == 0; });
    };
    const int quiets = (has("mouse-stream") || has("mouse-wheel") || has("mouse-reporting=on")) &&
                               !has("kbc-stuck")
                           ? 2
                           : 0;
    const double quiet = quiets * 22 * (kDosPoll - 1.001e-3) +
                         (has("mouse-silent") ? 100 * (kDosPoll - 1.001e-3) : 0.0);
    for (const Dos& d : kDos)
        if (std::string(d.name) == row.name) return d.seconds + look + quiet;
    return row.seconds + look + quiet;
}

const char* const kCompletely = "Flash Completely !";
const char* const kError = "Flash Error !";
const char* const kNotCorrect = "ROM file is not correct !";
const char* const kPrompt =
    "The project name of ROM file is different with system. Continue(Y/N)? n";

// clang-format off
std::vector<Row> rows() {
    return {
        // -- no fault: the paths of the run
        {"Flashes", {}, Scenario::Match, 0, kCompletely, flashed(1), FlashEnd::Image, kFlashed},
        {"FlashesAfterYes", {}, Scenario::PromptYes, 0, kCompletely, flashed(1), FlashEnd::Image,
         kFlashed + 0.2, "the key comes 200 ms into the wait"},
        {"FlashesTheFull64K", {}, Scenario::Full, 0, kCompletely, flashed(1), FlashEnd::Image,
         kFlashed},
        {"SpecialProjectLeavesKeyboardAndMouseOn", {}, Scenario::Special, 0, kCompletely,
         {1, 1, 0, 1, 1, 1, 1, 1}, FlashEnd::Image, kFlashed - 0.009},
        {"RefusedByNo", {}, Scenario::PromptNo, 2, kPrompt, nothing(), FlashEnd::Unchanged,
         kRefused + 0.2},
        {"RefusedWithoutVersionTag", {}, Scenario::NoVersion, 2, kNotCorrect, nothing(),
         FlashEnd::Unchanged, kRefused},
        {"RefusedOver64K", {}, Scenario::Oversize, 2, "The ROM file size is over 64K.", nothing(),
         FlashEnd::Unchanged, kRefused},
        {"CannotOpen", {}, Scenario::Missing, 2, "Can not open file !", nothing(),
         FlashEnd::Unchanged, kRefused},
        {"Usage", {}, Scenario::Usage, 0, nullptr, nothing(), FlashEnd::Unchanged, 0.0},
        // An identity that fills its 16 characters: the reply's "$" (and the
        // rest of a longer reply) must not become the next reply.
        {"FlashesWithA16CharacterProject", {}, Scenario::Project16, 0, kCompletely, flashed(1),
         FlashEnd::Image, kFlashed},
        {"FlashesWithA40CharacterProject", {}, Scenario::Project40, 0, kCompletely, flashed(1),
         FlashEnd::Image, kFlashed},
        {"FlashesWithA16CharacterVersion", {}, Scenario::Version16, 0, kCompletely, flashed(1),
         FlashEnd::Image, kFlashed},
        // Line feeds in the Update Ver and Old ITE Ver strings are drawn as
        // characters: the frame and labels stay as drawn (invariant 4).
        {"FlashesWithControlBytesInTheVersions", {}, Scenario::ControlBytes, 0, kCompletely,
         flashed(1), FlashEnd::Image, kFlashed},

        // -- verify-fail: the read-back differs, the Block is erased and tried again
        {"VerifyFailsOnce", {"verify-fail=1"}, Scenario::Match, 0, kCompletely, flashed(2),
         FlashEnd::Image, kFlashed + kRetry},
        {"VerifyPassesAtTheEleventhAttempt", {"verify-fail=10"}, Scenario::Match, 0, kCompletely,
         flashed(11), FlashEnd::Image, kFlashed + 10 * kRetry},
        {"VerifyNeverPasses", {"verify-fail=11"}, Scenario::Match, 1, kError, given_up(),
         FlashEnd::Erased, kFlashed + 10 * kRetry + 0.6,
         "the twelfth erase holds CMD_FLASH_EXIT 600 ms"},

        // -- stuck-bit: one flash bit never programs
        {"StuckBitUnderAZeroByte", {"stuck-bit=0x1000"}, Scenario::Match, 1, kError, given_up(),
         FlashEnd::Erased, kFlashed + 10 * kRetry + 0.6},
        {"StuckBitUnderTheFFhFill", {"stuck-bit=0x8000"}, Scenario::Match, 0, kCompletely,
         flashed(1), FlashEnd::Image, kFlashed, "the fill needs no bit programmed"},
        {"StuckBitInBlock1", {"stuck-bit=0x10000"}, Scenario::Match, 0, kCompletely, flashed(1),
         FlashEnd::Image, kFlashed},
        {"StuckNamedBitTheImageClears", {"stuck-bit=0x2000:2"}, Scenario::Match, 1, kError,
         given_up(), FlashEnd::Erased, kFlashed + 10 * kRetry + 0.6, "the image byte there is 03h"},
        {"StuckNamedBitTheImageSets", {"stuck-bit=0x2000:1"}, Scenario::Match, 0, kCompletely,
         flashed(1), FlashEnd::Image, kFlashed, "bit 1 of 03h stays 1 anyway"},

        // -- ec-slow: every EC reply byte comes late
        {"SlowEcWithinTheReadWait", {"ec-slow=1"}, Scenario::Match, 0, kCompletely, flashed(1),
         FlashEnd::Image, kFlashed - 0.131 + 65536 * 0.001003,
         "about 1 ms a byte: 66 s a verify pass, within its 98,304 pauses"},
        // A read-back that runs past its pauses is read on without waits and
        // fails; a second one gives the Block up as it stands, programmed
        // twice and never verified.
        {"SlowEcPastTheReadBackPauses", {"ec-slow=2"}, Scenario::Match, 1, kError,
         {1, 1, 2, 1, 1, 2, 2, 2}, FlashEnd::Image, kFlashed + kRetry + 2 * kReplyPauses,
         "2 ms a byte"},
        {"EcSlowBy100MsAByte", {"ec-slow=100"}, Scenario::Match, 1, kError,
         {1, 1, 2, 1, 1, 2, 2, 2}, FlashEnd::Image,
         kFlashed + kRetry + 2 * kReplyPauses + 11 * 0.1,
         "1.8 hours a pass without the bound; 11 identity and maker code bytes"},
        {"EcSlowBy2999MsAByte", {"ec-slow=2999"}, Scenario::Match, 1, kError,
         {1, 1, 2, 1, 1, 2, 2, 2}, FlashEnd::Image,
         kFlashed + kRetry + 2 * kReplyPauses + 11 * 3.0,
         "each byte within readbyte's 3 s: 55 hours a pass without the bound"},
        {"EcRepliesLaterThanTheReadWait", {"ec-slow=4000"}, Scenario::NoVersion, 2, kNotCorrect,
         nothing(), FlashEnd::Unchanged, kRefused + 3.0 + 1.0 + 3.0,
         "readbyte gives up after 3 s, and the rest of that reply is read without a wait; the "
         "version's first byte, still on its way, arrives 1 s into the project's wait and is "
         "taken as its first character; the project's next byte is 4 s late too (3 s); on DOS "
         "the wait outlasts 4 s"},

        // -- ec-hang: the EC stops taking bytes in its flash mode
        {"EcHangsAtFlashEnter", {"ec-hang=0"}, Scenario::Match, 1, kError, {1, 1, 2, 1, 0, 0, 0, 0},
         FlashEnd::Unchanged, kFlashed - kRetry + kBusySend + kExitWait,
         "CMD_FLASH_ID runs out 76 s; no maker code, so no Block is tried; CMD_FLASH_EXIT is "
         "waited for 5 s more, and the EC stays in flash mode"},
        {"EcHangsAfterFlashId", {"ec-hang=1"}, Scenario::Match, 1, kError, {1, 1, 2, 1, 0, 0, 0, 0},
         FlashEnd::Unchanged, kFlashed - kRetry + kDeadRead + kBusySend,
         "SpiID's reply never comes (3 s): nothing is erased; CMD_FLASH_EXIT runs out 76 s"},
        {"EcHangsInTheProgramPass", {"ec-hang=15000"}, Scenario::Match, 1, kError,
         {1, 1, 2, 1, 0, 1, 1, 0}, FlashEnd::Touched,
         kFlashed - 0.262 + 14989 * 2e-6 + kBusySend + kHungReads + kWaitAgain + kExitWait,
         "the EC takes 14,989 data bytes, the next runs out 76 s, the wait before a second "
         "attempt 60 s; the Block stays half written",
         14989},
        {"EcDiesInTheReadBack", {"ec-hang=65549"}, Scenario::Match, 1, kError,
         {1, 1, 2, 1, 0, 1, 1, 1}, FlashEnd::Image,
         kFlashed - 0.131 + kDeadRead + 65535 * 2e-6 + kBusySend + kExitWait,
         "the EC takes the read request and answers nothing: one readbyte wait of 3 s, the "
         "rest of the pass without waits, then the next erase runs out 76 s; the flash holds "
         "the image, yet it was never verified"},
        // -- ec-busy: the EC holds its input buffer longer than the sends' polls
        {"EraseLongerThanThePolls", {"erase-ms=16100"}, Scenario::Match, 0, kCompletely,
         flashed(1), FlashEnd::Image, kFlashed - 0.6 + 16.1,
         "the program command waits 0.1 s of pauses after its 16 s of polls"},
        {"EcBusy20sAfterTheErase", {"ec-busy=01:20000"}, Scenario::Match, 0, kCompletely,
         flashed(1), FlashEnd::Image, kFlashed - 0.6 + 20.0,
         "the program command's polls run out at 16 s, its pauses take the 4 s more"},
        {"EcBusyAMinuteAfterTheProgramCommand", {"ec-busy=02:60000"}, Scenario::Match, 0,
         kCompletely, flashed(1), FlashEnd::Image, kFlashed + 60.0,
         "the first data byte waits for it"},
        {"EcBusyAMinuteAfterTheErase", {"ec-busy=01:70000"}, Scenario::Match, 0, kCompletely,
         flashed(1), FlashEnd::Image, kFlashed - 0.6 + 70.0},
        {"EcBusyPastTheSendBoundOnce", {"ec-busy=01:135000"}, Scenario::Match, 0, kCompletely,
         {1, 1, 2, 1, 1, 2, 1, 1}, FlashEnd::Image, kFlashed + 135.0,
         "the program command runs out (76 s; on DOS 133 s), the attempt fails without a byte "
         "sent, the EC takes input again before the next erase"},
        {"EcBusyAMinuteAfterTheReadRequest", {"ec-busy=03:60000"}, Scenario::Match, 0,
         kCompletely, flashed(2), FlashEnd::Image, kFlashed + 60.0 + kRetry - 0.131,
         "the read-back's first byte comes after readbyte's wait, the next erase waits for "
         "the EC"},
        {"EcBusyAMinuteAfterEveryReadRequest", {"ec-busy=03:60000*"}, Scenario::Match, 1, kError,
         {1, 1, 2, 1, 1, 2, 2, 2}, FlashEnd::Image, kFlashed + 120.0 + kRetry - 0.262,
         "the second attempt the EC leaves unanswered gives the Block up, programmed and never "
         "verified; CMD_FLASH_EXIT waits for the EC"},
        {"WrongMakerCodeOnce", {"flash-id-once=BF"}, Scenario::Match, 0, kCompletely, flashed(2),
         FlashEnd::Image, kFlashed + kRetry,
         "BFh chooses SST's AAI program, which this part ignores; the code read again before "
         "the second attempt is its own"},

        // -- the keyboard controller and its devices
        {"SilentKeyboard", {"kbd-silent"}, Scenario::Match, 0, kCompletely,
         {1, 1, 4, 1, 1, 1, 1, 1}, FlashEnd::Image, kFlashed + 4 * 10.01,
         "F5h three times, F4h once, each reply wait 10 s"},
        {"SilentKeyboardRefused", {"kbd-silent"}, Scenario::NoVersion, 2, kNotCorrect, nothing(),
         FlashEnd::Unchanged, kRefused + 10.01},
        {"SilentMouse", {"mouse-silent"}, Scenario::Match, 0, kCompletely, {1, 1, 4, 1, 1, 1, 1, 1},
         FlashEnd::Image, kFlashed + 3 * 10.01},
        {"SilentMouseSpecialProject", {"mouse-silent"}, Scenario::Special, 0, kCompletely,
         {1, 1, 0, 1, 1, 1, 1, 1}, FlashEnd::Image, kFlashed - 0.009 + 0.1,
         "the start's E9h gets no answer in its 100 pauses: a mouse taken as not reporting"},
        {"StuckControllerWithAStreamingMouse", {"kbc-stuck", "mouse-stream"}, Scenario::Match, 0,
         kCompletely, {1, 1, 0, 1, 1, 1, 1, 1}, FlashEnd::Image, kFlashed + 0.1001,
         "the start sees a mouse byte at once and still gives the input buffer its 100 polls: "
         "else the keyboard's F5h would be the first to find it stuck, 150 s"},
        {"StuckController", {"kbc-stuck"}, Scenario::Match, 0, kCompletely,
         {1, 1, 0, 1, 1, 1, 1, 1}, FlashEnd::Image, kFlashed + 0.1001,
         "nothing reaches 60h; the start's wait runs out its 100 polls, every later one looks "
         "once: ADh and AEh are written at once"},
        {"StuckControllerRefused", {"kbc-stuck"}, Scenario::NoVersion, 2, kNotCorrect, nothing(),
         FlashEnd::Unchanged, kRefused + 0.1001},
        {"StuckControllerAtThePrompt", {"kbc-stuck"}, Scenario::PromptNo, 2, kPrompt, nothing(),
         FlashEnd::Unchanged, kRefused + 0.1001 + 0.2,
         "the prompt's mouse-interface commands look once each and are not written"},
        {"StreamingMouse", {"mouse-stream"}, Scenario::Match, 0, kCompletely,
         {1, 1, 3, 1, 1, 1, 1, 1}, FlashEnd::Image, kFlashed + kQuiet,
         "the mouse says it reports (E9h): the start stops it (F5h) and reads it to its quiet, "
         "the flash run's F5h follows, and the end tells it F4h"},
        {"StreamingMouseAtThePrompt", {"mouse-stream"}, Scenario::PromptYes, 0, kCompletely,
         {1, 1, 3, 1, 1, 1, 1, 1}, FlashEnd::Image, kFlashed + 0.2 + 2 * kQuiet,
         "IRQ12 is masked, so a mouse byte nobody takes would hold the controller's output "
         "buffer and the key never reach the BIOS: the start stops the mouse (D4h F5h) and "
         "reads it to its quiet, the controller holds mouse bytes back (A7h), and mouse bytes "
         "are read while the prompt waits"},
        {"StreamingMouseBehindAStuckController", {"kbc-stuck", "mouse-stream"},
         Scenario::PromptYes, 0, kCompletely, {1, 1, 0, 1, 1, 1, 1, 1}, FlashEnd::Image,
         kFlashed + 0.2 + 0.1001 - 0.03,
         "a controller that takes no command cannot be told to hold the mouse back (A7h), and "
         "with IRQ12 masked its bytes would hold the output buffer: the prompt reads them while "
         "it waits, and the Y reaches the BIOS"},
        {"StreamingMouseSpecialProjectPrompt", {"mouse-stream"}, Scenario::SpecialPrompt, 0,
         kCompletely, {1, 1, 1, 1, 1, 1, 1, 1}, FlashEnd::Image,
         kFlashed + 0.2 - 0.009 + 2 * kQuiet,
         "the start stops the mouse, the flash run sends it nothing, the end tells it F4h"},
        // A driver's mouse keeps up to 16 bytes of packets in its own buffer
        // while IRQ12 is masked, and answers behind them.
        {"StreamingMouseRefusedByNo", {"mouse-stream"}, Scenario::PromptNo, 2, kPrompt,
         {0, 0, 1, 0, 0, 0, 0, 0}, FlashEnd::Unchanged, kRefused + 0.2 + 2 * kQuiet,
         "the start stops the mouse without tearing a packet; the end tells it to report "
         "again, and its driver gets IRQ12 back at a packet's first byte"},
        {"StreamingMouseRefused", {"mouse-stream"}, Scenario::NoVersion, 2, kNotCorrect,
         {0, 0, 1, 0, 0, 0, 0, 0}, FlashEnd::Unchanged, kRefused + kQuiet,
         "the start stops the mouse it found reporting and reads it to its quiet; the end "
         "tells it F4h"},
        {"StreamingMouseSpecialProject", {"mouse-stream"}, Scenario::Special, 0, kCompletely,
         {1, 1, 1, 1, 1, 1, 1, 1}, FlashEnd::Image, kFlashed - 0.009 + kQuiet,
         "the flash run sends the mouse nothing; the start stopped it whole, the end tells it "
         "F4h"},
        {"StreamingWheelMouse", {"mouse-wheel"}, Scenario::Match, 0, kCompletely,
         {1, 1, 3, 1, 1, 1, 1, 1}, FlashEnd::Image, kFlashed + kQuiet,
         "4-byte packets: 16 bytes of them fill the mouse's buffer"},
        {"StreamingWheelMouseAtThePrompt", {"mouse-wheel"}, Scenario::PromptYes, 0, kCompletely,
         {1, 1, 3, 1, 1, 1, 1, 1}, FlashEnd::Image, kFlashed + 0.2 + 2 * kQuiet},
        {"StreamingMouseIrq12Masked", {"mouse-stream", "pic-slave=10"}, Scenario::Match, 0,
         kCompletely, {1, 1, 3, 1, 1, 1, 1, 1}, FlashEnd::Image, kFlashed + kQuiet,
         "IRQ12 found masked stays masked; the quieted mouse's bytes are all read"},
        // A controller whose FIFO keeps 1 KB of mouse bytes and delivers them
        // after A7h too: the prompt reads them while it waits, and the end
        // reads them all before the mouse reports again.
        {"DeepMouseFifoAtThePrompt", {"mouse-stream", "kbc-mouse-fifo=1024"}, Scenario::PromptYes,
         0, kCompletely, {1, 1, 3, 1, 1, 1, 1, 1}, FlashEnd::Image, kFlashed + 0.2 + 2 * kQuiet,
         "before, the drain of 256 left a mouse byte in the output buffer: the key never "
         "reached the BIOS"},
        {"DeepMouseFifoRefusedByNo", {"mouse-stream", "kbc-mouse-fifo=1024"}, Scenario::PromptNo, 2,
         kPrompt, {0, 0, 1, 0, 0, 0, 0, 0}, FlashEnd::Unchanged, kRefused + 0.2 + 2 * kQuiet},
        {"DeepMouseFifoWheelMouseAtQemuPace", {"mouse-wheel", "instant-answers", "kbc-mouse-fifo=1024"},
         Scenario::PromptNo, 2, kPrompt, {0, 0, 1, 0, 0, 0, 0, 0}, FlashEnd::Unchanged,
         kRefused + 0.2 + 2 * kQuiet - 0.006},
        {"DeepMouseFifoFlashes", {"mouse-stream", "kbc-mouse-fifo=1024"}, Scenario::Match, 0,
         kCompletely, {1, 1, 3, 1, 1, 1, 1, 1}, FlashEnd::Image, kFlashed + kQuiet},
        // As on QEMU: its devices answer at once, so the keyboard's FAh comes
        // right behind the mouse byte at 60h and goes before the mouse's
        // packets. With IRQ12 masked as found nothing else empties the
        // controller: every answer must be taken from its own device and
        // every mouse byte read before IRQ1 opens.
        {"QemuMouseBehindMaskedIrq12", {"mouse-stream", "instant-answers", "pic-slave=10"},
         Scenario::Match, 0, kCompletely, {1, 1, 3, 1, 1, 1, 1, 1}, FlashEnd::Image,
         kFlashed - 0.009 + kQuiet},
        {"QemuWheelMouseBehindMaskedIrq12", {"mouse-wheel", "instant-answers", "pic-slave=10"},
         Scenario::Match, 0, kCompletely, {1, 1, 3, 1, 1, 1, 1, 1}, FlashEnd::Image,
         kFlashed - 0.009 + kQuiet},
        // As DOSBox 0.74's controller: no answer to 20h, so the interface
        // is taken as off and the mouse is asked nothing; the byte after
        // D4h reaches the keyboard, whose FAh is no answer from the mouse:
        // DisableMouse waits out its three attempts, 10 s each.
        {"ControllerOfFourCommands", {"kbc-basic"}, Scenario::Match, 0, kCompletely,
         {1, 1, 4, 1, 1, 1, 1, 1}, FlashEnd::Image, kFlashed + 3 * 10.01 + 0.099,
         "the keyboard takes DisableMouse's three F5h"},
        // It has no mouse port: a mouse that streams never reaches it.
        {"StreamingMouseBehindAControllerOfFourCommands", {"kbc-basic", "mouse-stream"},
         Scenario::PromptNo, 2, kPrompt, {0, 0, 0, 0, 0, 0, 0, 0}, FlashEnd::Unchanged,
         kRefused + 0.2 + 0.1, "20h waits out its 100 polls; the key comes 200 ms into the wait"},
        {"QemuMouseRefusedByNo", {"mouse-stream", "instant-answers"}, Scenario::PromptNo, 2, kPrompt,
         {0, 0, 1, 0, 0, 0, 0, 0}, FlashEnd::Unchanged, kRefused + 0.2 + 2 * kQuiet - 0.006},
        {"StreamingWheelMouseIrq12Masked", {"mouse-wheel", "pic-slave=10"}, Scenario::Match, 0,
         kCompletely, {1, 1, 3, 1, 1, 1, 1, 1}, FlashEnd::Image, kFlashed + kQuiet,
         "16 bytes of packets and the answer behind them, read behind DisableMouse's answer"},
        // A mouse that reports but lies still sends nothing a look could
        // see: only its answer to E9h tells it reports.
        {"ReportingMouseLyingStill", {"mouse-reporting=on"}, Scenario::Match, 0, kCompletely,
         {1, 1, 3, 1, 1, 1, 1, 1}, FlashEnd::Image, kFlashed + 2 * kQuiet,
         "stopped at the start and told F4h at the end (before, the flash run's F5h left it "
         "silent for good)"},
        {"ReportingMouseLyingStillRefusedByNo", {"mouse-reporting=on"}, Scenario::PromptNo, 2,
         kPrompt, {0, 0, 1, 0, 0, 0, 0, 0}, FlashEnd::Unchanged, kRefused + 0.2 + 2 * kQuiet},
        // ... and is moved 150 ms into the start-up drain, whose blind reads
        // of 60h then met a packet in its middle.
        {"MouseMovedDuringTheStartUpDrain", {"mouse-stream", "mouse-still=150"}, Scenario::Match,
         0, kCompletely, {1, 1, 3, 1, 1, 1, 1, 1}, FlashEnd::Image, kFlashed + 2 * kQuiet},
        {"MouseMovedDuringTheStartUpDrainRefusedByNo", {"mouse-stream", "mouse-still=150"},
         Scenario::PromptNo, 2, kPrompt, {0, 0, 1, 0, 0, 0, 0, 0}, FlashEnd::Unchanged,
         kRefused + 0.2 + 2 * kQuiet},
        {"WheelMouseMovedDuringTheStartUpDrainRefusedByNo", {"mouse-wheel", "mouse-still=150"},
         Scenario::PromptNo, 2, kPrompt, {0, 0, 1, 0, 0, 0, 0, 0}, FlashEnd::Unchanged,
         kRefused + 0.2 + 2 * kQuiet},
        // The mouse interface as the BIOS left it: SeaBIOS and Bochs boot
        // with the command byte 61h (mouse interface disabled).
        {"MouseInterfaceOffAtThePrompt", {"kbc-cb=61"}, Scenario::PromptNo, 2, kPrompt, nothing(),
         FlashEnd::Unchanged, kRefused + 0.2, "no A8h after the prompt"},
        {"MouseInterfaceOffAfterYes", {"kbc-cb=61"}, Scenario::PromptYes, 0, kCompletely,
         flashed(1), FlashEnd::Image, kFlashed + 0.2,
         "D4h F5h enables the interface (as on QEMU): A7h disables it again"},

        // -- ec-owns-kbc: the EC is the keyboard controller too
        {"EcOwnsTheController", {"ec-owns-kbc=2000"}, Scenario::Match, 0, kCompletely,
         flashed(1), FlashEnd::Image, kFlashed + 1.9,
         "AEh waits for the controller, back 2 s after CMD_FLASH_EXIT"},
        {"EcOwnsTheControllerStreamingMouse", {"ec-owns-kbc=2000", "mouse-stream"},
         Scenario::Match, 0, kCompletely, {1, 1, 3, 1, 1, 1, 1, 1}, FlashEnd::Image,
         kFlashed + 1.9 + kQuiet},

        // -- stale bytes: left in the output buffers before the program started
        {"StaleBytesInBothBuffers", {"stale-ec=24,37,FF", "stale-kbd=FA,1C,9C"}, Scenario::Match,
         0, kCompletely, flashed(1), FlashEnd::Image, kFlashed,
         "the BIOS takes the keyboard bytes (IRQ1 is open at the start), the drain the EC's"},
        {"StaleBytesBeforeThePrompt", {"stale-ec=24,00,FF", "stale-kbd=FA,AA,EE"},
         Scenario::PromptYes, 0, kCompletely, flashed(1), FlashEnd::Image, kFlashed + 0.2,
         "an acknowledgement and break codes: the BIOS drops them, the struck Y answers"},
        {"StaleBytesWithIrq1Masked", {"pic-master=BA", "stale-kbd=15,95,1C", "stale-ec=24,37,FF"},
         Scenario::PromptNo, 2, kPrompt, nothing(), FlashEnd::Unchanged, kRefused + 0.2,
         "the drain reads the Y and Enter codes the BIOS never saw; the struck N answers"},
        {"StaleYDoesNotAnswerThePrompt", {"stale-kbd=15,95"}, Scenario::PromptNo, 2, kPrompt,
         nothing(), FlashEnd::Unchanged, kRefused + 0.2,
         "IRQ1 is open at the start: the BIOS stores the stale Y; the prompt drops it and waits "
         "for the N struck after it is drawn (before, the Y flashed another project's image)"},
        {"TypedAheadYDoesNotAnswerThePrompt", {"typeahead=y"}, Scenario::PromptNo, 2, kPrompt,
         nothing(), FlashEnd::Unchanged, kRefused + 0.2},
        {"StaleYWithIrq1MaskedDoesNotAnswerThePrompt", {"stale-kbd=15,95", "pic-master=BA"},
         Scenario::PromptNo, 2, kPrompt, nothing(), FlashEnd::Unchanged, kRefused + 0.2,
         "the start-up drain reads the bytes the BIOS never saw"},

        // -- bytes in the EC's output buffer that are not the reply's: each
        // would shift every later read (the maker code read as "$" or a tag
        // byte, every read-back one byte off) and leave Block 0 erased
        {"ProjectReplyHoldingItsOwnDollar", {"ec-project=LX401$X"}, Scenario::Match, 0,
         kCompletely, flashed(1), FlashEnd::Image, kFlashed,
         "\"X$\" is left after the project name"},
        {"ProjectReplyOf300Characters", {"ec-project=" + std::string(kProject16) +
                                         std::string(284, 'Q')},
         Scenario::Project16, 0, kCompletely, flashed(1), FlashEnd::Image, kFlashed + 0.000568,
         "284 bytes and the \"$\" past the 16th read and dropped"},
        {"EleventhStaleByte", {"stale-ec=00,00,00,00,00,00,00,00,00,00,24"}, Scenario::Match, 0,
         kCompletely, flashed(1), FlashEnd::Image, kFlashed,
         "the start-up drain takes ten; the \"$\" would end the version at once"},
        {"ExtraByteAfterFlashEnter", {"ec-extra=DC:BF"}, Scenario::Match, 0, kCompletely,
         flashed(1), FlashEnd::Image, kFlashed, "BFh taken as the maker code would send ADh"},
        {"ExtraByteAfterFlashId", {"ec-extra=04:55"}, Scenario::Match, 0, kCompletely, flashed(1),
         FlashEnd::Image, kFlashed},
        {"ExtraByteAfterErase", {"ec-extra=01:55"}, Scenario::Match, 0, kCompletely, flashed(1),
         FlashEnd::Image, kFlashed},
        {"ExtraByteAfterProgram", {"ec-extra=02:55"}, Scenario::Match, 0, kCompletely, flashed(1),
         FlashEnd::Image, kFlashed},
        {"ExtraByteAfterEveryReadBack", {"ec-extra=03:55*", "verify-fail=1"}, Scenario::Match, 0,
         kCompletely, flashed(2), FlashEnd::Image, kFlashed + kRetry,
         "the first attempt fails by verify-fail; the second read-back would start with 55h"},
        {"ExtraByteAfterVersion", {"ec-extra=93:24"}, Scenario::Match, 0, kCompletely,
         flashed(1), FlashEnd::Image, kFlashed, "a \"$\" that would end the project name"},
        {"ReadBackByteLaterThanTheReadWait", {"ec-late=03:1000:30000"}, Scenario::Match, 0,
         kCompletely, flashed(2), FlashEnd::Image, kFlashed + kRetry + kDeadRead,
         "the first attempt waits 3 s for byte 1,000, then reads on without waiting and fails; "
         "the byte, still on its way, lands in the output buffer long after the run (a byte "
         "7 s late lands in the second read-back on the typical EC, whose verify pass lasts "
         "about 3 s, and costs it a third attempt)"},
        {"ReadBackLateInTheBlankTail", {"ec-late=03:30000:7000"}, Scenario::Match, 0, kCompletely,
         flashed(2), FlashEnd::Image, kFlashed + kRetry + kDeadRead,
         "byte 30,000 lies in the FFh the Block is filled with past the image's 20,000 bytes; "
         "the rest read without waiting all give FFh and compare equal, yet nothing was "
         "verified: the attempt fails"},
        {"EveryReadBackLate", {"ec-late=03:1:7000*"}, Scenario::Match, 1, kError,
         {1, 1, 2, 1, 1, 2, 2, 2}, FlashEnd::Image, kFlashed + kRetry + 2 * kDeadRead,
         "each attempt waits once; the second that the EC leaves unanswered gives the Block "
         "up as it stands, programmed and never verified"},
        {"WrongPassesTheEcLeavesUnanswered", {"verify-fail=2", "ec-late=03:1:7000*"},
         Scenario::Match, 1, kError, {1, 1, 2, 1, 1, 2, 2, 2}, FlashEnd::Touched,
         kFlashed + kRetry + 2 * kDeadRead,
         "both passes leave a byte wrong and neither read-back comes: the Block is given up as "
         "the second pass left it, one bit off the image"},
        {"CellMisreadOnce", {"read-flip=1000"}, Scenario::Match, 0, kCompletely, flashed(2),
         FlashEnd::Image, kFlashed + kRetry,
         "the first verify sees one byte wrong, the Block is erased and programmed again"},
        {"MakerCodeLate", {"ec-late=04:1:2000"}, Scenario::Match, 0, kCompletely, flashed(1),
         FlashEnd::Image, kFlashed + 2.0},
        {"MakerCodeLaterThanTheReadWait", {"ec-late=04:1:7000"}, Scenario::Match, 1, kError,
         {1, 1, 2, 1, 1, 0, 0, 0}, FlashEnd::Unchanged, kFlashed - kRetry + kDeadRead,
         "no maker code: nothing is erased, CMD_FLASH_EXIT and AEh as after a failed Block"},
        {"LostDataByte", {"ec-lost=02:100"}, Scenario::Match, 0, kCompletely, flashed(2),
         FlashEnd::Image, kFlashed + kRetry, "the rest of the pass lands one byte early"},
        {"LostReadRequest", {"ec-lost=03:1"}, Scenario::Match, 0, kCompletely, flashed(2),
         FlashEnd::Image, kFlashed + kRetry + kDeadRead - 0.6,
         "no read-back: one wait of 3 s, the rest of the pass without waits; the EC takes the "
         "erase's 01h as the Block number it waits for, so that erase does nothing (600 ms)"},

        {"EveryEraseLosesItsLastAddressByte", {"ec-lost=01:4*"}, Scenario::Match, 1, kError,
         {1, 1, 2, 1, 1, 2, 1, 1}, FlashEnd::Erased, kFlashed + 2 * kDeadRead,
         "the EC takes the next command byte as the address byte it lost, so no read-back "
         "comes; the maker code's command read again after that attempt is lost the same way: "
         "no maker code, the Block given up erased, and CMD_FLASH_EXIT reaches the EC"},

        {"EveryEraseLosesAnAddressByteOfTheKeyboardController", {"ec-lost=01:4*", "ec-owns-kbc=2000"},
         Scenario::Match, 1, kError, {1, 1, 2, 1, 1, 2, 1, 1}, FlashEnd::Erased,
         kFlashed + 2 * kDeadRead + 1.9,
         "the EC that is the controller too leaves its flash mode: AEh waits for it 2 s"},

        // -- the serial flash: write-protected, or a program instruction its
        // maker code does not tell
        {"ProtectedFlash", {"spi-protected"}, Scenario::Match, 1, kError, given_up(),
         FlashEnd::Unchanged, kFlashed + 10 * kRetry + 0.6},
        {"AaiChipWithAWinbondCode", {"spi-program=aai"}, Scenario::Match, 1, kError, given_up(),
         FlashEnd::Erased, kFlashed + 10 * kRetry + 0.6, "page program 02h is ignored"},
        {"ByteProgramChip", {"spi-program=byte"}, Scenario::Match, 1, kError, given_up(),
         FlashEnd::Erased, kFlashed + 10 * kRetry + 0.6, "only each page's first byte programs"},

        // -- ec-absent: ports 62h and 66h float at FFh
        {"AbsentEcRefused", {"ec-absent"}, Scenario::NoVersion, 2, kNotCorrect, nothing(),
         FlashEnd::Unchanged, kRefused + 16.0, "CMD_GET_VERSION runs out 16 s"},
        {"AbsentEcFlashAttempt", {"ec-absent"}, Scenario::PromptYes, 1, kError,
         {1, 1, 2, 0, 0, 0, 0, 0}, FlashEnd::Unchanged, kFlashed + 0.2 - kRetry + 16.0,
         "the identity reads FFh, the prompt is answered Y; no maker code, no Block tried"},

        // -- read-error: one read of the image stream delivers nothing
        {"FirstImageReadFails", {"read-error=1"}, Scenario::Match, 2, kNotCorrect, nothing(),
         FlashEnd::Unchanged, kRefused, "no byte read, so no tag"},
        {"ImageCheckCutShort", {"read-error=2"}, Scenario::Full, 2, kNotCorrect, nothing(),
         FlashEnd::Unchanged, kRefused,
         "the check's second read fails: what it summed is not the file's image"},
        {"BlockReadDeliversNothing", {"read-error=4"}, Scenario::Match, 1, kError,
         {1, 1, 2, 1, 1, 0, 0, 0}, FlashEnd::Unchanged, kFlashed - 0.862,
         "Block 0 given up untouched"},
        {"BlockSecondHalfReadFails", {"read-error=10"}, Scenario::Full, 1, kError,
         {1, 1, 2, 1, 1, 0, 0, 0}, FlashEnd::Unchanged, kFlashed - 0.862,
         "Block 0 given up untouched"},

        // -- disk-error: DOS calls the critical-error handler; the program's fails the read
        {"DiskErrorInTheImageCheck", {"disk-error=2"}, Scenario::Full, 2, kNotCorrect, nothing(),
         FlashEnd::Unchanged, kRefused,
         "DOS's own handler would ask \"Abort, Retry, Fail?\" with IRQ1 masked: a hang"},
        {"DiskErrorInTheBlockLoop", {"disk-error=4"}, Scenario::Match, 1, kError,
         {1, 1, 2, 1, 1, 0, 0, 0}, FlashEnd::Unchanged, kFlashed - 0.862,
         "the EC already in flash mode: Block 0 given up untouched"},

        // -- read-short: the stream gives N bytes in all, across the rewind, then fails
        {"ImageReadFailsPartWay", {"read-short=10000"}, Scenario::Match, 2, kNotCorrect,
         nothing(), FlashEnd::Unchanged, kRefused, "8 KB read, the second chunk fails"},
        {"ImageReadFailsInTheBlockLoop", {"read-short=25000"}, Scenario::Match, 1, kError,
         {1, 1, 2, 1, 1, 0, 0, 0}, FlashEnd::Unchanged, kFlashed - 0.862,
         "the check reads all 20,000 bytes, the block loop's first read fails: Block 0 given "
         "up untouched"},
        {"ReadFailsOnlyPastTheImage", {"read-short=40000"}, Scenario::Match, 0, kCompletely,
         flashed(1), FlashEnd::Image, kFlashed,
         "both passes get every byte; the read that fails wants none of the image"},

        // -- image-grows, image-changes: the file changes as the EC enters its flash mode,
        // after the check measured and summed it
        {"FileGrowsAfterTheCheck", {"image-grows=111072"}, Scenario::Match, 1, kError,
         {1, 1, 2, 1, 1, 0, 0, 0}, FlashEnd::Unchanged, kFlashed - 0.862,
         "131,072 bytes now: Block 0 would take 45,536 bytes the check never read, and Block 1 "
         "the rest; given up untouched"},
        {"FullFileGrowsByOneByte", {"image-grows=1"}, Scenario::Full, 1, kError,
         {1, 1, 2, 1, 1, 0, 0, 0}, FlashEnd::Unchanged, kFlashed - 0.862,
         "both Halves hold image bytes: the byte past them tells"},
        {"FileChangesAfterTheCheck", {"image-changes"}, Scenario::Match, 1, kError,
         {1, 1, 2, 1, 1, 0, 0, 0}, FlashEnd::Unchanged, kFlashed - 0.862,
         "\"VER:\" reads \"EVR:\": the same byte sum, but not the same running sums"},

        // -- names that are not regular files: DOS opens the device (reading CON never ends),
        // also where a valid image of that name lies beside it
        {"DeviceCon", {}, Scenario::Device, 2, "Can not open file !", nothing(),
         FlashEnd::Unchanged, kRefused, "", -1, false, "CON"},
        {"DeviceAuxWithExtension", {}, Scenario::Device, 2, "Can not open file !", nothing(),
         FlashEnd::Unchanged, kRefused, "", -1, false, "AUX.ROM"},
        {"DeviceCom1WithExtension", {}, Scenario::Device, 2, "Can not open file !", nothing(),
         FlashEnd::Unchanged, kRefused, "", -1, false, "COM1.BIN"},
        {"DeviceClock", {}, Scenario::Device, 2, "Can not open file !", nothing(),
         FlashEnd::Unchanged, kRefused, "", -1, false, "CLOCK$"},
        {"DeviceNulLowerCase", {}, Scenario::Device, 2, "Can not open file !", nothing(),
         FlashEnd::Unchanged, kRefused, "NUL reads as an empty file", -1, false, "nul"},
        {"DevicePrnInADirectory", {}, Scenario::Device, 2, "Can not open file !", nothing(),
         FlashEnd::Unchanged, kRefused, "", -1, false, "C:\\ROMS\\LPT1.BIN"},

        // -- file lengths past 2 GB: negative, or -1, as a signed 32-bit length
        {"RefusedAt2G", {}, Scenario::Match, 2, "The ROM file size is over 64K.", nothing(),
         FlashEnd::Unchanged, kRefused, "80000000h bytes", -1, false, "IMAGE.ROM", 0x80000000ull},
        {"RefusedAt4GLessOne", {}, Scenario::Match, 2, "The ROM file size is over 64K.",
         nothing(), FlashEnd::Unchanged, kRefused, "FFFFFFFFh bytes", -1, false, "IMAGE.ROM",
         0xFFFFFFFFull},
        {"RefusedOver4G", {}, Scenario::Match, 2, "The ROM file size is over 64K.", nothing(),
         FlashEnd::Unchanged, kRefused,
         "4 GiB + 20,000 bytes, no FAT volume holds it; DOS shows FFFFFFFFh, and a length taken "
         "modulo 4 GiB would pass as 20,000",
         -1, false, "IMAGE.ROM", (4ull << 30) + 20000},
        // -- a file on a network drive: DOS describes it as remote (IOCTL bit 15), no device
        {"FlashesFromANetworkDrive", {}, Scenario::Match, 0, kCompletely, flashed(1),
         FlashEnd::Image, kFlashed, "", -1, false, "N:\\IMAGE.ROM"},

        // -- bios-wait-refused: INT 15h function 86h refused (the hosted build has no BIOS)
        {"FlashesWithTheBiosWaitRefused", {"bios-wait-refused"}, Scenario::Match, 0, kCompletely,
         flashed(1), FlashEnd::Image, kFlashed,
         "on DOS the waits go by the tick count and the refresh toggle: never shorter"},
        {"FlashesAfterYesWithTheBiosWaitRefused", {"bios-wait-refused"}, Scenario::PromptYes, 0,
         kCompletely, flashed(1), FlashEnd::Image, kFlashed + 0.2,
         "the key wait pauses by the refresh toggle, port 61h, while IRQ1 is unmasked"},
        {"DeadReadWithTheBiosWaitRefused", {"bios-wait-refused", "ec-hang=1"}, Scenario::Match, 1,
         kError, {1, 1, 2, 1, 0, 0, 0, 0}, FlashEnd::Unchanged,
         kFlashed - kRetry + kDeadRead + kBusySend,
         "SpiID's reply never comes: readbyte still waits its 3 s"},

        // -- disk-full, write-error: the flasher writes no file, so neither reaches it
        {"FlashesWithTheDiskFull", {"disk-full=0"}, Scenario::Match, 0, kCompletely, flashed(1),
         FlashEnd::Image, kFlashed},
        {"FlashesWithFailingWrites", {"write-error=1"}, Scenario::Match, 0, kCompletely,
         flashed(1), FlashEnd::Image, kFlashed},

        // -- handles: DOS has only N free file handles
        {"FlashesWithOneHandle", {"handles=1"}, Scenario::Match, 0, kCompletely, flashed(1),
         FlashEnd::Image, kFlashed, "the image stream is the one file the run opens"},
        {"RefusedOver64KWithOneHandle", {"handles=1"}, Scenario::Oversize, 2,
         "The ROM file size is over 64K.", nothing(), FlashEnd::Unchanged, kRefused,
         "the open stream is measured: no second handle is needed"},
        {"Refused128KWithOneHandle", {"handles=1"}, Scenario::Match, 2,
         "The ROM file size is over 64K.", nothing(), FlashEnd::Unchanged, kRefused,
         "131,072 bytes, the image's first 20,000 then zeros", -1, false, "IMAGE.ROM", 131072},
        {"CannotOpenWithNoHandle", {"handles=0"}, Scenario::Match, 2, "Can not open file !",
         nothing(), FlashEnd::Unchanged, kRefused},

        // -- the clock's interrupt masked before the start: an AT BIOS's wait never returns
        {"FlashesWithIrq8Masked", {"pic-slave=01"}, Scenario::Match, 0, kCompletely, flashed(1),
         FlashEnd::Image, kFlashed,
         "on DOS the waits go by the tick count and the refresh toggle, as when refused"},
        {"FlashesWithTheCascadeMasked", {"pic-master=BC"}, Scenario::Match, 0, kCompletely,
         flashed(1), FlashEnd::Image, kFlashed, "IRQ2 masked at the master: the same"},
        // IRQ0 masked at the master (B9h, as QEMU's and DOSBox's were found in a
        // case): the BIOS tick count stands still, so the waits that would
        // count it count the interval timer's counter 0.
        {"FlashesWithIrq0Masked", {"pic-master=B9"}, Scenario::Match, 0, kCompletely, flashed(1),
         FlashEnd::Image, kFlashed, "the BIOS's wait runs on IRQ8, not IRQ0"},
        {"FlashesWithIrq0AndIrq8Masked", {"pic-master=B9", "pic-slave=8F"}, Scenario::Match, 0,
         kCompletely, flashed(1), FlashEnd::Image, kFlashed,
         "on DOS every wait goes by counter 0 (the hosted build has no tick count)"},
        {"FlashesWithIrq0MaskedAndTheBiosWaitRefused", {"pic-master=B9", "bios-wait-refused"},
         Scenario::Match, 0, kCompletely, flashed(1), FlashEnd::Image, kFlashed},
        {"DeadReadWithIrq0AndIrq8Masked", {"pic-master=B9", "pic-slave=8F", "ec-hang=1"},
         Scenario::Match, 1, kError, {1, 1, 2, 1, 0, 0, 0, 0}, FlashEnd::Unchanged,
         kFlashed - kRetry + kDeadRead + kBusySend,
         "readbyte's 3,000 pauses by counter 0, then CMD_FLASH_EXIT's 60,000"},

        // -- break-on: DOS's BREAK ON, and a Ctrl-C waiting for DOS's look at an
        // INT 21h call (the hosted build has no DOS: the key stays in the BIOS
        // buffer, and the run is the clean one)
        {"CtrlCTypedAheadBehindTheYes", {"break-on", "typeahead=y,ctrl-c"}, Scenario::PromptYes, 0,
         kCompletely, flashed(1), FlashEnd::Image, kFlashed + 0.2,
         "the Y stands before the Ctrl-C at every INT 21h up to the prompt, which drops both "
         "as typed before it and takes the struck Y: DOS never sees the break"},
        {"CtrlCTypedAheadBeforeTheStart", {"break-on", "typeahead=ctrl-c"}, Scenario::Match, 0,
         kCompletely, flashed(1), FlashEnd::Image, kFlashed,
         "the start's first DOS calls read BREAK and set it OFF (33h, where DOS looks for no "
         "break): DOS never looks for the Ctrl-C, which stays in the BIOS buffer; before, DOS "
         "found it at the start's 4Ah and only the handler in place from the first instruction "
         "kept DOS's own from ending the program there; BREAK is ON again after the exit"},
        {"CtrlBreakStruckAtThePrompt", {"break-on", "key=ctrl-break"}, Scenario::PromptNo, 2,
         kPrompt, nothing(), FlashEnd::Unchanged, kRefused + 0.2,
         "the BIOS gives the prompt 0000h, a no; under the run's BREAK OFF DOS does not look "
         "for the break it kept at the image's close: no \"^C\" behind the prompt's \"n\" "
         "(before, DOS wrote one and called the program's handler there)"},

        // -- fail-alloc: the Nth memory request fails
        {"NoImageBuffer", {"fail-alloc=1"}, Scenario::Match, 2, kNotCorrect, nothing(),
         FlashEnd::Unchanged, kRefused, "the logo screen stays"},
        {"NoImageBufferOver64K", {"fail-alloc=1"}, Scenario::Oversize, 2,
         "The ROM file size is over 64K.", nothing(), FlashEnd::Unchanged, kRefused},
        {"NoBlockBuffers", {"fail-alloc=3"}, Scenario::Match, 2, "", nothing(), FlashEnd::Unchanged,
         kRefused},
        {"NoBlockBuffersAfterYes", {"fail-alloc=5"}, Scenario::PromptYes, 2, "", nothing(),
         FlashEnd::Unchanged, kRefused + 0.2, "the prompt erased by 71 blanks"},
    };
}
// clang-format on

// ---------------------------------------------------------------- running a row
// The machine every row starts from: the flash filled with kFlashFill.
sim::Config row_base() {
    sim::Config cfg;
    cfg.flash_in.assign(128 * 1024, kFlashFill);
    return cfg;
}

// The words of a row's machine: its scenario's EC identity and key, then
// the row's own words (a key of the row's replaces the scenario's).
std::vector<std::string> words_of(const Row& row) {
    std::vector<std::string> words;
    switch (row.scenario) {
        case Scenario::Special:
            words = {"ec-project=M218Q"};
            break;
        case Scenario::SpecialPrompt:
            words = {"ec-project=M218Q", "key=y"};
            break;
        case Scenario::PromptYes:
            words = {"key=y"};
            break;
        case Scenario::PromptNo:
            words = {"key=n"};
            break;
        case Scenario::Project16:
            words = {std::string("ec-project=") + kProject16};
            break;
        case Scenario::Project40:
            words = {std::string("ec-project=") + kProject40};
            break;
        case Scenario::Version16:
            words = {std::string("ec-version=") + kVersion16};
            break;
        case Scenario::ControlBytes:
            words = {"ec-version=0\\x0A\\x0A7\\x0C"};
            break;
        default:
            break;
    }
    words.insert(words.end(), row.faults.begin(), row.faults.end());
    return words;
}

sim::Config config_for(const Row& row) {
    return sim::machine_from_words(words_of(row), row_base());
}

std::string status_line(sim::Console& c, size_t len) {
    std::string s;
    for (size_t i = 0; i < len; ++i) s.push_back(char(c.cell(4 + int(i), 13).ch));
    return s;
}

// A row on an EC of one timing profile. Only under instant are the row's
// virtual times exact; under the other profiles the outcome must be the
// same and the time within the invariant's bound.
struct Case {
    Row row;
    sim::EcTiming timing = sim::EcTiming::instant;
    uint64_t seed = 1;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.row.name << " " << sim::ec_timing_name(c.timing) << " seed " << c.seed;
}

class FaultMatrix : public ::testing::TestWithParam<Case> {};

TEST_P(FaultMatrix, RunEndsAsTheRowSays) {
    const Row& row = GetParam().row;
    testsupport::TempDir dir;
    std::filesystem::current_path(dir.path());
    const std::optional<std::vector<uint8_t>> image = scenario_image(row.scenario);
    std::vector<std::string> args;
    if (row.scenario != Scenario::Usage) args.push_back(row.arg);

    sim::Config cfg = config_for(row);
    cfg.ec_timing = GetParam().timing;
    cfg.ec_timing_seed = GetParam().seed;
    sim::Machine m(std::move(cfg));
    const std::vector<uint8_t> before = m.flash();
    // fault_matrix_dos_test: the same row with VELMORAK.COM on the emulated PC.
    // The network drive N: is the run's folder: "N:\\IMAGE.ROM" is the file IMAGE.ROM there.
    const velmorak_invariants::Runner runner = velmorak_invariants::target_runner(".");
    const std::string arg = row.arg;
    const std::string file = arg.rfind("N:\\", 0) == 0 ? arg.substr(3) : arg;
    const HostedRun run =
        velmorak_invariants::run_and_check(m, args, file, image, runner, row.file_length);
    if (row.hangs) {
        ASSERT_TRUE(run.sim_error) << "the run ended";
        EXPECT_NE(run.sim_error->find("cannot reach the BIOS"), std::string::npos)
            << *run.sim_error;
        EXPECT_EQ(run.key_waits, 1u);
        EXPECT_EQ(m.flash(), before);
        EXPECT_EQ(run.ec.entries, 0u);
        return;
    }
    ASSERT_FALSE(run.sim_error) << *run.sim_error;
    EXPECT_TRUE(run.violations.empty()) << velmorak_invariants::describe(run.violations);

    EXPECT_EQ(run.exit_status, row.exit_status);
    // DOS echoes a break it takes as "^C" at the cursor; with BREAK OFF
    // during the run it takes none, and nothing else writes one.
    for (int r = 1; r <= 25; ++r)
        EXPECT_EQ(testsupport::cells(m.console(), r).find("^C"), std::string::npos) << "row " << r;
    if (row.status) {
        const std::string want = *row.status ? row.status : std::string(71, ' ');
        EXPECT_EQ(status_line(m.console(), want.size()), want);
    }

    const Sent& s = row.sent;
    EXPECT_EQ(run.kbc.disable_if, s.ad) << "ADh";
    EXPECT_EQ(run.kbc.enable_if, s.ae) << "AEh";
    EXPECT_EQ(run.kbc.dev_disable, s.kbd_off) << "F5h";
    EXPECT_EQ(run.ec.entries, s.enter) << "CMD_FLASH_ENTER";
    EXPECT_EQ(run.ec.exits, s.exit) << "CMD_FLASH_EXIT";
    EXPECT_EQ(run.ec.erases, s.erases) << "erase sequences";
    EXPECT_EQ(run.ec.programs, s.programs) << "program sequences";
    EXPECT_EQ(run.ec.reads, s.reads) << "read requests";
    EXPECT_EQ(run.ec.data_bytes_out,
              row.data_bytes >= 0 ? uint64_t(row.data_bytes) : uint64_t(s.programs) * 65536)
        << "data bytes";

    const std::vector<uint8_t>& flash = m.flash();
    ASSERT_EQ(flash.size(), before.size());
    EXPECT_TRUE(std::equal(flash.begin() + 65536, flash.end(), before.begin() + 65536))
        << "a Block other than Block 0 changed";
    const std::vector<uint8_t> block0(flash.begin(), flash.begin() + 65536);
    const std::vector<uint8_t> old0(before.begin(), before.begin() + 65536);
    switch (row.flash) {
        case FlashEnd::Unchanged:
            EXPECT_EQ(block0, old0);
            break;
        case FlashEnd::Image:
            EXPECT_EQ(block0, velmorak_invariants::expected_block0(*image));
            break;
        case FlashEnd::Erased:
            EXPECT_EQ(block0, std::vector<uint8_t>(65536, 0xFF));
            break;
        case FlashEnd::Touched:
            EXPECT_NE(block0, old0);
            EXPECT_NE(block0, velmorak_invariants::expected_block0(*image));
            break;
    }

    const double took = double(run.virtual_us) / 1e6;
#ifdef VELMORAK_COM_PATH
    const double want = dos_seconds(row);
#else
    const double want = row.seconds;
#endif
    // Rows whose EC answers right at the edge of readbyte's 3 s: the typical
    // EC's own 1 to 3 ms more take its bytes past the wait, so the flasher
    // gives up on them sooner than on the instant EC, and the run may end
    // sooner; the invariants' time bound holds it all the same.
    static const std::string kAtTheWaitsEdge[] = {"EcSlowBy2999MsAByte"};
    const bool at_the_edge = std::find(std::begin(kAtTheWaitsEdge), std::end(kAtTheWaitsEdge),
                                       row.name) != std::end(kAtTheWaitsEdge);
    if (GetParam().timing == sim::EcTiming::instant) {
        EXPECT_NEAR(took, want, 0.005 * want + 0.02) << row.note;
    } else if (!at_the_edge) {
        EXPECT_GE(took, want * 0.995 - 0.02) << "faster than the instant EC: " << row.note;
    }
}

std::vector<Row> rows_of_this_build() {
    return rows();
}

// Locks out a named fault of the machine that no row of the matrix runs: a
// fault added to the table without a row that says what the flasher does.
TEST(FaultMatrixRows, RunEveryNamedFault) {
    const std::vector<Row> all = rows_of_this_build();
    for (const sim::NamedFault& f : sim::named_faults()) {
        const bool has_row = std::any_of(all.begin(), all.end(), [&](const Row& r) {
            return std::any_of(r.faults.begin(), r.faults.end(), [&](const std::string& text) {
                return text.substr(0, text.find('=')) == f.name;
            });
        });
        EXPECT_TRUE(has_row) << f.name;
    }
}

// Locks out a machine that its own words do not give again: a fault whose
// printed value parses to another, a setting printed in a form its parser
// reads otherwise or not printed at all, a fault left out of the words.
TEST(FaultMatrixRows, WordsPrintBackToTheSameMachine) {
    for (const Row& r : rows_of_this_build()) {
        SCOPED_TRACE(r.name);
        machine_words::expect_words_round_trip(words_of(r), row_base());
    }
}

#ifdef VELMORAK_SIM_EXE
// Locks out a word a row takes that velmorak-sim does not, an option that
// builds another machine than its word, and a report whose machine cannot
// be given back as options.
TEST(FaultMatrixRows, TheCommandLineTakesEveryRowsWords) {
    std::vector<std::vector<std::string>> words;
    for (const Row& r : rows_of_this_build()) words.push_back(words_of(r));
    machine_words::expect_command_line_takes(words, VELMORAK_CLI_COM);
}
#endif

// Every row on the instant EC, its times exact.
std::vector<Case> instant_cases() {
    std::vector<Case> out;
    for (const Row& r : rows_of_this_build()) out.push_back({r});
    return out;
}

// The rows with no fault on the EC of every other profile (typical, slow),
// several seeds each: every one flashes the image exactly (or refuses it)
// as on the instant EC, within the time bound of its profile.
std::vector<Case> clean_profile_cases() {
    std::vector<Case> out;
    for (const Row& r : rows_of_this_build())
        if (r.faults.empty() && r.scenario != Scenario::Usage)
            for (const sim::TimingProfile& p : sim::timing_profiles())
                if (p.timing != sim::EcTiming::instant)
                    for (uint64_t seed : {1, 2, 3, 0xC0FFEE}) out.push_back({r, p.timing, seed});
    return out;
}

// The fault rows on the typical EC: the same outcome as on the instant one.
std::vector<Case> fault_typical_cases() {
    std::vector<Case> out;
    for (const Row& r : rows_of_this_build())
        if (!r.faults.empty()) out.push_back({r, sim::EcTiming::typical, 7});
    return out;
}
std::string case_name(const ::testing::TestParamInfo<Case>& i) {
    const Case& c = i.param;
    if (c.timing == sim::EcTiming::instant) return c.row.name;
    return std::string(c.row.name) + "_" + sim::ec_timing_name(c.timing) + "_seed" +
           std::to_string(c.seed);
}

INSTANTIATE_TEST_SUITE_P(FaultsByScenario, FaultMatrix, ::testing::ValuesIn(instant_cases()),
                         case_name);
INSTANTIATE_TEST_SUITE_P(CleanUnderEveryProfile, FaultMatrix,
                         ::testing::ValuesIn(clean_profile_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(FaultsOnATypicalEc, FaultMatrix,
                         ::testing::ValuesIn(fault_typical_cases()), case_name);

}  // namespace
