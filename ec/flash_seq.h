// The EC's flash mode, host side: the fixed command sequences that open the
// erase and the program of one 64 KB Block. The serial-flash maker code
// `SpiID`, read with CMD_FLASH_ID, chooses the program opcode.
#ifndef VELMORAK_EC_FLASH_SEQ_H
#define VELMORAK_EC_FLASH_SEQ_H

#include <stdint.h>

namespace velmorak {

// The maker code the EC gives for CMD_FLASH_ID, 0 to 255 as read; the flash
// run stores it before the first Block, the block loop again before each
// attempt that follows a failed one; `reset_globals` clears it.
extern int16_t SpiID;

// CMD_FLASH_ID, and its answer into SpiID. 1 when the EC took the command
// and answered in time; 0 when not (SpiID then holds whatever the data port
// gave, and must not choose an opcode).
int16_t ReadSpiID();

// 01h D8h block 00h 00h. No reply; the EC holds its input buffer full while
// it erases, which paces the next byte the host sends.
void SendEraseCmd(int16_t blocknum);

// 02h, then ADh for SST serial flash (SpiID BFh) or 02h for the others, then
// block 00h 00h. The caller then sends the Block's 65,536 bytes.
void SendProgramCmd(int16_t blocknum);

}  // namespace velmorak

#endif
