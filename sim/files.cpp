// DOS's file rules over the host's file system: only regular files open,
// read-only, or are made for writing; a file nobody may read is refused (also
// when the simulation itself runs with the rights to read it); handles are
// numbered from 5, behind the five standard handles, and a DOS with FILES=20
// leaves 15 of them to a program (fewer with the handles fault).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "sim/impl.h"

namespace sim {

namespace {
constexpr int FIRST_HANDLE = 5;
constexpr mode_t ANY_READ = S_IRUSR | S_IRGRP | S_IROTH;
// A file changed while open is held in memory; a longer one (no image the
// flasher takes comes near it) is left as it is.
constexpr off_t kMaxChanged = 16 << 20;

// The bytes of one read or write (`call`, ::read or ::write) in as many
// host calls as it takes, again after a signal: fewer than n at the end of
// the file, when the disk is full or on an error.
template <typename Byte, typename Call>
uint32_t whole(int fd, Byte* buf, uint32_t n, Call call) {
    uint32_t done = 0;
    while (done < n) {
        ssize_t r = call(fd, buf + done, n - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += static_cast<uint32_t>(r);
    }
    return done;
}

// What a file that is not a regular one is, for the refusal.
const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "is a directory";
    if (S_ISFIFO(mode)) return "is a FIFO";
    if (S_ISCHR(mode)) return "is a character device";
    if (S_ISBLK(mode)) return "is a block device";
    if (S_ISSOCK(mode)) return "is a socket";
    return "is not a regular file";
}
bool same_ignoring_case(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && !b[i];
}

// The entry of `dir` that is `part` but for case, or empty.
std::string entry_ignoring_case(const std::string& dir, const std::string& part) {
    std::string found;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (same_ignoring_case(part, e->d_name)) {
                found = e->d_name;
                break;
            }
        ::closedir(d);
    }
    return found;
}

// The host path a name stands for in the hosted build, and the name as
// DOS reads it: the name as written where the host has it; else, as DOS
// does, one part at a time, each part as written, or the one entry of its
// folder that differs from it only in case, or (a part longer than 8.3)
// the entry its DOS form names. "C:" may stand before it; "/" is the
// host's root. Empty, with `why` set, for a name with no file name or on
// another drive.
std::string host_path(const std::string& name, std::string& why, Files::DosReading& reading) {
    reading = {};
    const size_t last = name.find_last_of("\\/:");
    const std::string file = name.substr(last == std::string::npos ? 0 : last + 1);
    if (file.empty()) {
        why = "\"" + name + "\": no file name";
        return {};
    }
    struct stat st;
    if (::stat(name.c_str(), &st) == 0) return name;
    std::string rest = name;
    if (rest.size() >= 2 && rest[1] == ':') {
        const int drive = std::toupper(static_cast<unsigned char>(rest[0]));
        if (drive != 'C') {
            why = name + ": there is no drive " + rest.substr(0, 2) + " (the files are on C:)";
            return {};
        }
        reading.name = "C:";
        rest.erase(0, 2);
    }
    const bool rooted = !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
    std::string path = rooted ? "/" : "";
    if (rooted) reading.name += '\\';
    bool first = true;
    for (size_t at = 0; at < rest.size();) {
        size_t end = rest.find_first_of("\\/", at);
        if (end == std::string::npos) end = rest.size();
        std::string part = rest.substr(at, end - at);
        at = end + 1;
        if (part.empty()) continue;
        std::string refused;
        const std::string short_form = Files::dos_part(part, refused);
        reading.name += (first ? "" : "\\") + (short_form.empty() ? part : short_form);
        first = false;
        const std::string dir = path.empty() ? "." : path;
        if (::stat((dir + "/" + part).c_str(), &st) != 0) {
            std::string found = entry_ignoring_case(dir, part);
            if (found.empty() && !short_form.empty()) found = entry_ignoring_case(dir, short_form);
            if (!found.empty()) part = found;
        }
        if (!path.empty() && path.back() != '/') path += '/';
        path += part;
    }
    return path;
}

// Whether the host file `path` (a path below `root`) lies inside the folder
// `root`, links followed: the file itself when it is there, else the
// nearest folder above it that is.
bool inside(const std::string& root, const std::string& path) {
    char* r = ::realpath(root.c_str(), nullptr);
    if (!r) return false;
    std::string at = path;
    char* p = ::realpath(at.c_str(), nullptr);
    while (!p && at.size() > root.size()) {
        at.erase(at.find_last_of('/'));
        p = ::realpath(at.c_str(), nullptr);
    }
    bool in = false;
    if (p) {
        const std::string rs = r, ps = p;
        in = ps == rs ||
             (ps.compare(0, rs.size(), rs) == 0 && (rs.back() == '/' || ps[rs.size()] == '/'));
    }
    std::free(r);
    std::free(p);
    return in;
}

}  // namespace

