#include "tools/velmorak-sim/tool.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/host.h"
#include "screen/fields.h"
#include "sim/machine_spec.h"
#include "tools/pcemu/pcemu.h"
#include "tools/render/terminal.h"
#include "tools/velmorak-image/inspect.h"
#include "tools/velmorak-sim/attempts.h"
#include "tools/velmorak-sim/outcome.h"
#include "tools/velmorak-sim/image_file.h"
#include "tools/velmorak-sim/output_file.h"
#include "tools/velmorak-sim/trace.h"
#include "tools/velmorak-sim/view.h"

namespace vsim {

namespace {

constexpr const char* kName = "velmorak-sim";

void say(const std::string& line) {
    std::fprintf(stderr, "%s: %s\n", kName, line.c_str());
}

// ---------------------------------------------------------------- outputs
// Every file the run writes, opened (and so checked) before the run starts.
struct Outputs {
    std::unique_ptr<OutputFile> report;
    std::unique_ptr<OutputFile> trace;
    std::unique_ptr<OutputFile> flash_out;
    std::unique_ptr<OutputFile> screenshot;
};

// An option that was not given leaves its pointer null, and the later steps test that pointer to
// see what to write. Two options may not name one file: with --report a.txt --trace a.txt the
// second open throws "--trace: a.txt is also the file of --report".
Outputs open_outputs(const Options& o) {
    Outputs out;
    // The raw pointers stay good after each unique_ptr is moved into `out`, because the OutputFile
    // itself stays where it is on the heap.
    std::vector<std::pair<const OutputFile*, std::string>> seen;
    auto open = [&](const std::optional<std::string>& path, const char* option) {
        if (!path) return std::unique_ptr<OutputFile>();
        auto f = std::make_unique<OutputFile>(*path, option);
        // The comparison is on target(), not on the paths as typed.
        for (const auto& [other, other_option] : seen)
            if (other->target() == f->target())
                throw UsageError(std::string(option) + ": " + *path + " is also the file of " +
                                 other_option);
        seen.emplace_back(f.get(), option);
        return f;
    };
    // Comes before the first open, so a command refused here has opened none of its files.
    if (o.screen)
        for (const auto& [path, option] :
             {std::pair{o.report, "--report"}, {o.trace, "--trace"}, {o.flash_out, "--flash-out"}})
            if (path && *path == "-")
                throw UsageError(std::string(option) + ": - is stdout, where --screen prints");
    out.report = open(o.report, "--report");
    out.trace = open(o.trace, "--trace");
    out.flash_out = open(o.flash_out, "--flash-out");
    out.screenshot = open(o.screenshot, "--screenshot");
    return out;
}

// ---------------------------------------------------------------- watchers
// Everything that observes the run. Each part of the tool adds its own
// observer here; they live longer than the machine they watch.
// Counts the program's waits for a key, so that a --key no wait used is named.
// Also whether the program waits for one now: nothing moved since the wait
// began (a key struck moves the clock on).
class KeyWaits : public sim::Observer {
  public:
    void on_key_wait(uint64_t us) override {
        ++count;
        waiting = true;
        since_us = us;
    }
    void on_port(uint64_t, bool, uint16_t, uint8_t) override { waiting = false; }
    void on_time(uint64_t us) override { waiting = waiting && us <= since_us; }
    uint64_t count = 0;
    bool waiting = false;
    uint64_t since_us = 0;
};

struct Watchers {
    std::unique_ptr<TraceObserver> trace;
    AttemptObserver attempts;  // for the report and an interrupted run's outcome
    KeyWaits key_waits;
    std::vector<sim::Observer*> all;
};

// Adds the observers in the order make_watchers listed them.
void attach(Watchers& w, sim::Machine& m) {
    for (sim::Observer* o : w.all) m.add_observer(o);
}

void make_watchers(Watchers& w, Outputs& out, const Options& o) {
    std::optional<TraceFilter> filter;
    if (o.trace_filter) {
        if (!o.trace) throw UsageError("--trace-filter: there is no --trace FILE to filter");
        filter = parse_trace_filter(*o.trace_filter, "--trace-filter");
    }
    if (out.trace) {
        w.trace = std::make_unique<TraceObserver>(*out.trace, filter);
        w.all.push_back(w.trace.get());
    }
    w.all.push_back(&w.attempts);
    w.all.push_back(&w.key_waits);
}

void close_trace(Watchers& w, Outputs& out) {
    if (!w.trace) return;
    // Lines still in the observer's buffer, and a run of status reads not yet written, reach the
    // file only through flush, so it has to come before the commit.
    w.trace->flush();
    out.trace->commit();
}

// ---------------------------------------------------------------- after the run
void write_outputs(sim::Machine& m, const Options& o, Outputs& out, const RunFacts& facts) {
    // The flash is written whole, as it stands after the run, whatever exit status the program
    // gave.
    if (out.flash_out) {
        const std::vector<uint8_t>& flash = m.flash();
        out.flash_out->write(flash.data(), flash.size());
        out.flash_out->commit();
    }
    if (out.report) {
        // facts.context must be filled before this point; run_tool does that just ahead of the
        // call.
        const std::string text = build_report(m, facts).dump(2) + "\n";
        out.report->write(text.data(), text.size());
        out.report->commit();
    }
    if (o.screen) {
        std::string text;
        for (const std::string& row : screen_rows(m.console())) text += row + "\n";
        std::fwrite(text.data(), 1, text.size(), stdout);
        // Flushed here so that the screen is out before View::finish prints the summary line on
        // stderr.
        std::fflush(stdout);
    }
}

// ---------------------------------------------------------------- the report's context
// The COM given to --dos, read as the emulated PC loads it (a regular file,
// no more than a COM can hold and one byte past it).
sim::HostFile read_com(const std::string& path) {
    return sim::read_host_file(path, pcemu::kComMaxBytes + 1);
}

nlohmann::json run_context(const Options& o, const std::vector<std::string>& command_line,
                           sim::Machine& m, const Watchers& w,
                           const std::optional<ImageFile>& image_file) {
    using nlohmann::json;
    json tool = {{"name", kName}, {"version", VELMORAK_VERSION}};
    if (o.dos) {
        const sim::HostFile com = read_com(*o.dos);
        tool["program"] = "COM on the emulated PC";
        json c;
        put_host_text(c, "path", *o.dos);
        c["size"] = com.size;
        c["sha256"] = com.whole() ? json(sha256_hex(com.bytes)) : json();
        tool["com"] = c;
    } else {
        tool["program"] = runs_velread(o) ? "hosted VELREAD" : "hosted flasher";
    }

    const sim::Config& c = m.config();
    std::vector<uint32_t> fail_alloc(c.fail_alloc.begin(), c.fail_alloc.end());
    json args = json::array(), args_hex = json::array();
    bool args_utf8 = true;
    for (const std::string& a : command_line) {
        args.push_back(host_text(a));
        args_hex.push_back(hex_of(a));
        args_utf8 = args_utf8 && is_utf8(a);
    }
    json machine = {{"ec_version", screen_text(c.ec_version)},
                    {"ec_version_hex", hex_of(c.ec_version)},
                    {"ec_project", screen_text(c.ec_project)},
                    {"ec_project_hex", hex_of(c.ec_project)},
                    {"spi_id", c.spi_id},
                    {"flash_size_kb", c.flash_size_kb},
                    {"erase_ms", c.erase_ms},
                    {"pic_master", c.pic_master},
                    {"pic_slave", c.pic_slave},
                    {"kbc_command_byte", c.kbc_command_byte},
                    {"faults", json::array()},
                    {"fail_alloc", fail_alloc},
                    {"flash_in", nullptr},
                    {"typeahead", c.typeahead.size()}};
    for (const std::string& f : o.faults) machine["faults"].push_back(host_text(f));
    // The machine in its own words, and as the options that give it again.
    const std::vector<std::string> words = sim::machine_words(c, default_machine());
    machine["words"] = words;
    machine["options"] = sim::options_of_words(words);
    if (o.flash_in) put_host_text(machine, "flash_in", *o.flash_in);

    json image = nullptr;
    if (image_file) {
        const vimage::ImageFacts f =
            vimage::inspect(image_file->name, image_file->host, image_file->file, c.ec_project);
        const json facts = vimage::to_json(f);
        image = {{"name", facts["file"]}, {"name_hex", hex_of(image_file->name)}};
        for (const char* key : {"opens", "refusal", "refusal_hex", "size", "sha256", "ver", "prj"})
            if (facts.contains(key)) image[key] = facts[key];
    }

    json prompt = {{"shown", false}};
    const std::vector<sim::KeyRead>& keys = m.key_reads();
    const std::string status =
        render::snapshot(m.console())
            .trimmed_text(velmorak::STATUS_COL, velmorak::STATUS_ROW, velmorak::STATUS_ROOM);
    const bool on_screen = status.starts_with("The project name of ROM file is different");
    if (w.key_waits.waiting || (keys.empty() && on_screen)) {
        // Stopped before a key answered it; the keys read so far were dropped.
        prompt = {{"shown", true}, {"dropped", keys.size()}, {"answered_by", nullptr}};
    } else if (!keys.empty()) {
        // The keys before the last are those the prompt dropped.
        const sim::KeyRead& k = keys.back();
        prompt = {{"shown", true},
                  {"scan", k.key >> 8},
                  {"char", k.key & 0xFF},
                  {"dropped", keys.size() - 1},
                  {"answered_by", k.waited ? "a key struck while it waited"
                                           : "a key already in the BIOS buffer: typed ahead, or a "
                                             "stale keyboard byte the BIOS took"}};
    }
    json r = {{"tool", tool},   {"command_line", args}, {"machine", machine},
              {"image", image}, {"prompt", prompt},     {"blocks", w.attempts.to_json()}};
    if (!args_utf8) r["command_line_hex"] = args_hex;
    return r;
}

// ---------------------------------------------------------------- the run
// What the summary line names as written.
std::vector<std::string> written(const Outputs& out) {
    // The screenshot is missing on purpose of order: View::finish saves it later and adds its name
    // itself.
    std::vector<std::string> names;
    // A path of "-" reads as "report on stdout", any other as "report FILE".
    const auto where = [](const OutputFile& f) { return f.path() == "-" ? "on stdout" : f.path(); };
    if (out.report) names.push_back("report " + where(*out.report));
    if (out.trace) names.push_back("trace " + where(*out.trace));
    if (out.flash_out) names.push_back("flash contents " + where(*out.flash_out));
    return names;
}

// A run a signal stopped: the trace so far, the report so far marked with
// the signal (the exit status unknown unless the program had ended), the
// line on stderr, and the process dies of the signal. The flash contents
// and the screenshot are not written.
[[noreturn]] void end_interrupted(int sig, sim::Machine& m, const Options& o,
                                  const std::vector<std::string>& command_line, Outputs& out,
                                  Watchers& w, View& view, const RunFacts* finished,
                                  const std::optional<ImageFile>& image) {
    const uint64_t us = m.now_us();
    char when[48];
    std::snprintf(when, sizeof when, "%llu.%03llu s", static_cast<unsigned long long>(us / 1000000),
                  static_cast<unsigned long long>(us / 1000 % 1000));
    std::string line =
        std::string("interrupted by ") + render::signal_name(sig) + " at virtual time " + when;
    try {
        view.end_live();
        close_trace(w, out);
        const render::Screen screen = render::snapshot(m.console());
        std::optional<Interruption> stop;
        if (finished) {
            line += ", after the program ended with exit status " +
                    std::to_string(finished->exit_status);
        } else {
            stop = explain_interruption(m, w.attempts, w.key_waits.waiting, screen);
            line += ", " + stop->where + "; " + stop->flash;
        }
        if (out.report) {
            RunFacts facts = finished ? *finished : RunFacts{};
            if (!finished && runs_velread(o)) facts.velread_args = o.flasher_args;
            facts.context = run_context(o, command_line, m, w, image);
            facts.strike_key = false;
            nlohmann::json r = build_report(m, facts);
            r["interrupted"] = render::signal_name(sig);
            if (stop) {
                r["exit_status"] = nullptr;
                r["outcome"] = stop->outcome();
                r["interrupted_at"] = stop->json;
            }
            const std::string text = r.dump(2) + "\n";
            out.report->write(text.data(), text.size());
            out.report->commit();
            line += "; report " + out.report->path();
        } else {
            line += "; no report written";
        }
        if (out.trace) line += "; trace " + out.trace->path();
    } catch (const ToolError& e) {
        say(e.what());
        line += "; the outputs not all written";
    }
    say(line);
    render::die_of_signal(sig);
}

// --version: the program and the flasher it would run.
int print_version(const Options& o) {
    std::string flasher = "the hosted build of the flasher, linked in";
    if (o.dos) {
        const sim::HostFile com = read_com(*o.dos);
        if (!com.opened()) throw UsageError("--dos: cannot read " + com.refusal);
        flasher = *o.dos + " (" + std::to_string(com.size) + " bytes) on the emulated PC";
    }
    const std::string text =
        std::string(kName) + " " + VELMORAK_VERSION + "\nflasher: " + flasher + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

int run_tool(const Options& o, const std::vector<std::string>& command_line) {
    if (o.version) return print_version(o);
    std::vector<std::string> notes;
    const std::optional<ImageFile> image = read_image(o);  // for the report and a stuck bit
    sim::Config cfg = make_config(o, &notes, &image);
    // The flasher takes one file name and, as on DOS, ignores the rest;
    // VELREAD one file name, or /C and one.
    const std::vector<std::string>& args = o.flasher_args;
    const bool velread = runs_velread(o);
    const size_t taken = velread && !args.empty() && (args[0] == "/C" || args[0] == "/c") ? 2 : 1;
    if (args.size() > taken) {
        std::string rest;
        for (size_t i = taken; i < args.size(); ++i)
            rest += (i > taken ? " \"" : "\"") + args[i] + "\"";
        notes.push_back(velread ? "VELREAD ignores " + rest + " (as VELREAD.COM does on DOS)"
                                : "the flasher takes one ROM image, " + args[0] + "; it ignores " +
                                      rest + " (as VELMORAK.COM does on DOS)");
    }
    // DOS splits its command line at blanks; the hosted build takes each
    // argument whole. The two read such a name differently.
    for (const std::string& a : o.flasher_args) {
        if (a.find(' ') == std::string::npos) continue;
        const std::string first = "\"" + a.substr(0, a.find(' ')) + "\"";
        notes.push_back("\"" + a + "\" holds a blank: " +
                        (o.dos ? "DOS splits the command line there, so the program takes " +
                                     first + " as its file"
                               : "the hosted build takes the whole name; VELMORAK.COM on DOS "
                                 "would take " +
                                     first));
    }
    // DOS cuts each part of a name to 8.3 (LONGFILENAME.ROM is LONGFILE.ROM);
    // the hosted build opens the host's file of the name as written. The
    // network drive N: takes a host path as written on both.
    if (args.size() >= taken) {
        const std::string& a = args[taken - 1];
        const sim::Files::DosReading dos = sim::Files::dos_reading(a);
        const std::string& reading = dos.name;
        const std::string program = velread ? "VELREAD.COM" : "VELMORAK.COM";
        if (dos.cut) {
            if (o.dos)
                notes.push_back("\"" + a +
                                "\" is longer than a DOS name allows: DOS cuts each part "
                                "to 8 characters and 3 after the dot, so the program asks for " +
                                reading +
                                " (a network drive given by --dos-drive takes names as written)");
            else if (std::filesystem::exists(a))
                notes.push_back("\"" + a +
                                "\" is longer than a DOS name allows: the hosted build "
                                "opens it as named; " +
                                program + " on DOS would ask for " + reading);
        }
    }
    View view(o);
    view.configure(cfg);
    Outputs out = open_outputs(o);
    Watchers watchers;
    make_watchers(watchers, out, o);

    std::unique_ptr<sim::Machine> m;
    try {
        m = std::make_unique<sim::Machine>(std::move(cfg));
    } catch (const sim::SimError& e) {
        throw UsageError(e.what());  // the options describe no machine that can be built
    }
    configure_files(m->files(), o);
    attach(watchers, *m);
    for (const std::string& n : notes) say(n);  // every option checked: the run goes ahead
    view.attach(*m);

    RunFacts facts;
    try {
        facts = run_program(*m, o);
    } catch (const sim::SimError& e) {
        if (const int sig = render::interrupt_run_ended())
            end_interrupted(sig, *m, o, command_line, out, watchers, view, nullptr, image);
        // The trace of a run that cannot go on is kept: it shows how it got
        // there. The report and the flash contents are not written.
        view.end_live();
        close_trace(watchers, out);
        const bool pc_fault = dynamic_cast<const pcemu::Fault*>(&e) != nullptr;
        std::string why = e.what();
        if (dynamic_cast<const sim::NoKeyError*>(&e) != nullptr)
            why += " (give --key KEY, or run with a terminal on stdin)";
        throw ToolError(pc_fault ? kExitPcFault : kExitSimError, why);
    }
    if (const int sig = render::interrupt_run_ended())
        end_interrupted(sig, *m, o, command_line, out, watchers, view, &facts, image);
    view.end_live();
    close_trace(watchers, out);
    if (out.report) facts.context = run_context(o, command_line, *m, watchers, image);
    facts.end_us = m->now_us();
    write_outputs(*m, o, out, facts);
    std::vector<std::string> notes_after;
    if (o.key && watchers.key_waits.count == 0)
        notes_after.push_back("--key " + *o.key + " unused: the program never waited for a key");
    view.finish(*m, facts, out.screenshot.get(), written(out), notes_after);
    if (const int sig = render::interrupt_caught()) {
        // It came once the program had ended: its outputs are all written.
        say(std::string("interrupted by ") + render::signal_name(sig) +
            " after the program ended; the outputs are written");
        render::die_of_signal(sig);
    }
    return facts.exit_status;
}

}  // namespace

RunFacts run_program(sim::Machine& m, const Options& o) {
    RunFacts facts;
    if (runs_velread(o)) facts.velread_args = o.flasher_args;
    if (o.dos) {
        const sim::HostFile com = read_com(*o.dos);
        if (!com.opened()) throw UsageError("--dos: cannot read " + com.refusal);
        pcemu::Result r = pcemu::run(m, *o.dos, o.flasher_args);
        facts.exit_status = r.exit_status;
        facts.instructions = r.instructions;
        if (r.ended_by_break)
            std::fprintf(stderr,
                         "velmorak-sim: DOS's own Ctrl-Break handler ended the program at a "
                         "break (BREAK ON)\n");
        return facts;
    }
    facts.exit_status = o.program && *o.program == "velread"
                            ? simhost::run_hosted_read(m, o.flasher_args)
                            : simhost::run_hosted(m, o.flasher_args);
    return facts;
}

// The COM --dos names: the file as given; a bare name that is no file here
// (VELMORAK.COM, velread.com) is the installed bundle's, in
// PREFIX/share/velmorak/dos beside the PREFIX/bin this program runs from.
std::string find_com(const std::string& name) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (name.find('/') != std::string::npos || fs::exists(name, ec)) return name;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return name;
    const fs::path dir = self.parent_path().parent_path() / "share" / "velmorak" / "dos";
    std::string upper = name;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    const fs::path installed = dir / upper;
    return fs::is_regular_file(installed, ec) ? installed.string() : name;
}

int tool_main(int argc, char** argv) {
    CLI::App app{"The VELMORAK flasher on a simulated notebook.", kName};
    Options o;
    add_options(app, o);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);  // --help
        say(e.what());
        return kExitBadInput;
    }

    if (o.dos) o.dos = find_com(*o.dos);
    try {
        return run_tool(o, std::vector<std::string>(argv + 1, argv + argc));
    } catch (const ToolError& e) {
        say(e.what());
        return e.exit_status();
    } catch (const sim::SimError& e) {
        say(e.what());
        return kExitSimError;
    } catch (const std::exception& e) {
        say(std::string("internal error: ") + e.what());
        return kExitInternal;
    }
}

}  // namespace vsim
