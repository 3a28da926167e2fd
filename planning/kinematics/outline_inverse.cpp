/*
 * Inverts a space outline into an axis outline by growing one sorted list of line times until the
 * fitted curve holds between the samples. The public forms all end in Run, which alternates
 * SampleOutputs (solve the samples left to right) with a fit and a check of the intervals between
 * them. Failing intervals add midpoints and the loop starts over. SampleMemo and the lists of
 * passed intervals carry results from one pass to the next, so repeated work is skipped without
 * changing the outcome. The chain data, the generator in sd and the vector groups are shared by
 * all steps, so the chain must be normalised first.
 */
#include "planning/kinematics/outline_inverse.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "planning/core/planningstate.h"
#include "planning/core/rterror.h"
#include "planning/kinematics/forward.h"
#include "planning/kinematics/inverse.h"
#include "planning/kinematics/serialaxis.h"
#include "planning/outline/outline.h"
#include "planning/points/outlineinfo.h"
#include "planning/solvers/orth.h"
#include "planning/solvers/polyfit.h"

namespace {

// Relative to the end line time, so the limit scales with the outline: with an end of 5, a failing
// interval shorter than 5e-9 is not split again.
constexpr double kMinIntervalShare = 1e-9;

using Groups = std::vector<CEmxReal>;

// The groups' records that hold members, listed once for the many
// orthogonalisations of a call.
class GroupList {
public:
    // Only pointers are kept, so the Groups passed in must outlive this object and must not be
    // resized or reassigned meanwhile.
    explicit GroupList(const Groups& groups) {
        for (const CEmxReal& e : groups)
            if (!e.IsEmpty()) records_.push_back(e.Get());
    }
    // Works in place. Without any group the vectors stay as they are, since the solver is not
    // called with an empty list.
    void Orth(CEmxReal& vectors) const {
        if (!records_.empty()) OrthVecctor(vectors.Get(), records_.data(), static_cast<int>(records_.size()));
    }

private:
    std::vector<const emxArray_real_T*> records_;
};

// Groups: the vectors sharing both their K and their chain group, as
// ascending 1-based indices, in the order of their first index.
Groups VectorGroups(const CSerialAxisConnectInvertTransformData& td) {
    Groups groups;
    const CEmxReal& K = td.OrgUserVectorsK;
    const CEmxReal& G = td.iSeriesOrgUserVectorsGroup;
    if (K.IsEmpty()) return groups;
    if (G.IsEmpty()) rtIndexError(ZR_RT_HERE, 1, 1, 0, "iSeriesOrgUserVectorsGroup");
    // Vectors beyond the shorter of the two lists join no group.
    const int n = std::min(K.Numel(), G.Numel());
    std::vector<char> used(n, 0);
    for (int i = 0; i < n; ++i) {
        if (used[i]) continue;
        std::vector<double> members;
        // Starting at i is enough: an earlier index with the same keys would already have claimed
        // i. It also makes the members ascending.
        for (int j = i; j < n; ++j)
            if (!used[j] && K[j] == K[i] && G[j] == G[i]) {
                used[j] = 1;
                members.push_back(j + 1);
            }
        CEmxReal row(1, static_cast<int>(members.size()));
        for (size_t k = 0; k < members.size(); ++k) row[static_cast<int>(k)] = members[k];
        groups.push_back(row);
    }
    return groups;
}

// The solved samples of the previous passes of one refinement: line time,
// the start value the inverse began from, its result and the generator it
// left. The inverse reseeds the generator and is a function of its target
// (given by the line time) and its start value, so a sample whose start
// value is bit for bit the one recorded takes the recorded result, and the
// generator the solve left, without solving again: the caller's state ends
// as if every sample had been solved.
class SampleMemo {
public:
    struct Entry {
        CEmxReal start, result;
        PlanningGenerator after;
    };
    // Null means the sample must be solved. The pointer refers into the map, so it is to be used
    // before the next Put for the same time overwrites the entry.
    const Entry* Find(double time, const CEmxReal& start) const {
        const auto it = entries_.find(Bits(time));
        if (it == entries_.end()) return nullptr;
        const CEmxReal& s = it->second.start;
        // The shapes are compared first so that the byte comparison stays inside both buffers.
        if (s.Rows() != start.Rows() || s.Cols() != start.Cols() ||
            std::memcmp(s.Data(), start.Data(), sizeof(double) * static_cast<size_t>(s.Numel())) != 0)
            return nullptr;
        return &it->second;
    }
    // Holds one entry per line time. When a new midpoint changes the start value of a later
    // sample, that sample is solved again and replaces its older entry.
    void Put(double time, const CEmxReal& start, const CEmxReal& result, const PlanningGenerator& after) {
        Entry& e = entries_[Bits(time)];
        e.start = start;
        e.result = result;
        e.after = after;
    }

private:
    // Keys are the raw bits, so a time is found only if it is exactly the same double; 0.0 and
    // -0.0 would be two keys.
    static uint64_t Bits(double t) {
        uint64_t b;
        std::memcpy(&b, &t, sizeof b);
        return b;
    }
    std::unordered_map<uint64_t, Entry> entries_;
};

// Inverts the samples at the line times, each from the previous solution.
bool SampleOutputs(ArcInterSpaceFrom3PointStackData* sd, const CEmxReal& vecOutline, const CEmxReal& ptOutline,
                   const std::vector<double>& times, CEmxReal init, CSerialAxisConnectInvertTransformData& td,
                   const GroupList& groups, SampleMemo& memo, CEmxReal& outputs, double& failTime) {
    CEmxReal vecs, pts;
    GetPositionFromLenPosList(vecOutline, times, vecs);
    const int m = static_cast<int>(times.size());
    for (int j = 0; j < m; ++j) {
        // The length covers the whole column, and all columns are tested before the first
        // inversion. An outline without vector coordinates sums to 0 and fails here as well.
        double s = 0;
        for (int r = 0; r < vecs.Rows(); ++r) s += vecs.At(r, j) * vecs.At(r, j);
        if (!(std::sqrt(s) != 0)) rtAssertionFailed(ZR_RT_HERE);
    }
    if (vecs.Rows() > 0 && vecs.Rows() % 3 != 0) rtAssertionFailed(ZR_RT_HERE);
    GetPositionFromLenPosList(ptOutline, times, pts);
    const int nIn = init.Numel();
    outputs = CEmxReal(nIn, m);
    failTime = -1;
    // One set of buffers for every sample. The inverse reads the chain and
    // only checks it again (td is normalised once by the caller), so it
    // works on td itself.
    CEmxReal target(3, vecs.Rows() / 3), point(pts.Rows(), 1), result, start;
    for (int j = 0; j < m; ++j) {
        // After a midpoint is inserted, the samples before it still hit the memo. Those after it
        // are solved again until one yields exactly its old result, from where the hits resume.
        if (const SampleMemo::Entry* known = memo.Find(times[j], init)) {
            std::copy(known->result.Data(), known->result.Data() + nIn, outputs.Data() + static_cast<size_t>(j) * nIn);
            init = known->result;
            sd->pd->generator = known->after;
            continue;
        }
        std::copy(vecs.Data() + static_cast<size_t>(j) * vecs.Rows(), vecs.Data() + static_cast<size_t>(j + 1) * vecs.Rows(),
                  target.Data());
        groups.Orth(target);
        std::copy(pts.Data() + static_cast<size_t>(j) * pts.Rows(), pts.Data() + static_cast<size_t>(j + 1) * pts.Rows(),
                  point.Data());
        // The solver gets a copy, because Put below needs the start value exactly as it was before
        // the solve.
        start = init;
        int solved = 0;
        // The sampling form: the point column must have the size of OrgUserPoints.
        InvSerialTranslation(sd, td, start, target, point, result, solved);
        // On failure the columns of outputs from j on are not filled, so the caller must not fit
        // through them.
        if (!solved) {
            failTime = times[j];
            return false;
        }
        std::copy(result.Data(), result.Data() + nIn, outputs.Data() + static_cast<size_t>(j) * nIn);
        // Must come before init takes the result: the entry pairs the result with the start value
        // that led to it.
        memo.Put(times[j], init, result, sd->pd->generator);
        init = result;
    }
    return true;
}

// Row 0 holds the line time at which each segment ends, not its duration: segments ending at 2 and
// 5 give 5. The outline must have at least one column.
double EndTime(const CEmxReal& o) { return o.At(0, o.Cols() - 1); }

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void Run(ArcInterSpaceFrom3PointStackData* sd, CSerialAxisConnectInvertTransformData& td, const CEmxReal& init,
         double maxArc, double maxDist, const CEmxReal& vecOutline, const CEmxReal& ptOutline, int reserve,
         const Groups* fixedGroups, size_t maxSamples, CEmxReal& AxisOutLinePar, int& beSolved,
         double& FailLineTime) {
    // Done once, before the groups are read and before any solve; SampleOutputs relies on it when
    // it hands td itself to the inverse.
    td.NormData();
    AxisOutLinePar = CEmxReal();
    if (!(maxArc >= 0) || !(maxDist >= 0)) rtAssertionFailed(ZR_RT_HERE);
    if (vecOutline.IsEmpty()) rtIndexError(ZR_RT_HERE, 1, 1, 0, "Target_UserVectorsOutLine");
    if (ptOutline.IsEmpty()) rtIndexError(ZR_RT_HERE, 1, 1, 0, "Target_UserPointsOutLine");
    const double end = EndTime(vecOutline);
    // Compared exactly, because one list of times samples both outlines.
    if (end != EndTime(ptOutline)) rtAssertionFailed(ZR_RT_HERE);
    // Kept as doubles so that a row count that does not fit cannot pass by rounding: 19 rows give
    // 1 vector, while 13 give 2/3, which equals no column count in the check below.
    const double nVd = (vecOutline.Rows() - 1) / 6.0 / 3.0, nPd = (ptOutline.Rows() - 1) / 6.0 / 3.0;
    // This copy owns the records that GroupList points into, so it has to be declared before it
    // and live as long.
    const Groups groupRecords = fixedGroups ? *fixedGroups : VectorGroups(td);
    const GroupList groups(groupRecords);
    std::vector<double> times{0};
    if (reserve == 0) {
        times.push_back(end);
    } else {
        // Keeping the key points needs one common set of segment ends. Ends at 2 and 5 in both
        // outlines start the list as 0, 2, 5, so each segment end is a sample from the first pass
        // on.
        if (vecOutline.Cols() != ptOutline.Cols()) rtAssertionFailed(ZR_RT_HERE);
        for (int k = 0; k < vecOutline.Cols(); ++k) {
            if (vecOutline.At(0, k) != ptOutline.At(0, k)) rtAssertionFailed(ZR_RT_HERE);
            times.push_back(vecOutline.At(0, k));
        }
    }
    CEmxReal outputs;
    double fail = -1;
    SampleMemo memo;
    VelAccMemo fits;
    // The refits meet the same windows of times again and again.
    const PolyFitReuse sameTimes;
    // AxisOutLinePar is still empty when this first pass fails, as no fit has been made yet.
    if (!SampleOutputs(sd, vecOutline, ptOutline, times, init, td, groups, memo, outputs, fail)) {
        beSolved = 0;
        FailLineTime = fail;
        return;
    }
    // The checks' working rows, kept across the refinement's passes.
    CEmxReal tv, tp, target;
    std::vector<double> values, tvList, tpList, checkValues;
    // The intervals that passed the last pass (starts ascending, ends) and
    // the fit's values at their three check points; those of this pass.
    std::vector<double> passedStarts, passedEnds, passedValues, passedNow, passedEndsNow, passedValuesNow;
    int count = 0;
    for (;;) {
        CEmxReal timeRow(1, static_cast<int>(times.size()));
        std::copy(times.begin(), times.end(), timeRow.Data());
        // The fit is rebuilt through all samples, so a new midpoint can also shift the curve in
        // intervals that passed before. That is why each pass looks at every interval again.
        GetOutLineInformationFromPosAndTime(sd, outputs.Get(), timeRow.Get(), AxisOutLinePar.Get(), &fits);
        std::vector<double> add;
        double firstFailStart = -1;
        const MatView axis = View(AxisOutLinePar.Get()), vo = View(vecOutline.Get()), po = View(ptOutline.Get());
        values.resize(OutLineDims(axis.rows));
        checkValues.resize(3 * values.size());
        tvList.resize(OutLineDims(vo.rows));
        tpList.resize(OutLineDims(po.rows));
        const size_t nv = values.size();
        passedNow.clear();
        passedEndsNow.clear();
        passedValuesNow.clear();
        for (size_t k = 0; k + 1 < times.size(); ++k) {
            // Quarter steps put the checks inside the interval, where the fit is not pinned by a
            // sample: from 0 to 4 they fall at 1, 2 and 3.
            const double t0 = times[k], t1 = times[k + 1], h = (t1 - t0) * 0.25;
            // The check is a function of the fit's values at its three
            // points: an interval that passed the last pass and meets the
            // same values (bit for bit) passes again.
            double t = t0;
            for (int c = 0; c < 3; ++c) {
                t += h;
                GetPositionFromLenPos(axis, t, checkValues.data() + nv * c, &count);
            }
            // Entered as passed in advance and taken back if a check fails, so the skip below
            // needs no bookkeeping. Since times is sorted, the starts stay ascending for the
            // binary search.
            passedNow.push_back(t0);
            passedEndsNow.push_back(t1);
            passedValuesNow.insert(passedValuesNow.end(), checkValues.begin(), checkValues.end());
            const auto seen = std::lower_bound(passedStarts.begin(), passedStarts.end(), t0);
            if (seen != passedStarts.end()) {
                const size_t r = static_cast<size_t>(seen - passedStarts.begin());
                // Interval r owns 3 * nv consecutive values: with three axes, nine doubles from
                // index 9r.
                if (SameBits(passedStarts[r], t0) && SameBits(passedEnds[r], t1) &&
                    std::memcmp(passedValues.data() + r * 3 * nv, checkValues.data(), sizeof(double) * 3 * nv) == 0)
                    continue;
            }
            // Repeats the same additions as the loop above, so t is bit for bit the time at which
            // checkValues was evaluated.
            t = t0;
            bool failed = false;
            for (int c = 0; c < 3 && !failed; ++c) {
                t += h;
                std::copy(checkValues.begin() + static_cast<std::ptrdiff_t>(nv * c),
                          checkValues.begin() + static_cast<std::ptrdiff_t>(nv * (c + 1)), values.begin());
                ForwardSeriesTransform(sd, td, values.data(), static_cast<int>(values.size()), tv, tp);
                // Both the reached and the wanted vectors go through the same groups as the
                // targets of the inverse; comparing against raw targets would count the
                // orthogonalisation itself as an angle error.
                groups.Orth(tv);
                if (tv.Cols() != nVd || tp.Cols() != nPd) rtAssertionFailed(ZR_RT_HERE);
                GetPositionFromLenPos(vo, t, tvList.data(), &count);
                target.Resize(3, tv.Cols());
                std::fill(target.Data(), target.Data() + target.Numel(), 0.0);
                std::copy(tvList.begin(), tvList.begin() + std::min<size_t>(tvList.size(), target.Numel()), target.Data());
                groups.Orth(target);
                for (int i = 0; i < tv.Cols() && !failed; ++i) {
                    double dot = 0, a = 0, b = 0;
                    for (int r = 0; r < 3; ++r) {
                        dot += target.At(r, i) * tv.At(r, i);
                        a += target.At(r, i) * target.At(r, i);
                        b += tv.At(r, i) * tv.At(r, i);
                    }
                    // Rounding can push the cosine of parallel vectors slightly above 1, where
                    // acos gives NaN; the clamp turns that into an angle of 0.
                    const double x = std::clamp(dot / (std::sqrt(a) * std::sqrt(b)), -1.0, 1.0);
                    failed = std::acos(x) > maxArc;
                }
                GetPositionFromLenPos(po, t, tpList.data(), &count);
                for (int i = 0; i < tp.Cols() && !failed; ++i) {
                    const double dx = tpList[3 * i] - tp.At(0, i), dy = tpList[3 * i + 1] - tp.At(1, i),
                                 dz = tpList[3 * i + 2] - tp.At(2, i);
                    // An error equal to the tolerance still passes, as with the angle.
                    failed = std::sqrt(dx * dx + dy * dy + dz * dz) > maxDist;
                }
            }
            if (failed) {
                passedNow.pop_back();
                passedEndsNow.pop_back();
                passedValuesNow.resize(passedValuesNow.size() - 3 * nv);
                // Keeps the earliest failing interval of the pass, even if a later one hits the
                // bound.
                if (firstFailStart < 0) firstFailStart = t0;
                // Bound of the refinement: an interval that cannot be split
                // further, or a list that grows beyond its limit, ends the
                // call unsolved with the last fit.
                if (t1 - t0 < kMinIntervalShare * end || times.size() + add.size() + 1 > maxSamples) {
                    beSolved = 0;
                    FailLineTime = firstFailStart;
                    return;
                }
                // Collected apart because times is being walked. If 0-4 and 4-8 both fail, 2 and 6
                // are added and the next list is 0, 2, 4, 6, 8.
                add.push_back((t0 + t1) * 0.5);
            }
        }
        if (add.empty()) {
            beSolved = 1;
            FailLineTime = -1;
            return;
        }
        // Only the latest pass is remembered; the swapped-out buffers are cleared and reused by
        // the next one.
        passedStarts.swap(passedNow);
        passedEnds.swap(passedEndsNow);
        passedValues.swap(passedValuesNow);
        times.insert(times.end(), add.begin(), add.end());
        std::sort(times.begin(), times.end());
        // Unlike a failure in the first pass, this one leaves the fit of the previous pass in
        // AxisOutLinePar.
        if (!SampleOutputs(sd, vecOutline, ptOutline, times, init, td, groups, memo, outputs, fail)) {
            beSolved = 0;
            FailLineTime = fail;
            return;
        }
    }
}

}  // namespace

