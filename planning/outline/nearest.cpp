#include "planning/outline/nearest.h"

#include <cmath>
#include <utility>

#include "planning/core/planningstate.h"
#include "planning/core/rterror.h"
#include "planning/search/minsearch.h"
#include "planning/search/threadstate.h"
#include "planning/solvers/derivmatrix.h"

namespace {

// 10000 |t - (T + 1e-5)| above the range, 10000 |t + 1e-5| below it.
double RangePenalty(double t, double T) {
    if (t > T + kLineTimeRangeMargin) return std::fabs(t - (T + kLineTimeRangeMargin)) * kLineTimeRangePenalty;
    if (t < -kLineTimeRangeMargin) return std::fabs(t + kLineTimeRangeMargin) * kLineTimeRangePenalty;
    return 0.0;
}

// For the duration of a search the calling thread's record draws from the
// generator of the caller's state; afterwards that state holds the advanced
// generator and the record its own again.
class DrawFromState {
public:
    explicit DrawFromState(ArcInterSpaceFrom3PointStackData* SD)
        : m_Other(SD ? SD->pd : nullptr), m_Mine(&PlanningThreadStateGet().State) {
        Swap();
    }
    ~DrawFromState() { Swap(); }
    DrawFromState(const DrawFromState&) = delete;
    DrawFromState& operator=(const DrawFromState&) = delete;

private:
    void Swap() {
        if (m_Other && m_Other != m_Mine) std::swap(m_Other->generator, m_Mine->generator);
    }
    PlanningState* m_Other;
    PlanningState* m_Mine;
};

constexpr int kLocalDims = 8;

void NeedPlane(MatView o) {
    if (o.rows != 13) rtSizeMismatch(ZR_RT_HERE, 1, 13, o.rows);
}

}  // namespace

void GetMinimizeDistanceLineTimeOf2OutLine_GetYFun(const double* X, int nX, MatView OutLine1, MatView OutLine2,
                                                   std::vector<double>& Y) {
    const double T1 = GetAllOutLineLineTime(OutLine1), T2 = GetAllOutLineLineTime(OutLine2);
    if (nX < 2) rtIndexError(ZR_RT_HERE, 2, 1, nX, "X");
    const double e1 = RangePenalty(X[0], T1), e2 = RangePenalty(X[1], T2);
    const std::vector<double> P1 = GetPositionFromLenPos(OutLine1, X[0]);
    const std::vector<double> P2 = GetPositionFromLenPos(OutLine2, X[1]);
    if (P1.size() != P2.size())
        rtSizeMismatch(ZR_RT_HERE, 1, static_cast<int>(P1.size()), static_cast<int>(P2.size()));
    Y.resize(P1.size() + 2);
    for (size_t k = 0; k < P1.size(); ++k) Y[k] = P1[k] - P2[k];
    Y[P1.size()] = e1;
    Y[P1.size() + 1] = e2;
}

TwoOutLineLineTimes GetMinimizeDistanceLineTimeOf2OutLine(ArcInterSpaceFrom3PointStackData* SD, MatView OutLine1,
                                                          MatView OutLine2) {
    const double x0[2] = {GetAllOutLineLineTime(OutLine1) * 0.5, GetAllOutLineLineTime(OutLine2) * 0.5};
    const SearchFunction f = [OutLine1, OutLine2](const double* x, int n, std::vector<double>& y) {
        GetMinimizeDistanceLineTimeOf2OutLine_GetYFun(x, n, OutLine1, OutLine2, y);
    };
    SearchResult r;
    {
        DrawFromState draw(SD);
        r = MinimumSearchTwoOutlines(f, x0);
    }
    return {r.X[0], r.X[1], PlanningNorm2Scaled(r.Y.data(), static_cast<int>(r.Y.size()))};
}

TwoOutLineLineTimes GetMinimizeDistanceLineTimeOf2OutLine2D(ArcInterSpaceFrom3PointStackData* SD, MatView OutLine1,
                                                            MatView OutLine2) {
    NeedPlane(OutLine1);
    NeedPlane(OutLine2);
    return GetMinimizeDistanceLineTimeOf2OutLine(SD, OutLine1, OutLine2);
}

