#include "planning/search/nodeexpand.h"

#include <gtest/gtest.h>

#include "planning/search/loopthreads_testhelper.h"
#include <omp.h>

#include <cmath>
#include <limits>
#include <random>

#include "planning/core/failuretext_testhelper.h"
#include "planning/search/threadstate.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// y = A·x - b with A m x n (row-major list).
SearchFunction Linear(int m, int n, std::vector<double> A, std::vector<double> b) {
    return [=](const double* x, int nx, std::vector<double>& y) {
        y.assign(m, 0.0);
        for (int i = 0; i < m; ++i) {
            double s = -b[i];
            for (int j = 0; j < nx && j < n; ++j) s += A[i * n + j] * x[j];
            y[i] = s;
        }
    };
}

SearchFunction Constant(std::vector<double> v) {
    return [=](const double*, int, std::vector<double>& y) { y = v; };
}

CEmxReal Col(std::vector<double> v) {
    CEmxReal c;
    c.Assign(static_cast<int>(v.size()), 1, v.data());
    return c;
}

// The generator after k further draws of the library's 53-bit form.
PlanningGenerator Advanced(PlanningGenerator g, int k) {
    PlanningState s;
    s.generator = g;
    for (int i = 0; i < k; ++i) PlanningRand(&s);
    return s.generator;
}

struct Node {
    CEmxReal CurX, Optimizey{1, 1, {1e300}}, BreakCount{1, 1, {0}}, GlobalCounter{1, 1, {4}}, M, CurMIndex{1, 1, {-1}},
        PreGradientE;
    explicit Node(std::vector<double> x) : CurX(Col(x)) {
        const int n = static_cast<int>(x.size());
        M = CEmxReal(n, n - 1);
        PreGradientE = CEmxReal(n, 1);
    }
};

std::vector<SearchNodeRecord> Expand(const SearchFunction& f, Node& node, int32_t mainLoop, int32_t maxBreak = 10,
                                     SearchForm form = {}) {
    std::vector<SearchNodeRecord> out(3);  // whatever is in it goes
    parforprocess(form, f, node.CurX, node.Optimizey, node.BreakCount, node.GlobalCounter, node.M, node.CurMIndex,
                  node.PreGradientE, maxBreak, mainLoop, out);
    return out;
}

// For n = 1, a seed whose first draw exceeds 0.5: the direction is +1.
uint32_t SeedOfDirectionPlusOne() {
    uint32_t seed = 1;
    for (;; ++seed) {
        PlanningThreadReseed(seed);
        if (PlanningThreadRand() > 0.5) return seed;
    }
}

}  // namespace

TEST(LinearEstSearch, UndampedFirstTrialWinsTiesAndOnLinearProblemsSolvesExactly) {
    PlanningThreadReseed(11);
    // Linear problem: the undamped trial lands on the solution.
    const SearchFunction f = Linear(3, 2, {1, 0, 0, 2, 1, 1}, {1, 4, 3});
    CEmxReal HM(3, 2, {1, 0, 1, 0, 2, 1}), Y0 = Col({-1, -4, -3}), X, Y;
    double err = -1;
    LinearEstTrace tr{};
    const double r = LinearEstSearch(f, Col({0, 0}), HM, Y0, X, Y, err, &tr);
    EXPECT_EQ(tr.PowList[0], -std::numeric_limits<double>::infinity());
    EXPECT_EQ(tr.Lambda[0], 0.0);
    EXPECT_EQ(tr.Winner, 0);
    EXPECT_NEAR(X[0], 1, 1e-12);
    EXPECT_NEAR(X[1], 2, 1e-12);
    EXPECT_EQ(r, err);
    for (int i = 1; i < 10; ++i) {
        EXPECT_GT(tr.PowList[i], -20);
        EXPECT_LT(tr.PowList[i], 40);
        EXPECT_LE(tr.PowList[i - 1], tr.PowList[i]);
        EXPECT_EQ(tr.Lambda[i], std::pow(2.0, tr.PowList[i]) * 3 / 2);
    }
    // All ten errors equal: trial 1, and the squared norm of (3, 4) is 25.
    err = 0;
    const CEmxReal H2(2, 2, {1, 0, 0, 1});
    EXPECT_EQ(LinearEstSearch(Constant({3, 4}), Col({0, 0}), H2, Col({3, 4}), X, Y, err, &tr), 25.0);
    EXPECT_EQ(tr.Winner, 0);
    EXPECT_EQ(err, 25.0);
    EXPECT_EQ(Y.Numel(), 2);
    // All NaN: trial 1 with a NaN error.
    EXPECT_TRUE(std::isnan(LinearEstSearch(Constant({kNaN, 1}), Col({0, 0}), H2, Col({3, 4}), X, Y, err, &tr)));
    EXPECT_EQ(tr.Winner, 0);
    EXPECT_TRUE(std::isnan(err));
}

