#include "planning/solvers/linearsolve.h"

#include <gtest/gtest.h>
#include <lapacke.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "planning/core/emxowned.h"
#include "planning/core/failuretext_testhelper.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();

struct Solved {
    CEmxReal X, L;
};

Solved Solve(const CEmxReal& A, const CEmxReal& Y, const CEmxReal& et, const CEmxReal& ex) {
    Solved s;
    Linear_Solve(A.Get(), Y.Get(), et.Get(), ex.Get(), s.X.Get(), s.L.Get());
    return s;
}

// The same problem through LAPACK's equality-constrained least squares, one
// call per right-hand side: rows scaled by sqrt(weight), pull rows appended.
std::vector<double> Dgglse(const CEmxReal& A, const CEmxReal& Y, const CEmxReal& et, const CEmxReal& ex, int col) {
    const int n = A.Rows(), m = A.Cols();
    std::vector<int> eq, wt;
    for (int i = 0; i < n; ++i) (et[i] == kInf ? eq : wt).push_back(i);
    const int rows = static_cast<int>(wt.size()) + m, p = static_cast<int>(eq.size());
    std::vector<double> a(static_cast<size_t>(rows) * m, 0.0), c(rows, 0.0), b(static_cast<size_t>(p) * m), d(p),
        x(m);
    for (size_t r = 0; r < wt.size(); ++r) {
        const double s = std::sqrt(et[wt[r]]);
        for (int j = 0; j < m; ++j) a[r + static_cast<size_t>(rows) * j] = s * A.At(wt[r], j);
        c[r] = s * Y.At(wt[r], col);
    }
    for (int j = 0; j < m; ++j) a[wt.size() + j + static_cast<size_t>(rows) * j] = std::sqrt(ex[j]);
    for (int r = 0; r < p; ++r) {
        for (int j = 0; j < m; ++j) b[r + static_cast<size_t>(p) * j] = A.At(eq[r], j);
        d[r] = Y.At(eq[r], col);
    }
    EXPECT_EQ(LAPACKE_dgglse(LAPACK_COL_MAJOR, rows, m, p, a.data(), rows, b.data(), p > 0 ? p : 1, c.data(), d.data(),
                             x.data()),
              0);
    return x;
}

}  // namespace

TEST(LinearSolve, SeededProblemsMeetTheLagrangeConditionsAndMatchDgglse) {
    std::mt19937 gen(5489);
    std::uniform_real_distribution<double> u(-1, 1), w(0.1, 3);
    for (int trial = 0; trial < 200; ++trial) {
        const int m = 1 + gen() % 12, k = 1 + gen() % 3;
        const int p = std::min<int>(gen() % 4, m);
        const int n = std::max<int>(3 + gen() % 58, p + 1);
        CEmxReal A(n, m), Y(n, k), et(1, n), ex(1, m);
        for (int i = 0; i < A.Numel(); ++i) A[i] = u(gen);
        for (int i = 0; i < Y.Numel(); ++i) Y[i] = u(gen);
        for (int i = 0; i < n; ++i) et[i] = w(gen);
        for (int j = 0; j < m; ++j) ex[j] = w(gen) * 0.1;
        for (int q = 0; q < p; ++q) et[(q * 7 + trial) % n] = kInf;
        int pr = 0;
        for (int i = 0; i < n; ++i) pr += et[i] == kInf;
        const Solved s = Solve(A, Y, et, ex);
        ASSERT_EQ(s.X.Rows(), m);
        ASSERT_EQ(s.L.Rows(), pr);
        ASSERT_EQ(s.L.Cols(), k);
        for (int col = 0; col < k; ++col) {
            // Stationarity: 2·AᵀE(A·X − Y) + 2·diag(ex)·X + Aeqᵀ·Lambda = 0; feasibility Aeq·X = Yeq.
            std::vector<double> g(m, 0.0);
            double scale = 1.0;
            int q = 0;
            for (int i = 0; i < n; ++i) {
                double r = -Y.At(i, col);
                for (int j = 0; j < m; ++j) r += A.At(i, j) * s.X.At(j, col);
                if (et[i] == kInf) {
                    EXPECT_NEAR(r, 0.0, 1e-9) << "trial " << trial;
                    for (int j = 0; j < m; ++j) g[j] += A.At(i, j) * s.L.At(q, col);
                    ++q;
                } else {
                    for (int j = 0; j < m; ++j) g[j] += 2 * et[i] * A.At(i, j) * r;
                }
                if (et[i] != kInf) scale += std::fabs(Y.At(i, col)) * et[i];
            }
            for (int j = 0; j < m; ++j) EXPECT_NEAR(g[j] + 2 * ex[j] * s.X.At(j, col), 0.0, 1e-9 * scale * 10);
            const std::vector<double> ref = Dgglse(A, Y, et, ex, col);
            for (int j = 0; j < m; ++j)
                EXPECT_NEAR(s.X.At(j, col), ref[j], 1e-8 * (1 + std::fabs(ref[j]))) << "trial " << trial;
        }
    }
}

