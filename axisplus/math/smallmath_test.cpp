// Tests of C_Small_Math: smoothing, correlation and regression estimates,
// least squares, the element-wise operations and the constrained solve.
#include "axisplus/math/smallmath.h"

#include <gtest/gtest.h>
#include <lapacke.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

CMyArray<double> A(std::vector<double> v) {
    CMyArray<double> a;
    for (double x : v) a.Add(x);
    return a;
}
// The size test keeps the data pointer of an empty array out of the range constructor.
std::vector<double> V(const CMyArray<double>& a) {
    return a.GetSize() ? std::vector<double>(a.GetData(), a.GetData() + a.GetSize()) : std::vector<double>();
}
std::vector<int> V(const CMyArray<int>& a) {
    return a.GetSize() ? std::vector<int>(a.GetData(), a.GetData() + a.GetSize()) : std::vector<int>();
}
// Rows may differ in length, which the least-squares refusal of uneven rows depends on.
CMyArray<CMyArray<double>> Rows(std::vector<std::vector<double>> rows) {
    CMyArray<CMyArray<double>> out;
    for (auto& r : rows) out.Add(A(r));
    return out;
}
// Takes the values row by row and places them by index, so the literals read like the written
// matrix whatever the storage order. The list must hold rows * cols values.
CMatrix M(int rows, int cols, std::vector<double> rowMajor) {
    CMatrix m(rows, cols, nullptr);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) m(i, j) = rowMajor[i * cols + j];
    return m;
}

TEST(SmallMath, UsableNumbers) {
    // The limits differ in kind: 1e20 itself is accepted, while DBL_MIN itself is refused and
    // twice DBL_MIN accepted. Zero of either sign is the exception below that limit.
    struct {
        double v;
        int usable;
    } cases[] = {{0, 1}, {-0.0, 1}, {1e20, 1}, {-1e20, 1}, {1.0000001e20, 0}, {DBL_MIN, 0}, {-DBL_MIN, 0},
                 {DBL_MIN * 2, 1}, {DBL_MIN / 2, 0}, {kNaN, 0}, {kInf, 0}, {-kInf, 0}};
    for (auto& c : cases) EXPECT_EQ(C_Small_Math::IsUsableNumber(c.v), c.usable) << c.v;
}