TEST(LinearEstSearch, SquareProblemsDampWithPlainPowersAndCallsDifferOnlyInTheDampedTrials) {
    PlanningThreadReseed(3);
    CEmxReal HM(2, 2, {1, 0, 0, 1}), X1, X2, Y;
    double err;
    LinearEstTrace a{}, b{};
    LinearEstSearch(Constant({3, 4}), Col({1, 1}), HM, Col({3, 4}), X1, Y, err, &a);
    LinearEstSearch(Constant({3, 4}), Col({1, 1}), HM, Col({3, 4}), X2, Y, err, &b);
    for (int i = 1; i < 10; ++i) EXPECT_EQ(a.Lambda[i], std::pow(2.0, a.PowList[i]));
    bool differ = false;
    for (int i = 1; i < 10; ++i) differ = differ || a.PowList[i] != b.PowList[i];
    EXPECT_TRUE(differ);
    EXPECT_TRUE(X1.SameAs(X2));  // both return the undamped trial
}

TEST(LinearEstSearch, SensitivityWithMoreRowsThanOutputsFailsAfterTheDraws) {
    PlanningThreadReseed(5);
    const PlanningGenerator expected = Advanced(PlanningThreadStateGet().State.generator, 10);
    CEmxReal HM(3, 2), X, Y;
    double err;
    EXPECT_TRUE(RaisesReport([&] { LinearEstSearch(Constant({3, 4}), Col({0, 0}), HM, Col({3, 4}), X, Y, err); }));
    EXPECT_EQ(PlanningThreadStateGet().State.generator, expected);
}

TEST(SearchNodeExpansion, FreshNodeTakesTheLinearStepEvenInALineSearchIteration) {
    PlanningThreadReseed(21);
    const SearchFunction f = Linear(3, 2, {1, 0, 0, 2, 1, 1}, {1, 4, 3});
    Node node({0.5, 0.5});
    node.M.At(0, 0) = 7;
    const PlanningGenerator expected = Advanced(PlanningThreadStateGet().State.generator, 10);
    auto out = Expand(f, node, 5);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(PlanningThreadStateGet().State.generator, expected);  // only the ten exponents drawn
    const SearchNodeRecord& c = out[0];
    EXPECT_TRUE(c.CurMIndex.SameAs(CEmxReal(1, 1, {0})));
    EXPECT_EQ(c.GlobalCounter[0], 5);
    EXPECT_TRUE(c.M.SameAs(node.M));
    // Descent vector (2·A)ᵀ·(−y) at (0.5, 0.5): y = (-0.5, -3, -2).
    EXPECT_NEAR(c.PreGradientE[0], 2 * (0.5 + 2), 1e-8);
    EXPECT_NEAR(c.PreGradientE[1], 2 * (6 + 2), 1e-8);
    EXPECT_NEAR(c.CurX[0], 1, 1e-9);  // undamped step solves the linear problem
    EXPECT_NEAR(c.Cury[0], 0, 1e-15);
    EXPECT_EQ(c.BreakCount[0], 0);
    EXPECT_EQ(c.Optimizey[0], c.Cury[0]);
}

