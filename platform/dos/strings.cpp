// NUL-terminated byte strings.
#include "platform/platform.h"

namespace velmorak {

// Bytes compare as unsigned, so 80h sorts above 7Fh; the result is the difference at the first
// mismatch or NUL.
int16_t str_cmp(const char* a, const char* b) {
    const uint8_t* p = (const uint8_t*)a;
    const uint8_t* q = (const uint8_t*)b;
    while (*p && *p == *q) {
        ++p;
        ++q;
    }
    return (int16_t)(*p - *q);
}

void str_copy(char* dst, const char* src) {
    while ((*dst++ = *src++) != 0) {
    }
}

void str_copy_max(char* dst, const char* src, uint16_t max) {
    uint16_t i = 0;
    for (; i < max && src[i]; ++i) dst[i] = src[i];
    // i can reach max, so dst needs max + 1 bytes: max 8 may put the NUL at dst[8].
    dst[i] = 0;
}

}  // namespace velmorak
