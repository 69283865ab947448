// What VELREAD does when each thing goes wrong: one row per fault and case,
// with the exit status, the text on the status line and whether the file is
// there afterwards; every row also passes VELREAD's invariant checks (no
// erase or program byte, the restore, nothing left behind on a refusal, the
// file is Block 0, the compare's verdict). The same table runs with the
// hosted build (velread_matrix_test) and with VELREAD.COM on the emulated
// PC (velread_matrix_dos_test). Every named fault of the machine has a row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <ostream>
#include <string>
#include <vector>

#include "sim/faults.h"
#include "sim/machine.h"
#include "sim/machine_spec.h"
#include "tests/faults/machine_words.h"
#include "tests/invariants/read_invariants.h"
#include "tests/invariants/target_runner.h"
#include "tests/support/screen.h"
#include "tests/support/temp_dir.h"

namespace {

namespace vi = velmorak_invariants;

const vi::Runner run_velread = vi::read_target_runner();
const vi::Runner run_flasher = vi::target_runner();

// ---------------------------------------------------------------- cases
enum class Case {
    ReadOut,         // VELREAD OUT.BIN
    Usage,           // no argument
    CompareNoImage,  // /C alone
    Taken,           // OUT.BIN is there already
    NoDirectory,     // NODIR\OUT.BIN: a directory that is not there
    Equal,           // /C IMAGE.ROM, Block 0 holds the image
    Differ,          // /C IMAGE.ROM, three bytes of Block 0 differ
    Missing,         // /C NONE.ROM
    Oversize,        // /C IMAGE.ROM of 65,537 bytes
    Device,          // VELREAD CON
    NoVersion,       // VELREAD OUT.BIN, Block 0 without a VER: tag
    OtherProject,    // VELREAD OUT.BIN, Block 0 built for LX402
    CompareNoVer,    // /C IMAGE.ROM, an image without a VER: tag that Block 0 holds
    CompareEmpty,    // /C IMAGE.ROM of 0 bytes over an erased Block 0
    CompareWhole,    // /C IMAGE.ROM of exactly 65,536 bytes that Block 0 holds
};

constexpr uint32_t kImageSize = 20000;

std::vector<uint8_t> make_image(size_t size, const std::string& tag = "VER:1.07$PRJ:LX401$") {
    std::vector<uint8_t> img(size);
    for (size_t i = 0; i < size; ++i) img[i] = uint8_t(i * 13 + 5);
    std::copy(tag.begin(), tag.end(), img.begin() + 0x100);
    return img;
}

// The image of each case: the tags it carries, its length.
std::vector<uint8_t> image_for(Case c) {
    switch (c) {
        case Case::NoVersion:
        case Case::CompareNoVer:
            return make_image(kImageSize, "PRJ:LX401$ 1.07$  ");
        case Case::OtherProject:
            return make_image(kImageSize, "VER:1.07$PRJ:LX402$");
        case Case::CompareEmpty:
            return {};
        case Case::Oversize:
            return make_image(65537);
        case Case::CompareWhole:
            return make_image(65536);
        default:
            return make_image(kImageSize);
    }
}

// The flash before the run: Block 0 holds the image padded with FFh, the
// rest a fill that is neither 00h nor FFh. For Differ three bytes of the
// image's part are changed, the first at 1234h.
std::vector<uint8_t> flash_for(Case c) {
    std::vector<uint8_t> flash(128 * 1024, 0xA5);
    const std::vector<uint8_t> img = c == Case::Oversize ? make_image(kImageSize) : image_for(c);
    std::fill(flash.begin(), flash.begin() + 65536, 0xFF);
    std::copy(img.begin(), img.end(), flash.begin());
    if (c == Case::Differ) {
        flash[0x1234] ^= 0x01;
        flash[0x2000] ^= 0x80;
        flash[0x8000] = 0x00;  // in the FFh padding
    }
    return flash;
}

struct Row {
    const char* name;
    std::vector<std::string> faults;  // words of the machine (sim/machine_spec.h)
    Case c;
    int exit_status;
    const char* status;  // text at (4, 13); nullptr: the usage screen
    bool file_after;     // OUT.BIN exists after the run
};

const char* const kDone = "Read Completely !";
const char* const kEqual = "Equal: Block 0 holds the file as the flasher writes it.";
const char* const kDiffer = "Different ! First at 1234h, differing bytes: 3       ";
const char* const kNoEc = "The EC does not answer; no file is written.";
const char* const kWriteFailed = "Can not write the file (disk full ?); it is removed.";

// clang-format off
std::vector<Row> rows() {
    return {
        // -- no fault: every path
        {"ReadsBlock0", {}, Case::ReadOut, 0, kDone, true},
        {"Usage", {}, Case::Usage, 2, nullptr, false},
        {"UsageForCompareWithoutImage", {}, Case::CompareNoImage, 2, nullptr, false},
        {"RefusesAnExistingFile", {}, Case::Taken, 4,
         "The file already exists; it is left as it is.", true},
        {"RefusesAFileItCannotCreate", {}, Case::NoDirectory, 5, "Can not create the file !", false},
        {"RefusesADeviceName", {}, Case::Device, 4, "The file already exists; it is left as it is.",
         false},
        {"ComparesEqual", {}, Case::Equal, 0, kEqual, false},
        {"ComparesDifferent", {}, Case::Differ, 1, kDiffer, false},
        {"CompareWithoutImage", {}, Case::Missing, 7, "Can not open file !", false},
        {"CompareRefusesOver64K", {}, Case::Oversize, 7, "The ROM file size is over 64K.", false},

        // -- the disk: nothing of a file that could not be written stays
        {"DiskFullPartWay", {"disk-full=40000"}, Case::ReadOut, 6, kWriteFailed, false},
        {"DiskFullFromTheStart", {"disk-full=0"}, Case::ReadOut, 6, kWriteFailed, false},
        {"DiskRoomForExactlyTheBlock", {"disk-full=65536"}, Case::ReadOut, 0, kDone, true},
        {"FirstWriteFails", {"write-error=1"}, Case::ReadOut, 6, kWriteFailed, false},
        {"SecondWriteFails", {"write-error=2"}, Case::ReadOut, 6, kWriteFailed, false},
        {"CompareWritesNothing", {"write-error=1", "disk-full=0"}, Case::Equal, 0, kEqual, false},

        // -- the image of a compare
        {"CompareImageUnreadable", {"read-error=1"}, Case::Equal, 7, "ROM file can not be read !",
         false},
        {"CompareImageCutShort", {"read-short=100"}, Case::Equal, 7, "ROM file can not be read !",
         false},
        {"CompareImageDiskError", {"disk-error=1"}, Case::Equal, 7, "ROM file can not be read !",
         false},
        // A file that changes as the EC enters its flash mode: the compare
        // has read and closed its image by then, and the file being written
        // is not one the fault changes.
        {"ImageChangedAfterItWasReadIsNoMatter", {"image-changes"}, Case::Equal, 0, kEqual, false},
        {"ImageGrownAfterItWasReadIsNoMatter", {"image-grows=1"}, Case::Equal, 0, kEqual, false},
        {"GrowingFilesLeaveTheReadOutAlone", {"image-grows=1"}, Case::ReadOut, 0, kDone, true},
        {"CompareWithOneHandle", {"handles=1"}, Case::Equal, 0, kEqual, false},
        {"NoHandleForTheFile", {"handles=0"}, Case::ReadOut, 5, "Can not create the file !",
         false},
        {"NoMemory", {"fail-alloc=1"}, Case::ReadOut, 8, "Not enough memory !", false},
        {"NoMemoryForTheCompare", {"fail-alloc=4"}, Case::Equal, 8, "Not enough memory !", false},
        {"NoMemoryForTheSecondHalf", {"fail-alloc=2"}, Case::Equal, 8, "Not enough memory !",
         false},
        {"NoMemoryForTheReadBack", {"fail-alloc=3"}, Case::ReadOut, 8, "Not enough memory !",
         false},
        // The image fills 64 KB: the read that looks for a byte beyond fails,
        // and a failed read is no end of the file.
        {"CompareProbeReadFails", {"read-error=3"}, Case::CompareWhole, 7,
         "ROM file can not be read !", false},
        {"CompareWholeBlock", {}, Case::CompareWhole, 0, kEqual, false},

        // -- the EC
        {"AbsentEc", {"ec-absent"}, Case::ReadOut, 3, kNoEc, false},
        {"AbsentEcCompare", {"ec-absent"}, Case::Equal, 3,
         "The EC does not answer; nothing is compared.", false},
        {"EcHangsAtFlashEnter", {"ec-hang=0"}, Case::ReadOut, 3, kNoEc, false},
        {"EcHangsBeforeTheReadRequest", {"ec-hang=2"}, Case::ReadOut, 3, kNoEc, false},
        {"SlowEc", {"ec-slow=1"}, Case::ReadOut, 0, kDone, true},
        // 2 ms a byte: the read-back runs out its 98,304 pauses (131 s a pass).
        {"TooSlowForTheReadBackPauses", {"ec-slow=2"}, Case::ReadOut, 3, kNoEc, false},
        // In its flash mode a send waits past its 16 s of polls.
        {"EcBusyAMinuteAfterFlashEnter", {"ec-busy=DC:70000"}, Case::ReadOut, 0, kDone, true},
        {"WrongMakerCodeIsNoMatter", {"flash-id-once=BF"}, Case::Equal, 0, kEqual, false},
        {"StaleEcBytes", {"stale-ec=24,37,FF"}, Case::ReadOut, 0, kDone, true},
        {"ExtraByteAfterFlashEnter", {"ec-extra=DC:BF"}, Case::ReadOut, 0, kDone, true},
        {"ExtraByteAfterTheVersion", {"ec-extra=93:24"}, Case::Equal, 0, kEqual, false},
        {"ReadBackByteLaterThanTheReadWait", {"ec-late=03:1000:7000"}, Case::ReadOut, 3, kNoEc,
         false},
        // No maker code within readbyte's wait: the EC is taken out of flash
        // mode unread, as the flasher gives up there; its late byte would
        // stand before the Block's first.
        {"MakerCodeLaterThanTheWait", {"ec-late=04:1:7000"}, Case::Equal, 3,
         "The EC does not answer; nothing is compared.", false},
        {"MakerCodeLateWithinTheWait", {"ec-late=04:1:2000"}, Case::Equal, 0, kEqual, false},
        // The EC takes the CMD_FLASH_EXIT that follows as the Block number it
        // lost, and stays in flash mode.
        {"LostReadRequest", {"ec-lost=03:1"}, Case::ReadOut, 3, kNoEc, false},
        // The same EC as the keyboard controller too: it stays in flash
        // mode, so 60h and 64h stay deaf to the restore.
        {"LostReadRequestOfTheKeyboardController", {"ec-lost=03:1", "ec-owns-kbc=2000"},
         Case::ReadOut, 3, kNoEc, false},
        {"ProtectedFlashIsNoMatter", {"spi-protected"}, Case::ReadOut, 0, kDone, true},
        // A cell that reads wrong once: in the first read or in the second,
        // the two reads differ and nothing is written or compared.
        {"CellMisreadInTheFirstRead", {"read-flip=1000"}, Case::ReadOut, 10,
         "Two reads of Block 0 differ.", false},
        {"CellMisreadInTheSecondRead", {"read-flip=70000"}, Case::Equal, 10,
         "Two reads of Block 0 differ.", false},
        // Faults of the flash's programming cannot reach a program that never programs.
        {"VerifyFailIsNoMatter", {"verify-fail=3"}, Case::Equal, 0, kEqual, false},
        {"StuckBitIsNoMatter", {"stuck-bit=0x1234"}, Case::ReadOut, 0, kDone, true},

        // -- the keyboard controller and its devices
        {"SilentKeyboard", {"kbd-silent"}, Case::ReadOut, 0, kDone, true},
        {"SilentMouse", {"mouse-silent"}, Case::ReadOut, 0, kDone, true},
        {"StuckController", {"kbc-stuck"}, Case::ReadOut, 0, kDone, true},
        {"StreamingMouse", {"mouse-stream"}, Case::ReadOut, 0, kDone, true},
        {"StreamingWheelMouse", {"mouse-wheel"}, Case::ReadOut, 0, kDone, true},
        {"DevicesAnswerAtOnce", {"mouse-stream", "instant-answers"}, Case::ReadOut, 0, kDone, true},
        {"ControllerOfFourCommands", {"kbc-basic"}, Case::ReadOut, 0, kDone, true},
        {"MouseBehindADeepControllerFifo", {"mouse-stream", "kbc-mouse-fifo=1024"}, Case::ReadOut,
         0, kDone, true},
        {"EcOwnsTheController", {"ec-owns-kbc=2000"}, Case::ReadOut, 0, kDone, true},
        {"StaleKeyboardBytes", {"stale-kbd=FA,1C,9C"}, Case::ReadOut, 0, kDone, true},
        {"BiosWaitRefused", {"bios-wait-refused"}, Case::ReadOut, 0, kDone, true},
        // BREAK ON with no break pending; the handlers go back as they came.
        {"BreakOn", {"break-on"}, Case::ReadOut, 0, kDone, true},

        // -- whether the flasher takes the file back: its own image check
        {"ReadOutWithoutVersionIsKeptButRefused", {}, Case::NoVersion, 9,
         "No VER: tag: the flasher refuses it.", true},
        {"ReadOutOfAnotherProject", {}, Case::OtherProject, 0,
         "Read Completely ! PRJ: not the EC's.", true},
        {"CompareRefusesAnImageWithoutVersion", {}, Case::CompareNoVer, 9,
         "ROM file is not correct !", false},
        {"CompareRefusesAnEmptyFile", {}, Case::CompareEmpty, 9, "ROM file is not correct !",
         false},
        // The BIOS left the mouse interface disabled (SeaBIOS, Bochs): the
        // mouse's F5h must not leave it enabled.
        {"MouseInterfaceFoundDisabled", {"kbc-cb=61"}, Case::ReadOut, 0, kDone, true},
        {"MouseInterfaceFoundDisabledCompare", {"kbc-cb=61"}, Case::Equal, 0, kEqual, false},
    };
}
// clang-format on

std::vector<std::string> args_for(Case c) {
    switch (c) {
        case Case::ReadOut:
        case Case::Taken:
        case Case::NoVersion:
        case Case::OtherProject:
            return {"OUT.BIN"};
        case Case::Usage:
            return {};
        case Case::CompareNoImage:
            return {"/C"};
        case Case::NoDirectory:
            return {"NODIR/OUT.BIN"};
        case Case::Equal:
        case Case::Differ:
        case Case::Oversize:
        case Case::CompareNoVer:
        case Case::CompareEmpty:
        case Case::CompareWhole:
            return {"/C", "IMAGE.ROM"};
        case Case::Missing:
            return {"/c", "NONE.ROM"};
        case Case::Device:
            return {"CON"};
    }
    return {};
}

// The machine of a row: the case's flash, then the row's words.
sim::Config row_base(Case c) {
    sim::Config cfg;
    cfg.flash_in = flash_for(c);
    return cfg;
}

sim::Config config_for(const Row& row) {
    return sim::machine_from_words(row.faults, row_base(row.c));
}

std::string status_line(const sim::Console& c, size_t len) {
    std::string s;
    for (size_t i = 0; i < len; ++i) s.push_back(char(c.cell(4 + int(i), 13).ch));
    return s;
}

void PrintTo(const Row& r, std::ostream* os) {
    *os << r.name;
}

class VelreadMatrix : public ::testing::TestWithParam<Row> {};

TEST_P(VelreadMatrix, RunEndsAsTheRowSays) {
    const Row& row = GetParam();
    testsupport::TempDir dir;
    std::filesystem::current_path(dir.path());
    const std::vector<std::string> args = args_for(row.c);
    const bool compare = args.size() == 2 && args[0] == "/C";
    std::optional<std::vector<uint8_t>> image;
    if (compare) {
        image = image_for(row.c);
        dir.write("IMAGE.ROM", *image);
    }
    if (row.c == Case::Taken) dir.write("OUT.BIN", {'o', 'l', 'd'});

    sim::Machine m(config_for(row));
    vi::PortTrace trace;
    const bool out = !args.empty() && args[0] == "OUT.BIN";
    const vi::ReadRecord r = vi::record_read_run(m, trace, run_velread, args, dir.path().string(),
                                                 out ? "OUT.BIN" : "", image);

    const std::vector<vi::Violation> v = vi::check_read_run(r);
    EXPECT_TRUE(v.empty()) << vi::describe(v);
    EXPECT_EQ(r.exit_status, row.exit_status);
    if (row.status) {
        EXPECT_EQ(status_line(m.console(), std::strlen(row.status)), row.status);
    } else {
        std::string usage;
        for (int col = 4; col < 4 + 7; ++col) usage.push_back(char(m.console().cell(col, 6).ch));
        EXPECT_EQ(usage, "USAGE :") << "the usage screen's row 6";
    }
    EXPECT_EQ(std::filesystem::exists(dir / "OUT.BIN"), row.file_after);
    if (row.c == Case::Taken) {
        EXPECT_EQ(testsupport::read_bytes(dir / "OUT.BIN"), std::vector<uint8_t>({'o', 'l', 'd'}));
    }
}

// Locks out a read-out the flasher would not take back, or one that is not
// byte for byte what the EC held: the EC's firmware read out of one
// notebook and flashed into another leaves the second holding the same
// Block 0.
TEST(VelreadRoundTrip, ReadOutFlashesBackToTheSameBytes) {
    testsupport::TempDir dir;
    std::filesystem::current_path(dir.path());
    sim::Config first;
    first.flash_in = flash_for(Case::ReadOut);
    for (size_t i = kImageSize; i < 65536; i += 97) first.flash_in[i] = uint8_t(i);  // no FFh tail
    sim::Machine source(first);
    ASSERT_EQ(run_velread(source, {"EC.BIN"}), 0);
    ASSERT_EQ(testsupport::read_bytes(dir / "EC.BIN").size(), 65536u);

    sim::Config second;
    second.flash_in.assign(128 * 1024, 0xA5);
    sim::Machine target(second);
    ASSERT_EQ(run_flasher(target, {"EC.BIN"}), 0);
    EXPECT_TRUE(
        std::equal(source.flash().begin(), source.flash().begin() + 65536, target.flash().begin()))
        << "Block 0 of the second notebook differs from the first's";
    EXPECT_EQ(run_velread(target, {"/C", "EC.BIN"}), 0) << "the compare of the flashed file";
}

// The technician's rehearsal on the simulated notebook's defaults: a backup
// of the EC's own firmware, another image flashed, the backup compared
// (Different), flashed back, compared again (Equal), Block 0 then as at the
// start. Locks out a default flash the flasher would refuse, a read-out
// that does not flash back to the same bytes, and a compare that cannot
// tell them apart. Each run is checked by its program's invariants.
TEST(VelreadRoundTrip, BackUpFlashAnotherCompareFlashBackCompare) {
    testsupport::TempDir dir;
    std::filesystem::current_path(dir.path());
    dir.write("NEW.ROM", sim::firmware_image(65536, "LX401", "1.00.08"));
    std::vector<uint8_t> flash = sim::default_flash(sim::Config{});
    const std::vector<uint8_t> start = flash;
    struct Step {
        bool flasher;
        std::vector<std::string> args;
        int exit_status;
        const char* status;
    };
    const Step steps[] = {
        {false, {"EC.BIN"}, 0, "Read Completely !"},
        {true, {"NEW.ROM"}, 0, "Flash Completely !"},
        {false, {"/C", "EC.BIN"}, 1, "Different ! First at "},
        {true, {"EC.BIN"}, 0, "Flash Completely !"},
        {false, {"/C", "EC.BIN"}, 0, kEqual},
    };
    for (const Step& st : steps) {
        std::string label = st.flasher ? "VELMORAK" : "VELREAD";
        for (const std::string& a : st.args) label += " " + a;
        SCOPED_TRACE(label);
        sim::Config cfg;
        cfg.flash_in = flash;
        sim::Machine m(cfg);
        vi::PortTrace trace;
        std::vector<vi::Violation> v;
        int exit_status;
        if (st.flasher) {
            vi::RunRecord r;
            r.machine = &m;
            r.trace = &trace;
            r.args = st.args;
            r.image = testsupport::read_bytes(dir / st.args[0]);
            r.initial_flash = flash;
            m.add_observer(&trace);
            r.exit_status = exit_status = run_flasher(m, st.args);
            m.remove_observer(&trace);
            v = vi::check_run(r);
        } else {
            const bool compare = st.args[0] == "/C";
            std::optional<std::vector<uint8_t>> image;
            if (compare) image = testsupport::read_bytes(dir / "EC.BIN");
            const vi::ReadRecord r =
                vi::record_read_run(m, trace, run_velread, st.args, dir.path().string(),
                                    compare ? "" : "EC.BIN", image);
            exit_status = r.exit_status;
            v = vi::check_read_run(r);
        }
        EXPECT_EQ(exit_status, st.exit_status);
        EXPECT_TRUE(v.empty()) << vi::describe(v);
        EXPECT_EQ(status_line(m.console(), std::strlen(st.status)), st.status);
        flash = m.flash();
    }
    EXPECT_EQ(flash, start) << "Block 0 is not the EC's own firmware again";
}

// The checker itself: each invariant it must flag, on runs that break it.
TEST(VelreadChecker, FlagsWhatBreaksAnInvariant) {
    testsupport::TempDir dir;
    std::filesystem::current_path(dir.path());
    dir.write("IMAGE.ROM", make_image(kImageSize));
    auto checked = [&](const std::vector<std::string>& args, bool flasher, const std::string& out,
                       const std::function<void(vi::ReadRecord&)>& spoil) {
        sim::Config cfg;
        cfg.flash_in = flash_for(Case::Differ);
        cfg.typeahead.push_back(*sim::parse_key("y"));  // for the shell, after the run
        sim::Machine m(cfg);
        vi::PortTrace trace;
        vi::ReadRecord r = vi::record_read_run(m, trace, flasher ? run_flasher : run_velread, args,
                                               dir.path().string(), out, make_image(kImageSize));
        spoil(r);
        std::set<int> flagged;
        for (const vi::Violation& v : vi::check_read_run(r)) flagged.insert(v.invariant);
        std::filesystem::remove(dir / "OUT.BIN");
        return flagged;
    };
    // A flash run erases and programs: R1, and its exit status 0 reads as a
    // read-out that left no file: R4.
    EXPECT_TRUE(checked({"IMAGE.ROM"}, true, "OUT.BIN", [](vi::ReadRecord&) {}).count(1));
    // A refusal that leaves a file behind.
    EXPECT_TRUE(checked({"/C", "IMAGE.ROM"}, false, "", [](vi::ReadRecord& r) {
                    r.after["LEFT.BIN"] = {1, 2, 3};
                }).count(3));
    // A read-out whose file is not Block 0.
    EXPECT_TRUE(checked({"OUT.BIN"}, false, "OUT.BIN", [](vi::ReadRecord& r) {
                    r.after["OUT.BIN"][5] ^= 1;
                }).count(4));
    // A compare that says equal where Block 0 differs.
    EXPECT_TRUE(checked({"/C", "IMAGE.ROM"}, false, "", [](vi::ReadRecord& r) {
                    r.exit_status = 0;
                }).count(5));
    // A run that leaves the keyboard interface off is no restore: a clean
    // read-out, checked against a machine that then gets ADh.
    EXPECT_TRUE(checked({"OUT.BIN"}, false, "OUT.BIN", [](vi::ReadRecord& r) {
                    r.machine->out(0x64, 0xAD);
                    r.machine->advance_us(1000);
                }).count(2));
    // DOS's critical-error handler, or its Ctrl-Break handler, left as the
    // program's.
    EXPECT_TRUE(checked({"/C", "IMAGE.ROM"}, false, "", [](vi::ReadRecord& r) {
                    r.machine->set_program_critical_handler(true);
                }).count(2));
    EXPECT_TRUE(checked({"/C", "IMAGE.ROM"}, false, "", [](vi::ReadRecord& r) {
                    r.machine->set_program_break_handler(true);
                }).count(2));
    // A key typed ahead for the shell taken by the program.
    EXPECT_TRUE(checked({"OUT.BIN"}, false, "OUT.BIN", [](vi::ReadRecord& r) {
                    r.machine->bios_read_key();
                }).count(6));
    // IRQ1 masked again after the restore: a key struck then stays in the
    // controller.
    EXPECT_TRUE(checked({"OUT.BIN"}, false, "OUT.BIN", [](vi::ReadRecord& r) {
                    r.machine->out(0x21, uint8_t(r.machine->pic_master_mask() | 0x02));
                }).count(6));
    // And a clean run is flagged by nothing.
    EXPECT_TRUE(checked({"OUT.BIN"}, false, "OUT.BIN", [](vi::ReadRecord&) {}).empty());
}

// Locks out a checker that no longer sees a flash mode entered and never
// left: a clean read-out with one CMD_FLASH_ENTER more at its end, on an EC
// whose hiccup (a lost byte of an erase) VELREAD never meets but which
// excuses an EC left in flash mode.
TEST(VelreadChecker, FlagsAFlashModeEnteredAndNeverLeft) {
    testsupport::TempDir dir;
    std::filesystem::current_path(dir.path());
    sim::Config cfg;
    cfg.flash_in = flash_for(Case::ReadOut);
    sim::apply_fault(cfg, "ec-lost=01:1");
    sim::Machine m(cfg);
    vi::PortTrace trace;
    vi::ReadRecord r;
    r.machine = &m;
    r.trace = &trace;
    r.args = {"OUT.BIN"};
    r.before = vi::dir_contents(dir.path().string());
    r.out_name = "OUT.BIN";
    r.initial_flash = m.flash();
    m.add_observer(&trace);
    r.exit_status = run_velread(m, r.args);
    ASSERT_EQ(r.exit_status, 0);
    const auto flagged_unpaired = [&] {
        for (const vi::Violation& v : vi::check_read_run(r))
            if (v.invariant == 2 && v.what.find("do not pair") != std::string::npos) return true;
        return false;
    };
    r.after = vi::dir_contents(dir.path().string());
    while (m.in(0x66) & 0x02) {
    }
    m.out(0x66, 0xDC);  // CMD_FLASH_ENTER, no exit after it
    m.remove_observer(&trace);
    EXPECT_TRUE(flagged_unpaired());
}

// Locks out a check that holds the program to a keyboard it cannot free:
// the special project's mouse is never quieted, and behind the cascade
// (IRQ2) masked as found nothing takes its bytes, so one of them holds the
// controller after the run as it did before.
TEST(VelreadChecker, MouseBehindTheMaskedCascadeIsNotTheProgramsFault) {
    testsupport::TempDir dir;
    std::filesystem::current_path(dir.path());
    sim::Config cfg;
    cfg.flash_in = flash_for(Case::ReadOut);
    cfg.ec_project = "M218Q";
    cfg.pic_master = 0xBC;
    sim::apply_fault(cfg, "mouse-stream");
    sim::Machine m(cfg);
    vi::PortTrace trace;
    const vi::ReadRecord r =
        vi::record_read_run(m, trace, run_velread, {"OUT.BIN"}, dir.path().string(), "OUT.BIN");
    ASSERT_EQ(r.exit_status, 0);
    for (int ms = 0; ms < 1000 && !m.mouse_byte_waiting(); ++ms) m.advance_us(1000);
    ASSERT_TRUE(m.mouse_byte_waiting()) << "the streaming mouse sent nothing in a second";
    const std::vector<vi::Violation> v = vi::check_read_run(r);
    EXPECT_TRUE(v.empty()) << vi::describe(v);
}

// Locks out a switch taken for a file name (VELREAD -h wrote a file "-H",
// VELMORAK /? waited 6 s and said "Can not open file !"), and a usage
// screen whose closing line feed is drawn as a glyph: each of these shows
// the program's usage screen, touches no port and leaves the directory as
// it was, the cursor at (1, 12) after the line feed and nothing drawn at
// (1, 11).
TEST(UsageArguments, ShowTheUsageScreenAndTouchNothing) {
    struct Asked {
        bool flasher;
        std::vector<std::string> args;
    };
    const Asked cases[] = {
        {false, {}},
        {false, {"/?"}},
        {false, {"-?"}},
        {false, {"-h"}},
        {false, {"--help"}},
        {false, {"/X", "OUT.BIN"}},
        {false, {"/C", "-h"}},
        {false, {"/c", "/?"}},
        {true, {"/?"}},
        {true, {"IMAGE?.ROM"}},
        {true, {}},
    };
    for (const Asked& a : cases) {
        std::string label = a.flasher ? "VELMORAK" : "VELREAD";
        for (const std::string& x : a.args) label += " " + x;
        SCOPED_TRACE(label);
        testsupport::TempDir dir;
        std::filesystem::current_path(dir.path());
        dir.write("IMAGE.ROM", make_image(kImageSize));
        sim::Config cfg;
        cfg.flash_in = flash_for(Case::ReadOut);
        sim::Machine m(cfg);
        vi::PortTrace trace;
        const vi::ReadRecord r = vi::record_read_run(
            m, trace, a.flasher ? run_flasher : run_velread, a.args, dir.path().string(), "");
        EXPECT_EQ(r.exit_status, a.flasher ? 0 : 2);
        EXPECT_EQ(trace.accesses(), 0u) << "a port touched";
        EXPECT_EQ(r.after, r.before) << "the directory changed";
        std::string usage;
        for (int col = 4; col < 4 + 7; ++col) usage.push_back(char(m.console().cell(col, 6).ch));
        EXPECT_EQ(usage, "USAGE :") << "the usage screen's row 6";
        EXPECT_EQ(m.console().col(), 1);
        EXPECT_EQ(m.console().row(), 12);
        EXPECT_EQ(m.console().cell(1, 11).ch, ' ') << "the line feed drawn as a glyph";
        if (!a.flasher) {
            const std::vector<vi::Violation> v = vi::check_read_run(r);
            EXPECT_TRUE(v.empty()) << vi::describe(v);
        } else {
            vi::RunRecord f;
            f.machine = &m;
            f.trace = &trace;
            f.args = a.args;
            f.image_exists = false;
            f.initial_flash = r.initial_flash;
            f.exit_status = r.exit_status;
            const std::vector<vi::Violation> v = vi::check_run(f);
            EXPECT_TRUE(v.empty()) << vi::describe(v);
        }
    }
}

// VELREAD's two screens, row by row as the user reads them (the rows are
// kept packed and unpacked as they are drawn): the read-out screen of a
// refused run (its fields empty), its title overprinted in light cyan on
// columns 4 to 78 of row 2, and the usage screen.
TEST(VelreadScreens, ShowEveryRowAsWritten) {
    const char* const read_out[] = {
        "╔══════════════════════════════════════════════════════════════════════════════╗",
        "║  EC Flash Read-out Utility for EC ITE8512S        Revision : 1.0  2026/12/25 ║",
        "╠══════════════════════════════════════════════════════════════════════════════╣",
        "║  File Name : OUT.BIN                   Project Name :                        ║",
        "║  Task      : Block 0 into the file     ITE Ver      :                        ║",
        "║  File Ver  :                           Read Bytes   :                        ║",
        "║  File Prj  :                                                                 ║",
        "║  Reads Block 0 of the EC's flash (65,536 bytes) with the EC in flash mode;   ║",
        "║  nothing is erased or programmed.                                            ║",
        "║ ┌──────────────────────────────────────────────────────────────────────────┐ ║",
        "║ │░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░│ ║",
        "║ └──────────────────────────────────────────────────────────────────────────┘ ║",
        "║  The file already exists; it is left as it is.                               ║",
        "╚══════════════════════════════════════════════════════════════════════════════╝",
    };
    const char* const usage[] = {
        "╔══════════════════════════════════════════════════════════════════════════════╗",
        "║  EC Flash Read-out Utility for EC ITE8512S                        Rev : 1.0  ║",
        "║                                                                              ║",
        "╟──────────────────────────────────────────────────────────────────────────────╢",
        "║                                                                              ║",
        "║  USAGE : VELREAD file             VELREAD /C romfile                         ║",
        "║                                                                              ║",
        "║        file       - a new file to keep Block 0 of the EC's flash in          ║",
        "║        /C romfile - compare Block 0 with romfile as it would be flashed      ║",
        "╚══════════════════════════════════════════════════════════════════════════════╝",
    };
    struct Screen {
        std::vector<std::string> args;
        const char* const* rows;
        int count;
    };
    const Screen screens[] = {{{"OUT.BIN"}, read_out, 14}, {{}, usage, 10}};
    for (const Screen& sc : screens) {
        SCOPED_TRACE(sc.count);
        testsupport::TempDir dir;
        std::filesystem::current_path(dir.path());
        dir.write("OUT.BIN", {'o', 'l', 'd'});
        sim::Machine m{sim::Config{}};
        vi::PortTrace trace;
        vi::record_read_run(m, trace, run_velread, sc.args, dir.path().string(), "");
        for (int r = 1; r <= sc.count; ++r)
            EXPECT_EQ(testsupport::shown(m.console(), r), sc.rows[r - 1]) << "row " << r;
        EXPECT_EQ(testsupport::shown(m.console(), sc.count + 1), std::string(80, ' '));
        for (int col = 1; col <= 80; ++col) {
            const bool title = sc.count == 14 && col >= 4 && col <= 78;
            EXPECT_EQ(testsupport::fg_at(m.console(), col, 2), title            ? 11
                                                               : sc.count == 14 ? 15
                                                                                : 7)
                << "column " << col;
        }
    }
}

// Locks out a named fault that no row runs: a fault added to the machine
// without a row that says what VELREAD does with it.
TEST(VelreadMatrixRows, RunEveryNamedFault) {
    const std::vector<Row> all = rows();
    for (const sim::NamedFault& f : sim::named_faults()) {
        const bool has_row = std::any_of(all.begin(), all.end(), [&](const Row& r) {
            return std::any_of(r.faults.begin(), r.faults.end(), [&](const std::string& text) {
                return text.substr(0, text.find('=')) == f.name;
            });
        });
        EXPECT_TRUE(has_row) << f.name;
    }
}

// Locks out a machine that its own words do not give again (a fault's
// printer that drops or changes its value, a setting printed otherwise).
TEST(VelreadMatrixRows, WordsPrintBackToTheSameMachine) {
    for (const Row& r : rows()) {
        SCOPED_TRACE(r.name);
        machine_words::expect_words_round_trip(r.faults, row_base(r.c));
    }
}

#ifdef VELMORAK_SIM_EXE
// Locks out a word a row takes that velmorak-sim does not, and a report
// whose machine cannot be given back as options.
TEST(VelreadMatrixRows, TheCommandLineTakesEveryRowsWords) {
    std::vector<std::vector<std::string>> words;
    for (const Row& r : rows()) words.push_back(r.faults);
    machine_words::expect_command_line_takes(words, VELMORAK_CLI_COM);
}
#endif

// The rows this build runs: the hosted files know no DOS device names (a
// file named CON is a file there), so the device row runs on the emulated
// PC only.
std::vector<Row> rows_of_this_build() {
    std::vector<Row> all = rows();
#ifndef VELREAD_COM_PATH
    std::erase_if(all, [](const Row& r) { return r.c == Case::Device; });
#endif
    return all;
}

INSTANTIATE_TEST_SUITE_P(Rows, VelreadMatrix, ::testing::ValuesIn(rows_of_this_build()),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