TEST(SearchNodeExpansion, MemoryColumnsAreWrittenCyclicallyAndScaledToUnitLength) {
    const SearchFunction f = Linear(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0});
    struct Case {
        double curMIndex;
        std::vector<double> x;
        int column;   // written column (1-based)
        bool scaled;  // the change was longer than 1
    } cases[] = {{0, {10, 0, 0}, 1, true}, {0, {0.1, 0.2, 0}, 1, false}, {2, {0, 3, 0}, 1, true},
                 {1, {0, 0, 0.3}, 2, false}};
    for (const Case& k : cases) {
        PlanningThreadReseed(2);
        Node node(k.x);
        node.CurMIndex = CEmxReal(1, 1, {k.curMIndex});
        node.PreGradientE = Col({0.01, 0, 0});
        auto out = Expand(f, node, 1);
        EXPECT_EQ(node.CurMIndex[0], k.column);
        // Descent vector of |x|² is -2x; the change from PreGradientE:
        std::vector<double> D = {-2 * k.x[0] - 0.01, -2 * k.x[1], -2 * k.x[2]};
        const double len = std::sqrt(D[0] * D[0] + D[1] * D[1] + D[2] * D[2]);
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR(node.M.At(r, k.column - 1), k.scaled ? D[r] / len : D[r], 1e-8) << k.curMIndex;
        for (int c = 0; c < 2; ++c)
            if (c != k.column - 1) {
                EXPECT_EQ(node.M.At(0, c), 0.0);
            }
        ASSERT_EQ(out.size(), 1u);
        EXPECT_TRUE(out[0].M.SameAs(node.M));
    }
    // n = 1: M is 1 x 0 and CurMIndex keeps its value.
    Node one({2});
    one.CurMIndex = CEmxReal(1, 1, {0});
    auto out = Expand(Linear(1, 1, {1}, {0}), one, 1);
    EXPECT_EQ(one.M.Cols(), 0);
    EXPECT_EQ(one.CurMIndex[0], 0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].M.Rows(), 1);
    EXPECT_EQ(out[0].M.Cols(), 0);
}

TEST(SearchNodeExpansion, BreakCountingAndNonFiniteErrors) {
    struct Case {
        double optimizey, breakCount;
        std::vector<double> y;
        int nodes;
        double newBreak, newOptimizey;
    } cases[] = {
        {25, 3, {3, 4}, 1, 4, 25},    // equal error is no improvement
        {25, 9, {3, 4}, 1, 10, 25},   // reaches the limit: still a node
        {25, 10, {3, 4}, 0, 0, 0},    // beyond it: none
        {30, 10, {3, 4}, 1, 0, 25},   // improves: count back to 0
        {30, 0, {kNaN, 4}, 0, 0, 0},  // NaN error: none
        {30, 0, {std::numeric_limits<double>::infinity(), 4}, 0, 0, 0},
    };
    for (const Case& k : cases) {
        PlanningThreadReseed(9);
        Node node({1, 2});
        node.Optimizey = CEmxReal(1, 1, {k.optimizey});
        node.BreakCount = CEmxReal(1, 1, {k.breakCount});
        auto out = Expand(Constant(k.y), node, 1, 10);
        ASSERT_EQ(static_cast<int>(out.size()), k.nodes) << k.optimizey << " " << k.breakCount;
        if (k.nodes) {
            EXPECT_EQ(out[0].BreakCount[0], k.newBreak);
            EXPECT_EQ(out[0].Optimizey[0], k.newOptimizey);
        }
    }
    // An empty Optimizey is never an improvement.
    Node node({1, 2});
    node.Optimizey = CEmxReal(0, 0);
    node.BreakCount = CEmxReal(1, 1, {0});
    auto out = Expand(Constant({3, 4}), node, 1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].BreakCount[0], 1);
    EXPECT_TRUE(out[0].Optimizey.IsEmpty());
}

TEST(SearchNodeExpansion, MultiplesOfFiveAreLineSearchIterations) {
    // A bowl whose minimum lies off the start: the line search finds zeros
    // and draws more than the ten exponents of the linear step.
    const SearchFunction f = Linear(2, 2, {1, 0, 0, 1}, {3, -2});
    for (int32_t loop : {0, 5, 10, -5, 1, 2, 3, 4}) {
        PlanningThreadReseed(4);
        Node node({0, 0});
        node.CurMIndex = CEmxReal(1, 1, {0});
        const PlanningGenerator linear = Advanced(PlanningThreadStateGet().State.generator, 10);
        auto out = Expand(f, node, loop);
        const bool onlyLinear = PlanningThreadStateGet().State.generator == linear;
        EXPECT_EQ(onlyLinear, loop % 5 != 0) << loop;
        EXPECT_GE(out.size(), 1u);
        EXPECT_LE(out.size(), 2u);
    }
}

