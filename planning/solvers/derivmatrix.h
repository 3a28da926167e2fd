// The value and first-derivative matrix of a vector function by three-point
// fits along each input (offsets -h, 0, +h and a parabola through them).
//
// The objective is a callable f(const double* x, int n, std::vector<double>& y)
// that writes its values for the point x (n inputs) into y; its own
// parameters are bound into the callable and never changed here. In the
// parallel loop it is called from several threads at once on different
// points, so it must be safe for that.
#pragma once

#include <exception>
#include <vector>

#include "planning/core/emxhelpers.h"
#include "planning/core/rterror.h"
#include "planning/solvers/polyfit.h"

// Runs body(ctx, i) for i = 0 ... n - 1 on the worker team
// (core/workerteam.h: omp_get_max_threads() members, the team only for items
// that cost far more than waking it; a call from inside a worker runs on that
// worker). body must not throw.
void PlanningParallelFor(int n, void (*body)(void* ctx, int i), void* ctx);

// Euclidean norm of n values, scaled against overflow as BLAS nrm2 computes it.
double PlanningNorm2Scaled(const double* v, int n);

namespace derivmatrix_detail {

// The LU factors (partial pivoting) of the 3 x 3 system with rows (t², t, 1)
// at t = -h, 0, +h, made once per call: the parabola fit of every column.
struct ParabolaLU {
    double lu[9];
    int piv[3];  // row order of the right-hand side after the interchanges
};
ParabolaLU FactorParabola(double h);
// column[j] = the t coefficient of the parabola through column j of yList
// (3 x m) by the factors; when any coefficient is not finite the whole
// list is fitted by my_polyfit instead (its pseudo-inverse fallback).
void ParabolaSlopes(const ParabolaLU& f, double h, const double* yList, int m, double* column);

// Column i of HM from the samples at x(i) - h and x(i) + h around Y0;
// yList and sample are the caller's buffers (their contents are replaced).
template <typename F>
void Process(F& f, std::vector<double>& x, int n, int i, const std::vector<double>& Y0, double h,
             const ParabolaLU& lu, double* column, std::vector<double>& yList, std::vector<double>& sample) {
    const int m = static_cast<int>(Y0.size());
    yList.resize(static_cast<size_t>(3) * m);
    for (int k = 1; k <= 2; ++k) {
        const double d = (2.0 * k - 3.0) * h;
        x[i] += d;
        f(x.data(), n, sample);
        x[i] -= d;
        if (static_cast<int>(sample.size()) != m) rtSizeMismatch(ZR_RT_HERE, 1, m, static_cast<int>(sample.size()));
        const int row = k == 1 ? 0 : 2;
        for (int j = 0; j < m; ++j) yList[row + static_cast<size_t>(3) * j] = sample[j];
    }
    for (int j = 0; j < m; ++j) yList[1 + static_cast<size_t>(3) * j] = Y0[j];
    if (m == 0) return;
    ParabolaSlopes(lu, h, yList.data(), m, column);
}

}  // namespace derivmatrix_detail

// Working storage of GetHessianMatrixOfFunction's plain loop, for a caller
// that asks for many matrices in a row: after the first call of a size the
// matrices are made without allocating. One scratch serves one call at a time.
struct HessianScratch {
    std::vector<double> y0, hm, x, yList, sample;
};

// HM (m x n) and Y0 (m x 1) of f at CurInputX (n x 1; more than one column
// fails with "Assertion failed."). XMask: null or empty for n zeros; entry i
// other than exactly 0 (NaN included) leaves column i zero; a mask shorter
// than n fails with the index error 'XMask'. UseParallel = 1 with n > 1 runs
// the columns on the parallel loop, with results bitwise equal to the plain
// loop. f is evaluated 1 + 2k times (k inputs not masked). A sample of
// another length than Y0 fails with the size check. CurInputX is never
// changed.
template <typename F>
void GetHessianMatrixOfFunction(F&& f, const emxArray_real_T* CurInputX, const emxArray_real_T* XMask,
                                double UseParallel, double h, emxArray_real_T* HM, emxArray_real_T* Y0,
                                HessianScratch& scratch) {
    if (CurInputX->size[1] > 1) rtAssertionFailed(ZR_RT_HERE);
    const int n = emxNumel(CurInputX);
    const int maskCount = XMask ? emxNumel(XMask) : 0;
    const bool parallel = UseParallel == 1.0 && n > 1;
    std::vector<double>& y0 = scratch.y0;
    f(CurInputX->data, n, y0);
    const int m = static_cast<int>(y0.size());
    std::vector<double>& hm = scratch.hm;
    hm.assign(static_cast<size_t>(m) * n, 0.0);
    const derivmatrix_detail::ParabolaLU lu = derivmatrix_detail::FactorParabola(h);
    auto masked = [&](int i) {
        if (maskCount > 0) {
            if (i >= maskCount) rtIndexError(ZR_RT_HERE, i + 1, 1, maskCount, "XMask");
            if (XMask->data[i] != 0.0) return true;
        }
        return false;
    };
    if (parallel) {
        auto column = [&](int i) {
            if (masked(i)) return;
            std::vector<double> x(CurInputX->data, CurInputX->data + n), yList, sample;
            derivmatrix_detail::Process(f, x, n, i, y0, h, lu, hm.data() + static_cast<size_t>(m) * i, yList, sample);
        };
        // A failure inside a worker cannot leave the parallel region: the
        // first failing column's exception is kept and raised afterwards.
        std::vector<std::exception_ptr> failures(n);
        struct Ctx {
            decltype(column)* col;
            std::vector<std::exception_ptr>* failures;
        } ctx{&column, &failures};
        PlanningParallelFor(
            n,
            [](void* c, int i) {
                Ctx* p = static_cast<Ctx*>(c);
                try {
                    (*p->col)(i);
                } catch (...) {
                    (*p->failures)[i] = std::current_exception();
                }
            },
            &ctx);
        for (const auto& e : failures)
            if (e) std::rethrow_exception(e);
    } else {
        for (int i = 0; i < n; ++i) {
            if (masked(i)) continue;
            scratch.x.assign(CurInputX->data, CurInputX->data + n);
            derivmatrix_detail::Process(f, scratch.x, n, i, y0, h, lu, hm.data() + static_cast<size_t>(m) * i,
                                        scratch.yList, scratch.sample);
        }
    }
    emxResize2D(HM, m, n);
    for (size_t k = 0; k < hm.size(); ++k) HM->data[k] = hm[k];
    emxResize2D(Y0, m, 1);
    for (int j = 0; j < m; ++j) Y0->data[j] = y0[j];
}

template <typename F>
void GetHessianMatrixOfFunction(F&& f, const emxArray_real_T* CurInputX, const emxArray_real_T* XMask,
                                double UseParallel, double h, emxArray_real_T* HM, emxArray_real_T* Y0) {
    HessianScratch scratch;
    GetHessianMatrixOfFunction(f, CurInputX, XMask, UseParallel, h, HM, Y0, scratch);
}
