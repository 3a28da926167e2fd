/*
 * Moves a planar source outline by a rotation and a shift so that it lies on a target outline,
 * while also searching which stretches of the two correspond. SpaceTransformCalibrationStart
 * builds the start record and flattens it into X0, keeping the layout in the user data. The search
 * then hands flat candidates to GenCurY, which unpacks them with that layout and returns squared
 * sample distances followed by penalties. The best candidate is unpacked the same way, and its
 * rotation and shift are applied to the whole source outline. Flattening and unpacking must list
 * the fields in the same order.
 */
#include "planning/calibration/spacetransform.h"

#include <cmath>
#include <string_view>

#include "planning/calibration/transform2d.h"
#include "planning/core/emxmat.h"
#include "planning/core/rterror.h"
#include "planning/outline/outline.h"
#include "planning/outline/queries.h"
#include "planning/search/minsearch.h"
#include "planning/search/threadstate.h"

namespace {

constexpr int kFieldCount = 5;

void NeedCount(const CEmxReal& f, int expected) {
    if (f.Numel() != expected) rtSizeMismatch(ZR_RT_HERE, 1, expected, f.Numel());
}

}  // namespace

// With N source line times the flat code holds 1 + 1 + N + 1 + 2 = N + 5 values: target start and
// end, the times, the angle and the shift. The record itself is kept in the pack data, as the
// pattern from which unpacking starts.
void SpaceTransformOutLineToToApprochOutLine2D_FlatCodeStr_Double(const SpaceTransformXData& StructData, CEmxReal& X,
                                                                 SpaceTransformPackData& gpackdata) {
    gpackdata.TotalLen = 0;
    gpackdata.iSection_2_PackData.clear();
    gpackdata.StructCount = 1;
    gpackdata.StructSize[0] = gpackdata.StructSize[1] = 1;
    gpackdata.StructData = StructData;
    const SpaceTransformXData& d = StructData;
    NeedCount(d.TargetOutLineStartLineTime, 1);
    NeedCount(d.TargetOutLineEndLineTime, 1);
    // The count equals the columns only for a single row (or an empty list), so a 5 x 1 column is
    // refused: 5 values against 1 column.
    NeedCount(d.SourceOutLineLineTimeList, d.SourceOutLineLineTimeList.Cols());
    NeedCount(d.RotateArc, 1);
    NeedCount(d.Translation, 2);
    const CEmxReal* fields[kFieldCount] = {&d.TargetOutLineStartLineTime, &d.TargetOutLineEndLineTime,
                                           &d.SourceOutLineLineTimeList, &d.RotateArc, &d.Translation};
    std::vector<double> flat;
    FlatCodeFields(fields, kFieldCount, gpackdata.iSection_2_PackData, flat);
    gpackdata.TotalLen = static_cast<int64_t>(flat.size());
    X.Assign(static_cast<int>(flat.size()), 1, flat.data());
}

void SpaceTransformOutLineToToApprochOutLine2D_UnFlatCodeStr(const SpaceTransformPackData& gpackdata, const double* X,
                                                            int64_t nX, SpaceTransformXData& out) {
    out = gpackdata.StructData;
    // The section index s and the value position p run on from field to field, so each field takes
    // up where the previous one ended.
    size_t s = 0;
    int64_t p = 0;
    for (int64_t r = 0; r < gpackdata.StructCount; ++r) {
        // The layout describes one record; a second one has nowhere to go.
        if (r > 0) rtIndexError64(ZR_RT_HERE, r + 1, 1, 1, "StructData");
        CEmxReal* fields[kFieldCount] = {&out.TargetOutLineStartLineTime, &out.TargetOutLineEndLineTime,
                                         &out.SourceOutLineLineTimeList, &out.RotateArc, &out.Translation};
        UnFlatCodeFields(fields, kFieldCount, gpackdata.iSection_2_PackData, &s, X, nX, &p);
    }
}

void SpaceTransformOutLineToToApprochOutLine2D_UnFlatCodeStr(const SpaceTransformPackData& gpackdata,
                                                            const CEmxReal& X, SpaceTransformXData& out) {
    SpaceTransformOutLineToToApprochOutLine2D_UnFlatCodeStr(gpackdata, X.Data(), X.Numel(), out);
}

// Takes the row count as the number of values. A column gives the same result as above, but a 1 x
// 9 row counts as 9 values there and as 1 here.
void SpaceTransformOutLineToToApprochOutLine2D_UnFlatCodeStrColumn(const SpaceTransformPackData& gpackdata,
                                                                  const CEmxReal& X, SpaceTransformXData& out) {
    SpaceTransformOutLineToToApprochOutLine2D_UnFlatCodeStr(gpackdata, X.Data(), X.Rows(), out);
}

