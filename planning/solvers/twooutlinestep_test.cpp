#include "planning/solvers/twooutlinestep.h"

#include <gtest/gtest.h>

#include <cmath>

#include "planning/core/planningstate.h"
#include "planning/outline/polyline_testhelper.h"
#include "planning/search/threadstate.h"

namespace {

// Two crossing segments: Y = (t1 - 5, 5 - t2, penalties), zero at (5, 5).
struct Crossing {
    EmxMat a, b;
    Crossing() {
        Polyline(a, 2, {10}, {{0, 0}, {10, 0}});
        Polyline(b, 2, {10}, {{5, -5}, {5, 5}});
    }
    MatView A() const { return MatView{a.data(), a.rows(), a.cols()}; }
    MatView B() const { return MatView{b.data(), b.rows(), b.cols()}; }
};

struct Node {
    CEmxReal CurX, Optimizey{1, 1, {1e300}}, BreakCount{1, 1, {0}}, GlobalCounter{1, 1, {7}}, M{2, 1},
        CurMIndex{1, 1, {-1}}, PreGradientE{2, 1};
    Node(double x1, double x2) : CurX(2, 1, {x1, x2}) {}
};

std::vector<SearchNodeRecord> Step(const Crossing& c, Node& n, int32_t t) {
    std::vector<SearchNodeRecord> out;
    GetMinimizeDistanceLineTimeOf2OutLine_parforprocess(c.A(), c.B(), n.CurX, n.Optimizey, n.BreakCount,
                                                        n.GlobalCounter, n.M, n.CurMIndex, n.PreGradientE, t, out);
    return out;
}

bool AtSolution(const SearchNodeRecord& r) { return std::fabs(r.CurX[0] - 5) < 1e-6 && std::fabs(r.CurX[1] - 5) < 1e-6; }

}  // namespace

TEST(TwoOutLineNodeStep, NewNodesTakeTheLinearStepAndStartTheirMemory) {
    const Crossing c;
    PlanningThreadReseed(3);
    Node n(2, 1);
    const std::vector<SearchNodeRecord> kids = Step(c, n, 5);
    ASSERT_EQ(kids.size(), 1u);
    EXPECT_TRUE(AtSolution(kids[0]));
    EXPECT_EQ(kids[0].CurMIndex[0], 0.0);
    EXPECT_EQ(kids[0].GlobalCounter[0], 8.0);
    EXPECT_EQ(kids[0].BreakCount[0], 0.0);
    // Descent vector 2·HMᵀ·(−Y0) at (2, 1): Y0 = (-3, 4), HM = diag(1, -1).
    EXPECT_NEAR(kids[0].PreGradientE[0], 6.0, 1e-6);
    EXPECT_NEAR(kids[0].PreGradientE[1], 8.0, 1e-6);

    // The memory column takes the direction change: norm 1 as it is, norm 3 divided by 3.
    for (double len : {1.0, 3.0}) {
        Node s(5, 5);  // the solution: descent vector 0
        s.CurMIndex = CEmxReal(1, 1, {0});
        s.PreGradientE = CEmxReal(2, 1, {0, -len});
        s.Optimizey = CEmxReal(1, 1, {0.0});
        const std::vector<SearchNodeRecord> k = Step(c, s, 1);
        EXPECT_EQ(s.CurMIndex[0], 1.0);
        EXPECT_EQ(s.M[0], 0.0);
        EXPECT_NEAR(s.M[1], 1.0, 1e-12) << len;
        ASSERT_EQ(k.size(), 1u);
        EXPECT_EQ(k[0].M[1], s.M[1]);
        // The step stays at the solution: equal to Optimizey is no improvement.
        EXPECT_EQ(k[0].BreakCount[0], 1.0);
    }
}

TEST(TwoOutLineNodeStep, EveryFifthPassSearchesAlongARandomLine) {
    const Crossing c;
    for (int t : {5, 10, 0, -5, 1, 2, 3, 4, 6, -1}) {
        PlanningThreadReseed(17);
        Node n(2, 1);
        n.CurMIndex = CEmxReal(1, 1, {0});
        n.PreGradientE = CEmxReal(2, 1, {1, 1});
        const std::vector<SearchNodeRecord> kids = Step(c, n, t);
        ASSERT_FALSE(kids.empty()) << t;
        const bool lineSearch = t % 5 == 0;
        if (!lineSearch) {
            ASSERT_EQ(kids.size(), 1u) << t;
            EXPECT_TRUE(AtSolution(kids[0])) << t;
        } else {
            for (const SearchNodeRecord& k : kids) EXPECT_FALSE(AtSolution(k)) << t;
        }
    }
}

TEST(TwoOutLineNodeStep, BreakLimitFifty) {
    const Crossing c;
    for (double parent : {49.0, 50.0}) {
        PlanningThreadReseed(5);
        Node n(5, 5);
        n.Optimizey = CEmxReal(1, 1, {0.0});
        n.BreakCount = CEmxReal(1, 1, {parent});
        const std::vector<SearchNodeRecord> kids = Step(c, n, 1);
        if (parent == 49.0) {
            ASSERT_EQ(kids.size(), 1u);
            EXPECT_EQ(kids[0].BreakCount[0], 50.0);
        } else {
            EXPECT_TRUE(kids.empty());
        }
    }
    // A candidate that improves restarts the count even from 50.
    Node n(2, 1);
    n.Optimizey = CEmxReal(1, 1, {100.0});
    n.BreakCount = CEmxReal(1, 1, {50});
    n.CurMIndex = CEmxReal(1, 1, {0});
    const std::vector<SearchNodeRecord> kids = Step(c, n, 1);
    ASSERT_EQ(kids.size(), 1u);
    EXPECT_EQ(kids[0].BreakCount[0], 0.0);
}

TEST(TwoOutLineNodeStep, WithoutMemoryTheLineFollowsTheRandomRowInEitherBranch) {
    const Crossing c;
    // The descent vector at (2, 1), exactly as the step computes it.
    PlanningThreadReseed(1);
    Node fresh(2, 1);
    const CEmxReal D = Step(c, fresh, 1).at(0).PreGradientE;
    bool seen[2] = {false, false};
    for (double seed = 1; seed < 200 && !(seen[0] && seen[1]); ++seed) {
        // The draws in order: c, then r1 and r2 (either branch).
        PlanningThreadReseed(seed);
        PlanningState copy;
        copy.generator = PlanningThreadStateGet().State.generator;
        const double cdraw = PlanningRand(&copy), r1 = PlanningRand(&copy) - 0.5, r2 = PlanningRand(&copy) - 0.5;
        const int branch = cdraw > 0.5;
        if (seen[branch]) continue;
        seen[branch] = true;
        Node n(2, 1);
        n.CurMIndex = CEmxReal(1, 1, {0});
        n.PreGradientE = D;  // no change of the descent vector: M stays zero
        const std::vector<SearchNodeRecord> kids = Step(c, n, 10);
        EXPECT_EQ(n.M[0], 0.0);
        EXPECT_EQ(n.M[1], 0.0);
        ASSERT_FALSE(kids.empty()) << seed;
        for (const SearchNodeRecord& k : kids) {
            const double dx = k.CurX[0] - 2, dy = k.CurX[1] - 1;
            EXPECT_NEAR(dx * r2 - dy * r1, 0.0, 1e-9 * std::hypot(dx, dy)) << "seed " << seed << " branch " << branch;
        }
    }
    EXPECT_TRUE(seen[0] && seen[1]);
}
