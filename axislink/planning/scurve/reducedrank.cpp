#include "axislink/planning/scurve/reducedrank.h"

#include <cmath>
#include <limits>

#include "axislink/planning/core/smalllinalg.h"
#include "basekit/system/vcdumpmessage.h"

namespace {

constexpr double kEps = 2.220446049250313e-16;

void SolveReducedRank(int n, const double* A, const double* b, double* x, double* err) {
    const double inf = std::numeric_limits<double>::infinity();
    for (int i = 0; i < n; ++i) x[i] = 0.0;
    *err = inf;
    bool finite = true;
    for (int i = 0; i < n * n; ++i) finite = finite && std::isfinite(A[i]);
    double U[kSmallLinalgMax * kSmallLinalgMax];
    // A non-finite A makes every level's residual not a number: none is kept.
    if (!finite || !SmallSvdLeft(n, A, U)) return;
    const double tol = 10.0 * kEps * n;
    for (int k = n; k >= 1; --k) {
        double y[kSmallLinalgMax];
        double Z[kSmallLinalgMax * kSmallLinalgMax];  // k x n
        double xk[kSmallLinalgMax];
        if (k == n) {
            SmallLu lu;
            lu.Factor(n, U);
            lu.Solve(b, y);
            for (int j = 0; j < n; ++j) lu.Solve(A + n * j, Z + n * j);
            SmallLuSolve(n, Z, y, xk);
        } else {
            // U_k is the first k columns of U (n x k, column major: a prefix).
            // One factorisation of U_k serves b and the columns of A.
            double rhs[kSmallLinalgMax * (kSmallLinalgMax + 1)];
            double sol[kSmallLinalgMax * (kSmallLinalgMax + 1)];
            for (int i = 0; i < n; ++i) rhs[i] = b[i];
            for (int i = 0; i < n * n; ++i) rhs[n + i] = A[i];
            SmallQrpSolve(n, k, U, n + 1, rhs, tol, sol);
            for (int i = 0; i < k; ++i) y[i] = sol[i];
            for (int i = 0; i < k * n; ++i) Z[i] = sol[k + i];
            SmallQrpSolve(k, n, Z, 1, y, tol, xk);
        }
        const double e = SmallResidualMaxAbs(n, n, A, xk, b);
        if (!std::isfinite(e)) continue;
        if (e < *err) {
            *err = e;
            for (int i = 0; i < n; ++i) x[i] = xk[i];
            continue;
        }
        break;
    }
}

}  // namespace

void SolveReducedRank3x3(const double A[9], const double b[3], double x[3], double* err) {
    SolveReducedRank(3, A, b, x, err);
}
void SolveReducedRank4x4(const double A[16], const double b[4], double x[4], double* err) {
    SolveReducedRank(4, A, b, x, err);
}
void SolveReducedRank5x5(const double A[25], const double b[5], double x[5], double* err) {
    SolveReducedRank(5, A, b, x, err);
}

void RefineDurations(int n, double* x, RefineResidualFn residual, const void* context) {
    MY_ASSERT(n >= 3 && n <= 5);
    double x0[5], xbest[5] = {0, 0, 0, 0, 0}, Fprev[5];
    double best = std::numeric_limits<double>::infinity();
    for (int i = 0; i < n; ++i) {
        x0[i] = x[i];
        Fprev[i] = std::numeric_limits<double>::infinity();
    }
    for (int it = 0; it < 60; ++it) {
        double F[5], M[25], d[5];
        residual(x, context, F, M);
        const double nf = MaxAbsSkipNaN(F, n);
        if (nf < best) {
            best = nf;
            for (int i = 0; i < n; ++i) xbest[i] = x[i];
        }
        SmallLuSolve(n, M, F, d);
        const double r = SmallResidualMaxAbs(n, n, M, d, F);
        if (r > 1e-7) {
            double d2[5], r2;
            SolveReducedRank(n, M, F, d2, &r2);
            if (r > r2)
                for (int i = 0; i < n; ++i) d[i] = d2[i];
        }
        for (int i = 0; i < n; ++i) {
            double t = x[i] - d[i];
            if (t > x0[i] + 0.001) t = x0[i] + 0.001;
            if (x0[i] - 0.001 > t) t = x0[i] - 0.001;
            x[i] = t;
        }
        double diff[5];
        for (int i = 0; i < n; ++i) diff[i] = Fprev[i] - F[i];
        if (MaxAbsSkipNaN(diff, n) < 1e-13) break;
        for (int i = 0; i < n; ++i) Fprev[i] = F[i];
    }
    for (int i = 0; i < n; ++i) x[i] = xbest[i];
}
