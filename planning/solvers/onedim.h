// One-dimensional looks at an objective along a line X0 + K·Dir: the slope
// of its squared residual norm at K from a parabola through three samples,
// the zero search for a change of that slope's sign, and the evaluation of
// a one-dimensional saturating fit.
//
// The objective is a callable f(const emxArray_real_T* X, std::vector<double>& Y)
// that writes the residual for the point X (shaped as X0); its fixed inputs
// are bound into it and never changed. The routines keep no state, so they
// may run on several threads at once when the objective may.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "planning/core/emxowned.h"
#include "planning/core/planningstate.h"
#include "planning/core/rterror.h"

class CInputAxisScaleRemapData;

namespace onedim_detail {
// Checks that X0 and Dir have the same sizes (the size check names the first
// differing dimension).
inline void CheckSameSize(const emxArray_real_T* X0, const emxArray_real_T* Dir) {
    for (int d = 0; d < 2; ++d)
        if (X0->size[d] != Dir->size[d]) rtSizeMismatch(ZR_RT_HERE, d + 1, X0->size[d], Dir->size[d]);
}
// 2^k, as std::ldexp(1.0, k) gives it, made from its bits in the normal range
// (the zero search takes one per step).
inline double TwoTo(int k) {
    if (k >= -1022 && k <= 1023) return std::bit_cast<double>(static_cast<uint64_t>(k + 1023) << 52);
    return std::ldexp(1.0, k);
}
// X = X0 + t·Dir element by element, shaped as X0 (inline: the zero searches
// make three points a slope fit).
inline void PointAt(const emxArray_real_T* X0, const emxArray_real_T* Dir, double t, CEmxReal& X) {
    if (X.Rows() != X0->size[0] || X.Cols() != X0->size[1]) X.Resize(X0->size[0], X0->size[1]);
    const int n = X.Numel();
    double* x = X.Data();
    for (int i = 0; i < n; ++i) x[i] = X0->data[i] + t * Dir->data[i];
}
// The 3 x 3 Vandermonde matrix (column-major, columns t², t, 1) at t = -h, 0, h.
void ParabolaSystem(double h, double V[9]);
// Slope c2 of the parabola through (-h, y0), (0, y1), (h, y2): the 3 x 3
// Vandermonde system solved by QR with column pivoting.
double ParabolaSlope(double h, const double y[3]);
double SquaredNorm(const std::vector<double>& Y);
}  // namespace onedim_detail

namespace onedim_detail {
// The working arrays of the slope fits of one caller (a zero search keeps
// one set for all its fits): points and residuals keep their storage.
struct PolyFitScratch {
    CEmxReal point[2];  // [1]: the middle sample's point
    std::vector<double> res, mid;
};

// emxResize2D unless rec is already rows x cols (its data then stays).
inline void ResizeUnlessShaped(emxArray_real_T* rec, int rows, int cols) {
    if (rec->size == nullptr || rec->numDimensions != 2 || rec->size[0] != rows || rec->size[1] != cols)
        emxResize2D(rec, rows, cols);
}

template <typename F>
double PolyFitInto(F&& f, double h, double K, const emxArray_real_T* X0, const emxArray_real_T* Dir,
                   emxArray_real_T* X, emxArray_real_T* Y, double* YNorm2, PolyFitScratch& s) {
    CheckSameSize(X0, Dir);
    const double offsets[3] = {-h, 0.0, h};
    double y[3];
    for (int k = 0; k < 3; ++k) {
        CEmxReal& point = s.point[k == 1 ? 1 : 0];
        PointAt(X0, Dir, K + offsets[k], point);
        if (k == 0) s.res.clear();  // each fit's first sample starts from an empty residual
        f(point.Get(), s.res);
        y[k] = SquaredNorm(s.res);
        if (k == 1) s.mid.assign(s.res.begin(), s.res.end());
    }
    const double dY = ParabolaSlope(h, y);
    const CEmxReal& midX = s.point[1];
    ResizeUnlessShaped(X, midX.Rows(), midX.Cols());
    for (int i = 0; i < midX.Numel(); ++i) X->data[i] = midX[i];
    ResizeUnlessShaped(Y, static_cast<int>(s.mid.size()), 1);
    for (size_t i = 0; i < s.mid.size(); ++i) Y->data[i] = s.mid[i];
    *YNorm2 = y[1];
    return dY;
}
}  // namespace onedim_detail

// The slope dY at K of the squared norm of f along the line (samples at
// K − h, K, K + h, the abscissae taken as the offsets), with the middle
// sample's point X, residual Y (m x 1) and squared norm YNorm2. Three
// evaluations of f. X0 and Dir of different sizes fail with the size check
// before any evaluation.
template <typename F>
double OneDemPolyFitFromUserFunction(F&& f, double h, double K, const emxArray_real_T* X0,
                                     const emxArray_real_T* Dir, emxArray_real_T* X, emxArray_real_T* Y,
                                     double* YNorm2) {
    onedim_detail::PolyFitScratch s;
    return onedim_detail::PolyFitInto(f, h, K, X0, Dir, X, Y, YNorm2, s);
}

// The form with the step fixed at 0.
template <typename F>
double OneDemPolyFitFromUserFunction(F&& f, double h, const emxArray_real_T* X0, const emxArray_real_T* Dir,
                                     emxArray_real_T* X, emxArray_real_T* Y, double* YNorm2) {
    return OneDemPolyFitFromUserFunction(f, h, 0.0, X0, Dir, X, Y, YNorm2);
}

