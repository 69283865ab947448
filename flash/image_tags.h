// The scan of a ROM image for its byte sum and its version and project
// tags, the one the flasher decides by: shared by the flasher's image check
// and by VELREAD, which holds a compare's image and every read-out to it,
// so that a file VELREAD calls fit to flash back is one the flasher takes.
#ifndef VELMORAK_FLASH_IMAGE_TAGS_H
#define VELMORAK_FLASH_IMAGE_TAGS_H

#include <stdint.h>

#include "platform/platform.h"

namespace velmorak {

// A tag's string: at most 16 characters and a NUL.
const uint16_t TAG_STRING_MAX = 16;

struct ImageTags {
    const char* ver_tag;  // "VER:", the version tag looked for
    const char* prj_tag;  // "PRJ:", the project tag looked for
    uint8_t* vfg;         // set to 1 when the version tag is found
    uint8_t* pfg;         // set to 1 when the project tag is found
    char* ver;            // the string after the version tag (TAG_STRING_MAX + 1)
    char* prj;            // the string after the project tag
    uint16_t sum;         // the 16-bit byte sum of every byte scanned
};

// The image's first `total` bytes (at most 65,536): byte k below 32 KB at
// `lo` + k, byte k from 32 KB on at `hi` + `hi_at` + (k - 32 KB); a 64 KB
// buffer is lo = hi = it, hi_at = 32 KB. The strings are emptied first; a
// tag's string runs to the first "$" or NUL among the 16 bytes after its
// colon, or to the end of the bytes; a later tag replaces an earlier one.
// vfg and pfg are only ever set.
void ScanImage(FarBuf lo, FarBuf hi, uint16_t hi_at, uint32_t total, ImageTags& t);

}  // namespace velmorak

#endif
