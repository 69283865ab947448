// DOS's file rules over the host's file system: only regular files open,
// read-only, or are made for writing; a file nobody may read is refused (also
// when the simulation itself runs with the rights to read it); handles are
// numbered from 5, behind the five standard handles, and a DOS with FILES=20
// leaves 15 of them to a program (fewer with the handles fault).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "sim/impl.h"

namespace sim {

namespace {
constexpr int FIRST_HANDLE = 5;
constexpr mode_t ANY_READ = S_IRUSR | S_IRGRP | S_IROTH;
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

int Files::open(const std::string& name) {
    int fd = ::open(name.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & ANY_READ)) {
        ::close(fd);
        return -1;  // a directory, a device or a file nobody may read
    }
    return take_slot(fd, false);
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
