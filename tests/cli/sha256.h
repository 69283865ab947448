// The SHA-256 of a byte string in lower-case hex, as the report gives it.
#ifndef VELMORAK_TESTS_CLI_SHA256_H
#define VELMORAK_TESTS_CLI_SHA256_H

#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <vector>

namespace clitest {

inline std::string sha256_of(const std::vector<uint8_t>& bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) out += {hex[md[i] >> 4], hex[md[i] & 15]};
    return out;
}

}  // namespace clitest

#endif
