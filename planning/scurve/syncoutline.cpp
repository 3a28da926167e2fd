#include "planning/scurve/syncoutline.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "planning/core/emxhelpers.h"
#include "planning/core/rterror.h"
#include "planning/scurve/polytimeline.h"
#include "planning/scurve/run2target.h"
#include "planning/scurve/segtable.h"
#include "planning/solvers/location.h"

namespace {

// One axis's plan: the segments as a 5 x n matrix and its total duration.
struct AxisPlan {
    CEmxReal data;
    double T = 0;
};

AxisPlan PlanAxis(ArcInterSpaceFrom3PointStackData* SD, const AxisMoveLists& in, int d, double endPos,
                  SyncOutlineCounters* counters) {
    double P[kPDataSize];
    int n = 0;
    Run2TargetPos3_SCurve_DEqualsA(SD, in.MaxAxisJerks->data[d], in.MaxAxisAccs->data[d], in.MaxAxisVels->data[d],
                                   in.StartAccs->data[d], in.StartVels->data[d], in.StartPoss->data[d], endPos,
                                   in.EndVels->data[d], in.EndAccs->data[d], P, &n);
    if (counters) ++counters->plannerCalls;
    // Without the rejection the planner never returns an empty table; an
    // empty one would leave the axis without a position at all.
    if (n < 1 || n > kPDataRows) rtExplicitError(ZR_RT_HERE);
    AxisPlan plan;
    plan.data.Assign(5, n, P);  // segment after segment is column after column
    for (int j = 0; j < n; ++j) plan.T += P[5 * j];
    return plan;
}

}  // namespace

void GetBrachistochromeOutLine_precess(ArcInterSpaceFrom3PointStackData* SD, const AxisMoveLists& in,
                                       std::vector<CEmxReal>& iDem_2_PData, SyncOutlineCounters* counters) {
    const int D = emxNumel(in.MaxAxisJerks);
    for (const emxArray_real_T* list : {in.MaxAxisAccs, in.MaxAxisVels, in.StartAccs, in.StartVels, in.StartPoss,
                                        in.EndAccs, in.EndVels, in.EndPoss})
        if (emxNumel(list) != D) rtAssertionFailed(ZR_RT_HERE);
    iDem_2_PData.assign(static_cast<size_t>(D), CEmxReal());
    if (D == 0) rtEmptyMinMaxError(ZR_RT_HERE);  // the slowest of no axes

    std::vector<double> T(static_cast<size_t>(D));
    for (int d = 0; d < D; ++d) {
        AxisPlan p = PlanAxis(SD, in, d, in.EndPoss->data[d], counters);
        iDem_2_PData[d] = std::move(p.data);
        T[d] = p.T;
    }
    // The slowest axis: the first of equal maxima, NaN durations passed over.
    int m = -1;
    for (int d = 0; d < D; ++d)
        if (!std::isnan(T[d]) && (m < 0 || T[d] > T[m])) m = d;
    if (m < 0 || !std::isfinite(T[m])) rtExplicitError(ZR_RT_HERE);
    const double MaxT = T[m];

    const double inf = std::numeric_limits<double>::infinity();
    for (int d = 0; d < D; ++d) {
        if (d == m) continue;
        const double endPos = in.EndPoss->data[d], endVel = in.EndVels->data[d];
        double prevShift = inf, prevDelta = inf, shift = 0, estEnd = endPos;
        // The target of the plan held in iDem_2_PData[d]: the axis's own end
        // until the first re-plan.
        double planEnd = endPos;
        int stall = 0, passes = 0;
        for (;;) {
            shift = -(MaxT - T[d]) * endVel;
            estEnd = endPos + shift;
            const double delta = std::fabs(shift - prevShift);
            if (prevDelta > delta) {
                prevDelta = delta;
                stall = 0;
            } else if (++stall > 10) {
                break;
            }
            if (++passes > 100) break;
            prevShift = shift;
            AxisPlan p = PlanAxis(SD, in, d, estEnd, counters);
            // Every exit keeps the latest plan with its own duration, so the
            // cruise below is computed from the plan it follows.
            iDem_2_PData[d] = std::move(p.data);
            T[d] = p.T;
            planEnd = estEnd;
        }
        // The cruise starts at the last shifted end; the plan ends at the end
        // it was planned for. Where the shift did not settle the two differ,
        // and the outline would jump there.
        if (!(std::fabs(planEnd - estEnd) <= 1e-9 * std::max(1.0, std::fabs(endPos)))) rtExplicitError(ZR_RT_HERE);
        CEmxReal& data = iDem_2_PData[d];
        const int n = data.Cols();
        data.Resize(5, n + 1);  // column-major: the new column lies at the end, the others stay
        data.At(0, n) = MaxT - T[d];
        data.At(1, n) = 0;
        data.At(2, n) = 0;
        data.At(3, n) = endVel;
        data.At(4, n) = estEnd;
    }
}

void MergeAxisPlansToOutLine(const std::vector<CEmxReal>& plans, CEmxReal& OutLinePar) {
    const int D = static_cast<int>(plans.size());
    // Segment end times per axis, counted from 0.
    std::vector<std::vector<double>> E(static_cast<size_t>(D));
    std::vector<double> breaks;
    for (int d = 0; d < D; ++d) {
        const CEmxReal& data = plans[d];
        if (data.Rows() != 5 || data.Cols() < 1) rtExplicitError(ZR_RT_HERE);
        double sum = 0;
        for (int j = 0; j < data.Cols(); ++j) {
            sum += data.At(0, j);
            E[d].push_back(sum);
        }
        breaks.insert(breaks.end(), E[d].begin(), E[d].end());
    }
    std::sort(breaks.begin(), breaks.end());
    breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
    const int N = static_cast<int>(breaks.size());
    OutLinePar.Assign(1 + 6 * D, N, nullptr);
    for (int k = 0; k < N; ++k) OutLinePar.At(0, k) = breaks[k];
    for (int d = 0; d < D; ++d) {
        const CEmxReal& data = plans[d];
        const std::vector<double>& Ed = E[d];
        const int nd = static_cast<int>(Ed.size());
        for (int k = 0; k < N; ++k) {
            const double K = k == 0 ? 0.0 : breaks[k - 1];
            int c = static_cast<int>(FastLocationFromIncValList(Ed.data(), nd, K));
            // A section starting at or after the axis's last segment end can
            // only come from break times a few ulps apart: the last segment
            // goes on, timed from its own start, so both neighbours join.
            if (c >= nd) c = nd - 1;
            const double S = c >= 1 ? Ed[c - 1] : 0.0;
            double cubic[4];
            PolyTimeBasis(data.Data() + 5 * c + 1, 4, K - S, cubic);
            for (int r = 0; r < 4; ++r) OutLinePar.At(6 * d + 3 + r, k) = cubic[r];
        }
    }
}

void GetBrachistochromeOutLineFromStartAndEndStatus(ArcInterSpaceFrom3PointStackData* SD, const AxisMoveLists& in,
                                                    CEmxReal& OutLinePar, SyncOutlineCounters* counters) {
    std::vector<CEmxReal> plans;
    GetBrachistochromeOutLine_precess(SD, in, plans, counters);
    MergeAxisPlansToOutLine(plans, OutLinePar);
}
