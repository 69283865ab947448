/*
 * Writes an output either straight to its destination or through a temporary file that takes the
 * destination's place by a rename. The constructor chooses by what the path names, and temp_ stays
 * empty for direct writing, which is how the other methods tell the two apart. commit() closes the
 * stream, so it has to come after the last write. A path that cannot be used ends in UsageError
 * before any data is written, a later failure in ToolError.
 */
#include "tools/velmorak-sim/output_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/render/terminal.h"
#include "tools/velmorak-sim/options.h"

namespace vsim {

namespace fs = std::filesystem;

namespace {

// The mask can only be read by setting it, so it is set to 0 and put back at once. A mask of 022
// gives 0644.
mode_t file_mode() {
    // New files get the usual 0666 less the umask (mkstemp alone gives 0600).
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

// ---------------------------------------------------------------- opening
OutputFile::OutputFile(std::string path, std::string_view option)
    : path_(std::move(path)), option_(option) {
    const std::string who = option_ + ": ";
    if (path_.empty()) throw UsageError(who + "empty file name");

    if (path_ == "-") {
        // Standard output, written as the bytes come (a copy of the
        // descriptor, so that closing the file leaves stdout open).
        target_ = "-";
        // The copy gets a buffer of its own, so text still waiting in stdout has to go out first
        // to keep its place ahead of the new bytes.
        std::fflush(stdout);
        const int fd = ::dup(STDOUT_FILENO);
        f_ = fd < 0 ? nullptr : ::fdopen(fd, "wb");
        if (!f_) throw UsageError(who + "cannot write stdout: " + std::strerror(errno));
        return;
    }
    std::error_code ec;
    fs::path target = path_;
    const fs::file_status st = fs::status(target, ec);  // links followed
    if (fs::is_directory(st)) throw UsageError(who + path_ + " is a directory");
    if (fs::exists(st) && !fs::is_regular_file(st)) {
        // A device or a pipe (/dev/stdout) cannot be replaced; it takes the
        // bytes as they come.
        target_ = path_;
        f_ = std::fopen(path_.c_str(), "wb");
        if (!f_) throw UsageError(who + "cannot write " + path_ + ": " + std::strerror(errno));
        return;
    }
    if (fs::exists(st)) {
        target = fs::canonical(target, ec);  // a link is written through, and kept
        if (ec) throw UsageError(who + "cannot write " + path_ + ": " + ec.message());
        // A rename needs write permission on the directory, not on the file it replaces, so a
        // read-only file has to be refused here.
        if (::access(target.c_str(), W_OK) != 0)
            throw UsageError(who + "cannot write " + path_ + ": " + std::strerror(errno));
    } else {
        target = fs::absolute(target, ec).lexically_normal();
    }
    target_ = target.string();

    const fs::path dir = target.parent_path();
    // The temporary file shares the target's directory because rename cannot cross file systems.
    // For "report.json" the name starts ".report.json.tmp-", and mkstemp fills in the six X's in
    // place.
    std::string tmpl =
        (dir / std::string(1, '.').append(target.filename().string() + ".tmp-XXXXXX")).string();
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) throw UsageError(who + "cannot write " + path_ + ": " + std::strerror(errno));
    temp_ = tmpl;
    removal_slot_ = render::interrupt_removes(temp_.c_str());
    ::fchmod(fd, file_mode());
    f_ = ::fdopen(fd, "wb");
    if (!f_) {
        // close and unlink may change errno, so it is kept for the message. The clean-up is done
        // here because the destructor does not run when a constructor throws.
        const int err = errno;
        ::close(fd);
        ::unlink(temp_.c_str());
        throw UsageError(who + "cannot write " + path_ + ": " + std::strerror(err));
    }
}

OutputFile::~OutputFile() {
    if (f_) std::fclose(f_);
    if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
    render::interrupt_keep(removal_slot_);
}

// ---------------------------------------------------------------- writing
void OutputFile::write(const void* data, size_t n) {
    if (n != 0 && std::fwrite(data, 1, n, f_) != n)
        throw ToolError(kExitBadInput,
                        option_ + ": writing " + path_ + " failed: " + std::strerror(errno));
}

void OutputFile::commit() {
    // ferror also catches an earlier failed write made through stream(), which a successful flush
    // would not show.
    const bool flushed = std::fflush(f_) == 0 && !std::ferror(f_);
    const int err = errno;
    const bool closed = std::fclose(f_) == 0;
    // Cleared even when closing failed, so the destructor does not close the stream a second time.
    f_ = nullptr;
    if (!flushed || !closed)
        throw ToolError(kExitBadInput,
                        option_ + ": writing " + path_ + " failed: " + std::strerror(err));
    if (!temp_.empty() && std::rename(temp_.c_str(), target_.c_str()) != 0)
        throw ToolError(kExitBadInput,
                        option_ + ": cannot put " + path_ + " in place: " + std::strerror(errno));
    // Set only after the rename, so a throw above leaves the temporary file for the destructor to
    // remove.
    committed_ = true;
    render::interrupt_keep(removal_slot_);
    removal_slot_ = -1;
}

}  // namespace vsim
