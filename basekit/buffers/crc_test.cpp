// Tests of the checksums: CRC-32C (instruction and table), CRC-64, the
// parametrised CRC and the file CRC.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "basekit/buffers/crc32c.h"
#include "basekit/buffers/crcfold.h"
#include "basekit/buffers/crc64.h"
#include "basekit/buffers/crcfile.h"
#include "basekit/buffers/crcgeneral.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/textconv.h"

namespace {

// A temporary file that is removed at the end of the test.
class TempFile {
public:
    explicit TempFile(const std::string& content) {
        char name[] = "/tmp/zr_crc_testXXXXXX";
        const int fd = ::mkstemp(name);
        EXPECT_GE(fd, 0);
        path_ = name;
        if (!content.empty()) {
            EXPECT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
        }
        ::close(fd);
    }
    ~TempFile() { ::unlink(path_.c_str()); }
    std::u16string Path() const { return Utf8ToUtf16(path_); }

private:
    std::string path_;
};

}  // namespace

TEST(Crc32C, KnownValues) {
    const CCrc32_X86 crc;
    const CCrc32_SoftWare_Reserve table;
    EXPECT_EQ(crc.UpdateCrc32Val(0, "abc", 3), 0x562F9CCDu);
    EXPECT_EQ(table.UpdateCrc32Val(0, "abc", 3), 0x562F9CCDu);
    // The standard CRC-32C check value: start at all ones, invert the result.
    EXPECT_EQ(~crc.UpdateCrc32Val(0xFFFFFFFFu, "123456789", 9), 0xE3069283u);
    EXPECT_EQ(~table.UpdateCrc32Val(0xFFFFFFFFu, "123456789", 9), 0xE3069283u);
    // The UTF-16LE bytes of "abc".
    EXPECT_EQ(crc.UpdateCrc32Val(0, "a\0b\0c\0", 6), 0x135FC30Du);
    const std::vector<char> zeros(100, 0);
    EXPECT_EQ(crc.UpdateCrc32Val(0, zeros.data(), 100), 0u);
    EXPECT_EQ(crc.UpdateCrc32Val(77, nullptr, 0), 77u);
    EXPECT_EQ(table.GetTable()[1], 0xF26B8303u);
    EXPECT_EQ(table.GetTable()[128], 0x82F63B78u);
}

// Both paths, every alignment and length up to 64 plus long buffers, and
// chaining at every split point.
TEST(Crc32C, HardwareAndTableAgreeAndChainingEqualsOnePass) {
    std::mt19937 rng(5489);
    std::vector<unsigned char> buf(3 * 8192 * 2 + 4096);
    for (unsigned char& b : buf) b = static_cast<unsigned char>(rng());
    const bool hw = CCrc32_X86::HardwareAvailable() != 0;
    EXPECT_EQ(CCrc32_X86().UsesHardware(), hw ? 1 : 0);
    for (int offset = 0; offset < 8; ++offset) {
        for (int len : {0, 1, 7, 8, 9, 15, 16, 17, 63, 64, 767, 768, 769, 1000, 1536, 4096,
                        3 * 8192 - 1, 3 * 8192, 3 * 8192 + 3 * 256 + 5, 2 * 3 * 8192 + 4000}) {
            const unsigned start = static_cast<unsigned>(rng());
            const unsigned t = CCrc32_X86::UpdateTable(start, buf.data() + offset, len);
            if (hw) {
                EXPECT_EQ(CCrc32_X86::UpdateHardware(start, buf.data() + offset, len), t) << offset << "/" << len;
            }
            EXPECT_EQ(CCrc32_SoftWare_Reserve().UpdateCrc32Val(start, buf.data() + offset, len), t);
        }
    }
    const CCrc32_X86 crc;
    const unsigned whole = crc.UpdateCrc32Val(0, buf.data(), 300);
    for (int split = 0; split <= 300; ++split) {
        const unsigned first = crc.UpdateCrc32Val(0, buf.data(), split);
        ASSERT_EQ(crc.UpdateCrc32Val(first, buf.data() + split, 300 - split), whole) << split;
    }
}

