// The checks both fault matrices hold their rows' machines to: the words of
// a row give a machine that prints back to words giving the same machine,
// and velmorak-sim takes the same words as options, reports them, and takes
// the options its report gives back.
#ifndef VELMORAK_TESTS_FAULTS_MACHINE_WORDS_H
#define VELMORAK_TESTS_FAULTS_MACHINE_WORDS_H

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "sim/faults.h"
#include "sim/machine.h"
#include "sim/machine_spec.h"
#include "tests/support/same_machine.h"
#include "tests/support/temp_dir.h"
#ifdef VELMORAK_SIM_EXE
#include "tests/cli/sim_process.h"
#endif

namespace machine_words {

// `words` over `base` give a machine; its words over `base` the same one.
inline void expect_words_round_trip(const std::vector<std::string>& words,
                                    const sim::Config& base) {
    const sim::Config first = sim::machine_from_words(words, base);
    const std::vector<std::string> printed = sim::machine_words(first, base);
    SCOPED_TRACE(::testing::PrintToString(printed));
    testsupport::expect_same_machine(sim::machine_from_words(printed, base), first);
    // A word of each fault the machine carries.
    for (const sim::NamedFault& f : sim::named_faults()) {
        if (!f.injected(first)) continue;
        EXPECT_TRUE(std::any_of(printed.begin(), printed.end(), [&](const std::string& w) {
            return w.substr(0, w.find('=')) == f.name;
        })) << f.name;
    }
}

#ifdef VELMORAK_SIM_EXE

// A word as velmorak-sim's option: a setting NAME=VALUE is --NAME=VALUE,
// a fault --fault=WORD.
inline std::string option_of(const std::string& word) {
    const std::string name = word.substr(0, word.find('='));
    for (const sim::NamedSetting& s : sim::named_settings())
        if (name == s.name) return "--" + word;
    return "--fault=" + word;
}

// Words that the hosted build refuses: they need the emulated PC.
inline bool needs_dos(const std::string& word) {
    return word == "break-on" || word == "bios-wait-refused" || word.starts_with("bios-wait=");
}

inline nlohmann::json report_of(const testsupport::TempDir& dir, std::vector<std::string> args) {
    args.insert(args.begin(), {"--no-live", "--report", "R.JSON"});
    const clitest::SimRun r = clitest::run_sim(dir, args);
    EXPECT_EQ(r.status, 0) << r.err;
    if (r.status != 0) return nullptr;
    return nlohmann::json::parse(testsupport::read_text(dir / "R.JSON"));
}

// For each kind of word (its name) the first of `rows` with it: velmorak-sim
// given that row's words as options (the usage screen, on the instant EC)
// runs the machine the words give and reports it in words; the options its
// report gives back report the same words again. `com`: a VELMORAK.COM
// for the words that need the emulated PC; empty, such rows are left out
// (a build without it).
inline void expect_command_line_takes(const std::vector<std::vector<std::string>>& rows,
                                      const std::string& com) {
    std::map<std::string, const std::vector<std::string>*> first_of_kind;
    for (const std::vector<std::string>& row : rows)
        for (const std::string& w : row) first_of_kind.emplace(w.substr(0, w.find('=')), &row);
    std::vector<const std::vector<std::string>*> runs;
    for (const auto& [kind, row] : first_of_kind)
        if (std::find(runs.begin(), runs.end(), row) == runs.end()) runs.push_back(row);
    ASSERT_FALSE(runs.empty());

    testsupport::TempDir dir;
    for (const std::vector<std::string>* row : runs) {
        SCOPED_TRACE(::testing::PrintToString(*row));
        const bool dos = std::any_of(row->begin(), row->end(), needs_dos);
        if (dos && com.empty()) continue;
        std::vector<std::string> args = {"--ec-timing=instant"};
        for (const std::string& w : *row) args.push_back(option_of(w));
        if (dos) args.insert(args.end(), {"--dos", com});
        const nlohmann::json first = report_of(dir, args);
        if (first.is_null()) continue;
        const std::vector<std::string> words = first["machine"]["words"];
        std::vector<std::string> want = {"ec-timing=instant"};
        want.insert(want.end(), row->begin(), row->end());
        testsupport::expect_same_machine(sim::machine_from_words(words),
                                         sim::machine_from_words(want));

        std::vector<std::string> again = first["machine"]["options"];
        if (dos) again.insert(again.end(), {"--dos", com});
        const nlohmann::json second = report_of(dir, again);
        if (second.is_null()) continue;
        EXPECT_EQ(second["machine"]["words"], first["machine"]["words"]);
    }
}

#endif

}  // namespace machine_words

#endif
