#include "planning/outline/expand.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "planning/core/emxmat.h"
#include "planning/core/rterror.h"
#include "planning/kinematics/inverse.h"
#include "planning/kinematics/outline_inverse.h"
#include "planning/outline/geometry.h"
#include "planning/outline/nearest.h"
#include "planning/outline/queries.h"
#include "planning/scurve/uniqinterp.h"
#include "planning/search/threadstate.h"
#include "planning/solvers/polyfit.h"
#include "planning/solvers/location.h"

namespace {

MatView ViewOf(const CEmxReal& m) { return MatView{m.Data(), m.Rows(), m.Cols()}; }
MatView ViewOf(const EmxMat& m) { return MatView{m.data(), m.rows(), m.cols()}; }

// A loop whose two passes come closer than this is a crossing.
constexpr double kCrossingDistance = 1e-10;
// Relative to the raw outline's line time: a crossing this close to both
// of its ends is where a closed path meets its own start.
constexpr double kClosureTolerance = 1e-6;
// Past the end of the raw outline, so its very end lies in the last kept part.
constexpr double kRawEndMargin = 1e-12;

}  // namespace

CSerialAxisConnectInvertTransformData ExternOutLineChain(double fBasis) {
    CSerialAxisConnectInvertTransformData c;
    c.RotateVectorsOrBasisVector = CEmxReal(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    c.RotatePointsOrNop = CEmxReal(3, 3);
    c.iInputAxis2ScaleRemapData.SetDefaults(1, 3);
    c.iAxis2SeariesConnectionDataGroup = CEmxReal(1, 3, {1, 1, 1});
    c.BeRotateOrBasis = CEmxReal(1, 3, {0, 0, 1});
    c.iAxisLogicalIndex2AxisInputList = CEmxReal(1, 3, {1, 2, 3});
    c.OrgUserVectors = CEmxReal(3, 1, {1, 0, 0});
    c.OrgUserVectorsK = CEmxReal(1, 1, {3});
    c.iSeriesOrgUserVectorsGroup = CEmxReal(1, 1, {1});
    c.OrgUserPoints = CEmxReal(3, 1, {0, fBasis, 0});
    c.OrgUserPointsK = CEmxReal(1, 1, {3});
    c.iSeriesOrgUserPointsGroup = CEmxReal(1, 1, {1});
    c.iConstraintGroupOfOrgUserVectors = CEmxReal(1, 1, {0});
    c.iConstraintGroupOfOrgUserPoints = CEmxReal(1, 1, {0});
    c.NormData();
    return c;
}

void RemoveNestedCrossRanges(CEmxReal& Ranges) {
    const int R = Ranges.Cols();
    std::vector<bool> drop(R, false);
    for (int i = 0; i < R; ++i)
        for (int j = 0; j < R; ++j) {
            if (i == j) continue;
            const double si = Ranges.At(0, i), ei = Ranges.At(1, i), sj = Ranges.At(0, j), ej = Ranges.At(1, j);
            if (si == sj && ei == ej) {
                if (j > i) drop[j] = true;  // equal loops: the first stays
            } else if (si <= sj && ei >= ej) {
                drop[j] = true;
            }
        }
    std::vector<double> kept;
    for (int r = 0; r < R; ++r)
        if (!drop[r]) kept.insert(kept.end(), {Ranges.At(0, r), Ranges.At(1, r)});
    Ranges.Assign(2, static_cast<int>(kept.size() / 2), kept.data());
}

void MapRawLineTimesPastLoops(const double* RawLineTimes, int M, const CEmxReal& CrossPointLineTimeRangeList,
                              double RawEnd, CEmxReal& ExternLineTimeList, CEmxReal& ExternLineTimeBeInTrapList) {
    const CEmxReal& loops = CrossPointLineTimeRangeList;
    const int R = loops.IsEmpty() ? 0 : loops.Cols();
    if (R > 0 && loops.Rows() != 2) rtSizeMismatch(ZR_RT_HERE, 1, 2, loops.Rows());
    // Line time cut out by the first r loops, and the break list
    // [0, s1, e1, ..., sR, eR, RawEnd + margin].
    std::vector<double> cut(R), breaks(2 * static_cast<size_t>(R) + 2);
    breaks[0] = 0.0;
    for (int r = 0; r < R; ++r) {
        cut[r] = (r ? cut[r - 1] : 0.0) + (loops.At(1, r) - loops.At(0, r));
        breaks[1 + 2 * r] = loops.At(0, r);
        breaks[2 + 2 * r] = loops.At(1, r);
    }
    breaks.back() = RawEnd + kRawEndMargin;
    for (size_t i = 1; i < breaks.size(); ++i)
        if (breaks[i] < breaks[i - 1]) rtAssertionFailed(ZR_RT_HERE);
    CEmxReal times(1, M), traps(1, M);
    for (int k = 0; k < M; ++k) {
        const double t = RawLineTimes[k];
        const int P = static_cast<int>(FastLocationFromIncValList(breaks.data(), static_cast<int>(breaks.size()), t));
        if (P < 1) rtIndexError(ZR_RT_HERE, P, 1, static_cast<int>(breaks.size()), "AllBreakTimeList");
        if (P % 2 == 1) {
            const int n = (P - 1) / 2;  // loops before this kept part
            times[k] = n == 0 ? t : t - cut[n - 1];
            traps[k] = 0.0;
        } else {
            const int r = P / 2;  // inside loop r: its junction
            if (r > R) rtIndexError(ZR_RT_HERE, r, 1, R, "CrossPointLineTimeRangeList");
            const double s = loops.At(0, r - 1);
            times[k] = r == 1 ? s : s - cut[r - 2];
            traps[k] = 1.0;
        }
    }
    ExternLineTimeList = std::move(times);
    ExternLineTimeBeInTrapList = std::move(traps);
}

void GetExternOutLineLineTimeFromOrgOutLineLineTime(ArcInterSpaceFrom3PointStackData* /*SD*/, const CEmxReal& RawOutLine,
                                                    const CEmxReal& CrossPointLineTimeRangeList, double fBasis,
                                                    const CEmxReal& OutLinePar, const CEmxReal& OrgLineTimeList,
                                                    CEmxReal& ExternLineTimeList, CEmxReal& ExternLineTimeBeInTrapList) {
    const CSerialAxisConnectInvertTransformData chain = ExternOutLineChain(fBasis);
    const int M = OrgLineTimeList.Numel();
    const MatView o = ViewOf(OutLinePar);
    if (M > 0 && OutLineDims(o.rows) != 2) rtSizeMismatch(ZR_RT_HERE, 1, 2, OutLineDims(o.rows));
    CEmxReal expanded(2, M);
    // Each iteration inverts on its own copy of the chain and on the running
    // thread's record (the inverse reseeds it, so the result does not depend
    // on the thread).
    SearchParallelFor(M, [&](int k) {
        CSerialAxisConnectInvertTransformData td = chain;
        double dir[2], pos[2];
        GetOutLineDirAndPosFromLineTime(o, OrgLineTimeList[k], dir, pos);
        CEmxReal init(1, 3), vectors(3, 1, {dir[0], dir[1], 0.0}), joints;
        const double point[3] = {pos[0], pos[1], 0.0};
        int solved = 0;
        InvSerialTranslation(&PlanningThreadStateGet().Block, td, init, vectors, point, joints, solved);
        if (solved != 1) rtAssertionFailed(ZR_RT_HERE);
        expanded.At(0, k) = joints[0];
        expanded.At(1, k) = joints[1];
    });
    CEmxReal rawTimes;
    const MatView raw = ViewOf(RawOutLine);
    GetNearstPointFromTarggetPointInOutLineBatch2D(raw, expanded, rawTimes);
    MapRawLineTimesPastLoops(rawTimes.Data(), M, CrossPointLineTimeRangeList, GetAllOutLineLineTime(raw),
                             ExternLineTimeList, ExternLineTimeBeInTrapList);
}

namespace {

// The confirmed loops of the raw outline: every candidate window pair whose
// two pieces come within 1e-10 gives [first pass; second pass]; then loops
// inside others are dropped. A closed path meets itself where it ends: that
// meeting (first pass at its start, second at its end) is no loop, and
// cutting it would leave nothing of the path. A NaN distance counts as met.
CEmxReal ConfirmedLoops(const CEmxReal& raw) {
    const double T = GetAllOutLineLineTime(ViewOf(raw));
    const double closure = kClosureTolerance * std::max(1.0, std::fabs(T));
    EmxMat list1, list2;
    GetCrossPointLineTimeRangeOfOutLine(ViewOf(raw), list1.rec(), list2.rec());
    const int K = list1.cols();
    CEmxReal ranges(2, K), valid(1, K);
    SearchParallelFor(K, [&](int k) {
        const double a = list1(0, k), b = list1(1, k), c = list2(0, k), d = list2(1, k);
        EmxMat s1, s2;
        GetSectionLineOfOutLine(ViewOf(raw), a, b, s1.rec());
        GetSectionLineOfOutLine(ViewOf(raw), c, d, s2.rec());
        const TwoOutLineLineTimes m =
            GetMinimizeDistanceLineTimeOf2OutLine2D(&PlanningThreadStateGet().Block, ViewOf(s1), ViewOf(s2));
        if (m.distance > kCrossingDistance) return;
        const double first = m.t1 + a, second = m.t2 + c;
        if (std::fabs(first) <= closure && std::fabs(second - T) <= closure) return;
        valid[k] = 1.0;
        ranges.At(0, k) = first;
        ranges.At(1, k) = second;
    });
    std::vector<double> confirmed;
    for (int k = 0; k < K; ++k)
        if (valid[k] == 1.0) confirmed.insert(confirmed.end(), {ranges.At(0, k), ranges.At(1, k)});
    CEmxReal loops;
    loops.Assign(2, static_cast<int>(confirmed.size() / 2), confirmed.data());
    RemoveNestedCrossRanges(loops);
    return loops;
}

// result followed by the piece of raw between ta and tb. A piece of no line
// time adds nothing; pieces that do not meet are the explicit error.
void AppendPiece(const CEmxReal& raw, double ta, double tb, EmxMat& result) {
    EmxMat piece;
    GetSectionLineOfOutLine(ViewOf(raw), ta, tb, piece.rec());
    if (piece.cols() == 0 || GetAllOutLineLineTime(ViewOf(piece)) == 0.0) return;
    if (result.cols() == 0 || GetAllOutLineLineTime(ViewOf(result)) == 0.0) {
        result.Swap(piece);
        return;
    }
    EmxMat joined;
    if (CombineOutLine(ViewOf(result), ViewOf(piece), joined.rec()) != kCombined) rtExplicitError(ZR_RT_HERE);
    result.Swap(joined);
}

}  // namespace

void ExternOutLine2D(ArcInterSpaceFrom3PointStackData* SD, const CEmxReal& OutLinePar, double fBasis,
                     const CEmxReal& OrgLineTimeList, CEmxReal& ExternOutLinePar, CEmxReal& ExternLineTimeList,
                     CEmxReal& ExternLineTimeBeInTrapList) {
    CSerialAxisConnectInvertTransformData chain = ExternOutLineChain(fBasis);
    const MatView o = ViewOf(OutLinePar);
    if (OutLineDims(o.rows) != 2) rtSizeMismatch(ZR_RT_HERE, 1, 2, OutLineDims(o.rows));

    // The window fits of the directions and of the inverse's refits share
    // their abscissae (equal steps along each section).
    std::optional<PolyFitReuse> sameTimes(std::in_place);
    // Directions of motion as a 3-D outline through the samples' line times.
    OutLineSamples samples;
    GetAllOutLineMoveDirection(o, 5, 1e-5, &samples);
    EmxMat dirs(3, samples.P), dirOutline;
    for (int j = 0; j < samples.P; ++j) {
        dirs(0, j) = samples.DirList[2 * static_cast<size_t>(j)];
        dirs(1, j) = samples.DirList[2 * static_cast<size_t>(j) + 1];
    }
    NextProcessPosList(SD, dirs.rec(), samples.OutLineTimes.data(), samples.P, dirOutline.rec());
    // The outline lifted into space (z stays 0), then the chain's inputs along it.
    CEmxReal lifted(19, o.cols);
    for (int j = 0; j < o.cols; ++j)
        for (int r = 0; r < 13; ++r) lifted.At(r, j) = o(r, j);
    CEmxReal vectors;
    vectors.Assign(dirOutline.rows(), dirOutline.cols(), dirOutline.data());
    CEmxReal joint;
    int solved = 0;
    double failTime = -1;
    InvOutLineSerialTranslation(SD, chain, vectors, lifted, joint, solved, failTime);
    if (solved != 1) rtAssertionFailed(ZR_RT_HERE);
    const int xy[2] = {1, 2};
    EmxMat rawRec;
    GetSectionDemOutLine(ViewOf(joint), xy, 2, rawRec.rec());
    CEmxReal raw;
    raw.Assign(rawRec.rows(), rawRec.cols(), rawRec.data());
    sameTimes.reset();  // the crossing searches' fits never repeat

    const CEmxReal loops = ConfirmedLoops(raw);
    const int R = loops.Cols();
    if (R >= 1) {
        EmxMat result;
        AppendPiece(raw, 0.0, loops.At(0, 0), result);
        for (int r = 0; r + 1 < R; ++r) AppendPiece(raw, loops.At(1, r), loops.At(0, r + 1), result);
        AppendPiece(raw, loops.At(1, R - 1), GetAllOutLineLineTime(ViewOf(raw)), result);
        ExternOutLinePar.Assign(result.rows(), result.cols(), result.data());
    } else {
        ExternOutLinePar = raw;
    }

    if (OrgLineTimeList.Rows() >= 1 && OrgLineTimeList.Cols() >= 1) {
        if (OrgLineTimeList.Rows() != 1) rtAssertionFailed(ZR_RT_HERE);
        GetExternOutLineLineTimeFromOrgOutLineLineTime(SD, raw, loops, fBasis, OutLinePar, OrgLineTimeList,
                                                       ExternLineTimeList, ExternLineTimeBeInTrapList);
    } else {
        ExternLineTimeList = CEmxReal(1, 0);
        ExternLineTimeBeInTrapList = CEmxReal(1, 0);
    }
}