// The emulated DOS's reading of a name: its drive (C: when none is
// written) is a host folder, C: the current one unless mapped, any other
// drive only when mapped; each part is cut to its 8.3 form and matched in
// any case (on the network drives N: and U: taken as written); "." and
// ".." move within the drive and never above its root, and a name never
// reaches a host file outside the drive's folder.
std::string Files::dos_path(const std::string& name, const Drives* drives, std::string& why,
                            DosReading& reading, uint16_t& dos_error) {
    reading = {};
    dos_error = kDosFileNotFound;
    const size_t last = name.find_last_of("\\/:");
    if (name.substr(last == std::string::npos ? 0 : last + 1).empty()) {
        why = "\"" + name + "\": no file name";
        return {};
    }
    std::string rest = name;
    char drive = 'C';
    const bool drive_written = rest.size() >= 2 && rest[1] == ':';
    if (drive_written) {
        drive = char(std::toupper(static_cast<unsigned char>(rest[0])));
        rest.erase(0, 2);
    }
    std::string root = drive == 'C' ? "." : "";
    if (drives)
        for (const auto& [letter, folder] : *drives)
            if (letter == drive) root = folder;
    if (root.empty()) {
        dos_error = kDosPathNotFound;
        why = name + ": there is no drive " + std::string(1, drive) + ": (the files are on C:" +
              (drives && drives->size() > 0 ? " and the drives given" : "") + ")";
        return {};
    }
    const bool network = drive == 'N' || drive == 'U';
    if (drive_written) reading.name = std::string(1, drive) + ":";
    if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) reading.name += '\\';
    std::vector<std::string> parts;  // below the root, as the host has them
    std::string shown;               // the name as DOS reads it, below the drive
    for (size_t at = 0; at < rest.size();) {
        size_t end = rest.find_first_of("\\/", at);
        if (end == std::string::npos) end = rest.size();
        std::string part = rest.substr(at, end - at);
        const bool is_last = end >= rest.size();
        at = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (parts.empty()) {
                dos_error = kDosPathNotFound;
                why = name + ": \"..\" goes above the root of " + std::string(1, drive) + ":";
                return {};
            }
            parts.pop_back();
            shown += (shown.empty() ? "" : "\\") + part;
            continue;
        }
        std::string refused;
        const std::string short_form = dos_part(part, refused);
        if (short_form.empty()) {
            if (!is_last) dos_error = kDosPathNotFound;
            why = name + ": " + refused;
            return {};
        }
        if (!network) {
            if (short_form.size() < part.size()) reading.cut = true;
            part = short_form;
        }
        shown += (shown.empty() ? "" : "\\") + part;
        std::string dir = root;
        for (const std::string& p : parts) dir += "/" + p;
        struct stat st;
        if (::stat((dir + "/" + part).c_str(), &st) != 0) {
            const std::string found = entry_ignoring_case(dir, part);
            if (!found.empty()) part = found;
        }
        parts.push_back(part);
    }
    reading.name += shown;
    std::string path = root;
    for (const std::string& p : parts) path += "/" + p;
    if (!inside(root, path)) {
        dos_error = kDosPathNotFound;
        why = name + ": it leads out of drive " + std::string(1, drive) + ":'s folder";
        return {};
    }
    return path;
}

