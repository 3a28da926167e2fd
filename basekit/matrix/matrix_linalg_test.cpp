// Tests of CMatrix's linear algebra: the fixed examples, seeded property
// tests with relative tolerances, singular systems, the array products and
// computation on several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "basekit/matrix/densesolve.h"
#include "basekit/matrix/matrix.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "testsupport/testseed.h"

namespace {

const double kInf = INFINITY;

CMatrix M(int rows, int cols, std::vector<double> rowMajor) {
    // Written row by row for readability, stored column by column.
    CMatrix m;
    m.CreateMatrix(rows, cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) m(r, c) = rowMajor[r * cols + c];
    return m;
}

CMatrix Random(std::mt19937& rng, int rows, int cols) {
    std::uniform_real_distribution<double> u(-1, 1);
    CMatrix m;
    m.CreateMatrix(rows, cols);
    for (int i = 0; i < rows * cols; ++i) m.GetMatrixData()[i] = u(rng);
    return m;
}

// rows x cols of rank k (a product of random rows x k and k x cols factors).
CMatrix RandomOfRank(std::mt19937& rng, int rows, int cols, int k) { return Random(rng, rows, k) * Random(rng, k, cols); }

// Largest absolute difference relative to the scale of expect (at least 1).
double RelErr(const CMatrix& got, const CMatrix& expect) {
    EXPECT_EQ(got.IsEqualSize(expect), 1);
    return (got - expect).GetMaxAbsVal() / std::max(1.0, expect.GetMaxAbsVal());
}

bool AllNonFinite(const CMatrix& m) { return !CMatrix::IsAllFinite(m); }

TEST(MatrixLinalg, Products) {
    const CMatrix a = M(2, 3, {1, 2, 3, 4, 5, 6});
    const CMatrix p = a * M(3, 2, {1, 0, 0, 1, 1, 1});
    EXPECT_EQ(p == M(2, 2, {4, 5, 10, 11}), 1);
    EXPECT_THROW(a * a, CMy_Assert_Exception);
    CMatrix l, r;
    l.CreateMatrix(2, 0);
    r.CreateMatrix(0, 3);
    const CMatrix z = l * r;
    EXPECT_EQ(z == M(2, 3, {0, 0, 0, 0, 0, 0}), 1);
    EXPECT_EQ((r * M(3, 1, {1, 2, 3})).GetMatrixRowCount(), 0);

    std::vector<double> v3 = {1, 1, 1}, v2 = {1, 1};
    EXPECT_EQ(a * v3 == M(2, 1, {6, 15}), 1);
    EXPECT_THROW(a * v2, CMy_Assert_Exception);
    EXPECT_EQ(a * M(3, 1, {1, 1, 1}) == M(2, 1, {6, 15}), 1);  // the vector route of the matrix product
}

TEST(MatrixLinalg, ArrayProductsKeepEarlierResults) {
    const zr_test::TestSeed replay(5489u, 1);
    std::mt19937 rng(replay.Seed());
    const CMatrix A = Random(rng, 3, 3);
    CMyArray<CMatrix> in, out;
    in.Add(Random(rng, 2, 3));
    in.Add(Random(rng, 4, 3));
    A.ArrayMul(in, out);
    ASSERT_EQ(out.GetSize(), 2);
    EXPECT_EQ(out[0] == in[0] * A, 1);
    EXPECT_EQ(out[1] == in[1] * A, 1);

    in[1] = Random(rng, 4, 2);
    CMyArray<CMatrix> out2;
    out2.Add(CMatrix());
    out2.Add(M(1, 1, {42}));
    EXPECT_THROW(A.ArrayMul(in, out2), CMy_Assert_Exception);
    EXPECT_EQ(out2[0] == in[0] * A, 1);
    EXPECT_EQ(out2[1] == M(1, 1, {42}), 1);  // not reached: unchanged

    CMyArray<CMatrix> cols;
    cols.Add(Random(rng, 3, 1));
    cols.Add(Random(rng, 3, 5));
    cols.Add(Random(rng, 2, 2));
    CMyArray<CMatrix> out3;
    EXPECT_THROW(A.MulArray(cols, out3), CMy_Assert_Exception);
    ASSERT_EQ(out3.GetSize(), 3);
    EXPECT_EQ(out3[0] == A * cols[0], 1);
    EXPECT_EQ(out3[1] == A * cols[1], 1);

    // One array as input and output, or the matrix inside the output array: refused, nothing changed.
    CMyArray<CMatrix> same;
    same.Add(A);
    EXPECT_THROW(A.MulArray(same, same), CMy_Assert_Exception);
    EXPECT_THROW(A.ArrayMul(same, same), CMy_Assert_Exception);
    EXPECT_THROW(same[0].MulArray(cols, same), CMy_Assert_Exception);
    EXPECT_EQ(same.GetSize(), 1);
    EXPECT_EQ(same[0] == A, 1);
}

TEST(MatrixLinalg, InverseAndDeterminant) {
    const CMatrix inv = M(2, 2, {4, 7, 2, 6}).GetInvertMatrix();
    EXPECT_LT(RelErr(inv, M(2, 2, {0.6, -0.7, -0.2, 0.4})), 1e-15);
    const std::u16string squareReport = [] {
        CVCDumpMessage::m_cErrorMsg.Empty();
        EXPECT_THROW(M(2, 3, {1, 2, 3, 4, 5, 6}).GetInvertMatrix(), CMy_Assert_Exception);
        return CVCDumpMessage::m_cErrorMsg.str();
    }();
    CVCDumpMessage::m_cErrorMsg.Empty();
    EXPECT_THROW(CMatrix().GetInvertMatrix(), CMy_Assert_Exception);
    EXPECT_NE(CVCDumpMessage::m_cErrorMsg.str(), squareReport);  // the second check
    // Singular: the substitution's infinities or NaN, never a silent result.
    EXPECT_TRUE(AllNonFinite(M(2, 2, {1, 2, 2, 4}).GetInvertMatrix()));

    EXPECT_EQ(M(2, 2, {0, 1, 1, 0}).GetDet(), -1);
    EXPECT_EQ(M(2, 2, {1, 2, 2, 4}).GetDet(), 0);
    EXPECT_EQ(CMatrix().GetDet(), 1);
    EXPECT_THROW(M(1, 2, {1, 2}).GetDet(), CMy_Assert_Exception);
}

TEST(MatrixLinalg, Divisions) {
    const CMatrix x = M(2, 1, {1, 2}).LeftDiv(M(2, 2, {2, 0, 0, 4}));
    EXPECT_EQ(x == M(2, 1, {0.5, 0.5}), 1);
    // Tall full rank: the least-squares solution of a consistent system is exact.
    const CMatrix m = M(3, 2, {1, 0, 0, 1, 1, 1});
    const CMatrix ls = M(3, 1, {1, 2, 3}).LeftDiv(m);
    EXPECT_LT(RelErr(ls, M(2, 1, {1, 2})), 1e-14);

    EXPECT_EQ(M(1, 2, {2, 8}).RightDiv(M(2, 2, {2, 0, 0, 4})) == M(1, 2, {1, 2}), 1);
    EXPECT_THROW(M(1, 2, {2, 8}).RightDiv(M(2, 3, {1, 0, 0, 0, 1, 0})), CMy_Assert_Exception);
    EXPECT_THROW(M(3, 1, {1, 2, 3}).LeftDiv(M(2, 2, {1, 0, 0, 1})), CMy_Assert_Exception);
    CMatrix noCols;
    noCols.CreateMatrix(2, 0);
    EXPECT_THROW(M(2, 1, {1, 2}).LeftDiv(noCols), CMy_Assert_Exception);
    EXPECT_THROW(noCols.LeftDiv(M(2, 2, {1, 0, 0, 1})), CMy_Assert_Exception);

    // Singular square systems: non-finite entries, never the untouched right-hand side.
    const CMatrix sing = M(2, 2, {1, 2, 2, 4});
    EXPECT_TRUE(AllNonFinite(M(2, 1, {1, 1}).LeftDiv(sing)));
    EXPECT_TRUE(AllNonFinite(M(1, 2, {1, 1}).RightDiv(sing)));
    // A zero non-square system has rank 0: the basic solution is 0, not 0/0.
    EXPECT_EQ(M(3, 1, {1, 2, 3}).LeftDiv(M(3, 2, {0, 0, 0, 0, 0, 0})) == M(2, 1, {0, 0}), 1);
}

TEST(MatrixLinalg, SvdPinvNorm) {
    EXPECT_EQ(M(2, 3, {1, 2, 3, 4, 5, 6}).GetPInv().GetMatrixRowCount(), 3);
    EXPECT_EQ(M(2, 2, {1, 0, 0, 0}).GetPInv() == M(2, 2, {1, 0, 0, 0}), 1);
    const CMatrix a = M(3, 2, {1, 2, 3, 4, 5, 6});
    const CStaticArray<CMatrix, 3> usv = a.GetSvd();
    EXPECT_EQ(usv.GetAt(0).IsEqualSize(CMatrix::eye(3)), 1);
    EXPECT_EQ(usv.GetAt(1).IsEqualSize(a), 1);
    EXPECT_EQ(usv.GetAt(2).IsEqualSize(CMatrix::eye(2)), 1);
    EXPECT_LT(RelErr(usv.GetAt(0) * usv.GetAt(1) * usv.GetAt(2).GetTransPos(), a), 1e-14);
    EXPECT_GE(usv.GetAt(1)(0, 0), usv.GetAt(1)(1, 1));
    EXPECT_GE(usv.GetAt(1)(1, 1), 0);

    // Outside the decomposition's domain: refused.
    CMatrix bad = a;
    bad(1, 1) = NAN;
    EXPECT_THROW(bad.GetSvd(), CMy_Assert_Exception);
    EXPECT_THROW(bad.GetPInv(), CMy_Assert_Exception);
    bad(1, 1) = kInf;
    EXPECT_THROW(bad.Norm(2), CMy_Assert_Exception);
    EXPECT_THROW(CMatrix().GetSvd(), CMy_Assert_Exception);
    EXPECT_THROW(CMatrix().GetPInv(), CMy_Assert_Exception);

    struct NormCase { CMatrix m; double p, expect; };
    const CMatrix v = M(1, 2, {3, -4}), sq = M(2, 2, {1, -2, 3, 4});
    const NormCase cases[] = {
        {v, 2, 5}, {v, 1, 7}, {v, kInf, 4}, {v, -kInf, 3}, {v.GetTransPos(), 2, 5}, {v, 3, std::cbrt(91.0)},
        {sq, 1, 6}, {sq, kInf, 7}, {sq, -1, 30}, {CMatrix(), 3, 0}, {CMatrix(), -7, 0},
    };
    for (const NormCase& c : cases) EXPECT_NEAR(c.m.Norm(c.p), c.expect, 1e-14) << "p " << c.p;
    EXPECT_NEAR(sq.Norm(2), std::sqrt((30 + std::sqrt(500.0)) / 2), 1e-14);  // from the eigenvalues of A^T A
    for (double p : {0.0, -1.0, (double)NAN}) EXPECT_THROW(v.Norm(p), CMy_Assert_Exception) << p;
    EXPECT_THROW(sq.Norm(3), CMy_Assert_Exception);
    EXPECT_THROW(sq.Norm(-kInf), CMy_Assert_Exception);
}

// ---- Seeded property tests.

TEST(MatrixLinalgProperty, InverseAndDeterminant) {
    const zr_test::TestSeed replay(5489u, 200);
    std::mt19937 rng(replay.Seed());
    for (int iter = 0; iter < replay.Count(); ++iter) {
        const int n = 1 + static_cast<int>(rng() % 12);
        CMatrix a = Random(rng, n, n) + CMatrix::eye(n) * static_cast<double>(n);  // well conditioned
        EXPECT_LT(RelErr(a * a.GetInvertMatrix(), CMatrix::eye(n)), 1e-12) << "iteration " << iter;

        // det(P T) = sign(P) * prod(diag(T)).
        CMatrix t = Random(rng, n, n);
        double expect = 1;
        for (int r = 0; r < n; ++r) {
            for (int c = 0; c < r; ++c) t(r, c) = 0;
            expect *= t(r, r);
        }
        std::vector<int> perm(n);
        for (int i = 0; i < n; ++i) perm[i] = i;
        std::shuffle(perm.begin(), perm.end(), rng);
        CMatrix p;
        p.CreateMatrix(n, n);
        p.SetZero();
        for (int i = 0; i < n; ++i) p(i, perm[i]) = 1;
        std::vector<bool> seen(n);
        for (int i = 0; i < n; ++i) {  // sign from the cycle lengths
            if (seen[i]) continue;
            int len = 0;
            for (int j = i; !seen[j]; j = perm[j]) seen[j] = true, ++len;
            if (len % 2 == 0) expect = -expect;
        }
        EXPECT_NEAR((p * t).GetDet(), expect, 1e-12 * std::max(1.0, std::fabs(expect)))
            << "iteration " << iter;
    }
}

TEST(MatrixLinalgProperty, SvdAndPseudoInverse) {
    const zr_test::TestSeed replay(5489u, 150);
    std::mt19937 rng(replay.Seed() + 1);
    for (int iter = 0; iter < replay.Count(); ++iter) {
        const int r = 1 + static_cast<int>(rng() % 9), c = 1 + static_cast<int>(rng() % 9);
        const int k = 1 + static_cast<int>(rng() % std::min(r, c));
        const CMatrix a = iter % 2 ? Random(rng, r, c) : RandomOfRank(rng, r, c, k);
        const CStaticArray<CMatrix, 3> usv = a.GetSvd();
        const CMatrix &U = usv.GetAt(0), &S = usv.GetAt(1), &V = usv.GetAt(2);
        ASSERT_LT(RelErr(U * S * V.GetTransPos(), a), 1e-13) << "iteration " << iter;
        ASSERT_LT(RelErr(U.GetTransPos() * U, CMatrix::eye(r)), 1e-13);
        ASSERT_LT(RelErr(V.GetTransPos() * V, CMatrix::eye(c)), 1e-13);
        for (int i = 0; i < std::min(r, c); ++i) {
            ASSERT_GE(S(i, i), 0);
            if (i > 0) {
                ASSERT_LE(S(i, i), S(i - 1, i - 1));
            }
        }

        // The four Penrose conditions, with a tolerance that grows with the
        // condition (largest over smallest singular value taking part).
        const CMatrix P = a.GetPInv();
        double smallest = S(0, 0);
        for (int i = 0; i < std::min(r, c); ++i) {
            if (S(i, i) > std::max(r, c) * S(0, 0) * 2.220446049250313e-16) smallest = S(i, i);
        }
        const double kappa = S(0, 0) / smallest, tol = 1e-14 * std::max(1.0, kappa * kappa);
        const CMatrix ap = a * P, pa = P * a;
        ASSERT_LT(RelErr(a * P * a, a), tol) << "iteration " << iter;
        ASSERT_LT(RelErr(P * a * P, P), tol) << "iteration " << iter;
        ASSERT_LT(RelErr(ap.GetTransPos(), ap), tol) << "iteration " << iter;
        ASSERT_LT(RelErr(pa.GetTransPos(), pa), tol) << "iteration " << iter;
    }
}

// Numerical rank from the singular values.
int Rank(const CMatrix& a) {
    const CMyArray<double> s = a.GetSvd().GetAt(1).diag(0);
    const double tol = std::max(a.GetMatrixRowCount(), a.GetMatrixColCount()) * s[0] * 1e-13;
    int k = 0;
    for (int i = 0; i < s.GetSize(); ++i) k += s[i] > tol;
    return k;
}

TEST(MatrixLinalgProperty, LeftAndRightDivision) {
    const zr_test::TestSeed replay(5489u, 150);
    std::mt19937 rng(replay.Seed() + 2);
    for (int iter = 0; iter < replay.Count(); ++iter) {
        // Full-rank tall systems: the normal-equation solution.
        const int n = 1 + static_cast<int>(rng() % 6), r = n + 1 + static_cast<int>(rng() % 8);
        const int nrhs = 1 + static_cast<int>(rng() % 3);
        const CMatrix m = Random(rng, r, n), b = Random(rng, r, nrhs);
        const CMatrix x = b.LeftDiv(m);
        const CMatrix mt = m.GetTransPos();
        const CMatrix normal = (mt * m).GetInvertMatrix() * (mt * b);
        ASSERT_LT(RelErr(x, normal), 1e-10) << "iteration " << iter;
        // RightDiv agrees with the transposed LeftDiv.
        const CMatrix bt = b.GetTransPos();
        ASSERT_LT(RelErr(bt.RightDiv(mt), x.GetTransPos()), 1e-12);

        // Rank-deficient and wide systems: at most rank non-zero components,
        // and a residual as small as the pseudo-inverse's (the least).
        const int rows = 2 + static_cast<int>(rng() % 7), cols = 2 + static_cast<int>(rng() % 7);
        if (rows == cols) continue;
        const int k = 1 + static_cast<int>(rng() % (std::min(rows, cols) - (rows < cols ? 0 : 1)));
        const CMatrix md = RandomOfRank(rng, rows, cols, k), bd = Random(rng, rows, 1);
        const CMatrix xd = bd.LeftDiv(md);
        int nonZero = 0;
        for (int i = 0; i < cols; ++i) nonZero += xd(i, 0) != 0;
        ASSERT_LE(nonZero, Rank(md)) << "iteration " << iter;
        const double res = (md * xd - bd).Norm(2), best = (md * (md.GetPInv() * bd) - bd).Norm(2);
        ASSERT_LE(res, best * (1 + 1e-8) + 1e-10) << "iteration " << iter;
        ASSERT_LT(RelErr(bd.GetTransPos().RightDiv(md.GetTransPos()), xd.GetTransPos()), 1e-12);
    }
}

// Threads compute inverses and products of their own matrices and get what
// one thread gets (single-threaded BLAS, no shared state).
TEST(MatrixLinalgThreads, EightThreadsMatchOneThread) {
    const zr_test::TestSeed replay(5489u, 1);
    std::mt19937 rng(replay.Seed());
    constexpr int kThreads = 8, kPerThread = 40;
    std::vector<std::vector<CMatrix>> inputs(kThreads);
    for (auto& list : inputs)
        for (int i = 0; i < kPerThread; ++i) list.push_back(Random(rng, 6 + i % 20, 6 + i % 20) + CMatrix::eye(6 + i % 20) * 8.0);
    auto work = [](const std::vector<CMatrix>& list) {
        std::vector<CMatrix> out;
        for (const CMatrix& a : list) {
            out.push_back(a.GetInvertMatrix());
            out.push_back(a * a);
            out.push_back(M(1, 1, {a.GetDet()}));
        }
        return out;
    };
    std::vector<std::vector<CMatrix>> single(kThreads), parallel(kThreads);
    for (int t = 0; t < kThreads; ++t) single[t] = work(inputs[t]);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back([&, t] { parallel[t] = work(inputs[t]); });
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(parallel[t].size(), single[t].size());
        for (size_t i = 0; i < single[t].size(); ++i) EXPECT_EQ(parallel[t][i] == single[t][i], 1) << t << " " << i;
    }
}

}  // namespace

