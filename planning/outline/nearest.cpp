#include "planning/outline/nearest.h"

#include <algorithm>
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

namespace {

// D values: the usual dimensions on the stack (the searches evaluate the
// objective thousands of times), more on the heap.
class DimValues {
public:
    explicit DimValues(int D) {
        if (D > kLocalDims) m_heap.resize(static_cast<size_t>(D));
    }
    double* Data() { return m_heap.empty() ? m_local : m_heap.data(); }

private:
    double m_local[kLocalDims];
    std::vector<double> m_heap;
};

// Y = [d^2, P_low, P_high] from the target's offset diff (D values) from the
// outline's position at x.
void NearestResidualOfOffset(double x, double T, const double* diff, int D, std::vector<double>& Y) {
    const double d = PlanningNorm2Scaled(diff, D);
    const double low = x < -kLineTimeRangeMargin ? (x - kLineTimeRangeMargin) * (x - kLineTimeRangeMargin) : 0.0;
    const double hi = x - (T + kLineTimeRangeMargin);
    Y.resize(3);
    Y[0] = d * d;
    Y[1] = kLineTimeRangePenalty * low;
    Y[2] = x > T + kLineTimeRangeMargin ? kLineTimeRangePenalty * hi * hi : 0.0;
}

// The same from the outline's position Pos (D values) at x.
void NearestResidual(double x, double T, const double* Pos, const double* TargetPoint, int D,
                     std::vector<double>& Y) {
    DimValues values(D);
    double* diff = values.Data();
    for (int k = 0; k < D; ++k) diff[k] = TargetPoint[k] - Pos[k];
    NearestResidualOfOffset(x, T, diff, D, Y);
}

}  // namespace

void GetNearstPointFromTarggetPointInOutLine_GetYFun(double x, MatView OutLinePar, double T, const double* TargetPoint,
                                                     int nTarget, std::vector<double>& Y) {
    // The dimension count of a well-formed outline without the general
    // check's floating division (which reports any other row count).
    const int D = OutLinePar.rows >= 1 && (OutLinePar.rows - 1) % 6 == 0 ? (OutLinePar.rows - 1) / 6
                                                                          : OutLineDims(OutLinePar.rows);
    DimValues values(D);
    double* Pos = values.Data();
    GetOutLineDirAndPosFromLineTime(OutLinePar, x, nullptr, Pos);
    if (D != nTarget) rtSizeMismatch(ZR_RT_HERE, 1, D, nTarget);
    NearestResidual(x, T, Pos, TargetPoint, D, Y);
}

namespace {

// The outline as the searches of one call read it, laid out once: the
// section starts 0, end 1, ..., end N side by side (in the outline they lie a
// column apart, and the section lookup's bisection over them was the largest
// share of an evaluation), and whether they never decrease. Only outlines the
// objective evaluates without a report take this form (a row count of 1 + 6 D,
// D at most kLocalDims, D the target's length, at least one column); others
// are evaluated by the objective itself, which reports what is wrong.
class NearestOutline {
public:
    NearestOutline(MatView o, int nTarget) : m_o(o) {
        if (o.rows < 1 || (o.rows - 1) % 6 != 0 || o.cols < 1) return;
        m_D = (o.rows - 1) / 6;
        if (m_D != nTarget || m_D > kLocalDims) return;
        m_ends.resize(static_cast<size_t>(o.cols) + 1);
        m_ends[0] = 0.0;
        for (int i = 1; i <= o.cols; ++i) m_ends[i] = o(0, i - 1);
        m_rising = true;
        for (int i = 1; i <= o.cols; ++i) m_rising = m_rising && m_ends[i] >= m_ends[i - 1];
        const double T = m_ends[o.cols];
        const int G = o.cols;
        if (m_rising && T > 0 && std::isfinite(G / T)) {
            // One cell per section over [0, T): the section of each cell's
            // start, where a lookup starts its scan.
            m_scale = G / T;
            m_cells.resize(static_cast<size_t>(G));
            int k = 1;
            for (int j = 0; j < G; ++j) {
                const double start = j / m_scale;
                while (k < o.cols && start >= m_ends[k]) ++k;
                m_cells[j] = k;
            }
        }
        m_laidOut = true;
    }

    bool LaidOut() const { return m_laidOut; }
    int Dims() const { return m_D; }

