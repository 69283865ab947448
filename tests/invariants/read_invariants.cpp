#include "tests/invariants/read_invariants.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace velmorak_invariants {

namespace {

// The checker's own copy of the bytes it looks for, so that a wrong value in
// the program's headers cannot hide a fault.
constexpr uint16_t kEcData = 0x62;
constexpr uint16_t kEcCmd = 0x66;
constexpr uint8_t kErase = 0x01;
constexpr uint8_t kProgram = 0x02;
constexpr uint8_t kIrq1 = 0x02;
constexpr uint8_t kIrq2 = 0x04;  // the master's cascade input
constexpr uint8_t kIrq12 = 0x10;
constexpr int kDone = 0, kDiffer = 1, kUsage = 2;

std::string hex(unsigned v) {
    static const char d[] = "0123456789ABCDEF";
    return std::string{d[(v >> 4) & 15], d[v & 15]} + "h";
}

class Checker {
  public:
    explicit Checker(const ReadRecord& r) : r_(r), m_(*r.machine), t_(*r.trace) {}

    std::vector<Violation> run() {
        no_erase_or_program();
        restore();
        files();
        keys();
        return out_;
    }

  private:
    void fail(int n, const std::string& what) { out_.push_back({n, what}); }
    bool compare() const { return r_.out_name.empty(); }

    void no_erase_or_program() {
        for (const PortOp& op : t_.ops()) {
            if (op.write && op.port == kEcCmd && (op.value == kErase || op.value == kProgram))
                fail(1,
                     hex(op.value) + " written to 66h at " + std::to_string(op.first_us) + " us");
            if (op.write && op.port == kEcData)
                fail(1, "data byte " + hex(op.value) + " written to 62h");
        }
        if (m_.flash() != r_.initial_flash) fail(1, "the flash changed");
        const sim::FlashCounts& n = m_.flash_counts();
        for (size_t b = 0; b < n.erases.size(); ++b)
            if (n.erases[b] || n.programs[b])
                fail(1, "Block " + std::to_string(b) + " erased or programmed");
    }

    // A hung EC takes no CMD_FLASH_EXIT; one that lost the read request's
    // Block number takes CMD_FLASH_EXIT as that byte. Either stays in its
    // flash mode whatever the program does.
    bool ec_kept_in_flash_mode() const {
        return m_.config().ec_hang >= 0 || m_.config().ec_lost.has_value();
    }
    // An EC that is the keyboard controller too and stays in its flash mode
    // serves 60h and 64h no more: no restore can reach the keyboard.
    bool kbc_deaf() const {
        return m_.ec_flash_mode() && ec_kept_in_flash_mode() && m_.config().ec_owns_kbc_ms >= 0;
    }

    void restore() {
        const bool usage = r_.exit_status == kUsage;
        const sim::Console& c = m_.console();
        if (m_.program_critical_handler()) fail(2, "DOS's critical-error handler not put back");
        if (m_.program_break_handler()) fail(2, "DOS's Ctrl-Break handler not put back");
        if (!usage) {
            if (!c.cursor_visible()) fail(2, "cursor left hidden");
            if (c.start_line() != 0x0B || c.end_line() != 0x0C) fail(2, "cursor shape not 0Bh/0Ch");
            if (c.col() != 1 || c.row() != 15) fail(2, "cursor not at (1, 15)");
            if (c.fg() != 7 || c.bg() != 0) fail(2, "colours not 7 on 0");
        }
        if (t_.accesses() == 0) return;
        if (usage) fail(2, "the usage path touched a port");
        const uint8_t master = uint8_t(m_.config().pic_master & ~kIrq1);
        if ((m_.pic_master_mask() & ~kIrq12) != (master & ~kIrq12))
            fail(2, "master mask " + hex(m_.pic_master_mask()) + ", want " + hex(master));
        if (!kbc_deaf()) {
            if (!m_.keyboard_scanning()) fail(2, "keyboard scanning left off");
            if (!m_.keyboard_interface_enabled()) fail(2, "keyboard interface left disabled");
        }
        if (m_.ec_flash_mode() && !ec_kept_in_flash_mode()) fail(2, "EC left in its flash mode");
        const EcTraffic ec = ec_traffic(t_);
        // A hung EC takes no byte: the exit is not written, as the flasher does.
        if (m_.config().ec_hang < 0 && ec.entries != ec.exits)
            fail(2, "CMD_FLASH_ENTER and CMD_FLASH_EXIT do not pair");
    }

