#include "planning/kinematics/inverse.h"

#include <gtest/gtest.h>

#include <Eigen/SVD>
#include <cmath>
#include <random>

#include "planning/core/failuretext_testhelper.h"
#include "planning/core/planningstate_testhelper.h"
#include "planning/kinematics/chain_testhelper.h"
#include "planning/kinematics/forward.h"

namespace {

using Block = PlanningStateFixture;

const Eigen::Vector3d X(1, 0, 0), Y(0, 1, 0), Z(0, 0, 1), O(0, 0, 0);

CEmxReal Row(std::vector<double> v) {
    CEmxReal r(1, static_cast<int>(v.size()));
    for (size_t i = 0; i < v.size(); ++i) r[static_cast<int>(i)] = v[i];
    return r;
}

void SetRange(CSerialAxisConnectInvertTransformData& c, std::vector<double> lo, std::vector<double> hi) {
    c.RotateArcOrBasisLenRange = CEmxReal(2, static_cast<int>(lo.size()));
    for (size_t j = 0; j < lo.size(); ++j) {
        c.RotateArcOrBasisLenRange.At(0, static_cast<int>(j)) = lo[j];
        c.RotateArcOrBasisLenRange.At(1, static_cast<int>(j)) = hi[j];
    }
}

struct Result {
    CEmxReal values;
    int solved = -1;
    double msv = -1;
};

Result Solve(Block& b, CSerialAxisConnectInvertTransformData& c, CEmxReal& start, CEmxReal tv, const CEmxReal& tp) {
    Result r;
    InvSerialTranslation(&b.sd, c, start, tv, tp, r.values, r.solved, r.msv);
    return r;
}

// Three slides x, y, z carrying a point.
CSerialAxisConnectInvertTransformData Slides() { return Chain({{false, X, O}, {false, Y, O}, {false, Z, O}}, {}, {}, {{0, 0, 0}}, {3}); }

CEmxReal Point(double x, double y, double z) { return CEmxReal(3, 1, {x, y, z}); }

}  // namespace

TEST(InverseTranslation, MetTargetsClampedStartsAndFixedInputs) {
    Block b;
    // Targets met by the start values: one pass, the start clamped into the range.
    auto c = Slides();
    SetRange(c, {-1, -1, -1}, {1, 1, 1});
    CEmxReal start = Row({0.5, -0.25, 0.125});
    Result r = Solve(b, c, start, CEmxReal(), Point(0.5, -0.25, 0.125));
    EXPECT_EQ(r.solved, 1);
    EXPECT_TRUE(r.values.SameAs(Row({0.5, -0.25, 0.125})));
    EXPECT_NEAR(r.msv, 1.0, 1e-8);
    // A start outside the range moves to the nearer limit first: a target
    // there is met at once.
    start = Row({5, -7, 0});
    r = Solve(b, c, start, CEmxReal(), Point(1, -1, 0));
    EXPECT_EQ(r.solved, 1);
    EXPECT_TRUE(r.values.SameAs(Row({1, -1, 0})));
    // An input with equal limits gets no column and stays within 1e-5 of its value.
    SetRange(c, {-1, 0.5, -1}, {1, 0.5, 1});
    start = Row({0, 0.5, 0});
    r = Solve(b, c, start, CEmxReal(), Point(0.3, 0.5, -0.2));
    EXPECT_EQ(r.solved, 1);
    EXPECT_NEAR(r.values[1], 0.5, 1e-5);
    EXPECT_NEAR(r.values[0], 0.3, 1e-5);
    // A target outside a finite range: unsolved, every value finite and inside the widened range.
    start = Row({0, 0.5, 0});
    r = Solve(b, c, start, CEmxReal(), Point(3, 0.5, 0));
    EXPECT_EQ(r.solved, 0);
    for (int j = 0; j < 3; ++j) {
        EXPECT_TRUE(std::isfinite(r.values[j]));
        EXPECT_GE(r.values[j], c.RotateArcOrBasisLenRange.At(0, j) - 1e-5);
        EXPECT_LE(r.values[j], c.RotateArcOrBasisLenRange.At(1, j) + 1e-5);
    }
}

// A target missed by a little is no success: its least residual (0.05 beyond
// the range) is far above the 1e-5 a solved target keeps to.
TEST(InverseTranslation, ATargetMissedByALittleIsUnsolved) {
    Block b;
    auto c = Slides();
    SetRange(c, {-1, -1, -1}, {1, 1, 1});
    for (const double miss : {0.05, 1e-3}) {
        CEmxReal start = Row({0, 0, 0});
        const Result r = Solve(b, c, start, CEmxReal(), Point(1 + miss, 0.5, 0));
        EXPECT_EQ(r.solved, 0) << miss;
        EXPECT_NEAR(r.values[0], 1.0, 2e-5) << miss;  // at the range, widened by 1e-5
    }
}

