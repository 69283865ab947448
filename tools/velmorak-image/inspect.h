// What the flasher will decide about a ROM image, found by its own image
// check run on a simulated notebook: the file's size and the size verdict,
// the tags as the information screen shows them, the check sum as the
// screen writes it, whether the prompt comes, the verdict: each taken from
// what the check itself keeps, not read back from the screen.
#ifndef VELMORAK_TOOLS_VELMORAK_IMAGE_INSPECT_H
#define VELMORAK_TOOLS_VELMORAK_IMAGE_INSPECT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "sim/machine.h"

namespace vimage {

struct Tag {
    std::string text;  // the string after the tag, as the check takes it
    uint64_t offset;   // where the tag's four bytes start in the file
};

enum class Verdict { accepted, size_refusal, no_version_tag, cannot_open, not_correct };
const char* verdict_name(Verdict v);

// The most the tools read of an image: one byte past the most the flasher
// takes, enough to tell an image that is over.
inline constexpr size_t kReadMax = 65537;

struct ImageFacts {
    std::string name;  // as given
    bool opens = false;
    std::string refusal;  // why it cannot be opened ("IMG: is a directory"), else empty
    uint64_t size = 0;
    bool size_ok = false;  // at most 65,536 bytes
    std::optional<Tag> ver, prj;
    std::string
        check_sum;  // the sum the check took, as the Check Sum field writes it ("" when not shown)
    std::string sha256;  // of the whole file; empty when it is over kReadMax bytes
    // The EC project the prompt was judged for; unset: no --ec-project, and
    // the check ran against the image's own project (no prompt when it has one).
    std::optional<std::string> ec_project;
    bool prompt = false;  // the prompt "Continue(Y/N)?" comes
    Verdict verdict = Verdict::cannot_open;
    std::string status_line;  // what the check left on the status line, trimmed
    // The check gets as far as the prompt and the image names a project: an
    // EC reporting that project gets no prompt, every other one does.
    bool prompt_depends_on_ec() const {
        return (verdict == Verdict::accepted || verdict == Verdict::not_correct) && prj &&
               !prj->text.empty();
    }
};

// Runs the flasher's image check on `path` against an EC reporting
// `ec_project` (see ImageFacts::ec_project); a prompt is answered Y. The
// file is read once (sim::read_host_file, at most kReadMax bytes).
ImageFacts inspect(const std::string& path, const std::optional<std::string>& ec_project);

// The same for an image the caller has read: `name` as the program was
// given it, `host` the host file it stands for (empty: DOS refuses the
// name, and `file` says why). The check runs on `notebook` (a clean one
// unless given) with its EC's project set to `ec_project`'s, and a prompt
// answered Y unless the notebook has a key of its own.
ImageFacts inspect(const std::string& name, const std::string& host, const sim::HostFile& file,
                   const std::optional<std::string>& ec_project, const sim::Config& notebook = {});

std::string to_text(const ImageFacts& f);
nlohmann::json to_json(const ImageFacts& f);

}  // namespace vimage

#endif
