// DOS's file rules over the host's file system: only regular files open,
// read-only, or are made for writing; a file nobody may read is refused (also
// when the simulation itself runs with the rights to read it); handles are
// numbered from 5, behind the five standard handles, and a DOS with FILES=20
// leaves 15 of them to a program (fewer with the handles fault).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "sim/impl.h"

namespace sim {

namespace {
constexpr int FIRST_HANDLE = 5;
constexpr mode_t ANY_READ = S_IRUSR | S_IRGRP | S_IROTH;

// What a file that is not a regular one is, for the refusal.
const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "is a directory";
    if (S_ISFIFO(mode)) return "is a FIFO";
    if (S_ISCHR(mode)) return "is a character device";
    if (S_ISBLK(mode)) return "is a block device";
    if (S_ISSOCK(mode)) return "is a socket";
    return "is not a regular file";
}
// A DOS file name: 1 to 8 characters, optionally a dot and 1 to 3 more,
// none of them a blank or one DOS keeps for itself.
bool is_dos_name(const std::string& n) {
    const size_t dot = n.find('.');
    const size_t base = dot == std::string::npos ? n.size() : dot;
    const size_t ext = dot == std::string::npos ? 0 : n.size() - dot - 1;
    if (base == 0 || base > 8 || ext > 3 || (dot != std::string::npos && ext == 0)) return false;
    for (size_t i = 0; i < n.size(); ++i)
        if (i != dot && (static_cast<unsigned char>(n[i]) <= ' ' ||
                         std::strchr("\"*+,./:;<=>?[\\]|", n[i]) != nullptr))
            return false;
    return true;
}

bool same_ignoring_case(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && !b[i];
}

// The host path a DOS name stands for: the name as written where the host
// has it; else one part at a time, each part as written or the one entry
// of its folder that differs from it only in case. Drives C: and N: (the
// emulated DOS's network drive) both hold the host's files. Empty, with
// `why` set, for a name DOS would refuse.
std::string host_path(const std::string& name, bool dos_83, std::string& why) {
    const size_t last = name.find_last_of("\\/:");
    const std::string file = name.substr(last == std::string::npos ? 0 : last + 1);
    if (file.empty()) {
        why = "\"" + name + "\": no file name";
        return {};
    }
    if (dos_83 && !is_dos_name(file)) {
        why = name + ": " + file +
              " is not a DOS file name (up to 8 characters, a dot and up to 3 more)";
        return {};
    }
    struct stat st;
    if (::stat(name.c_str(), &st) == 0) return name;
    std::string rest = name;
    if (rest.size() >= 2 && rest[1] == ':') {
        const int drive = std::toupper(static_cast<unsigned char>(rest[0]));
        if (drive != 'C' && drive != 'N') {
            why = name + ": there is no drive " + rest.substr(0, 2) + " (the files are on C:)";
            return {};
        }
        rest.erase(0, 2);
    }
    std::string path = !rest.empty() && (rest[0] == '\\' || rest[0] == '/') ? "/" : "";
    for (size_t at = 0; at < rest.size();) {
        size_t end = rest.find_first_of("\\/", at);
        if (end == std::string::npos) end = rest.size();
        std::string part = rest.substr(at, end - at);
        at = end + 1;
        if (part.empty()) continue;
        const std::string dir = path.empty() ? "." : path;
        if (::stat((dir + "/" + part).c_str(), &st) != 0) {
            if (DIR* d = ::opendir(dir.c_str())) {
                while (const dirent* e = ::readdir(d))
                    if (same_ignoring_case(part, e->d_name)) {
                        part = e->d_name;
                        break;
                    }
                ::closedir(d);
            }
        }
        if (!path.empty() && path.back() != '/') path += '/';
        path += part;
    }
    return path;
}

}  // namespace

struct Files::Open {
    int fd = -1;
    bool writable = false;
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

int Files::open(const std::string& name, bool dos_83) {
    const std::string path = host_path(name, dos_83, refusal_);
    if (path.empty()) return -1;
    int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        refusal_ = name + ": " + std::strerror(errno);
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
int Files::create(const std::string& name) {
    if (free_handles() == 0) return -1;  // too many open files: nothing is made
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
    uint32_t put = 0;
    while (put < n) {
        ssize_t r = ::write(f->fd, src + put, n - put);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        put += static_cast<uint32_t>(r);
    }
    return static_cast<int32_t>(put);
}

bool Files::remove(const std::string& name) {
    struct stat st;
    if (::lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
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
    uint32_t got = 0;
    while (got < n) {
        ssize_t r = ::read(f->fd, dst + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<uint32_t>(r);
    }
    return static_cast<int32_t>(got);
}

int64_t Files::seek(int handle, int32_t offset, int whence) {
    Open* f = at(handle);
    if (!f || whence < 0 || whence > 2) return -1;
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
