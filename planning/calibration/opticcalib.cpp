/*
 * Fits an optical line and a fixed point to measured poses of a serial axis chain by a numeric
 * minimum search. The start vectors, points and user points are flattened into one column, which
 * the search varies; each trial column is split again and scored by GetYFun. The layout recorded
 * while flattening lives in the pack, and every later split depends on it, so flattening has to
 * come first. The best column is split the same way and its direction scaled to unit length for
 * the result.
 */
#include "planning/calibration/opticcalib.h"

#include <cmath>
#include <limits>

#include "planning/core/rterror.h"
#include "planning/kinematics/forward.h"
#include "planning/points/linedistance.h"
#include "planning/search/minsearch.h"
#include "planning/search/threadstate.h"
#include "planning/solvers/derivmatrix.h"

// Lays the three matrices end to end in X, in the order vectors, points, userPoints, and records
// their sizes in pack. With three 3x1 inputs the parts start at 0, 3 and 6 and X has 9 rows.
void CalibrationInvSerialTranslation_OpticUserData_FlatCodeStr(const CEmxReal& vectors, const CEmxReal& points,
                                                               const CEmxReal& userPoints, CEmxReal& X,
                                                               OpticPackData& pack) {
    const CEmxReal* parts[3] = {&vectors, &points, &userPoints};
    pack.TotalCount = 0;
    pack.StructCount = CEmxReal(1, 1, {1.0});
    pack.iSection_2_PackData.clear();
    for (int p = 0; p < 3; ++p) {
        pack.ShapeTemplates[p] = *parts[p];
        // Widened to 64 bits before multiplying, so a large size reaches the limit check below
        // instead of overflowing int.
        const int64_t count = static_cast<int64_t>(parts[p]->Rows()) * parts[p]->Cols();
        pack.iSection_2_PackData.push_back({{parts[p]->Rows(), parts[p]->Cols()}, count});
        pack.TotalCount += count;
    }
    if (pack.TotalCount > std::numeric_limits<int>::max()) rtIntegerOverflowError(ZR_RT_HERE);
    X = CEmxReal(static_cast<int>(pack.TotalCount), 1);
    int start = 0;
    for (int p = 0; p < 3; ++p) {
        for (int k = 0; k < parts[p]->Numel(); ++k) X[start + k] = (*parts[p])[k];
        start += parts[p]->Numel();
    }
}

// Inverse of the flattening: walks the recorded sections in the same order and copies each slice
// of X back into its own shape. The part order here must match the one used for flattening.
void CalibrationInvSerialTranslation_OpticUserData_UnFlatCodeStr(const OpticPackData& pack, const CEmxReal& X,
                                                                 CEmxReal& vectors, CEmxReal& points,
                                                                 CEmxReal& userPoints) {
    CEmxReal* parts[3] = {&vectors, &points, &userPoints};
    // The templates give each output its shape and values even when StructCount is empty and the
    // loop below copies nothing.
    for (int p = 0; p < 3; ++p) *parts[p] = pack.ShapeTemplates[p];
    if (pack.iSection_2_PackData.size() != 3) rtSizeMismatch(ZR_RT_HERE, 1, 3, static_cast<int>(pack.iSection_2_PackData.size()));
    int64_t start = 0;
    const int64_t records = pack.StructCount.IsEmpty() ? 0 : static_cast<int64_t>(pack.StructCount[0]);
    for (int64_t rec = 0; rec < records; ++rec) {
        for (int p = 0; p < 3; ++p) {
            const OpticPackSection& s = pack.iSection_2_PackData[p];
            // X must be a column, because the bounds below are measured by Rows(); a row vector is
            // refused.
            if (s.Count > 1 && X.Rows() == 1 && X.Cols() > 1) rtIndexError(ZR_RT_HERE, 2, 1, 1, "X");
            for (int64_t d : s.Size)
                if (d < 0 || d > std::numeric_limits<int>::max()) rtSizeMismatch(ZR_RT_HERE, 1, 0, -1);
            if (s.Size[0] * s.Size[1] != s.Count) rtSizeMismatch(ZR_RT_HERE, 1, static_cast<int>(s.Count), -1);
            if (start + s.Count > X.Rows())
                rtIndexError64(ZR_RT_HERE, start + s.Count, 1, X.Rows(), "X");
            parts[p]->Assign(static_cast<int>(s.Size[0]), static_cast<int>(s.Size[1]), X.Data() + start);
            start += s.Count;
        }
    }
    // Every element must have been consumed; a longer X does not belong to this layout.
    if (start != X.Rows()) rtAssertionFailed(ZR_RT_HERE);
}