TEST(SearchNodeExpansion, SameNodeAndSeedGiveTheSameNodesWithAnyThreadCount) {
    const SearchFunction f = [](const double* x, int, std::vector<double>& y) {
        y = {x[0] * x[0] - 2, x[0] * x[1] - 1, std::sin(x[1])};
    };
    std::vector<SearchNodeRecord> ref[2];
    const int old = omp_get_max_threads();
    for (int threads : {1, 2, 8}) {
        for (int li = 0; li < 2; ++li) {
            omp_set_num_threads(threads);
            PlanningThreadReseed(1234);
            Node node({1.5, 0.7});
            node.CurMIndex = CEmxReal(1, 1, {0});
            auto out = Expand(f, node, li == 0 ? 3 : 5);
            ASSERT_FALSE(out.empty());
            if (threads == 1) {
                ref[li] = std::move(out);
                continue;
            }
            ASSERT_EQ(out.size(), ref[li].size());
            for (size_t j = 0; j < out.size(); ++j) EXPECT_TRUE(out[j].SameAs(ref[li][j])) << threads << " " << li;
        }
    }
    omp_set_num_threads(old);
}

TEST(SearchNodeExpansion, PositiveSideStartsJustBeyondANearNegativeZeroElseAtZero) {
    const uint32_t seed = SeedOfDirectionPlusOne();
    const double x0 = 3.0;
    for (double zero : {-0.0004, -2.0}) {
        std::vector<double> ts;
        const SearchFunction f = [&](const double* x, int, std::vector<double>& y) {
            ts.push_back(x[0] - x0);
            y = {x[0] - (x0 + zero)};
        };
        PlanningThreadReseed(seed);
        Node node({x0});
        node.CurMIndex = CEmxReal(1, 1, {0});
        auto out = Expand(f, node, 5);
        ASSERT_FALSE(out.empty());
        // The negative side's zero (t of the first candidate); a start at
        // t + 0.001 shows as a look exactly there.
        const double t0 = out[0].CurX[0] - x0;
        EXPECT_NEAR(t0, zero, 1e-3);
        bool lookAtShifted = false;
        for (double t : ts) lookAtShifted = lookAtShifted || std::fabs(t - (t0 + 0.001)) < 1e-12;
        // Near zero: the positive side starts at t + 0.001 (about 0.0006);
        // far: at 0, so nothing looks at t + 0.001.
        EXPECT_EQ(lookAtShifted, zero == -0.0004) << zero;
    }
}

// A line-search iteration yields at most two candidates: a side that keeps
// finding stationary points gives two while the other finds none, and two
// sides that find nothing leave exactly the linear-estimate step's one.
TEST(SearchNodeExpansion, LineSearchGivesAtMostTwoCandidatesAndTheLinearStepWhenItFindsNone) {
    const uint32_t seed = SeedOfDirectionPlusOne();
    const double x0 = 3.0;
    // Below x0 the residual grows away from x0 (no stationary point); above it
    // it goes on smoothly into waves, with stationary points every pi / 3.
    const SearchFunction waves = [&](const double* x, int, std::vector<double>& y) {
        const double t = x[0] - x0;
        y = {t < 0 ? 1.5 - 3 * t : 1.5 - std::sin(3 * t)};
    };
    PlanningThreadReseed(seed);
    Node node({x0});
    node.CurMIndex = CEmxReal(1, 1, {0});
    auto out = Expand(waves, node, 5);
    ASSERT_EQ(out.size(), 2u);
    for (const SearchNodeRecord& r : out) EXPECT_GT(r.CurX[0], x0);
    EXPECT_LT(out[0].CurX[0], out[1].CurX[0]);

    // A constant residual has no stationary point to find on either side.
    Node flat({x0});
    flat.CurMIndex = CEmxReal(1, 1, {0});
    PlanningThreadReseed(seed);
    out = Expand(Constant({3, 4}), flat, 5);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Cury[0], 25.0);
}
