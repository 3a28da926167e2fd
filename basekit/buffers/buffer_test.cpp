#include "basekit/buffers/buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "basekit/hooks/vcdumpmessage.h"

namespace {

std::vector<unsigned char> Bytes(const CBuffer& b) {
    return std::vector<unsigned char>(b.GetBuffer(), b.GetBuffer() + b.GetLogicalBufferSize());
}

void Fill(CBuffer& b, unsigned char start) {
    for (int i = 0; i < b.GetLogicalBufferSize(); ++i) b.GetBuffer()[i] = static_cast<unsigned char>(start + i);
}

TEST(CBuffer, EmptyBufferHasNoStorage) {
    CBuffer b;
    EXPECT_EQ(b.GetBuffer(), nullptr);
    EXPECT_EQ(b.GetLogicalBufferSize(), 0);
    CBuffer c;
    EXPECT_TRUE(b == c);
}

TEST(CBuffer, AllocateBufferCases) {
    struct Case {
        unsigned first, second;
        int keep;
        unsigned capacity;   // expected capacity after the second call
        bool samePlace;      // the storage stayed where it was
        bool bytesKept;      // the first min(first, second) bytes survived
    };
    const Case cases[] = {
        {10, 20, 1, 40, false, true},   // grow keeping: 2 x size
        {10, 20, 0, 20, false, false},  // grow dropping: exact size
        {30, 20, 0, 30, true, true},    // smaller: storage and bytes stay
        {30, 30, 0, 30, true, true},    // equal size
        {30, 5, 1, 30, true, true},     // far below a third, once: no compaction yet
    };
    for (const Case& c : cases) {
        CBuffer b;
        EXPECT_EQ(b.AllocateBuffer(c.first, 0), 1);
        Fill(b, 7);
        const unsigned char* before = b.GetBuffer();
        EXPECT_EQ(b.AllocateBuffer(c.second, c.keep), 1);
        EXPECT_EQ(b.GetLogicalBufferSize(), static_cast<int>(c.second)) << c.first << "->" << c.second;
        EXPECT_EQ(b.GetCapacity(), c.capacity) << c.first << "->" << c.second;
        if (c.samePlace) {
            EXPECT_EQ(b.GetBuffer(), before);
        }
        if (c.bytesKept) {
            for (unsigned i = 0; i < std::min(c.first, c.second); ++i) ASSERT_EQ(b.GetBuffer()[i], 7 + i);
        }
    }
}

TEST(CBuffer, CompactsAfterMoreThanHundredSmallRequests) {
    CBuffer b;
    b.AllocateBuffer(300, 0);
    b.AllocateBuffer(50, 0);  // 1st small request
    Fill(b, 1);
    for (int i = 2; i <= 100; ++i) b.AllocateBuffer(50, 0);
    EXPECT_EQ(b.GetCapacity(), 300u);  // 100 in a row: not yet
    b.AllocateBuffer(40, 0);           // 101st: compact to the former logical size (50)
    EXPECT_EQ(b.GetCapacity(), 50u);
    EXPECT_EQ(b.GetLogicalBufferSize(), 40);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(b.GetBuffer()[i], 1 + i);

    // A request of a third or more resets the count.
    CBuffer c;
    c.AllocateBuffer(300, 0);
    for (int i = 0; i < 100; ++i) c.AllocateBuffer(50, 0);
    c.AllocateBuffer(100, 0);
    for (int i = 0; i < 100; ++i) c.AllocateBuffer(50, 0);
    EXPECT_EQ(c.GetCapacity(), 300u);
}

TEST(CBuffer, SizeZeroReleasesAndFailedAllocationAsserts) {
    CBuffer b;
    b.AllocateBuffer(64, 0);
    b.AllocateBuffer(0, 0);
    EXPECT_EQ(b.GetBuffer(), nullptr);
    EXPECT_EQ(b.GetLogicalBufferSize(), 0);
    b.SetBuffer("abc", 3);
    b.SetBuffer(nullptr, 0);
    EXPECT_EQ(b.GetBuffer(), nullptr);

    b.SetBuffer("xyz", 3);
    EXPECT_THROW(b.AllocateBuffer(1ull << 60, 0), CMy_Assert_Exception);
    EXPECT_THROW(b.AllocateBuffer(1ull << 60, 1), CMy_Assert_Exception);
    ASSERT_EQ(b.GetLogicalBufferSize(), 3);  // the failed call left it as it was
    EXPECT_EQ(std::memcmp(b.GetBuffer(), "xyz", 3), 0);
}

TEST(CBuffer, AppendGrowsToTwiceAndWorksOnEmptyBuffer) {
    CBuffer b;
    b.AppendBuffer("ab", 2);  // no storage before: must not crash
    EXPECT_EQ(b.GetLogicalBufferSize(), 2);
    EXPECT_EQ(b.GetCapacity(), 4u);
    b.AppendBuffer("cd", 2);
    EXPECT_EQ(b.GetCapacity(), 4u);
    b.AppendBuffer("e", 1);
    EXPECT_EQ(b.GetCapacity(), 10u);
    b.AppendBuffer(b);  // self-append
    EXPECT_EQ(Bytes(b), std::vector<unsigned char>({'a', 'b', 'c', 'd', 'e', 'a', 'b', 'c', 'd', 'e'}));
    b.AppendBuffer(b.GetBuffer() + 8, 2);  // source inside the storage while it grows
    EXPECT_EQ(b.GetLogicalBufferSize(), 12);
    EXPECT_EQ(b.GetBuffer()[10], 'd');
    EXPECT_EQ(b.GetBuffer()[11], 'e');
    EXPECT_THROW(b.AppendBuffer("x", -1), CMy_Assert_Exception);
}

// Appending the buffer's own bytes while the storage must grow: another
// block right behind the storage makes the growth move it, and the bytes
// are then read from their new place, never from the freed one.
TEST(CBuffer, AppendingItsOwnBytesWhileTheStorageMovesKeepsThem) {
    for (int n : {16, 64, 200, 1000, 5000}) {
        SCOPED_TRACE(testing::Message() << n << " bytes");
        std::vector<unsigned char> pattern(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) pattern[static_cast<size_t>(i)] = static_cast<unsigned char>(i * 7 + 3);
        CBuffer b;
        b.SetBuffer(pattern.data(), static_cast<ULONGLONG>(n));
        ASSERT_EQ(b.GetCapacity(), static_cast<ULONGLONG>(n));
        std::vector<unsigned char> behind(64, 0xEE);  // allocated after the storage
        b.AppendBuffer(b.GetBuffer(), n);
        std::vector<unsigned char> expected(pattern);
        expected.insert(expected.end(), pattern.begin(), pattern.end());
        EXPECT_EQ(Bytes(b), expected);
        EXPECT_EQ(behind[0], 0xEE);
    }
}

TEST(CBuffer, ExpandBufferAndSetBuffer) {
    CBuffer b;
    b.SetBuffer("hello", 5);
    EXPECT_EQ(b.ExpandBuffer(8, 4), 1);
    EXPECT_EQ(b.GetCapacity(), 12u);
    EXPECT_EQ(std::memcmp(b.GetBuffer(), "hello", 5), 0);
    b.ExpandBuffer(20, 0);
    EXPECT_EQ(b.GetCapacity(), 40u);
    EXPECT_EQ(std::memcmp(b.GetBuffer(), "hello", 5), 0);
    b.SetBuffer(b.GetBuffer() + 1, 3);  // source inside the buffer
    EXPECT_EQ(Bytes(b), std::vector<unsigned char>({'e', 'l', 'l'}));
    b.CopyDataPointerToBuffer("zz", 2);
    EXPECT_EQ(Bytes(b), std::vector<unsigned char>({'z', 'z'}));
}

TEST(CBuffer, CopiesAreIndependentAndCompareByContent) {
    CBuffer a;
    a.SetBuffer("abcdef", 6);
    CBuffer b(a);
    CBuffer c;
    c = a;
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a == c);
    b.GetBuffer()[0] = 'X';
    EXPECT_FALSE(a == b);
    EXPECT_EQ(a.GetBuffer()[0], 'a');
    c.AllocateBuffer(5, 1);
    EXPECT_FALSE(a == c);  // same prefix, other size
    CBuffer moved(static_cast<CBuffer&&>(c));
    EXPECT_EQ(c.GetBuffer(), nullptr);
    EXPECT_EQ(moved.GetLogicalBufferSize(), 5);
    CBuffer empty1, empty2;
    empty1 = empty2;
    EXPECT_TRUE(empty1 == empty2);
}

}  // namespace
