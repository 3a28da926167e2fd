/*
 * Finds the speed at which a move between two points, leaving and arriving along given directions,
 * is shortest for its slowest axis, then builds the synchronised outline at that speed. The search
 * knows its objective only as a function pointer with a context; SearchFunction unpacks that
 * context and asks for the longest axis duration at one speed. The directions must be normalised
 * before the search, since the speed multiplies them directly. The generator is seeded between the
 * two, because the search may draw from it.
 */
#include "planning/scurve/brachistochrone.h"

#include <cmath>
#include <limits>
#include <vector>

#include "planning/core/emxhelpers.h"
#include "planning/core/rterror.h"
#include "planning/scurve/run2target.h"
#include "planning/scurve/segtable.h"
#include "planning/solvers/polyfit.h"

double SearchBrachistochromeSpeed(double (*f)(double, void*), void* context, PlanningState* state, double* best,
                                  SyncOutlineCounters* counters) {
    auto eval = [&](double x) {
        if (counters) ++counters->evaluations;
        return f(x, context);
    };
    double x[3] = {1.0, 2.0, 3.0};
    double y[3];
    for (int i = 0; i < 3; ++i) y[i] = eval(x[i]);
    double bestValue = std::numeric_limits<double>::infinity(), W = 0;
    int fails = 0;
    for (;;) {
        double ep[3];
        my_polyfit(x, 3, y, 1, 2.0, ep);
        // ep holds the highest power first, so this is the vertex -b / (2a). Values 3.25, 1.25,
        // 1.25 at 1, 2, 3 fit x^2 - 5x + 7.25 and give 5 / 2 = 2.5.
        double xm = ep[1] / (ep[0] * -2.0);
        // A NaN vertex makes this comparison false and is evaluated as it is.
        if (xm <= 0) {
            const double mean = (x[0] + x[1] + x[2]) / 3.0;
            const double ss = (x[0] - mean) * (x[0] - mean) + (x[1] - mean) * (x[1] - mean) +
                              (x[2] - mean) * (x[2] - mean);
            xm = PlanningRand(state) * std::sqrt(ss / 2.0);
        }
        const double fm = eval(xm);
        // An equal value or NaN is no improvement and counts as a failure. That is what ends the
        // search once it has settled on one point.
        if (bestValue > fm) {
            bestValue = fm;
            W = xm;
            fails = 0;
        } else if (++fails > 5) {
            // A search that hits the optimum with its first vertex costs 3 + 1 + 6 = 10
            // evaluations; one that never improves costs 9.
            break;
        }
        // The oldest point leaves even when the new one is worse, so the next parabola differs. x
        // and y must shift together to stay paired.
        x[0] = x[1], x[1] = x[2], x[2] = xm;
        y[0] = y[1], y[1] = y[2], y[2] = fm;
    }
    // No evaluation improved on +Inf: there is no speed, and the rescaling
    // by 1/W would divide by zero.
    if (W == 0) rtExplicitError(ZR_RT_HERE);
    *best = bestValue;
    return W;
}

double BrachistochromeSearchFunction(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* J,
                                     const emxArray_real_T* A, const emxArray_real_T* V, const double* StartDir,
                                     const emxArray_real_T* StartPoss, const double* EndDir,
                                     const emxArray_real_T* EndPoss, double x, SyncOutlineCounters* counters) {
    const int D = emxNumel(J);
    if (D == 0) rtEmptyMinMaxError(ZR_RT_HERE);
    // NaN marks that no duration has been accepted yet, so the first number replaces it: durations
    // NaN, 2, 1.5 give 2, and NaN comes back only if every axis gave NaN.
    double largest = std::numeric_limits<double>::quiet_NaN();
    for (int d = 0; d < D; ++d) {
        double P[kPDataSize];
        int n = 0;
        Run2TargetPos3_SCurve_ZeroAcc(SD, J->data[d], A->data[d], V->data[d], x * StartDir[d], StartPoss->data[d],
                                      EndPoss->data[d], x * EndDir[d], P, &n);
        if (counters) ++counters->plannerCalls;
        // The sum below reads n rows of five values, duration first, so a count beyond kPDataRows
        // must be refused before it.
        if (n > kPDataRows) rtExplicitError(ZR_RT_HERE);
        double T = 0;
        for (int j = 0; j < n; ++j) T += P[5 * j];
        if (!std::isnan(T) && (std::isnan(largest) || T > largest)) largest = T;
    }
    return largest;
}

