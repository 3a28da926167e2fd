/*
 * Searches for the inputs of a serial chain whose forward transform meets given vector and point
 * targets. The InvSerialTranslation overloads hand over to one Solve, which checks sizes, clamps
 * the start and then repeats passes: differentiate the model numerically, solve the linear system
 * for a step, limit it, apply it and clamp the inputs. ForwardGenHessGetFun supplies the model
 * values, and its row order has to match the target list that Solve builds, because the residual
 * is taken row by row. Working arrays live in a record kept per thread, while random draws come
 * from the generator in the caller's state block, which Solve reseeds.
 */
#include "planning/kinematics/inverse.h"

#include <lapacke.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "planning/core/dynlinalg.h"
#include "planning/core/planningstate.h"
#include "planning/core/rterror.h"
#include "planning/kinematics/forward.h"
#include "planning/kinematics/serialaxis.h"
#include "planning/solvers/derivmatrix.h"
#include "planning/core/blasthreads.h"

namespace {
// BLAS and LAPACK on the calling thread from library start (core/blasthreads.h).
[[maybe_unused]] const bool kBlasOnCaller = PlanningBlasOnCallerThread();
}  // namespace

namespace {

constexpr int kMaxPasses = 10000;
constexpr double kWiden = 1e-05;
constexpr double kDiffStep = 1e-05;
constexpr double kRotaryStepLimit = 0.1;
constexpr double kRestartWindow = 62.83185307179586;  // 20 pi
constexpr int kRestartAfter = 30;

// Largest magnitude ignoring NaN (NaN only when all are NaN); an empty list
// is the run-time error.
double MaxAbs(const double* v, int n) {
    if (n == 0) rtEmptyMinMaxError(ZR_RT_HERE);
    double m = std::numeric_limits<double>::quiet_NaN();
    for (int i = 0; i < n; ++i) {
        const double a = std::fabs(v[i]);
        if (std::isnan(a)) continue;
        if (std::isnan(m) || a > m) m = a;
    }
    return m;
}

// Starts from 0, so an empty list or one holding only group 0 returns 0 and the loop over groups
// in ForwardGenHessGetFun does not run.
double LargestGroup(const CEmxReal& g) {
    double m = 0;
    for (int i = 0; i < g.Numel(); ++i)
        if (g[i] > m) m = g[i];
    return m;
}

// A NaN value fails the first comparison and becomes lo. Infinite limits leave a finite value
// unchanged.
void Clamp(double& v, double lo, double hi) {
    if (lo <= v) v = std::min(v, hi);
    else v = lo;
}

// Works on a copy because dgesvd overwrites its input. Non-finite entries and a failed
// decomposition both give NaN, and a matrix without rows or columns gives 0.
double SmallestSingularValue(const CEmxReal& A) {
    const int m = A.Rows(), n = A.Cols();
    const int k = std::min(m, n);
    if (k == 0) return 0;
    for (int i = 0; i < A.Numel(); ++i)
        if (!std::isfinite(A[i])) return std::numeric_limits<double>::quiet_NaN();
    // superb needs k - 1 entries. It keeps at least one so that its pointer stays usable when k is
    // 1.
    std::vector<double> a(A.Data(), A.Data() + A.Numel()), s(k), superb(k > 1 ? k - 1 : 1);
    double dummy = 0;
    // With 'N' for both jobs no singular vectors are formed, so a single dummy with leading
    // dimension 1 can stand for both of their arrays.
    if (LAPACKE_dgesvd(LAPACK_COL_MAJOR, 'N', 'N', m, n, a.data(), m, s.data(), &dummy, 1, &dummy, 1,
                       superb.data()) != 0)
        return std::numeric_limits<double>::quiet_NaN();
    // LAPACK returns the singular values in descending order, so the last is the smallest.
    return s[k - 1];
}

// The working records of a solve. Each thread keeps one, so the many solves
// of a refinement allocate nothing after the first; a solve started while
// the thread's own is in use takes a fresh one.
struct SolveWork {
    // These arrays still hold the previous solve's contents when a lease hands them out, so Solve
    // has to size or assign each one before reading it. The same holds for a field added here.
    CEmxReal org, range, mask, X, HM, Y0, residual, step, tv, tp;
    std::vector<int> rotary;
    std::vector<char> window;
    std::vector<double> targetY;
    HessianScratch hessian;
    // True while a lease holds the record. It is what sends a nested solve on the same thread to a
    // spare.
    bool busy = false;
};

// Holds one work record for the length of a scope. The destructor clears busy on normal return and
// when an exception unwinds through Solve, so the thread's record becomes available again. Copying
// is deleted because two leases on one record would release it while the other still used it.
class SolveWorkLease {
public:
    SolveWorkLease() {
        // Constructed at the first solve on each thread, so threads do not share a record and busy
        // needs no lock.
        thread_local SolveWork own;
        if (!own.busy) {
            work_ = &own;
        } else {
            spare_ = std::make_unique<SolveWork>();
            work_ = spare_.get();
        }
        work_->busy = true;
    }
    ~SolveWorkLease() { work_->busy = false; }
    SolveWorkLease(const SolveWorkLease&) = delete;
    SolveWorkLease& operator=(const SolveWorkLease&) = delete;
    SolveWork& operator*() const { return *work_; }

private:
    std::unique_ptr<SolveWork> spare_;
    SolveWork* work_ = nullptr;
};

// Shared body of the three public overloads. Both init and Target_UserVectors are changed in
// place. A null MinSingularValue skips the singular value decomposition without changing the
// random draws or the steps.
void Solve(ArcInterSpaceFrom3PointStackData* sd, CSerialAxisConnectInvertTransformData& td, CEmxReal& init,
           CEmxReal& Target_UserVectors, const CEmxReal& Target_UserPoints, CEmxReal& result, int& beSolved,
           double* MinSingularValue) {
    td.NormData();
    const SolveWorkLease lease;
    SolveWork& w = *lease;
    CEmxReal& org = w.org;
    // Taken before init is clamped and stepped, because restarts centre their window on the
    // caller's start value.
    org = init;
    // An empty target matches an empty original whatever their shapes, so 0 x 0 is accepted
    // against 3 x 0. Otherwise rows and columns must both agree.
    auto sizeOk = [](const CEmxReal& target, const CEmxReal& orig) {
        if (target.IsEmpty()) return orig.IsEmpty();
        return target.Rows() == orig.Rows() && target.Cols() == orig.Cols();
    };
    if (!sizeOk(Target_UserVectors, td.OrgUserVectors) || !sizeOk(Target_UserPoints, td.OrgUserPoints))
        rtAssertionFailed(ZR_RT_HERE);
    CEmxReal& range = w.range;
    range = td.RotateArcOrBasisLenRange;
    if (td.iAxis2SeariesConnectionDataGroup.Length() != td.RotateVectorsOrBasisVector.Cols())
        rtAssertionFailed(ZR_RT_HERE);
    const int nIn = init.Numel();
    // Without a range every input is unbounded. The clamps then change no finite value, and
    // restarts rely on the window for finite limits.
    if (range.IsEmpty()) {
        range = CEmxReal(2, nIn);
        for (int j = 0; j < nIn; ++j) {
            range.At(0, j) = -std::numeric_limits<double>::infinity();
            range.At(1, j) = std::numeric_limits<double>::infinity();
        }
    }
    if (init.Rows() != 1) rtAssertionFailed(ZR_RT_HERE);
    PlanningState& st = *sd->pd;
    // The generator belongs to the caller's state block, so a solve also resets the sequence for
    // whatever draws from it afterwards.
    st.generator.seed(5489u);
    if (range.Cols() < nIn) rtIndexError(ZR_RT_HERE, nIn, 1, range.Cols(), "RotateArcOrBasisLenRange2");
    // Clamps to the limits as given, before they are widened: with limits -1 and 1, a start of 5
    // becomes exactly 1.
    for (int j = 0; j < nIn; ++j) Clamp(init[j], range.At(0, j), range.At(1, j));
    for (int j = 0; j < Target_UserVectors.Cols(); ++j) {
        double* c = Target_UserVectors.Data() + 3 * j;
        const double s = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
        for (int r = 0; r < Target_UserVectors.Rows(); ++r) c[r] /= s;
    }
    // Inputs whose connections are all rotary (or that drive none).
    const CEmxReal& list = td.iAxisLogicalIndex2AxisInputList;
    double mIn = 0;
    // The largest input index is the number of inputs the chain expects, and init must have
    // exactly that many.
    for (int i = 0; i < list.Numel(); ++i) mIn = std::max(mIn, list[i]);
    if (mIn < 0 || mIn != std::floor(mIn)) rtIntegerExpectedError(ZR_RT_HERE, mIn);
    const int m = static_cast<int>(mIn);
    if (m != nIn) rtSizeMismatch(ZR_RT_HERE, 2, nIn, m);
    std::vector<int>& rotary = w.rotary;
    // Each input starts as rotary, and a single connection with flag 0 clears it. An input driving
    // one rotary and one linear connection therefore ends as 0 and is not subject to the rotary
    // step limit.
    rotary.assign(m, 1);
    for (int i = 0; i < list.Numel(); ++i)
        if (list[i] >= 1 && list[i] <= m && td.BeRotateOrBasis[i] == 0) rotary[static_cast<int>(list[i]) - 1] = 0;
    CEmxReal& mask = w.mask;
    mask.Resize(nIn, 1);
    // Has to be set before the widening below, which would make equal limits differ by 2e-5. The
    // mask concerns the derivative only: jitter and restarts can still move a fixed input, and the
    // clamp then holds it within 1e-5 of its value.
    for (int j = 0; j < nIn; ++j) mask[j] = range.At(0, j) == range.At(1, j) ? 1 : 0;
    for (int j = 0; j < nIn; ++j) {
        range.At(0, j) -= kWiden;
        range.At(1, j) += kWiden;
    }
    // The restart window: purely rotary inputs and inputs whose widened range
    // is not finite on both sides restart within 20 pi of their start value,
    // so a restart never draws an infinite value.
    std::vector<char>& window = w.window;
    window.assign(nIn, 0);
    for (int j = 0; j < nIn; ++j)
        window[j] = rotary[j] == 1 || !(std::isfinite(range.At(0, j)) && std::isfinite(range.At(1, j)));

    // TargetY: targets of the unconstrained items, then 0 for the group rows.
    std::vector<double>& targetY = w.targetY;
    // Must follow the order in which ForwardGenHessGetFun writes group 0 items: vectors first,
    // then points. With point groups {1, 1, 0} only the third point's three coordinates are
    // stored.
    targetY.clear();
    const CEmxReal& gV = td.iConstraintGroupOfOrgUserVectors;
    const CEmxReal& gP = td.iConstraintGroupOfOrgUserPoints;
    // Three coordinates per item, read by count: the sampling form passes
    // its points as one column (0 x 1 for a chain without points).
    for (int j = 0; j < Target_UserVectors.Numel() / 3; ++j)
        if (j >= gV.Numel() || gV[j] == 0)
            for (int r = 0; r < 3; ++r) targetY.push_back(Target_UserVectors[3 * j + r]);
    for (int j = 0; j < Target_UserPoints.Numel() / 3; ++j)
        if (j >= gP.Numel() || gP[j] == 0)
            for (int r = 0; r < 3; ++r) targetY.push_back(Target_UserPoints[3 * j + r]);

    CEmxReal &tv = w.tv, &tp = w.tp;
    auto f = [&](const double* x, int n, std::vector<double>& y) { ForwardGenHessGetFun(sd, x, n, td, y, tv, tp); };
    CEmxReal &X = w.X, &HM = w.HM, &Y0 = w.Y0, &residual = w.residual, &step = w.step;
    X.Resize(nIn, 1);
    HessianScratch& hessian = w.hessian;
    int outside = 0;
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        std::copy(init.Data(), init.Data() + nIn, X.Data());
        // Fills HM with the Jacobian at X and Y0 with the model values there. X is a separate
        // copy, so init stays unchanged until the step is added.
        GetHessianMatrixOfFunction(f, X.Get(), mask.Get(), 0, kDiffStep, HM.Get(), Y0.Get(), hessian);
        const int ny = Y0.Numel();
        if (static_cast<int>(targetY.size()) > ny)
            rtIndexError(ZR_RT_HERE, static_cast<int>(targetY.size()), 1, ny, "residual");
        residual.Resize(ny, 1);
        // Rows past the end of targetY belong to constraint groups and aim at 0. For point groups
        // {1, 1, 0} the model has six rows: 0 to 2 compare with the third point's target, 3 to 5
        // ask the first two points to coincide.
        for (int i = 0; i < ny; ++i) residual[i] = (i < static_cast<int>(targetY.size()) ? targetY[i] : 0.0) - Y0[i];
        emxLeftDivide(HM.Get(), residual.Get(), step.Get());
        bool finite = true;
        for (int i = 0; i < step.Numel(); ++i) finite &= std::isfinite(step[i]);
        // A singular system can give infinite or NaN steps. The pseudoinverse times the residual
        // replaces the whole step in that case.
        if (!finite) {
            CEmxReal P;
            emxPinv(HM.Get(), 0, P.Get());
            step.Resize(nIn, 1);
            for (int i = 0; i < nIn; ++i) {
                double s = 0;
                for (int k = 0; k < ny; ++k) s += P.At(i, k) * residual[k];
                step[i] = s;
            }
        }
        // Rotary step limit, then jitter when it limited the step.
        double s = 0;
        bool limited = false;
        // s becomes the largest rotary step above the limit. Linear inputs never trigger the
        // limit, however large their step.
        for (int i = 0; i < nIn; ++i)
            if (rotary[i] == 1 && std::fabs(step[i]) > kRotaryStepLimit) {
                limited = true;
                s = std::max(s, std::fabs(step[i]));
            }
        if (limited) {
            // All inputs are scaled by the same factor, which keeps the direction of the step: a
            // rotary 0.5 and a linear 2 give s = 0.5 and become 0.1 and 0.4. The jitter comes
            // after the scaling, so a draw of 0.9 adds 0.04 and can take a step slightly past the
            // limit.
            for (int i = 0; i < nIn; ++i) step[i] = step[i] / s * kRotaryStepLimit;
            for (int i = 0; i < nIn; ++i) step[i] += (PlanningRand(&st) - 0.5) * 0.1;
        }
        for (int i = 0; i < nIn; ++i) init[i] += step[i];
        bool out = false;
        // Tested before the clamp below, which would hide that the step left the range. One pass
        // with every input inside sets the count back to 0.
        for (int j = 0; j < nIn; ++j) out |= init[j] < range.At(0, j) || init[j] > range.At(1, j);
        outside = out ? outside + 1 : 0;
        if (outside > kRestartAfter) {
            for (int j = 0; j < nIn; ++j) {
                double lo = range.At(0, j), hi = range.At(1, j);
                const double u = PlanningRand(&st);
                if (window[j]) {
                    lo = std::max(lo, org[j] - kRestartWindow);
                    hi = std::min(hi, org[j] + kRestartWindow);
                }
                // Mixes the two limits: with lo = -1, hi = 1 and u = 0.25 the input becomes 0.75 -
                // 0.25 = 0.5.
                init[j] = (1 - u) * hi + u * lo;
            }
            outside = 0;
        }
        for (int j = 0; j < nIn; ++j) Clamp(init[j], range.At(0, j), range.At(1, j));
        const double maxStep = MaxAbs(step.Data(), nIn > 0 ? nIn : 0);
        const double maxRes = MaxAbs(residual.Data(), ny);
        // The residual was measured before this pass's step, so a small residual alone does not
        // end the search; the step must have died out as well.
        if (maxStep < 1e-10 && maxRes < 1e-05) break;
        // The step has vanished but the target is still missed, as for an arm pointing directly
        // away from it. A nudge (a draw of 0.9 adds 4e-6) leaves the stationary point so that the
        // next Jacobian yields a usable step.
        if (maxStep < 1e-10)
            for (int j = 0; j < nIn; ++j) init[j] += (PlanningRand(&st) - 0.5) * 1e-05;
    }
    if (MinSingularValue) *MinSingularValue = 0;
    const double lastRes = residual.IsEmpty() ? 0 : MaxAbs(residual.Data(), residual.Numel());
    // Written as a negated comparison so that a NaN residual counts as unsolved.
    if (!residual.IsEmpty() && !(lastRes <= 1e-05)) {
        beSolved = 0;
    } else {
        beSolved = 1;
        // Compares with the widened limits, so a value up to 1e-5 past the caller's own limit
        // still counts as solved.
        for (int j = 0; j < nIn; ++j)
            if (init[j] < range.At(0, j) || init[j] > range.At(1, j)) {
                beSolved = 0;
                break;
            }
        // HM is the Jacobian of the last pass, taken at the point before that pass's step.
        if (MinSingularValue) *MinSingularValue = SmallestSingularValue(HM);
    }
    result = init;
}

}  // namespace

