#include "tools/velmorak-sim/image_file.h"

#include <cctype>
#include <filesystem>

namespace vsim {

bool runs_velread(const Options& o) {
    if (o.program) return *o.program == "velread";
    if (!o.dos) return false;
    std::string base = std::filesystem::path(*o.dos).filename().string();
    for (char& c : base) c = char(std::toupper(static_cast<unsigned char>(c)));
    return base == "VELREAD.COM";
}

std::optional<std::string> image_argument(const Options& o) {
    const std::vector<std::string>& a = o.flasher_args;
    if (!runs_velread(o)) return a.empty() ? std::nullopt : std::optional(a[0]);
    if (a.size() >= 2 && (a[0] == "/C" || a[0] == "/c")) return a[1];
    return std::nullopt;
}

void configure_files(sim::Files& files, const Options& o) {
    files.read_names_as_dos(o.dos.has_value());
    if (!o.dos) return;
    for (const std::string& d : o.dos_drives) {
        const auto [letter, dir] = parse_dos_drive(d, true);
        files.map_drive(letter, dir);
    }
}

std::optional<ImageFile> read_image(const Options& o) {
    const std::optional<std::string> name = image_argument(o);
    if (!name) return std::nullopt;
    sim::Files files;
    configure_files(files, o);
    ImageFile img;
    img.name = *name;
    std::string why;
    img.host = files.host_name(*name, why);
    if (img.host.empty())
        img.file.refusal = why;
    else
        img.file = sim::read_host_file(img.host, kImageReadMax);
    // The refusal names the file as the program was given it.
    if (!img.file.opened() && !img.host.empty())
        img.file.refusal = img.name + img.file.refusal.substr(img.host.size());
    return img;
}

}  // namespace vsim
