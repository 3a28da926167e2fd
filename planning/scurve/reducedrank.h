// The small solves and the bounded Newton refinement shared by the case
// solvers of the point-to-point move. Fixed sizes, no heap memory.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "planning/core/smalllinalgfixed.h"

// Least-squares solve of the n x n system A x = b (column major) that stays
// usable for a singular or ill-conditioned A: with A = U S V', it tries the
// solution on the first k = n, n-1, ..., 1 left singular directions and keeps
// the one of smallest finite max-abs residual, stopping at the first level
// that does not improve. err is that residual; x = 0 and err = +Inf when no
// level is finite (a non-finite entry in A). Rank tolerance 10 eps n.
void SolveReducedRank3x3(const double A[9], const double b[3], double x[3], double* err);
void SolveReducedRank4x4(const double A[16], const double b[4], double x[4], double* err);
void SolveReducedRank5x5(const double A[25], const double b[5], double x[5], double* err);

// Residual F (n components) and its Jacobian M (n x n, column major) at the
// durations x, supplied by one case.
using RefineResidualFn = void (*)(const double* x, const void* context, double* F, double* M);

// Bounded Newton refinement of the n durations x (n = 3, 4 or 5) on the
// residual of one case: at most 60 passes, each duration kept within 0.001 of
// its entry value, an LU step replaced by the reduced-rank one where that
// leaves a smaller residual, stopping when the residual changes by less than
// 1e-13. x receives the best point evaluated (all zero when every residual was
// not a number).
void RefineDurations(int n, double* x, RefineResidualFn residual, const void* context);

// The solve of SolveReducedRank3x3 / 4x4 / 5x5 at the size N (3, 4 or 5).
template <int N>
void SolveReducedRankFixed(const double* A, const double* b, double* x, double* err);

// The passes' points seen so far in one refinement, for the repeat test: a
// table of 128 entries addressed by a hash of the points' bits (open
// addressing), so that a pass tests one or two entries instead of every
// earlier point.
template <int N, int kPasses>
class SeenPoints {
public:
    SeenPoints() { std::memset(m_slot, 0xff, sizeof m_slot); }

    // Whether x equals a point added before, bit for bit; otherwise adds it.
    bool SeenOrAdd(const double* x) {
        uint64_t h = 0;
        for (int i = 0; i < N; ++i) {
            uint64_t bits;
            std::memcpy(&bits, x + i, sizeof bits);
            h = (h ^ bits) * 0x9e3779b97f4a7c15ull;
        }
        unsigned at = static_cast<unsigned>(h >> 57);
        while (m_slot[at] != kEmpty) {
            if (std::memcmp(m_point[m_slot[at]], x, sizeof(double) * N) == 0) return true;
            at = (at + 1) & (kSlots - 1);
        }
        std::memcpy(m_point[m_count], x, sizeof(double) * N);
        m_slot[at] = static_cast<uint8_t>(m_count++);
        return false;
    }

private:
    static constexpr int kSlots = 128;
    static constexpr uint8_t kEmpty = 0xff;
    static_assert(kPasses < kSlots / 2, "the table stays at most half full");
    uint8_t m_slot[kSlots];
    double m_point[kPasses][N];
    int m_count = 0;
};

// A residual in two parts: r.Value(x, F, s) evaluates F at x and keeps in s
// (of the residual's type State, held by the caller) what the Jacobian needs,
// then r.Jacobian(s, M) works the Jacobian out. A case's candidate tests at
// the entry point often need F alone, so there the Jacobian is only worked
// out when it is used. A plain residual(x, F, M) works out both at once.
// (The refinement's passes take both together: a pass that computes the
// Jacobian only after its stop test, to skip it on the last pass, runs
// slower in the long refinements than the one Jacobian saves.)
template <typename R>
concept SplitResidual = requires(const std::remove_cvref_t<R>& r, const double* x, double* F, double* M,
                                 typename std::remove_cvref_t<R>::State& s) {
    r.Value(x, F, s);
    r.Jacobian(s, M);
};

template <typename R>
struct ResidualStateOf {
    struct type {};
};
template <SplitResidual R>
struct ResidualStateOf<R> {
    using type = typename std::remove_cvref_t<R>::State;
};
// What a residual keeps between its two parts (nothing for a plain one).
template <typename R>
using ResidualState = typename ResidualStateOf<R>::type;

