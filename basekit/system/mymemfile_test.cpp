#include "basekit/system/mymemfile.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "basekit/hooks/vcdumpmessage.h"

TEST(MemFile, CapacityGrowsInWholeSteps) {
    const struct {
        unsigned int write;
        ULONGLONG capacity;
    } cases[] = {{1, 1024}, {1024, 1024}, {1025, 2048}, {5000, 5120}};
    for (const auto& c : cases) {
        CMyMemFile file;
        EXPECT_EQ(file.GetPtr(), nullptr);
        std::vector<unsigned char> bytes(c.write, 0x5A);
        file.Write(bytes.data(), c.write);
        EXPECT_EQ(file.m_nBufSize, c.capacity) << c.write;
        EXPECT_EQ(file.GetLength(), c.write);
        EXPECT_EQ(file.m_nCurPos, c.write);
    }
    CMyMemFile step100(100);
    step100.SetLength(250);
    EXPECT_EQ(step100.m_nBufSize, 300u);
    EXPECT_EQ(step100.m_nCurPos, 0u);
}

TEST(MemFile, ReadWriteSeekKeepTheBytes) {
    CMyMemFile file(16);
    file.Write("hello world", 11);
    file.Write("!", 1);  // grows across the write, keeping the bytes
    file.Write("0123456789", 10);
    EXPECT_EQ(file.m_nBufSize, 32u);
    EXPECT_EQ(std::memcmp(file.GetPtr(), "hello world!0123456789", 22), 0);

    char out[32] = {};
    EXPECT_EQ(file.Read(out, 10), 0u);  // at the end
    EXPECT_EQ(file.Seek(18, 0), 18u);
    EXPECT_EQ(file.Read(out, 10), 4u);  // 4 left
    EXPECT_EQ(std::string(out, 4), "6789");
    EXPECT_EQ(file.m_nCurPos, 22u);

    EXPECT_EQ(file.Seek(6, 0), 6u);
    file.Write("W", 1);
    EXPECT_EQ(file.GetLength(), 22u);
    EXPECT_EQ(file.SeekToBegin(), 0u);
    EXPECT_EQ(file.Read(out, 11), 11u);
    EXPECT_EQ(std::string(out, 11), "hello World");
    EXPECT_EQ(file.SeekToEnd(), 22u);

    void* start = nullptr;
    void* end = nullptr;
    file.Seek(5, 0);
    EXPECT_EQ(file.GetBufferPtr(7, 9, &start, &end), 0u);
    EXPECT_EQ(start, file.GetPtr() + 5);
    EXPECT_EQ(end, start);

    file.Write(nullptr, 0);  // nothing happens
    EXPECT_EQ(file.m_nCurPos, 5u);
    file.SeekToEnd();
    file.SetLength(0);
    EXPECT_EQ(file.m_nCurPos, 0u);
    EXPECT_EQ(file.GetLength(), 0u);
    EXPECT_EQ(file.m_nBufSize, 32u);
}

TEST(MemFile, BrokenPreconditionsRaiseTheReportAndChangeNothing) {
    CMyMemFile file;
    file.Write("abcd", 4);
    char out[4];
    EXPECT_NO_THROW(file.Seek(4, 0));  // exactly the length
    EXPECT_THROW(file.Seek(5, 0), CMy_Assert_Exception);
    EXPECT_THROW(file.Seek(-1, 0), CMy_Assert_Exception);
    EXPECT_THROW(file.Seek(0, 1), CMy_Assert_Exception);
    EXPECT_THROW(file.Seek(0, 2), CMy_Assert_Exception);
    EXPECT_THROW(file.Write(nullptr, 1), CMy_Assert_Exception);
    EXPECT_THROW(file.Read(nullptr, 1), CMy_Assert_Exception);
    EXPECT_THROW(file.SetLength(0x100000000ull), CMy_Assert_Exception);
    EXPECT_THROW(file.GrowFile(0x80000000ull), CMy_Assert_Exception);
    EXPECT_EQ(file.m_nCurPos, 4u);
    EXPECT_EQ(file.GetLength(), 4u);
    EXPECT_EQ(file.m_nBufSize, 1024u);
    EXPECT_EQ(file.Read(out, 0), 0u);

    CMyMemFile noGrowth(0);
    EXPECT_THROW(noGrowth.Write("a", 1), CMy_Assert_Exception);
    EXPECT_EQ(noGrowth.GetLength(), 0u);
}
