// Tests of the planning library's array records and their creators, and of
// the n-dimensional holder CMatLab_Matrix_Data.
#include "basekit/matrix/matlabmatrixdata.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <new>
#include <vector>

#include "basekit/hooks/vcdumpmessage.h"

namespace {

// Releases both arrays of a record with free and resets it to its zero state, so a second call
// would only pass null to free. The record must own its arrays when it gets here.
template <typename Rec>
void FreeRecord(Rec& rec) {
    free(rec.data);
    free(rec.size);
    rec = Rec{};
}

// Copies the size array into a vector so a whole shape compares in one expectation. It trusts
// numDimensions for the length, so a record of 0 dimensions gives an empty vector.
template <typename Rec>
std::vector<int> Sizes(const Rec& rec) {
    return std::vector<int>(rec.size, rec.size + rec.numDimensions);
}

TEST(EmxRecords, Create2DCopiesRowVector) {
    const double src[4] = {1.5, -2, 3, 4};
    // Value-initialized because a creator releases the arrays the record already holds;
    // indeterminate pointers would be released as if they were real.
    emxArray_real_T rec{};
    CMatLab_Matrix_Data::Create_emxArray_real_T_Struct2D(rec, src, 1, 4);
    EXPECT_EQ(rec.numDimensions, 2);
    EXPECT_EQ(Sizes(rec), (std::vector<int>{1, 4}));
    EXPECT_EQ(rec.allocatedSize, 4);
    EXPECT_TRUE(rec.canFreeData);
    EXPECT_EQ(std::vector<double>(rec.data, rec.data + 4), std::vector<double>(src, src + 4));
    // The record must hold its own block: FreeRecord calls free on it, and src lives on the stack.
    EXPECT_NE(rec.data, src);
    FreeRecord(rec);
}

// The creators never reorder: the caller's block is taken first index fastest.
TEST(EmxRecords, CreatorsOfEveryElementType) {
    // The negative last value marks offset 5, so a wrong stride or a dropped element shows up.
    const int ints[6] = {1, 2, 3, 4, 5, -6};
    emxArray_int32_T i32{};
    CMatLab_Matrix_Data::Create_emxArray_int32_T_Struct2D(i32, ints, 2, 3);
    EXPECT_EQ(Sizes(i32), (std::vector<int>{2, 3}));
    EXPECT_EQ(i32.data[1 + 2 * 2], -6);  // (row 1, col 2)

    // Same six ints, now widened to double under shape 3 x 2. The flat comparison shows that the
    // shape has no influence on storage order.
    emxArray_real_T conv{};
    CMatLab_Matrix_Data::Create_emxArray_real_T_Struct_From_Int32Data(conv, ints, 3, 2);
    EXPECT_EQ(Sizes(conv), (std::vector<int>{3, 2}));
    EXPECT_EQ(std::vector<double>(conv.data, conv.data + 6), (std::vector<double>{1, 2, 3, 4, 5, -6}));

    const unsigned char flags[6] = {1, 0, 1, 1, 0, 0};
    emxArray_boolean_T b2{};
    CMatLab_Matrix_Data::Create_emxArray_boolean_T_Struct(b2, flags, 3, 2);
    EXPECT_EQ(Sizes(b2), (std::vector<int>{3, 2}));
    EXPECT_TRUE(b2.data[0] && !b2.data[1] && b2.data[3] && !b2.data[5]);

    const int sizes[3] = {1, 2, 3};
    emxArray_boolean_T bn{};
    CMatLab_Matrix_Data::Create_emxArray_boolean_T_Struct(bn, flags, 3, sizes);
    EXPECT_EQ(Sizes(bn), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(bn.allocatedSize, 6);

    const double d[6] = {0, 1, 2, 3, 4, 5};
    emxArray_real_T rn{};
    CMatLab_Matrix_Data::Create_emxArray_real_T_Struct(rn, d, 3, sizes);
    EXPECT_EQ(Sizes(rn), (std::vector<int>{1, 2, 3}));
    // Nested form of the offset i0 + s0 * (i1 + s1 * i2): with sizes 1, 2, 3 this is 0 + 1 * (1 +
    // 2 * 2) = 5, the last element.
    EXPECT_EQ(rn.data[0 + 1 * (1 + 2 * 2)], 5);  // (0, 1, 2)
    FreeRecord(i32);
    FreeRecord(conv);
    FreeRecord(b2);
    FreeRecord(bn);
    FreeRecord(rn);
}

// Under the address sanitizer a leak or double free fails this test.
TEST(EmxRecords, CreatorTwiceReleasesTheFirstArrays) {
    const double a[2] = {1, 2}, b[3] = {7, 8, 9};
    emxArray_real_T rec{};
    CMatLab_Matrix_Data::Create_emxArray_real_T_Struct2D(rec, a, 2, 1);
    // The second source is longer than the first, so the record needs room for 3 elements where it
    // held 2.
    CMatLab_Matrix_Data::Create_emxArray_real_T_Struct2D(rec, b, 3, 1);
    EXPECT_EQ(Sizes(rec), (std::vector<int>{3, 1}));
    EXPECT_EQ(rec.data[2], 9);
    FreeRecord(rec);
}

TEST(EmxRecords, ZeroRowsOrColumnsAndAbsentSource) {
    for (auto [rows, cols] : {std::pair{0, 5}, std::pair{3, 0}, std::pair{0, 0}}) {
        emxArray_real_T rec{};
        CMatLab_Matrix_Data::Create_emxArray_real_T_Struct2D(rec, nullptr, rows, cols);
        // A count of 0 still yields a non-null data pointer, and the shape keeps its non-zero
        // extent, as in 0 x 5.
        EXPECT_NE(rec.data, nullptr);
        EXPECT_EQ(rec.allocatedSize, 0);
        EXPECT_EQ(Sizes(rec), (std::vector<int>{rows, cols}));
        FreeRecord(rec);
    }
    emxArray_real_T rec{};
    CMatLab_Matrix_Data::Create_emxArray_real_T_Struct2D(rec, nullptr, 2, 3);
    EXPECT_EQ(rec.allocatedSize, 6);
    EXPECT_TRUE(rec.canFreeData);
    rec.data[5] = 1;  // shaped and writable
    FreeRecord(rec);
}

TEST(EmxRecords, NoDimensionsIsRefusedWithTheRecordEmpty) {
    const double d[2] = {1, 2};
    emxArray_real_T rec{};
    // Filled first, so the null checks after the refusal prove that old arrays were dropped, not
    // merely that nothing was created.
    CMatLab_Matrix_Data::Create_emxArray_real_T_Struct2D(rec, d, 1, 2);
    const int sizes[1] = {2};
    EXPECT_THROW(CMatLab_Matrix_Data::Create_emxArray_real_T_Struct(rec, d, 0, sizes), CMy_Assert_Exception);
    EXPECT_EQ(rec.data, nullptr);
    EXPECT_EQ(rec.size, nullptr);
    EXPECT_EQ(rec.numDimensions, 0);
    emxArray_boolean_T b{};
    EXPECT_THROW(CMatLab_Matrix_Data::Create_emxArray_boolean_T_Struct(b, nullptr, -1, sizes), CMy_Assert_Exception);
    EXPECT_EQ(b.data, nullptr);
}

// Counts are formed in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and
// -1 x 5 is negative; both throw the allocator's exception with the record empty.
TEST(EmxRecords, NegativeOrOverflowingCountThrowsWithRecordEmpty) {
    const double d[1] = {1};
    struct Case { int rows, cols; };
    // INT_MAX x 2 is 4294967294, which would read as -2 in 32 bits. For -1 x 0 the product is a
    // harmless 0, yet it must throw too, so the sign of each size matters and not just that of the
    // product.
    for (Case c : {Case{-1, 5}, Case{65536, 65536}, Case{INT_MAX, 2}, Case{-1, 0}}) {
        emxArray_real_T rec{};
        CMatLab_Matrix_Data::Create_emxArray_real_T_Struct2D(rec, d, 1, 1);
        EXPECT_THROW(CMatLab_Matrix_Data::Create_emxArray_real_T_Struct2D(rec, d, c.rows, c.cols), std::bad_alloc)
            << c.rows << " x " << c.cols;
        EXPECT_EQ(rec.data, nullptr);
        EXPECT_EQ(rec.size, nullptr);
        EXPECT_EQ(rec.allocatedSize, 0);
        EXPECT_FALSE(rec.canFreeData);
    }
    // The running product reaches 2^36 before the final 0 is seen, so a creator may not refuse on
    // a partial product.
    const int sizes[4] = {4096, 4096, 4096, 0};  // a zero size makes the whole count 0
    emxArray_real_T rec{};
    CMatLab_Matrix_Data::Create_emxArray_real_T_Struct(rec, nullptr, 4, sizes);
    EXPECT_EQ(rec.allocatedSize, 0);
    FreeRecord(rec);
    // Passing 3 dimensions leaves the zero out: 4096 * 4096 * 4096 = 68719476736 no longer fits an
    // int.
    EXPECT_THROW(CMatLab_Matrix_Data::Create_emxArray_real_T_Struct(rec, nullptr, 3, sizes), std::bad_alloc);
    EXPECT_EQ(rec.size, nullptr);
}

TEST(EmxRecords, CopyIsDeepAndChecksTheSource) {
    const double d[6] = {1, 2, 3, 4, 5, 6};
    emxArray_real_T src{}, dst{};
    CMatLab_Matrix_Data::Create_emxArray_real_T_Struct2D(src, d, 2, 3);
    // The destination starts as 1 x 1, so the copy has to replace both its shape and its arrays.
    CMatLab_Matrix_Data::Create_emxArray_real_T_Struct2D(dst, d, 1, 1);
    CMatLab_Matrix_Data::Copy_emxArray_real_T(src, dst);
    EXPECT_EQ(Sizes(dst), (std::vector<int>{2, 3}));
    EXPECT_TRUE(dst.canFreeData);
    dst.data[0] = 100;
    EXPECT_EQ(src.data[0], 1);

    // One record as source and destination stays as it is.
    double* before = src.data;
    // Releasing the destination before reading the source would destroy the only copy here; the
    // unchanged pointer shows that nothing was reallocated.
    CMatLab_Matrix_Data::Copy_emxArray_real_T(src, src);
    EXPECT_EQ(src.data, before);
    EXPECT_EQ(Sizes(src), (std::vector<int>{2, 3}));
    EXPECT_EQ(src.data[5], 6);

    const int sizes[3] = {1, 2, 3};
    emxArray_real_T three{};
    CMatLab_Matrix_Data::Create_emxArray_real_T_Struct(three, d, 3, sizes);
    // Copy accepts the 2-D records above but refuses three dimensions. Unlike a failed creator, a
    // refused copy leaves the destination's contents alone.
    EXPECT_THROW(CMatLab_Matrix_Data::Copy_emxArray_real_T(three, dst), CMy_Assert_Exception);
    EXPECT_EQ(Sizes(dst), (std::vector<int>{2, 3}));  // untouched
    EXPECT_EQ(dst.data[0], 100);
    FreeRecord(src);
    FreeRecord(dst);
    FreeRecord(three);
}

TEST(MatLabMatrixData, NewAllocateFree) {
    CMatLab_Matrix_Data m;
    EXPECT_EQ(m.GetMatrixDemCount(), 0);
    // With no dimensions the count is the empty product, 1, although there is no array. Callers
    // must test the pointer or the dimension count, not this value.
    EXPECT_EQ(m.GetAllDoubleDataCount(), 1);
    EXPECT_EQ(m.GetMatrixData(), nullptr);
    const int sizes[2] = {3, 4};
    m.AllocateMatrixData(2, sizes);
    EXPECT_EQ(m.GetAllDoubleDataCount(), 12);
    EXPECT_EQ(m.GetMatrixDem(1), 4);
    int out[2] = {};
    m.GetMatrixDems(out);
    EXPECT_EQ(out[0], 3);
    EXPECT_THROW(m.GetMatrixDem(2), CMy_Assert_Exception);
    EXPECT_THROW(m.GetMatrixDem(-1), CMy_Assert_Exception);
    m.m_cBaseSaveFileDir = "/tmp/x/";
    // Drops the array and its dimensions but keeps the directory text.
    m.FreeMatrixData();  // the destructor then releases nothing twice
    EXPECT_EQ(m.GetMatrixDemCount(), 0);
    EXPECT_EQ(m.GetMatrixData(), nullptr);
    EXPECT_STREQ(m.m_cBaseSaveFileDir.GetText(), "/tmp/x/");
}

TEST(MatLabMatrixData, BadSizesThrowAndKeepTheArray) {
    CMatLab_Matrix_Data m;
    const int sizes[2] = {2, 2};
    m.AllocateMatrixData(2, sizes);
    m.GetMatrixData()[3] = 9;
    const int bad[2] = {65536, 65536};
    EXPECT_THROW(m.AllocateMatrixData(2, bad), std::bad_alloc);
    // A negative dimension count throws bad_alloc here, whereas the record creators raise the
    // assertion exception for it.
    EXPECT_THROW(m.AllocateMatrixData(-1, sizes), std::bad_alloc);
    EXPECT_EQ(m.GetAllDoubleDataCount(), 4);
    // The holder keeps its old array when an allocation is refused; the records above are emptied
    // instead.
    EXPECT_EQ(m.GetMatrixData()[3], 9);
}

TEST(MatLabMatrixData, CopyOwnsItsArrays) {
    CMatLab_Matrix_Data a;
    const int sizes[2] = {2, 1};
    a.AllocateMatrixData(2, sizes);
    a.GetMatrixData()[0] = 1;
    a.GetMatrixData()[1] = 2;
    a.m_cBaseSaveFileDir = "/base/";
    CMatLab_Matrix_Data b(a);
    EXPECT_NE(b.GetMatrixData(), a.GetMatrixData());
    b.GetMatrixData()[0] = 5;
    EXPECT_EQ(a.GetMatrixData()[0], 1);
    EXPECT_STREQ(b.m_cBaseSaveFileDir.GetText(), "/base/");
    CMatLab_Matrix_Data c;
    c = b;
    c = c;
    // 5 was written to b after it was copied from a, so c took b's values, and the self-assignment
    // did not lose them.
    EXPECT_EQ(c.GetMatrixData()[0], 5);
    EXPECT_EQ(c.GetMatrixDem(0), 2);
    // Assigning an empty holder must also clear the old dimensions and array, not just skip the
    // copy.
    c = CMatLab_Matrix_Data();
    EXPECT_EQ(c.GetMatrixDemCount(), 0);
    EXPECT_EQ(c.GetMatrixData(), nullptr);
}

}  // namespace
