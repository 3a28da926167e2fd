// Tests of the image matrix ZRCV::CImageMat and its companion types.
#include "basekit/matrix/imagemat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "basekit/matrix/matrix_alloc_testhelper.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

using ZRCV::CImageMat;

// With no dimensions GetData() is null and the count 0, which gives an empty vector.
std::vector<int> Sizes(const CImageMat& m) { return std::vector<int>(m.size.p.GetData(), m.size.p.GetData() + m.Dims()); }
// Takes the step array's own count instead of Dims(), so a comparison also fails when the number
// of steps is wrong.
std::vector<unsigned long long> Steps(const CImageMat& m) {
    return std::vector<unsigned long long>(m.step.p.GetData(), m.step.p.GetData() + m.step.p.GetSize());
}

TEST(ImageMat, NewMatrix) {
    CImageMat m;
    EXPECT_TRUE(m.Empty());
    EXPECT_EQ(m.Dims(), 0);
    // The product over no sizes is 1, so Total() alone cannot tell that a matrix has no elements;
    // Empty() can.
    EXPECT_EQ(m.Total(), 1u);
    EXPECT_EQ(m.elemSize(), 0u);
    EXPECT_EQ(m.Type(), 0);
    EXPECT_EQ(m.Channels(), 1);
    EXPECT_FALSE(m.isContinuous());
    EXPECT_EQ(m.flags, 0x42FF0000);
    EXPECT_THROW(m.GetDimSize(0), CMy_Assert_Exception);
}

TEST(ImageMat, ShapesAndSteps) {
    // bytes equals the first size times the first step, for example 2 x 48 = 96 in the third case.
    struct Case {
        int dims;
        std::vector<int> sizes;
        int type;
        std::vector<int> expectSizes;
        std::vector<unsigned long long> expectSteps;
        unsigned long long elemSize, bytes;
    };
    // Type 16 is 2 << 3, so channels - 1 is 2 and the depth is 0: an element takes 3 bytes and a
    // row of 4 takes 12. The last type, 4 + 8 * 511 = 0xFFC, fills all nine channel bits.
    const Case cases[] = {
        {2, {3, 4}, 16, {3, 4}, {12, 3}, 3, 36},        // depth 0, 3 channels
        {1, {5}, 6, {5, 1}, {8, 8}, 8, 40},             // depth 6, one channel: n x 1
        {3, {2, 3, 4}, 2 + 8, {2, 3, 4}, {48, 16, 4}, 4, 96},  // depth 2, 2 channels
        {2, {2, 2}, 4 + 8 * 511, {2, 2}, {4096, 2048}, 2048, 8192},  // 512 channels of 4 bytes
    };
    for (const Case& c : cases) {
        CImageMat m;
        m.Create(c.dims, c.sizes.data(), c.type);
        EXPECT_EQ(Sizes(m), c.expectSizes) << c.type;
        EXPECT_EQ(Steps(m), c.expectSteps) << c.type;
        EXPECT_EQ(m.elemSize(), c.elemSize);
        EXPECT_EQ(m.data.GetObjectCount(), static_cast<int>(c.bytes));
        EXPECT_TRUE(m.isContinuous());
        // Adding works like OR here: the type stays below 0x1000, so it cannot carry into the
        // continuity bit.
        EXPECT_EQ(m.flags, 0x42FF0000 + c.type + 0x4000);
    }
    CImageMat m;
    m.Create(3, 4, 16);
    EXPECT_EQ(m.Total(), 12u);
    EXPECT_EQ(m.Step1(0), 12u);
    EXPECT_EQ(m.elemSize1(), 1u);
    EXPECT_EQ(m.Channels(), 3);
    EXPECT_EQ(m.Depth(), 0);
    EXPECT_EQ(m.GetDimSize(1), 4);
    for (int d = 0; d < 8; ++d) {
        CImageMat e;
        e.Create(1, 1, d);
        EXPECT_EQ(e.elemSize1(), (std::vector<unsigned long long>{1, 1, 2, 2, 4, 4, 8, 8})[d]) << d;
    }
}