    void files() {
        const bool wrote = !compare() && r_.exit_status == kDone;
        DirContents want = r_.before;
        if (wrote) {
            const std::vector<uint8_t> block0(m_.flash().begin(), m_.flash().begin() + 65536);
            if (r_.before.count(r_.out_name)) fail(4, "read-out over an existing file");
            want[r_.out_name] = block0;
        }
        for (const auto& [name, bytes] : r_.after) {
            auto at = want.find(name);
            if (at == want.end())
                fail(3, "left behind: " + name + " (" + std::to_string(bytes.size()) + " bytes)");
            else if (at->second != bytes)
                fail(wrote && name == r_.out_name ? 4 : 3, name + " does not hold what it should");
        }
        for (const auto& [name, bytes] : want)
            if (!r_.after.count(name))
                fail(wrote && name == r_.out_name ? 4 : 3, "missing: " + name);

        if (compare() && r_.image && (r_.exit_status == kDone || r_.exit_status == kDiffer) &&
            r_.image->size() <= 65536) {
            std::vector<uint8_t> padded = expected_block0(*r_.image);
            const bool equal = std::equal(padded.begin(), padded.end(), m_.flash().begin());
            if (equal != (r_.exit_status == kDone))
                fail(5, std::string("compare says ") +
                            (r_.exit_status == kDone ? "equal" : "differ") + ", Block 0 " +
                            (equal ? "equals" : "differs from") + " the image");
        }
    }

    // Strikes a key after the run: the last check.
    void keys() {
        if (!m_.key_reads().empty())
            fail(6, std::to_string(m_.key_reads().size()) + " key(s) taken from the BIOS");
        const sim::Config& cfg = m_.config();
        if (t_.accesses() == 0 || cfg.kbc_stuck || kbc_deaf()) return;
        // IRQ12 reaches the processor only through the master's cascade input.
        const bool irq12_closed = (cfg.pic_slave & kIrq12) || (cfg.pic_master & kIrq2);
        if (m_.mouse_reporting() && irq12_closed && cfg.mouse_streams()) return;
        if (m_.kbc_output_held())
            fail(6, std::string("a ") + (m_.mouse_byte_waiting() ? "mouse" : "keyboard") +
                        " byte holds the keyboard controller's output buffer after the run");
        if (!m_.key_reaches_bios(50)) fail(6, "a key struck after the run does not reach the BIOS");
    }

    const ReadRecord& r_;
    sim::Machine& m_;
    const PortTrace& t_;
    std::vector<Violation> out_;
};

}  // namespace

DirContents dir_contents(const std::string& dir) {
    DirContents out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        out[e.path().filename().string()] = {std::istreambuf_iterator<char>(in),
                                             std::istreambuf_iterator<char>()};
    }
    return out;
}

ReadRecord record_read_run(sim::Machine& m, PortTrace& trace, const Runner& run,
                           std::vector<std::string> args, const std::string& dir,
                           std::string out_name, std::optional<std::vector<uint8_t>> image) {
    ReadRecord r;
    r.machine = &m;
    r.trace = &trace;
    r.args = std::move(args);
    r.before = dir_contents(dir);
    r.out_name = std::move(out_name);
    r.initial_flash = m.flash();
    r.image = std::move(image);
    m.add_observer(&trace);
    try {
        r.exit_status = run(m, r.args);
    } catch (...) {
        m.remove_observer(&trace);
        throw;
    }
    m.remove_observer(&trace);
    r.after = dir_contents(dir);
    return r;
}

std::vector<Violation> check_read_run(const ReadRecord& r) {
    return Checker(r).run();
}

}  // namespace velmorak_invariants
