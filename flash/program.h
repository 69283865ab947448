// Block program and verify: the blank test of a block image, and one
// attempt at programming the current Block and proving it by reading the
// whole Block back. The block image lies in str1 (bytes 0 to 32,767) and
// str2 (32,768 to 65,535); the read-back goes to str3 and str4.
#ifndef VELMORAK_FLASH_PROGRAM_H
#define VELMORAK_FLASH_PROGRAM_H

#include <stdint.h>

#include "platform/platform.h"

namespace velmorak {

// ---------------------------------------------------------------- geometry
const uint16_t HALF_SIZE = 32768;     // one Half, one image read
const uint32_t BLOCK_SIZE = 65536;    // two Halves
const uint16_t SECTORS_PER_HALF = 8;  // a Half is walked as 8 sectors ...
const uint16_t SECTOR_SIZE = 4096;    // ... of 4 KB
const uint8_t BLANK_BYTE = 0xFF;      // erased flash, and the buffers' filler
// A progress cell after every 885th byte of a Half: 37 cells per Half
// (columns 4 to 40, then 41 to 77); a Half's last 23 bytes make no cell.
const uint16_t BYTES_PER_CELL = 885;

// ---------------------------------------------------------------- state
extern uint16_t k2;        // byte index inside the current Half
extern int16_t sectornum;  // 4 KB sector inside the current Half, 0 to 7
extern uint16_t j;         // byte inside the sector
extern uint16_t i;         // bytes since the last progress cell
extern uint16_t k3;        // 1 when a byte of the current attempt read back different

// 1 when the block image holds a byte other than FFh, 0 when all 65,536 are FFh.
int16_t CheckDataFF();

// One attempt at Block `blocknum`, right after its erase: program pass of
// 65,536 bytes, read-back of 65,536 bytes, comparison. 1 when every byte read
// back equals the image. Never stops early. Advances bytecnt (up to
// filesize), sets k3, draws the progress bar, the Flash Bytes field and the
// Block's verify marker.
int16_t SpiProgram();

// The read-back of Block `blocknum`: CMD_FLASH_READ and the Block, then its
// 65,536 bytes into `lo` and `hi`, each compared with the same byte of
// `image_lo` and `image_hi` (which may be `lo` and `hi` themselves: every
// byte then equals). Draws the progress bar's cells white where a stretch
// read back equal, red where it held a difference; sets k3. 1 when every
// byte equals and the EC took the request and sent every byte in time.
int16_t ReadBackBlock(FarBuf image_lo, FarBuf image_hi, FarBuf lo, FarBuf hi);

}  // namespace velmorak

#endif