// Y is rebuilt at every call, and its length depends only on the group lists, not on X, so rows
// from different calls can be compared or subtracted.
void ForwardGenHessGetFun(ArcInterSpaceFrom3PointStackData* sd, const double* X, int n,
                          const CSerialAxisConnectInvertTransformData& td, std::vector<double>& Y, CEmxReal& tv,
                          CEmxReal& tp) {
    ForwardSeriesTransform(sd, td, X, n, tv, tp);
    const CEmxReal& gV = td.iConstraintGroupOfOrgUserVectors;
    const CEmxReal& gP = td.iConstraintGroupOfOrgUserPoints;
    Y.clear();
    for (int j = 0; j < gV.Numel(); ++j)
        if (gV[j] == 0) {
            if (j >= tv.Cols()) rtIndexError(ZR_RT_HERE, j + 1, 1, tv.Cols(), "T_UserVectors");
            for (int r = 0; r < 3; ++r) Y.push_back(tv.At(r, j));
        }
    for (int j = 0; j < gP.Numel(); ++j)
        if (gP[j] == 0) {
            if (j >= tp.Cols()) rtIndexError(ZR_RT_HERE, j + 1, 1, tp.Cols(), "T_UserPoints");
            for (int r = 0; r < 3; ++r) Y.push_back(tp.At(r, j));
        }
    // A group of k members adds 3(k - 1) rows, each the first member minus a later one, so a group
    // of one adds nothing.
    auto groups = [&](const CEmxReal& g, const CEmxReal& t, const char* name) {
        const double last = LargestGroup(g);
        for (double grp = 1; grp <= last; ++grp) {
            int first = -1, members = 0;
            for (int j = 0; j < g.Numel(); ++j) {
                if (g[j] != grp) continue;
                ++members;
                if (first < 0) {
                    first = j;
                    continue;
                }
                for (int r = 0; r < 3; ++r) Y.push_back(t.At(r, first) - t.At(r, j));
            }
            // Group numbers must run without gaps: the list {1, 3} raises the index error at group
            // 2.
            if (members == 0) rtIndexError(ZR_RT_HERE, 1, 1, 0, name);
        }
    };
    groups(gV, tv, "FindIndexVector");
    groups(gP, tp, "FindIndexPoint");
}

