// Numeric solvers of the planning library beside reference implementations:
// the constrained least squares beside LAPACKE_dgglse, the derivative matrix
// beside GSL's central-difference Jacobian, and one bounded Gauss-Newton
// step beside Eigen's partial-pivot LU of the damped matrix.
#include <benchmark/benchmark.h>
#include <gsl/gsl_multifit_nlinear.h>
#include <lapacke.h>

#include <Eigen/Dense>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "planning/points/constructdata.h"
#include "planning/solvers/derivmatrix.h"
#include "planning/solvers/linearsolve.h"
#include "planning/solvers/mindistance.h"
#include "planning/solvers/newtonstep.h"

namespace {

// Times four numeric tasks, each once through the planning library and once through a peer on the
// same seeded input, so both sides of a pair face equal numbers. Small problem structs build the
// data in their constructors before the timed loop starts, and the benchmark bodies then repeat
// only the solve and whatever set-up a solver needs anew. The two minimum-distance runs also
// report the distance they reach, so speed can be read together with quality. The constant below
// marks rows that must hold exactly: an infinite weight in the fit problem.
const double kInf = std::numeric_limits<double>::infinity();

// A 4-section quartic fit of 200 noisy 3-D points: 212 x 20, 14 exact rows.
struct FitProblem {
    // A is the design matrix and Y holds one right-hand side per column. et weights the rows,
    // infinite where a row is exact, and ex penalises the size of each coefficient.
    CEmxReal A, Y, et, ex;
    FitProblem() {
        std::mt19937 gen(5489);
        std::normal_distribution<double> noise(0, 0.01);
        const int N = 200;
        CEmxReal P(3, N), T(1, N), brk(1, N);
        for (int i = 0; i < N; ++i) {
            T[i] = i * 0.01;
            for (int d = 0; d < 3; ++d) P.At(d, i) = std::sin(T[i] * (d + 1)) + noise(gen);
        }
        // Three break marks split the 200 points into four runs of 50, which gives the four
        // sections; with five coefficients each, that makes the 20 columns of A.
        brk[50] = brk[100] = brk[150] = 1;
        PlanningState st;
        PlanningStateInitialize(&st);
        ArcInterSpaceFrom3PointStackData sd{&st};
        ConstructMData rec;
        SmoothPos_CraeteNewPointDataStruct(&sd, P.Get(), brk.Get(), T.Get(), rec);
        A = rec.P;
        Y = rec.TP;
        et = rec.iRow_2_diagET;
        ex.Resize(1, A.Cols());
        // In each group of five coefficients the first three get a small penalty and the last two
        // none: column 7 has 7 % 5 = 2 and gets 0.0002, column 8 has 3 and gets 0.
        for (int c = 0; c < A.Cols(); ++c) ex[c] = c % 5 < 3 ? 0.0002 : 0.0;
    }
};

void BM_LinearSolve(benchmark::State& state) {
    const FitProblem p;
    CEmxReal X, L;
    for (auto _ : state) {
        Linear_Solve(p.A.Get(), p.Y.Get(), p.et.Get(), p.ex.Get(), X.Get(), L.Get());
        benchmark::DoNotOptimize(X.Data());
    }
}
BENCHMARK(BM_LinearSolve);

// LAPACK's routine minimises |c - a x| subject to b x = d, so the weighted problem is rewritten in
// that form: exact rows go to b and d, the rest are scaled into a and c, and the coefficient
// penalties become extra rows of a. With 212 rows, 14 of them exact, a has 198 + 20 = 218 rows and
// b has 14.
void BM_LinearSolve_Dgglse(benchmark::State& state) {
    const FitProblem p;
    const int n = p.A.Rows(), m = p.A.Cols();
    std::vector<int> eq, wt;
    for (int i = 0; i < n; ++i) (p.et[i] == kInf ? eq : wt).push_back(i);
    const int rows = static_cast<int>(wt.size()) + m, q = static_cast<int>(eq.size());
    std::vector<double> a, b, c, d, x(m);
    for (auto _ : state) {
        // The routine takes one right-hand side per call and overwrites all four input arrays, so
        // they are refilled for each column of Y, inside the timed loop.
        for (int col = 0; col < p.Y.Cols(); ++col) {
            // The zero fill matters: below the weighted rows only the diagonal of the penalty
            // block is written later.
            a.assign(static_cast<size_t>(rows) * m, 0.0);
            c.assign(rows, 0.0);
            b.resize(static_cast<size_t>(q) * m);
            d.resize(q);
            for (size_t r = 0; r < wt.size(); ++r) {
                // The objective squares each residual, so a weight w enters as a factor sqrt(w) on
                // both the row and its right-hand side.
                const double s = std::sqrt(p.et[wt[r]]);
                for (int j = 0; j < m; ++j) a[r + static_cast<size_t>(rows) * j] = s * p.A.At(wt[r], j);
                c[r] = s * p.Y.At(wt[r], col);
            }
            // Row wt.size() + j reads sqrt(ex[j]) * x[j] = 0, which adds ex[j] * x[j]^2 to the sum
            // of squares.
            for (int j = 0; j < m; ++j) a[wt.size() + j + static_cast<size_t>(rows) * j] = std::sqrt(p.ex[j]);
            for (int r = 0; r < q; ++r) {
                for (int j = 0; j < m; ++j) b[r + static_cast<size_t>(q) * j] = p.A.At(eq[r], j);
                d[r] = p.Y.At(eq[r], col);
            }
            LAPACKE_dgglse(LAPACK_COL_MAJOR, rows, m, q, a.data(), rows, b.data(), q, c.data(), d.data(), x.data());
        }
        benchmark::DoNotOptimize(x.data());
    }
}
BENCHMARK(BM_LinearSolve_Dgglse);

// A rigid transform (three angles, three offsets) of 100 points: 300 values.
struct Rigid {
    std::vector<double> pts;
    Rigid() {
        std::mt19937 gen(5489);
        std::uniform_real_distribution<double> u(-1, 1);
        pts.resize(300);
        for (double& v : pts) v = u(gen);
    }
    void Eval(const double* x, double* y) const {
        const double ca = std::cos(x[0]), sa = std::sin(x[0]), cb = std::cos(x[1]), sb = std::sin(x[1]),
                     cg = std::cos(x[2]), sg = std::sin(x[2]);
        // The rotation is stored column by column, so the loop below takes R[r], R[r + 3] and R[r
        // + 6] for output row r. With all angles zero it is the identity.
        const double R[9] = {cg * cb, sg * cb, -sb, cg * sb * sa - sg * ca, sg * sb * sa + cg * ca, cb * sa,
                             cg * sb * ca + sg * sa, sg * sb * ca - cg * sa, cb * ca};
        for (int i = 0; i < 100; ++i)
            for (int r = 0; r < 3; ++r)
                y[3 * i + r] = R[r] * pts[3 * i] + R[r + 3] * pts[3 * i + 1] + R[r + 6] * pts[3 * i + 2] + x[3 + r];
    }
};

void BM_DerivativeMatrix(benchmark::State& state) {
    const Rigid rig;
    auto f = [&](const double* x, int, std::vector<double>& y) {
        // Eval writes through a bare pointer, so the vector must have its 300 entries before the
        // call.
        y.resize(300);
        rig.Eval(x, y.data());
    };
    CEmxReal X(6, 1, {0.1, -0.2, 0.3, 1, 2, 3}), HM, Y0;
    for (auto _ : state) {
        GetHessianMatrixOfFunction(f, X.Get(), nullptr, 0, 1e-4, HM.Get(), Y0.Get());
        benchmark::DoNotOptimize(HM.Data());
    }
}
BENCHMARK(BM_DerivativeMatrix);

// The function record GSL's nonlinear least squares evaluate.
gsl_multifit_nlinear_fdf MakeFdf(int (*f)(const gsl_vector*, void*, gsl_vector*), size_t n, size_t p, void* params) {
    // Value-initialisation leaves the derivative callbacks null, which makes GSL form the Jacobian
    // by finite differences. Only the pointer params is stored, so the object behind it must
    // outlive the record.
    gsl_multifit_nlinear_fdf fdf{};
    fdf.f = f;
    fdf.n = n;
    fdf.p = p;
    fdf.params = params;
    return fdf;
}

int RigidGsl(const gsl_vector* x, void* params, gsl_vector* f) {
    static_cast<const Rigid*>(params)->Eval(x->data, f->data);
    return GSL_SUCCESS;
}

void BM_DerivativeMatrix_Gsl(benchmark::State& state) {
    Rigid rig;
    gsl_multifit_nlinear_fdf fdf = MakeFdf(RigidGsl, 300, 6, &rig);
    gsl_vector* x = gsl_vector_alloc(6);
    const double x0[6] = {0.1, -0.2, 0.3, 1, 2, 3};
    for (int i = 0; i < 6; ++i) gsl_vector_set(x, i, x0[i]);
    gsl_vector *f = gsl_vector_alloc(300), *work = gsl_vector_alloc(300);
    gsl_matrix* J = gsl_matrix_alloc(300, 6);
    for (auto _ : state) {
        // The difference routine takes the function values at x as an input, so they are computed
        // within the timed loop.
        RigidGsl(x, &rig, f);
        gsl_multifit_nlinear_df(1e-4, GSL_MULTIFIT_NLINEAR_CTRDIFF, x, nullptr, &fdf, f, J, work);
        benchmark::DoNotOptimize(J->data);
    }
    gsl_matrix_free(J);
    gsl_vector_free(work);
    gsl_vector_free(f);
    gsl_vector_free(x);
}
BENCHMARK(BM_DerivativeMatrix_Gsl);

// Builds a Gauss-Newton style system: M = J'J from a random 3n x n matrix J (18 x 6 for n = 6),
// hence symmetric, with a random right-hand side dY that is drawn separately and not derived from
// J.
struct StepProblem {
    int n;
    CEmxReal x, M, dY;
    explicit StepProblem(int n_) : n(n_), x(n_, 1), M(n_, n_), dY(n_, 1) {
        std::mt19937 gen(5489);
        std::uniform_real_distribution<double> u(-1, 1);
        CEmxReal J(3 * n, n);
        for (int i = 0; i < J.Numel(); ++i) J[i] = u(gen);
        for (int a = 0; a < n; ++a) {
            for (int b = 0; b < n; ++b) {
                double s = 0;
                for (int r = 0; r < 3 * n; ++r) s += J.At(r, a) * J.At(r, b);
                M.At(a, b) = s;
            }
            dY[a] = u(gen);
        }
    }
};

void BM_NewtonStep(benchmark::State& state) {
    const StepProblem p(static_cast<int>(state.range(0)));
    std::vector<double> dX(p.n);
    for (auto _ : state) {
        // No bound arrays are passed, since the peer solves without bounds, and the damping 0.5
        // matches the peer's diagonal shift. The damping vector is built in each iteration, so its
        // allocation counts in the time.
        GetdXWithDamping(p.x.Data(), p.n, StepBounds{nullptr, nullptr}, p.M.Get(), p.dY.Get(),
                         std::vector<double>(p.n, 0.5), dX.data());
        benchmark::DoNotOptimize(dX.data());
    }
}
BENCHMARK(BM_NewtonStep)->Arg(6)->Arg(20);

void BM_NewtonStep_EigenLU(benchmark::State& state) {
    const StepProblem p(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The map is copied into a matrix of its own because the damping changes the diagonal and
        // p.M must stay the same for the next iteration. M is symmetric, so its storage order does
        // not affect the result.
        Eigen::MatrixXd T = Eigen::Map<const Eigen::MatrixXd>(p.M.Data(), p.n, p.n);
        T.diagonal().array() += 0.5;
        const Eigen::VectorXd s = T.partialPivLu().solve(Eigen::Map<const Eigen::VectorXd>(p.dY.Data(), p.n));
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_NewtonStep_EigenLU)->Arg(6)->Arg(20);

// Ten seeded lines: the point of minimum distance by the damped search
// beside GSL's Levenberg-Marquardt from the same start (all zeros), on the
// same residuals (per line the point at its parameter minus the common point).
struct TenLines {
    CEmxReal V, P;
    TenLines() : V(3, 10), P(3, 10) {
        std::mt19937 gen(5489);
        std::uniform_real_distribution<double> u(-1, 1);
        // V holds the directions and P the base points, with P spread three times as wide. The
        // draws alternate between the two, so reordering them would change the problem.
        for (int i = 0; i < 30; ++i) V[i] = u(gen), P[i] = 3 * u(gen);
    }
};

void BM_MinimumDistance(benchmark::State& state) {
    const TenLines l;
    double err = 0;
    for (auto _ : state) {
        // A fresh state in each iteration keeps one search from starting with anything the
        // previous one left in it.
        PlanningState st;
        PlanningStateInitialize(&st);
        ArcInterSpaceFrom3PointStackData sd{&st};
        err = GetPointOfMinimizeVectorsDistance(&sd, l.V.Get(), l.P.Get()).fErrorDistance;
    }
    state.counters["fErrorDistance"] = err;
}
BENCHMARK(BM_MinimumDistance)->Unit(benchmark::kMillisecond);

int LinesGsl(const gsl_vector* x, void* params, gsl_vector* f) {
    const TenLines* l = static_cast<const TenLines*>(params);
    // The 13 unknowns are ten line parameters followed by the common point in x[10] to x[12]; each
    // line yields three residuals, 30 in all.
    for (int i = 0; i < 10; ++i)
        for (int r = 0; r < 3; ++r)
            gsl_vector_set(f, 3 * i + r, x->data[i] * l->V.At(r, i) + l->P.At(r, i) - x->data[10 + r]);
    return GSL_SUCCESS;
}

void BM_MinimumDistance_GslLM(benchmark::State& state) {
    TenLines l;
    double err = 0, iters = 0;
    for (auto _ : state) {
        gsl_multifit_nlinear_parameters fp = gsl_multifit_nlinear_default_parameters();
        fp.trs = gsl_multifit_nlinear_trs_lm;
        gsl_multifit_nlinear_workspace* w = gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &fp, 30, 13);
        gsl_multifit_nlinear_fdf fdf = MakeFdf(LinesGsl, 30, 13, &l);
        // calloc zeroes the vector, which sets the all-zero start.
        gsl_vector* x = gsl_vector_calloc(13);
        gsl_multifit_nlinear_init(x, &fdf, w);
        int info = 0;
        // Allows at most 500 iterations, with 1e-12 for the step, gradient and residual tolerances
        // and no callback.
        gsl_multifit_nlinear_driver(500, 1e-12, 1e-12, 1e-12, nullptr, nullptr, &info, w);
        // Both vectors belong to the workspace, so they must be read before it is freed below.
        const gsl_vector* best = gsl_multifit_nlinear_position(w);
        const gsl_vector* f = gsl_multifit_nlinear_residual(w);
        err = 0;
        for (int i = 0; i < 10; ++i) {
            double s = 0;
            for (int r = 0; r < 3; ++r) s += gsl_vector_get(f, 3 * i + r) * gsl_vector_get(f, 3 * i + r);
            // Keeps the largest distance over the lines, not their sum: distances 0.3 and 0.5 give
            // 0.5.
            err = std::max(err, std::sqrt(s));
        }
        iters = static_cast<double>(gsl_multifit_nlinear_niter(w));
        benchmark::DoNotOptimize(best->data);
        gsl_vector_free(x);
        gsl_multifit_nlinear_free(w);
    }
    state.counters["fErrorDistance"] = err;
    state.counters["iterations"] = iters;
}
BENCHMARK(BM_MinimumDistance_GslLM)->Unit(benchmark::kMillisecond);

}  // namespace
