/*
 * Fits three angles and a translation by a bounded search, so that the moved source points come as
 * close as possible to the target values. For a candidate the search calls SpaceRemapGenCurY,
 * which writes the moved points in the column order in which B is stored, so entry k of the model
 * belongs to entry k of the target. The final matrix comes from the same Rotation as the model's,
 * so it matches the deviations reported.
 */
#include "planning/calibration/remapcalib.h"

#include <cmath>
#include <limits>
#include <vector>

#include "planning/core/rterror.h"
#include "planning/kinematics/forward.h"
#include "planning/solvers/solvesearch.h"

namespace {

// R = Rz(c)·Ry(b)·Rx(a), column-major.
void Rotation(const double X[6], double R[9]) {
    double Rx[9], Ry[9], Rz[9], T[9];
    GetRotationMatrixFromAxisAngle(X[0], 1, 0, 0, Rx);
    GetRotationMatrixFromAxisAngle(X[1], 0, 1, 0, Ry);
    GetRotationMatrixFromAxisAngle(X[2], 0, 0, 1, Rz);
    auto mul = [](const double* P, const double* Q, double* out) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                double s = 0.0;
                for (int k = 0; k < 3; ++k) s += P[i + 3 * k] * Q[k + 3 * j];
                out[i + 3 * j] = s;
            }
    };
    // Rx stands rightmost, so a point is turned about x first, then y, then z.
    mul(Rz, Ry, T);
    mul(T, Rx, R);
}

}  // namespace

void SpaceRemapGenCurY(const double X[6], const CEmxReal& A, std::vector<double>& Y) {
    double R[9];
    Rotation(X, R);
    const int N = A.Cols();
    Y.resize(static_cast<size_t>(3) * N);
    for (int j = 0; j < N; ++j)
        for (int i = 0; i < 3; ++i)
            Y[3 * j + i] = R[i] * A.At(0, j) + R[i + 3] * A.At(1, j) + R[i + 6] * A.At(2, j) + X[3 + i];
}

void CalibrationSpaceCoordnateRemap(ArcInterSpaceFrom3PointStackData* sd, const CEmxReal& A, const CEmxReal& B,
                                    double RemapMatrix[9], double RemapOffset[3], double& MaxDeviation,
                                    int* iterations) {
    if (A.Rows() != 3) rtSizeMismatch(ZR_RT_HERE, 1, 3, A.Rows());
    const int N = A.Cols();
    if (B.Numel() != 3 * N) rtSizeMismatch(ZR_RT_HERE, 1, 3 * N, B.Numel());
    // An empty B passes the size check when N is 0 (0 values against 3·0), so the empty case needs
    // its own refusal.
    if (N == 0) rtEmptyMinMaxError(ZR_RT_HERE);
    const double inf = std::numeric_limits<double>::infinity();
    const double b = kCalibrationSearch.angleBound;
    // Only the angles are bounded; the translation may take any value.
    const std::vector<double> lower = {-b, -b, -b, -inf, -inf, -inf}, upper = {b, b, b, inf, inf, inf};
    const std::vector<double> target(B.Data(), B.Data() + B.Numel());
    auto model = [&A](const double* x, int, std::vector<double>& y) { SpaceRemapGenCurY(x, A, y); };
    // Six zeros start the search at the identity without a shift.
    const SolveSearchResult r =
        GeneralFunctionSolveSearch(sd, model, kCalibrationSearch, std::vector<double>(6, 0.0), target, lower, upper, 6);
    double R[9];
    Rotation(r.OptimizeX.Data(), R);
    for (int k = 0; k < 9; ++k) RemapMatrix[k] = R[k];
    for (int k = 0; k < 3; ++k) RemapOffset[k] = r.OptimizeX[3 + k];
    // Starts undefined so that the first defined deviation replaces it; undefined ones are
    // skipped, and if none is defined the result stays NaN.
    double largest = std::numeric_limits<double>::quiet_NaN();
    for (int k = 0; k < r.BestDY.Numel(); ++k) {
        const double a = std::fabs(r.BestDY[k]);
        if (!std::isnan(a) && (std::isnan(largest) || a > largest)) largest = a;
    }
    MaxDeviation = largest;
    if (iterations) *iterations = r.iterations;
}
