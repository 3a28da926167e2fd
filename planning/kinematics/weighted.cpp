/*
 * Turns a pose into a residual vector over the inputs that may move and gives it to a minimum
 * search. A single solve checks and completes its arguments, fills one WeightedInverseData and
 * then only reads it: the residual and the stop test both expand the short search vector to the
 * full one, run the forward model and subtract the targets. Free inputs are packed in ascending
 * order, and the start, the expansion, the target penalties and the unpacking must keep to that
 * order. The batch form cuts its matrices into poses and runs the single solve on each in a
 * parallel loop.
 */
#include "planning/kinematics/weighted.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "planning/core/rterror.h"
#include "planning/kinematics/inverse.h"
#include "planning/search/minsearch.h"
#include "planning/search/threadstate.h"

namespace {

constexpr double kHoldWeight = 10000.0;
constexpr double kRangePenalty = 10000.0;
constexpr double kWiden = 1e-05;

// The full input vector with x written into the free positions.
void FullX(const double* x, int n, const WeightedInverseData& g, std::vector<double>& full) {
    // The count check comes first because the copy below reads one x per free position. With mask
    // 1, 0, 1 and x = (7, 8) the full vector is (7, FullInitX[1], 8).
    int free = 0;
    for (unsigned char b : g.XMask) free += b == 1;
    if (free != n) rtSizeMismatch(ZR_RT_HERE, 1, free, n);
    full = g.FullInitX;
    int l = 0;
    for (size_t p = 0; p < full.size(); ++p)
        if (g.XMask[p] == 1) full[p] = x[l++];
}

// Model output minus target at the full vector.
void ModelError(const std::vector<double>& full, const WeightedInverseData& g, std::vector<double>& Y) {
    CEmxReal tv, tp;
    // Evaluation goes through the running thread's own block, so solves on different threads do
    // not share it. The subtraction below is by position, so Y has to be in TargetY's order:
    // vectors, then points.
    ForwardGenHessGetFun(&PlanningThreadStateGet().Block, full.data(), static_cast<int>(full.size()), g.td, Y, tv, tp);
    if (Y.size() != g.TargetY.size())
        rtSizeMismatch(ZR_RT_HERE, 1, static_cast<int>(g.TargetY.size()), static_cast<int>(Y.size()));
    for (size_t i = 0; i < Y.size(); ++i) Y[i] -= g.TargetY[i];
}

bool SameSize(const CEmxReal& a, const CEmxReal& b) { return a.Rows() == b.Rows() && a.Cols() == b.Cols(); }

}  // namespace

void SearchFun(const double* x, int n, const WeightedInverseData& g, std::vector<double>& r) {
    std::vector<double> full;
    FullX(x, n, g, full);
    ModelError(full, g, r);
    // The weights belong to the model errors alone, so they are checked and applied while r still
    // holds nothing else.
    if (r.size() != g.TargetYWeight.size())
        rtSizeMismatch(ZR_RT_HERE, 1, static_cast<int>(g.TargetYWeight.size()), static_cast<int>(r.size()));
    for (size_t i = 0; i < r.size(); ++i) r[i] *= g.TargetYWeight[i];
    const int nIn = static_cast<int>(full.size());
    for (int j = 0; j < nIn; ++j) {
        // The stored range is already widened by kWiden, so the penalty starts 2e-5 outside the
        // original limit. With an upper limit of 0.5 the edge is 0.50002, and v = 0.6 adds 0.09998
        // * 10000 = 999.8. Inside the edges a 0 is still pushed, which keeps the residual length
        // the same for every x.
        const double lo = g.RotateArcOrBasisLenRange2.At(0, j) - kWiden;
        const double hi = g.RotateArcOrBasisLenRange2.At(1, j) + kWiden;
        const double v = full[j];
        r.push_back(v < lo ? std::fabs(v - lo) * kRangePenalty : v > hi ? std::fabs(v - hi) * kRangePenalty : 0.0);
    }
    int l = 0;
    for (int p = 0; p < nIn; ++p)
        if (g.XMask[p] == 1) {
            // Targets and weights are indexed by full position p, x by free position l. A weight
            // of 0 makes the entry 0 and so exerts no pull.
            r.push_back(std::fabs(g.TargetRotateArcOrBasisLen[p] - x[l]) * g.TargetRotateArcOrBasisLen_Weight[p]);
            ++l;
        }
}