// The carry-less-multiply folding (each level the processor has: 0 the
// instruction or table alone, 1 128-bit, 2 512-bit registers) gives the
// byte-at-a-time register for every length 0..4096 at random alignments and
// starts, for a long odd length, and when fed in two pieces; CRC-32C and
// CRC-64 alike.
TEST(CrcFolding, EveryLengthAndAlignmentEqualsTheByteUpdate) {
    // The folding multipliers come from x^n mod P: x^w mod P is P's low part.
    EXPECT_EQ(CrcXPowMod(31, 0x1EDC6F41u, 32), 0x80000000u);
    EXPECT_EQ(CrcXPowMod(32, 0x1EDC6F41u, 32), 0x1EDC6F41u);
    EXPECT_EQ(CrcXPowMod(64, 0xC96C5795D7870F42ull, 64), 0xC96C5795D7870F42ull);
    const CCrc32_SoftWare_Reserve table32;
    const uint32_t* t32 = table32.GetTable();
    const CCrc64_SoftWare_Reserve crc64;
    const uint64_t* t64 = crc64.GetTable();
    std::mt19937_64 rng(2024);
    std::vector<unsigned char> buf((1 << 20) + 4096 + 128);
    for (unsigned char& b : buf) b = static_cast<unsigned char>(rng());
    const bool hw = CCrc32_X86::HardwareAvailable() != 0;
    const int levels32 = hw ? CCrc32_X86::FoldLevel() : -1;
    const int levels64 = CCrc64_SoftWare_Reserve::FoldLevel();
    auto check = [&](int len, size_t offset) {
        const unsigned char* p = buf.data() + offset;
        const uint32_t s32 = static_cast<uint32_t>(rng());
        const uint64_t s64 = rng();
        uint32_t e32 = s32;
        uint64_t e64 = s64;
        for (int i = 0; i < len; ++i) {
            e32 = (e32 >> 8) ^ t32[(e32 ^ p[i]) & 0xFF];
            e64 = (e64 >> 8) ^ t64[(e64 ^ p[i]) & 0xFF];
        }
        const int split = len ? static_cast<int>(rng() % static_cast<uint64_t>(len + 1)) : 0;
        for (int level = 0; level <= levels32; ++level) {
            ASSERT_EQ(CCrc32_X86::UpdateHardwareAtLevel(level, s32, p, len), e32) << level << " " << offset << "/" << len;
            const uint32_t first = CCrc32_X86::UpdateHardwareAtLevel(level, s32, p, split);
            ASSERT_EQ(CCrc32_X86::UpdateHardwareAtLevel(level, first, p + split, len - split), e32) << split;
        }
        for (int level = 0; level <= levels64; ++level) {
            ASSERT_EQ(crc64.UpdateAtLevel(level, s64, p, len), e64) << level << " " << offset << "/" << len;
            const uint64_t first = crc64.UpdateAtLevel(level, s64, p, split);
            ASSERT_EQ(crc64.UpdateAtLevel(level, first, p + split, len - split), e64) << split;
        }
    };
    for (int len = 0; len <= 4096; ++len) {
        check(len, rng() % 128);
        if (HasFatalFailure()) return;
    }
    check((1 << 20) + 4093, 5);
}

TEST(Crc64, KnownValuesAndTable) {
    const CCrc64_SoftWare_Reserve crc;
    // The table is built from the bit-reversed constant, not the CRC-64/XZ one.
    EXPECT_EQ(crc.GetTable()[128], 0x42F0E1EBA9EA3693ull);
    EXPECT_EQ(crc.UpdateCrcVal(0, "a\0b\0c\0", 6), 0x54ED6A9C4BEDF205ull);
    EXPECT_EQ(crc.UpdateCrcVal(5, nullptr, 0), 5u);
    const uint64_t first = crc.UpdateCrcVal(0, "a\0b", 3);
    EXPECT_EQ(crc.UpdateCrcVal(first, "\0c\0", 3), 0x54ED6A9C4BEDF205ull);
    EXPECT_EQ(&CCrc64_SoftWare_Reserve::Shared(), &CCrc64_SoftWare_Reserve::Shared());
}

