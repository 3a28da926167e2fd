#include "planning/solvers/newtonstep.h"

#include <lapacke.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "planning/core/dynlinalg.h"
#include "planning/core/emxhelpers.h"
#include "planning/core/emxowned.h"
#include "planning/core/rterror.h"
#include "planning/core/blasthreads.h"

namespace {
// BLAS and LAPACK on the calling thread from library start (core/blasthreads.h).
[[maybe_unused]] const bool kBlasOnCaller = PlanningBlasOnCallerThread();
// The pseudo-inverse of the finite 1 x 1 matrix d as the library's singular
// value decomposition gives it, without the library: the value |d|, the
// vectors 1 and sign(d), so 0 for 0 and sign(d) · (1 / |d|) otherwise. False
// for the values the decomposition rescales before it starts (below 2^-400:
// well above its threshold), which are left to the library.
bool PinvOfOne(double d, double* p) {
    if (d == 0.0) {
        *p = 0.0;
        return true;
    }
    const double a = std::fabs(d);
    if (!(a >= 0x1p-400) || !std::isfinite(a)) return false;
    *p = (d < 0 ? -1.0 : 1.0) * (1.0 / a);
    return true;
}

double LibraryPinvOfOne(double d) {
    CEmxReal Tm, P;
    Tm.Assign(1, 1, &d);
    emxPinv(Tm.Get(), 0.0, P.Get());
    return P.At(0, 0);
}

// Whether PinvOfOne gives the library's value, bit for bit, on probes of both
// signs and several magnitudes (the library picks its kernels for the
// processor).
bool PinvOfOneAgrees() {
    const double probes[] = {1e-13, -3e-13, 9.99e-13, -5e-20, 7e-100, -0x1.8p-399, 0.0, -0.0, 0.37, -1e-12};
    for (double d : probes) {
        double mine;
        if (!PinvOfOne(d, &mine)) return false;
        const double theirs = LibraryPinvOfOne(d);
        if (std::memcmp(&mine, &theirs, sizeof mine) != 0) return false;
    }
    return true;
}

}  // namespace

void GetDX(const double* seckList, int seckCount, double* T, int s, const double* rhs, double* x) {
    for (int i = 0; i < s; ++i) {
        if (i >= seckCount) rtIndexError(ZR_RT_HERE, i + 1, 1, seckCount, "seckList");
        T[i + static_cast<size_t>(s) * i] += seckList[i];
    }
    if (s == 0) return;
    if (s == 1) {
        // A 1 x 1 factorisation is the value itself and its substitution one
        // division: what the LU routines give, without their per-call
        // workspace (taken under a process-wide lock in the BLAS library, so
        // searches on several threads queued on it).
        const double D = T[0];
        if (std::fabs(D) < 1e-12) {
            // The pseudo-inverse of the nearly singular value (the searches
            // meet it at every undamped step near a minimum), computed here
            // when that is the library's value.
            static const bool own = PinvOfOneAgrees();
            double P;
            if (!own || !PinvOfOne(D, &P)) P = LibraryPinvOfOne(D);
            double acc = 0.0;  // as the general sum: a -0 product gives +0
            acc += P * rhs[0];
            x[0] = acc;
            return;
        }
        x[0] = rhs[0] / D;
        return;
    }
    // One LU factorisation gives the determinant and, when it is not nearly
    // zero, the square solve itself (the same factors a left division makes).
    // Stack storage for the usual small systems; the heap beyond 16 variables.
    double luLocal[256];
    lapack_int pivLocal[16];
    std::vector<double> luHeap;
    std::vector<lapack_int> pivHeap;
    double* lu = luLocal;
    lapack_int* piv = pivLocal;
    if (s > 16) {
        luHeap.resize(static_cast<size_t>(s) * s);
        pivHeap.resize(s);
        lu = luHeap.data();
        piv = pivHeap.data();
    }
    std::copy(T, T + static_cast<size_t>(s) * s, lu);
    LAPACKE_dgetrf_work(LAPACK_COL_MAJOR, s, s, lu, s, piv);
    double D = 1.0;
    for (int i = 0; i < s; ++i) {
        D *= lu[i + static_cast<size_t>(s) * i];
        if (piv[i] != i + 1) D = -D;
    }
    if (std::fabs(D) < 1e-12) {
        CEmxReal Tm, P;
        Tm.Assign(s, s, T);
        emxPinv(Tm.Get(), 0.0, P.Get());
        for (int i = 0; i < s; ++i) {
            double acc = 0.0;
            for (int j = 0; j < s; ++j) acc += P.At(i, j) * rhs[j];
            x[i] = acc;
        }
        return;
    }
    for (int i = 0; i < s; ++i) x[i] = rhs[i];
    LAPACKE_dgetrs_work(LAPACK_COL_MAJOR, 'N', s, 1, lu, s, piv, x, s);
}

