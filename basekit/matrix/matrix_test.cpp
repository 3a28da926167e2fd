// Tests of CMatrix: storage, access and its check order, writing parts,
// shape changes, element-wise arithmetic, reductions, merging and tiling,
// diagonals and the band form.
#include "basekit/matrix/matrix.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "basekit/hooks/vcdumpmessage.h"
#include "testsupport/testseed.h"

namespace {

const double kNaN = std::nan("");
const double kInf = INFINITY;

// The values run column by column, since CMatrix stores columns one after another: M(2, 2, {1, -2,
// 3, -4}) has the rows [1 3] and [-2 -4].
CMatrix M(int rows, int cols, std::vector<double> values) {
    EXPECT_EQ(static_cast<int>(values.size()), rows * cols);
    return CMatrix(rows, cols, values.data());
}

// 1..n in storage order.
CMatrix Seq(int rows, int cols) {
    std::vector<double> v(rows * cols);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>(i + 1);
    return M(rows, cols, v);
}

// These overloads flatten a result to a std::vector, so one EXPECT_EQ compares its elements in
// storage order and prints them on failure. Shape is lost here, so tests that care about it check
// it separately.
std::vector<double> V(const CMatrix& m) { return static_cast<std::vector<double>>(m); }
std::vector<double> V(const CMyArray<double>& a) { return std::vector<double>(a.GetData(), a.GetData() + a.GetSize()); }
std::vector<int> V(const CMyArray<int>& a) { return std::vector<int>(a.GetData(), a.GetData() + a.GetSize()); }

// Runs f, expects the assertion exception and returns the report text. The message is a static
// shared by the whole program, so it is emptied first; otherwise a report left by an earlier check
// could be taken for this one.
template <typename F>
std::u16string ReportOf(F f) {
    CVCDumpMessage::m_cErrorMsg.Empty();
    EXPECT_THROW(f(), CMy_Assert_Exception);
    return CVCDumpMessage::m_cErrorMsg.str();
}

// A macro, so that a failure names the line of the test; the do/while makes it a single statement.
// It evaluates m twice, so a call passed as m runs twice.
#define EXPECT_SHAPE(m, r, c)              \
    do {                                   \
        EXPECT_EQ((m).GetMatrixRowCount(), r); \
        EXPECT_EQ((m).GetMatrixColCount(), c); \
    } while (0)

TEST(Matrix, ConstructionAndElementAccess) {
    CMatrix a = Seq(2, 3);
    EXPECT_EQ(a(0, 1), 3);
    EXPECT_EQ(a(1, 2), 6);
    // With one index the matrix gives a pointer to the start of that column: column 2 of the rows
    // [1 3 5] and [2 4 6] starts at 5.
    EXPECT_EQ(*a(2), 5);
    const CMatrix& ca = a;
    EXPECT_EQ(ca(1, 0), 2);
    EXPECT_EQ(ca(1)[1], 4);

    // Row check first, column check second: reports of one check share its line.
    const std::u16string rowReport = ReportOf([&] { a(2, 0); });
    const std::u16string colReport = ReportOf([&] { a(0, 3); });
    EXPECT_NE(rowReport, colReport);
    // Both indexes are outside 2 x 3 here. Getting the row report shows that the row is tested
    // before the column.
    EXPECT_EQ(ReportOf([&] { a(2, 3); }), rowReport);
    EXPECT_EQ(ReportOf([&] { a(-1, 0); }), rowReport);
    EXPECT_EQ(ReportOf([&] { a(0, -1); }), colReport);
    EXPECT_THROW(a(3), CMy_Assert_Exception);
    EXPECT_THROW(a(-1), CMy_Assert_Exception);

    CMatrix empty;
    EXPECT_EQ(empty.GetMatrixData(), nullptr);
    EXPECT_SHAPE(empty, 0, 0);
}

TEST(Matrix, CreateCopyAssign) {
    CMatrix a = Seq(2, 3);
    const double* buf = a.GetMatrixData();
    a.CreateMatrix(3, 2);  // same count: buffer and values kept
    EXPECT_EQ(a.GetMatrixData(), buf);
    // The kept buffer 1..6 is now read as the columns [1 2 3] and [4 5 6], so (2, 0) is 3 where
    // the old shape had no row 2.
    EXPECT_EQ(a(2, 0), 3);
    EXPECT_EQ(a(0, 1), 4);
    a.CreateMatrix(2, 2);
    EXPECT_SHAPE(a, 2, 2);

    CMatrix z;
    z.CreateMatrix(0, 5);
    EXPECT_NE(z.GetMatrixData(), nullptr);  // a buffer of no elements
    // Copying or assigning a matrix without elements keeps its 0 x 5 shape but leaves a null data
    // pointer, unlike CreateMatrix above. A null pointer therefore does not imply 0 x 0.
    CMatrix zc(z);
    EXPECT_SHAPE(zc, 0, 5);
    EXPECT_EQ(zc.GetMatrixData(), nullptr);
    EXPECT_EQ(zc.SetData(buf), 0);
    CMatrix b = Seq(2, 2);
    b = z;
    EXPECT_EQ(b.GetMatrixData(), nullptr);
    EXPECT_SHAPE(b, 0, 5);

    CMatrix c = Seq(2, 2), d = Seq(3, 3);
    c = d;
    // Changing the source after the assignment shows that c has its own buffer.
    d(0, 0) = 100;
    EXPECT_EQ(c(0, 0), 1);
    EXPECT_SHAPE(c, 3, 3);
    // Self-assignment must keep the nine values, not release them before copying.
    c = c;
    EXPECT_EQ(c(2, 2), 9);
    // A null source gives 0 and no assertion; the checks in the loop below find the values of c
    // still in place.
    EXPECT_EQ(c.SetData(nullptr), 0);

    // Counts beyond int and negative counts are refused before anything changes.
    for (auto [r, cc] : {std::pair{65536, 65536}, std::pair{1 << 30, 2}, std::pair{-1, 2}, std::pair{2, -3}}) {
        // 65536 * 65536 is 2^32, which is 0 in 32 bits, and 2^30 * 2 is one more than INT_MAX, so
        // the product has to be checked in a wider type. The last two pairs have one negative
        // count each.
        EXPECT_THROW(c.CreateMatrix(r, cc), CMy_Assert_Exception) << r << " x " << cc;
        EXPECT_SHAPE(c, 3, 3);
        EXPECT_EQ(c(2, 2), 9);
    }
    EXPECT_THROW(CMatrix(-1, 1, nullptr), CMy_Assert_Exception);
    EXPECT_THROW(CMatrix::eye(-2), CMy_Assert_Exception);
}

TEST(Matrix, SettingWholeMatrix) {
    // A column count of -1 means square, so this is the 3 x 3 identity. A negative row count has
    // no such meaning and is refused, as eye(-2) shows above.
    EXPECT_EQ(V(CMatrix::eye(3, -1)), (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(V(CMatrix::eye(2, 3)), (std::vector<double>{1, 0, 0, 1, 0, 0}));
    CMatrix a = Seq(3, 2);
    a.SetOne();
    // SetOne writes the identity pattern, not ones everywhere; in a 3 x 2 matrix the last row
    // stays zero.
    EXPECT_EQ(V(a), (std::vector<double>{1, 0, 0, 0, 1, 0}));
    a.SetValue(2.5);
    EXPECT_EQ(V(a), std::vector<double>(6, 2.5));
    EXPECT_TRUE(CMatrix::IsAllFinite(CMatrix()));
    // 4.9e-324 is the smallest positive double, a subnormal, and must still count as finite.
    EXPECT_TRUE(CMatrix::IsAllFinite(M(1, 2, {0, 4.9e-324})));
    EXPECT_FALSE(CMatrix::IsAllFinite(M(1, 2, {0, kNaN})));
    EXPECT_FALSE(CMatrix::IsAllFinite(M(1, 2, {-kInf, 1})));
    // The shapes are compared, not the element counts: 3 x 2 and 2 x 3 both hold six elements but
    // differ.
    EXPECT_EQ(a.IsEqualSize(Seq(3, 2)), 1);
    EXPECT_EQ(a.IsEqualSize(Seq(2, 3)), 0);
}

TEST(Matrix, Ranges) {
    const CMatrix a = Seq(3, 4);  // columns [1 2 3] [4 5 6] [7 8 9] [10 11 12]
    // Both ends of a range are included: rows 1..2 of columns 1..3 give [5 6], [8 9] and [11 12].
    EXPECT_EQ(V(a(1, 2, 1, 3)), (std::vector<double>{5, 6, 8, 9, 11, 12}));
    EXPECT_EQ(V(a.rowRange(2, 2)), (std::vector<double>{3, 6, 9, 12}));
    EXPECT_EQ(V(a.colRange(1, 2)), (std::vector<double>{4, 5, 6, 7, 8, 9}));
    struct Bad { int r0, r1, c0, c1; };
    // Three ways to break a range, for rows and then for columns: a start below 0, an end equal to
    // the count (one too far, as ends are included) and an end before the start.
    for (Bad b : {Bad{-1, 1, 0, 0}, Bad{0, 3, 0, 0}, Bad{2, 1, 0, 0}, Bad{0, 0, -1, 0}, Bad{0, 0, 0, 4}, Bad{0, 0, 3, 2}})
        EXPECT_THROW(a(b.r0, b.r1, b.c0, b.c1), CMy_Assert_Exception) << b.r0 << b.r1 << b.c0 << b.c1;
    EXPECT_THROW(a.rowRange(1, 0), CMy_Assert_Exception);
    EXPECT_THROW(a.rowRange(0, 3), CMy_Assert_Exception);
    EXPECT_THROW(a.colRange(-1, 0), CMy_Assert_Exception);
    EXPECT_THROW(a.colRange(2, 1), CMy_Assert_Exception);
}

TEST(Matrix, WritingParts) {
    CMatrix a = Seq(2, 3);
    const double v[3] = {-1, -2, -3};
    // Writes v[0] and v[1] to rows 0..1 of column 1, which are storage positions 2 and 3.
    a.ColAssign(1, 0, 1, v);
    EXPECT_EQ(V(a), (std::vector<double>{1, 2, -1, -2, 5, 6}));
    EXPECT_THROW(a.ColAssign(1, 0, 2, v), CMy_Assert_Exception);
    EXPECT_THROW(a.ColAssign(3, 0, 1, v), CMy_Assert_Exception);
    // A row is not contiguous: row 1 lies at storage positions 1, 3 and 5. Position 3 already held
    // -2, so just the other two are seen to change.
    a.RowAssign(1, 0, 2, v);
    EXPECT_EQ(V(a), (std::vector<double>{1, -1, -1, -2, 5, -3}));
    EXPECT_THROW(a.RowAssign(2, 0, 1, v), CMy_Assert_Exception);
    EXPECT_THROW(a.RowAssign(0, 1, 0, v), CMy_Assert_Exception);

    CMatrix b = Seq(3, 3);
    b.SubMatrixAssign(0, 1, 1, 2, M(2, 2, {-1, -2, -3, -4}));
    EXPECT_EQ(V(b), (std::vector<double>{1, 2, 3, -1, -2, 6, -3, -4, 9}));
    // Taken to show that the refused calls below write nothing, not even the part that would fit.
    const std::vector<double> before = V(b);
    EXPECT_THROW(b.SubMatrixAssign(0, 1, 1, 2, Seq(2, 3)), CMy_Assert_Exception);
    // The 3 x 1 source matches rows 1..3 of one column, so the refusal comes from the bounds: row
    // 3 does not exist.
    EXPECT_THROW(b.SubMatrixAssign(1, 3, 0, 0, Seq(3, 1)), CMy_Assert_Exception);
    EXPECT_THROW(b.SubMatrixAssign(0, 1, 1, 2, Seq(3, 2)), CMy_Assert_Exception);  // one row too many
    EXPECT_EQ(V(b), before);
}

TEST(Matrix, ConversionsAndShape) {
    CMatrix a = Seq(2, 3);
    const CMyArray<double> arr = a;
    EXPECT_EQ(V(arr), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    CMatrix col = a.ConvertToColVector();
    EXPECT_SHAPE(col, 6, 1);
    EXPECT_EQ(V(col), V(a));
    CMatrix t = a.GetTransPos();
    EXPECT_SHAPE(t, 3, 2);
    EXPECT_EQ(V(t), (std::vector<double>{1, 3, 5, 2, 4, 6}));
    // The static form transposes its argument in place, so t has to be taken from the const form
    // before this call.
    CMatrix::GetTransPos(a);
    EXPECT_EQ(a, t);

    CMatrix b = Seq(2, 6);
    // A count of -1 is worked out from the other: 12 elements / 4 columns = 3 rows. The storage
    // order stays, so (2, 0) is the third value.
    b.reshape(-1, 4);
    EXPECT_SHAPE(b, 3, 4);
    EXPECT_EQ(b(2, 0), 3);
    // With -1 for both there is nothing to work out, and the shape is left as it is.
    b.reshape(-1, -1);
    EXPECT_SHAPE(b, 3, 4);
    b.reshape(6, -1);
    EXPECT_SHAPE(b, 6, 2);
    // 12 does not divide by 5, 3 x 3 is 9 elements, and -1 beside 0 has no answer. -2 x -6 does
    // multiply to 12, so the signs must be checked as well as the product.
    for (auto [r, c] : {std::pair{5, -1}, std::pair{-1, 5}, std::pair{3, 3}, std::pair{-1, 0}, std::pair{-2, -6}})
        EXPECT_THROW(b.reshape(r, c), CMy_Assert_Exception) << r << " " << c;
    EXPECT_SHAPE(b, 6, 2);
    CMatrix e;
    EXPECT_THROW(e.reshape(0, -1), CMy_Assert_Exception);
}

TEST(Matrix, ComparisonAndElementWise) {
    EXPECT_EQ(CMatrix() == CMatrix(), 1);
    // NaN differs from itself, so a matrix holding one is not equal even to an identical matrix.
    EXPECT_EQ(M(1, 2, {1, kNaN}) == M(1, 2, {1, kNaN}), 0);
    EXPECT_EQ(Seq(2, 3) == Seq(3, 2), 0);
    const CMatrix a = M(2, 2, {1, -2, 3, -4}), b = M(2, 2, {2, 0, 1, 8});
    EXPECT_EQ(V(a * 2.0), (std::vector<double>{2, -4, 6, -8}));
    EXPECT_EQ(V(a + b), (std::vector<double>{3, -2, 4, 4}));
    EXPECT_EQ(V(a - b), (std::vector<double>{-1, -2, 2, -12}));
    EXPECT_EQ(V(a.DotProduct(b)), (std::vector<double>{2, 0, 3, -32}));
    const std::vector<double> q = V(a.DotDivision(b));
    EXPECT_EQ(q[0], 0.5);
    // -2 / 0 follows floating-point rules and gives minus infinity; a zero divisor raises no
    // assertion.
    EXPECT_EQ(q[1], -kInf);
    EXPECT_EQ(V(a.Abs()), (std::vector<double>{1, 2, 3, 4}));
    const std::u16string rowReport = ReportOf([&] { a + Seq(3, 2); });
    EXPECT_NE(ReportOf([&] { a + Seq(2, 3); }), rowReport);
    // Both counts differ here, and the row report shows that rows are compared first.
    EXPECT_EQ(ReportOf([&] { a + Seq(3, 3); }), rowReport);
    EXPECT_THROW(a - Seq(2, 1), CMy_Assert_Exception);
    EXPECT_THROW(a.DotProduct(Seq(2, 1)), CMy_Assert_Exception);
    EXPECT_THROW(a.DotDivision(Seq(1, 2)), CMy_Assert_Exception);

    struct PowCase { double x, p, expect; };
    // Results are compared exactly, so the square of 1.1 must be the very double that 1.1 * 1.1
    // gives. A negative base with a fractional power gives NaN, which needs the isnan branch below
    // because NaN never equals itself.
    for (PowCase c : {PowCase{-3, 2, 9}, PowCase{1.1, 2, 1.1 * 1.1}, PowCase{2, 3, 8}, PowCase{4, 0.5, 2},
                      PowCase{-4, 0.5, kNaN}, PowCase{-2, -1, -0.5}}) {
        const double got = M(1, 1, {c.x}).dotOpPow(c.p)(0, 0);
        if (std::isnan(c.expect)) EXPECT_TRUE(std::isnan(got)) << c.x << "^" << c.p;
        else EXPECT_EQ(got, c.expect) << c.x << "^" << c.p;
    }
}

TEST(Matrix, SumCases) {
    struct SumCase {
        int rows, cols;
        std::vector<double> values;
        int dim;
        int outRows, outCols;
        std::vector<double> expect;
    };
    // The 2 x 2 matrix has the columns [1 2] and [3 4], so column sums are 3, 7 and row sums 4, 6.
    // With dim -1 a vector collapses to its total, even 1 x 0, which gives 0; other shapes are
    // summed by column, as with dim 0 and the unknown dim 5. An explicit 0 or 1 keeps its
    // direction for vectors too.
    const SumCase cases[] = {
        {1, 3, {1, 2, 3}, -1, 1, 1, {6}},
        {3, 1, {1, 2, 3}, -1, 1, 1, {6}},
        {2, 2, {1, 2, 3, 4}, -1, 1, 2, {3, 7}},
        {2, 2, {1, 2, 3, 4}, 0, 1, 2, {3, 7}},
        {2, 2, {1, 2, 3, 4}, 1, 2, 1, {4, 6}},
        {2, 2, {1, 2, 3, 4}, 5, 1, 2, {3, 7}},
        {1, 3, {1, 2, 3}, 0, 1, 3, {1, 2, 3}},
        {3, 1, {1, 2, 3}, 1, 3, 1, {1, 2, 3}},
        {1, 0, {}, -1, 1, 1, {0}},
        {0, 3, {}, -1, 0, 3, {}},
        {0, 3, {}, 1, 0, 1, {}},
    };
    for (const SumCase& c : cases) {
        CMatrix a = M(c.rows, c.cols, c.values);
        const CMatrix s = a.Sum(c.dim);
        EXPECT_SHAPE(s, c.outRows, c.outCols);
        EXPECT_EQ(V(s), c.expect) << c.rows << "x" << c.cols << " dim " << c.dim;
        EXPECT_EQ(V(a), c.values);  // the const form leaves its matrix alone
        // The static form replaces a with its sum, so it has to come after the checks that need
        // the original values.
        CMatrix::Sum(a, c.dim);
        EXPECT_EQ(a == s, 1);
    }
}

TEST(Matrix, ScansPassOverNaN) {
    const CMatrix empty;
    const CMatrix nans = M(1, 2, {kNaN, kNaN});
    for (const CMatrix* m : {&empty, &nans}) {
        // -1 cannot be an absolute value, so it marks that no number was found. The infinities
        // below are the starting values that any number would replace.
        EXPECT_EQ(m->GetMaxAbsVal(), -1);
        EXPECT_EQ(m->GetMaxVal(), -kInf);
        EXPECT_EQ(m->GetMinVal(), kInf);
    }
    // NaN stands first and last, so a scan that simply started from the first element would carry
    // it into the result.
    const CMatrix mixed = M(2, 2, {kNaN, -7, 3, kNaN});
    EXPECT_EQ(mixed.GetMaxAbsVal(), 7);
    EXPECT_EQ(mixed.GetMaxVal(), 3);
    EXPECT_EQ(mixed.GetMinVal(), -7);
}

TEST(Matrix, MergeAndRepmat) {
    const CMatrix m = CMatrix::Merge(Seq(2, 1), M(2, 2, {7, 8, 9, 10}), 1);
    EXPECT_SHAPE(m, 2, 3);
    EXPECT_EQ(V(m), (std::vector<double>{1, 2, 7, 8, 9, 10}));
    EXPECT_THROW(CMatrix::Merge(Seq(2, 1), Seq(2, 2), 0), CMy_Assert_Exception);
    EXPECT_THROW(CMatrix::Merge(Seq(2, 1), Seq(3, 1), 1), CMy_Assert_Exception);
    const CMatrix s = CMatrix::Merge(M(1, 2, {1, 2}), M(3, 2, {3, 4, 5, 6, 7, 8}), 0);
    EXPECT_SHAPE(s, 4, 2);
    // Stacking interleaves the two buffers: column 0 is 1 followed by 3 4 5, column 1 is 2
    // followed by 6 7 8. Joining side by side, as above, just puts one buffer after the other.
    EXPECT_EQ(V(s), (std::vector<double>{1, 3, 4, 5, 2, 6, 7, 8}));
    CMatrix a0, b0;
    a0.CreateMatrix(3, 0);
    b0.CreateMatrix(3, 0);
    EXPECT_SHAPE(CMatrix::Merge(a0, b0, 1), 3, 0);

    CMatrix out;
    CMatrix::repmat(M(2, 1, {1, 2}), 2, 3, out);
    EXPECT_SHAPE(out, 4, 3);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(std::vector<double>(out(c), out(c) + 4), (std::vector<double>{1, 2, 1, 2}));
    CMatrix::repmat(M(1, 2, {1, 2}), 2, 2, out);
    EXPECT_EQ(V(out), (std::vector<double>{1, 1, 2, 2, 1, 1, 2, 2}));
    CMatrix src = Seq(2, 2);
    EXPECT_THROW(CMatrix::repmat(src, 2, 2, src), CMy_Assert_Exception);  // one object as both
    EXPECT_EQ(V(src), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_THROW(CMatrix::repmat(src, -1, 2, out), CMy_Assert_Exception);
    // The new side, 2 * 40000 = 80000, fits an int, but 80000 * 80000 elements do not.
    EXPECT_THROW(CMatrix::repmat(src, 40000, 40000, out), CMy_Assert_Exception);
    // No elements, but a row count beyond int: refused, not cut to its low bits.
    CMatrix noCols;
    noCols.CreateMatrix(3, 0);
    // 3 * 1431655766 is 2^32 + 2, whose low 32 bits would pass for 2 rows. The element count is 0
    // and cannot reveal this, so the row count needs its own check.
    EXPECT_THROW(CMatrix::repmat(noCols, 1431655766, 1, out), CMy_Assert_Exception);
    EXPECT_SHAPE(out, 2, 4);
}

TEST(MatrixDiag, DiagonalsAndVectors) {
    const CMatrix a = Seq(3, 4);
    // Positive offsets lie above the main diagonal, negative ones below: offset 1 takes (0, 1),
    // (1, 2) and (2, 3), offset -2 takes (2, 0).
    EXPECT_EQ(V(a.diag(1)), (std::vector<double>{4, 8, 12}));
    EXPECT_EQ(V(a.diag(-2)), (std::vector<double>{3}));
    EXPECT_EQ(V(a.diag(0)), (std::vector<double>{1, 5, 9}));
    // An offset just past the matrix, 4 with four columns or -3 with three rows, gives an empty
    // array and no assertion.
    EXPECT_EQ(a.diag(4).GetSize(), 0);
    EXPECT_EQ(a.diag(-3).GetSize(), 0);
    EXPECT_EQ(V(a.diagk(1)), V(a.diag(1)));
    EXPECT_TRUE(Seq(1, 1).isvector());
    EXPECT_TRUE(Seq(1, 4).isvector());
    EXPECT_TRUE(Seq(4, 1).isvector());
    EXPECT_FALSE(CMatrix().isvector());
    EXPECT_FALSE(a.isvector());
    // Unlike diag, diagk refuses a vector.
    EXPECT_THROW(Seq(1, 4).diagk(0), CMy_Assert_Exception);
}

TEST(MatrixDiag, IntegerHelpers) {
    struct Lin { int a, b, count; std::vector<int> expect; };
    // A count of 1 gives the end value, not the start. From 0 to 10 in 4 values the step is 10/3,
    // and 3.33 and 6.67 become 3 and 6: fractions are cut off, not rounded.
    for (const Lin& c : {Lin{2, 9, 1, {9}}, Lin{0, 3, 4, {0, 1, 2, 3}}, Lin{0, 10, 4, {0, 3, 6, 10}},
                         Lin{5, 2, 4, {5, 4, 3, 2}}, Lin{1, 1, 0, {}}}) {
        CMyArray<int> out;
        linspace(out, c.a, c.b, c.count);
        EXPECT_EQ(V(out), c.expect) << c.a << " " << c.b << " " << c.count;
    }
    CMyArray<int> out;
    EXPECT_THROW(linspace(out, 0, 1, -2), CMy_Assert_Exception);
    CMyArray<int> v;
    for (int x : {3, 5, 4}) v.Add(x);
    // Each result is the next value minus the current one, 5 - 3 and 4 - 5, so it is one shorter
    // than the input; a single value is refused below.
    EXPECT_EQ(V(Diff(v)), (std::vector<int>{2, -1}));
    CMyArray<int> one;
    one.Add(1);
    EXPECT_THROW(Diff(one), CMy_Assert_Exception);
    CMyArray<int> w;
    for (int x : {4, 4, 9}) w.Add(x);
    EXPECT_EQ(V(Max(v, w)), (std::vector<int>{4, 5, 9}));
    EXPECT_THROW(Max(v, one), CMy_Assert_Exception);
}

// Builds the band argument of spdiags: one inner array for each diagonal, in the order of the
// offsets.
CMyArray<CMyArray<double>> Bands(std::vector<std::vector<double>> cols) {
    CMyArray<CMyArray<double>> B;
    for (const auto& c : cols) {
        CMyArray<double> a;
        for (double x : c) a.Add(x);
        B.Add(a);
    }
    return B;
}

CMyArray<int> Ints(std::vector<int> v) {
    CMyArray<int> a;
    for (int x : v) a.Add(x);
    return a;
}

TEST(MatrixDiag, SpdiagsBuilding) {
    // Square: tall layout, position = column.
    CMatrix s = CMatrix::spdiags(Bands({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}), Ints({-1, 0, 1}), 3, 3);
    // Band 0 at offset -1 puts 1 at (1, 0) and 2 at (2, 1); its 3 belongs to no element. Band 2 at
    // offset 1 puts 8 at (0, 1) and 9 at (1, 2), and its leading 7 is passed over.
    EXPECT_EQ(V(s), (std::vector<double>{4, 1, 0, 8, 5, 2, 0, 9, 6}));
    // Wide: position = row.
    CMatrix w = CMatrix::spdiags(Bands({{1, 2}}), Ints({1}), 2, 4);
    // Element (0, 1) takes entry 0 because its row is 0; indexing by column would have taken entry
    // 1.
    EXPECT_EQ(w(0, 1), 1);
    EXPECT_EQ(w(1, 2), 2);
    EXPECT_EQ(w.GetMaxAbsVal(), 2);
    // Offsets outside the matrix change nothing; no offsets give zeros.
    EXPECT_EQ(CMatrix::spdiags(Bands({{1, 2}}), Ints({5}), 2, 3).GetMaxAbsVal(), 0);
    EXPECT_EQ(CMatrix::spdiags(Bands({{1, 2}}), Ints({-2}), 2, 3).GetMaxAbsVal(), 0);
    CMatrix z = CMatrix::spdiags(Bands({}), Ints({}), 2, 3);
    EXPECT_SHAPE(z, 2, 3);
    EXPECT_EQ(z.GetMaxAbsVal(), 0);
    // A repeated offset: the later values win.
    CMatrix rep = CMatrix::spdiags(Bands({{1, 1}, {2, 2}}), Ints({0, 0}), 2, 2);
    EXPECT_EQ(V(rep), (std::vector<double>{2, 0, 0, 2}));
    // Refused before anything is read: too short a first band, too few bands.
    EXPECT_NE(ReportOf([] { CMatrix::spdiags(Bands({{1, 2}}), Ints({0}), 3, 3); }).find(u"band columns"),
              std::u16string::npos) << "its own check, not a read past the band";
    EXPECT_THROW(CMatrix::spdiags(Bands({{1, 2, 3}}), Ints({0, 1}), 3, 3), CMy_Assert_Exception);
    // Extreme offsets are bounded in 64 bits: outside, so nothing changes.
    EXPECT_EQ(CMatrix::spdiags(Bands({{1, 2, 3}}), Ints({INT_MIN}), 3, 3).GetMaxAbsVal(), 0);
    EXPECT_EQ(CMatrix::spdiags(Bands({{1, 2, 3}}), Ints({INT_MAX}), 3, 3).GetMaxAbsVal(), 0);
}

TEST(MatrixDiag, SpdiagsTakingApart) {
    CMatrix up = M(3, 3, {1, 0, 0, 2, 3, 0, 4, 5, 6});
    // Starts with old content, to show that taking apart replaces B and does not append to it.
    CMyArray<CMyArray<double>> B = Bands({{99}});
    CMyArray<int> d;
    CMatrix::spdiags(up, B, d);
    EXPECT_EQ(V(d), (std::vector<int>{0, 1, 2}));
    ASSERT_EQ(B.GetSize(), 3);
    EXPECT_EQ(V(B[0]), (std::vector<double>{1, 3, 6}));
    // Offset 1 holds 2 at (0, 1) and 5 at (1, 2). Entries are placed by column, so entry 0, which
    // has no element, is filled with 0.
    EXPECT_EQ(V(B[1]), (std::vector<double>{0, 2, 5}));
    EXPECT_EQ(CMatrix::spdiags(B, d, 3, 3) == up, 1);

    CMatrix tall;
    tall.CreateMatrix(5, 2);
    tall.SetZero();
    tall(4, 0) = 7;
    tall(0, 1) = 8;
    CMyArray<int> d2;
    CMatrix::spdiags(tall, B, d2);
    // An offset is column minus row: 7 at (4, 0) gives -4 and 8 at (0, 1) gives 1. Diagonals
    // without a non-zero element are left out, and offsets come in ascending order.
    EXPECT_EQ(V(d2), (std::vector<int>{-4, 1}));
    EXPECT_EQ(V(B[0]), (std::vector<double>{7, 0}));
    EXPECT_EQ(V(B[1]), (std::vector<double>{0, 8}));

    EXPECT_THROW(CMatrix::spdiags(tall, B, d2), CMy_Assert_Exception);  // d not empty
    CMyArray<int> d3;
    EXPECT_THROW(CMatrix::spdiags(M(1, 3, {0, 1, 0}), B, d3), CMy_Assert_Exception);  // a vector
    CMatrix zeros;
    zeros.CreateMatrix(2, 2);
    zeros.SetZero();
    CMyArray<int> d4;  // d3 holds the vector's offset now
    EXPECT_NE(ReportOf([&] { CMatrix::spdiags(zeros, B, d4); }).find(u"no non-zero"), std::u16string::npos);
}

// Taking random sparse matrices apart and building them again gives them back.
TEST(MatrixDiagProperty, SpdiagsRoundTrip) {
    const zr_test::TestSeed replay(5489u, 500);
    std::mt19937 rng(replay.Seed());
    // Starts at 2 because taking apart refuses vectors.
    std::uniform_int_distribution<int> dim(2, 9);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int iter = 0; iter < replay.Count(); ++iter) {
        const int m = dim(rng), n = iter % 3 == 0 ? m : dim(rng);  // tall, wide and square
        CMatrix a;
        a.CreateMatrix(m, n);
        a.SetZero();
        for (int i = 0; i < m * n; ++i) {
            // One draw decides both kind and value: below 0.2 it is scaled to -1..1, from there to
            // 0.23 it becomes NaN, and otherwise the element stays 0.
            const double u = unit(rng);
            if (u < 0.2) a.GetMatrixData()[i] = u * 10 - 1;
            else if (u < 0.23) a.GetMatrixData()[i] = kNaN;
        }
        // Set after the random fill, which could overwrite it; a matrix of zeros would be refused.
        a(rng() % m, rng() % n) = 1.5;  // at least one non-zero element
        CMyArray<CMyArray<double>> B;
        // Declared inside the loop because spdiags requires an empty d on entry.
        CMyArray<int> d;
        CMatrix::spdiags(a, B, d);
        const CMatrix back = CMatrix::spdiags(B, d, m, n);
        ASSERT_EQ(back.IsEqualSize(a), 1);
        for (int i = 0; i < m * n; ++i) {
            const double x = a.GetMatrixData()[i], y = back.GetMatrixData()[i];
            // NaN must come back as NaN, which x == y cannot confirm, hence the second test.
            ASSERT_TRUE(x == y || (std::isnan(x) && std::isnan(y)))
                << "iteration " << iter << " (" << m << "x" << n << ") element " << i;
        }
    }
}

}  // namespace