// MS-DOS cuts each part of a name to its 8.3 form without a word:
// LONGFILENAME.ROM is LONGFILE.ROM, LX401.ROMX is LX401.ROM. What it
// refuses (file or path not found) is a part with a second dot, an empty
// name before the dot, a blank or a character it keeps for itself.
std::string Files::dos_part(const std::string& part, std::string& why) {
    if (part == "." || part == "..") return part;
    const size_t dot = part.find('.');
    if (dot == 0) {
        why = part + " has no name before its dot";
        return {};
    }
    if (dot != std::string::npos && part.find('.', dot + 1) != std::string::npos) {
        why = part + " holds a second dot, which no DOS name has";
        return {};
    }
    for (char c : part)
        if (static_cast<unsigned char>(c) <= ' ' ||
            std::strchr("\"*+,/:;<=>?[\\]|", c) != nullptr) {
            why = part + " holds '" + std::string(1, c) + "', which DOS keeps out of names";
            return {};
        }
    std::string base = part.substr(0, std::min<size_t>(dot, 8));
    std::string ext = dot == std::string::npos ? "" : part.substr(dot + 1, 3);
    std::string out = base + (ext.empty() ? "" : "." + ext);
    for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

Files::DosReading Files::dos_reading(const std::string& name) {
    std::string why;
    DosReading reading;
    uint16_t error = 0;
    return dos_path(name, nullptr, why, reading, error).empty() ? DosReading{} : reading;
}

std::string Files::resolve(const std::string& name, std::string& why, DosReading& reading) const {
    dos_error_ = kDosFileNotFound;
    if (dos_names_ || on_mapped_drive(name))
        return dos_path(name, &drives_, why, reading, dos_error_);
    return host_path(name, why, reading);
}

// A drive given a folder reads its names as the emulated DOS does, in the
// hosted build too.
bool Files::on_mapped_drive(const std::string& name) const {
    if (name.size() < 2 || name[1] != ':') return false;
    const int drive = std::toupper(static_cast<unsigned char>(name[0]));
    for (const auto& d : drives_)
        if (d.first == drive) return true;
    return false;
}

void Files::map_drive(char drive, const std::string& folder) {
    drive = char(std::toupper(static_cast<unsigned char>(drive)));
    for (auto& [letter, dir] : drives_)
        if (letter == drive) {
            dir = folder;
            return;
        }
    drives_.emplace_back(drive, folder);
}

// The host file a name to make or remove stands for: the emulated DOS's
// reading, or the name as the host has it.
std::string Files::target(const std::string& name) const {
    dos_error_ = kDosFileNotFound;
    if (!dos_names_ && !on_mapped_drive(name)) return name;
    std::string why;
    DosReading reading;
    return resolve(name, why, reading);
}

void Files::read_names_as_dos(bool on) {
    dos_names_ = on;
}

struct Files::Open {
    int fd = -1;
    bool writable = false;
    // A file another program changed while it was open: its bytes as they
    // read now, and the position in them.
    bool changed = false;
    std::vector<uint8_t> bytes;
    uint64_t pos = 0;
};

Files::Files() = default;

void Files::limit(size_t n) {
    max_open_ = n;
}

size_t Files::free_handles() const {
    const size_t used = static_cast<size_t>(open_count());
    return used < max_open_ ? max_open_ - used : 0;
}

// The handle of `fd` in the first free slot; -1 (and `fd` closed) when all
// are taken.
int Files::take_slot(int fd, bool writable) {
    size_t slot = 0;
    while (slot < open_.size() && open_[slot]) ++slot;
    if (free_handles() == 0) {
        ::close(fd);
        return -1;  // too many open files
    }
    if (slot == open_.size()) open_.emplace_back();
    open_[slot] = std::make_unique<Open>();
    open_[slot]->fd = fd;
    open_[slot]->writable = writable;
    return FIRST_HANDLE + static_cast<int>(slot);
}

namespace {

// The flasher's open of a host file: read-only, never waiting on a FIFO or a
// device (O_NONBLOCK), and only a regular file that someone may read. The
// descriptor, or -1 with `why` set in the host's words.
int open_regular(const std::string& path, std::string& why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return -1;
    }
    struct stat st;
    const char* refused = nullptr;
    if (::fstat(fd, &st) != 0)
        refused = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        refused = kind_of(st.st_mode);
    else if (!(st.st_mode & ANY_READ))
        refused = "nobody may read it (no read permission)";
    if (refused) {
        ::close(fd);
        why = refused;
        return -1;
    }
    return fd;
}

// Whether the folder `path` would be in is missing (or is no folder): DOS
// says "path not found" there, "file not found" for a file missing from a
// folder that is there.
bool folder_missing(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return false;
    struct stat st;
    return ::stat(path.substr(0, slash == 0 ? 1 : slash).c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

}  // namespace

int Files::open(const std::string& name) {
    DosReading reading;
    const std::string path = resolve(name, refusal_, reading);
    if (path.empty()) return -1;
    std::string why;
    const int fd = open_regular(path, why);
    if (fd < 0) {
        if (folder_missing(path)) dos_error_ = kDosPathNotFound;
        refusal_ = name + ": ";
        if (reading.cut)
            refusal_ +=
                "DOS reads it as " + reading.name + " (8 characters and 3 after the dot at most): ";
        refusal_ += why;
        return -1;
    }
    const int h = take_slot(fd, false);
    if (h < 0) refusal_ = name + ": too many open files";
    return h;
}

HostFile read_host_file(const std::string& path, size_t max) {
    HostFile f;
    const int fd = open_regular(path, f.refusal);
    if (fd < 0) {
        f.refusal = path + ": " + f.refusal;
        return f;
    }
    struct stat st;
    f.size = ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    f.bytes.resize(static_cast<size_t>(std::min<uint64_t>(f.size, max)));
    const uint32_t got = whole(fd, f.bytes.data(), static_cast<uint32_t>(f.bytes.size()), ::read);
    f.bytes.resize(got);
    ::close(fd);
    return f;
}

std::string Files::host_name(const std::string& name, std::string& why) const {
    DosReading reading;
    return resolve(name, why, reading);
}

// A name that stands for something other than a regular file is never
// opened for writing: truncating a device or following a link is not what
// DOS's create does.
int Files::create(const std::string& written) {
    if (free_handles() == 0) return -1;  // too many open files: nothing is made
    const std::string name = target(written);
    if (name.empty()) return -1;
    struct stat st;
    if (::lstat(name.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || !(st.st_mode & ANY_READ)))
        return -1;
    int fd =
        ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (folder_missing(name)) dos_error_ = kDosPathNotFound;
        return -1;
    }
    return take_slot(fd, true);
}

int32_t Files::write(int handle, const uint8_t* src, uint32_t n) {
    Open* f = at(handle);
    if (!f || !f->writable) return -1;
    return static_cast<int32_t>(whole(f->fd, src, n, ::write));
}

bool Files::remove(const std::string& written) {
    const std::string name = target(written);
    if (name.empty()) return false;
    struct stat st;
    if (::lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        if (folder_missing(name)) dos_error_ = kDosPathNotFound;
        return false;
    }
    // A file still open is not removed, as DOS with SHARE refuses it.
    for (const std::unique_ptr<Open>& o : open_) {
        struct stat os;
        if (o && o->fd >= 0 && ::fstat(o->fd, &os) == 0 && os.st_dev == st.st_dev &&
            os.st_ino == st.st_ino)
            return false;
    }
    return ::unlink(name.c_str()) == 0;
}

Files::Open* Files::at(int handle) const {
    size_t slot = static_cast<size_t>(handle - FIRST_HANDLE);
    if (handle < FIRST_HANDLE || slot >= open_.size()) return nullptr;
    return open_[slot].get();
}

int32_t Files::read(int handle, uint8_t* dst, uint32_t n) {
    Open* f = at(handle);
    if (!f) return -1;
    if (f->changed) {
        const uint64_t left = f->bytes.size() - std::min<uint64_t>(f->pos, f->bytes.size());
        const uint32_t got = static_cast<uint32_t>(std::min<uint64_t>(n, left));
        std::copy_n(f->bytes.begin() + static_cast<long>(f->pos), got, dst);
        f->pos += got;
        return static_cast<int32_t>(got);
    }
    return static_cast<int32_t>(whole(f->fd, dst, n, ::read));
}

int64_t Files::seek(int handle, int32_t offset, int whence) {
    Open* f = at(handle);
    if (!f || whence < 0 || whence > 2) return -1;
    if (f->changed) {
        const int64_t base = whence == 0   ? 0
                             : whence == 1 ? static_cast<int64_t>(f->pos)
                                           : static_cast<int64_t>(f->bytes.size());
        if (base + offset < 0) return -1;
        f->pos = static_cast<uint64_t>(base + offset);
        return static_cast<int64_t>(f->pos);
    }
    static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    off_t pos = ::lseek(f->fd, offset, kWhence[whence]);
    if (pos < 0) return -1;
    return static_cast<int64_t>(pos);
}

bool Files::close(int handle) {
    Open* f = at(handle);
    if (!f) return false;
    ::close(f->fd);
    open_[static_cast<size_t>(handle - FIRST_HANDLE)].reset();
    return true;
}

void Files::change_open_files(uint32_t grow, bool swap_tags) {
    static constexpr uint8_t kTag[] = {'V', 'E', 'R', ':'};
    for (const auto& f : open_) {
        if (!f || f->writable || f->changed) continue;
        struct stat st;
        if (::fstat(f->fd, &st) != 0 || st.st_size > kMaxChanged) continue;
        const off_t at = ::lseek(f->fd, 0, SEEK_CUR);
        std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
        bytes.resize(::lseek(f->fd, 0, SEEK_SET) == 0
                         ? whole(f->fd, bytes.data(), static_cast<uint32_t>(bytes.size()), ::read)
                         : 0);
        const size_t length = bytes.size();
        for (uint32_t k = 0; k < grow; ++k) bytes.push_back(length ? bytes[k % length] : 0x5A);
        if (swap_tags)
            for (auto t = bytes.begin();
                 (t = std::search(t, bytes.end(), std::begin(kTag), std::end(kTag))) != bytes.end();
                 t += 4)
                std::swap(t[0], t[1]);
        f->bytes = std::move(bytes);
        f->pos = at < 0 ? 0 : static_cast<uint64_t>(at);
        f->changed = true;
        ++changed_;
    }
}

int Files::open_count() const {
    int n = 0;
    for (const auto& f : open_) n += f != nullptr;
    return n;
}

Files::~Files() {
    for (auto& f : open_)
        if (f) ::close(f->fd);
}

}  // namespace sim
