// The minimum search beside reference solvers:
//  (1) the weighted inverse, batch form on all threads, on 1,000 seeded
//      reachable poses of a six-axis arm, beside Ceres (Levenberg-Marquardt,
//      numeric derivatives of the same residual, one solve per pose in the
//      same OpenMP loop) and NLopt's BOBYQA on the squared norm;
//  (2) the optic search form on the optic calibration (20 and 200 poses,
//      break limit 20) and on Rosenbrock and Powell's singular function,
//      beside GSL's trust-region Levenberg-Marquardt and Ceres;
//  (3) the remap calibration beside Eigen's umeyama.
// Counters: success (share of poses with largest residual below 1e-5),
// cost (mean final sum of squares), ms_per_pose, evals, ratio.
#include <benchmark/benchmark.h>
#include <ceres/ceres.h>
#include <gsl/gsl_multifit_nlinear.h>
#include <nlopt.h>
#include <omp.h>

#include <Eigen/Geometry>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "planning/calibration/opticcalib.h"
#include "planning/calibration/remapcalib.h"
#include "planning/kinematics/arm_testhelper.h"
#include "planning/kinematics/weighted.h"
#include "planning/search/minsearch.h"
#include "planning/search/threadstate.h"

namespace {

using Clock = std::chrono::steady_clock;
// Wall-clock milliseconds from a to b as a fraction, on a clock that does not jump when the system
// time is set.
double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// ---- (1) weighted inverse ----

struct ArmSet {
    // The poses are computed from arm, so arm must stay declared first. Column i of poses holds
    // the six values of target i.
    CSerialAxisConnectInvertTransformData arm = SixAxisArm();
    CEmxReal poses = ArmPoses(arm, 1000, 5489, 1.0);
};
const ArmSet& Arms() {
    // Built on the first call and then read only. ArmData calls this from the OpenMP loop, where
    // all threads see the same set.
    static const ArmSet s;
    return s;
}

// The search record of pose i with every input free and unpulled, unit weights.
WeightedInverseData ArmData(int i) {
    const ArmSet& s = Arms();
    WeightedInverseData g;
    // The record gets its own copy of the arm, so NormData changes that copy and not the shared
    // set.
    g.td = s.arm;
    g.td.NormData();
    for (int r = 0; r < 6; ++r) g.TargetY.push_back(s.poses.At(r, i));
    g.RotateArcOrBasisLenRange2 = CEmxReal(2, 6);
    for (int j = 0; j < 6; ++j) {
        // Row 0 is the lower and row 1 the upper limit of each input; infinite values leave them
        // unbounded.
        g.RotateArcOrBasisLenRange2.At(0, j) = -std::numeric_limits<double>::infinity();
        g.RotateArcOrBasisLenRange2.At(1, j) = std::numeric_limits<double>::infinity();
    }
    g.FullInitX.assign(6, 0.0);
    g.XMask.assign(6, 1);
    g.TargetYWeight.assign(6, 1.0);
    g.TargetRotateArcOrBasisLen.assign(6, 0.0);
    // Zero weights switch off the pull towards the joint targets, so with unit pose weights the
    // pose error alone decides the cost.
    g.TargetRotateArcOrBasisLen_Weight.assign(6, 0.0);
    return g;
}

double LargestResidual(const WeightedInverseData& g, const double* q) {
    std::vector<double> r;
    SearchFun(q, 6, g, r);
    double e = 0;
    // The largest of the first six residuals in absolute value. fmax passes over a NaN, so a
    // failed evaluation could otherwise look like a small error; the test of r[0] turns it into
    // 1e300, which cannot pass the 1e-5 limit.
    for (int k = 0; k < 6; ++k) e = std::fmax(e, std::fabs(r[k]));
    return std::isnan(r[0]) ? 1e300 : e;
}
double Cost(const WeightedInverseData& g, const double* q) {
    std::vector<double> r;
    SearchFun(q, 6, g, r);
    double s = 0;
    // Sums the squares of the whole residual vector, not just the six values judged above. NLopt
    // minimizes this same number, and it is what the cost counter averages.
    for (double v : r) s += v * v;
    return s;
}

void Report(benchmark::State& state, int n, int ok, double cost, double ms) {
    // Success and cost are averages over n poses. ms is the time of the whole batch, so with
    // several threads ms_per_pose is elapsed time divided by n, not the time one solve takes.
    state.counters["success"] = double(ok) / n;
    state.counters["cost"] = cost / n;
    state.counters["ms_per_pose"] = ms / n;
}

void BM_WeightedBatch_Ours(benchmark::State& state) {
    const ArmSet& s = Arms();
    const int n = s.poses.Cols();
    CEmxReal w(6, n), tr(6, n), trw(6, n);
    for (int i = 0; i < w.Numel(); ++i) w[i] = 1;
    const CEmxReal start(1, 6);
    PlanningThreadSetUp();
    for (auto _ : state) {
        // The clock stops before scoring starts, so ms_per_pose covers the solver alone, while the
        // time reported by the library also includes the scoring below.
        const auto t0 = Clock::now();
        const CEmxReal r = InvSerialTranslationWithWeight_Batch_Internal(s.arm, start, s.poses, w, tr, trw,
                                                                         CEmxReal(1, 1, {1}), CEmxReal(1, 1, {1}));
        const double ms = Ms(t0, Clock::now());
        int ok = 0;
        double cost = 0;
        for (int i = 0; i < n; ++i) {
            const WeightedInverseData g = ArmData(i);
            // Answers lie six to a pose, so pose i starts at 6i. They are scored with the same
            // functions as those of the other solvers, whatever the solver says about its own
            // convergence.
            ok += LargestResidual(g, r.Data() + 6 * i) < 1e-5;
            cost += Cost(g, r.Data() + 6 * i);
        }
        Report(state, n, ok, cost, ms);
    }
}

// Levenberg-Marquardt (Ceres' default) on a dense QR, tolerances at the floor.
ceres::Solver::Options CeresOptions(int maxIterations) {
    ceres::Solver::Options o;
    // The problems here have few unknowns and dense derivatives, which suits a dense QR.
    o.linear_solver_type = ceres::DENSE_QR;
    o.max_num_iterations = maxIterations;
    o.function_tolerance = 1e-16;
    o.parameter_tolerance = 1e-16;
    o.gradient_tolerance = 1e-16;
    // One thread per solve, because the pose benchmark already runs its solves in parallel.
    o.num_threads = 1;
    return o;
}

struct ArmResidual {
    // Borrowed, not owned: the record must outlive the Ceres problem. In ParallelPoses it lives
    // for the whole loop pass that solves it.
    const WeightedInverseData* g;
    bool operator()(const double* q, double* out) const {
        std::vector<double> r;
        SearchFun(q, 6, *g, r);
        // The 18 must agree with the residual count in the NumericDiffCostFunction type below,
        // which decides how many values Ceres expects in out.
        for (int k = 0; k < 18; ++k) out[k] = r[k];
        return true;
    }
};

// Runs solve once per pose in an OpenMP loop and scores the answers afterwards on one thread.
// solve receives the record and a start of six zeros, and must leave its answer in that array. A
// pass touches just its own record and its own q[i], so the threads need no lock.
template <typename Solve>
void ParallelPoses(benchmark::State& state, Solve&& solve) {
    const int n = Arms().poses.Cols();
    PlanningThreadSetUp();
    for (auto _ : state) {
        // New for each iteration, so no solve starts from an earlier answer. It is allocated
        // before the clock starts; building the records, however, falls inside the timed part.
        std::vector<std::array<double, 6>> q(n);
        const auto t0 = Clock::now();
#pragma omp parallel for schedule(static)
        for (int i = 0; i < n; ++i) {
            q[i].fill(0.0);
            const WeightedInverseData g = ArmData(i);
            solve(g, q[i].data());
        }
        const double ms = Ms(t0, Clock::now());
        int ok = 0;
        double cost = 0;
        for (int i = 0; i < n; ++i) {
            const WeightedInverseData g = ArmData(i);
            ok += LargestResidual(g, q[i].data()) < 1e-5;
            cost += Cost(g, q[i].data());
        }
        Report(state, n, ok, cost, ms);
    }
}

void BM_WeightedBatch_Ceres(benchmark::State& state) {
    ParallelPoses(state, [](const WeightedInverseData& g, double* q) {
        ceres::Problem problem;
        // The problem takes ownership of the cost function, and that of the functor, so nothing is
        // deleted here. The null loss means plain least squares. Central differences evaluate the
        // residual twice per input, 12 times for one set of derivatives. Ceres updates q in place.
        problem.AddResidualBlock(
            new ceres::NumericDiffCostFunction<ArmResidual, ceres::CENTRAL, 18, 6>(new ArmResidual{&g}), nullptr, q);
        ceres::Solver::Summary summary;
        ceres::Solve(CeresOptions(200), &problem, &summary);
    });
}

void BM_WeightedBatch_NloptBobyqa(benchmark::State& state) {
    ParallelPoses(state, [](const WeightedInverseData& g, double* q) {
        // BOBYQA uses no derivatives, so the gradient argument of the callback is ignored. The
        // record travels through the void pointer, which is why its const is cast away; the
        // callback restores it and only reads.
        nlopt_opt opt = nlopt_create(NLOPT_LN_BOBYQA, 6);
        nlopt_set_min_objective(
            opt,
            [](unsigned, const double* x, double*, void* d) {
                return Cost(*static_cast<const WeightedInverseData*>(d), x);
            },
            const_cast<WeightedInverseData*>(&g));
        // The objective is a sum of squares, so a change of 1e-24 corresponds to residuals of
        // about 1e-12. The evaluation limit ends runs that do not reach the tolerances.
        nlopt_set_ftol_abs(opt, 1e-24);
        nlopt_set_xtol_rel(opt, 1e-14);
        nlopt_set_maxeval(opt, 20000);
        double f = 0;
        nlopt_optimize(opt, q, &f);
        nlopt_destroy(opt);
    });
}

// ---- (2) least-squares problems for the optic search form ----

struct Problem {
    std::vector<double> x0;
    // Fills the vector with residuals and sets its length itself; solvers that need the length
    // beforehand call it once at x0. The quantity minimized is the sum of their squares.
    std::function<void(const double*, std::vector<double>&)> f;
};

Problem Rosenbrock() {
    // The residuals are both zero at (1, 1). At the start they are -4.4 and 2.2, a sum of squares
    // of 24.2.
    return {{-1.2, 1}, [](const double* x, std::vector<double>& y) { y = {10 * (x[1] - x[0] * x[0]), 1 - x[0]}; }};
}
Problem Powell() {
    // The minimum is zero at the origin, where the derivatives of the two squared terms vanish.
    // The Jacobian is singular there, which slows Gauss-Newton steps. At the start the residuals
    // are -7, -2.24, 1 and 12.65, a sum of squares of 215.
    return {{3, -1, 0, 1}, [](const double* x, std::vector<double>& y) {
                const double a = x[1] - 2 * x[2], b = x[0] - x[3];
                y = {x[0] + 10 * x[1], std::sqrt(5.0) * (x[2] - x[3]), a * a, std::sqrt(10.0) * b * b};
            }};
}

// An optic rig of count poses whose lines of sight meet at U.
Problem Optic(int count) {
    // Keeps the data of each call alive until the program ends. The returned function holds a
    // plain pointer to it and would dangle otherwise.
    static std::vector<std::shared_ptr<OpticUserData>> keep;
    const Eigen::Vector3d U(1, 2, 0.5), V = Eigen::Vector3d(0.3, -0.2, 1).normalized(), P = U - 2 * V;
    const CSerialAxisConnectInvertTransformData chain =
        Chain({{true, {0, 0, 1}, U}, {true, {1, 0, 0}, U}, {false, V, {0, 0, 0}}}, {}, {}, {}, {});
    auto d = std::make_shared<OpticUserData>();
    CEmxReal X;
    // The starting guesses for direction and points, deliberately a little off the true V, P and
    // U, so that the search has something to correct.
    const CEmxReal v(3, 1, {0.35, -0.1, 0.9}), p(3, 1, {P[0] + 0.1, P[1] - 0.1, P[2] + 0.05}),
        u(3, 1, {U[0] + 0.2, U[1] + 0.1, U[2] - 0.1});
    // Packs the three guesses into the nine unknowns of X and fills pack, which the residual
    // function needs later to read them back.
    CalibrationInvSerialTranslation_OpticUserData_FlatCodeStr(v, p, u, X, d->pack);
    // Assigns the base part of td alone; the user vectors and points, which belong to this
    // problem, are set in the lines that follow.
    static_cast<CSerialAxisConnectData&>(d->td) = chain;
    d->td.OrgUserVectors = v;
    d->td.OrgUserVectorsK = CEmxReal(1, 1, {3});
    d->td.iSeriesOrgUserVectorsGroup = CEmxReal(1, 1, {1});
    d->td.OrgUserPoints = p;
    d->td.OrgUserPointsK = CEmxReal(1, 1, {3});
    d->td.iSeriesOrgUserPointsGroup = CEmxReal(1, 1, {1});
    std::mt19937 gen(5489);
    std::uniform_real_distribution<double> a(-1, 1), s(-0.5, 0.5);
    d->RotateArcOrBasisLenOfOpticCenterList = CEmxReal(3, count);
    // Two angles within 1 radian and a slide within 0.5 per pose, drawn in a fixed order from a
    // fixed seed. The first 20 poses of the 200-pose rig are therefore those of the 20-pose rig.
    for (int i = 0; i < count; ++i) {
        d->RotateArcOrBasisLenOfOpticCenterList.At(0, i) = a(gen);
        d->RotateArcOrBasisLenOfOpticCenterList.At(1, i) = a(gen);
        d->RotateArcOrBasisLenOfOpticCenterList.At(2, i) = s(gen);
    }
    keep.push_back(d);
    const OpticUserData* data = d.get();
    return {std::vector<double>(X.Data(), X.Data() + 9), [data](const double* x, std::vector<double>& y) {
                CalibrationInvSerialTranslation_GetYFun(x, 9, *data, y);
            }};
}

Problem ByIndex(int k) {
    // The order must match kNames and the range 0 to 3 given at registration, since the same index
    // picks the label.
    switch (k) {
        case 0: return Optic(20);
        case 1: return Optic(200);
        case 2: return Rosenbrock();
        default: return Powell();
    }
}
const char* kNames[] = {"optic20", "optic200", "rosenbrock", "powell"};

void BM_LeastSquares_Ours(benchmark::State& state) {
    const Problem pr = ByIndex(static_cast<int>(state.range(0)));
    state.SetLabel(kNames[state.range(0)]);
    SearchForm form;  // the optic form, silent
    form.OpenListSize = 8;
    form.MaxBreakCount = 20;
    form.CheckPreGradientColumn = true;
    form.DisplayFlag = 0;
    PlanningThreadSetUp();
    for (auto _ : state) {
        // Atomic, so the count stays right if the search evaluates points on more than one thread.
        std::atomic<long> evals{0};
        // Reseeding before each search gives repeated runs the same starting state of the random
        // numbers.
        PlanningThreadReseed(0);
        const SearchResult r = MIMO_MinimizePoint_Search(
            form,
            [&](const double* x, int, std::vector<double>& y) {
                evals++;
                pr.f(x, y);
            },
            pr.x0, {}, {true, 10.0, false, 0});  // the optic form's time limit: 10 s
        state.counters["cost"] = r.YNorm2;
        state.counters["loops"] = r.MainLoopCount;
        state.counters["evals"] = double(evals);
    }
}

void BM_LeastSquares_Gsl(benchmark::State& state) {
    const Problem pr = ByIndex(static_cast<int>(state.range(0)));
    state.SetLabel(kNames[state.range(0)]);
    std::vector<double> y;
    // One evaluation at the start tells how many residuals there are, which GSL must know when it
    // allocates its workspace.
    pr.f(pr.x0.data(), y);
    const size_t n = pr.x0.size(), m = y.size();
    for (auto _ : state) {
        // Zeroed, so no derivative function is set and GSL forms the Jacobian by finite
        // differences.
        gsl_multifit_nlinear_fdf fdf{};
        fdf.f = [](const gsl_vector* x, void* p, gsl_vector* out) {
            std::vector<double> v;
            // Passes the vector's storage as a plain array, which is right just for a stride of 1,
            // as in the workspace's own vectors.
            static_cast<const Problem*>(p)->f(x->data, v);
            for (size_t i = 0; i < v.size(); ++i) gsl_vector_set(out, i, v[i]);
            return int(GSL_SUCCESS);
        };
        fdf.n = m;
        fdf.p = n;
        fdf.params = const_cast<Problem*>(&pr);
        gsl_multifit_nlinear_parameters params = gsl_multifit_nlinear_default_parameters();
        gsl_multifit_nlinear_workspace* w = gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &params, m, n);
        // A view on the starting values without a copy. GSL keeps the current point in its
        // workspace, so x0 is unchanged for the next iteration.
        gsl_vector_const_view x0 = gsl_vector_const_view_array(pr.x0.data(), n);
        gsl_multifit_nlinear_init(&x0.vector, &fdf, w);
        int info = 0;
        gsl_multifit_nlinear_driver(500, 1e-15, 1e-15, 1e-15, nullptr, nullptr, &info, w);
        // The residual vector belongs to the workspace, so the cost must be summed before the
        // workspace is freed.
        const gsl_vector* f = gsl_multifit_nlinear_residual(w);
        double c = 0;
        for (size_t i = 0; i < m; ++i) c += gsl_vector_get(f, i) * gsl_vector_get(f, i);
        state.counters["cost"] = c;
        state.counters["evals"] = double(fdf.nevalf);
        gsl_multifit_nlinear_free(w);
    }
}

