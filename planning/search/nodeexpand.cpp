/*
 * Expands one search node: from its point it makes one or two candidate points and writes the ones
 * worth following as new node records. parforprocess linearizes the objective at the point, files
 * the change of the descent vector in M, then gets candidates either from LinearEstSearch, which
 * tries ten damped least-squares steps, or from a search for zeros along one line. M and CurMIndex
 * are updated in place before the candidates are made, and each new record copies them. Working
 * arrays sit in per-thread pools, so a search started from inside the objective gets its own set.
 */
#include "planning/search/nodeexpand.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <deque>
#include <limits>
#include <vector>

#include "planning/core/dynlinalg.h"
#include "planning/core/rterror.h"
#include "planning/search/threadstate.h"
#include "planning/solvers/derivmatrix.h"
#include "planning/solvers/newtonstep.h"
#include "planning/solvers/onedim.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct Candidate {
    CEmxReal x, y;
    double err;
};

// Working storage of type T of the calling thread kept between calls (its
// storage stays), one per nesting level: a nested search on the same thread
// (an objective that searches) takes the next level's. std::deque keeps the
// outer levels in place when a level is added.
template <typename T>
class ThreadLevel {
public:
    // The level is the number of live objects of the same T on this thread: the first takes 0, one
    // nested inside it takes 1. Objects must end in reverse order of creation, as scopes ensure,
    // or two live ones could share a level.
    ThreadLevel() : m_level(Depth()++) {
        std::deque<T>& pool = Pool();
        if (pool.size() <= m_level) pool.emplace_back();
    }
    ~ThreadLevel() { --Depth(); }
    ThreadLevel(const ThreadLevel&) = delete;
    ThreadLevel& operator=(const ThreadLevel&) = delete;
    // The returned object still holds what the level's last user left, so callers resize, clear or
    // overwrite it before reading.
    T& Get() { return Pool()[m_level]; }

private:
    static size_t& Depth() {
        thread_local size_t depth = 0;
        return depth;
    }
    static std::deque<T>& Pool() {
        thread_local std::deque<T> pool;
        return pool;
    }
    size_t m_level;
};

// The linear-estimate step's working arrays: after the first call of a size
// they are made without allocating. The items of the step's loop write into
// the caller's set.
struct LinearEstArrays {
    CEmxReal MtM, MtdY, XList, YList;
};

// The node expansion's working arrays, kept as the linear-estimate step's:
// the sensitivity matrix, the descent vector, the direction and the
// candidates keep their storage from one expansion to the next.
struct ExpandArrays {
    CEmxReal HM, Y0, GradientE, dir;
    HessianScratch hessian;
    std::vector<double> D, R, zeros;
    std::vector<Candidate> cands;  // the first `used` entries are this call's
};

// An empty array gives false, and so does one holding a NaN, so an empty CurMIndex does not pass
// for a fresh node.
bool AllEqual(const CEmxReal& a, double v) {
    if (a.IsEmpty()) return false;
    for (int i = 0; i < a.Numel(); ++i)
        if (!(a[i] == v)) return false;
    return true;
}

}  // namespace