void GetdXWithDamping(const double* x, int n, StepBounds bounds, const emxArray_real_T* MT_Mul_M,
                      const emxArray_real_T* MT_Mul_dY, std::vector<double> kList, double* dX) {
    GetdXWithDamping(x, n, bounds, MT_Mul_M, MT_Mul_dY, kList.data(), dX);
}

void GetdXWithDamping(const double* x, int n, StepBounds bounds, const emxArray_real_T* MT_Mul_M,
                      const emxArray_real_T* MT_Mul_dY, double* kList, double* dX) {
    if (MT_Mul_M->size[1] != n) rtSizeMismatch(ZR_RT_HERE, 2, n, MT_Mul_M->size[1]);
    if (MT_Mul_M->size[0] < n) rtIndexError(ZR_RT_HERE, n, 1, MT_Mul_M->size[0], "MT_Mul_M");
    if (MT_Mul_dY->size[0] < n) rtIndexError(ZR_RT_HERE, n, 1, MT_Mul_dY->size[0], "MT_Mul_dY");
    if (n > 0 && MT_Mul_dY->size[1] < 1) rtIndexError(ZR_RT_HERE, 1, 1, MT_Mul_dY->size[1], "MT_Mul_dY");
    const int ld = MT_Mul_M->size[0];
    // One block for the selected system and its flags, sized once per call
    // (on the stack for the usual few variables).
    constexpr int kLocalVars = 8;
    double workLocal[kLocalVars * kLocalVars + 3 * kLocalVars];
    int flagsLocal[2 * kLocalVars];
    std::vector<double> workHeap;
    std::vector<int> flagsHeap;
    double* work = workLocal;
    int* flags = flagsLocal;
    if (n > kLocalVars) {
        workHeap.resize(static_cast<size_t>(n) * n + 3 * static_cast<size_t>(n));
        flagsHeap.resize(2 * static_cast<size_t>(n));
        work = workHeap.data();
        flags = flagsHeap.data();
    }
    int* selected = flags;
    int* idx = flags + n;
    for (int j = 0; j < n; ++j) selected[j] = 1;
    for (int pass = 1; pass <= 100; ++pass) {
        int s = 0;
        for (int j = 0; j < n; ++j)
            if (selected[j]) idx[s++] = j;
        double* T = work;
        double* rhs = T + static_cast<size_t>(s) * s;
        double* sk = rhs + s;
        double* sol = sk + s;
        for (int c = 0; c < s; ++c) {
            for (int r = 0; r < s; ++r) T[r + static_cast<size_t>(s) * c] = MT_Mul_M->data[idx[r] + static_cast<size_t>(ld) * idx[c]];
            rhs[c] = MT_Mul_dY->data[idx[c]];
            sk[c] = kList[idx[c]];
        }
        GetDX(sk, s, T, s, rhs, sol);
        for (int j = 0; j < n; ++j) dX[j] = 0.0;
        for (int c = 0; c < s; ++c) dX[idx[c]] = sol[c];
        if (!bounds.lower) return;
        bool any = false;
        for (int j = 0; j < n; ++j) {
            const double nx = x[j] + dX[j];
            const bool out = (nx > bounds.upper[j] && dX[j] > 0) || (nx < bounds.lower[j] && dX[j] < 0);
            if (!out) continue;
            any = true;
            if (pass <= 3) kList[j] *= 10.0;
            else selected[j] = 0;
        }
        if (!any) return;
    }
}

