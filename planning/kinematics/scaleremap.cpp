/*
 * Fits a smooth curve through control points, evaluates it for one input value, and applies a 3 x
 * 3 matrix plus offset to columns of coordinates. The fit solves a square linear system and stores
 * weights, centres, slopes and constant in the remap record. The scalar map reads those members
 * back, so their counts must agree. The add flag and the divisor are outside the fit and come in
 * when the curve is evaluated.
 */
#include "planning/kinematics/scaleremap.h"

#include <cmath>
#include <limits>
#include <utility>

#include "planning/core/dynlinalg.h"
#include "planning/core/rterror.h"

// With no weights the scalar map skips the curve, so flag 1 and divisor 1 return x / 1 = x.
CInputAxisScaleRemapData::CInputAxisScaleRemapData()
    : ControlX(0, 0),
      p(1, 0),
      BasisList(1, 0),
      XScaleList(1, 0),
      YBasis(1, 0),
      BeAddToOrgInputVal(1, 1, {1.0}),
      ScaleFactor(1, 1, {1.0}) {}

void CInputAxisScaleRemapData::ResetKeepBeAddToOrgInputVal(const CInputAxisScaleRemapData& source,
                                                           CInputAxisScaleRemapData& target) {
    // The flag is copied out first because target may be source, and the next assignment would
    // overwrite it. ScaleFactor is not kept and returns to 1.
    CEmxReal keep = source.BeAddToOrgInputVal;
    target = CInputAxisScaleRemapData();
    target.BeAddToOrgInputVal = std::move(keep);
}

namespace {

// The tanh(d / 2) basis, saturated beyond |d| > 37 where e^d no longer
// changes the quotient; a NaN d takes the exponential branch (gives NaN).
inline double Basis(double d) {
    // The cutoff also avoids overflow: for d above about 709 exp gives infinity, and infinity /
    // infinity would be NaN.
    if (d > 37) return 1;
    if (d < -37) return -1;
    const double e = std::exp(d);
    return (e - 1) / (e + 1);
}

// K equally spaced centres from lo to hi (the first exactly lo, the last exactly hi).
void Linspace(double lo, double hi, int K, double* out) {
    if (K < 1) return;
    out[K - 1] = hi;
    if (K == 1) return;
    out[0] = lo;
    // A range symmetric about zero gets mirrored centres: K = 4 and hi = 3 give -3, -1, 1, 3.
    if (lo == -hi && K > 2) {
        for (int j = 1; j <= K; ++j) out[j - 1] = hi * (2.0 * j - K - 1) / (K - 1);
        if (K % 2 == 1) out[K / 2] = 0;
    } else if ((lo < 0) != (hi < 0) &&
               (std::fabs(lo) > std::numeric_limits<double>::max() / 2 ||
                std::fabs(hi) > std::numeric_limits<double>::max() / 2)) {
        // Here hi - lo could overflow to infinity, so each end is divided by K - 1 before the two
        // are combined.
        const double a = lo / (K - 1), b = hi / (K - 1);
        for (int j = 2; j < K; ++j) out[j - 1] = lo + (j - 1) * b - (j - 1) * a;
    } else {
        const double step = (hi - lo) / (K - 1);
        for (int j = 2; j < K; ++j) out[j - 1] = lo + (j - 1) * step;
    }
    out[0] = lo;
    out[K - 1] = hi;
}

}  // namespace

