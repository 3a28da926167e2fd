/*
 * Solves P X = Q and forms pseudo-inverses on array records, leaving the numerical work to the
 * dense solvers. A square P goes to the LU solver and another shape to the QR solver with a rank
 * tolerance, while the pseudo-inverse is built from a thin SVD. Where an input has no elements the
 * solvers are skipped and the result is zeros of the right shape.
 */
#include "axislink/planning/core/dynlinalg.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "axislink/planning/core/emxhelpers.h"
#include "axislink/planning/core/rterror.h"
#include "axislink/planning/core/smalllinalg.h"
#include "basekit/matrix/densesolve.h"

// Grows with the larger dimension up to a fixed cap: 6 x 3 gives 6 * 2.22e-15 = 1.33e-14, and the
// cap of 1.49e-08 takes over only above some 6.7 million rows or columns.
double LeftDivideRankTolerance(int rows, int cols) {
    return std::min(1.4901161193847656e-08, 2.220446049250313e-15 * std::max(rows, cols));
}

namespace {

// Copies the result into X only after every input was read, so X may be an input.
void Store(emxArray_real_T* X, int rows, int cols, const std::vector<double>& v) {
    emxResize2D(X, rows, cols);
    if (!v.empty()) memcpy(X->data, v.data(), sizeof(double) * v.size());
}

}  // namespace

void emxLeftDivide(const emxArray_real_T* P, const emxArray_real_T* Q, emxArray_real_T* X) {
    const int m = P->size[0], n = P->size[1];
    const int q = Q->size[1];
    if (Q->size[0] != m) rtMatrixDimensionsError(ZR_RT_HERE);
    // X must differ from both inputs as a record and as a data block, since resizing and zeroing
    // it would destroy elements still to be read. A null X->data shares nothing, even when an
    // empty input's data is null too.
    if (X != P && X != Q && (X->data == nullptr || (X->data != P->data && X->data != Q->data))) {
        // A result record apart from the inputs takes the solution directly.
        emxResize2D(X, n, q);
        // The resize keeps old elements, so they are cleared first. With P 0 x 3 and Q 0 x 2 no
        // solver runs and X is 3 x 2 zeros.
        std::fill(X->data, X->data + static_cast<size_t>(n) * q, 0.0);
        if (m > 0 && n > 0 && q > 0) {
            if (m == n) {
                ZrDenseLuSolve(n, P->data, q, Q->data, X->data);
            } else {
                ZrDenseQrpSolve(m, n, P->data, q, Q->data, ZrRankRule{LeftDivideRankTolerance(m, n), false}, X->data);
            }
        }
        return;
    }
    // Here X shares storage with an input, so the solution is built in a scratch vector and stored
    // last.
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

// The cutoff for singular values is a factor times the floating-point spacing at s[0]. A tolFactor
// of 0 or less selects the larger dimension as the factor, so 4 for a 4 x 3 matrix.
void emxPinv(const emxArray_real_T* A, double tolFactor, emxArray_real_T* X) {
    const int m = A->size[0], n = A->size[1];
    const size_t count = static_cast<size_t>(m) * n;
    std::vector<double> p(count, 0.0);
    if (count > 0) {
        bool finite = true;
        for (size_t i = 0; i < count && finite; ++i) finite = std::isfinite(A->data[i]);
        const int k = std::min(m, n);
        std::vector<double> s(k), u(static_cast<size_t>(m) * k), vt(static_cast<size_t>(k) * n);
        // A positive count means k is at least 1, so s[0] exists. Non-finite input never reaches
        // the SVD; it and a failed SVD both give a result full of NaN instead of an error.
        if (finite && ZrDenseSvdThin(m, n, A->data, s.data(), u.data(), vt.data()) == 0) {
            const double factor = tolFactor > 0 ? tolFactor : std::max(m, n);
            ZrDensePinvFromSvd(m, n, s.data(), u.data(), vt.data(), factor * DoubleSpacing(s[0]), p.data());
        } else {
            std::fill(p.begin(), p.end(), std::numeric_limits<double>::quiet_NaN());
        }
    }
    // The dimensions swap: an m x n input gives an n x m result.
    Store(X, n, m, p);
}