TEST(SmallMath, SmoothWindows) {
    // In the second case the window of 5 fits only at the middle, (1 + 2 + 6 + 2 + 1) / 5 = 2.4.
    // Its neighbours shrink to three values, (1 + 2 + 6) / 3 = 3.
    struct {
        std::vector<double> in;
        int n;
        std::vector<double> out;
    } cases[] = {
        {{1, 2, 6, 2, 1}, 3, {1, 3, 10.0 / 3, 3, 1}},
        {{1, 2, 6, 2, 1}, 5, {1, 3, 2.4, 3, 1}},
        {{1, 2, 6, 2, 1}, 1, {1, 2, 6, 2, 1}},
        {{1, 9}, 3, {1, 9}},
        {{1, 2, 6}, 3, {1, 3, 6}},  // the shortest series that is smoothed
        {{}, 3, {}},
        {{0, 3, 0, 3, 0, 3, 0}, 7, {0, 1, 1.2, 9.0 / 7, 1.2, 1, 0}},
    };
    for (auto& c : cases) {
        CMyArray<double> d = A(c.in);
        C_Small_Math::Smooth(d, c.n);
        const std::vector<double> got = V(d);
        ASSERT_EQ(got.size(), c.out.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_DOUBLE_EQ(got[i], c.out[i]) << c.n << " at " << i;
    }
    // These stop at the parity check, zero and the negative even number included.
    for (int even : {4, 0, -2}) {
        CMyArray<double> d = A({1, 2, 3});
        EXPECT_THROW(C_Small_Math::Smooth(d, even), CMy_Assert_Exception) << even;
    }
    // -3 % 2 is -1 in C++, so -3 passes the parity check and is stopped by the n >= 1 check. The
    // series must be untouched after the throw.
    CMyArray<double> d = A({1, 2, 3});
    EXPECT_THROW(C_Small_Math::Smooth(d, -3), CMy_Assert_Exception);
    EXPECT_EQ(V(d), (std::vector<double>{1, 2, 3}));
}

TEST(SmallMath, CorrelationGetYAndSpecY) {
    const C_Small_Math::tCC zero;
    EXPECT_EQ(zero.fMeanX, 0.0);
    EXPECT_EQ(zero.fCorr, 0.0);
    // The squared deviations sum to 2 and 8 and the products to 4, giving a ratio of sqrt(8 / 2) =
    // 2 and a correlation of 1. At 4 the estimate is (4 - 2) * 1 * 2 + 4 = 8.
    C_Small_Math::tCC lin = C_Small_Math::Correlation_Coefficient(A({1, 2, 3}), A({2, 4, 6}));
    EXPECT_DOUBLE_EQ(lin.fMeanX, 2);
    EXPECT_DOUBLE_EQ(lin.fMeanY, 4);
    EXPECT_DOUBLE_EQ(lin.fSigmaRatio, 2);
    EXPECT_DOUBLE_EQ(lin.fCorr, 1);
    EXPECT_DOUBLE_EQ(lin.Get_Y(4), 8);
    // The ratio has no sign, so the direction of a falling series shows only in fCorr.
    const C_Small_Math::tCC falling = C_Small_Math::Correlation_Coefficient(A({1, 2, 3}), A({6, 4, 2}));
    EXPECT_DOUBLE_EQ(falling.fCorr, -1);
    // A constant first series has no slope; both means are still filled in.
    const C_Small_Math::tCC flat = C_Small_Math::Correlation_Coefficient(A({5, 5, 5}), A({1, 2, 9}));
    EXPECT_EQ(flat.fSigmaRatio, 0.0);
    EXPECT_EQ(flat.fCorr, 0.0);
    EXPECT_DOUBLE_EQ(flat.fMeanX, 5);
    EXPECT_DOUBLE_EQ(flat.fMeanY, 4);
    const C_Small_Math::tCC one = C_Small_Math::Correlation_Coefficient(A({3}), A({7}));
    EXPECT_EQ(one.fMeanX, 3.0);
    EXPECT_EQ(one.fMeanY, 7.0);
    EXPECT_EQ(one.fSigmaRatio, 0.0);
    const C_Small_Math::tCC none = C_Small_Math::Correlation_Coefficient(A({}), A({}));
    EXPECT_EQ(none.fMeanY, 0.0);
    EXPECT_THROW(C_Small_Math::Correlation_Coefficient(A({1, 2}), A({1})), CMy_Assert_Exception);

    // One fit: the line through the means with slope sign(corr) * ratio.
    C_Small_Math::tCC noisy = C_Small_Math::Correlation_Coefficient(A({1, 2, 3, 4}), A({1, 3, 2, 5}));
    CMyArray<C_Small_Math::tCC> fits;
    fits.Add(noisy);
    // The means are 2.5 and 2.75 and the ratio is sqrt(8.75 / 5), about 1.323, so this is about
    // 7.38. Get_Y also multiplies by the correlation, about 0.83, and gives 6.6, hence the
    // inequality below.
    const double want = noisy.fMeanY + noisy.fSigmaRatio * (6 - noisy.fMeanX);
    EXPECT_DOUBLE_EQ(C_Small_Math::Spec_Y(fits, A({6}), CMyArray<double>()), want);
    EXPECT_NE(C_Small_Math::Spec_Y(fits, A({6}), CMyArray<double>()), noisy.Get_Y(6));
    // A constant series' fit is skipped: its mean does not enter.
    fits.Add(flat);
    // The 100 and the weight 5 belong to the skipped fit, so the result must equal that of the
    // first fit alone.
    EXPECT_DOUBLE_EQ(C_Small_Math::Spec_Y(fits, A({6, 100}), A({1, 5})), want);
    // Only skipped fits: 0.
    CMyArray<C_Small_Math::tCC> onlyFlat;
    onlyFlat.Add(flat);
    EXPECT_EQ(C_Small_Math::Spec_Y(onlyFlat, A({1}), CMyArray<double>()), 0.0);
    // Refusals: no fit, xs or weights of another count, an unusable sum.
    EXPECT_THROW(C_Small_Math::Spec_Y(CMyArray<C_Small_Math::tCC>(), A({}), CMyArray<double>()), CMy_Assert_Exception);
    // fits holds two entries from here on, so one xs value is a count mismatch even though the
    // second fit would be skipped.
    EXPECT_THROW(C_Small_Math::Spec_Y(fits, A({1}), CMyArray<double>()), CMy_Assert_Exception);
    EXPECT_THROW(C_Small_Math::Spec_Y(fits, A({1, 2}), A({1})), CMy_Assert_Exception);
    // The bad value has to sit at index 0, because index 1 belongs to the skipped fit and its sums
    // are not touched.
    EXPECT_THROW(C_Small_Math::Spec_Y(fits, A({kNaN, 2}), CMyArray<double>()), CMy_Assert_Exception);
    // The value is finite, but the first sum grows to about 1e25 and leaves the usable range.
    EXPECT_THROW(C_Small_Math::Spec_Y(fits, A({1e25, 2}), CMyArray<double>()), CMy_Assert_Exception);
}

TEST(SmallMath, LeastSquareExampleAndRefusals) {
    // -7 can be neither an RMS nor a largest absolute residual, so it shows whether the outputs
    // were written.
    double rms = -7, maxErr = -7;
    const CMyArray<double> x =
        C_Small_Math::Least_Square(Rows({{1, 0}, {0, 1}, {1, 1}}), A({1, 2, 3.3}), CMyArray<double>(), &rms, &maxErr);
    ASSERT_EQ(x.GetSize(), 2);
    // The normal equations are 2u + v = 4.3 and u + 2v = 5.3, so u = 1.1 and v = 2.1. The
    // residuals are 0.1, 0.1 and -0.1, which makes the RMS and the maximum equal.
    EXPECT_NEAR(x[0], 1.1, 1e-12);
    EXPECT_NEAR(x[1], 2.1, 1e-12);
    EXPECT_NEAR(rms, 0.1, 1e-12);
    EXPECT_NEAR(maxErr, 0.1, 1e-12);
    // Null outputs are allowed.
    EXPECT_EQ(C_Small_Math::Least_Square(Rows({{2}}), A({4}), CMyArray<double>(), nullptr, nullptr)[0], 2.0);

    // Fewer rows than unknowns: the box, an empty result, outputs untouched.
    SetMessageBoxCapture(true);
    // Discards what was captured before, so the count below covers this call alone.
    TakeCapturedMessageBoxes();
    rms = maxErr = -7;
    EXPECT_EQ(C_Small_Math::Least_Square(Rows({{1, 2}}), A({1}), CMyArray<double>(), &rms, &maxErr).GetSize(), 0);
    const auto boxes = TakeCapturedMessageBoxes();
    SetMessageBoxCapture(false);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"输入方程数量不足 , 无解 .");
    EXPECT_EQ(rms, -7.0);
    EXPECT_EQ(maxErr, -7.0);

    // Weighted rows: the weight scales the row; the residuals are the rows' own.
    const CMyArray<double> w =
        C_Small_Math::Least_Square(Rows({{1}, {1}}), A({0, 3}), A({1, 2}), &rms, &maxErr);
    EXPECT_NEAR(w[0], 12.0 / 5, 1e-12);  // minimises 1*(u)^2 + 4*(u - 3)^2
    EXPECT_NEAR(maxErr, 12.0 / 5, 1e-12);
    // The residuals at u = 2.4 are 2.4 and -0.6, taken without the weight 2 of the second row.
    EXPECT_NEAR(rms, std::sqrt((2.4 * 2.4 + 0.6 * 0.6) / 2), 1e-12);

    // The refusals in turn: no rows, too few right-hand values, too few weights, a weight of 0,
    // and a row shorter than the first, which is what sets the number of unknowns.
    EXPECT_THROW(C_Small_Math::Least_Square(Rows({}), A({}), CMyArray<double>(), nullptr, nullptr), CMy_Assert_Exception);
    EXPECT_THROW(C_Small_Math::Least_Square(Rows({{1}, {2}}), A({1}), CMyArray<double>(), nullptr, nullptr),
                 CMy_Assert_Exception);
    EXPECT_THROW(C_Small_Math::Least_Square(Rows({{1}, {2}}), A({1, 2}), A({1}), nullptr, nullptr),
                 CMy_Assert_Exception);
    EXPECT_THROW(C_Small_Math::Least_Square(Rows({{1}, {2}}), A({1, 2}), A({1, 0}), nullptr, nullptr),
                 CMy_Assert_Exception);
    EXPECT_THROW(C_Small_Math::Least_Square(Rows({{1, 1}, {2}}), A({1, 2}), CMyArray<double>(), nullptr, nullptr),
                 CMy_Assert_Exception);
    // A singular system gives NaN residuals everywhere: the report.
    EXPECT_THROW(C_Small_Math::Least_Square(Rows({{1, 1}, {1, 1}, {2, 2}}), A({1, 2, 3}), CMyArray<double>(), nullptr,
                                            nullptr),
                 CMy_Assert_Exception);
}

