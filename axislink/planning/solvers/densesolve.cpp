/*
 * Solves dense column-major systems with LAPACK: LU for square matrices, column-pivoted QR for
 * other shapes, and a singular value decomposition for the pseudo-inverse. The square route of the
 * left division is the same factor and solve pair that can be called separately to reuse one
 * factorisation. The routes share per-thread working vectors that grow but do not shrink, so
 * matrix sizes are taken from the arguments and not from the vectors.
 */
#include "axislink/planning/solvers/densesolve.h"

#include <lapacke.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "axislink/planning/core/smalllinalg.h"
#include "axislink/planning/core/blasthreads.h"

namespace {
// BLAS and LAPACK on the calling thread from library start (core/blasthreads.h).
[[maybe_unused]] const bool kBlasOnCaller = PlanningBlasOnCallerThread();
}  // namespace

namespace {

// Members serve several purposes: s holds the reflector factors of the QR route and the singular
// values of the pseudo-inverse. A function that passes members to another one here relies on the
// callee not overwriting them.
struct Scratch {
    std::vector<double> a, b, work, s, u, vt;
    std::vector<lapack_int> ipiv;
};

Scratch& ThreadScratch() {
    thread_local Scratch s;
    return s;
}

// Contents of earlier solves stay in place, so a solve must write what it later reads.
template <typename V>
void Fit(V& v, size_t n) {
    if (v.size() < n) v.resize(n);
}

}  // namespace

void DenseLeftDivide(int m, int n, const double* A, int nrhs, const double* B, double* X) {
    Scratch& s = ThreadScratch();
    Fit(s.a, static_cast<size_t>(m) * n);
    Fit(s.ipiv, n);
    if (m == n) {
        const bool singular = !DenseLuFactor(n, A, s.a.data(), s.ipiv.data());
        // The factors stay in a and ipiv while the solve works in b, so both steps can use one
        // scratch.
        DenseLuSolveFactored(n, s.a.data(), s.ipiv.data(), singular, nrhs, B, X);
        return;
    }
    std::copy(A, A + static_cast<size_t>(m) * n, s.a.begin());
    const int ldb = std::max(m, n);
    // For a wide A the rows of b from m on are not filled. The rank is at most m, so the back
    // substitution does not reach them.
    Fit(s.b, static_cast<size_t>(ldb) * nrhs);
    for (int j = 0; j < nrhs; ++j)
        for (int i = 0; i < m; ++i) s.b[i + static_cast<size_t>(ldb) * j] = B[i + static_cast<size_t>(m) * j];
    // Zero marks a column as free to move; a leftover nonzero entry would pin its column to the
    // front.
    std::fill(s.ipiv.begin(), s.ipiv.begin() + n, 0);
    const int k = std::min(m, n);
    std::vector<double>& tau = s.s;
    Fit(tau, k);
    double wq = 0;
    // A work length of -1 only asks for the preferred size. One buffer of the larger size then
    // serves both calls.
    LAPACKE_dgeqp3_work(LAPACK_COL_MAJOR, m, n, s.a.data(), m, s.ipiv.data(), tau.data(), &wq, -1);
    double wq2 = 0;
    LAPACKE_dormqr_work(LAPACK_COL_MAJOR, 'L', 'T', m, nrhs, k, s.a.data(), m, tau.data(), s.b.data(), ldb, &wq2,
                        -1);
    Fit(s.work, static_cast<size_t>(std::max(wq, wq2)) + 1);
    LAPACKE_dgeqp3_work(LAPACK_COL_MAJOR, m, n, s.a.data(), m, s.ipiv.data(), tau.data(), s.work.data(),
                        static_cast<lapack_int>(s.work.size()));
    // Replaces b by Q' * B, which leaves a triangular system in R.
    LAPACKE_dormqr_work(LAPACK_COL_MAJOR, 'L', 'T', m, nrhs, k, s.a.data(), m, tau.data(), s.b.data(), ldb,
                        s.work.data(), static_cast<lapack_int>(s.work.size()));
    // Pivoting puts the largest diagonal entry of R first and the rest in non-increasing size, so
    // counting can stop at the first entry within the tolerance.
    const double tol = std::max(m, n) * DoubleSpacing(std::fabs(s.a[0]));
    int rank = 0;
    while (rank < k && std::fabs(s.a[rank + static_cast<size_t>(m) * rank]) > tol) ++rank;
    for (size_t i = 0; i < static_cast<size_t>(n) * nrhs; ++i) X[i] = 0.0;
    for (int j = 0; j < nrhs; ++j) {
        double* y = s.b.data() + static_cast<size_t>(ldb) * j;
        for (int r = rank - 1; r >= 0; --r) {
            double v = y[r];
            for (int c = r + 1; c < rank; ++c) v -= s.a[r + static_cast<size_t>(m) * c] * y[c];
            y[r] = v / s.a[r + static_cast<size_t>(m) * r];
        }
        // ipiv gives the 1-based original column: ipiv[0] = 3 sends y[0] to the third row of X.
        for (int r = 0; r < rank; ++r) X[(s.ipiv[r] - 1) + static_cast<size_t>(n) * j] = y[r];
    }
}