namespace {

// The real parts of complex n x 2 bounds, checked.
void ComplexBounds(RtLocation where, const creal_T* XRange, int rows, int cols, int n, std::vector<double>& lo,
                   std::vector<double>& hi) {
    if (rows != n) rtSizeMismatch(where, 1, n, rows);
    if (cols < 2) rtIndexError(where, 2, 1, cols, "XRange");
    lo.resize(n);
    hi.resize(n);
    for (int j = 0; j < n; ++j) {
        lo[j] = XRange[j].re;
        hi[j] = XRange[j + n].re;
    }
}

void StepInto(const emxArray_real_T* CurX, int n, const std::vector<double>& lo, const std::vector<double>& hi,
              const emxArray_real_T* M, const emxArray_real_T* dY, std::vector<double> kList, emxArray_real_T* dX) {
    std::vector<double> out(n);
    GetdXWithDamping(CurX->data, n, StepBounds{lo.data(), hi.data()}, M, dY, std::move(kList), out.data());
    emxResize2D(dX, n, 1);
    for (int j = 0; j < n; ++j) dX->data[j] = out[j];
}

}  // namespace

std::vector<double> RandomStartDamping(ArcInterSpaceFrom3PointStackData* SD, int n, double k) {
    std::vector<double> u(n);
    for (int j = 0; j < n; ++j) u[j] = PlanningRand(SD->pd);
    for (int j = 0; j < n; ++j) u[j] = k * std::pow(10.0, 4.0 * u[j] - 2.0);
    return u;
}

void GetdXWith_HM_dY_XRange(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* CurX, const creal_T* XRange,
                            int rangeRows, int rangeCols, const emxArray_real_T* MT_Mul_M,
                            const emxArray_real_T* MT_Mul_dY, double k, emxArray_real_T* dX) {
    const int n = emxNumel(CurX);
    std::vector<double> kList = RandomStartDamping(SD, n, k);
    std::vector<double> lo, hi;
    ComplexBounds(ZR_RT_HERE, XRange, rangeRows, rangeCols, n, lo, hi);
    StepInto(CurX, n, lo, hi, MT_Mul_M, MT_Mul_dY, std::move(kList), dX);
}

void GetdXWith_HM_dY_XRange(const emxArray_real_T* CurX, const creal_T* XRange, int rangeRows, int rangeCols,
                            const emxArray_real_T* MT_Mul_M, const emxArray_real_T* MT_Mul_dY, double k,
                            emxArray_real_T* dX) {
    const int n = emxNumel(CurX);
    std::vector<double> lo, hi;
    ComplexBounds(ZR_RT_HERE, XRange, rangeRows, rangeCols, n, lo, hi);
    StepInto(CurX, n, lo, hi, MT_Mul_M, MT_Mul_dY, std::vector<double>(n, k), dX);
}

void GetdXWith_HM_dY_XRange(const emxArray_real_T* CurX, const emxArray_real_T* XRange,
                            const emxArray_real_T* MT_Mul_M, const emxArray_real_T* MT_Mul_dY, double k,
                            emxArray_real_T* dX) {
    const int n = emxNumel(CurX);
    if (XRange->size[0] != n) rtSizeMismatch(ZR_RT_HERE, 1, n, XRange->size[0]);
    if (XRange->size[1] < 2) rtIndexError(ZR_RT_HERE, 2, 1, XRange->size[1], "XRange_real");
    std::vector<double> lo(XRange->data, XRange->data + n), hi(XRange->data + n, XRange->data + 2 * n);
    StepInto(CurX, n, lo, hi, MT_Mul_M, MT_Mul_dY, std::vector<double>(n, k), dX);
}

void GetdXWith_HM_dY_XRange(ArcInterSpaceFrom3PointStackData* SD, const double CurX[6], const double XRange[12],
                            const double MT_Mul_M[36], const double MT_Mul_dY[6], double k, double dX[6]) {
    std::vector<double> kList = RandomStartDamping(SD, 6, k);
    CEmxReal M, dY;
    M.Assign(6, 6, MT_Mul_M);
    dY.Assign(6, 1, MT_Mul_dY);
    GetdXWithDamping(CurX, 6, StepBounds{XRange, XRange + 6}, M.Get(), dY.Get(), std::move(kList), dX);
}