TEST(SmallMath, LeastSquareAgreesWithDgelsOnRandomTallSystems) {
    // The fixed seed makes a failing pass repeatable; the pass number is printed with the failure.
    std::mt19937 gen(5489);
    std::uniform_real_distribution<double> u(-10, 10);
    std::uniform_int_distribution<int> size(1, 6);
    for (int pass = 0; pass < 100; ++pass) {
        // m exceeds n by 3 to 18 rows, so the systems are overdetermined and the too-few-rows box
        // cannot appear.
        const int n = size(gen), m = n + size(gen) * 3;
        std::vector<std::vector<double>> rows(m, std::vector<double>(n));
        // dgels reads the matrix by columns, so one loop fills both layouts with the same numbers.
        std::vector<double> b(m), colMajor(m * n);
        for (int i = 0; i < m; ++i) {
            for (int j = 0; j < n; ++j) colMajor[i + j * m] = rows[i][j] = u(gen);
            b[i] = u(gen);
        }
        // dgels overwrites its right-hand side with the solution in the first n entries, so it
        // gets a copy and b stays intact for Least_Square. It works by an orthogonal factorisation
        // instead of the normal equations, which makes it an independent reference.
        std::vector<double> ref = b;
        ASSERT_EQ(LAPACKE_dgels(LAPACK_COL_MAJOR, 'N', m, n, 1, colMajor.data(), m, ref.data(), m), 0);
        const CMyArray<double> x = C_Small_Math::Least_Square(Rows(rows), A(b), CMyArray<double>(), nullptr, nullptr);
        ASSERT_EQ(x.GetSize(), n);
        // The tolerance is relative for solutions larger than 1 and absolute below that, so values
        // near 0 do not demand impossible precision.
        for (int j = 0; j < n; ++j) EXPECT_NEAR(x[j], ref[j], 1e-10 * std::max(1.0, std::fabs(ref[j]))) << pass;
    }
}

