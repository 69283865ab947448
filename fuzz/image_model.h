// A second, plain reading of the ROM image rules and of the information
// screen's fields, written from the rules alone: what the screen must show
// after the image check, cell by cell. Used by fuzz_image_check to judge the
// flasher; shares no code with it.
#ifndef VELMORAK_FUZZ_IMAGE_MODEL_H
#define VELMORAK_FUZZ_IMAGE_MODEL_H

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace velmorak_fuzz {

// What follows a tag: up to 16 bytes, ended early by "$", NUL or the end of
// the bytes read.
inline std::string tag_string(const std::vector<uint8_t>& b, size_t from) {
    std::string s;
    for (size_t i = from; i < b.size() && s.size() < 16; ++i) {
        if (b[i] == '$' || b[i] == 0) break;
        s.push_back(char(b[i]));
    }
    return s;
}

struct ImageReading {
    size_t bytes_read = 0;
    uint16_t sum = 0;
    bool has_version = false;
    bool has_project = false;
    std::string version;  // after the last "VER:"
    std::string project;  // after the last "PRJ:"
};

inline ImageReading read_image(const std::vector<uint8_t>& file) {
    ImageReading r;
    // The check reads 8 KB chunks until a short one or 65,535 bytes or more:
    // the first 65,536 bytes of any file.
    std::vector<uint8_t> b(file.begin(), file.begin() + std::min<size_t>(file.size(), 65536));
    r.bytes_read = b.size();
    for (size_t k = 0; k < b.size(); ++k) {
        r.sum = uint16_t(r.sum + b[k]);
        if (k + 4 <= b.size()) {
            if (b[k] == 'V' && b[k + 1] == 'E' && b[k + 2] == 'R' && b[k + 3] == ':') {
                r.has_version = true;
                r.version = tag_string(b, k + 4);
            }
            if (b[k] == 'P' && b[k + 1] == 'R' && b[k + 2] == 'J' && b[k + 3] == ':') {
                r.has_project = true;
                r.project = tag_string(b, k + 4);
            }
        }
    }
    return r;
}

// An identity reply as the host keeps it: the bytes read up to the "$", at
// most 16 of them; then shown up to the first NUL.
inline std::string identity_buffer(const std::string& reply) {
    std::string s;
    for (char c : reply) {
        if (c == '$' || s.size() == 16) break;
        s.push_back(c);
    }
    return s;
}

// The two identity replies as the host reads them, one after the other. The
// EC sends all its configured bytes and a "$". The host keeps what comes up
// to the first "$", at most 16 bytes, and reads and drops the rest of the
// reply up to that "$". When the EC had more to send (a "$" among its own
// bytes), the host empties the EC's output buffer before it asks for the
// project, and the new command ends the rest of the old reply: the project
// reply starts with its own first byte.
struct IdentityReplies {
    std::string version, project;
};
inline IdentityReplies identity_replies(const std::string& ec_version,
                                        const std::string& ec_project) {
    return {ec_version + '$', ec_project + '$'};
}
inline std::string shown(const std::string& buf) {
    return buf.substr(0, buf.find('\0'));
}

inline std::string checksum_text(uint16_t sum) {
    if (sum == 0) return "0";
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (int shift = 12; shift >= 0; shift -= 4) s.push_back(digits[(sum >> shift) & 0xF]);
    return s;
}

// The cells a run writes, in the order written: later writes cover earlier
// ones. Every byte of a text is a cell: a line feed or any other control
// byte in a string from the image or the EC is drawn, never obeyed.
class Overlay {
  public:
    struct Cell {
        uint8_t ch, attr;
    };
    void write(int col, int row, uint8_t attr, const std::string& text) {
        for (char c : text) {
            cells_[{col, row}] = {uint8_t(c), attr};
            if (++col > 80) {
                col = 1;
                ++row;
            }
        }
    }
    const std::map<std::pair<int, int>, Cell>& cells() const { return cells_; }

  private:
    std::map<std::pair<int, int>, Cell> cells_;
};

}  // namespace velmorak_fuzz

#endif