struct DynResidual {
    const Problem* pr;
    int m;
    bool operator()(double const* const* params, double* out) const {
        std::vector<double> v;
        // The unknowns form a single parameter block, so params[0] is the whole input. m must
        // equal the number passed to SetNumResiduals.
        pr->f(params[0], v);
        for (int i = 0; i < m; ++i) out[i] = v[i];
        return true;
    }
};

void BM_LeastSquares_Ceres(benchmark::State& state) {
    const Problem pr = ByIndex(static_cast<int>(state.range(0)));
    state.SetLabel(kNames[state.range(0)]);
    std::vector<double> y;
    pr.f(pr.x0.data(), y);
    for (auto _ : state) {
        // Ceres writes its solution over the starting values, so each iteration works on a fresh
        // copy.
        std::vector<double> x = pr.x0;
        ceres::Problem problem;
        auto* cost = new ceres::DynamicNumericDiffCostFunction<DynResidual>(
            new DynResidual{&pr, static_cast<int>(y.size())});
        cost->AddParameterBlock(static_cast<int>(x.size()));
        cost->SetNumResiduals(static_cast<int>(y.size()));
        problem.AddResidualBlock(cost, nullptr, x.data());
        ceres::Solver::Summary summary;
        ceres::Solve(CeresOptions(500), &problem, &summary);
        // Ceres defines its cost as half the sum of squares; doubling it makes the counter
        // comparable with the other solvers.
        state.counters["cost"] = 2 * summary.final_cost;
        state.counters["evals"] = double(summary.num_residual_evaluations);
    }
}

