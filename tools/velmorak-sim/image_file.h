// The ROM image named on the command line, as the tool reads it for the
// report and for a stuck bit: once, found as the program's own open finds it
// (the emulated DOS's drives and names with --dos), opened with the same
// checks, at most 65,537 bytes read (enough to tell an image over 65,536
// bytes from one that fits).
#ifndef VELMORAK_TOOLS_VELMORAK_SIM_IMAGE_FILE_H
#define VELMORAK_TOOLS_VELMORAK_SIM_IMAGE_FILE_H

#include <cstddef>
#include <optional>
#include <string>

#include "sim/machine.h"
#include "tools/velmorak-sim/options.h"

namespace vsim {

inline constexpr size_t kImageReadMax = 65537;

// VELREAD runs: the hosted one, or a --dos file named VELREAD.COM.
bool runs_velread(const Options& o);

// The image the program is given: the flasher's file, VELREAD's /C image.
std::optional<std::string> image_argument(const Options& o);

// Sets the files of a run up as the options have them: with --dos, names
// read as DOS reads them, on the drives given.
void configure_files(sim::Files& files, const Options& o);

struct ImageFile {
    std::string name;  // as given to the program
    std::string host;  // the host file it stands for; empty when DOS refuses the name
    sim::HostFile file;
};

// The image argument read; nothing when the program is given none.
std::optional<ImageFile> read_image(const Options& o);

}  // namespace vsim

#endif
