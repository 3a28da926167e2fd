/*
 * Solves small dense systems in stack arrays, with matrices packed column by column: entry (i, j)
 * of a matrix with m rows is at i + m * j. The LU path picks a compile-time size at run time and
 * leaves the arithmetic to the fixed-size templates. The QR and singular value paths copy their
 * input first, because LAPACK overwrites it, and pass their own work arrays, so that no workspace
 * is allocated.
 */
#include "planning/core/smalllinalg.h"

#include "planning/core/smalllinalgfixed.h"

#include <lapacke.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "basekit/hooks/vcdumpmessage.h"
#include "planning/core/blasthreads.h"

namespace {
// BLAS and LAPACK on the calling thread from library start (core/blasthreads.h).
[[maybe_unused]] const bool kBlasOnCaller = PlanningBlasOnCallerThread();
}  // namespace

double MaxAbsSkipNaN(const double* v, int n) {
    double m = std::numeric_limits<double>::quiet_NaN();
    bool any = false;
    for (int i = 0; i < n; ++i) {
        const double a = std::fabs(v[i]);
        if (std::isnan(a)) continue;
        // The flag is needed because m starts as not-a-number and a > m is then false; the first
        // number has to be taken without comparing. {NaN, -3, 2} gives 3.
        if (!any || a > m) m = a;
        any = true;
    }
    return n == 0 ? 0.0 : m;
}

namespace {

// Calls f.template operator()<N>() for N = n (1 to 5).
template <typename F>
void AtSize(int n, F&& f) {
    // The default case takes 5 and also any size outside 1 to 4, so the range must be checked
    // before coming here.
    switch (n) {
        case 1: f.template operator()<1>(); break;
        case 2: f.template operator()<2>(); break;
        case 3: f.template operator()<3>(); break;
        case 4: f.template operator()<4>(); break;
        default: f.template operator()<5>(); break;
    }
}

}  // namespace

void SmallLu::Factor(int size, const double* A) {
    MY_ASSERT(size >= 1 && size <= kSmallLinalgMax);
    // Solve picks its size from this n, so Factor has to run first. The factors are packed with
    // stride n: a 3 x 3 matrix uses the first 9 entries of lu.
    n = size;
    AtSize(n, [&]<int N>() { SmallLuFactorFixed<N>(A, lu, pivot); });
}

void SmallLu::Solve(const double* b, double* x) const {
    // b is copied before x is written, so both may be the same array.
    AtSize(n, [&]<int N>() { SmallLuSolveFactored<N>(lu, pivot, b, x); });
}

void SmallLuSolve(int n, const double* A, const double* b, double* x) {
    SmallLu f;
    f.Factor(n, A);
    f.Solve(b, x);
}

double SmallResidualMaxAbs(int m, int n, const double* A, const double* x, const double* b) {
    // r limits m to 5; n has no such limit here.
    double r[kSmallLinalgMax];
    for (int i = 0; i < m; ++i) {
        double s = 0.0;
        for (int j = 0; j < n; ++j) s += A[i + m * j] * x[j];
        r[i] = s - b[i];
    }
    return MaxAbsSkipNaN(r, m);
}