TEST(SmallMath, DiffCrossingsReflectAndDips) {
    CMyArray<double> d = A({1, 4, 9});
    C_Small_Math::Diff(d);
    EXPECT_EQ(V(d), (std::vector<double>{3, 5}));
    CMyArray<double> single = A({2});
    C_Small_Math::Diff(single);
    EXPECT_EQ(single.GetSize(), 0);
    // The difference loop does not run for an empty array; the refusal comes from dropping the
    // last element.
    CMyArray<double> empty;
    EXPECT_THROW(C_Small_Math::Diff(empty), CMy_Assert_Exception);

    // A value equal to the level counts as below it. The step from 0 to 2 reports index 1, and the
    // step from 1 to 3 reports index 3.
    EXPECT_EQ(V(C_Small_Math::Get_Rise_Cross_Index(A({0, 2, 1, 3}), 1)), (std::vector<int>{1, 3}));
    EXPECT_EQ(V(C_Small_Math::Get_Rise_Cross_Index(A({1, 1, 1}), 1)), std::vector<int>{});
    EXPECT_EQ(V(C_Small_Math::Get_Rise_Cross_Index(A({}), 1)), std::vector<int>{});

    CMyArray<double> r = A({1, -2, 0.5});
    C_Small_Math::Reflect(r, 3);
    EXPECT_EQ(V(r), (std::vector<double>{2, 5, 2.5}));

    // In the first case the low is 2 at index 3, and the dip ends at index 7, where 6 exceeds the
    // starting 5: length 7, depth 5 - 2 = 3. In the second the start moves to index 1 because the
    // data rises at once.
    struct {
        std::vector<double> data;
        double hyst;
        int start;
        double length, depth;
    } dips[] = {
        {{5, 4, 3, 2, 3, 4, 5, 6}, 0.5, 0, 7, 3},
        {{0, 1, 2}, 0.5, 1, 1, 0},
        {{3, 2, 1}, 0.5, 0, 2, 0},         // still falling at the end: the depth is the last value's
        {{5, 2, 4, 3}, 0.5, 0, 3, 2},      // a rebound, then a fall by more than the hysteresis
        {{5, 4, 3, 4.1, 2}, 0.5, 0, 4, 0}, // a rebound that does not end the dip
        {{5, 4, 3, 3.5}, 0.5, 0, 2, 0},    // a rise of exactly the hysteresis is no rise
        {{0, 1, 1}, 0.5, -1, 1, 1},        // no sample after the start: no dip
    };
    for (auto& c : dips) {
        double len = -1, depth = -1;
        EXPECT_EQ(C_Small_Math::Find_First_Dip(A(c.data), c.hyst, &len, &depth), c.start);
        // Length and depth are compared for the case without a dip too, where they keep the last
        // working values and not a result.
        EXPECT_DOUBLE_EQ(len, c.length);
        EXPECT_DOUBLE_EQ(depth, c.depth);
    }
    // Two values return before any write, so the -1 markers must survive.
    double len = -1, depth = -1;
    EXPECT_EQ(C_Small_Math::Find_First_Dip(A({1, 2}), 0.5, &len, &depth), -1);
    EXPECT_EQ(len, -1.0);
    EXPECT_EQ(depth, -1.0);
}

