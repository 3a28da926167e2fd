/*
 * Solves the least-squares problem through one linear system holding the unknowns and the
 * multipliers together. Linear_Solve fills in empty weights, sorts the rows into exact and
 * weighted ones and passes both groups to Linear_Solve_with_constraint, which assembles the system
 * and divides. LeftDivMatrixWithSVD is tried only when that division leaves a non-finite entry.
 * The results stay in a local matrix until they pass the finite check. Arrays are stored by
 * columns, so entry (i, j) lies at i + rows·j.
 */
#include "planning/solvers/linearsolve.h"

#include <lapacke.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "planning/core/dynlinalg.h"
#include "planning/core/emxowned.h"
#include "planning/core/rterror.h"
#include "planning/core/blasthreads.h"

namespace {
// BLAS and LAPACK on the calling thread from library start (core/blasthreads.h).
[[maybe_unused]] const bool kBlasOnCaller = PlanningBlasOnCallerThread();
}  // namespace

namespace {

// An empty array counts as finite, so a system without right-hand sides passes.
bool AllFinite(const emxArray_real_T* a) {
    const int n = emxNumel(a);
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(a->data[i])) return false;
    return true;
}

// The rows idx (0-based) of a, in order.
void TakeRows(const emxArray_real_T* a, const std::vector<int>& idx, CEmxReal& out) {
    const int rows = a->size[0], cols = a->size[1];
    const int r = static_cast<int>(idx.size());
    out.Resize(r, cols);
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < r; ++i) out.At(i, j) = a->data[idx[i] + static_cast<size_t>(rows) * j];
}

// Columns of a row record: its second size (a column of n > 1 has 1).
int Cols(const emxArray_real_T* a) { return a->size[1]; }

}  // namespace

// Counts first so that y is sized once, then fills it: flags 0 1 1 0 1 give 2 3 5, and no true
// flag gives a 1 x 0 row.
void my_find(const bool* logindex, int n, emxArray_real_T* y) {
    int count = 0;
    for (int i = 0; i < n; ++i) count += logindex[i] ? 1 : 0;
    emxResize2D(y, 1, count);
    int k = 0;
    for (int i = 0; i < n; ++i)
        if (logindex[i]) y->data[k++] = i + 1;
}

bool LeftDivMatrixWithSVD(const emxArray_real_T* M, const emxArray_real_T* W, emxArray_real_T* Z) {
    const int r = M->size[0], c = M->size[1], k = W->size[1];
    // Full left singular vectors (r x r); a non-finite M gives a NaN U.
    CEmxReal U(r, r);
    bool finite = AllFinite(M);
    if (finite && r > 0 && c > 0) {
        // dgesvd overwrites its input, and M is still needed below for the projections and the
        // residuals.
        CEmxReal a(r, c);
        memcpy(a.Data(), M->data, sizeof(double) * static_cast<size_t>(r) * c);
        std::vector<double> s(std::min(r, c)), superb(std::min(r, c) > 1 ? std::min(r, c) - 1 : 1);
        double vt = 0.0;
        const lapack_int info = LAPACKE_dgesvd(LAPACK_COL_MAJOR, 'A', 'N', r, c, a.Data(), r, s.data(), U.Data(), r,
                                               &vt, 1, superb.data());
        // A factorisation that does not converge is treated like a non-finite M.
        finite = info == 0;
    }
    if (!finite)
        for (int i = 0; i < U.Numel(); ++i) U[i] = std::numeric_limits<double>::quiet_NaN();

    CEmxReal best(c, k), Ut, UtM, UtW, tV, res;
    double bestErr = std::numeric_limits<double>::infinity();
    bool accepted = false;
    const int cu = U.Cols();
    for (int i = 0; i < cu; ++i) {
        // Singular values come in descending order and U is stored by columns, so the first cu − i
        // columns are a plain prefix, and each pass drops the direction of the smallest value
        // left. Dividing by these orthonormal columns projects M and W onto them.
        Ut.Assign(r, cu - i, U.Data());
        emxLeftDivide(Ut.Get(), M, UtM.Get());
        emxLeftDivide(Ut.Get(), W, UtW.Get());
        emxLeftDivide(UtM.Get(), UtW.Get(), tV.Get());
        // Largest |M·tV − W|, NaN entries passed over; NaN when all are.
        double err = std::numeric_limits<double>::quiet_NaN();
        for (int col = 0; col < k; ++col)
            for (int row = 0; row < r; ++row) {
                double s = 0.0;
                for (int q = 0; q < c; ++q) s += M->data[row + static_cast<size_t>(r) * q] * tV.At(q, col);
                const double e = std::fabs(s - W->data[row + static_cast<size_t>(r) * col]);
                if (!std::isnan(e) && (std::isnan(err) || e > err)) err = e;
            }
        // A candidate without a finite residual is skipped, not taken as the end: fewer directions
        // may still give a usable one. A tie does end the search. Residuals Inf, 0.5, 0.2, 0.3
        // keep the third candidate and stop at the fourth.
        if (!std::isfinite(err)) continue;
        if (err >= bestErr) break;
        best = tV;
        bestErr = err;
        accepted = true;
    }
    emxResize2D(Z, c, k);
    if (c * k > 0) memcpy(Z->data, best.Data(), sizeof(double) * static_cast<size_t>(c) * k);
    return accepted;
}