// A start where the step is zero but the target is not met (a rotary arm
// pointing away from it): the search moves off the stationary point and
// reaches the target.
TEST(InverseTranslation, AStationaryStartAwayFromTheTargetIsLeft) {
    Block b;
    auto c = Chain({{true, Z, O}}, {}, {}, {{1, 0, 0}}, {1});
    SetRange(c, {-4}, {4});
    CEmxReal start = Row({0});
    const Result r = Solve(b, c, start, CEmxReal(), Point(-1, 0, 0));
    EXPECT_EQ(r.solved, 1);
    EXPECT_NEAR(std::fabs(r.values[0]), M_PI, 1e-5);
}

// A rotary arm whose point cannot reach the target from a one-sided infinite
// range: restarts draw inside the window, never the infinite limit.
TEST(InverseTranslation, RestartsNeverDrawAnInfiniteValue) {
    Block b;
    auto c = Chain({{true, Z, O}, {false, X, O}}, {}, {}, {{1, 0, 0}}, {2});
    SetRange(c, {-INFINITY, 0}, {INFINITY, 0.5});
    CEmxReal start = Row({0, 0});
    Result r = Solve(b, c, start, CEmxReal(), Point(0, 5, 0));  // needs a slide of 4
    EXPECT_EQ(r.solved, 0);
    for (int j = 0; j < 2; ++j) EXPECT_TRUE(std::isfinite(r.values[j])) << j;
    // A slide with a one-sided infinite range: the restart window bounds its draw.
    auto s = Chain({{false, X, O}, {true, Z, {5, 0, 0}}}, {}, {}, {{6, 0, 0}}, {2});
    SetRange(s, {-INFINITY, 0}, {0, 0.1});
    start = Row({0, 0});
    r = Solve(b, s, start, CEmxReal(), Point(10, 10, 10));
    EXPECT_EQ(r.solved, 0);
    for (int j = 0; j < 2; ++j) EXPECT_TRUE(std::isfinite(r.values[j])) << j;
}

TEST(InverseTranslation, RepeatsAndContinuesFromTheStartArray) {
    Block b;
    auto c = Chain({{true, Z, O}, {true, Y, {1, 0, 0}}, {false, X, O}}, {{0, 0, 1}}, {3}, {{2, 0, 0}}, {3});
    CEmxReal tp;
    CEmxReal tv;
    ForwardSeriesTransform(&b.sd, c, Row({0.4, -0.3, 0.2}), tv, tp);
    CEmxReal s1 = Row({0, 0, 0}), s2 = Row({0, 0, 0});
    Result r1 = Solve(b, c, s1, tv, tp);
    Result r2 = Solve(b, c, s2, tv, tp);
    EXPECT_EQ(r1.solved, 1);
    EXPECT_TRUE(r1.values.SameAs(r2.values));
    EXPECT_EQ(r1.msv, r2.msv);
    EXPECT_TRUE(s1.SameAs(r1.values));  // the start array holds the result
    // A second call with the same array starts from the first result: met at once.
    Result r3 = Solve(b, c, s1, tv, tp);
    EXPECT_EQ(r3.solved, 1);
    EXPECT_TRUE(r3.values.SameAs(r1.values));
}

TEST(InverseTranslation, BadCallsAreRefused) {
    Block b;
    Result r;
    auto none = Chain({{true, Z, O}}, {}, {}, {}, {});
    CEmxReal start = Row({0});
    std::string text = PlanningFailureText([&] { Solve(b, none, start, CEmxReal(), CEmxReal()); });
    EXPECT_TRUE(StartsWith(text, "If the working dimension of MAX or MIN is variable in length, it must not have zero "
                                 "length at runtime."))
        << text;
    auto c = Slides();
    CEmxReal twoRows(2, 3);
    text = PlanningFailureText([&] { Solve(b, c, twoRows, CEmxReal(), Point(0, 0, 0)); });
    EXPECT_TRUE(StartsWith(text, "Assertion failed.")) << text;
    // The sampling form with two user points stops at the target size check.
    auto two = Chain({{false, X, O}}, {}, {}, {{0, 0, 0}, {1, 0, 0}}, {1, 1});
    const double p[3] = {0, 0, 0};
    CEmxReal tv, out;
    int solved = 0;
    start = Row({0});
    text = PlanningFailureText([&] { InvSerialTranslation(&b.sd, two, start, tv, p, out, solved); });
    EXPECT_TRUE(StartsWith(text, "Assertion failed.")) << text;
    // The sampling form on one point works.
    auto one = Slides();
    start = Row({0, 0, 0});
    const double q[3] = {1, 2, 3};
    InvSerialTranslation(&b.sd, one, start, tv, q, out, solved);
    EXPECT_EQ(solved, 1);
    EXPECT_NEAR(out[2], 3, 1e-5);
}