// The two-step pivoted QR solve gives bit for bit the one-step solve, for
// tall, square and wide systems, rank-deficient and zero ones, one and
// several right-hand sides, each set solved twice on the same factors.
TEST(MatrixLinalg, FactoredQrSolveEqualsTheOneStepSolve) {
    std::mt19937 g(5489u);
    std::uniform_real_distribution<double> u(-1, 1);
    struct Case {
        int m, n, nrhs;
        int deficient;  // 1: the last column copies the first; 2: all zero
    };
    const Case cases[] = {{3, 3, 1, 0}, {6, 3, 1, 0}, {3, 5, 2, 0}, {7, 4, 3, 1}, {4, 4, 1, 1}, {3, 3, 2, 2}, {5, 2, 0, 0}};
    for (const Case& c : cases) {
        std::vector<double> A(static_cast<size_t>(c.m) * c.n);
        for (double& a : A) a = c.deficient == 2 ? 0.0 : u(g);
        if (c.deficient == 1)
            for (int i = 0; i < c.m; ++i) A[i + static_cast<size_t>(c.m) * (c.n - 1)] = A[i];
        const ZrRankRule rule{1e-12 * std::max(c.m, c.n), false};
        ZrDenseQrpFactors f;
        ZrDenseQrpFactor(c.m, c.n, A.data(), c.nrhs, rule, &f);
        for (int round = 0; round < 2; ++round) {
            std::vector<double> B(static_cast<size_t>(c.m) * c.nrhs);
            for (double& b : B) b = u(g);
            std::vector<double> once(static_cast<size_t>(c.n) * c.nrhs + 1, -7.0), twice = once;
            const int r1 = ZrDenseQrpSolve(c.m, c.n, A.data(), c.nrhs, B.data(), rule, once.data());
            const int r2 = ZrDenseQrpSolveFactored(f, B.data(), twice.data());
            EXPECT_EQ(r1, r2) << c.m << " x " << c.n;
            EXPECT_EQ(r1, c.deficient == 2 ? 0 : std::min(c.m, c.n) - (c.deficient == 1 ? 1 : 0));
            for (size_t i = 0; i < once.size(); ++i) EXPECT_EQ(once[i], twice[i]) << c.m << " x " << c.n << ", " << i;
        }
    }
}

// The rank and pseudo-inverse bounds at their exact values: a diagonal
// entry t beside 1 in a 3 x 2 matrix, with the bound max(3, 2) x 1 x eps.
// The division keeps t when it is at least the bound; the pseudo-inverse
// keeps it only when it is greater.
TEST(MatrixLinalg, RankAndPseudoInverseBoundsAtTheirValues) {
    const double eps = 2.220446049250313e-16;
    const struct {
        double t;
        bool divisionKeeps, pinvKeeps;
    } cases[] = {
        {2.5 * eps, false, false},
        {3 * eps, true, false},
        {4 * eps, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t / eps);
        const CMatrix m = M(3, 2, {1, 0, 0, c.t, 0, 0});
        const CMatrix x = M(3, 1, {0, c.t, 0}).LeftDiv(m);
        EXPECT_EQ(x == M(2, 1, {0, c.divisionKeeps ? 1.0 : 0.0}), 1) << x(0, 0) << " " << x(1, 0);
        const CMatrix p = m.GetPInv();
        EXPECT_EQ(p == M(2, 3, {1, 0, 0, 0, c.pinvKeeps ? 1 / c.t : 0.0, 0}), 1) << p(1, 1);
    }
}