// Gets one step per damping value, evaluates f at each resulting point and keeps the point with
// the smallest residual norm. NewErr, also the return value, is the square of that norm: 9 for a
// norm of 3. CurX must be one column with as many rows as HM has columns, and f must yield as many
// values as Y0 holds. The trace may be null.
double LinearEstSearch(const SearchFunction& f, const CEmxReal& CurX, const CEmxReal& HM, const CEmxReal& Y0,
                       CEmxReal& NewX, CEmxReal& NewY, double& NewErr, LinearEstTrace* trace) {
    double pow[10];
    for (double& p : pow) p = 60.0 * PlanningThreadRand() - 20.0;
    std::sort(pow, pow + 10);
    // The lowest exponent gives way to minus infinity, so trial 0 gets lambda = 0, the undamped
    // step. The others stay in ascending order, so a higher index means damping at least as
    // strong.
    pow[0] = -kInf;
    const int nx = CurX.Rows();
    const int n = HM.Cols();
    const int m = Y0.Numel();
    if (HM.Rows() != m) rtMatrixDimensionsError(ZR_RT_HERE);
    // The normal equations of the linear model, shared by the ten trials.
    ThreadLevel<LinearEstArrays> arrays;
    CEmxReal& MtM = arrays.Get().MtM;
    CEmxReal& MtdY = arrays.Get().MtdY;
    MtM.Resize(n, n);
    MtdY.Resize(n, 1);
    for (int a = 0; a < n; ++a) {
        for (int b = 0; b < n; ++b) {
            double s = 0.0;
            for (int i = 0; i < m; ++i) s += HM.At(i, a) * HM.At(i, b);
            MtM.At(a, b) = s;
        }
        double s = 0.0;
        // The minus sign makes the step drive the linear model Y0 + HM·dX towards zero.
        for (int i = 0; i < m; ++i) s += HM.At(i, a) * -Y0[i];
        MtdY[a] = s;
    }
    // Every entry is written by its trial before it is read.
    CEmxReal& XList = arrays.Get().XList;
    CEmxReal& YList = arrays.Get().YList;
    XList.Resize(nx, 10);
    YList.Resize(m, 10);
    double err[10], lambda[10];
    // The trials only read MtM and MtdY, and each writes its own column and its own slots of err
    // and lambda, so the result does not depend on their order.
    SearchParallelFor(10, [&](int i) {
        if (CurX.Cols() != 1) rtSizeMismatch(ZR_RT_HERE, 2, 1, CurX.Cols());
        // The damping grows with the residuals per variable: exponent 3 with m = 4 and n = 2 gives
        // 8 * 4 / 2 = 16.
        lambda[i] = std::pow(2.0, pow[i]) * m / n;
        // The step, the point and the damping of the usual few variables on
        // the stack.
        constexpr int kLocalVars = 8;
        double local[3 * kLocalVars];
        std::vector<double> heap;
        double* dX = local;
        if (n > kLocalVars || nx > kLocalVars) {
            heap.resize(2 * static_cast<size_t>(n) + static_cast<size_t>(nx));
            dX = heap.data();
        }
        // One buffer holds three runs: dX and kList of n values each, then x of nx. With n = nx =
        // 3 they start at 0, 3 and 6; eight variables fill the 24 local slots exactly.
        double* kList = dX + n;
        double* x = kList + n;
        for (int j = 0; j < n; ++j) {
            dX[j] = 0.0;
            kList[j] = lambda[i];
        }
        GetdXWithDamping(CurX.Data(), n, StepBounds{nullptr, nullptr}, MtM.Get(), MtdY.Get(), kList, dX);
        if (n != nx) rtSizeMismatch(ZR_RT_HERE, 1, nx, n);
        for (int j = 0; j < nx; ++j) x[j] = CurX[j] + dX[j];
        // This buffer belongs to the thread that runs the trial and stays taken while f runs, so a
        // search inside f cannot overwrite y.
        ThreadLevel<std::vector<double>> residual;
        std::vector<double>& y = residual.Get();
        y.clear();
        f(x, nx, y);
        if (static_cast<int>(y.size()) != m) rtSizeMismatch(ZR_RT_HERE, 1, m, static_cast<int>(y.size()));
        err[i] = PlanningNorm2Scaled(y.data(), m);
        for (int j = 0; j < nx; ++j) XList.At(j, i) = x[j];
        for (int j = 0; j < m; ++j) YList.At(j, i) = y[j];
    });
    int k = 0;
    {
        // The scan starts at the first error that is not NaN, because no comparison with NaN is
        // true and a NaN start would never be replaced. Ties keep the lower index. If all ten are
        // NaN, k stays 0 and NewErr is NaN, which parforprocess drops.
        int start = 0;
        while (start < 10 && std::isnan(err[start])) ++start;
        if (start < 10) {
            k = start;
            for (int i = start + 1; i < 10; ++i)
                if (err[i] < err[k]) k = i;
        }
    }
    NewX.Assign(nx, 1, XList.Data() + static_cast<size_t>(nx) * k);
    NewY.Assign(m, 1, YList.Data() + static_cast<size_t>(m) * k);
    NewErr = err[k] * err[k];
    if (trace) {
        for (int i = 0; i < 10; ++i) {
            trace->PowList[i] = pow[i];
            trace->Lambda[i] = lambda[i];
            trace->ErrList[i] = err[i];
        }
        trace->Winner = k;
    }
    return NewErr;
}