void GetNearstPointFromTarggetPointInOutLine_GetYFun(double x, MatView OutLinePar, double T, const double* TargetPoint,
                                                     int nTarget, std::vector<double>& Y) {
    // The search calls this thousands of times: positions of the usual
    // dimensions stay on the stack.
    // The dimension count of a well-formed outline without the general
    // check's floating division (which reports any other row count).
    const int D = OutLinePar.rows >= 1 && (OutLinePar.rows - 1) % 6 == 0 ? (OutLinePar.rows - 1) / 6
                                                                          : OutLineDims(OutLinePar.rows);
    double local[2 * kLocalDims];
    std::vector<double> heap;
    double* Pos = local;
    if (D > kLocalDims) {
        heap.resize(2 * static_cast<size_t>(D));
        Pos = heap.data();
    }
    double* diff = Pos + (D > kLocalDims ? D : kLocalDims);
    GetOutLineDirAndPosFromLineTime(OutLinePar, x, nullptr, Pos);
    if (D != nTarget) rtSizeMismatch(ZR_RT_HERE, 1, D, nTarget);
    for (int k = 0; k < D; ++k) diff[k] = TargetPoint[k] - Pos[k];
    const double d = PlanningNorm2Scaled(diff, nTarget);
    const double low = x < -kLineTimeRangeMargin ? (x - kLineTimeRangeMargin) * (x - kLineTimeRangeMargin) : 0.0;
    const double hi = x - (T + kLineTimeRangeMargin);
    Y.resize(3);
    Y[0] = d * d;
    Y[1] = kLineTimeRangePenalty * low;
    Y[2] = x > T + kLineTimeRangeMargin ? kLineTimeRangePenalty * hi * hi : 0.0;
}

namespace {

// The search of one target; plane: the plane form's break limit.
double Nearest(MatView o, const double* target, int nTarget, int32_t MaxBreakCount, bool plane) {
    const double T = GetAllOutLineLineTime(o);
    const SearchFunction f = [o, T, target, nTarget](const double* x, int, std::vector<double>& y) {
        GetNearstPointFromTarggetPointInOutLine_GetYFun(x[0], o, T, target, nTarget, y);
    };
    const SearchResult r = plane ? MinimumSearchNearestPoint(f, 0.5 * T)
                                 : MinimumSearchNearestPointLimit(f, 0.5 * T, MaxBreakCount);
    const double x = r.X[0];
    return x < 0 ? 0.0 : (x > T ? T : x);
}

void Batch(MatView o, const CEmxReal& targets, CEmxReal& out, bool plane) {
    const int M = targets.Cols(), D = targets.Rows();
    CEmxReal times(1, M);
    SearchParallelFor(M, [&](int i) {
        // Each search draws from a generator seeded by its column alone, so
        // the line times do not depend on which thread ran which column or
        // on how many threads there are.
        PlanningThreadReseed(static_cast<double>(i) + 1.0);
        // Each search reads its own copy of the column.
        const std::vector<double> target(targets.Data() + static_cast<size_t>(D) * i,
                                         targets.Data() + static_cast<size_t>(D) * (i + 1));
        times[i] = Nearest(o, target.data(), D, 10, plane);
    }, SearchSchedule::Shared);
    out = std::move(times);
}

}  // namespace

double GetNearstPointFromTarggetPointInOutLine(MatView OutLinePar, const double* TargetPoint, int nTarget,
                                               int32_t MaxBreakCount) {
    if (MaxBreakCount < 1) rtAssertionFailed(ZR_RT_HERE);
    return Nearest(OutLinePar, TargetPoint, nTarget, MaxBreakCount, false);
}

double GetNearstPointFromTarggetPointInOutLine2D(MatView OutLinePar, const double TargetPoint[2]) {
    NeedPlane(OutLinePar);
    return Nearest(OutLinePar, TargetPoint, 2, 20, true);
}

void GetNearstPointFromTarggetPointInOutLineBatch(MatView OutLinePar, const CEmxReal& TargetPointList,
                                                  CEmxReal& LineTimeList) {
    Batch(OutLinePar, TargetPointList, LineTimeList, false);
}

void GetNearstPointFromTarggetPointInOutLineBatch2D(MatView OutLinePar, const CEmxReal& TargetPointList,
                                                    CEmxReal& LineTimeList) {
    NeedPlane(OutLinePar);
    if (TargetPointList.Cols() > 0 && TargetPointList.Rows() != 2) rtSizeMismatch(ZR_RT_HERE, 1, 2, TargetPointList.Rows());
    Batch(OutLinePar, TargetPointList, LineTimeList, true);
}