// ---- Liner_Solve ----

std::vector<double> Col(const CMatrix& m) { return static_cast<std::vector<double>>(m); }

TEST(LinerSolve, UnitWeightsGiveLeastSquares) {
    CMatrix A = M(3, 2, {1, 0, 0, 1, 1, 1}), Y = M(3, 1, {1, 2, 3.3}), ET = M(1, 3, {1, 1, 1}), EX, X(2, 1, nullptr),
            L;
    C_Small_Math::Liner_Solve(A, Y, ET, EX, X, L);
    EXPECT_NEAR(X(0, 0), 1.1, 1e-12);
    EXPECT_NEAR(X(1, 0), 2.1, 1e-12);
    // The default penalty is written into storage belonging to the view, with the view's own size
    // fields, so EX stays empty.
    EXPECT_EQ(EX.GetMatrixColCount(), 0);  // the caller's matrices keep their shapes
}

TEST(LinerSolve, PenaltyExample) {
    CMatrix A = M(2, 2, {1, 0, 0, 1}), Y = M(2, 1, {2, 4}), ET = M(1, 2, {1, 1}), EX = M(1, 2, {1, 1}),
            X(2, 1, nullptr), L;
    C_Small_Math::Liner_Solve(A, Y, ET, EX, X, L);
    // Each unknown minimises (x - y)^2 + x^2, which is least at y / 2: 2 gives 1 and 4 gives 2.
    EXPECT_NEAR(X(0, 0), 1, 1e-14);
    EXPECT_NEAR(X(1, 0), 2, 1e-14);
}

TEST(LinerSolve, EqualityRowHoldsAndTheMultiplierIsOptimal) {
    // Fit u, v to three rows while u + v = 1 holds exactly.
    CMatrix A = M(4, 2, {1, 0, 0, 1, 1, 2, 1, 1}), Y = M(4, 1, {0.3, 0.9, 2.2, 1}),
            ET = M(4, 1, {1, 2, 0.5, kInf}), EX, X(2, 1, nullptr), L;
    C_Small_Math::Liner_Solve(A, Y, ET, EX, X, L);
    // The exact answer is u = 4/35 and v = 31/35. The row of infinite weight is a border of the
    // system and adds nothing to the weighted squares.
    const double u = X(0, 0), v = X(1, 0);
    EXPECT_NEAR(u + v, 1, 1e-12);
    // Optimality on the constraint: the weighted gradient is parallel to (1, 1).
    const double w[3] = {1, 2, 0.5};
    const double a[3][2] = {{1, 0}, {0, 1}, {1, 2}}, y[3] = {0.3, 0.9, 2.2};
    // g is the gradient of the three finite rows only. On the line u + v = 1 the optimum needs
    // equal components, here both -24/35.
    double g[2] = {0, 0};
    for (int i = 0; i < 3; ++i) {
        const double r = a[i][0] * u + a[i][1] * v - y[i];
        g[0] += 2 * w[i] * r * a[i][0];
        g[1] += 2 * w[i] * r * a[i][1];
    }
    EXPECT_NEAR(g[0], g[1], 1e-10);
    // The multiplier through the solver's own arrays (L is not passed back).
    emxArray_real_T ra{A.GetMatrixData(), new int[2]{4, 2}, 8, 2, false}, ry{Y.GetMatrixData(), new int[2]{4, 1}, 4, 2, false},
        ret{ET.GetMatrixData(), new int[2]{4, 1}, 4, 2, false}, rex{nullptr, new int[2]{0, 0}, 0, 2, false},
        rx{nullptr, new int[2]{0, 0}, 0, 2, false}, rl{nullptr, new int[2]{0, 0}, 0, 2, false};
    // The result arrays start with no storage, so the solver must allocate them. The first three
    // borrow matrix storage and are marked as not freeable.
    MyMathFunction_Linear_Solve::Linear_Solve(&ra, &ry, &ret, &rex, &rx, &rl);
    ASSERT_EQ(rl.size[0], 1);
    ASSERT_EQ(rl.size[1], 1);
    EXPECT_NEAR(rx.data[0], u, 1e-14);
    // Stationarity: 2 H x - 2 F^T W g + C^T lambda = 0, so lambda = -g.
    EXPECT_NEAR(rl.data[0], -g[0], 1e-9);
    ASSERT_EQ(rex.size[1], 2);  // EX got its default in place
    EXPECT_EQ(rex.data[0], 0.0);
    // The flag separates data the solver obtained with malloc from borrowed matrix data. The size
    // arrays came from new[] and need delete[].
    for (emxArray_real_T* r : {&ra, &ry, &ret, &rex, &rx, &rl}) {
        if (r->canFreeData) free(r->data);
        delete[] r->size;
    }
}