TEST(InverseTranslation, ConstraintGroupPointsCoincide) {
    Block b;
    // Points 1 and 2 (group 1) are carried by different connections; point 3 has a target.
    auto c = Chain({{false, X, O}, {false, Y, O}, {false, Z, O}}, {}, {}, {{0, 0, 0}, {0, 1, 0}, {0, 0, 0}},
                   {1, 2, 3});
    c.iConstraintGroupOfOrgUserPoints = Row({1, 1, 0});
    CEmxReal start = Row({0, 0, 0});
    CEmxReal targets(3, 3);
    targets.At(0, 0) = 99;  // only column 3 is read
    targets.At(1, 2) = -1;
    targets.At(2, 2) = 2;
    Result r = Solve(b, c, start, CEmxReal(), targets);
    ASSERT_EQ(r.solved, 1);
    CEmxReal tv, tp;
    ForwardSeriesTransform(&b.sd, c, r.values, tv, tp);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(tp.At(k, 0), tp.At(k, 1), 1e-5);
    EXPECT_NEAR(tp.At(1, 2), -1, 1e-5);
    EXPECT_NEAR(tp.At(2, 2), 2, 1e-5);
}

// Seeded reachable targets on random chains: success in at least 99 % per
// chain type, and no success is ever claimed that misses.
TEST(InverseTranslationProperty, ReachableTargetsAreSolvedAndSuccessIsNeverFalse) {
    std::mt19937 gen(5489);
    std::uniform_real_distribution<double> u(-1, 1);
    const char* kinds[3] = {"rotary", "linear", "mixed"};
    const int kTargets = 150;  // per chain type; the long run raises it
    for (int kind = 0; kind < 3; ++kind) {
        int solved = 0, total = 0;
        for (int chain = 0; chain < 5; ++chain) {
            const int N = 3 + static_cast<int>(gen() % 4);
            std::vector<Conn> conns;
            for (int k = 0; k < N; ++k) {
                const bool rot = kind == 0 || (kind == 2 && gen() % 2 == 0);
                Conn cn{rot, {u(gen), u(gen), u(gen) + 0.2}, {u(gen), u(gen), u(gen)}};
                if (!rot) cn.point.setZero();
                conns.push_back(cn);
            }
            // A tool point. (A tool vector as well makes the Jacobian of a
            // six-input chain square and rank-deficient, where the search's
            // LU step drifts; see the report of the full-pose benchmark.)
            auto c = Chain(conns, {}, {}, {{u(gen) + 1, u(gen), u(gen)}}, {double(N)});
            // Ranges: +-pi for rotary, +-100 for linear, some infinite.
            std::vector<double> lo, hi;
            for (int k = 0; k < N; ++k) {
                const double w = conns[k].rotary ? M_PI : 100;
                const bool inf = gen() % 4 == 0;
                lo.push_back(inf ? -INFINITY : -w);
                hi.push_back(inf ? INFINITY : w);
            }
            SetRange(c, lo, hi);
            Block b;
            CEmxReal previous;
            for (int t = 0; t < kTargets / 5; ++t) {
                CEmxReal truth(1, N);
                for (int k = 0; k < N; ++k) truth[k] = u(gen) * (conns[k].rotary ? 2.5 : 1.0);
                CEmxReal tv, tp;
                ForwardSeriesTransform(&b.sd, c, truth, tv, tp);
                CEmxReal start = (t % 2 == 0 || previous.IsEmpty()) ? CEmxReal(1, N) : previous;
                Result r = Solve(b, c, start, tv, tp);
                ++total;
                if (r.solved != 1) continue;
                ++solved;
                previous = r.values;
                CEmxReal fv, fp;
                ForwardSeriesTransform(&b.sd, c, r.values, fv, fp);
                for (int k = 0; k < 3; ++k) ASSERT_NEAR(fp[k], tp[k], 1e-5) << kinds[kind];
                for (int k = 0; k < N; ++k) {
                    ASSERT_GE(r.values[k], lo[k] - 1e-5);
                    ASSERT_LE(r.values[k], hi[k] + 1e-5);
                }
                // MinSingularValue against the Jacobian recomputed at the result.
                std::vector<double> y0, yp, ym;
                CEmxReal wv, wp;
                const int ny = 3;
                Eigen::MatrixXd J(ny, N);
                for (int k = 0; k < N; ++k) {
                    std::vector<double> x(r.values.Data(), r.values.Data() + N);
                    x[k] += 1e-5;
                    ForwardGenHessGetFun(&b.sd, x.data(), N, c, yp, wv, wp);
                    x[k] -= 2e-5;
                    ForwardGenHessGetFun(&b.sd, x.data(), N, c, ym, wv, wp);
                    for (int i = 0; i < ny; ++i) J(i, k) = (yp[i] - ym[i]) / 2e-5;
                }
                const double ref = Eigen::JacobiSVD<Eigen::MatrixXd>(J).singularValues().minCoeff();
                EXPECT_NEAR(r.msv, ref, 1e-6 * std::max(1.0, ref)) << kinds[kind];
            }
        }
        const double rate = static_cast<double>(solved) / total;
        RecordProperty(std::string("success_") + kinds[kind], std::to_string(rate));
        std::printf("success rate %s: %.4f (%d of %d)\n", kinds[kind], rate, solved, total);
        EXPECT_GE(rate, 0.99) << kinds[kind];
    }
}