// F at x (and M too for a plain residual).
template <typename R>
void ResidualValue(R&& r, const double* x, double* F, double* M, ResidualState<R>& s) {
    if constexpr (SplitResidual<R>)
        r.Value(x, F, s);
    else
        r(x, F, M);
}

// M at the x of the last ResidualValue with s (already there for a plain
// residual).
template <typename R>
void ResidualJacobian(R&& r, const ResidualState<R>& s, double* M) {
    if constexpr (SplitResidual<R>) r.Jacobian(s, M);
}

// F and M at x.
template <typename R>
void ResidualWhole(R&& r, const double* x, double* F, double* M) {
    ResidualState<R> s;
    ResidualValue(r, x, F, M, s);
    ResidualJacobian(r, s, M);
}

// RefineDurations at the size N with the residual called directly,
// residual(x, F, M), so that a case's residual is compiled into its loop.
//
// A pass depends only on x (the entry point and the previous residual serve
// the clamp and the stop test), so once x repeats a point of this call bit
// for bit the passes that follow repeat earlier ones: none of them can find a
// better point, and the loop ends there with the result it would have reached
// after all 60 passes.
//
// F0 and M0, when given, are the residual and Jacobian at the entry point x
// (computed by the caller for its own tests): the first pass takes them
// instead of evaluating the residual again.
template <int N, typename Residual>
__attribute__((flatten)) void RefineDurationsWith(double* x, Residual&& residual, const double* F0 = nullptr,
                                                  const double* M0 = nullptr) {
    constexpr int kPasses = 60;
    double x0[N], xbest[N], Fprev[N];
    SeenPoints<N, kPasses> seen;
    double best = std::numeric_limits<double>::infinity();
    for (int i = 0; i < N; ++i) {
        x0[i] = x[i];
        xbest[i] = 0.0;
        Fprev[i] = std::numeric_limits<double>::infinity();
    }
    // The residual at the pass's point: the entry point's from the caller or
    // evaluated here, later ones at the end of the pass that stepped there.
    // The first pass reads the caller's Jacobian where it is given (it is
    // only read: the solves work on copies).
    double F[N], M[N * N];
    const double* Mp = M;
    seen.SeenOrAdd(x);  // the entry point, into the empty table
    if (F0 != nullptr) {
        for (int i = 0; i < N; ++i) F[i] = F0[i];
        Mp = M0;
    } else {
        ResidualWhole(residual, static_cast<const double*>(x), F, M);
    }
    for (int it = 0; it < kPasses; ++it) {
        double d[N];
        const double nf = MaxAbsSkipNaNFixed<N>(F);
        if (nf < best) {
            best = nf;
            for (int i = 0; i < N; ++i) xbest[i] = x[i];
        }
        // The stop test needs only this residual: a pass that ends the loop
        // takes no step (the result is the best point, not the next one).
        double diff[N];
        for (int i = 0; i < N; ++i) diff[i] = Fprev[i] - F[i];
        if (MaxAbsSkipNaNFixed<N>(diff) < 1e-13) break;
        for (int i = 0; i < N; ++i) Fprev[i] = F[i];
        SmallLuSolveFixed<N>(Mp, F, d);
        const double r = SmallResidualMaxAbsFixed<N>(Mp, d, F);
        if (r > 1e-7) {
            double d2[N], r2;
            SolveReducedRankFixed<N>(Mp, F, d2, &r2);
            if (r > r2)
                for (int i = 0; i < N; ++i) d[i] = d2[i];
        }
        for (int i = 0; i < N; ++i) {
            double t = x[i] - d[i];
            if (t > x0[i] + 0.001) t = x0[i] + 0.001;
            if (x0[i] - 0.001 > t) t = x0[i] - 0.001;
            x[i] = t;
        }
        if (it + 1 == kPasses || seen.SeenOrAdd(x)) break;
        ResidualWhole(residual, static_cast<const double*>(x), F, M);
        Mp = M;
    }
    for (int i = 0; i < N; ++i) x[i] = xbest[i];
}
