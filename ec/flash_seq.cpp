// Erase and program sequences. The argument bytes have the form of a
// serial-flash instruction: opcode, then the Block's 24-bit start address
// most significant byte first; only the low 8 bits of the block number go out.
#include "ec/flash_seq.h"
#include "ec/host.h"

namespace velmorak {

int16_t SpiID = 0;

int16_t ReadSpiID() {
    SendReplyCmd(CMD_FLASH_ID);
    SpiID = readbyte();
    return !(EcHung | EcSilent);
}

void SendEraseCmd(int16_t blocknum) {
    sendcmd(CMD_FLASH_ERASE);
    sendcmd(SPI_OP_BLOCK_ERASE_64K);
    sendcmd(blocknum & 0xFF);
    sendcmd(0x00);
    sendcmd(0x00);
}

void SendProgramCmd(int16_t blocknum) {
    sendcmd(CMD_FLASH_PROGRAM);
    sendcmd(SpiID == SPI_MAKER_SST ? SPI_OP_SST_AAI_WORD_PROGRAM : SPI_OP_PAGE_PROGRAM);
    sendcmd(blocknum & 0xFF);
    sendcmd(0x00);
    sendcmd(0x00);
}

}  // namespace velmorak