TEST(CrcGeneral, ReflectedAndNormalModels) {
    CCRC_Soft_General frame(0x01234567, 32, 0, 0, 0);
    frame.Cal("123456789", 9);
    unsigned int out = 0;
    EXPECT_EQ(frame.GetResult(out), 0xCC567CBCu);
    EXPECT_EQ(out, 0xCC567CBCu);
    // The serial frame's checks: low 16 bits over "abc" and over the length bytes 03 00.
    frame.Reset();
    frame.Cal("abc", 3);
    EXPECT_EQ(frame.GetResult() & 0xFFFF, 0x3C84u);
    frame.Reset();
    frame.Cal("\x03\x00", 2);
    EXPECT_EQ(frame.GetResult() & 0xFFFF, 0x290Du);

    // Catalogue check values of the usual model (refin = refout as the mode says).
    struct Case {
        uint64_t poly;
        int width, mode;
        uint64_t init, xorOut, check;
    } cases[] = {
        {0x04C11DB7, 32, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0xCBF43926},  // CRC-32
        {0x04C11DB7, 32, 1, 0xFFFFFFFF, 0xFFFFFFFF, 0xFC891918},  // CRC-32/BZIP2
        {0x1021, 16, 1, 0xFFFF, 0, 0x29B1},                       // CRC-16/CCITT-FALSE
        {0x8005, 16, 0, 0xFFFF, 0, 0x4B37},                       // CRC-16/MODBUS
        {0x07, 8, 1, 0, 0, 0xF4},                                 // CRC-8
        {0x42F0E1EBA9EA3693ull, 64, 1, 0, 0, 0x6C40DF5F0B497347ull},  // CRC-64/ECMA-182
        {0x03, 3, 0, 7, 0, 0x6},                                  // CRC-3/ROHC
        {0x03, 4, 1, 0xF, 0xF, 0xB},                              // CRC-4/INTERLAKEN
    };
    for (const Case& c : cases) {
        CCRC_Soft_General g(c.poly, c.width, c.mode, c.init, c.xorOut);
        g.Cal("1234", 4);  // in two pieces: chaining equals one pass
        g.Cal("56789", 5);
        uint64_t out64 = 0;
        EXPECT_EQ(g.GetResult(out64), c.check) << "width " << c.width << " poly " << c.poly;
    }
    EXPECT_THROW(CCRC_Soft_General(1, 65, 0, 0, 0), CMy_Assert_Exception);
}

TEST(FileCrc32, WholeFileAndFailures) {
    const CFileCRC32 files;
    unsigned int crc = 99;
    TempFile abc("abc");
    EXPECT_EQ(files.GetFileCRC32(abc.Path().c_str(), crc), 1);
    EXPECT_EQ(crc, 0x562F9CCDu);
    TempFile empty("");
    EXPECT_EQ(files.GetFileCRC32(empty.Path().c_str(), crc), 1);
    EXPECT_EQ(crc, 0u);

    std::string big(200000, 'x');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31);
    TempFile large(big);
    EXPECT_EQ(files.GetFileCRC32(large.Path().c_str(), crc), 1);
    EXPECT_EQ(crc, CCrc32_X86().UpdateCrc32Val(0, big.data(), static_cast<int>(big.size())));

    crc = 5;
    EXPECT_EQ(files.GetFileCRC32(u"/nonexistent/zr_crc_file", crc), 0);
    EXPECT_EQ(files.GetFileCRC32(u"/tmp", crc), 0);  // a folder cannot be read
    EXPECT_EQ(files.GetFileCRC32(nullptr, crc), 0);
    EXPECT_EQ(crc, 5u);
}

// The eight-bytes-at-a-time update gives the byte-at-a-time register value
// for every length and alignment, also when fed in pieces.
// A named pipe is no file to checksum: 0 at once instead of waiting for a
// writer that may never come (a writer lets the call go when it does wait).
TEST(FileCrc32, ANamedPipeIsRefusedWithoutWaitingForAWriter) {
    char folder[] = "/tmp/zr_crc_fifoXXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string fifo = std::string(folder) + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    unsigned int crc = 5;
    auto done = std::async(std::launch::async, [&] { return CFileCRC32().GetFileCRC32(Utf8ToUtf16(fifo).c_str(), crc); });
    const bool returned = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }
    EXPECT_TRUE(returned);
    EXPECT_EQ(done.get(), 0);
    EXPECT_EQ(crc, 5u);
    ::unlink(fifo.c_str());
    ::rmdir(folder);
}

TEST(Crc64, LongInputsEqualTheByteUpdate) {
    const CCrc64_SoftWare_Reserve crc;
    const uint64_t* table = crc.GetTable();
    std::mt19937_64 rng(77);
    std::vector<unsigned char> buf(2048 + 16);
    for (unsigned char& b : buf) b = static_cast<unsigned char>(rng());
    for (int offset = 0; offset < 8; ++offset) {
        for (int len : {7, 8, 9, 15, 16, 17, 64, 1000, 2048}) {
            const uint64_t start = rng();
            uint64_t expected = start;
            for (int i = 0; i < len; ++i) expected = (expected >> 8) ^ table[(expected ^ buf[offset + i]) & 0xFF];
            EXPECT_EQ(crc.UpdateCrcVal(start, buf.data() + offset, len), expected) << offset << "/" << len;
            const uint64_t first = crc.UpdateCrcVal(start, buf.data() + offset, len / 3);
            EXPECT_EQ(crc.UpdateCrcVal(first, buf.data() + offset + len / 3, len - len / 3), expected);
        }
    }
}
