#include "flash/image_tags.h"

namespace velmorak {

namespace {

const uint32_t LOW_PART = 0x8000;  // bytes at `lo`
const uint16_t TAG_LEN = 4;        // "VER:", "PRJ:"
const uint8_t STRING_END = '$';    // ends a tag's string, as does a NUL

struct Image {
    FarBuf lo, hi;
    uint16_t hi_at;
    uint32_t total;
    uint8_t at(uint32_t k) const {
        return k < LOW_PART ? far_get(lo, (uint16_t)k)
                            : far_get(hi, (uint16_t)(k - LOW_PART + hi_at));
    }
};

// True when the four bytes at k are `tag` and lie within the bytes read.
bool tag_at(const Image& im, uint32_t k, const char* tag) {
    if (k + TAG_LEN > im.total) return false;
    for (uint16_t n = 0; n < TAG_LEN; ++n) {
        if (im.at(k + n) != (uint8_t)tag[n]) return false;
    }
    return true;
}

void take_string(const Image& im, char* dst, uint32_t from) {
    uint16_t n = 0;
    while (n < TAG_STRING_MAX && from + n < im.total) {
        uint8_t b = im.at(from + n);
        if (b == STRING_END || b == 0) break;
        dst[n++] = (char)b;
    }
    dst[n] = 0;
}

// Adds the bytes of `buf` from `from` on to the byte sum, and each running
// sum to the second, up to and with the first byte that is `first_a` or
// `first_b`, or up to `end`; gives where it stopped (`end` when no byte was
// one). A loop of its own without calls keeps the index, the bound and the
// sums in registers.
[[gnu::noinline]] uint32_t sum_to_tag_start(FarBuf buf, uint32_t from, uint32_t end,
                                            uint8_t first_a, uint8_t first_b, ImageTags& t) {
    uint16_t s = t.sum;
    uint16_t s2 = t.sum2;
    uint32_t k = from;
    for (; k < end; ++k) {
        const uint8_t b = far_get(buf, (uint16_t)k);
        s = (uint16_t)(s + b);
        s2 = (uint16_t)(s2 + s);
        if (b == first_a || b == first_b) break;
    }
    t.sum = s;
    t.sum2 = s2;
    return k;
}

// A tag at k: its flag set and its string taken.
void check_tag(const Image& im, uint32_t k, const char* tag, uint8_t& flag, char* str) {
    if (!tag_at(im, k, tag)) return;
    flag = 1;
    take_string(im, str, k + TAG_LEN);
}

}  // namespace

// Sum and tag scan in one pass; the tag and string bytes are summed and
// scanned like all others. A tag is looked for only where its first byte
// stands, so most bytes cost a load, two adds and two compares.
void ScanImage(FarBuf lo, FarBuf hi, uint16_t hi_at, uint32_t total, const char* ver_tag,
               const char* prj_tag, ImageTags& t) {
    const Image im = {lo, hi, hi_at, total};
    t.vfg = t.pfg = 0;
    t.sum = t.sum2 = 0;
    t.ver[0] = 0;
    t.prj[0] = 0;
    uint32_t k = 0;
    while (k < total) {
        // The part the byte lies in, as offsets into its buffer.
        const bool low = k < LOW_PART;
        const uint32_t base = low ? 0 : LOW_PART - hi_at;
        const uint32_t end = low && total > LOW_PART ? LOW_PART : total;
        k = sum_to_tag_start(low ? lo : hi, k - base, end - base, (uint8_t)ver_tag[0],
                             (uint8_t)prj_tag[0], t) +
            base;
        if (k == end) continue;
        check_tag(im, k, ver_tag, t.vfg, t.ver);
        check_tag(im, k, prj_tag, t.pfg, t.prj);
        ++k;
    }
}

}  // namespace velmorak
