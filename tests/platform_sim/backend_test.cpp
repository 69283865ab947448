// The platform services served by a bound machine: ports, time, console,
// streams and handles with the machine's read and allocation faults,
// memory blocks, strings, and the binding's clean-up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/platform.h"
#include "platform/sim/host.h"

namespace {

using namespace velmorak;

struct TempFile {
    explicit TempFile(size_t size) {
        path = (std::filesystem::temp_directory_path() /
                ("backend." + std::to_string(::getpid()) + ".bin"))
                   .string();
        std::ofstream f(path, std::ios::binary);
        for (size_t k = 0; k < size; ++k) f.put(static_cast<char>(k & 0xFF));
    }
    ~TempFile() { std::remove(path.c_str()); }
    std::string path;
};

// Locks out services that bypass the machine (no bus time, no clock).
TEST(Backend, PortsWaitsAndConsoleGoToTheBoundMachine) {
    sim::Machine m{sim::Config{}};
    simhost::Bind bind(m);
    EXPECT_EQ(port_read(0x21), 0xB8);
    port_write(0x21, 0xBA);
    EXPECT_EQ(m.pic_master_mask(), 0xBA);
    wait_ms(100);
    EXPECT_EQ(m.now_us(), 100002u);
    con_set_fg(14);
    con_set_bg(1);
    con_goto(4, 13);
    con_put_char('A');
    EXPECT_EQ(m.console().cell(4, 13).ch, 'A');
    EXPECT_EQ(m.console().cell(4, 13).attr, 0x1E);
    EXPECT_EQ(m.console().col(), 5);
    bios_set_cursor_shape(0x20, 0);
    EXPECT_FALSE(m.console().cursor_visible());
}

// Locks out a service called with no machine that touches freed state.
TEST(Backend, ServicesWithoutABoundMachineThrow) {
    EXPECT_THROW(port_read(0x21), sim::SimError);
}

// Locks out stream reads that ignore the offset, the read-error fault, the
// rewind, or the end of the file.
TEST(Backend, StreamReadsHonourOffsetRewindAndReadError) {
    TempFile file(10000);
    sim::Config cfg;
    cfg.read_error = 2;
    sim::Machine m{cfg};
    simhost::Bind bind(m);
    Stream s = stream_open(file.path.c_str());
    ASSERT_NE(s, NO_STREAM);
    std::vector<uint8_t> buf(65536, 0xEE);
    EXPECT_EQ(stream_read(buf.data(), 100, 8192, s), 8192);
    EXPECT_EQ(buf[99], 0xEE);
    EXPECT_EQ(buf[100], 0x00);
    EXPECT_EQ(buf[100 + 300], 300 & 0xFF);
    EXPECT_FALSE(stream_error(s));
    EXPECT_EQ(stream_read(buf.data(), 0, 8192, s), 0) << "the faulty read";
    EXPECT_TRUE(stream_error(s));
    EXPECT_EQ(stream_read(buf.data(), 0, 8192, s), 10000 - 8192);
    EXPECT_EQ(buf[0], 8192 & 0xFF);
    EXPECT_EQ(stream_read(buf.data(), 0, 8192, s), 0) << "at the end";
    EXPECT_TRUE(stream_error(s)) << "the error stays until the rewind";
    stream_rewind(s);
    EXPECT_FALSE(stream_error(s));
    EXPECT_EQ(stream_read(buf.data(), 0, 4, s), 4);
    EXPECT_EQ(buf[1], 1);
    EXPECT_EQ(m.stats().read_requests, 5u);
    stream_close(s);
    EXPECT_EQ(m.files().open_count(), 0);
    EXPECT_EQ(stream_open("/nonexistent/ROM.BIN"), NO_STREAM);
}

// Locks out a read-short fault that forgets the bytes delivered before the
// rewind, fails a read the file could not have filled anyway, or reports a
// failed read as a count (which the image check would take for the file's
// end).
TEST(Backend, ReadShortCountsTheStreamsBytesAcrossTheRewind) {
    TempFile file(10000);
    sim::Config cfg;
    cfg.read_short = 10000 + 4000;
    sim::Machine m{cfg};
    simhost::Bind bind(m);
    Stream s = stream_open(file.path.c_str());
    ASSERT_NE(s, NO_STREAM);
    std::vector<uint8_t> buf(65536, 0xEE);
    EXPECT_EQ(stream_read(buf.data(), 0, 8192, s), 8192);
    EXPECT_EQ(stream_read(buf.data(), 8192, 8192, s), 10000 - 8192);
    EXPECT_EQ(stream_read(buf.data(), 0, 8192, s), 0) << "the end of the file";
    EXPECT_FALSE(stream_error(s));
    stream_rewind(s);
    EXPECT_EQ(stream_read(buf.data(), 0, 3000, s), 3000);
    EXPECT_EQ(stream_read(buf.data(), 0, 3000, s), 0) << "1,000 bytes left of 4,000";
    EXPECT_TRUE(stream_error(s));
    EXPECT_EQ(buf[999], (3000 + 999) & 0xFF) << "the bytes up to the failure";
    stream_rewind(s);
    EXPECT_EQ(stream_read(buf.data(), 0, 1, s), 0) << "nothing past the failure, ever";
    EXPECT_TRUE(stream_error(s));
    stream_close(s);
}

// Locks out a size test that measures wrongly or leaves the stream anywhere
// but at byte 0, and a length past 2 GB that comes back negative or as
// "cannot be measured" (the size test would be skipped and the file
// flashed). The big files are sparse: they cost no disk.
TEST(Backend, StreamMeasuresTheFile) {
    struct Case {
        uint64_t size;
        uint32_t length;
    } cases[] = {
        {65537, 65537},
        {0x80000000ull, 0x80000000u},
        {3ull << 30, 0xC0000000u},
        {0xFFFFFFFFull, 0xFFFFFFFFu},
        {5ull << 30, 0xFFFFFFFFu},  // beyond 32 bits: the largest length there is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        TempFile file(0);
        ASSERT_EQ(::truncate(file.path.c_str(), off_t(c.size)), 0);
        sim::Machine m{sim::Config{}};
        simhost::Bind bind(m);
        Stream s = stream_open(file.path.c_str());
        ASSERT_GE(s, 0);
        std::vector<uint8_t> buf(16);
        EXPECT_EQ(stream_read(buf.data(), 0, 8, s), 8);
        uint32_t length = 0;
        EXPECT_TRUE(stream_length(s, length));
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(m.files().seek(s, 0, 1), 0) << "the next read starts at byte 0";
        stream_close(s);
        EXPECT_EQ(m.files().open_count(), 0);
    }
    sim::Machine m{sim::Config{}};
    simhost::Bind bind(m);
    EXPECT_EQ(stream_open(std::filesystem::temp_directory_path().c_str()), NO_STREAM);
    uint32_t length = 7;
    EXPECT_FALSE(stream_length(-1, length));
    EXPECT_EQ(length, 7u);
}

// Locks out blocks over one segment, allocation failures that miss their
// request number, an oversized request that counts as one, and blocks that
// come cleared.
TEST(Backend, MemoryBlocksFollowTheMachinesFailures) {
    sim::Config cfg;
    cfg.fail_alloc = {2};
    sim::Machine m{cfg};
    simhost::Bind bind(m);
    EXPECT_EQ(mem_alloc(65537), FAR_NULL);
    FarBuf a = mem_alloc(65536);
    FarBuf b = mem_alloc(32768);
    FarBuf c = mem_alloc(32768);
    EXPECT_NE(a, FAR_NULL);
    EXPECT_EQ(b, FAR_NULL);
    EXPECT_NE(c, FAR_NULL);
    for (uint32_t k : {0u, 12345u, 65535u})
        EXPECT_EQ(far_get(a, uint16_t(k)), sim::UNWRITTEN_MEMORY) << "uncleared, as from DOS";
    far_fill(a, 0x5A, 65536);
    far_put(c, 32767, 7);
    EXPECT_EQ(far_get(a, 65535), 0x5A);
    EXPECT_EQ(far_get(c, 32767), 7);
    EXPECT_EQ(m.stats().alloc_requests, 3u);
    EXPECT_EQ(bind.open_blocks(), 2);
    mem_free(a);
    mem_free(FAR_NULL);
    EXPECT_EQ(bind.open_blocks(), 1);
    EXPECT_THROW(mem_free(a), sim::SimError) << "freed twice";
}

// Locks out leaked streams, handles and blocks when a run leaves them (or a
// SimError unwinds through it), and a binding not restored after nesting.
TEST(Backend, BindingReleasesLeftoversAndRestoresTheOuterMachine) {
    TempFile file(100);
    sim::Machine outer{sim::Config{}};
    sim::Config inner_cfg;
    inner_cfg.pic_master = 0x00;
    sim::Machine inner{inner_cfg};
    simhost::Bind b1(outer);
    {
        simhost::Bind b2(inner);
        EXPECT_EQ(port_read(0x21), 0x00);
        stream_open(file.path.c_str());
        stream_open(file.path.c_str());
        mem_alloc(100);
        EXPECT_EQ(b2.open_files(), 2);
        EXPECT_EQ(inner.files().open_count(), 2);
    }
    EXPECT_EQ(inner.files().open_count(), 0);
    EXPECT_EQ(port_read(0x21), 0xB8);
}

// Locks out string helpers that lose the terminator or overrun `max`.
TEST(Backend, StringHelpers) {
    EXPECT_EQ(str_cmp("LX401", "LX401"), 0);
    EXPECT_NE(str_cmp("LX401", "LX402"), 0);
    EXPECT_NE(str_cmp("", "M"), 0);
    char dst[20];
    std::memset(dst, 'x', sizeof dst);
    str_copy(dst, "M218Q");
    EXPECT_STREQ(dst, "M218Q");
    std::memset(dst, 'x', sizeof dst);
    str_copy_max(dst, "A_VERY_LONG_NAME.BIN", 15);
    EXPECT_STREQ(dst, "A_VERY_LONG_NAM");
    EXPECT_EQ(dst[16], 'x');
    str_copy_max(dst, "AB", 15);
    EXPECT_STREQ(dst, "AB");
}

}  // namespace
