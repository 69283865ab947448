// Code page 437 bytes as the UTF-8 text a user reads on the screen, through
// glibc's own CP437 table (iconv): independent of the screen's compile-time
// table (screen/cp437.h), so a test can check that table and write screens
// out as text.
#ifndef VELMORAK_TESTS_SUPPORT_CP437_TEXT_H
#define VELMORAK_TESTS_SUPPORT_CP437_TEXT_H

#include <iconv.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace testsupport {

inline std::string cp437_text(std::string_view bytes) {
    std::string in(bytes);
    std::string out(in.size() * 4, '\0');
    iconv_t cd = ::iconv_open("UTF-8", "CP437");
    if (cd == (iconv_t)-1) throw std::runtime_error("iconv has no CP437");
    char* src = in.data();
    char* dst = out.data();
    size_t src_left = in.size(), dst_left = out.size();
    const size_t r = ::iconv(cd, &src, &src_left, &dst, &dst_left);
    ::iconv_close(cd);
    if (r == (size_t)-1) throw std::runtime_error("bytes iconv cannot read as CP437");
    out.resize(out.size() - dst_left);
    return out;
}

}  // namespace testsupport

#endif
