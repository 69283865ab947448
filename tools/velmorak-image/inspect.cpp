#include "tools/velmorak-image/inspect.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "ec/host.h"
#include "flash/block_loop.h"
#include "flash/session.h"
#include "platform/sim/host.h"
#include "run/globals.h"
#include "run/run_state.h"
#include "screen/fields.h"
#include "sim/machine.h"
#include "tools/velmorak-sim/report.h"

namespace vimage {

namespace {

constexpr uint64_t kImageMax = 65536;

// Counts the program's key waits: the prompt is the image check's only one.
struct KeyWaits : sim::Observer {
    int n = 0;
    void on_key_wait(uint64_t) override { ++n; }
};

// The screen's text in `room` cells from (col, row), trimmed.
std::string field(const sim::Console& c, int col, int row, int room) {
    std::string s;
    for (int k = col; k < col + room; ++k) s.push_back(char(c.cell(k, row).ch));
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// The Check Sum field's text for the sum the check took, in the field's
// own format.
std::string check_sum_text(int16_t sum) {
    char buf[8];
    std::snprintf(buf, sizeof buf, velmorak::checksum_format(sum), unsigned(uint16_t(sum)));
    return buf;
}

// Where the check found `tag`: the last one within the bytes it reads (a
// later tag replaces an earlier one), with the string the check took.
std::optional<Tag> locate(const std::vector<uint8_t>& bytes, const char* tag,
                          const std::string& text) {
    const size_t n = std::min<size_t>(bytes.size(), kImageMax);
    // Walks down from the last place where four bytes still fit, so the first match is the last
    // tag. With n = 10 the body starts at k = 6; with n below 4 it does not run at all.
    for (size_t k = n >= 4 ? n - 4 + 1 : 0; k-- > 0;)
        if (std::equal(tag, tag + 4, bytes.begin() + long(k))) return Tag{text, k};
    return std::nullopt;
}

}  // namespace

const char* verdict_name(Verdict v) {
    switch (v) {
        case Verdict::accepted:
            return "accepted";
        case Verdict::size_refusal:
            return "size refusal";
        case Verdict::no_version_tag:
            return "no version tag";
        case Verdict::cannot_open:
            return "cannot open";
        case Verdict::not_correct:
            return "not correct";
    }
    // Reached only by a value outside the enum.
    return "";
}

ImageFacts inspect(const std::string& path, const std::optional<std::string>& ec_project) {
    return inspect(path, path, sim::read_host_file(path, kReadMax), ec_project);
}

ImageFacts inspect(const std::string& name, const std::string& path, const sim::HostFile& file,
                   const std::optional<std::string>& ec_project, const sim::Config& notebook) {
    ImageFacts f;
    f.name = name;
    f.ec_project = ec_project;
    f.refusal = file.refusal;
    const std::vector<uint8_t>& bytes = file.bytes;
    if (file.whole()) f.sha256 = vsim::sha256_hex(bytes);

    // First the check against an EC of the given project (or of none), then,
    // without --ec-project, once more against the image's own project. Each
    // run is the flasher's own from its start (the EC's identity read from
    // the simulated EC) to its restore; what it decided is read from the
    // run state and the flasher's variables, the screen only for the
    // status line's text.
    auto run = [&](const std::string& project, bool& prompted, velmorak::RunState& st,
                   velmorak::ImageOutcome& outcome, std::string& status) {
        sim::Config cfg = notebook;
        cfg.ec_project = project;
        if (!cfg.key) cfg.key = sim::parse_key("y");
        sim::Machine m(cfg);
        KeyWaits waits;
        m.add_observer(&waits);
        simhost::Bind bind(m);
        velmorak::reset_globals();
        velmorak::InitRunState(st);
        velmorak::StartRun();
        velmorak::StartMachine(st.version, st.projectname);
        outcome = velmorak::RomImageCheck(st, path.c_str());
        f.opens = velmorak::fi != velmorak::NO_STREAM;
        if (velmorak::fi != velmorak::NO_STREAM) velmorak::stream_close(velmorak::fi);
        velmorak::fi = velmorak::NO_STREAM;
        status =
            field(m.console(), velmorak::STATUS_COL, velmorak::STATUS_ROW, velmorak::STATUS_ROOM);
        velmorak::RestoreMachine();
        velmorak::filesize = 0;
        prompted = waits.n > 0;
        m.remove_observer(&waits);
    };

    velmorak::RunState st{};
    velmorak::InitRunState(st);
    velmorak::ImageOutcome outcome{};
    bool prompted = false;
    std::string status;
    // The flasher's own open decides (it refuses what the read above
    // refused, without waiting); a name DOS refuses has no file to open.
    if (!path.empty()) run(ec_project.value_or(""), prompted, st, outcome, status);
    // Without --ec-project the verdict is the one for the image's own
    // project, where it names one: the check runs again against that EC.
    if (!path.empty() && !ec_project && st.UpdPrj2[0] != 0) {
        const std::string own = st.UpdPrj2;
        run(own, prompted, st, outcome, status);
    }

    f.size = f.opens ? file.size : 0;
    f.size_ok = f.opens && file.size <= kImageMax;
    if (st.vfg == 1) f.ver = locate(bytes, "VER:", st.UpdVer2);
    if (f.opens) f.prj = locate(bytes, "PRJ:", st.UpdPrj2);
    f.check_sum = st.vfg == 1 ? check_sum_text(st.checksum) : "";
    f.prompt = prompted;
    f.status_line = status;
    if (!f.opens)
        f.verdict = Verdict::cannot_open;
    else if (outcome == velmorak::SIZE_REFUSAL)
        f.verdict = Verdict::size_refusal;
    else if (st.vfg == 0)
        f.verdict = Verdict::no_version_tag;
    else if (outcome == velmorak::IMAGE_ACCEPTED)
        f.verdict = Verdict::accepted;
    else
        f.verdict = Verdict::not_correct;
    return f;
}

}  // namespace vimage

namespace vimage {

namespace {

std::string hex_offset(uint64_t v) {
    char buf[24];
    // Pads to at least five digits, so 8000 gives "01F40h". Larger offsets just grow, and 16
    // digits, the "h" and the terminator still fit the buffer.
    std::snprintf(buf, sizeof buf, "%05llXh", static_cast<unsigned long long>(v));
    return buf;
}

std::string tag_line(const std::optional<Tag>& t) {
    if (!t) return "none";
    return "\"" + vsim::screen_text(t->text) + "\" at " + hex_offset(t->offset);
}

std::string prompt_line(const ImageFacts& f) {
    if (f.verdict == Verdict::cannot_open || f.verdict == Verdict::size_refusal ||
        f.verdict == Verdict::no_version_tag)
        return "never: the image is refused before it";
    if (f.ec_project)
        return std::string(f.prompt ? "yes" : "no") + ", for an EC reporting \"" +
               vsim::screen_text(*f.ec_project) + "\"";
    if (!f.prompt_depends_on_ec()) return "yes, for every EC: the image names no project";
    return "for every EC but one reporting \"" + vsim::screen_text(f.prj->text) + "\"";
}

}  // namespace

std::string to_text(const ImageFacts& f) {
    std::string out;
    auto line = [&](const char* label, const std::string& value) {
        std::string l = label;
        l.resize(12, ' ');
        out += l + value + "\n";
    };
    line("file", f.name);
    if (!f.refusal.empty()) line("opens", "no: " + f.refusal);
    if (f.opens) {
        line("size", std::to_string(f.size) +
                         " bytes: " + (f.size_ok ? "within 65,536" : "over 65,536, refused"));
        line("VER:", tag_line(f.ver));
        line("PRJ:", tag_line(f.prj));
        line("check sum",
             f.check_sum.empty() ? "not shown (no version tag)" : vsim::screen_text(f.check_sum));
        line("sha256", f.sha256.empty() ? "not computed: the file is over 65,537 bytes, of which "
                                          "the tools read no more"
                                        : f.sha256);
    }
    line("prompt", prompt_line(f));
    line("verdict",
         std::string(verdict_name(f.verdict)) +
             (f.status_line.empty() ? "" : " (\"" + vsim::screen_text(f.status_line) + "\")"));
    return out;
}

nlohmann::json to_json(const ImageFacts& f) {
    using nlohmann::json;
    // A tag's string and the check sum are the screen's text, bytes as it
    // shows them; the tag's bytes also in hexadecimal.
    auto tag = [](const std::optional<Tag>& t) -> json {
        if (!t) return nullptr;
        return {{"text", vsim::screen_text(t->text)},
                {"hex", vsim::hex_of(t->text)},
                {"offset", t->offset}};
    };
    json j = json::object();
    vsim::put_host_text(j, "file", f.name);
    j["opens"] = f.opens;
    if (!f.refusal.empty()) vsim::put_host_text(j, "refusal", f.refusal);
    j["size"] = f.size;
    j["size_ok"] = f.size_ok;
    j["ver"] = tag(f.ver);
    j["prj"] = tag(f.prj);
    j["check_sum"] = f.check_sum.empty() ? json(nullptr) : json(vsim::screen_text(f.check_sum));
    j["sha256"] = f.opens && !f.sha256.empty() ? json(f.sha256) : json(nullptr);
    j["ec_project"] = f.ec_project ? json(vsim::screen_text(*f.ec_project)) : json(nullptr);
    if (f.ec_project) j["ec_project_hex"] = vsim::hex_of(*f.ec_project);
    // Without --ec-project and with a project named in the image, whether
    // the prompt comes depends on the EC: for every EC but one of that name.
    if (!f.ec_project && f.prompt_depends_on_ec()) {
        j["prompt"] = nullptr;
        j["no_prompt_for_ec_project"] = vsim::screen_text(f.prj->text);
        j["no_prompt_for_ec_project_hex"] = vsim::hex_of(f.prj->text);
    } else {
        j["prompt"] = f.prompt;
    }
    j["verdict"] = verdict_name(f.verdict);
    j["status_line"] = vsim::screen_text(f.status_line);
    return j;
}

}  // namespace vimage