namespace {

// The position (2 values) of a planar outline at line time t.
void PlanarPosition(const CEmxReal& o, double t, double* xy) {
    double pos[2];
    int count = 0;
    const MatView v{o.Data(), o.Rows(), o.Cols()};
    // Checked before the lookup because pos has room for two values only.
    if (OutLineDims(v.rows) != 2) rtSizeMismatch(ZR_RT_HERE, 1, 2, OutLineDims(v.rows));
    GetPositionFromLenPos(v, t, pos, &count);
    if (count != 2) rtSizeMismatch(ZR_RT_HERE, 1, 2, count);
    xy[0] = pos[0];
    xy[1] = pos[1];
}

// Squaring drops the sign, so callers may pass an excess or a shortfall either way round.
double Penalty(double v) { return v * v * kSpaceTransformPenalty; }

}  // namespace

// Y has 3N + 5 entries: N squared distances, 6 single terms, N range terms and N - 1 order terms.
// For N = 4 these are entries 0-3, 4-9, 10-13 and 14-16 of 17. The caller relies on the distances
// coming first.
void GenCurY(const double* X, int64_t nX, const SpaceTransformUserData& UserData, std::vector<double>& Y) {
    const SpaceTransformUserData& u = UserData;
    SpaceTransformXData d;
    SpaceTransformOutLineToToApprochOutLine2D_UnFlatCodeStr(u.gpackdata, X, nX, d);
    const CEmxReal& L = d.SourceOutLineLineTimeList;
    const int N = u.nSamplePointCount;
    if (L.Length() != N) rtAssertionFailed(ZR_RT_HERE);
    if (N < 1) rtIndexError(ZR_RT_HERE, 1, 1, 0, "LineTimeList");
    if (d.TargetOutLineStartLineTime.IsEmpty()) rtIndexError(ZR_RT_HERE, 1, 1, 0, "TargetOutLineStartLineTime");
    if (d.TargetOutLineEndLineTime.IsEmpty()) rtIndexError(ZR_RT_HERE, 1, 1, 0, "TargetOutLineEndLineTime");
    const double TS = d.TargetOutLineStartLineTime[0], TE = d.TargetOutLineEndLineTime[0];
    const double S = u.SourceEndLineTime, E = u.TargetEndLineTime;
    const double K = u.StartLineTimeSameWeightK, P = u.OverLapTargetLineTimePercentage;

    // Source samples at the clamped line times, target samples evenly over
    // the candidate's range of the target.
    CEmxReal SourcePosList(2, N), TargetPosList(2, N);
    // Positions are looked up at clamped times, so a candidate outside the outline can still be
    // evaluated; the range terms below charge the unclamped times for it.
    for (int k = 0; k < N; ++k) {
        double t = L[k];
        if (t < 0) t = 0;
        if (t > S) t = S;
        PlanarPosition(u.SourceOutLine, t, SourcePosList.Data() + 2 * k);
    }
    // If the start lies behind the end, both become the end and all target samples fall on one
    // point: TS = 8, TE = 5, E = 10 gives 5 to 5 instead of a range running backwards.
    const double start = std::fmax(TS, 0.0), end = std::fmin(TE, E), first = std::fmin(start, end);
    EmxMat TargetOutLineLineTimeList;
    LineInterSpace(&first, 1, &end, 1, N, TargetOutLineLineTimeList.rec());
    for (int k = 0; k < N; ++k)
        PlanarPosition(u.TargetOutLine, TargetOutLineLineTimeList.data()[k], TargetPosList.Data() + 2 * k);
    // Overwrites the source samples with their moved positions, so it has to come after the lookup
    // and before the distances.
    TransformPoint2D(SourcePosList, d.RotateArc, d.Translation);

    Y.assign(3 * static_cast<size_t>(N) + 5, 0.0);
    for (int k = 0; k < N; ++k) {
        const double dx = SourcePosList[2 * k] - TargetPosList[2 * k];
        const double dy = SourcePosList[2 * k + 1] - TargetPosList[2 * k + 1];
        Y[k] = dx * dx + dy * dy;
    }
    const double L1 = L[0], LN = L[N - 1];
    double* terms = Y.data() + N;
    // A product, so it vanishes as soon as one of the outlines is used from its very start; only
    // skipping the beginning of both costs something.
    terms[0] = TS * L1 * kSpaceTransformPenalty;                // StartScore
    // The same at the ends: with E = 10 and S = 8, the pair TE = 9, LN = 7 gives (-1)·(-1) = 1
    // times the penalty factor, while TE = 10 gives 0 whatever LN is.
    terms[1] = (TE - E) * (LN - S) * kSpaceTransformPenalty;    // EndScore
    const double R = TE - TS;
    // A target range shorter than the share P of the whole is charged by the square of what it
    // lacks. With E = 10, P = 0.5 and R = 3 that is (5 - 3)² = 4 times the penalty factor.
    terms[2] = std::fabs(R) < E * P ? Penalty(E * P - R) : 0.0;  // TargetRangeScore
    const double D = LN - L1;
    terms[3] = std::fabs(D) < S * P ? Penalty(S * P - D) : 0.0;  // SourceRangeScore
    // This and the next term draw both starts towards line time 0, as strongly as the weight K
    // says; K = 0 switches them off.
    terms[4] = L1 * L1 * K;                                       // SourceStartWeight
    terms[5] = TS * TS * K;                                       // TargetStartWeight
    double* range = terms + 6;
    for (int k = 0; k < N; ++k) {
        const double t = L[k];
        // Grows with the distance outside 0 to S: t = -0.5 and t = S + 0.5 cost the same, times
        // inside cost nothing.
        range[k] = t < 0 ? Penalty(t) : (t > S ? Penalty(t - S) : 0.0);
    }
    double* order = range + N;
    // Neighbouring times that step back are charged; equal ones are allowed. N times have N - 1
    // neighbour pairs, so a single sample adds no term.
    for (int k = 0; k + 1 < N; ++k) {
        const double diff = L[k + 1] - L[k];
        order[k] = diff < 0 ? Penalty(diff) : 0.0;
    }
}