namespace {

// The unit vector of a direction; a zero or non-finite norm has no direction.
std::vector<double> UnitDirection(const emxArray_real_T* v) {
    const int n = emxNumel(v);
    double ss = 0;
    for (int i = 0; i < n; ++i) ss += v->data[i] * v->data[i];
    const double norm = std::sqrt(ss);
    // Written as a negation so that a NaN norm is caught together with zero. Finite entries whose
    // squares overflow give an infinite norm and are refused too.
    if (!(norm > 0) || !std::isfinite(norm)) rtExplicitError(ZR_RT_HERE);
    std::vector<double> u(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) u[i] = v->data[i] / norm;
    return u;
}

// Carries the arguments of the objective through the search's void pointer. It only borrows them,
// so lists and direction vectors must outlive the search.
struct SearchContext {
    ArcInterSpaceFrom3PointStackData* SD;
    const emxArray_real_T *J, *A, *V, *StartPoss, *EndPoss;
    const double *StartDir, *EndDir;
    SyncOutlineCounters* counters;
};

double SearchFunction(double x, void* context) {
    const auto* c = static_cast<const SearchContext*>(context);
    return BrachistochromeSearchFunction(c->SD, c->J, c->A, c->V, c->StartDir, c->StartPoss, c->EndDir, c->EndPoss, x,
                                         c->counters);
}

}  // namespace

void GetBrachistochromeOutLine(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* J,
                               const emxArray_real_T* A, const emxArray_real_T* V,
                               const emxArray_real_T* StartVelDirVector, const emxArray_real_T* StartPoss,
                               const emxArray_real_T* EndVelDirVector, const emxArray_real_T* EndPoss,
                               CEmxReal& OutLinePar, double* bestTime, double* W, SyncOutlineCounters* counters) {
    const int D = emxNumel(J);
    if (D == 0) rtEmptyMinMaxError(ZR_RT_HERE);
    const struct {
        const emxArray_real_T* list;
        const char* name;
    } lists[] = {{A, "MaxAxisAccs"},          {V, "MaxAxisVels"}, {StartVelDirVector, "StartVelDirVector"},
                 {StartPoss, "StartPoss"},    {EndVelDirVector, "EndVelDirVector"},
                 {EndPoss, "EndPoss"}};
    // J sets the number of axes. The search indexes the other lists up to D without checking, so
    // short ones have to be stopped here; the first short list in table order is the one named.
    for (const auto& l : lists)
        if (emxNumel(l.list) < D) rtIndexError(ZR_RT_HERE, D, 1, emxNumel(l.list), l.name);
    const std::vector<double> startDir = UnitDirection(StartVelDirVector);
    const std::vector<double> endDir = UnitDirection(EndVelDirVector);

    // Every call starts the generator afresh, so a vertex replaced by a
    // random point gives the same result whatever the state drew before.
    SD->pd->generator.seed(5489u);

    SearchContext ctx{SD, J, A, V, StartPoss, EndPoss, startDir.data(), endDir.data(), counters};
    double best = 0;
    const double w = SearchBrachistochromeSpeed(SearchFunction, &ctx, SD->pd, &best, counters);

    // The synchronised move at speed w; a direction longer than D entries
    // reaches the outline's length assertion.
    const int nStart = static_cast<int>(startDir.size()), nEnd = static_cast<int>(endDir.size());
    CEmxReal startAcc(1, nStart), startVel(1, nStart), endAcc(1, nEnd), endVel(1, nEnd);
    for (int i = 0; i < nStart; ++i) startVel[i] = w * startDir[i];
    for (int i = 0; i < nEnd; ++i) endVel[i] = w * endDir[i];
    const AxisMoveLists in{J, A, V, startAcc.Get(), startVel.Get(), StartPoss, endAcc.Get(), endVel.Get(), EndPoss};
    GetBrachistochromeOutLineFromStartAndEndStatus(SD, in, OutLinePar, counters);

    // Line time λ = w·τ: p(τ) becomes p(λ / w), coefficient k (highest power
    // 5 first) scaled by a^(5-k), a = 1/w.
    const double a = 1.0 / w;
    // With w = 2, a = 0.5: the constant (k = 5) stays, the linear coefficient is halved and the
    // cubic one (k = 2) is multiplied by 0.125. The end velocities w * dir thereby become the unit
    // directions themselves.
    double scale[6];
    for (int k = 0; k < 6; ++k) scale[k] = std::pow(a, 5 - k);
    for (int col = 0; col < OutLinePar.Cols(); ++col) {
        for (int d = 0; d < D; ++d)
            for (int k = 0; k < 6; ++k) OutLinePar.At(1 + 6 * d + k, col) *= scale[k];
        // Dividing by a stretches the line times by w: with w = 2 a section ending at 3 now ends
        // at 6. Times and coefficients must be rescaled together, or the sections would no longer
        // meet.
        OutLinePar.At(0, col) /= a;
    }
    *bestTime = best;
    *W = w;
}