// The system is [2AᵀEA + 2·diag(diagEX), Aeqᵀ; Aeq, 0]·[X; Lambda] = [2AᵀEY; Yeq], with E =
// diag(diagET). For the single exact row x1 + x2 = 2 and pulls 1 and 3 it reads 2·x1 + L = 0, 6·x2
// + L = 0, x1 + x2 = 2, giving x = (1.5, 0.5) and L = −3.
void Linear_Solve_with_constraint(const emxArray_real_T* Aeq, const emxArray_real_T* Yeq, const emxArray_real_T* A,
                                  const emxArray_real_T* Y, const emxArray_real_T* diagET,
                                  const emxArray_real_T* diagEX, emxArray_real_T* X, emxArray_real_T* Lambda) {
    if (Aeq->size[0] != Yeq->size[0] || A->size[0] != Y->size[0] || A->size[1] != Aeq->size[1] ||
        Y->size[1] != Yeq->size[1] || Cols(diagET) != Y->size[0] || Cols(diagEX) != Aeq->size[1])
        rtAssertionFailed(ZR_RT_HERE);
    const int m = Aeq->size[1], p = Aeq->size[0], n = A->size[0], k = Y->size[1];
    const int s = m + p;
    // BET_R = 2·Aᵀ·diag(diagET), m x n.
    std::vector<double> bet(static_cast<size_t>(m) * n);
    // A zero weight does not hide non-finite data: 0·Inf is NaN and spreads into the sums below.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j)
            bet[j + static_cast<size_t>(m) * i] = A->data[i + static_cast<size_t>(n) * j] * diagET->data[i] * 2.0;
    // Both start at zero; the lower right p x p block of M is never written and must stay so.
    CEmxReal M(s, s), W(s, k);
    for (int j = 0; j < m; ++j)
        for (int q = 0; q < p; ++q) {
            M.At(j, m + q) = Aeq->data[q + static_cast<size_t>(p) * j];
            M.At(m + q, j) = Aeq->data[q + static_cast<size_t>(p) * j];
        }
    for (int col = 0; col < m; ++col)
        for (int row = 0; row < m; ++row) {
            double acc = 0.0;
            for (int i = 0; i < n; ++i) acc += bet[row + static_cast<size_t>(m) * i] * A->data[i + static_cast<size_t>(n) * col];
            M.At(row, col) += acc;
        }
    // The 2 matches the one in bet; changing only one of them would shift the balance between fit
    // and pull.
    for (int j = 0; j < m; ++j) M.At(j, j) += 2.0 * diagEX->data[j];
    for (int col = 0; col < k; ++col) {
        for (int row = 0; row < m; ++row) {
            double acc = 0.0;
            for (int i = 0; i < n; ++i) acc += bet[row + static_cast<size_t>(m) * i] * Y->data[i + static_cast<size_t>(n) * col];
            W.At(row, col) = acc;
        }
        for (int q = 0; q < p; ++q) W.At(m + q, col) = Yeq->data[q + static_cast<size_t>(p) * col];
    }
    CEmxReal V;
    emxLeftDivide(M.Get(), W.Get(), V.Get());
    if (!AllFinite(V.Get())) {
        // A solve without any finite candidate is no fit: refusing it keeps
        // zeros from reaching the smoothing as if they were one.
        if (!LeftDivMatrixWithSVD(M.Get(), W.Get(), V.Get())) rtAssertionFailed(ZR_RT_HERE);
    }
    // Still needed after an accepted fallback: its residual passes over NaN entries, so one column
    // of V can be NaN while another gives a finite error.
    if (!AllFinite(V.Get())) rtAssertionFailed(ZR_RT_HERE);
    // X and Lambda are first touched here, after the last check that can fail, so a refused solve
    // leaves the caller's arrays as they were.
    emxResize2D(X, m, k);
    emxResize2D(Lambda, p, k);
    for (int col = 0; col < k; ++col) {
        for (int row = 0; row < m; ++row) X->data[row + static_cast<size_t>(m) * col] = V.At(row, col);
        for (int q = 0; q < p; ++q) Lambda->data[q + static_cast<size_t>(p) * col] = V.At(m + q, col);
    }
}