TEST(LinerSolve, EmptyWeightsTakeTheFirstRowAndReachTheRankSearch) {
    // Only row 0 counts: 2 [1 1]^T [1 1] is singular, the rank search gives
    // a solution of row 0 (u + v = 2) with the smallest residual.
    CMatrix A = M(2, 2, {1, 1, 1, -1}), Y = M(2, 1, {2, 5}), ET, EX, X(2, 1, nullptr), L;
    C_Small_Math::Liner_Solve(A, Y, ET, EX, X, L);
    EXPECT_TRUE(std::isfinite(X(0, 0)) && std::isfinite(X(1, 0)));
    // Many pairs satisfy the single counted row, so only their sum is checked. Row 1, u - v = 5,
    // has weight 0 and must not pull on the result.
    EXPECT_NEAR(X(0, 0) + X(1, 0), 2, 1e-9);
    EXPECT_EQ(ET.GetMatrixRowCount(), 0);
}

TEST(LinerSolve, ThreeRightHandSidesTogether) {
    CMatrix A = M(3, 2, {1, 0, 0, 1, 1, 1}), Y = M(3, 3, {1, 2, 0, 2, 4, 1, 3.3, 6, 1}), ET = M(3, 1, {1, 1, 1}),
            EX, X(2, 3, nullptr), L;
    C_Small_Math::Liner_Solve(A, Y, ET, EX, X, L);
    for (int q = 0; q < 3; ++q) {
        // Each column is solved again alone with fresh matrices, so agreement shows that the
        // right-hand sides do not influence each other.
        CMatrix Aq = M(3, 2, {1, 0, 0, 1, 1, 1}), Yq = Y.colRange(q, q), Xq(2, 1, nullptr), ETq = M(3, 1, {1, 1, 1}),
                EXq;
        C_Small_Math::Liner_Solve(Aq, Yq, ETq, EXq, Xq, CMatrix());
        EXPECT_NEAR(X(0, q), Xq(0, 0), 1e-13);
        EXPECT_NEAR(X(1, q), Xq(1, 0), 1e-13);
    }
    // The second column, 2, 4, 6, satisfies all three rows exactly with u = 2 and v = 4.
    EXPECT_NEAR(X(0, 1), 2, 1e-12);
    EXPECT_NEAR(X(1, 1), 4, 1e-12);
}

TEST(LinerSolve, MismatchedSizesAreRefusedBeforeAnythingIsRead) {
    // A is 3 x 2, so the accepted sizes are 3 rows of Y, 3 weights, 0 or 2 penalties and 2
    // elements of X. Each case breaks one of them; X is tried both too small and too large.
    struct Case {
        int yRows, etCount, exCount, xCount;
    } cases[] = {{2, 3, 0, 2}, {3, 2, 0, 2}, {3, 3, 1, 2}, {3, 3, 0, 1}, {3, 3, 0, 3}};
    for (const Case& c : cases) {
        CMatrix A = M(3, 2, {1, 0, 0, 1, 1, 1}), Y(c.yRows, 1, nullptr), ET(c.etCount, 1, nullptr),
                EX(1, c.exCount, nullptr), X(c.xCount, 1, nullptr);
        Y.SetZero();
        ET.SetValue(1);
        EX.SetZero();
        // The marker value shows that a refused call has written nothing into X.
        X.SetValue(-9);
        EXPECT_THROW(C_Small_Math::Liner_Solve(A, Y, ET, EX, X, CMatrix()), CMy_Assert_Exception)
            << c.yRows << " " << c.etCount << " " << c.exCount << " " << c.xCount;
        for (double v : Col(X)) EXPECT_EQ(v, -9.0);
    }
}

}  // namespace
