// The simulated notebook: interrupt controllers, 8042 keyboard controller
// with keyboard and mouse, the EC with its serial flash, the text console and
// BIOS state, DOS-like files and memory, all driven by one virtual clock.
//
// This header is the contract that every user of the simulation builds on:
// platform/sim (the hosted flasher), tools/pcemu (VELMORAK.COM in an x86
// emulator), tools/velmorak-sim (the command line, report, trace, live
// screen, pictures) and the tests. Device internals live behind it.
#ifndef VELMORAK_SIM_MACHINE_H
#define VELMORAK_SIM_MACHINE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// A condition the simulation cannot continue from (a key wait no key can
// ever end, a bad machine description). The tools map it to exit 64+.
class SimError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The program waits for a key and no key was given to strike (no --key, no
// terminal): the command line adds how to give one.
class NoKeyError : public SimError {
  public:
    using SimError::SimError;
};

// ---------------------------------------------------------------- keys
// A key as the simulated user strikes it: its set-1 make code (the break
// code is make | 80h), the character the BIOS would store, and whether Shift
// or Ctrl is held (their own make/break codes, 2Ah/AAh and 1Dh/9Dh, are sent
// around it). Ctrl with a letter stores its control code (Ctrl-C 2E03h);
// Ctrl-Break (Ctrl with 46h) empties the BIOS's buffer, stores 0000h and
// tells DOS, whose INT 1Bh handler keeps it as a break for its next check.
struct Key {
    uint8_t scan = 0;
    uint8_t ascii = 0;
    bool shift = false;
    bool ctrl = false;
};
// "y", "Y" (Shift), "n", "enter", "esc", "space", "ctrl-c", "ctrl-break", or
// "0xHH" (a set-1 make code; the character is taken from the US layout
// where there is one).
// Returns nothing for an unknown name.
std::optional<Key> parse_key(std::string_view name);

// ---------------------------------------------------------------- memory
// What memory reads that nobody wrote since the program started: DOS clears
// neither the blocks it hands out nor the rest of conventional memory. Not
// 00h, FFh or "$", so that a stray read of it is never taken for a string's
// end or an erased byte.
constexpr uint8_t UNWRITTEN_MEMORY = 0xCD;

// ---------------------------------------------------------------- firmware
// A made-up EC firmware image of `size` bytes (at least 128): pseudo-random
// "code", its strings near 40 KB ("PRJ:" with `project` and "VER:" with
// `version`, each ended by "$", left out when null), FFh behind; the same
// bytes on every run.
std::vector<uint8_t> firmware_image(size_t size, const char* project, const char* version);
// The version a firmware image's "VER:" tag carries when the EC's version
// reply is `version_reply`: the flasher shows the reply as "1.00." and the
// reply ("07" gives "1.00.07").
std::string firmware_version(const std::string& version_reply);
struct Config;
// The flash a machine built from `cfg` starts with (Config::flash_in).
std::vector<uint8_t> default_flash(const Config& cfg);

// ---------------------------------------------------------------- config
// One flash bit that stays 1 whatever is programmed over it.
struct StuckBit {
    StuckBit(uint32_t a = 0, uint8_t b = 0) : addr(a), bit(b) {}
    uint32_t addr;
    uint8_t bit;  // 0 to 7
    bool operator==(const StuckBit&) const = default;
};

// How fast the EC and its serial flash work (figures and their reasons: the
// header comment of sim/ec.cpp). instant: every host byte taken and every
// reply byte offered 1 us later, a Block erase of exactly erase_ms, no page
// programming time. typical and slow: each of those times drawn per byte,
// page and erase from the profile's range by a generator seeded with
// ec_timing_seed, so the same seed gives the same run.
enum class EcTiming : uint8_t { instant, typical, slow };

// "instant", "typical", "slow"; nothing for another name.
std::optional<EcTiming> parse_ec_timing(std::string_view name);
const char* ec_timing_name(EcTiming t);

// One hiccup of the EC at a command byte it takes (the ec-extra, ec-late and
// ec-lost faults): the first time it takes `cmd`, or every time (`every`).
struct EcGlitch {
    uint8_t cmd = 0;
    uint8_t byte = 0;  // ec-extra: the byte offered unasked
    uint32_t n = 0;    // ec-late: the Nth reply byte; ec-lost: the Nth byte after the command
    uint32_t ms = 0;   // ec-late: how late it comes
    bool every = false;
    bool operator==(const EcGlitch&) const = default;
};

// The program instruction the serial flash takes. by_maker: SST's AAI word
// program (ADh) for maker code BFh, page program (02h) for every other;
// the others fix it whatever the maker code.
enum class SpiProgram : uint8_t { by_maker, aai, page, byte };

struct Config {
    // EC identity: the reply bytes before the EC's "$".
    std::string ec_version = "07";
    std::string ec_project = "LX401";
    uint8_t pic_master = 0xB8;
    uint8_t pic_slave = 0x00;
    // The 8042's command byte as the BIOS left it: both interfaces and both
    // interrupts enabled, translation on (47h). SeaBIOS and Bochs leave 61h:
    // the mouse interface disabled and its interrupt off.
    uint8_t kbc_command_byte = 0x47;

    // EC flash mode and the serial flash behind it.
    uint8_t spi_id = 0xEF;
    SpiProgram spi_program = SpiProgram::by_maker;
    uint32_t flash_size_kb = 128;  // multiple of 64
    // Start contents; empty: Block 0 holds the EC's own firmware, an image
    // that carries its identity (firmware_image with ec_project and the
    // firmware_version of ec_version), the rest FFh.
    std::vector<uint8_t> flash_in;
    uint32_t erase_ms = 600;
    EcTiming ec_timing = EcTiming::instant;
    uint64_t ec_timing_seed = 1;
    // Every Block erase takes exactly erase_ms whatever the profile (an
    // explicit --erase-ms); otherwise typical and slow draw their own.
    bool erase_ms_fixed = false;

    // Named faults (the table in sim/faults.h).
    bool kbd_silent = false;    // the keyboard never answers
    bool mouse_silent = false;  // the mouse never answers
    bool kbc_stuck = false;     // the controller's input buffer never empties
    bool ec_absent = false;     // ports 62h/66h float at FFh
    uint32_t verify_fail = 0;   // first N program passes leave one byte wrong
    uint32_t read_flip = 0;  // the Nth byte read out of the flash (from 1) comes with bit 0 flipped
    std::vector<StuckBit> stuck_bits;  // flash bits that never program
    uint32_t ec_slow_ms = 0;           // each EC reply byte comes this late
    int64_t ec_hang = -1;              // after N bytes in flash mode the EC takes no input
    bool mouse_stream = false;         // while reporting, the mouse sends movement packets
    bool ps2_instant = false;          // keyboard and mouse answer a command at once, as QEMU's do
    bool kbc_basic = false;  // the controller serves only ADh, AEh, D0h and D1h, as DOSBox 0.74's
    // A wheel mouse in its wheel mode (ID 03h) that streams 4-byte packets.
    bool mouse_wheel = false;
    bool mouse_streams() const { return mouse_stream || mouse_wheel; }
    // The keyboard controller keeps up to this many mouse bytes of its own
    // once they came off the wire, and delivers them after A7h too, until
    // they are read (an EC's controller firmware with a FIFO; 0: none).
    uint32_t kbc_mouse_fifo = 0;
    // The EC is the keyboard controller too: from CMD_FLASH_ENTER until this
    // many ms after CMD_FLASH_EXIT, 60h and 64h are not served (-1: never).
    int64_t ec_owns_kbc_ms = -1;
    // Bytes left waiting in the EC's and the keyboard controller's output
    // buffers at the start: the first in the buffer, the next offered after
    // each read. The controller's are keyboard bytes, which the BIOS takes
    // at once when IRQ1 is open at the start.
    std::vector<uint8_t> stale_ec;
    std::vector<uint8_t> stale_kbd;
    // ec-extra: once the EC has taken the command (with its argument bytes)
    // and its reply has been read, it offers one byte nobody asked for.
    std::optional<EcGlitch> ec_extra;
    // ec-late: the Nth reply byte of the command comes `ms` late.
    std::optional<EcGlitch> ec_late;
    // ec-lost: the Nth byte after the command (an argument at 66h or a data
    // byte at 62h; a new command ends the count) is taken, IBF clears, and
    // the EC does nothing with it.
    std::optional<EcGlitch> ec_lost;
    // ec-busy: once the EC has taken command `cmd` and its argument bytes, it
    // keeps its input buffer full for `ms` (an erase's own time included).
    std::optional<EcGlitch> ec_busy;
    // flash-id-once: the first answer to CMD_FLASH_ID is this byte, later
    // ones spi_id.
    std::optional<uint8_t> flash_id_once;
    // The serial flash powers up write-protected: erase and program
    // instructions change nothing.
    bool spi_protected = false;

    // The mouse reports at power-on (a mouse driver is loaded); off by
    // default, set by the mouse-stream fault.
    bool mouse_reporting = false;
    // A streaming mouse lies still this many ms after power-on: it reports,
    // but its first packet comes only then (the user touches it later).
    uint32_t mouse_still_ms = 0;

    // The user.
    std::optional<Key> key;      // struck whenever the program waits for a key
    std::vector<Key> typeahead;  // in the BIOS keyboard buffer before the start
    // Asked for a key when the program waits and the BIOS buffer is empty
    // (the live terminal); overrides `key` when set. Returns false when no
    // key can come.
    std::function<bool(Key&)> key_source;

    std::set<uint32_t> fail_alloc;  // 1-based allocation requests that fail
    // DOS has only this many free file handles (the handles fault); without
    // it, Files::kFreeHandles.
    std::optional<uint32_t> handles;
    uint32_t read_error = 0;  // the Nth (1-based) image stream read fails, delivering nothing
    // The image stream delivers this many bytes in all, counted across every
    // rewind; a read that wants a byte of the file beyond them fails (a
    // medium that gives out part way: nothing past that point is read again).
    std::optional<uint64_t> read_short;
    // The image file is changed while the program has it open, when the EC
    // enters its flash mode (after the image check, before any erase): it
    // gains this many bytes (its own bytes over again, as a copy of the
    // file appended to itself), or each "VER:" in it becomes "EVR:" (the
    // same bytes, so the same length and byte sum, and no version tag).
    // Every file open for reading then reads as changed; the host's file
    // stays as it is.
    std::optional<uint32_t> image_grows;
    bool image_changes = false;
    // The disk: room for this many more bytes (the disk-full fault; unset:
    // room for all), and the Nth (1-based) write to a file that fails.
    std::optional<uint64_t> disk_room;
    uint32_t write_error = 0;
    // The Nth (1-based) image stream read meets a disk error: DOS raises
    // its critical error (INT 24h), and the handler decides (disk-error).
    uint32_t disk_error = 0;

    // How the emulated PC's BIOS serves the wait, INT 15h function 86h. The
    // hosted build has no BIOS: its waits go to the clock as asked.
    enum class BiosWait {
        RtcTicks,  // in 976 us ticks of the 1024 Hz clock, as an AT BIOS does
        Exact,     // exactly as asked (hosted and emulated runs then time alike)
        Refused,   // the bios-wait-refused fault: carry set, AH=86h, no wait
    };
    BiosWait bios_wait = BiosWait::RtcTicks;
    // DOS's BREAK ON (the break-on fault): DOS looks for Ctrl-C or
    // Ctrl-Break at every INT 21h call, not only at its character I/O, and
    // raises INT 23h for one (on the emulated PC).
    bool dos_break_on = false;

    // Whether any fault is injected (a named fault or a failing allocation):
    // only then may the program be driven into a protocol error.
    bool faulty() const;
};

// Sets one named fault, "NAME" or "NAME=VALUE", as the table of named faults
// (sim/faults.h) describes it. Throws SimError with a clear message for an
// unknown name or a bad value.
void apply_fault(Config& cfg, std::string_view fault);

// ---------------------------------------------------------------- console
struct Cell {
    uint8_t ch = ' ';     // code page 437
    uint8_t attr = 0x07;  // bg << 4 | fg
};

class Console {
  public:
    static constexpr int kCols = 80;
    static constexpr int kRows = 25;

    Console();
    // One byte at the cursor in the current colours, wrap after column 80,
    // '\n' (0Ah) one row down keeping the column, scroll past row 25: as
    // put_glyph, but a line feed moves.
    void put_char(uint8_t ch);
    // The primitives of a formatted write: any byte as a character (the
    // text buffer shows 0Ah as its glyph), and one row down.
    void put_glyph(uint8_t ch);
    void line_feed();
    void set_fg(uint8_t fg);
    void set_bg(uint8_t bg);
    void go_to(int col, int row);  // 1-based

    // Direct access, for the emulated PC that reads back the text buffer.
    const Cell& cell(int col, int row) const;  // 1-based
    void set_cell(int col, int row, Cell c);
    void set_cursor(int col, int row);
    // One row up; the new row 25 takes `fill` (the BIOS scroll service
    // fills it with the attribute it is given). Not a character written.
    void scroll_up(Cell fill = Cell{});

    int col() const;  // 1-based
    int row() const;
    uint8_t fg() const;
    uint8_t bg() const;

    // BIOS cursor shape (start-line bit 5 hides the cursor).
    void set_shape(uint8_t start_line, uint8_t end_line);
    uint8_t start_line() const;
    uint8_t end_line() const;
    bool cursor_visible() const;

    uint32_t scrolls() const;            // times the screen scrolled
    uint32_t row25_writes() const;       // characters written to row 25
    uint32_t off_screen_writes() const;  // characters aimed outside 80x25 (not stored)
    uint64_t generation() const;         // bumped on every visible change

  private:
    struct State;
    std::shared_ptr<State> s_;
};

// ---------------------------------------------------------------- files
// A host file as the tools around the flasher read it: opened as the
// flasher's open opens one (a regular file someone may read; a FIFO or a
// device is refused, never waited on), at most `max` bytes of it read.
struct HostFile {
    std::string refusal;         // empty when it opened ("sub: is a directory")
    uint64_t size = 0;           // the file's length
    std::vector<uint8_t> bytes;  // its first bytes, at most `max`
    bool opened() const { return refusal.empty(); }
    bool whole() const { return opened() && bytes.size() == size; }
};
HostFile read_host_file(const std::string& path, size_t max);

// DOS's rules over the real file system: regular files only (a directory or
// a device cannot be opened or made), a limited number of handles.
class Files {
  public:
    // A DOS with FILES=20 leaves 15 handles to a program.
    static constexpr size_t kFreeHandles = 15;

    Files();
    // At most `n` files open at once, from now on.
    void limit(size_t n);
    size_t free_handles() const;  // handles left to open
    // The emulated DOS reads every name as DOS does: each part cut to its
    // 8.3 form and matched in any case. Otherwise a name is the host's
    // where the host has it, and read as DOS reads it where not.
    void read_names_as_dos(bool on);
    // Read-only: a handle >= 5, or -1. The name is read as DOS reads one, where the
    // host has no file of that name as written: "C:" before it, "\\" or "/"
    // between its parts, any case, a part longer than 8.3 cut to it.
    int open(const std::string& name);
    // One part of a name in DOS's form (LONGFILENAME.ROM is LONGFILE.ROM),
    // or empty with `why` set for one DOS refuses.
    static std::string dos_part(const std::string& part, std::string& why);
    // `name` as DOS reads it, its parts in their DOS form
    // ("C:\\SUB\\LONGFILE.ROM"), and whether DOS cut a part to fit 8.3; empty
    // for a name DOS refuses. A name on a network drive is not DOS's to cut.
    struct DosReading {
        std::string name;
        bool cut = false;
    };
    static DosReading dos_reading(const std::string& name);
    // The emulated DOS's drive `drive` (a letter) is the host folder
    // `folder`. C: is the current folder unless mapped; no other drive
    // exists unless mapped. Names never leave the folder of their drive.
    void map_drive(char drive, const std::string& folder);
    // DOS's error code for the last name that could not be opened, made or
    // removed: 2 (file not found) or 3 (path not found: no such drive, a
    // folder on the way missing or refused, ".." above the root, a name out
    // of its drive's folder). Other refusals of a create are DOS's 5.
    static constexpr uint16_t kDosFileNotFound = 2;
    static constexpr uint16_t kDosPathNotFound = 3;
    uint16_t last_dos_error() const { return dos_error_; }
    // The host file `name` stands for as open() reads it; empty, with `why`
    // set, for a name DOS would refuse.
    std::string host_name(const std::string& name, std::string& why) const;
    int32_t read(int handle, uint8_t* dst, uint32_t n);  // bytes read, -1 bad handle
    // A file made empty for writing, as DOS's create makes it: a new one, or
    // an existing regular file cut to 0 bytes. -1 for a name that is a
    // directory or a device, a directory that is not there, no handle left.
    int create(const std::string& name);
    // Bytes written at the handle's position; -1 for a handle not made by
    // create.
    int32_t write(int handle, const uint8_t* src, uint32_t n);
    // Removes a regular file; false when there is none of that name, or it
    // is still open (DOS with SHARE refuses that too).
    bool remove(const std::string& name);
    // 0 set, 1 cur, 2 end; the new position (files of any length), -1 on failure.
    int64_t seek(int handle, int32_t offset, int whence);
    bool close(int handle);
    int open_count() const;
    // Changes every file open for reading, as another program writing to
    // it would: it gains `grow` bytes, its own bytes over again (5Ah for an
    // empty file), and with `swap_tags` each "VER:" in it reads "EVR:".
    // Seeks and reads from then on see the changed file; the host's file is
    // not written.
    void change_open_files(uint32_t grow, bool swap_tags);
    // Files that change_open_files changed.
    int changed_files() const { return changed_; }
    // Why the last open that failed failed, in the host's words ("sub: is a
    // directory"); empty while none has.
    const std::string& last_refusal() const { return refusal_; }
    ~Files();

  private:
    struct Open;
    using Drives = std::vector<std::pair<char, std::string>>;
    static std::string dos_path(const std::string& name, const Drives* drives, std::string& why,
                                DosReading& reading, uint16_t& dos_error);
    std::string resolve(const std::string& name, std::string& why, DosReading& reading) const;
    bool on_mapped_drive(const std::string& name) const;
    Open* at(int handle) const;
    std::string target(const std::string& name) const;
    int take_slot(int fd, bool writable);
    std::vector<std::unique_ptr<Open>> open_;
    size_t max_open_ = kFreeHandles;
    bool dos_names_ = false;
    Drives drives_;
    mutable uint16_t dos_error_ = kDosFileNotFound;
    std::string refusal_;
    int changed_ = 0;
};

// ---------------------------------------------------------------- observers
// Status polls (reads of 64h and 66h) as counted by an observer that needs
// no more of them than their number.
struct PollCounts {
    uint64_t kbc = 0;  // reads of 64h
    uint64_t ec = 0;   // reads of 66h
    uint64_t total() const { return kbc + ec; }
};

// Notified as the run unfolds (trace, live screen, screenshots). Defaults do
// nothing.
class Observer {
  public:
    virtual ~Observer() = default;
    virtual void on_port(uint64_t /*us*/, bool /*is_write*/, uint16_t /*port*/, uint8_t /*value*/) {
    }
    virtual void on_time(uint64_t /*us*/) {}      // the clock moved (waits, key waits)
    virtual void on_key_wait(uint64_t /*us*/) {}  // the program waits for a key
    // Where the machine counts this observer's status polls instead of
    // calling on_port for each (asked once, by add_observer); nullptr, the
    // default: every access goes to on_port. A stuck device is polled
    // millions of times; a count costs the bus an addition, a call far more.
    virtual PollCounts* poll_counts() { return nullptr; }
};

// ---------------------------------------------------------------- machine
struct Stats {
    uint64_t port_reads = 0;
    uint64_t port_writes = 0;
    uint32_t alloc_requests = 0;
    uint32_t read_requests = 0;
    uint32_t write_requests = 0;
    uint32_t reads_failed = 0;  // image reads that failed or were cut short
};

// One key the program took from the BIOS (INT 16h function 00h): the scan
// code and character, and whether it waited for it (a key struck then) or
// found it in the buffer already (typed ahead, or a stale keyboard byte the
// BIOS took at the start).
struct KeyRead {
    uint16_t key = 0;  // scan << 8 | character
    bool waited = false;
};

struct FlashCounts {
    std::vector<uint32_t> erases, programs, reads;  // per 64 KB Block
};

class Machine {
  public:
    // Power-on state, as a DOS PC leaves it to a program: masks from the
    // Config; the 8042 with both interfaces enabled, IRQ1 and IRQ12 raised,
    // its buffers empty; the keyboard scanning; the mouse reporting only
    // with Config::mouse_reporting; the EC in normal mode; the console
    // blank (light grey on black), the cursor visible at (1, 1) with scan
    // lines 06h/07h; the typed-ahead keys in the BIOS buffer (15 keys at
    // most, as a PC's 16-word ring holds). Throws SimError for a Config it
    // cannot honour (flash size, flash_in size, stuck-bit address, key).
    explicit Machine(Config cfg);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Bus: every access costs 1 us of virtual time. Unserved ports read FFh.
    uint8_t in(uint16_t port);
    void out(uint16_t port, uint8_t value);
    // Reads `port` until the bits of `mask` read 0, `polls` reads at most
    // (at least one), and gives the last byte read: the same clock, counts
    // and observer calls as that many in(). Polls of an EC status that
    // cannot change yet, with only poll-counting observers attached, are
    // counted in one step (a hung EC's 16 million polls).
    uint8_t poll(uint16_t port, uint8_t mask, uint32_t polls);

    // Clock, in microseconds.
    uint64_t now_us() const;
    void wait_ms(uint32_t ms);
    void advance_us(uint64_t us);

    // BIOS services.
    uint8_t bios_set_cursor_shape(uint8_t start_line, uint8_t end_line);
    // Blocks (in virtual time) until a key stroke is in the BIOS keyboard
    // buffer, which IRQ1 fills only while unmasked; returns scan << 8 | char.
    // Throws SimError when no key can ever arrive.
    uint16_t bios_read_key();
    // Function 01h: whether a key stroke waits in the buffer (left there).
    // A program that polls for one with the buffer empty waits for a key:
    // its first such poll starts the wait as bios_read_key's does, and the
    // key struck must reach the buffer within a second, else SimError.
    bool bios_key_ready();
    // The key bios_key_ready found, still in the buffer (0 when none).
    uint16_t bios_key_peek() const;

    Console& console();
    Files& files();

    // Memory: counts the request; false when it must fail (fail_alloc).
    bool alloc_request();
    // Image stream reads: counts the request; false when it must fail and
    // deliver nothing (the read-error fault).
    bool read_request();
    // After a read took `got` bytes from the file: cuts `got` to what the
    // stream may still deliver (the read-short fault); false when the read
    // must fail because the file held more than that.
    bool read_delivered(uint32_t& got);
    // Writes to a file: counts the request; false when it must fail and
    // write nothing (the write-error fault).
    bool write_request();
    // Before a write of `n` bytes: cuts `n` to the room left on the disk
    // (the disk-full fault) and takes that room.
    void take_disk_room(uint32_t& n);

    // DOS's critical errors (INT 24h). Whether the read that read_request
    // just counted meets a disk error (the disk-error fault): DOS then
    // calls the critical-error handler, the program's own if it installed
    // one, else DOS's own.
    bool disk_error_now() const;
    // The program installs its own critical-error handler, or puts DOS's
    // back; what the handler vector holds now.
    void set_program_critical_handler(bool installed);
    bool program_critical_handler() const;
    // The same for the Ctrl-Break handler (INT 23h).
    void set_program_break_handler(bool installed);
    bool program_break_handler() const;
    // DOS's BREAK as it stands (function 33h gets and sets it; it starts as
    // Config::dos_break_on).
    bool dos_break_on() const;
    void set_dos_break_on(bool on);
    // DOS's look for a break at an INT 21h call under BREAK ON: a Ctrl-Break
    // it was told of, or a Ctrl-C (character 03h) as the next key in the
    // BIOS's buffer, which DOS takes out; DOS then writes "^C" and a new
    // line at the console's cursor. True when there was one; false, and
    // nothing taken, under BREAK OFF.
    bool take_dos_break();
    enum class CriticalAnswer { Retry, Fail };
    // DOS's own handler: "Abort, Retry, Fail?" on the console, then a key
    // through the BIOS. With IRQ1 masked no key can come: the machine hangs
    // there, a SimError. Abort, or a key that answers nothing, is a
    // SimError too (DOS would end the program without its restore).
    CriticalAnswer dos_critical_prompt();

    void add_observer(Observer* o);
    void remove_observer(Observer* o);

    const Config& config() const;
    const Stats& stats() const;

    // State, for reports and tests.
    uint8_t pic_master_mask() const;
    uint8_t pic_slave_mask() const;
    bool keyboard_scanning() const;
    bool keyboard_interface_enabled() const;
    bool mouse_interface_enabled() const;
    uint8_t kbc_command_byte() const;  // the 8042's command byte now
    bool mouse_reporting() const;
    bool ec_flash_mode() const;
    uint32_t ec_flash_id_reads() const;
    // Maker-code bytes the host read (a reply to the flash ID command).
    uint32_t ec_flash_id_answers() const;
    const std::vector<uint8_t>& flash() const;
    const FlashCounts& flash_counts() const;
    // The data bytes the EC took in its latest program pass of Block
    // `block`, in order (empty when it never programmed it).
    const std::vector<uint8_t>& ec_program_pass(uint32_t block) const;

    // What the devices were sent, for invariants: every controller command
    // the 8042 took at 64h, every byte the EC took at 66h (commands and
    // their argument bytes), in order, and whether a flash-mode command
    // (CMD_FLASH_ENTER and everything after it) ever reached the EC.
    const std::vector<uint8_t>& kbc_commands() const;
    const std::vector<uint8_t>& ec_commands() const;
    bool ec_flash_commands_seen() const;
    // Keyboard strokes waiting in the BIOS keyboard buffer.
    int bios_keys_buffered() const;
    // Every key the program took from the BIOS, in order.
    const std::vector<KeyRead>& key_reads() const;
    // A mouse byte waits in the keyboard controller's output buffer: while
    // IRQ12 is masked no keyboard byte can get past it.
    bool mouse_byte_waiting() const;
    // Whether the first mouse byte a driver gets after the run begins a
    // movement packet: the first one INT 74h took since IRQ12 was last
    // opened, or else the first still on its way (none waiting: the next
    // packet's first). False for a later byte of a packet or an answer.
    bool mouse_stream_whole() const;
    // A byte waits in the keyboard controller's output buffer that no open
    // interrupt line takes: every later keyboard byte waits behind it.
    bool kbc_output_held() const;
    // The user strikes a key (A) now: whether it is in the BIOS keyboard
    // buffer `ms` later. For the checks after a run; the keys the run left
    // in the buffer are taken first, as the shell that runs next reads
    // them, and the new key stays there.
    bool key_reaches_bios(uint32_t ms);
    // Bytes written while the device's input buffer was still full (lost).
    uint32_t kbc_bytes_dropped() const;
    uint32_t ec_bytes_dropped() const;
    // Every protocol error of the program, one line per kind in the order
    // first seen: when, which port and byte, what was wrong, and how many
    // times that kind came. A byte written while the device's input buffer
    // was full, a data byte the EC expected none for, an EC, 8042, keyboard
    // or mouse command byte that the device has not, a command that leaves
    // part of the EC's last reply or program pass undone, a controller
    // command before the 60h byte the previous one waits for. Empty when
    // the program kept to the protocol.
    std::vector<std::string> guest_errors() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> p_;
};

}  // namespace sim

#endif
