// A scratch directory per test, removed with everything in it afterwards
// (files and folders a test made unreadable included), and the few file
// helpers the tests write and read their files with.
#ifndef VELMORAK_TESTS_SUPPORT_TEMP_DIR_H
#define VELMORAK_TESTS_SUPPORT_TEMP_DIR_H

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

inline void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

inline std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string read_text(const std::string& path) {
    const std::vector<uint8_t> b = read_bytes(path);
    return {b.begin(), b.end()};
}

class TempDir {
  public:
    // A new directory under TMPDIR (or /tmp).
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "velmorak-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a scratch directory");
        path_ = tmpl;
    }
    ~TempDir() {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto& e : fs::recursive_directory_iterator(path_, ec))
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The full path of `name` inside the directory.
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

    // Writes `bytes` to `name` inside the directory; gives its full path.
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const std::string p = *this / name;
        write_bytes(p, bytes);
        return p;
    }

    // Names of everything in the directory.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(path_))
            names.push_back(e.path().filename().string());
        return names;
    }

  private:
    std::filesystem::path path_;
};

}  // namespace testsupport

#endif