// Solve writes into locals, and the outputs are assigned only after it returns. An exception from
// Solve therefore leaves the three outputs as they were, although the start array and the target
// vectors may already have changed.
void InvSerialTranslation(ArcInterSpaceFrom3PointStackData* sd, CSerialAxisConnectInvertTransformData& td,
                          CEmxReal& InitRotateArcOrBasisLen, CEmxReal& Target_UserVectors,
                          const CEmxReal& Target_UserPoints, CEmxReal& RotateArcOrBasisLen, int& beSolved,
                          double& MinSingularValue) {
    int solved = 0;
    double msv = 0;
    CEmxReal result;
    Solve(sd, td, InitRotateArcOrBasisLen, Target_UserVectors, Target_UserPoints, result, solved, &msv);
    RotateArcOrBasisLen = std::move(result);
    beSolved = solved;
    MinSingularValue = msv;
}

void InvSerialTranslation(ArcInterSpaceFrom3PointStackData* sd, CSerialAxisConnectInvertTransformData& td,
                          CEmxReal& InitRotateArcOrBasisLen, CEmxReal& Target_UserVectors,
                          const CEmxReal& Target_UserPoints, CEmxReal& RotateArcOrBasisLen, int& beSolved) {
    int solved = 0;
    CEmxReal result;
    Solve(sd, td, InitRotateArcOrBasisLen, Target_UserVectors, Target_UserPoints, result, solved, nullptr);
    RotateArcOrBasisLen = std::move(result);
    beSolved = solved;
}

void InvSerialTranslation(ArcInterSpaceFrom3PointStackData* sd, CSerialAxisConnectInvertTransformData& td,
                          CEmxReal& InitRotateArcOrBasisLen, CEmxReal& Target_UserVectors,
                          const double Target_UserPoint[3], CEmxReal& RotateArcOrBasisLen, int& beSolved) {
    // Shaped 3 x 1 so that Solve's size check accepts only a chain with one user point.
    const CEmxReal point(3, 1, {Target_UserPoint[0], Target_UserPoint[1], Target_UserPoint[2]});
    int solved = 0;
    CEmxReal result;
    Solve(sd, td, InitRotateArcOrBasisLen, Target_UserVectors, point, result, solved, nullptr);
    RotateArcOrBasisLen = std::move(result);
    beSolved = solved;
}
