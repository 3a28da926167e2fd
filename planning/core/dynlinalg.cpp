#include "planning/core/dynlinalg.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <lapacke.h>

#include "planning/core/emxhelpers.h"
#include "planning/core/rterror.h"
#include "planning/core/blasthreads.h"
#include "planning/core/smalllinalg.h"
#include "basekit/matrix/densesolve.h"

namespace {
// BLAS and LAPACK on the calling thread from library start (core/blasthreads.h).
[[maybe_unused]] const bool kBlasOnCaller = PlanningBlasOnCallerThread();
}  // namespace

double LeftDivideRankTolerance(int rows, int cols) {
    return std::min(1.4901161193847656e-08, 2.220446049250313e-15 * std::max(rows, cols));
}

namespace {

// Copies the result into X only after every input was read, so X may be an input.
void Store(emxArray_real_T* X, int rows, int cols, const std::vector<double>& v) {
    emxResize2D(X, rows, cols);
    if (!v.empty()) memcpy(X->data, v.data(), sizeof(double) * v.size());
}

// X = P \ Q for P of more rows (up to kNarrowMaxRows) than its one to three
// columns and one right-hand side, bit for bit ZrDenseQrpSolve's answer
// without its per-call storage: the same LAPACK factorisation and Qᵀ product
// (the unblocked routines dgeqp3 and dormqr call for such a shape, without
// their block-size queries and workspace), the rank by
// the same rule, and the triangular solve of up to three unknowns written out
// in the order of operations of OpenBLAS's solve (reciprocal pivots, the last
// unknown first, each update subtracted as its unknown is found). X holds n
// values and is apart from P and Q.
constexpr int kNarrowMaxRows = 16;

extern "C" {
double dnrm2_(const lapack_int* n, const double* x, const lapack_int* incx);
void dlaqp2_(const lapack_int* m, const lapack_int* n, const lapack_int* offset, double* a, const lapack_int* lda,
             lapack_int* jpvt, double* tau, double* vn1, double* vn2, double* work);
void dorm2r_(const char* side, const char* trans, const lapack_int* m, const lapack_int* n, const lapack_int* k,
             const double* a, const lapack_int* lda, const double* tau, double* c, const lapack_int* ldc, double* work,
             lapack_int* info, size_t sideLength, size_t transLength);
}

bool IsTallNarrow(int m, int n, int q) { return q == 1 && n >= 1 && n <= 3 && m > n && m <= kNarrowMaxRows; }

void TallNarrowSolve(int m, int n, const double* P, const double* Q, double* X) {
    const int k = n;
    double qr[kNarrowMaxRows * 3], rhs[kNarrowMaxRows], tau[3] = {0, 0, 0};
    lapack_int jpvt[3] = {0, 0, 0};  // every column free to move
    std::copy(P, P + static_cast<size_t>(m) * n, qr);
    std::copy(Q, Q + m, rhs);
    // What dgeqp3 and dormqr do for at most three free columns and one
    // right-hand side, without their block-size queries: the column norms
    // by the BLAS norm, the unblocked pivoted factorisation (dlaqp2) and the
    // unblocked Qᵀ product (dorm2r).
    const lapack_int mm = m, nn = n, one = 1, none = 0;
    double vn1[3], vn2[3], work[3];
    for (int j = 0; j < n; ++j) {
        jpvt[j] = j + 1;
        vn1[j] = vn2[j] = dnrm2_(&mm, qr + static_cast<size_t>(j) * m, &one);
    }
    dlaqp2_(&mm, &nn, &none, qr, &mm, jpvt, tau, vn1, vn2, work);
    lapack_int info = 0;
    const lapack_int kk = k;
    dorm2r_("L", "T", &mm, &one, &kk, qr, &mm, tau, rhs, &mm, work, &info, 1, 1);
    // The rank: leading |R(j,j)| above the tolerance relative to |R(1,1)|; a
    // zero R(1,1) is rank 0.
    const double r00 = std::fabs(qr[0]), tol = LeftDivideRankTolerance(m, n) * r00;
    int rank = 0;
    if (r00 > 0)
        while (rank < k && std::fabs(qr[rank + static_cast<size_t>(rank) * m]) > tol) ++rank;
    std::fill(X, X + n, 0.0);
    if (rank == 0) return;
    auto U = [&](int i, int j) { return qr[i + static_cast<size_t>(j) * m]; };
    double y[3];
    const int last = rank - 1;
    y[last] = rhs[last] * (1.0 / U(last, last));
    if (rank >= 2) {
        double c0 = rhs[0];
        if (rank == 3) {
            c0 -= U(0, 2) * y[2];
            y[1] = (rhs[1] - U(1, 2) * y[2]) * (1.0 / U(1, 1));
        }
        c0 -= U(0, 1) * y[1];
        y[0] = c0 * (1.0 / U(0, 0));
    }
    for (int i = 0; i < rank; ++i) X[jpvt[i] - 1] = y[i];
}

// Whether the written-out solve gives the general kernel's answers on this
// machine: the library may pick other kernels (another order of operations)
// on another processor. Checked once per process on a fixed set of systems
// (full rank and rank deficient, every narrow shape); the general kernel
// serves when any answer differs.
bool TallNarrowMatchesTheKernel() {
    static const bool matches = [] {
        uint64_t state = 0x9E3779B97F4A7C15ull;
        auto next = [&state] {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            return static_cast<double>(static_cast<int64_t>(state >> 11) - (int64_t{1} << 52)) / 4503599627370496.0;
        };
        double P[kNarrowMaxRows * 3], Q[kNarrowMaxRows], fast[3], ref[3];
        for (int m = 2; m <= kNarrowMaxRows; ++m)
            for (int n = 1; n <= 3 && n < m; ++n)
                for (int trial = 0; trial < 4; ++trial) {
                    for (int i = 0; i < m * n; ++i) P[i] = next() * (1.0 + 1e3 * (i % 3));
                    for (int i = 0; i < m; ++i) Q[i] = next();
                    if (trial == 1 && n >= 2)
                        for (int i = 0; i < m; ++i) P[i + (n - 1) * m] = 2 * P[i];
                    TallNarrowSolve(m, n, P, Q, fast);
                    ZrDenseQrpSolve(m, n, P, 1, Q, ZrRankRule{LeftDivideRankTolerance(m, n), false}, ref);
                    if (std::memcmp(fast, ref, sizeof(double) * n) != 0) return false;
                }
        return true;
    }();
    return matches;
}

}  // namespace

