#include "axislink/planning/scurve/reducedrank.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "axislink/planning/core/smalllinalg.h"
#include "axislink/planning/core/smalllinalgfixed.h"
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

namespace {

template <int N>
bool SameBits(const double* a, const double* b) {
    return std::memcmp(a, b, sizeof(double) * N) == 0;
}

// The refinement loop. A pass depends only on x (the entry point and the
// previous residual serve the clamp and the stop test), so once x repeats a
// point of this call bit for bit the passes that follow repeat earlier ones:
// none of them can find a better point, and the loop ends there with the
// result it would have reached after all 60 passes.
template <int N>
void RefineDurationsN(double* x, RefineResidualFn residual, const void* context) {
    constexpr int kPasses = 60;
    double x0[N], xbest[N], Fprev[N];
    double seen[kPasses][N];
    double best = std::numeric_limits<double>::infinity();
    for (int i = 0; i < N; ++i) {
        x0[i] = x[i];
        xbest[i] = 0.0;
        Fprev[i] = std::numeric_limits<double>::infinity();
    }
    for (int it = 0; it < kPasses; ++it) {
        bool repeated = false;
        for (int j = it - 1; j >= 0 && !repeated; --j) repeated = SameBits<N>(seen[j], x);
        if (repeated) break;
        for (int i = 0; i < N; ++i) seen[it][i] = x[i];
        double F[N], M[N * N], d[N];
        residual(x, context, F, M);
        const double nf = MaxAbsSkipNaNFixed<N>(F);
        if (nf < best) {
            best = nf;
            for (int i = 0; i < N; ++i) xbest[i] = x[i];
        }
        SmallLuSolveFixed<N>(M, F, d);
        const double r = SmallResidualMaxAbsFixed<N>(M, d, F);
        if (r > 1e-7) {
            double d2[N], r2;
            SolveReducedRank(N, M, F, d2, &r2);
            if (r > r2)
                for (int i = 0; i < N; ++i) d[i] = d2[i];
        }
        for (int i = 0; i < N; ++i) {
            double t = x[i] - d[i];
            if (t > x0[i] + 0.001) t = x0[i] + 0.001;
            if (x0[i] - 0.001 > t) t = x0[i] - 0.001;
            x[i] = t;
        }
        double diff[N];
        for (int i = 0; i < N; ++i) diff[i] = Fprev[i] - F[i];
        if (MaxAbsSkipNaNFixed<N>(diff) < 1e-13) break;
        for (int i = 0; i < N; ++i) Fprev[i] = F[i];
    }
    for (int i = 0; i < N; ++i) x[i] = xbest[i];
}

}  // namespace

void RefineDurations(int n, double* x, RefineResidualFn residual, const void* context) {
    MY_ASSERT(n >= 3 && n <= 5);
    if (n == 3)
        RefineDurationsN<3>(x, residual, context);
    else if (n == 4)
        RefineDurationsN<4>(x, residual, context);
    else
        RefineDurationsN<5>(x, residual, context);
}