// Evaluates each time on its own, so the list needs no order. Column j of the result belongs to
// time j and is written in place; an empty list gives a matrix without columns.
void GetPositionFromLenPosList(const CEmxReal& OutLinePar, const std::vector<double>& LineLenPosList, CEmxReal& PosList) {
    const int d = OutLineDims(OutLinePar.Rows());
    const int n = static_cast<int>(LineLenPosList.size());
    PosList = CEmxReal(d, n);
    const MatView v = View(OutLinePar.Get());
    for (int j = 0; j < n; ++j) {
        int count = 0;
        GetPositionFromLenPos(v, LineLenPosList[j], PosList.Data() + static_cast<size_t>(j) * d, &count);
    }
}

void InvOutLineSerialTranslation(ArcInterSpaceFrom3PointStackData* sd, CSerialAxisConnectInvertTransformData& TransformData,
                                 const CEmxReal& InitRotateArcOrBasisLen, double MaxVectorArcError,
                                 double MaxPosDistanceError, const CEmxReal& Target_UserVectorsOutLine,
                                 const CEmxReal& Target_UserPointsOutLine, int beReserveKeyPoint,
                                 CEmxReal& AxisOutLinePar, int& beSolved, double& FailLineTime) {
    InvOutLineSerialTranslationWithSampleBound(sd, TransformData, InitRotateArcOrBasisLen, MaxVectorArcError,
                                               MaxPosDistanceError, Target_UserVectorsOutLine, Target_UserPointsOutLine,
                                               beReserveKeyPoint, kOutlineInverseMaxSamples, AxisOutLinePar, beSolved,
                                               FailLineTime);
}

