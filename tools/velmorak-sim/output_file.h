// Files the run writes (report, trace, flash contents): made whole or not at
// all. The path is checked before the run starts by creating a temporary file
// beside it; the temporary file is renamed over the path only when complete,
// so a reader never finds a half-written report, and a failed run leaves
// nothing behind.
#ifndef VELMORAK_TOOLS_VELMORAK_SIM_OUTPUT_FILE_H
#define VELMORAK_TOOLS_VELMORAK_SIM_OUTPUT_FILE_H

#include <cstdio>
#include <string>
#include <string_view>

namespace vsim {

class OutputFile {
  public:
    // Checks that `path` can be written and opens its temporary file.
    // Throws UsageError naming `option`. A path that names a device or a pipe
    // (/dev/stdout) is written directly, and so is "-", standard output.
    OutputFile(std::string path, std::string_view option);
    ~OutputFile();  // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::FILE* stream() { return f_; }
    void write(const void* data, size_t n);  // throws ToolError on a write error

    // Flushes, closes and puts the file in place. Throws ToolError when the
    // data did not all reach the disk (the temporary file is then removed).
    void commit();

    const std::string& path() const { return path_; }
    // The file the path leads to (links followed), for telling outputs apart.
    const std::string& target() const { return target_; }

  private:
    std::string path_;
    std::string option_;
    std::string target_;
    std::string temp_;       // empty when written directly
    int removal_slot_ = -1;  // the temporary file goes when the run is interrupted
    std::FILE* f_ = nullptr;
    bool committed_ = false;
};

}  // namespace vsim

#endif
