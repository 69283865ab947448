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

// What the scan finds: flags 1 for a tag found, the string after it.
struct ImageTags {
    uint8_t vfg, pfg;
    char ver[TAG_STRING_MAX + 1], prj[TAG_STRING_MAX + 1];
    uint16_t sum;   // the 16-bit byte sum of every byte scanned
    uint16_t sum2;  // the 16-bit sum of the running byte sums
};

// The image's first `total` bytes (at most 65,536): byte k below 32 KB at
// `lo` + k, byte k from 32 KB on at `hi` + `hi_at` + (k - 32 KB); a 64 KB
// buffer is lo = hi = it, hi_at = 32 KB. `t` is cleared first; a
// tag's string runs to the first "$" or NUL among the 16 bytes after its
// colon, or to the end of the bytes; a later tag replaces an earlier one.
// `ver_tag` and `prj_tag` are the tags looked for ("VER:", "PRJ:").
void ScanImage(FarBuf lo, FarBuf hi, uint16_t hi_at, uint32_t total, const char* ver_tag,
               const char* prj_tag, ImageTags& t);

}  // namespace velmorak

#endif
