/*
 * Turns planar points or outline polynomials about the origin and then shifts them. Both functions
 * check the shift inside their loops, so empty input accepts any shift. TransformPoint2D works in
 * place, while TransformOutLine2D builds a new matrix.
 */
#include "planning/calibration/transform2d.h"

#include <cmath>

#include "planning/core/rterror.h"
#include "planning/kinematics/forward.h"

namespace {

void NeedShift(const CEmxReal& T) {
    if (T.Rows() != 2) rtSizeMismatch(ZR_RT_HERE, 1, 2, T.Rows());
    if (T.Cols() != 1) rtSizeMismatch(ZR_RT_HERE, 2, 1, T.Cols());
}

}  // namespace

void TransformPoint2D(CEmxReal& PointList, const CEmxReal& ZRotateArc, const CEmxReal& T) {
    if (ZRotateArc.IsEmpty()) rtIndexError(ZR_RT_HERE, 1, 1, 0, "ZRotateArc");
    double R[9];
    GetRotationMatrixFromAxisAngle(ZRotateArc[0], 0.0, 0.0, 1.0, R);
    const int n = PointList.Cols();
    if (n == 0) return;
    if (PointList.Rows() != 2) rtSizeMismatch(ZR_RT_HERE, 1, 2, PointList.Rows());
    double* p = PointList.Data();
    for (int k = 0; k < n; ++k) {
        // Both coordinates are read first because the first write replaces x, which the second
        // still needs.
        const double x = p[2 * k], y = p[2 * k + 1];
        p[2 * k] = R[0] * x + R[3] * y;
        p[2 * k + 1] = R[1] * x + R[4] * y;
    }
    for (int k = 0; k < n; ++k) {
        NeedShift(T);
        p[2 * k] += T[0];
        p[2 * k + 1] += T[1];
    }
}

void TransformOutLine2D(const CEmxReal& OutLine, const CEmxReal& RotateArc, const CEmxReal& T,
                        CEmxReal& TransformOutLine) {
    if (RotateArc.IsEmpty()) rtIndexError(ZR_RT_HERE, 1, 1, 0, "RotateArc");
    // One end line time and six coefficients per coordinate: (13 - 1) / 6 = 2. Division in doubles
    // also refuses 14 rows, which integer division would accept.
    if ((OutLine.Rows() - 1) / 6.0 != 2.0) rtAssertionFailed(ZR_RT_HERE);
    const double c = std::cos(RotateArc[0]), s = std::sin(RotateArc[0]);
    const int n = OutLine.Cols();
    CEmxReal out(13, n);
    for (int j = 0; j < n; ++j) {
        const double* src = OutLine.Data() + 13 * static_cast<size_t>(j);
        double* dst = out.Data() + 13 * static_cast<size_t>(j);
        dst[0] = src[0];
        for (int k = 0; k < 6; ++k) {
            const double a = src[1 + k], b = src[7 + k];
            dst[1 + k] = c * a + -s * b;
            dst[7 + k] = s * a + c * b;
        }
        NeedShift(T);
        // Only the constant terms, last in each group of six, take the shift.
        dst[6] += T[0];
        dst[12] += T[1];
    }
    // Assigned last, so a failed check leaves the caller's output unchanged.
    TransformOutLine = std::move(out);
}