void emxLeftDivide(const emxArray_real_T* P, const emxArray_real_T* Q, emxArray_real_T* X) {
    const int m = P->size[0], n = P->size[1];
    const int q = Q->size[1];
    if (Q->size[0] != m) rtMatrixDimensionsError(ZR_RT_HERE);
    if (X != P && X != Q && (X->data == nullptr || (X->data != P->data && X->data != Q->data))) {
        // A result record apart from the inputs takes the solution directly.
        emxResize2D(X, n, q);
        std::fill(X->data, X->data + static_cast<size_t>(n) * q, 0.0);
        if (m > 0 && n > 0 && q > 0) {
            if (m == n) {
                ZrDenseLuSolve(n, P->data, q, Q->data, X->data);
            } else if (IsTallNarrow(m, n, q) && TallNarrowMatchesTheKernel()) {
                TallNarrowSolve(m, n, P->data, Q->data, X->data);
            } else {
                ZrDenseQrpSolve(m, n, P->data, q, Q->data, ZrRankRule{LeftDivideRankTolerance(m, n), false}, X->data);
            }
        }
        return;
    }
    std::vector<double> x(static_cast<size_t>(n) * q, 0.0);
    if (m > 0 && n > 0 && q > 0) {
        if (m == n) {
            ZrDenseLuSolve(n, P->data, q, Q->data, x.data());
        } else {
            ZrDenseQrpSolve(m, n, P->data, q, Q->data, ZrRankRule{LeftDivideRankTolerance(m, n), false}, x.data());
        }
    }
    Store(X, n, q, x);
}

void emxPinv(const emxArray_real_T* A, double tolFactor, emxArray_real_T* X) {
    const int m = A->size[0], n = A->size[1];
    const size_t count = static_cast<size_t>(m) * n;
    std::vector<double> p(count, 0.0);
    if (count > 0) {
        bool finite = true;
        for (size_t i = 0; i < count && finite; ++i) finite = std::isfinite(A->data[i]);
        const int k = std::min(m, n);
        std::vector<double> s(k), u(static_cast<size_t>(m) * k), vt(static_cast<size_t>(k) * n);
        if (finite && ZrDenseSvdThin(m, n, A->data, s.data(), u.data(), vt.data()) == 0) {
            const double factor = tolFactor > 0 ? tolFactor : std::max(m, n);
            ZrDensePinvFromSvd(m, n, s.data(), u.data(), vt.data(), factor * DoubleSpacing(s[0]), p.data());
        } else {
            std::fill(p.begin(), p.end(), std::numeric_limits<double>::quiet_NaN());
        }
    }
    Store(X, n, m, p);
}
