#include "flash/state.h"

#include "flash/program.h"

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

FarBuf* const HALVES[] = {&str1, &str2, &str3, &str4};

}  // namespace

void free_halves() {
    for (FarBuf* half : HALVES) {
        if (*half != FAR_NULL) mem_free(*half);
        *half = FAR_NULL;
    }
}

bool alloc_halves() {
    bool ok = true;
    for (FarBuf* half : HALVES)
        if ((*half = mem_alloc(HALF_SIZE)) == FAR_NULL) ok = false;
    if (!ok) free_halves();
    return ok;
}

}  // namespace velmorak