// The const inputs and M must not live inside NewNodes: its records are overwritten, and may move
// as it grows, while those arguments are still being read.
void parforprocess(const SearchForm& form, const SearchFunction& f, const CEmxReal& CurX, const CEmxReal& Optimizey,
                   const CEmxReal& BreakCount, const CEmxReal& GlobalCounter, CEmxReal& M, CEmxReal& CurMIndex,
                   const CEmxReal& PreGradientE, int32_t MaxBreakCount, int32_t MainLoopCount,
                   std::vector<SearchNodeRecord>& NewNodes) {
    ThreadLevel<ExpandArrays> arrays;
    ExpandArrays& w = arrays.Get();
    // 1. Sensitivity and outputs at the node's point.
    CEmxReal& HM = w.HM;
    CEmxReal& Y0 = w.Y0;
    GetHessianMatrixOfFunction(f, CurX.Get(), nullptr, 1.0, form.DerivStep, HM.Get(), Y0.Get(), w.hessian);
    const int m = HM.Rows(), n = HM.Cols();
    if (m != Y0.Numel()) rtMatrixDimensionsError(ZR_RT_HERE);
    // 2. Descent vector (2·HM)ᵀ·(−Y0).
    CEmxReal& GradientE = w.GradientE;
    GradientE.Resize(n, 1);
    for (int j = 0; j < n; ++j) {
        // With HM as the derivative of the outputs, this is minus the gradient of their squared
        // norm: a single entry 3 with Y0 = 2 gives 2 * 3 * -2 = -12.
        double s = 0.0;
        for (int i = 0; i < m; ++i) s += 2.0 * HM.At(i, j) * -Y0[i];
        GradientE[j] = s;
    }
    // 3. Fresh node, or record how the descent vector changed.
    const bool fresh = AllEqual(CurMIndex, -1.0);
    if (fresh) {
        const double zero = 0.0;
        CurMIndex.Assign(1, 1, &zero);
    } else if (M.Rows() >= 1 && M.Cols() >= 1) {
        // The index is 1-based and runs round the columns of M, so the oldest change is
        // overwritten first: with three columns it goes 0, 1, 2, 3, 1.
        for (int i = 0; i < CurMIndex.Numel(); ++i) CurMIndex[i] += 1.0;
        bool wrap = !CurMIndex.IsEmpty();
        for (int i = 0; i < CurMIndex.Numel(); ++i) wrap = wrap && CurMIndex[i] > M.Cols();
        if (wrap) {
            const double one = 1.0;
            CurMIndex.Assign(1, 1, &one);
        }
        if (form.CheckPreGradientColumn && PreGradientE.Cols() != 1)
            rtSizeMismatch(ZR_RT_HERE, 2, 1, PreGradientE.Cols());
        if (PreGradientE.Rows() != n) rtSizeMismatch(ZR_RT_HERE, 1, n, PreGradientE.Rows());
        std::vector<double>& D = w.D;
        D.resize(n);
        for (int j = 0; j < n; ++j) D[j] = GradientE[j] - PreGradientE[j];
        const double norm = PlanningNorm2Scaled(D.data(), n);
        // Only long changes are cut to unit length: (3, 4) becomes (0.6, 0.8), while (0.3, 0.4)
        // stays. A zero change is thus never divided by its norm.
        if (norm > 1.0)
            for (double& d : D) d /= norm;
        if (CurMIndex.Numel() != 1) rtSizeMismatch(ZR_RT_HERE, 1, 1, CurMIndex.Numel());
        const double c = CurMIndex[0];
        if (c != std::floor(c)) rtIntegerExpectedError(ZR_RT_HERE, c);
        if (!(c >= 1 && c <= M.Cols())) rtIndexError(ZR_RT_HERE, static_cast<int>(c), 1, M.Cols(), "M");
        if (n != M.Rows()) rtSizeMismatch(ZR_RT_HERE, 1, M.Rows(), n);
        for (int r = 0; r < n; ++r) M.At(r, static_cast<int>(c) - 1) = D[r];
    }
    // 4. Candidates.
    std::vector<Candidate>& cands = w.cands;
    size_t used = 0;
    // Counting with used instead of clearing lets old entries keep their matrices. The reference
    // holds only until the next call, since growth can move the entries.
    auto next = [&]() -> Candidate& {
        if (used == cands.size()) cands.emplace_back();
        return cands[used++];
    };
    auto linearEstimate = [&] {
        Candidate& c = next();
        LinearEstSearch(f, CurX, HM, Y0, c.x, c.y, c.err);
    };
    // The line search needs both a count divisible by 5 and a node that is not fresh: count 10 can
    // search a line, count 11 takes the linear estimate.
    if (MainLoopCount % 5 != 0 || fresh) {
        linearEstimate();
    } else {
        PlanningState* gen = &PlanningThreadStateGet().State;
        const double r = PlanningRand(gen);
        CEmxReal& dir = w.dir;
        dir.Resize(0, 0);
        dir.Resize(CurX.Rows(), CurX.Cols());
        if (r > 0.5 && !M.IsEmpty()) {
            const int rows = M.Rows(), cols = M.Cols();
            std::vector<double>& R = w.R;
            R.resize(rows);
            for (double& v : R) v = PlanningRand(gen) - 0.5;
            // The rows are the columns of M followed by the random R. Unless R depends on those
            // columns, the last column of the pseudoinverse is orthogonal to all of them, so the
            // line leaves the recorded directions. For M = (1, 0) and R = (0.3, 0.4) that column
            // is (0, 2.5), which scales to (0, 1). A pseudoinverse also copes with columns of M
            // that are zero or repeated.
            CEmxReal stack(cols + 1, rows), pinv;
            for (int k = 0; k < cols; ++k)
                for (int j = 0; j < rows; ++j) stack.At(k, j) = M.At(j, k);
            for (int j = 0; j < rows; ++j) stack.At(cols, j) = R[j];
            emxPinv(stack.Get(), 0.0, pinv.Get());
            const int last = pinv.Cols() - 1;
            const double norm = PlanningNorm2Scaled(pinv.Data() + static_cast<size_t>(pinv.Rows()) * last, pinv.Rows());
            dir.Resize(0, 0);
            dir.Resize(pinv.Rows(), 1);
            for (int j = 0; j < pinv.Rows(); ++j) dir[j] = pinv.At(j, last) / norm;
        } else if (r > 0.5) {
            const double one = 1.0;
            dir.Assign(1, 1, &one);
        } else {
            for (int j = 0; j < dir.Numel(); ++j) dir[j] = PlanningRand(gen) - 0.5;
            const double norm = PlanningNorm2Scaled(dir.Data(), dir.Numel());
            for (int j = 0; j < dir.Numel(); ++j) dir[j] /= norm;
        }
        auto lineObjective = [&f](const emxArray_real_T* X, std::vector<double>& Y) {
            // The line's points are 2-D records: their count is the product of
            // the pair (the general count only for any other record).
            const bool plain = X->numDimensions == 2 && X->size[0] >= 0 && X->size[1] >= 0 &&
                               static_cast<int64_t>(X->size[0]) * X->size[1] <= INT_MAX;
            f(X->data, plain ? X->size[0] * X->size[1] : emxNumel(X), Y);
        };
        std::vector<double>& zeros = w.zeros;
        zeros.clear();
        // One zero search of the line within [low, high]: a zero found becomes
        // the next candidate and bound the search's next K; false for none.
        auto searchZero = [&](double low, double high, double& bound) {
            const double range[2] = {low, high};
            OneDemZeroResult z = OneDemZeroSearch(gen, lineObjective, form.LineFitStep, CurX.Get(), dir.Get(), range);
            if (z.bFind != 1) return false;
            zeros.push_back(z.K);
            Candidate& c = next();
            std::swap(c.x, z.X);
            std::swap(c.y, z.Y);
            c.err = z.YNorm2;
            bound = z.NextK;
            return true;
        };
        bool negDone = false, posDone = false, first = true;
        double negHigh = 0.0, posLow = kInf;
        // Each pass tries the negative side, then the positive side, leaving out a side that has
        // failed. A single zero after the first pass means one side is finished, so the second
        // pass settles it: at most two passes and two zeros.
        for (;;) {
            if (!negDone) {
                negDone = !searchZero(-kInf, negHigh, negHigh);
                if (first) {
                    // The positive side starts just past the first zero, but not below 0: a zero
                    // at K = 0 gives 0.001, one at K = -2 gives 0. With no zero, minus infinity is
                    // raised to 0.
                    posLow = (zeros.empty() ? -kInf : zeros[0]) + 0.001;
                    if (posLow <= 0) posLow = 0;
                    first = false;
                }
            }
            if (!posDone) posDone = !searchZero(posLow, kInf, posLow);
            if (zeros.size() > 1 || (negDone && posDone)) break;
        }
        // A line without zeros falls back on the linear estimate, so there is at least one
        // candidate.
        if (used == 0) linearEstimate();
    }
    // 5, 6. The new nodes, written into the records NewNodes holds (their
    // arrays keep their storage); records left over are dropped.
    size_t made = 0;
    for (size_t ci = 0; ci < used; ++ci) {
        const Candidate& c = cands[ci];
        const double E = c.err;
        // This test comes first because a NaN would merely count as not improved below and could
        // still become a node.
        if (!std::isfinite(E)) continue;
        // The candidate must be strictly below every entry of Optimizey; an empty Optimizey counts
        // as no improvement.
        bool improved = !Optimizey.IsEmpty();
        for (int i = 0; i < Optimizey.Numel(); ++i) improved = improved && E < Optimizey[i];
        if (!improved) {
            bool broken = !BreakCount.IsEmpty();
            // With MaxBreakCount = 5, a count of 4 still yields a node, which stores 5, and a
            // count of 5 drops the candidate. An improvement skips this limit and restarts the
            // count at 0.
            for (int i = 0; i < BreakCount.Numel(); ++i) broken = broken && BreakCount[i] + 1.0 > MaxBreakCount;
            if (broken) continue;
        }
        if (made == NewNodes.size()) NewNodes.emplace_back();
        SearchNodeRecord& node = NewNodes[made++];
        if (improved) {
            const double zero = 0.0;
            node.Optimizey.Assign(1, 1, &E);
            node.BreakCount.Assign(1, 1, &zero);
        } else {
            node.Optimizey = Optimizey;
            node.BreakCount = BreakCount;
            for (int i = 0; i < node.BreakCount.Numel(); ++i) node.BreakCount[i] += 1.0;
        }
        node.CurX.Assign(c.x.Numel(), 1, c.x.Data());
        node.CurY.Assign(c.y.Numel(), 1, c.y.Data());
        node.Cury.Assign(1, 1, &E);
        node.GlobalCounter = GlobalCounter;
        for (int i = 0; i < node.GlobalCounter.Numel(); ++i) node.GlobalCounter[i] += 1.0;
        // These three fields belong together: M and CurMIndex already include this expansion's
        // change, and PreGradientE is the vector the next expansion subtracts from its own.
        node.M = M;
        node.CurMIndex = CurMIndex;
        node.PreGradientE.Assign(n, 1, GradientE.Data());
    }
    NewNodes.resize(made);
}