TEST(ImageMat, CreateKeepsOrReplacesTheBlock) {
    CImageMat m;
    m.Create(3, 4, 16);
    const unsigned char* block = m.data.GetPointer();
    // 0x7000 covers bits 12 to 14, so it also holds the continuity bit; after the mask 0xFFF the
    // type is 16 again and the block stays.
    m.Create(3, 4, 16 + 0x7000);  // bits above the type are dropped
    EXPECT_EQ(m.data.GetPointer(), block);
    const int same[2] = {3, 4};
    m.Create(2, same, 16);
    EXPECT_EQ(m.data.GetPointer(), block);
    m.Create(2, m.size, 16);  // its own size array
    EXPECT_EQ(m.data.GetPointer(), block);
    m.Create(3, 4, 0);
    EXPECT_EQ(m.Type(), 0);
    EXPECT_EQ(m.data.GetObjectCount(), 12);
    const int other[3] = {2, 3, 1};
    m.Create(3, other, 0);
    EXPECT_EQ(Sizes(m), (std::vector<int>{2, 3, 1}));
    // The sizes argument points into the matrix's own size array while the new type forces a new
    // block. The sizes must survive that replacement: 2 x 3 x 1 elements of 4 bytes give 24.
    m.Create(3, m.size, 5);  // its own sizes, another type
    EXPECT_EQ(Sizes(m), (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(m.data.GetObjectCount(), 24);

    const int zero[2] = {0, 4};
    m.Create(2, zero, 0);
    EXPECT_TRUE(m.Empty());
    EXPECT_EQ(m.data, 0);
    EXPECT_EQ(Sizes(m), (std::vector<int>{0, 4}));
    // With 0 dimensions type 3 is not kept; the flags return to those of a matrix without type.
    m.Create(0, zero, 3);
    EXPECT_EQ(m.Dims(), 0);
    EXPECT_EQ(m.flags, 0x42FF0000);
    // Size_ takes width first, so (4, 3) means 3 rows and 4 columns.
    m.Create(ZRCV::Size_<int>(4, 3), 0);
    EXPECT_EQ(Sizes(m), (std::vector<int>{3, 4}));
    m.Create(3, 5, 0);  // the same rows and type, other columns: a new block
    EXPECT_EQ(Sizes(m), (std::vector<int>{3, 5}));
    EXPECT_EQ(m.data.GetObjectCount(), 15);
    m.Release();
    EXPECT_EQ(m.Dims(), 0);
    EXPECT_EQ(m.step.p.GetSize(), 0);
    EXPECT_EQ(m.flags, 0x42FF0000);
}

// Refused before anything changes: too many dimensions, absent or negative
// sizes, and blocks beyond INT_MAX bytes (counts formed in 64 bits), with no
// allocation of the size asked for.
TEST(ImageMat, RefusalsLeaveTheMatrixAsItWas) {
    CImageMat m;
    m.Create(2, 2, 0);
    const unsigned char* block = m.data.GetPointer();
    // 33 sizes of 1 make a single byte, so only the limit of 32 dimensions can refuse this shape.
    std::vector<int> many(33, 1);
    const int negative[2] = {3, -1};
    const int huge[2] = {65536, 65536};        // 4 GiB of bytes, 0 in 32-bit arithmetic
    const int wide[2] = {1 << 20, 1 << 10};    // 1 GiB x 8-byte channels = 8 GiB
    const int overInt[1] = {1 << 30};          // 1 Gi elements of 8 bytes
    const int twoGiB[2] = {1, 1 << 30};        // 1 Gi elements of 2 bytes: one byte beyond INT_MAX
    // The product is 0 in both, so a check of the byte count alone would accept them. Both orders
    // are tried because a loop that stops at the first 0 would miss the later -1.
    const int negativeBeforeZero[2] = {-1, 0}, zeroBeforeNegative[2] = {0, -1};  // no bytes, still refused
    struct Case { int dims; const int* sizes; int type; };
    for (Case c : {Case{33, many.data(), 0}, Case{-1, negative, 0}, Case{2, nullptr, 0}, Case{2, negative, 0},
                   Case{2, huge, 0}, Case{2, wide, 6}, Case{1, overInt, 6},
                   Case{2, twoGiB, 2}, Case{2, negativeBeforeZero, 0}, Case{2, zeroBeforeNegative, 0}}) {
        zrtest::StartAllocationWatch();
        EXPECT_THROW(m.Create(c.dims, c.sizes, c.type), CMy_Assert_Exception) << c.dims;
        EXPECT_LT(zrtest::StopAllocationWatch(), 4096u);
        // An unchanged block address together with the old sizes shows that the refusal came
        // before any replacement.
        EXPECT_EQ(m.data.GetPointer(), block);
        EXPECT_EQ(Sizes(m), (std::vector<int>{2, 2}));
    }
    EXPECT_THROW(m.Create(-1, 2, 0), CMy_Assert_Exception);
    EXPECT_EQ(Sizes(m), (std::vector<int>{2, 2}));
}

TEST(ImageMat, CopiesOwnTheirBlock) {
    CImageMat a;
    a.Create(2, 2, 8);  // 2 channels of 1 byte
    // Byte i holds 3i, so byte 0 is 0 and byte 7 is 21; the checks below rely on both values.
    for (int i = 0; i < 8; ++i) a.data.GetPointer()[i] = static_cast<unsigned char>(i * 3);
    CImageMat b(a);
    EXPECT_NE(b.data.GetPointer(), a.data.GetPointer());
    EXPECT_EQ(memcmp(a.data.GetPointer(), b.data.GetPointer(), 8), 0);
    EXPECT_EQ(b.flags, a.flags);
    EXPECT_EQ(Steps(b), Steps(a));
    b.data.GetPointer()[0] = 99;
    EXPECT_EQ(a.data.GetPointer()[0], 0);
    CImageMat c;
    // A larger matrix of another type as the target shows that assignment replaces shape and block
    // instead of reusing the old 200 bytes.
    c.Create(5, 5, 6);
    c = a;
    EXPECT_EQ(Sizes(c), (std::vector<int>{2, 2}));
    EXPECT_EQ(c.data.GetObjectCount(), 8);
    // Self-assignment must not drop the block before reading it; byte 7 still has to be 21
    // afterwards.
    c = c;
    EXPECT_EQ(c.data.GetPointer()[7], 21);

    const int zero[2] = {0, 3};
    CImageMat e;
    e.Create(2, zero, 16);
    CImageMat ec(e);
    EXPECT_EQ(Sizes(ec), (std::vector<int>{0, 3}));
    EXPECT_EQ(ec.flags, e.flags);
    EXPECT_EQ(ec.data, 0);

    // A block smaller than the shape says: refused, nothing read past it.
    CImageMat small;
    small.Create(2, 2, 8);
    // Replacing data directly leaves size and step as they were, so they still describe 8 bytes.
    small.data = CSmartPointer<unsigned char, 0>(4);
    // The braces matter: CImageMat(small) as a statement would declare a new empty matrix named
    // small, and nothing would throw.
    EXPECT_THROW(CImageMat{small}, CMy_Assert_Exception);

    // Only the flag changes; steps and block are still those of a dense matrix, so the refusal
    // depends on this bit.
    a.flags &= ~CImageMat::kContinuous;
    EXPECT_THROW(CImageMat{a}, CMy_Assert_Exception);
}

TEST(ImageMat, CompanionTypes) {
    CImageMat m;
    m.Create(3, 4, 0);
    const ZRCV::Size_<int> s = m.size();
    EXPECT_EQ(s.width, 4);
    EXPECT_EQ(s.height, 3);
    EXPECT_EQ(m.size.Rows(), 3);
    EXPECT_EQ(m.size.Cols(), 4);
    EXPECT_THROW(m.size[2], CMy_Assert_Exception);
    EXPECT_THROW(m.step[-1], CMy_Assert_Exception);
    const int three[3] = {1, 2, 3};
    CImageMat t;
    t.Create(3, three, 0);
    EXPECT_THROW(t.size(), CMy_Assert_Exception);
    EXPECT_TRUE(t.size != m.size);
    ZRCV::MatSize copy = m.size;
    EXPECT_TRUE(copy == m.size);

    ZRCV::MatStep st(7);
    EXPECT_EQ(st[0], 7u);
    EXPECT_EQ(st[1], 0u);
    // The constructor from a number is explicit, so this calls the assignment that sets entry 0
    // only.
    st = 9;
    EXPECT_EQ(static_cast<uint64_t>(st), 9u);
    EXPECT_EQ(st[1], 0u);
    // A MatStep built alone has two entries, whereas the step of a released matrix has none.
    ZRCV::MatStep def;
    EXPECT_EQ(def.p.GetSize(), 2);
}

}  // namespace