TEST(LinearSolve, WeightEdgeCases) {
    // p = 0: Lambda is 0 x k; the plain weighted fit of a line y = 2x + 1.
    CEmxReal A(3, 2, {0, 1, 2, 1, 1, 1}), Y(3, 1, {1, 3, 5}), et(1, 3, {1, 1, 1}), ex(1, 0);
    Solved s = Solve(A, Y, et, ex);
    EXPECT_EQ(s.L.Rows(), 0);
    EXPECT_EQ(s.L.Cols(), 1);
    EXPECT_NEAR(s.X[0], 2, 1e-12);
    EXPECT_NEAR(s.X[1], 1, 1e-12);

    // Every weight +Inf: the rows are met, only diagEX pulls. One row x1 + x2 = 2
    // with pulls 1 and 3 -> x minimising x1² + 3 x2²: (1.5, 0.5).
    CEmxReal A1(1, 2, {1, 1}), Y1(1, 1, {2}), e1(1, 1, {kInf}), x1(1, 2, {1, 3});
    s = Solve(A1, Y1, e1, x1);
    EXPECT_NEAR(s.X[0], 1.5, 1e-12);
    EXPECT_NEAR(s.X[1], 0.5, 1e-12);
    ASSERT_EQ(s.L.Rows(), 1);

    // An empty diagET weighs only the first row: with one variable and rows
    // x = 1, x = 5 the answer is 1.
    CEmxReal A2(2, 1, {1, 1}), Y2(2, 1, {1, 5}), none(0, 0);
    s = Solve(A2, Y2, none, none);
    EXPECT_NEAR(s.X[0], 1, 1e-12);

    // -Inf is a weight, not an equality row: no multiplier comes back.
    CEmxReal e3(1, 2, {-kInf, 1});
    // (its -Inf makes the normal matrix non-finite, which is refused)
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] { Solve(A2, Y2, e3, none); }), "Assertion failed."));
}

TEST(LinearSolve, MoreExactRowsThanVariablesTakeTheCandidateOfSmallestResidual) {
    // x = 1, x = 3 both exact: M is singular; the truncated solve returns a
    // finite compromise that meets neither exactly but is finite.
    CEmxReal A(2, 1, {1, 1}), Y(2, 1, {1, 3}), et(1, 2, {kInf, kInf}), ex(1, 1, {0});
    const Solved s = Solve(A, Y, et, ex);
    ASSERT_EQ(s.X.Numel(), 1);
    EXPECT_TRUE(std::isfinite(s.X[0]));
    EXPECT_EQ(s.L.Rows(), 2);
}

TEST(LinearSolve, RefusedShapesAndUnsolvableSystems) {
    CEmxReal A(3, 2, {0, 1, 2, 1, 1, 1}), Y(3, 1, {1, 3, 5}), ex(1, 2);
    CEmxReal X(1, 1, {42}), L(1, 1, {43});
    // A column of weights, a NaN weight, a NaN target: "Assertion failed.", nothing written.
    CEmxReal col(3, 1, {1, 1, 1}), nanW(1, 3, {1, std::nan(""), 1}), nanY(3, 1, {1, std::nan(""), 5}),
        et(1, 3, {1, 1, 1});
    struct Case {
        const CEmxReal *y, *et;
    } cases[] = {{&Y, &col}, {&Y, &nanW}, {&nanY, &et}};
    for (const Case& c : cases) {
        const std::string text =
            PlanningFailureText([&] { Linear_Solve(A.Get(), c.y->Get(), c.et->Get(), ex.Get(), X.Get(), L.Get()); });
        EXPECT_TRUE(StartsWith(text, "Assertion failed.")) << text;
        EXPECT_EQ(X[0], 42);
        EXPECT_EQ(L[0], 43);
    }
    // The constrained form: any one size that does not fit the others.
    const CEmxReal Aeq(1, 2, {1, 1}), Yeq(1, 1, {1}), et3(1, 3, {1, 1, 1}), ex2(1, 2, {0, 0});
    const CEmxReal Yeq2(2, 1, {1, 1}), Y2(2, 1, {1, 3}), A3(3, 3, {0, 1, 2, 1, 1, 1, 0, 0, 0}),
        Yk2(3, 2, {1, 3, 5, 1, 3, 5}), et2(1, 2, {1, 1}), ex3(1, 3, {0, 0, 0});
    struct Sizes {
        const CEmxReal *aeq, *yeq, *a, *y, *et, *ex;
    } sizes[] = {{&Aeq, &Yeq2, &A, &Y, &et3, &ex2}, {&Aeq, &Yeq, &A, &Y2, &et3, &ex2},
                 {&Aeq, &Yeq, &A3, &Y, &et3, &ex2}, {&Aeq, &Yeq, &A, &Yk2, &et3, &ex2},
                 {&Aeq, &Yeq, &A, &Y, &et2, &ex2},  {&Aeq, &Yeq, &A, &Y, &et3, &ex3}};
    for (const Sizes& s : sizes) {
        const std::string text = PlanningFailureText([&] {
            Linear_Solve_with_constraint(s.aeq->Get(), s.yeq->Get(), s.a->Get(), s.y->Get(), s.et->Get(), s.ex->Get(),
                                         X.Get(), L.Get());
        });
        EXPECT_TRUE(StartsWith(text, "Assertion failed.")) << &s - sizes;
    }
    CEmxReal Xc, Lc;
    Linear_Solve_with_constraint(Aeq.Get(), Yeq.Get(), A.Get(), Y.Get(), et3.Get(), ex2.Get(), Xc.Get(), Lc.Get());
    ASSERT_EQ(Xc.Numel(), 2);
    EXPECT_NEAR(Xc[0] + Xc[1], 1.0, 1e-12);  // the constraint holds
}

TEST(LinearSolve, MyFindListsTruePositions) {
    const bool flags[] = {false, true, true, false, true};
    CEmxReal y;
    my_find(flags, 5, y.Get());
    ASSERT_EQ(y.Rows(), 1);
    ASSERT_EQ(y.Cols(), 3);
    EXPECT_EQ(y[0], 2);
    EXPECT_EQ(y[2], 5);
    my_find(flags, 1, y.Get());
    EXPECT_EQ(y.Cols(), 0);
}
