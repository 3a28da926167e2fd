/*
 * Building blocks for a search along a line, and the evaluation of a fitted curve. A step t gives
 * the trial point X0 + t * Dir, three samples around a point give the slope there, and the curve
 * is a constant plus a sum of S-shaped terms.
 */
#include "axislink/planning/solvers/onedim.h"

#include <cstring>

#include "axislink/planning/core/dynlinalg.h"
#include "axislink/planning/kinematics/scaleremap.h"
#include "axislink/planning/solvers/derivmatrix.h"
#include "basekit/matrix/densesolve.h"

namespace onedim_detail {

void CheckSameSize(const emxArray_real_T* X0, const emxArray_real_T* Dir) {
    for (int d = 0; d < 2; ++d)
        if (X0->size[d] != Dir->size[d]) rtSizeMismatch(ZR_RT_HERE, d + 1, X0->size[d], Dir->size[d]);
}

// Reads Dir by X0's element count, so the two must have equal sizes; CheckSameSize tests that.
void PointAt(const emxArray_real_T* X0, const emxArray_real_T* Dir, double t, CEmxReal& X) {
    X.Resize(X0->size[0], X0->size[1]);
    for (int i = 0; i < X.Numel(); ++i) X[i] = X0->data[i] + t * Dir->data[i];
}

// Fits c0*t^2 + c1*t + c2 through the samples at -h, 0 and h; c1 is the slope at 0. With h = 1 and
// y = {1, 2, 5} the fit is t^2 + 2t + 2, slope 2.
double ParabolaSlope(double h, const double y[3]) {
    // The system depends on h alone and the searches fit many parabolas at
    // one step: the factors of the last step are kept on the thread (the
    // same solve, bit for bit, as a fresh factorisation).
    thread_local ZrDenseQrpFactors factors;
    thread_local double factoredH = 0.0;
    thread_local bool factored = false;
    // Compares bits, so -0 and +0 count as different steps.
    if (!factored || std::memcmp(&factoredH, &h, sizeof h) != 0) {
        const double T[3] = {-h, 0.0, h};
        double V[9];
        for (int i = 0; i < 3; ++i) {
            V[i] = T[i] * T[i];
            V[i + 3] = T[i];
            V[i + 6] = 1.0;
        }
        ZrDenseQrpFactor(3, 3, V, 1, ZrRankRule{LeftDivideRankTolerance(3, 3), false}, &factors);
        factoredH = h;
        factored = true;
    }
    double c[3];
    ZrDenseQrpSolveFactored(factors, y, c);
    return c[1];
}

double SquaredNorm(const std::vector<double>& Y) {
    const double n = PlanningNorm2Scaled(Y.data(), static_cast<int>(Y.size()));
    return n * n;
}

}  // namespace onedim_detail

double OneDemVal(const CInputAxisScaleRemapData& FitData, double x) {
    const int m = FitData.p.Length();
    double sum = 0.0;
    for (int j = 0; j < m; ++j) {
        if (j >= FitData.BasisList.Numel()) rtIndexError(ZR_RT_HERE, j + 1, 1, FitData.BasisList.Numel(), "BasisList");
        if (j >= FitData.XScaleList.Numel())
            rtIndexError(ZR_RT_HERE, j + 1, 1, FitData.XScaleList.Numel(), "FitData.XScaleList");
        const double e = (x - FitData.BasisList[j]) * FitData.XScaleList[j];
        const double p = FitData.p[j];
        // Past 37 the quotient is 1 to double precision, and a large e would make exp overflow to
        // inf / inf, a NaN.
        if (e > 37) sum += p;
        else if (e < -37) sum += -p;
        else sum += (std::exp(e) - 1) * p / (std::exp(e) + 1);
    }
    if (FitData.YBasis.Numel() != 1) rtSizeMismatch(ZR_RT_HERE, 1, 1, FitData.YBasis.Numel());
    return sum + FitData.YBasis[0];
}
