// velmorak-image: what the flasher will decide about a ROM image, without a
// notebook. Exit status 0 when the flasher accepts it, 2 when it refuses
// it, 64 for a bad command line.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <optional>
#include <string>

#include "tools/velmorak-image/inspect.h"

namespace {

constexpr int kAccepted = 0;
constexpr int kRefused = 2;
constexpr int kBadUsage = 64;

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "What the VELMORAK flasher will decide about a ROM image, found by its own image "
        "check: size, tags, check sum, SHA-256, the prompt, the verdict.",
        "velmorak-image"};
    std::string image;
    std::optional<std::string> ec_project;
    bool json = false;
    bool version = false;
    app.add_option("image", image, "the ROM image file (required but with --version)");
    app.add_option_function<std::string>(
           "--ec-project", [&](const std::string& v) { ec_project = v; },
           "the EC's project name: whether the prompt comes for it (default: the image's own)")
        ->type_name("NAME");
    app.add_flag("--json", json, "the same as one JSON object")->disable_flag_override();
    app.add_flag("--version", version, "print the program's version, then end")
        ->disable_flag_override();
    app.footer(
        "\nExit status:\n"
        "  0   the flasher accepts the image\n"
        "  2   the flasher refuses it (not opened: missing, a directory, a FIFO, a device or "
        "unreadable; over 65,536 bytes; no version tag; not correct)\n"
        "  64  a bad command line\n");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);  // --help
        std::fprintf(stderr, "velmorak-image: %s\n", e.what());
        return kBadUsage;
    }
    if (version) {
        std::fputs("velmorak-image " VELMORAK_VERSION "\n", stdout);
        return kAccepted;
    }
    if (image.empty()) {
        std::fputs("velmorak-image: image is required (--help says more)\n", stderr);
        return kBadUsage;
    }
    const vimage::ImageFacts f = vimage::inspect(image, ec_project);
    const std::string out = json ? vimage::to_json(f).dump(2) + "\n" : vimage::to_text(f);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return f.verdict == vimage::Verdict::accepted ? kAccepted : kRefused;
}
