// Damped Gauss–Newton search for the point at which a vector function comes
// closest to its target values (Euclidean norm of the residual).
//
// Each iteration takes the derivative matrix at the current point, keeps the
// best point so far, and moves by a random-damping step; after 67
// improvements, or 30, 61, 92 ... iterations without one, it scans 41
// damping values from the best point and jumps to the best candidate when
// that beats the best point. It stops when the best point's largest residual
// magnitude falls below the form's threshold, when the norm has not beaten
// the stall reference by the form's ratio for limit + 1 iterations, or after
// the form's iteration cap (when it has one).
// The objective is a callable as for GetHessianMatrixOfFunction; it must be
// deterministic (the best point is re-evaluated in scans and must repeat).
#pragma once

#include <cmath>
#include <limits>
#include <vector>

#include "planning/core/emxowned.h"
#include "planning/solvers/derivmatrix.h"
#include "planning/solvers/newtonstep.h"
#include "planning/solvers/solverforms.h"

struct SolveSearchResult {
    CEmxReal OptimizeX;  // n x 1, the best point
    CEmxReal BestDY;     // m x 1, target - f(OptimizeX)
    CEmxReal BestY;      // m x 1, f(OptimizeX)
    int iterations = 0;  // iterations run, the stopping one included
};

// Stop threshold of the line forms: the larger of the form's own and the
// square of kMeetingDistanceRatio times the largest |coordinate| of the
// lines' points (the residuals are squared distances).
inline double LineSearchStop(const SolveSearchForm& form, const emxArray_real_T* PointsList, int N) {
    double scale = 0.0;
    for (int k = 0, c = 3 * N; k < c; ++k) scale = std::fmax(scale, std::fabs(PointsList->data[k]));
    const double floor = (kMeetingDistanceRatio * scale) * (kMeetingDistanceRatio * scale);
    return std::isnan(form.stop) ? floor : std::fmax(form.stop, floor);
}