// Fills Y with one squared distance per pose, between the point U and the line the chain gives for
// that pose, then appends one penalty on the length of V0.
void CalibrationInvSerialTranslation_GetYFun(const double* X, int n, const OpticUserData& data,
                                             std::vector<double>& Y) {
    CEmxReal flat, V0, P0, U;
    flat.Assign(n, 1, X);
    CalibrationInvSerialTranslation_OpticUserData_UnFlatCodeStr(data.pack, flat, V0, P0, U);
    // A copy per call, so the trial vector and point replace the start values while data stays
    // unchanged.
    CSerialAxisConnectForwardTransformData td = data.td;
    td.OrgUserVectors = V0;
    td.OrgUserPoints = P0;
    const CEmxReal& poses = data.RotateArcOrBasisLenOfOpticCenterList;
    const int S = poses.Cols();
    Y.assign(S, 0.0);
    ArcInterSpaceFrom3PointStackData* sd = &PlanningThreadStateGet().Block;
    CEmxReal tv, tp;
    for (int i = 0; i < S; ++i) {
        // Each column of poses is one pose, stored contiguously: with 6 rows, pose 2 starts at
        // element 12.
        ForwardSeriesTransform(sd, td, poses.Data() + static_cast<size_t>(poses.Rows()) * i, poses.Rows(), tv, tp);
        if (tv.Numel() < 3) rtIndexError(ZR_RT_HERE, 3, 1, tv.Numel(), "V");
        if (tp.Numel() < 3) rtIndexError(ZR_RT_HERE, 3, 1, tp.Numel(), "P");
        if (U.Numel() > 3) rtIndexError(ZR_RT_HERE, U.Numel(), 1, 3, "C");
        const double P[3] = {tp[0], tp[1], tp[2]};
        const double A2[3] = {P[0] + tv[0], P[1] + tv[1], P[2] + tv[2]};
        double Q[3];
        GetPointAndLineDistance(P, A2, U.Data(), U.Numel(), Q);
        // More than three elements were refused above; this stops fewer before U[2] is read.
        if (U.Numel() != 3) rtSizeMismatch(ZR_RT_HERE, 1, U.Numel(), 3);
        const double E[3] = {U[0] - Q[0], U[1] - Q[1], U[2] - Q[2]};
        const double e = PlanningNorm2Scaled(E, 3);
        Y[i] = e * e;
    }
    // Scaling a direction leaves its line unchanged, so the distances do not hold the length in
    // place. The penalty is zero from 0.5 to 2 and grows quadratically outside: a length of 2.1 or
    // 0.4 adds about 100.
    const double len = PlanningNorm2Scaled(V0.Data(), V0.Numel());
    double penalty = 0.0;
    if (len > 2) penalty = 10000.0 * (len - 2) * (len - 2);
    else if (len < 0.5) penalty = 10000.0 * (len - 0.5) * (len - 0.5);
    Y.push_back(penalty);
}

OpticCalibrationResult CalibrationInvSerialTranslation_OpticUserData(
    const CSerialAxisConnectData& chain, const CEmxReal& OpticCenterUserVectors, const CEmxReal& OpticCenterUserPoints,
    const CEmxReal& UserPointsOfOpticCenter, const CEmxReal& RotateArcOrBasisLenOfOpticCenterList,
    const int32_t* maxBreakCount, std::u16string_view saveFileName, std::u16string_view loadFileName,
    const double* maxCalTimeSec) {
    PlanningThreadReseed(0);
    OpticUserData data;
    CEmxReal X0;
    CalibrationInvSerialTranslation_OpticUserData_FlatCodeStr(OpticCenterUserVectors, OpticCenterUserPoints,
                                                              UserPointsOfOpticCenter, X0, data.pack);
    // Only the base part is taken from chain; the user vector and point fields of td are filled in
    // below.
    static_cast<CSerialAxisConnectData&>(data.td) = chain;
    const double N = chain.BeRotateOrBasis.Length();
    data.td.OrgUserVectors = OpticCenterUserVectors;
    data.td.OrgUserVectorsK = CEmxReal(1, 1, {N});
    data.td.iSeriesOrgUserVectorsGroup = CEmxReal(1, 1, {1.0});
    data.td.OrgUserPoints = OpticCenterUserPoints;
    data.td.OrgUserPointsK = CEmxReal(1, 1, {N});
    data.td.iSeriesOrgUserPointsGroup = CEmxReal(1, 1, {1.0});
    data.RotateArcOrBasisLenOfOpticCenterList = RotateArcOrBasisLenOfOpticCenterList;

    const SearchResult r = MinimumSearchOptic(
        [&data](const double* x, int n, std::vector<double>& y) { CalibrationInvSerialTranslation_GetYFun(x, n, data, y); },
        std::vector<double>(X0.Data(), X0.Data() + X0.Numel()), maxBreakCount, maxCalTimeSec, saveFileName,
        loadFileName);

    CEmxReal best, V, P, U;
    best.Assign(static_cast<int>(r.X.size()), 1, r.X.data());
    CalibrationInvSerialTranslation_OpticUserData_UnFlatCodeStr(data.pack, best, V, P, U);
    for (const CEmxReal* part : {&V, &P, &U}) {
        if (part->Rows() < 3) rtIndexError(ZR_RT_HERE, 3, 1, part->Rows(), "ResDataStruct");
        if (part->Cols() < 1) rtIndexError(ZR_RT_HERE, 1, 1, part->Cols(), "ResDataStruct");
    }
    OpticCalibrationResult out{};
    // The search may end with any length the penalty tolerates, so the direction is normalised
    // here.
    const double len = PlanningNorm2Scaled(V.Data(), 3);
    for (int k = 0; k < 3; ++k) {
        out.OpticCenterUserVectors[k] = V[k] / len;
        out.OpticCenterUserPoints[k] = P[k];
        out.UserPointsOfOpticCenter[k] = U[k];
    }
    // Starts as NaN so that the first real number replaces it; NaN entries are skipped, and the
    // result stays NaN if nothing else is found.
    double largest = std::numeric_limits<double>::quiet_NaN();
    for (double y : r.Y) {
        const double a = std::fabs(y);
        if (!std::isnan(a) && (std::isnan(largest) || a > largest)) largest = a;
    }
    // The scores are squared distances, so the root returns to a length: a largest value of 0.04
    // gives 0.2.
    out.MaxAbsError = std::sqrt(largest);
    out.MainLoopCount = r.MainLoopCount;
    return out;
}