double CheckBeBreakFun(const double* x, int n, const WeightedInverseData& g) {
    std::vector<double> full, Y;
    FullX(x, n, g, full);
    ModelError(full, g, Y);
    // Starting from NaN marks that no number has been seen yet. NaN errors are skipped, and if
    // nothing else is found the comparison at the end is false and the result 0.0. Range and
    // target penalties play no part here.
    double largest = std::numeric_limits<double>::quiet_NaN();
    for (double v : Y) {
        const double a = std::fabs(v);
        if (!std::isnan(a) && (std::isnan(largest) || a > largest)) largest = a;
    }
    return largest < 1e-10 ? 1.0 : 0.0;
}

CEmxReal InvSerialTranslationWithWeight(const CSerialAxisConnectInvertTransformData& TransformData,
                                        const CEmxReal& InitRotateArcOrBasisLen, const CEmxReal& Target_UserVectors,
                                        const CEmxReal& Target_UserPoints, const CEmxReal& TargetRotateArcOrBasisLen,
                                        const CEmxReal& TargetRotateArcOrBasisLen_Weight,
                                        const CEmxReal& Target_UserVectorsWeight,
                                        const CEmxReal& Target_UserPointsWeight) {
    CEmxReal init = InitRotateArcOrBasisLen, tv = Target_UserVectors, tp = Target_UserPoints;
    CEmxReal tr = TargetRotateArcOrBasisLen, trw = TargetRotateArcOrBasisLen_Weight;
    CEmxReal tvw = Target_UserVectorsWeight, tpw = Target_UserPointsWeight;
    // Without targets the start stands in for them and the weights are 0, which frees every input
    // and makes each target penalty 0. Weights alone are refused, as they would have nothing to
    // refer to.
    if (tr.IsEmpty()) {
        if (!trw.IsEmpty()) rtAssertionFailed(ZR_RT_HERE);
        tr = init;
        trw = CEmxReal(init.Rows(), init.Cols());
    }
    auto ones = [](int cols) {
        CEmxReal o(3, cols);
        for (int i = 0; i < o.Numel(); ++i) o[i] = 1.0;
        return o;
    };
    if (tvw.IsEmpty()) tvw = ones(tv.Cols());
    if (tpw.IsEmpty()) tpw = ones(tp.Cols());
    // Checked after the defaults are filled in, so targets given without weights fail here too.
    if (!SameSize(tr, init) || !SameSize(trw, tr) || !SameSize(tvw, tv) || !SameSize(tpw, tp))
        rtAssertionFailed(ZR_RT_HERE);

    WeightedInverseData g;
    g.td = TransformData;
    g.td.NormData();
    // A target without columns fits only a chain that has no such vectors or points.
    auto matches = [](const CEmxReal& target, const CEmxReal& org) {
        return target.Cols() == 0 ? org.IsEmpty() : SameSize(target, org);
    };
    if (!matches(tv, g.td.OrgUserVectors) || !matches(tp, g.td.OrgUserPoints)) rtAssertionFailed(ZR_RT_HERE);
    const int nIn = init.Numel();
    CEmxReal range = g.td.RotateArcOrBasisLenRange;
    // Infinite limits stay infinite when widened, so neither the clamping nor the range penalty
    // acts on these inputs.
    if (range.IsEmpty()) {
        range = CEmxReal(2, nIn);
        for (int j = 0; j < nIn; ++j) {
            range.At(0, j) = -std::numeric_limits<double>::infinity();
            range.At(1, j) = std::numeric_limits<double>::infinity();
        }
    }
    if (init.Rows() != 1) rtAssertionFailed(ZR_RT_HERE);
    PlanningThreadReseed(0);
    for (int i = 0; i < nIn; ++i) {
        if (i >= range.Cols()) rtIndexError(ZR_RT_HERE, i + 1, 1, range.Cols(), "RotateArcOrBasisLenRange");
        const double lo = range.At(0, i), hi = range.At(1, i), v = init[i];
        // For a range of -0.5 to 0.5 a start of 2 becomes 0.5 and -7 becomes -0.5. This has to run
        // before the range is widened below, or starts could settle outside the given limits.
        init[i] = lo <= v ? std::fmin(v, hi) : lo;
        if (lo <= v && std::isnan(hi)) init[i] = v;
    }
    // Only the direction of a target vector counts: (3, 0, 4) becomes (0.6, 0, 0.8).
    for (int c = 0; c < tv.Cols(); ++c) {
        double s = 0.0;
        for (int r = 0; r < 3; ++r) s += tv.At(r, c) * tv.At(r, c);
        s = std::sqrt(s);
        for (int r = 0; r < 3; ++r) tv.At(r, c) /= s;
    }
    for (int j = 0; j < range.Cols(); ++j) {
        range.At(0, j) -= kWiden;
        range.At(1, j) += kWiden;
    }
    g.RotateArcOrBasisLenRange2 = range;
    // Vectors come first, then points; TargetYWeight below is built in the same order because both
    // are matched by index.
    g.TargetY.assign(tv.Data(), tv.Data() + tv.Numel());
    g.TargetY.insert(g.TargetY.end(), tp.Data(), tp.Data() + tp.Numel());
    g.XMask.resize(nIn);
    g.FullInitX.assign(init.Data(), init.Data() + nIn);
    for (int i = 0; i < nIn; ++i) {
        // Written as "less than" so that a NaN weight compares false and holds the input. A held
        // input takes its target as given, without clamping to the range.
        g.XMask[i] = trw[i] < kHoldWeight ? 1 : 0;
        if (g.XMask[i] == 0) g.FullInitX[i] = tr[i];
    }
    g.TargetYWeight.assign(tvw.Data(), tvw.Data() + tvw.Numel());
    g.TargetYWeight.insert(g.TargetYWeight.end(), tpw.Data(), tpw.Data() + tpw.Numel());
    g.TargetRotateArcOrBasisLen.assign(tr.Data(), tr.Data() + tr.Numel());
    g.TargetRotateArcOrBasisLen_Weight.assign(trw.Data(), trw.Data() + trw.Numel());
    std::vector<double> X0;
    for (int i = 0; i < nIn; ++i)
        if (g.XMask[i] == 1) X0.push_back(init[i]);

    CEmxReal result(1, nIn);
    for (int i = 0; i < nIn; ++i) result[i] = g.FullInitX[i];
    if (X0.empty()) return result;  // every input held: nothing to search
    // Both callbacks refer to g, which is complete by now and outlives the search. The first tells
    // the search when the pose is met, the second gives the residual to minimise.
    const SearchResult best = MIMO_MinimizePoint_Search(
        SearchFormWeightedInverse(
            [&g](const double* x, int n) { return CheckBeBreakFun(x, n, g) == 1.0; }),
        [&g](const double* x, int n, std::vector<double>& y) { SearchFun(x, n, g, y); }, X0);
    // best.X holds the free inputs only; held positions keep the value copied from FullInitX.
    int l = 0;
    for (int i = 0; i < nIn; ++i)
        if (g.XMask[i] == 1) result[i] = best.X[l++];
    return result;
}