// ---- (3) remap calibration ----

void RemapData(int N, Eigen::Matrix3Xd& src, Eigen::Matrix3Xd& dst) {
    std::mt19937 gen(5489);
    std::uniform_real_distribution<double> pos(-10, 10);
    src.resize(3, N);
    for (int j = 0; j < N; ++j)
        for (int i = 0; i < 3; ++i) src(i, j) = pos(gen);
    const Eigen::Matrix3d R = (Eigen::AngleAxisd(0.7, Eigen::Vector3d::UnitZ()) *
                               Eigen::AngleAxisd(-0.4, Eigen::Vector3d::UnitY()) *
                               Eigen::AngleAxisd(1.1, Eigen::Vector3d::UnitX()))
                                  .toRotationMatrix();
    // The targets are an exact rotation and shift of the sources without noise, so a correct fit
    // leaves a deviation near zero. The fixed seed makes both methods fit the same points.
    dst = (R * src).colwise() + Eigen::Vector3d(1, -2, 3);
}

void BM_Remap_Ours(benchmark::State& state) {
    Eigen::Matrix3Xd src, dst;
    RemapData(static_cast<int>(state.range(0)), src, dst);
    CEmxReal A, B;
    // Both sides store 3 x N values column by column, one point after another, so the data can be
    // handed over as it is.
    A.Assign(3, static_cast<int>(src.cols()), src.data());
    B.Assign(3, static_cast<int>(dst.cols()), dst.data());
    double ourMs = 0;
    for (auto _ : state) {
        // A new planning state is set up for each iteration, before the inner clock starts, so
        // ourMs holds the fit alone. After the loop it keeps the value of the last iteration.
        PlanningState st;
        PlanningStateInitialize(&st);
        ArcInterSpaceFrom3PointStackData sd{&st};
        double R[9], T[3], dev;
        const auto t0 = Clock::now();
        CalibrationSpaceCoordnateRemap(&sd, A, B, R, T, dev);
        ourMs = Ms(t0, Clock::now());
        benchmark::DoNotOptimize(dev);
        state.counters["deviation"] = dev;
    }
    const auto t0 = Clock::now();
    // One fit is too short to time well, so 100 are averaged. The last argument turns scaling off,
    // which leaves rotation and shift.
    for (int k = 0; k < 100; ++k) benchmark::DoNotOptimize(Eigen::umeyama(src, dst, false));
    const double umeyamaMs = Ms(t0, Clock::now()) / 100;
    state.counters["umeyama_ms"] = umeyamaMs;
    // Above 1 means that the calibration took longer than umeyama on the same points.
    state.counters["ratio"] = ourMs / umeyamaMs;
}

}  // namespace

// One iteration already solves the 1,000 poses. Real time is used because the work is spread over
// threads.
BENCHMARK(BM_WeightedBatch_Ours)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_WeightedBatch_Ceres)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_WeightedBatch_NloptBobyqa)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
// The arguments 0 to 3 are the problem indexes of ByIndex.
BENCHMARK(BM_LeastSquares_Ours)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_LeastSquares_Gsl)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_LeastSquares_Ceres)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Remap_Ours)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

