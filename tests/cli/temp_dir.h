// A scratch directory per test, removed with everything in it afterwards.
#ifndef VELMORAK_TESTS_CLI_TEMP_DIR_H
#define VELMORAK_TESTS_CLI_TEMP_DIR_H

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace clitest {

// The constructor makes a uniquely named directory and the destructor deletes it, so a test's
// files live as long as its TempDir object. operator/ turns a name into a full path string, which
// the free functions below take to write or read a whole file.
class TempDir {
  public:
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset. mkdtemp replaces the X's in place, so tmpl holds the
        // real name only after the call.
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/velmorak-cli-XXXXXX";
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir() {
        // With an error_code a failed removal is dropped; a throw from a destructor would end the
        // test process.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A copy's destructor would delete the directory while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

    // Names of everything in the directory.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        // Subdirectories are listed but not entered, and the order is unspecified.
        for (const auto& e : std::filesystem::directory_iterator(path_))
            names.push_back(e.path().filename().string());
        return names;
    }

  private:
    std::filesystem::path path_;
};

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

}  // namespace clitest

#endif