    // target - the position at line time t (the position bit for bit
    // GetOutLineDirAndPosFromLineTime's), each difference formed as its
    // coordinate is made: a vector subtraction of a stored position waited
    // on the stores.
    void Offset(double t, const double* target, double* diff) const {
        Each(t, [target, diff](int d, double p) { diff[d] = target[d] - p; });
    }

private:
    // put(d, coordinate d of the position at t) for each d. Where the ends
    // never decrease, the bisection ends in the one section k with
    // start <= t < end whatever its probes, so a t within [0, T) finds k from
    // its cell by a short scan; a scan of more than a few sections, and every
    // other t, takes the bisection.
    template <typename Put>
    void Each(double t, Put&& put) const {
        const double* a = m_ends.data();
        const auto starts = [a](int i) { return a[i]; };
        const int N = m_o.cols;
        int f = Scan(t);
        // Before the start or from the end on the bisection's section is not
        // used (a third of a search's line times lie there).
        if (f == 0) f = t < a[0] ? 0 : (t >= a[N] ? N + 1 : BisectOutLineSection(starts, N, t));
        const OutLineIndex ix = OutLineIndexFromSection(starts, N, t, f, m_D);
        const int k = std::max(ix.section, 1) - 1;
        const double* c = m_o.data + 1 + static_cast<size_t>(m_o.rows) * k;
        for (int d = 0; d < m_D; ++d, c += 6) put(d, OutLineHorner6(c, ix.tau));
    }

    // The section k (1 ... N) with start <= t < end, or 0 where the cells do
    // not give it within a few steps.
    int Scan(double t) const {
        if (m_cells.empty() || !(t >= 0.0 && t < m_ends.back())) return 0;
        const double* a = m_ends.data();
        const int G = static_cast<int>(m_cells.size());
        const int j = std::min(static_cast<int>(t * m_scale), G - 1);
        int k = m_cells[j];
        for (int steps = 0; t < a[k - 1]; ++steps) {
            if (steps == 4) return 0;
            --k;  // a[0] = 0 <= t stops it at 1
        }
        for (int steps = 0; t >= a[k]; ++steps) {
            if (steps == 4) return 0;
            ++k;  // t < a[N] stops it at N
        }
        return k;
    }

    MatView m_o;
    int m_D = 0;
    bool m_laidOut = false;
    bool m_rising = false;
    std::vector<double> m_ends;
    double m_scale = 0;       // cells per unit line time
    std::vector<int> m_cells;  // empty: no cells
};

// The search of one target; plane: the plane form's break limit.
double Nearest(const NearestOutline& prepared, MatView o, const double* target, int nTarget, int32_t MaxBreakCount,
               bool plane) {
    const double T = GetAllOutLineLineTime(o);
    SearchFunction f;
    if (prepared.LaidOut())
        f = [&prepared, T, target](const double* x, int, std::vector<double>& y) {
            double diff[kLocalDims];
            prepared.Offset(x[0], target, diff);
            NearestResidualOfOffset(x[0], T, diff, prepared.Dims(), y);
        };
    else
        f = [o, T, target, nTarget](const double* x, int, std::vector<double>& y) {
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
    if (M == 0) {
        out = std::move(times);
        return;
    }
    // Laid out once for all columns; the searches only read it.
    const NearestOutline prepared(o, D);
    SearchParallelFor(M, [&](int i) {
        // Each search draws from a generator seeded by its column alone, so
        // the line times do not depend on which thread ran which column or
        // on how many threads there are.
        PlanningThreadReseed(static_cast<double>(i) + 1.0);
        // Each search reads its own copy of the column.
        const std::vector<double> target(targets.Data() + static_cast<size_t>(D) * i,
                                         targets.Data() + static_cast<size_t>(D) * (i + 1));
        times[i] = Nearest(prepared, o, target.data(), D, 10, plane);
    }, SearchSchedule::Shared);
    out = std::move(times);
}

}  // namespace

double GetNearstPointFromTarggetPointInOutLine(MatView OutLinePar, const double* TargetPoint, int nTarget,
                                               int32_t MaxBreakCount) {
    if (MaxBreakCount < 1) rtAssertionFailed(ZR_RT_HERE);
    return Nearest(NearestOutline(OutLinePar, nTarget), OutLinePar, TargetPoint, nTarget, MaxBreakCount, false);
}

double GetNearstPointFromTarggetPointInOutLine2D(MatView OutLinePar, const double TargetPoint[2]) {
    NeedPlane(OutLinePar);
    return Nearest(NearestOutline(OutLinePar, 2), OutLinePar, TargetPoint, 2, 20, true);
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
