// The EC's flash command sequences, byte for byte on the EC's command port.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ec/flash_seq.h"
#include "ec/host.h"
#include "platform/sim/host.h"
#include "run/globals.h"
#include "sim/machine.h"
#include "tests/support/port_log.h"

namespace {

using namespace velmorak;
using Bytes = std::vector<uint8_t>;

struct SeqCase {
    const char* name;
    int16_t spi_id;
    int16_t block;
    Bytes erase, program;
};

class FlashSequence : public ::testing::TestWithParam<SeqCase> {};

// Locks out a wrong opcode choice (only BFh selects ADh), a block number
// sent as more or other than its low 8 bits, and a missing address byte.
TEST_P(FlashSequence, SendsTheCommandAndArgumentBytesInOrder) {
    const SeqCase& c = GetParam();
    sim::Config cfg;
    cfg.erase_ms = 1;
    sim::Machine m(cfg);
    simhost::Bind bind(m);
    testsupport::PortLog log(m);
    reset_globals();
    reset_ec_state();
    sendcmd(0xDC);  // flash mode
    SpiID = c.spi_id;

    size_t from = log.mark();
    SendEraseCmd(c.block);
    EXPECT_EQ(log.writes(0x66, from), c.erase);
    from = log.mark();
    SendProgramCmd(c.block);
    EXPECT_EQ(log.writes(0x66, from), c.program);
    EXPECT_TRUE(log.writes(0x62).empty());
    EXPECT_EQ(EcHung, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Ec, FlashSequence,
    ::testing::Values(
        SeqCase{"sst_BF", 0xBF, 0, {0x01, 0xD8, 0x00, 0x00, 0x00}, {0x02, 0xAD, 0x00, 0x00, 0x00}},
        SeqCase{
            "maker_00", 0x00, 0, {0x01, 0xD8, 0x00, 0x00, 0x00}, {0x02, 0x02, 0x00, 0x00, 0x00}},
        SeqCase{
            "maker_FF", 0xFF, 0, {0x01, 0xD8, 0x00, 0x00, 0x00}, {0x02, 0x02, 0x00, 0x00, 0x00}},
        SeqCase{
            "maker_EF", 0xEF, 0, {0x01, 0xD8, 0x00, 0x00, 0x00}, {0x02, 0x02, 0x00, 0x00, 0x00}},
        SeqCase{"block_1", 0xEF, 1, {0x01, 0xD8, 0x01, 0x00, 0x00}, {0x02, 0x02, 0x01, 0x00, 0x00}},
        SeqCase{
            "block_256", 0xBF, 256, {0x01, 0xD8, 0x00, 0x00, 0x00}, {0x02, 0xAD, 0x00, 0x00, 0x00}},
        SeqCase{"block_511",
                0xEF,
                511,
                {0x01, 0xD8, 0xFF, 0x00, 0x00},
                {0x02, 0x02, 0xFF, 0x00, 0x00}}),
    [](const auto& tc) { return std::string(tc.param.name); });

}  // namespace
