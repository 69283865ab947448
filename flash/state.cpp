#include "flash/state.h"

namespace velmorak {

Stream fi = NO_STREAM;
FarBuf str1 = FAR_NULL, str2 = FAR_NULL;
FarBuf str3 = FAR_NULL, str4 = FAR_NULL;
uint32_t filesize = 0;
uint16_t filesum = 0;
uint16_t filesum2 = 0;
int16_t blocknum = 0;
uint32_t bytecnt = 0;

void reset_flash_globals() {
    fi = NO_STREAM;
    str1 = str2 = str3 = str4 = FAR_NULL;
    filesize = 0;
    filesum = 0;
    filesum2 = 0;
    blocknum = 0;
    bytecnt = 0;
}

namespace {

void free_half(FarBuf& buf) {
    if (buf != FAR_NULL) mem_free(buf);
    buf = FAR_NULL;
}

}  // namespace

void free_halves() {
    free_half(str1);
    free_half(str2);
    free_half(str3);
    free_half(str4);
}

}  // namespace velmorak