// XLower/XUpper: n bounds each (real parts of the form's bounds), or empty
// for none; rangeRows is the row count of the caller's bounds (must be n,
// else "Assertion failed."). target: m values or empty for zeros.
template <typename F>
SolveSearchResult GeneralFunctionSolveSearch(ArcInterSpaceFrom3PointStackData* SD, F&& f, const SolveSearchForm& form,
                                             const std::vector<double>& X0, const std::vector<double>& target,
                                             const std::vector<double>& XLower, const std::vector<double>& XUpper,
                                             int rangeRows) {
    const int n = static_cast<int>(X0.size());
    if (rangeRows != n) rtAssertionFailed(ZR_RT_HERE);
    const StepBounds bounds{XLower.empty() ? nullptr : XLower.data(), XUpper.empty() ? nullptr : XUpper.data()};
    const double inf = std::numeric_limits<double>::infinity();

    std::vector<double> y;
    f(X0.data(), n, y);
    const int m = static_cast<int>(y.size());
    std::vector<double> tgt = target.empty() ? std::vector<double>(m, 0.0) : target;
    if (static_cast<int>(tgt.size()) != m) rtSizeMismatch(ZR_RT_HERE, 1, m, static_cast<int>(tgt.size()));
    std::vector<double> bestX = X0, bestY = y, bestDY(m);
    for (int i = 0; i < m; ++i) bestDY[i] = tgt[i] - y[i];
    CEmxReal cur(n, 1), M, Y, optM, optY, MtM, MtdY, bMtM, bMtdY, candList(n, 41);
    cur.Assign(n, 1, X0.data());
    double bestNorm = inf, bestMax = inf, stallRef = inf, scanMin = inf, bestK = 1.0;
    int improveCount = 0, sinceImprove = 0, stallCount = 0, scanIndex = 0;
    const bool hasStop = !std::isnan(form.stop);
    std::vector<double> dY(m), dX(n), cand(n), yc;
    double norms[41], damps[41];
    int iter = 0;
    for (;;) {
        ++iter;
        const bool scan = improveCount >= 67 || sinceImprove % 31 == 30;
        if (improveCount >= 67) improveCount = 0;
        GetHessianMatrixOfFunction(f, cur.Get(), nullptr, 0.0, form.h, M.Get(), Y.Get());
        if (scan) {
            CEmxReal bx;
            bx.Assign(n, 1, bestX.data());
            GetHessianMatrixOfFunction(f, bx.Get(), nullptr, 0.0, form.h, optM.Get(), optY.Get());
            bool same = optY.Numel() == m;
            for (int i = 0; same && i < m; ++i) same = optY[i] == bestY[i];
            if (!same) rtAssertionFailed(ZR_RT_HERE);
        }
        if (Y.Numel() != m) rtAssertionFailed(ZR_RT_HERE);
        double sum = 0.0, largest = 0.0;
        for (int i = 0; i < m; ++i) {
            dY[i] = tgt[i] - Y[i];
            sum += dY[i] * dY[i];
            const double a = std::fabs(dY[i]);
            if (a > largest) largest = a;
        }
        const double norm = std::sqrt(sum);
        if (norm < bestNorm) {
            ++improveCount;
            bestNorm = norm;
            bestY.assign(Y.Data(), Y.Data() + m);
            bestX.assign(cur.Data(), cur.Data() + n);
            bestDY = dY;
            bestMax = largest;
            sinceImprove = 0;
        } else {
            ++sinceImprove;
        }
        if (hasStop && bestMax < form.stop) break;
        if (stallRef > norm * form.stallRatio) {
            stallRef = norm;
            stallCount = 0;
        } else if (++stallCount > form.stallLimit) {
            break;
        }
        if (form.maxIterations > 0 && iter >= form.maxIterations) break;
        auto normal = [m, n](const CEmxReal& J, const double* r, CEmxReal& JtJ, CEmxReal& Jtr) {
            JtJ.Resize(n, n);
            Jtr.Resize(n, 1);
            for (int a = 0; a < n; ++a) {
                for (int b = 0; b < n; ++b) {
                    double s = 0.0;
                    for (int i = 0; i < m; ++i) s += J.At(i, a) * J.At(i, b);
                    JtJ.At(a, b) = s;
                }
                double s = 0.0;
                for (int i = 0; i < m; ++i) s += J.At(i, a) * r[i];
                Jtr[a] = s;
            }
        };
        if (M.Rows() >= 1 && n >= 1) {
            normal(M, dY.data(), MtM, MtdY);
            if (scan) normal(optM, bestDY.data(), bMtM, bMtdY);
        }
        if (scan) {
            for (int t = 1; t <= 41; ++t) {
                const double k = (static_cast<double>(m) / MtM.Rows()) * std::ldexp(1.0, t - 21);
                GetdXWithDamping(bestX.data(), n, bounds, bMtM.Get(), bMtdY.Get(), std::vector<double>(n, k),
                                 dX.data());
                for (int j = 0; j < n; ++j) cand[j] = bestX[j] + dX[j];
                f(cand.data(), n, yc);
                if (static_cast<int>(yc.size()) != m) rtSizeMismatch(ZR_RT_HERE, 1, m, static_cast<int>(yc.size()));
                for (int i = 0; i < m; ++i) yc[i] = tgt[i] - yc[i];
                for (int j = 0; j < n; ++j) candList.At(j, t - 1) = cand[j];
                norms[t - 1] = PlanningNorm2Scaled(yc.data(), m);
                damps[t - 1] = k;
            }
            scanIndex = 0;
            scanMin = std::numeric_limits<double>::quiet_NaN();
            for (int t = 0; t < 41; ++t)
                if (!std::isnan(norms[t]) && (std::isnan(scanMin) || norms[t] < scanMin)) {
                    scanMin = norms[t];
                    scanIndex = t;
                }
            bestK = damps[scanIndex];
        }
        if (!(scanMin >= bestNorm)) {
            for (int j = 0; j < n; ++j) cur[j] = candList.At(j, scanIndex);
        } else {
            GetdXWithDamping(cur.Data(), n, bounds, MtM.Get(), MtdY.Get(), RandomStartDamping(SD, n, bestK), dX.data());
            for (int j = 0; j < n; ++j) cur[j] += dX[j];
        }
    }
    SolveSearchResult r;
    r.OptimizeX.Assign(n, 1, bestX.data());
    r.BestDY.Assign(m, 1, bestDY.data());
    r.BestY.Assign(m, 1, bestY.data());
    r.iterations = iter;
    return r;
}