namespace {

// 0 followed by row 1 of the outline: every section start, then the end.
std::vector<double> AllLineTimes(const CEmxReal& o) {
    std::vector<double> all(static_cast<size_t>(o.Cols()) + 1, 0.0);
    // Section ends 3 and 7 become 0, 3, 7.
    for (int k = 0; k < o.Cols(); ++k) all[k + 1] = o.At(0, k);
    return all;
}

double EndLineTime(const CEmxReal& o) {
    // Guards the read below, which would otherwise address column -1 of an outline without
    // sections.
    if (o.Rows() < 1 || o.Cols() < 1) rtIndexError(ZR_RT_HERE, 1, 1, 0, "OutLinePar");
    return o.At(0, o.Cols() - 1);
}

}  // namespace

void SpaceTransformCalibrationStart(const CEmxReal& SourceOutLine, const CEmxReal& TargetOutLine,
                                    double StartLineTimeSameWeightK, double OverLapTargetLineTimePercentage,
                                    int32_t nSamplePointCount, CEmxReal& X0, SpaceTransformUserData& UserData) {
    // Both outlines need 13 rows: (13 - 1) / 6 = 2. The division is done in floating point, so 14
    // rows give 2.17 and are refused rather than rounded down to 2.
    const double ds = (SourceOutLine.Rows() - 1) / 6.0, dt = (TargetOutLine.Rows() - 1) / 6.0;
    if (ds != dt || ds != 2.0) rtAssertionFailed(ZR_RT_HERE);
    const double S = EndLineTime(SourceOutLine), E = EndLineTime(TargetOutLine);

    SpaceTransformXData x;
    // The search starts with both outlines used in full, the source times evenly spaced over 0 to
    // S, and no rotation or shift.
    x.TargetOutLineStartLineTime = CEmxReal(1, 1, {0.0});
    x.TargetOutLineEndLineTime = CEmxReal(1, 1, {E});
    // A negative count gives an empty list here, but the count stored below stays as given, so
    // GenCurY refuses it when it compares the two.
    const int N = nSamplePointCount > 0 ? nSamplePointCount : 0;
    const double zero = 0.0;
    EmxMat times;
    LineInterSpace(&zero, 1, &S, 1, N, times.rec());
    x.SourceOutLineLineTimeList.Assign(1, N, times.data());
    x.RotateArc = CEmxReal(1, 1, {0.0});
    x.Translation = CEmxReal(2, 1, {0.0, 0.0});

    SpaceTransformUserData& u = UserData;
    // Sets X0 and the layout together; X0 can only be unpacked with the gpackdata made here.
    SpaceTransformOutLineToToApprochOutLine2D_FlatCodeStr_Double(x, X0, u.gpackdata);
    u.SourceOutLine = SourceOutLine;
    u.TargetOutLine = TargetOutLine;
    u.nSamplePointCount = nSamplePointCount;
    u.SourceEndLineTime = S;
    u.TargetEndLineTime = E;
    u.SourceAllLineTime = AllLineTimes(SourceOutLine);
    u.TargetAllLineTime = AllLineTimes(TargetOutLine);
    u.StartLineTimeSameWeightK = StartLineTimeSameWeightK;
    u.OverLapTargetLineTimePercentage = OverLapTargetLineTimePercentage;
}