void SmallQrpSolve(int m, int n, const double* A, int nrhs, const double* B, double tol, double* X) {
    MY_ASSERT(m >= 1 && m <= kSmallLinalgMax && n >= 1 && n <= kSmallLinalgMax && nrhs >= 1 &&
              nrhs <= kSmallLinalgMax + 1);
    double a[kSmallLinalgMax * kSmallLinalgMax];
    // One column more than a has, for up to 6 right-hand sides.
    double c[kSmallLinalgMax * (kSmallLinalgMax + 1)];
    double tau[kSmallLinalgMax];
    double work[256];
    // A zero entry leaves that column free to be pivoted; on return the entries are 1-based column
    // numbers.
    lapack_int jpvt[kSmallLinalgMax] = {0, 0, 0, 0, 0};
    for (int i = 0; i < m * n; ++i) a[i] = A[i];
    for (int i = 0; i < m * nrhs; ++i) c[i] = B[i];
    for (int i = 0; i < n * nrhs; ++i) X[i] = 0.0;
    const int k = m < n ? m : n;
    LAPACKE_dgeqp3_work(LAPACK_COL_MAJOR, m, n, a, m, jpvt, tau, work, 256);
    // Replaces c by Q^T * B, leaving only the triangular system in R to solve.
    LAPACKE_dormqr_work(LAPACK_COL_MAJOR, 'L', 'T', m, nrhs, k, a, m, tau, c, m, work, 256);
    int rank = 0;
    // Pivoting orders the diagonal of R by falling magnitude, so the count can stop at the first
    // small entry. A zero matrix compares 0 > 0, gets rank 0 and leaves X all zero.
    const double r11 = std::fabs(a[0]);
    while (rank < k && std::fabs(a[rank + m * rank]) > tol * r11) ++rank;
    for (int col = 0; col < nrhs; ++col) {
        double z[kSmallLinalgMax] = {};
        for (int i = rank - 1; i >= 0; --i) {
            double s = c[i + m * col];
            for (int j = i + 1; j < rank; ++j) s -= a[i + m * j] * z[j];
            z[i] = s / a[i + m * i];
        }
        // Undoes the column exchanges. With jpvt = {3, 1, 2} and rank 2, z[0] goes to row 2 of X,
        // z[1] to row 0, and row 1 stays 0.
        for (int i = 0; i < rank; ++i) X[(jpvt[i] - 1) + n * col] = z[i];
    }
}

bool SmallSvdLeft(int n, const double* A, double* U) {
    MY_ASSERT(n >= 1 && n <= kSmallLinalgMax);
    double a[kSmallLinalgMax * kSmallLinalgMax];
    double s[kSmallLinalgMax];
    double vt[1];
    double work[256];
    for (int i = 0; i < n * n; ++i) a[i] = A[i];
    // 'N' asks for no right vectors, so vt is only a placeholder of leading dimension 1.
    return LAPACKE_dgesvd_work(LAPACK_COL_MAJOR, 'A', 'N', n, n, a, n, s, U, n, vt, 1, work, 256) == 0;
}

double DoubleSpacing(double x) {
    const double ax = std::fabs(x);
    if (!(ax > DBL_MIN)) return std::numeric_limits<double>::denorm_min();
    if (std::isinf(ax) || std::isnan(ax)) return std::numeric_limits<double>::quiet_NaN();
    // Spacing grows with magnitude: 1.0 gives 2^-52, 4.0 gives 2^-50.
    return std::nextafter(ax, std::numeric_limits<double>::infinity()) - ax;
}

void SmallPinv(int m, int n, const double* A, double tolFactor, double* P) {
    MY_ASSERT(m >= 1 && m <= kSmallLinalgMax && n >= 1 && n <= kSmallLinalgMax);
    bool finite = true;
    for (int i = 0; i < m * n; ++i) finite = finite && std::isfinite(A[i]);
    if (!finite) {
        for (int i = 0; i < m * n; ++i) P[i] = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    double a[kSmallLinalgMax * kSmallLinalgMax];
    double s[kSmallLinalgMax];
    double u[kSmallLinalgMax * kSmallLinalgMax];
    double vt[kSmallLinalgMax * kSmallLinalgMax];
    double work[256];
    for (int i = 0; i < m * n; ++i) a[i] = A[i];
    LAPACKE_dgesvd_work(LAPACK_COL_MAJOR, 'A', 'A', m, n, a, m, s, u, m, vt, n, work, 256);
    const int k = m < n ? m : n;
    // The singular values come in descending order, so s[0] is the largest. For diag(4, 0) and
    // tolFactor 2 the limit is about 1.8e-15: 4 is kept, 0 is dropped, and P is diag(0.25, 0).
    const double tol = tolFactor * DoubleSpacing(s[0]);
    // P = V * diag(1/s) * U^T over the kept singular values.
    for (int i = 0; i < n * m; ++i) P[i] = 0.0;
    for (int r = 0; r < k; ++r) {
        // The values after this one are no larger, so the loop can end here; this also keeps 1 /
        // s[r] from dividing by zero.
        if (!(s[r] > tol)) break;
        const double inv = 1.0 / s[r];
        for (int j = 0; j < m; ++j)
            for (int i = 0; i < n; ++i) P[i + n * j] += vt[r + n * i] * inv * u[j + m * r];
    }
}
