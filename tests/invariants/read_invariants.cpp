#include "tests/invariants/read_invariants.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/invariants/restore_check.h"

namespace velmorak_invariants {

namespace {

// The checker's own copy of the bytes it looks for, so that a wrong value in
// the program's headers cannot hide a fault.
constexpr uint16_t kEcData = 0x62;
constexpr uint16_t kEcCmd = 0x66;
constexpr uint8_t kErase = 0x01;
constexpr uint8_t kProgram = 0x02;
constexpr int kDone = 0, kDiffer = 1, kUsage = 2, kRefused = 9;

// Prints the low eight bits only: 0x0B gives 0Bh, and so does 0x10B.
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
        flash_back();
        keys();
        // The restore's checks strike a key: the last look at the machine.
        if (r_.exit_status != kUsage)
            for (RestoreFault& f : check_restore(m_, t_)) fail(f.key ? 6 : 2, std::move(f.what));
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
        // The counts catch what the comparison above cannot: an erase of a blank Block, or a
        // program of the bytes already there.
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
    // The EC as the run leaves it; the rest of the restore is check_restore's.
    void restore() {
        if (t_.accesses() == 0) return;
        if (r_.exit_status == kUsage) fail(2, "the usage path touched a port");
        if (m_.ec_flash_mode() && !ec_kept_in_flash_mode()) fail(2, "EC left in its flash mode");
        // An EC that took no byte at all (absent, or hung before its
        // identity) is not prepared for a flash mode it cannot enter.
        if (m_.ec_commands().empty() && kbc_traffic(t_).disable_if > 0)
            fail(2, "ADh sent for an EC that took no byte");
        const EcTraffic ec = ec_traffic(t_);
        // A hung EC takes no byte: the exit is not written, as the flasher does.
        if (m_.config().ec_hang < 0 && ec.entries != ec.exits)
            fail(2, "CMD_FLASH_ENTER and CMD_FLASH_EXIT do not pair");
    }

    // Whether the flasher's image check finds its version tag in the first
    // 65,536 bytes of `b`.
    static bool holds_ver(const std::vector<uint8_t>& b) {
        static const std::string kVer = "VER:";
        auto end = b.begin() + std::min<size_t>(b.size(), 65536);
        return std::search(b.begin(), end, kVer.begin(), kVer.end()) != end;
    }

    // R7: the verdict on flashing the file back agrees with the flasher's
    // own test: a read-out without VER: ends 9, one with it 0; a compare's
    // image without VER: is never compared.
    void flash_back() {
        const int e = r_.exit_status;
        if (!compare() && (e == kDone || e == kRefused)) {
            const std::vector<uint8_t> block0(m_.flash().begin(), m_.flash().begin() + 65536);
            if (holds_ver(block0) != (e == kDone))
                fail(7, std::string("read-out ") + (holds_ver(block0) ? "with" : "without") +
                            " VER: ended " + std::to_string(e));
        }
        if (compare() && r_.image && (e == kDone || e == kDiffer) && !holds_ver(*r_.image))
            fail(7, "an image without VER: compared (exit " + std::to_string(e) + ")");
    }

    void files() {
        const bool wrote = !compare() && (r_.exit_status == kDone || r_.exit_status == kRefused);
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

    void keys() {
        if (!m_.key_reads().empty())
            fail(6, std::to_string(m_.key_reads().size()) + " key(s) taken from the BIOS");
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
    // Kept from before the run, because no_erase_or_program() compares it with the machine's flash
    // afterwards.
    r.initial_flash = m.flash();
    r.image = std::move(image);
    m.add_observer(&trace);
    try {
        r.exit_status = run(m, r.args);
    } catch (...) {
        // The trace is the caller's and may be destroyed while the exception unwinds, so the
        // machine must not go on reporting to it.
        m.remove_observer(&trace);
        throw;
    }
    m.remove_observer(&trace);
    r.after = dir_contents(dir);
    return r;
}

// The key check can leave the machine changed, so a second call on the same record need not see
// the same state.
std::vector<Violation> check_read_run(const ReadRecord& r) {
    return Checker(r).run();
}

}  // namespace velmorak_invariants