void InvOutLineSerialTranslationWithSampleBound(ArcInterSpaceFrom3PointStackData* sd,
                                                CSerialAxisConnectInvertTransformData& TransformData,
                                                const CEmxReal& InitRotateArcOrBasisLen, double MaxVectorArcError,
                                                double MaxPosDistanceError, const CEmxReal& Target_UserVectorsOutLine,
                                                const CEmxReal& Target_UserPointsOutLine, int beReserveKeyPoint,
                                                size_t maxSamples, CEmxReal& AxisOutLinePar, int& beSolved,
                                                double& FailLineTime) {
    Run(sd, TransformData, InitRotateArcOrBasisLen, MaxVectorArcError, MaxPosDistanceError, Target_UserVectorsOutLine,
        Target_UserPointsOutLine, beReserveKeyPoint, nullptr, maxSamples, AxisOutLinePar, beSolved, FailLineTime);
}

void InvOutLineSerialTranslation(ArcInterSpaceFrom3PointStackData* sd, CSerialAxisConnectInvertTransformData& TransformData,
                                 const CEmxReal& Target_UserVectorsOutLine, const CEmxReal& Target_UserPointsOutLine,
                                 CEmxReal& AxisOutLinePar, int& beSolved, double& FailLineTime) {
    // The fixed group replaces the grouping by K and chain group, so VectorGroups is not called in
    // this form.
    const Groups one{CEmxReal(1, 1, {1})};
    // Key points are not reserved here: the first fit runs through the samples at 0 and the end
    // line time only.
    Run(sd, TransformData, CEmxReal(1, 3), 0.001, 0.001, Target_UserVectorsOutLine, Target_UserPointsOutLine, 0, &one,
        kOutlineInverseMaxSamples, AxisOutLinePar, beSolved, FailLineTime);
}