CEmxReal InvSerialTranslationWithWeight_Batch_Internal(
    const CSerialAxisConnectInvertTransformData& TransformData, const CEmxReal& InitRotateArcOrBasisLen,
    const CEmxReal& TargetVectorAndTargetPointCombineMList,
    const CEmxReal& TargetVectorAndTargetPointWeightCombineMList, const CEmxReal& TargetRotateArcOrBasisLenMList,
    const CEmxReal& TargetRotateArcOrBasisLenWeightMList, const CEmxReal& nTargetVectorCount,
    const CEmxReal& nTargetPointCount) {
    if (nTargetVectorCount.IsEmpty()) rtIndexError(ZR_RT_HERE, 1, 1, 0, "nTargetVectorCount");
    if (nTargetPointCount.IsEmpty()) rtIndexError(ZR_RT_HERE, 1, 1, 0, "nTargetPointCount");
    const int nV = static_cast<int>(nTargetVectorCount[0]);
    const int nP = static_cast<int>(nTargetPointCount[0]);
    const CEmxReal& T = TargetVectorAndTargetPointCombineMList;
    const CEmxReal& W = TargetVectorAndTargetPointWeightCombineMList;
    const CEmxReal& R = TargetRotateArcOrBasisLenMList;
    const CEmxReal& RW = TargetRotateArcOrBasisLenWeightMList;
    const int n = T.Cols();
    if (W.Cols() != n || R.Cols() != n || RW.Cols() != n) rtAssertionFailed(ZR_RT_HERE);
    const int nIn = InitRotateArcOrBasisLen.Numel();
    if (nIn != R.Rows() || nIn != RW.Rows()) rtAssertionFailed(ZR_RT_HERE);
    // Computed in 64 bits so that large counts reach the overflow check instead of wrapping. One
    // vector and one point give 3 * (1 + 1) = 6 rows.
    const int64_t rows = 3 * (static_cast<int64_t>(nV) + nP);
    if (rows > INT32_MAX || rows < INT32_MIN) rtIntegerOverflowError(ZR_RT_HERE);
    if (rows != T.Rows() || rows != W.Rows()) rtAssertionFailed(ZR_RT_HERE);

    struct Pose {
        CEmxReal tv, tp, tr, trw, tvw, tpw;
    };
    std::vector<Pose> poses(n);
    for (int i = 0; i < n; ++i) {
        Pose& p = poses[i];
        // Each column is a whole pose: 3 * nV vector values followed by 3 * nP point values, with
        // the weights laid out alike.
        const double* tc = T.Data() + static_cast<size_t>(T.Rows()) * i;
        const double* wc = W.Data() + static_cast<size_t>(W.Rows()) * i;
        p.tv.Assign(3, nV, tc);
        p.tp.Assign(3, nP, tc + 3 * nV);
        p.tvw.Assign(3, nV, wc);
        p.tpw.Assign(3, nP, wc + 3 * nV);
        p.tr.Assign(nIn, 1, R.Data() + static_cast<size_t>(nIn) * i);
        p.trw.Assign(nIn, 1, RW.Data() + static_cast<size_t>(nIn) * i);
    }
    CEmxReal out(nIn, n);
    // Iteration i reads pose i and writes column i of out, so the iterations need no lock between
    // them.
    auto solve = [&](int i) {
        const Pose& p = poses[i];
        // The pose's input targets are a column; the single solve takes the
        // start's shape.
        CEmxReal tr, trw;
        tr.Assign(InitRotateArcOrBasisLen.Rows(), InitRotateArcOrBasisLen.Cols(), p.tr.Data());
        trw.Assign(InitRotateArcOrBasisLen.Rows(), InitRotateArcOrBasisLen.Cols(), p.trw.Data());
        const CEmxReal r =
            InvSerialTranslationWithWeight(TransformData, InitRotateArcOrBasisLen, p.tv, p.tp, tr, trw, p.tvw, p.tpw);
        if (r.Numel() != nIn) rtSizeMismatch(ZR_RT_HERE, 1, nIn, r.Numel());
        for (int k = 0; k < nIn; ++k) out.At(k, i) = r[k];
    };
    SearchParallelFor(n, solve);
    return out;
}
