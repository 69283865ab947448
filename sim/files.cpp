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

// The host path a name stands for, and the name as DOS reads it. The
// hosted build takes the name as written where the host has it; else, as
// DOS does, one part at a time, each part as written, or the one entry of
// its folder that differs from it only in case, or (a part longer than
// 8.3) the entry its DOS form names. The emulated DOS reads every part in
// its DOS form. Drives C: and N: (the emulated DOS's network drive) both
// hold the host's files. Empty, with `why` set, for a name DOS would refuse.
std::string host_path(const std::string& name, bool dos, std::string& why,
                      Files::DosReading& reading) {
    reading = {};
    const size_t last = name.find_last_of("\\/:");
    const std::string file = name.substr(last == std::string::npos ? 0 : last + 1);
    if (file.empty()) {
        why = "\"" + name + "\": no file name";
        return {};
    }
    // The network drives' redirector hands the host the name as written.
    if (name.size() >= 2 && name[1] == ':' && std::strchr("NnUu", name[0])) dos = false;
    struct stat st;
    if (!dos && ::stat(name.c_str(), &st) == 0) return name;
    std::string rest = name;
    if (rest.size() >= 2 && rest[1] == ':') {
        const int drive = std::toupper(static_cast<unsigned char>(rest[0]));
        if (drive != 'C' && drive != 'N') {
            why = name + ": there is no drive " + rest.substr(0, 2) + " (the files are on C:)";
            return {};
        }
        reading.name = std::string(1, char(drive)) + ":";
        rest.erase(0, 2);
    }
    // The emulated DOS's drive C: is the current folder, its root too; the
    // hosted build's "/" is the host's root.
    const bool rooted = !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
    std::string path = rooted && !dos ? "/" : "";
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
        if (dos && short_form.empty()) {
            why = name + ": " + refused;
            return {};
        }
        reading.name += (first ? "" : "\\") + (short_form.empty() ? part : short_form);
        if (dos && short_form.size() < part.size()) reading.cut = true;
        first = false;
        const std::string dir = path.empty() ? "." : path;
        if (dos) part = short_form;
        if (::stat((dir + "/" + part).c_str(), &st) != 0) {
            std::string found = entry_ignoring_case(dir, part);
            if (found.empty() && !dos && !short_form.empty())
                found = entry_ignoring_case(dir, short_form);
            if (!found.empty()) part = found;
        }
        if (!path.empty() && path.back() != '/') path += '/';
        path += part;
    }
    return path;
}

}  // namespace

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
    return host_path(name, true, why, reading).empty() ? DosReading{} : reading;
}

// The host file a name to make or remove stands for: the emulated DOS's
// reading, or the name as the host has it.
std::string Files::target(const std::string& name) const {
    if (!dos_names_) return name;
    std::string why;
    DosReading reading;
    return host_path(name, true, why, reading);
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

int Files::open(const std::string& name) {
    DosReading reading;
    const std::string path = host_path(name, dos_names_, refusal_, reading);
    if (path.empty()) return -1;
    int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        refusal_ = name + ": ";
        if (reading.cut)
            refusal_ +=
                "DOS reads it as " + reading.name + " (8 characters and 3 after the dot at most): ";
        refusal_ += std::strerror(errno);
        return -1;
    }
    struct stat st;
    const char* why = nullptr;
    if (::fstat(fd, &st) != 0)
        why = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        why = kind_of(st.st_mode);
    else if (!(st.st_mode & ANY_READ))
        why = "nobody may read it (no read permission)";
    if (why) {
        ::close(fd);
        refusal_ = name + ": " + why;
        return -1;
    }
    const int h = take_slot(fd, false);
    if (h < 0) refusal_ = name + ": too many open files";
    return h;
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
    if (fd < 0) return -1;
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
    if (::lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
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