// Weights {1, +Inf, 0.5} send row 1 (0-based) to the exact group and rows 0 and 2 to the sum with
// weights {1, 0.5}; Lambda then has one row.
void Linear_Solve(const emxArray_real_T* A, const emxArray_real_T* Y, const emxArray_real_T* diagET,
                  const emxArray_real_T* diagEX, emxArray_real_T* X, emxArray_real_T* Lambda) {
    const int n = A->size[0], m = A->size[1];
    // Declared at function level because diagET and diagEX may be pointed at them until the final
    // call.
    CEmxReal et, ex;
    if (diagET->size[0] == 0 || diagET->size[1] == 0) {
        // Only the first row weighs, not all rows.
        et.Resize(1, n);
        if (n > 0) et[0] = 1.0;
        diagET = et.Get();
    }
    if (diagEX->size[1] == 0) {
        ex.Resize(1, m);
        diagEX = ex.Get();
    }
    // Must come before the split: the loop reads n weights, and newET is built to fit its rows, so
    // the later check could not notice a wrong diagET.
    if (A->size[0] != Y->size[0] || Cols(diagET) != Y->size[0] || Cols(diagEX) != m) rtAssertionFailed(ZR_RT_HERE);
    std::vector<int> normalIdx, eqIdx;
    for (int i = 0; i < n; ++i) {
        const bool isEq = diagET->data[i] == std::numeric_limits<double>::infinity();
        (isEq ? eqIdx : normalIdx).push_back(i);
    }
    CEmxReal newET(1, static_cast<int>(normalIdx.size()));
    for (size_t i = 0; i < normalIdx.size(); ++i) newET[static_cast<int>(i)] = diagET->data[normalIdx[i]];
    CEmxReal Aeq, Yeq, An, Yn;
    // One index list serves both A and Y, which keeps each row with its own target.
    TakeRows(A, eqIdx, Aeq);
    TakeRows(Y, eqIdx, Yeq);
    TakeRows(A, normalIdx, An);
    TakeRows(Y, normalIdx, Yn);
    Linear_Solve_with_constraint(Aeq.Get(), Yeq.Get(), An.Get(), Yn.Get(), newET.Get(), diagEX, X, Lambda);
}