bool DenseLuFactor(int n, const double* A, double* lu, int* ipiv) {
    static_assert(sizeof(lapack_int) == sizeof(int), "the pivots are kept as int");
    if (lu != A) std::copy(A, A + static_cast<size_t>(n) * n, lu);
    // A positive result reports an exact zero on the diagonal of U; a merely tiny pivot still
    // counts as regular.
    return LAPACKE_dgetrf_work(LAPACK_COL_MAJOR, n, n, lu, n, ipiv) <= 0;
}

void DenseLuSolveFactored(int n, const double* lu, const int* ipiv, bool singular, int nrhs, const double* B,
                          double* X) {
    if (singular) {
        // Exactly singular: the substitution divides by the zero pivot,
        // giving infinite or not-a-number components as a plain solve does.
        for (size_t i = 0; i < static_cast<size_t>(n) * nrhs; ++i) X[i] = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    Scratch& s = ThreadScratch();
    Fit(s.b, static_cast<size_t>(n) * nrhs);
    // B is copied before X is written, so both may be the same array.
    std::copy(B, B + static_cast<size_t>(n) * nrhs, s.b.begin());
    LAPACKE_dgetrs_work(LAPACK_COL_MAJOR, 'N', n, nrhs, lu, n, ipiv, s.b.data(), n);
    std::copy(s.b.begin(), s.b.begin() + static_cast<size_t>(n) * nrhs, X);
}

void DensePinvSolve(int m, int n, const double* A, int nrhs, const double* B, double* X) {
    const size_t mn = static_cast<size_t>(m) * n;
    for (size_t i = 0; i < mn; ++i)
        if (!std::isfinite(A[i])) {
            for (size_t j = 0; j < static_cast<size_t>(n) * nrhs; ++j)
                X[j] = std::numeric_limits<double>::quiet_NaN();
            return;
        }
    Scratch& s = ThreadScratch();
    const int k = std::min(m, n);
    Fit(s.a, mn);
    std::copy(A, A + mn, s.a.begin());
    Fit(s.s, k);
    Fit(s.u, static_cast<size_t>(m) * k);
    Fit(s.vt, static_cast<size_t>(k) * n);
    double wq = 0;
    LAPACKE_dgesvd_work(LAPACK_COL_MAJOR, 'S', 'S', m, n, s.a.data(), m, s.s.data(), s.u.data(), m, s.vt.data(), k,
                        &wq, -1);
    Fit(s.work, static_cast<size_t>(wq) + 1);
    const lapack_int info = LAPACKE_dgesvd_work(LAPACK_COL_MAJOR, 'S', 'S', m, n, s.a.data(), m, s.s.data(),
                                                s.u.data(), m, s.vt.data(), k, s.work.data(),
                                                static_cast<lapack_int>(s.work.size()));
    // A positive info means that the iteration did not converge, so the factors are not used.
    if (info != 0) {
        for (size_t j = 0; j < static_cast<size_t>(n) * nrhs; ++j) X[j] = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    const double tol = std::max(m, n) * DoubleSpacing(k > 0 ? s.s[0] : 0.0);
    for (size_t j = 0; j < static_cast<size_t>(n) * nrhs; ++j) X[j] = 0.0;
    for (int r = 0; r < k; ++r) {
        // Singular values come in descending order, so the first one within the tolerance ends the
        // sum. For A = diag(2, 0) and b = (4, 5) only the value 2 contributes, giving X = (2, 0).
        if (!(s.s[r] > tol)) break;
        for (int j = 0; j < nrhs; ++j) {
            double c = 0;  // u_r' * b_j / s_r
            for (int i = 0; i < m; ++i) c += s.u[i + static_cast<size_t>(m) * r] * B[i + static_cast<size_t>(m) * j];
            c /= s.s[r];
            for (int i = 0; i < n; ++i) X[i + static_cast<size_t>(n) * j] += s.vt[r + static_cast<size_t>(k) * i] * c;
        }
    }
}
