// Code page 437 bytes as the UTF-8 text a user reads on the screen, and
// back, through glibc's own CP437 table (iconv): independent of the screen's
// compile-time table (screen/cp437.h), so a test can check that table, write
// screens out as text and write the rows it expects in UTF-8.
#ifndef VELMORAK_TESTS_SUPPORT_CP437_TEXT_H
#define VELMORAK_TESTS_SUPPORT_CP437_TEXT_H

#include <iconv.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace testsupport {

// `in` from the encoding `from` to `to`; `refused` is the message when iconv
// cannot convert it. A byte of CP437 takes at most 3 bytes of UTF-8.
inline std::string iconv_text(const char* to, const char* from, std::string_view bytes,
                              const char* refused) {
    std::string in(bytes);
    std::string out(in.size() * 4, '\0');
    iconv_t cd = ::iconv_open(to, from);
    if (cd == (iconv_t)-1) throw std::runtime_error("iconv has no CP437");
    char* src = in.data();
    char* dst = out.data();
    size_t src_left = in.size(), dst_left = out.size();
    const size_t r = ::iconv(cd, &src, &src_left, &dst, &dst_left);
    ::iconv_close(cd);
    if (r == (size_t)-1) throw std::runtime_error(refused);
    out.resize(out.size() - dst_left);
    return out;
}

inline std::string cp437_text(std::string_view bytes) {
    return iconv_text("UTF-8", "CP437", bytes, "bytes iconv cannot read as CP437");
}

// UTF-8 text as the CP437 bytes that show it on the screen.
inline std::string cp437_bytes(std::string_view utf8) {
    return iconv_text("CP437", "UTF-8", utf8, "text iconv cannot write in CP437");
}

}  // namespace testsupport

#endif