const char* const kSpaceTransformAutoSaveFile = "SpaceTransformOutLineToApprochPointList_AutoSave.dat";

void SpaceTransformOutLineToToApprochOutLine2D(ArcInterSpaceFrom3PointStackData* /*SD*/, const CEmxReal& SourcceOutLine,
                                               const CEmxReal& TargetOutLine, double StartLineTimeSameWeightK,
                                               double OverLapTargetLineTimePercentage, int32_t nSamplePointCount,
                                               int32_t beAutoSaveFile, int32_t beLoadPreSaveFile, double MaxCalTime,
                                               int32_t MaxMainWhileLoopCount, CEmxReal& TransformOutLine,
                                               double& MaxDistanceError, double& DistanceNormError2,
                                               double& AllNormError2, int32_t& MainWhileLoopCount) {
    const double K = StartLineTimeSameWeightK, P = OverLapTargetLineTimePercentage;
    // Written as negated comparisons so that NaN is refused too: any comparison with NaN is false.
    if (!(K >= 0.0) || !(P >= 0.0 && P <= 1.0)) rtAssertionFailed(ZR_RT_HERE);
    // Has to precede the search, so that its random draws do not depend on what ran earlier on
    // this thread.
    PlanningThreadReseed(0.0);

    CEmxReal X0;
    SpaceTransformUserData data;
    SpaceTransformCalibrationStart(SourcceOutLine, TargetOutLine, K, P, nSamplePointCount, X0, data);
    // Saving and loading use the same file name, so a run with loading on can pick up what a run
    // with saving on left there.
    const std::string_view saveName = beAutoSaveFile != 0 ? kSpaceTransformAutoSaveFile : "";
    const std::string_view loadName = beLoadPreSaveFile != 0 ? kSpaceTransformAutoSaveFile : "";
    // Holds data by reference, so data must live until the search returns.
    const SearchFunction objective = [&data](const double* x, int n, std::vector<double>& y) {
        GenCurY(x, n, data, y);
    };
    const std::vector<double> start(X0.Data(), X0.Data() + X0.Numel());
    const SearchResult r =
        MinimumSearchSpaceTransform(objective, start, saveName, loadName, MaxCalTime, MaxMainWhileLoopCount);

    SpaceTransformXData best;
    SpaceTransformOutLineToToApprochOutLine2D_UnFlatCodeStr(data.gpackdata, r.X.data(), static_cast<int64_t>(r.X.size()),
                                                           best);
    const int N = nSamplePointCount;
    // Checked before the loop, which reads the first N outputs without a further test.
    if (N > static_cast<int>(r.Y.size())) rtIndexError(ZR_RT_HERE, N, 1, static_cast<int>(r.Y.size()), "Y");
    // The first N outputs are the squared sample distances; the largest
    // ignores undefined ones, as the search's own minimum does.
    double largest = 0.0, sum = 0.0;
    bool any = false;
    for (int k = 0; k < N; ++k) {
        const double a = std::fabs(r.Y[k]);
        if (!std::isnan(a) && (!any || a > largest)) largest = a, any = true;
        // Unlike the largest value, the sum does not skip undefined entries, so a single NaN makes
        // it NaN. It squares values that are squared distances already: distances 1 and 2 give
        // outputs 1 and 4, a sum of 1 + 16 = 17 and a largest distance of √4 = 2.
        sum += r.Y[k] * r.Y[k];
    }
    if (!any && N > 0) largest = std::nan("");
    // Only the rotation and shift are applied, to the complete source outline; the line times
    // found serve the matching alone and do not trim the result.
    TransformOutLine2D(SourcceOutLine, best.RotateArc, best.Translation, TransformOutLine);
    MaxDistanceError = std::sqrt(largest);
    DistanceNormError2 = sum;
    AllNormError2 = r.YNorm2;
    MainWhileLoopCount = r.MainLoopCount;
}