// The value at x of the fit held in FitData: YBasis + sum p(j)·tanh(e/2),
// e = (x − BasisList(j))·XScaleList(j), saturated to ±p(j) beyond |e| > 37.
// BasisList or XScaleList shorter than p fail with the index error; a
// YBasis of other than one element with the size check.
double OneDemVal(const CInputAxisScaleRemapData& FitData, double x);

struct OneDemZeroResult {
    double bFind = 0;
    double K = std::numeric_limits<double>::infinity();
    double dY = std::numeric_limits<double>::infinity();
    CEmxReal X, Y;
    double YNorm2 = 0;
    double NextK = std::numeric_limits<double>::infinity();
    double LoopCount = 0;
    double FunCount = 0;
};

// The zero search of the slope along the line from the finite end of KRange
// (both ends infinite: from 0 in the direction the curvature there points
// to, and back the other way when that finds nothing). One draw of gen per
// call (the library's 53-bit draw) sets the first step size. KRange with no
// infinite end, or a NaN start slope that must be reversed, fails with
// "Assertion failed.".
template <typename Fn>
OneDemZeroResult OneDemZeroSearch(PlanningState* gen, Fn&& f, double h, const emxArray_real_T* X0,
                                  const emxArray_real_T* Dir, const double KRange[2]) {
    OneDemZeroResult r;
    const bool inf0 = std::isinf(KRange[0]), inf1 = std::isinf(KRange[1]);
    if (!inf0 && !inf1) rtAssertionFailed(ZR_RT_HERE);
    CEmxReal cx, cy, tx, ty;
    double cn = 0, tn = 0;
    onedim_detail::PolyFitScratch scratch;
    auto eval = [&](double t, CEmxReal& x, CEmxReal& y, double* n) {
        return onedim_detail::PolyFitInto(f, h, t, X0, Dir, x.Get(), y.Get(), n, scratch);
    };
    auto sign = [](double v) { return std::isnan(v) ? v : (v > 0) - (v < 0) + 0.0; };
    double K0, G, F0;
    if (inf0 && inf1) {
        K0 = 0.0;
        const double sl = eval(-0.01, tx, ty, &tn);
        const double sr = eval(0.01, tx, ty, &tn);
        F0 = onedim_detail::PolyFitInto(f, h, 0.0, X0, Dir, r.X.Get(), r.Y.Get(), &r.YNorm2, scratch);
        G = sign(sl - sr) * sign(F0);
        if (G == 0) G = 1;
    } else {
        if (inf0) {
            K0 = KRange[1];
            G = -1;
        } else {
            K0 = KRange[0];
            G = 1;
        }
        F0 = eval(K0, r.X, r.Y, &r.YNorm2);
    }
    const double Xs = std::pow(10.0, -10.0 * PlanningRand(gen));
    const int N = static_cast<int>(std::floor(std::log(1e10 / Xs) / std::log(2.0)));
    double F = F0, V = K0;
    std::vector<double> KList(N), YList(N);
    for (int pass = 1;; ++pass) {
        r.LoopCount += 1;
        bool found = false;
        V = K0;
        std::fill(KList.begin(), KList.end(), 0.0);
        std::fill(YList.begin(), YList.end(), 0.0);
        for (int i = 1; i <= N; ++i) {
            const double Ki = V + (Xs * G) * onedim_detail::TwoTo(i - 1);
            const double Yi = eval(Ki, cx, cy, &cn);
            r.FunCount += 1;
            KList[i - 1] = Ki;
            YList[i - 1] = Yi;
            if (!(F * Yi <= 0)) continue;
            double b0 = i >= 2 ? KList[i - 2] : V, b1 = i >= 2 ? YList[i - 2] : F;
            V = Ki;
            F = Yi;
            double lastW = std::numeric_limits<double>::infinity();
            for (int s = 0; s <= 999; ++s) {
                const double mid = (V - b0) * 0.5 + b0;
                const double sm = eval(mid, tx, ty, &tn);
                r.FunCount += 1;
                if (sm * b1 < 0) {
                    V = mid;
                    F = sm;
                    cx = tx;
                    cy = ty;
                    cn = tn;
                } else {
                    b0 = mid;
                    b1 = sm;
                }
                const double w = std::fabs(V - b0);
                if ((i >= 2 && s >= 9) || !(b1 * F < 0) || w < 1e-20 || w == lastW) break;
                lastW = w;
                found = true;
            }
            break;
        }
        if (found) break;
        if (inf0 && inf1 && pass == 1) {
            if (G != -1 && G != 1) rtAssertionFailed(ZR_RT_HERE);
            G = -G;
            continue;
        }
        return r;  // nothing found: K, dY, NextK stay +Inf, X, Y, YNorm2 of the start
    }
    r.K = V;
    r.dY = F;
    r.X = cx;
    r.Y = cy;
    r.YNorm2 = cn;
    for (int j = 0; j < N; ++j) {
        const double t = V + (Xs * G) * onedim_detail::TwoTo(j);
        const double s = eval(t, tx, ty, &tn);
        r.FunCount += 1;
        if (std::fabs(s - F) > 1e-7) {
            r.NextK = t;
            r.bFind = 1;
            break;
        }
    }
    return r;
}