void OneDemFitWithControlPoint(CInputAxisScaleRemapData& rec, const CEmxReal& X, const CEmxReal& Y) {
    if (X.IsEmpty()) {
        CInputAxisScaleRemapData::ResetKeepBeAddToOrgInputVal(rec, rec);
        return;
    }
    const int n = X.Length();
    if (Y.Length() != n) rtAssertionFailed(ZR_RT_HERE);
    double xmax = std::numeric_limits<double>::quiet_NaN(), xmin = xmax;
    for (int i = 0; i < n; ++i) {
        const double v = X[i];
        if (std::isnan(v)) continue;
        if (std::isnan(xmax) || v > xmax) xmax = v;
        if (std::isnan(xmin) || v < xmin) xmin = v;
    }
    // The slope is the reciprocal of the mean gap between control points: X = {-1, 0, 0.5, 2}
    // gives 1 / (3 / 3) = 1. Equal abscissas make it infinite, which the finite check below
    // catches.
    const double k = 1.0 / ((xmax - xmin) / (n - 1));
    const int K = n - 1;
    CEmxReal centres(1, K);
    Linspace(xmin, xmax, K, centres.Data());
    CEmxReal M(n, n);
    for (int i = 0; i < n; ++i) {
        // K = n - 1 basis columns and a column of ones make M square, so the solution passes
        // through the points instead of approximating them.
        for (int j = 0; j < K; ++j) M.At(i, j) = Basis((X[i] - centres[j]) * k);
        M.At(i, n - 1) = 1;
    }
    // Yᵀ keeps Y's shape transposed: a column Y becomes a row and the
    // division refuses it by its dimensions.
    CEmxReal Yt(Y.Cols(), Y.Rows());
    for (int i = 0; i < Y.Rows(); ++i)
        for (int j = 0; j < Y.Cols(); ++j) Yt.At(j, i) = Y.At(i, j);
    CEmxReal F;
    emxLeftDivide(M.Get(), Yt.Get(), F.Get());
    if (F.Cols() != 1) rtAssertionFailed(ZR_RT_HERE);
    // A single point gives a 1 x 1 system with just the constant. Testing the size before
    // finiteness reports it as a size error, although k is NaN there.
    if (F.Numel() < 2) rtSizeMismatch(ZR_RT_HERE, 1, 2, F.Numel());
    // Equal or repeated abscissas make M singular: the weights would be
    // infinite or NaN and every later evaluation NaN. Refused before storing.
    bool finite = std::isfinite(k);
    for (int i = 0; i < n && finite; ++i) finite = std::isfinite(F[i]);
    if (!finite) rtAssertionFailed(ZR_RT_HERE);

    rec.p.Assign(1, n - 1, F.Data());
    rec.BasisList = std::move(centres);
    rec.XScaleList.Resize(1, K);
    for (int j = 0; j < K; ++j) rec.XScaleList[j] = k;
    rec.YBasis.Assign(1, 1, F.Data() + (n - 1));
    rec.ControlX = X;
}

double AxisNoneLinearScalarMap(double x, const CInputAxisScaleRemapData& rec) {
    const int K = rec.p.Length();
    if (rec.BeAddToOrgInputVal.Numel() < 1) rtIndexError(ZR_RT_HERE, 1, 1, 0, "BeAddToOrgInputVal");
    const double add = rec.BeAddToOrgInputVal[0];
    // NaN != 0 is true in C++, so without this test a NaN flag would count as set.
    if (std::isnan(add)) rtNaNToLogicalError(ZR_RT_HERE);
    if (rec.ScaleFactor.Numel() < 1) rtIndexError(ZR_RT_HERE, 1, 1, 0, "ScaleFactor");
    // YBasis is not looked at on this path. With divisor 0.5, x = 3 gives 6 when the flag is set
    // and 0 when it is not.
    if (K == 0) return add == 0 ? 0.0 : x / rec.ScaleFactor[0];
    if (rec.BasisList.Numel() < K) rtIndexError(ZR_RT_HERE, rec.BasisList.Numel() + 1, 1, rec.BasisList.Numel(), "BasisList");
    if (rec.XScaleList.Numel() < K)
        rtIndexError(ZR_RT_HERE, rec.XScaleList.Numel() + 1, 1, rec.XScaleList.Numel(), "XScaleList");
    double sum = 0;
    for (int j = 0; j < K; ++j) {
        const double d = (x - rec.BasisList[j]) * rec.XScaleList[j];
        const double pj = rec.p[j];
        double term;
        if (d > 37) term = pj;
        else if (d < -37) term = -pj;
        else {
            const double e = std::exp(d);
            term = (e - 1) * pj / (e + 1);
        }
        sum += term;
    }
    if (rec.YBasis.Numel() != 1) rtSizeMismatch(ZR_RT_HERE, 1, 1, rec.YBasis.Numel());
    sum += rec.YBasis[0];
    if (add != 0) sum += x;
    return sum / rec.ScaleFactor[0];
}

void SpaceCoordinateRemap(const CEmxReal& source, const CEmxReal& m, const CEmxReal& t, CEmxReal& out) {
    const int n = source.Cols();
    if (source.Rows() != 3 && !(source.IsEmpty())) rtSizeMismatch(ZR_RT_HERE, 1, 3, source.Rows());
    if (m.Numel() < 9) rtIndexError(ZR_RT_HERE, 9, 1, m.Numel(), "RemapMatrix");
    if (t.Numel() < 3) rtIndexError(ZR_RT_HERE, 3, 1, t.Numel(), "RemapOffset");
    // The result is built aside because out may be source.
    CEmxReal result(3, n);
    for (int c = 0; c < n; ++c) {
        const double x = source.At(0, c), y = source.At(1, c), z = source.At(2, c);
        // Column-major storage puts the first matrix row at m[0], m[3], m[6]. A 90 degree turn
        // about z with offset (10, 20, 30) takes (1, 2, 3) to (-2 + 10, 1 + 20, 3 + 30) = (8, 21,
        // 33).
        result.At(0, c) = m[0] * x + m[3] * y + m[6] * z + t[0];
        result.At(1, c) = m[1] * x + m[4] * y + m[7] * z + t[1];
        result.At(2, c) = m[2] * x + m[5] * y + m[8] * z + t[2];
    }
    out = std::move(result);
}
