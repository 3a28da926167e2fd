#include "planning/kinematics/forward.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <random>
#include <string>

#include "planning/core/failuretext_testhelper.h"
#include "planning/core/planningstate_testhelper.h"
#include "planning/kinematics/chain_testhelper.h"
#include "testsupport/replacenew.h"

// The replacement operator new below pairs with free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Counts heap allocations of this test program, for the steady-state check.
// The library's temporary buffers (std::stable_sort) take the nothrow form and
// give it back through the plain delete: every form pairs with free.
static std::atomic<long> g_allocations{0};
static void* Allocate(std::size_t n) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
ZR_REPLACE_OPERATOR_NEW(Allocate)

namespace {

using Block = PlanningStateFixture;

Eigen::Vector3d Col(const CEmxReal& a, int j) { return {a.At(0, j), a.At(1, j), a.At(2, j)}; }

CEmxReal Row(std::vector<double> v) {
    CEmxReal r(1, static_cast<int>(v.size()));
    for (size_t i = 0; i < v.size(); ++i) r[static_cast<int>(i)] = v[i];
    return r;
}

const Eigen::Vector3d X(1, 0, 0), Y(0, 1, 0), Z(0, 0, 1), O(0, 0, 0);

}  // namespace

TEST(ForwardTransform, SingleConnectionCases) {
    Block b;
    CEmxReal tv, tp;
    // Rotary about (0, 0, 2) through (1, 0, 0) at pi/2.
    auto rot = Chain({{true, {0, 0, 2}, X}}, {{3, 0, 0}}, {1}, {{2, 0, 0}}, {1});
    ForwardSeriesTransform(&b.sd, rot, Row({M_PI / 2}), tv, tp);
    EXPECT_LT((Col(tp, 0) - Eigen::Vector3d(1, 1, 0)).norm(), 1e-15);
    EXPECT_LT((Col(tv, 0) - Eigen::Vector3d(0, 1, 0)).norm(), 1e-15);
    // All values 0: zero-position points and normalised vectors.
    ForwardSeriesTransform(&b.sd, rot, Row({0}), tv, tp);
    EXPECT_EQ(Col(tp, 0), Eigen::Vector3d(2, 0, 0));
    EXPECT_EQ(Col(tv, 0), Eigen::Vector3d(1, 0, 0));
    // A remap with ScaleFactor 0.5 doubles the angle.
    auto scaled = rot;
    scaled.iInputAxis2ScaleRemapData.data[0].ScaleFactor = CEmxReal(1, 1, {0.5});
    ForwardSeriesTransform(&b.sd, scaled, Row({M_PI / 4}), tv, tp);
    EXPECT_LT((Col(tp, 0) - Eigen::Vector3d(1, 1, 0)).norm(), 1e-15);
    // Linear along (0, 0, 2) at 5: points shift, vectors stay.
    auto lin = Chain({{false, {0, 0, 2}, O}}, {{3, 0, 0}}, {1}, {{2, 0, 0}}, {1});
    ForwardSeriesTransform(&b.sd, lin, Row({5}), tv, tp);
    EXPECT_EQ(Col(tp, 0), Eigen::Vector3d(2, 0, 5));
    EXPECT_EQ(Col(tv, 0), Eigen::Vector3d(1, 0, 0));
    // K beyond N: carried by every connection.
    auto far = Chain({{false, Z, O}}, {}, {}, {{0, 0, 0}}, {7});
    ForwardSeriesTransform(&b.sd, far, Row({2}), tv, tp);
    EXPECT_EQ(Col(tp, 0), Eigen::Vector3d(0, 0, 2));
    // No items: 3 x 0 and 3 x 0.
    auto none = Chain({{true, Z, O}}, {}, {}, {}, {});
    ForwardSeriesTransform(&b.sd, none, Row({1}), tv, tp);
    EXPECT_EQ(tv.Rows(), 3);
    EXPECT_EQ(tv.Cols(), 0);
    EXPECT_EQ(tp.Cols(), 0);

    double R[9];
    CEmxReal pt(3, 1, {1, 2, 3}), out;
    RotatePointsByMatrix(pt, 0, 0, 5, M_PI, out);
    EXPECT_LT((Col(out, 0) - Eigen::Vector3d(-1, -2, 3)).norm(), 1e-15);
    GetRotationMatrixFromAxisAngle(M_PI, 0, 0, 2, R);  // the axis is not normalised: 4 * 2 - 1
    EXPECT_EQ(R[8], 7.0);
    // An axis without a direction (zero, NaN or infinite length) or an angle
    // that is not finite is refused with the reason, never rotated into NaN
    // points.
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const double refused[][4] = {{0, 0, 0, 1}, {nan, 0, 1, 1}, {inf, 0, 1, 1}, {0, 0, 1, nan}, {0, 0, 1, inf}};
    for (const auto& a : refused) {
        const std::string text = PlanningFailureText([&] { RotatePointsByMatrix(pt, a[0], a[1], a[2], a[3], out); });
        EXPECT_NE(text.find("Point rotation refused: "), std::string::npos) << a[0] << " " << a[3] << ": " << text;
    }
    RotatePointsByMatrix(pt, 0, 0, 1e-300, M_PI, out);  // a tiny axis still has its direction
    EXPECT_LT((Col(out, 0) - Eigen::Vector3d(-1, -2, 3)).norm(), 1e-15);
}

TEST(ForwardTransform, ChainsBindingsAndGroups) {
    Block b;
    CEmxReal tv, tp;
    // Two rotaries about z: K = 2 turns by a + b, K = 1 by a.
    auto two = Chain({{true, Z, O}, {true, Z, O}}, {}, {}, {{1, 0, 0}, {1, 0, 0}}, {2, 1});
    ForwardSeriesTransform(&b.sd, two, Row({0.3, 0.4}), tv, tp);
    EXPECT_LT((Col(tp, 0) - Eigen::Vector3d(std::cos(0.7), std::sin(0.7), 0)).norm(), 1e-15);
    EXPECT_LT((Col(tp, 1) - Eigen::Vector3d(std::cos(0.3), std::sin(0.3), 0)).norm(), 1e-15);
    // A rotary mounted on a linear one: its axis shifts first.
    auto mounted = Chain({{false, X, O}, {true, Z, O}}, {}, {}, {{1, 0, 0}}, {2});
    ForwardSeriesTransform(&b.sd, mounted, Row({2, M_PI}), tv, tp);
    EXPECT_LT((Col(tp, 0) - Eigen::Vector3d(1, 0, 0)).norm(), 1e-14);  // (1,0,0) turned about (0,0,0), then +2
    // Bound connections share one input value.
    auto bound = Chain({{false, X, O}, {false, Y, O, 1, 1}}, {}, {}, {{0, 0, 0}}, {2});
    ForwardSeriesTransform(&b.sd, bound, Row({4}), tv, tp);
    EXPECT_EQ(Col(tp, 0), Eigen::Vector3d(4, 4, 0));
    // Groups [1, 1, 2], a point of group 2 with K = 1: only the third connection moves it.
    auto groups = Chain({{false, X, O}, {false, Y, O}, {false, Z, O, 2}}, {{1, 0, 0}}, {1},
                        {{0, 0, 0}, {0, 0, 0}}, {1, 5}, {1}, {2, 1});
    ForwardSeriesTransform(&b.sd, groups, Row({1, 2, 3}), tv, tp);
    EXPECT_EQ(Col(tp, 0), Eigen::Vector3d(0, 0, 3));
    EXPECT_EQ(Col(tp, 1), Eigen::Vector3d(1, 2, 0));
    EXPECT_EQ(Col(tv, 0), Eigen::Vector3d(1, 0, 0));
    // A chain of several groups is left to the row form.
    PreparedSeriesForward prepared;
    EXPECT_FALSE(prepared.Prepare(groups, 3));
    EXPECT_FALSE(prepared.ReadyFor(3));
}

TEST(ForwardTransform, BadInputIsRefused) {
    CEmxReal tv, tp;
    auto base = Chain({{true, Z, O}}, {{1, 0, 0}}, {1}, {{1, 0, 0}}, {1});
    const struct {
        const char* what;
        std::function<void(CSerialAxisConnectForwardTransformData&, CEmxReal&)> spoil;
    } cases[] = {
        {"K = 0", [](auto& c, CEmxReal&) { c.OrgUserPointsK[0] = 0; }},
        {"NaN rotary flag", [](auto& c, CEmxReal&) { c.BeRotateOrBasis[0] = std::nan(""); }},
        {"directions without 3 rows", [](auto& c, CEmxReal&) { c.RotateVectorsOrBasisVector = CEmxReal(2, 1, {0, 1}); }},
        {"fewer remaps than values", [](auto& c, CEmxReal&) { c.iInputAxis2ScaleRemapData.SetDefaults(1, 0); }},
        {"input index beyond the values", [](auto& c, CEmxReal&) { c.iAxisLogicalIndex2AxisInputList[0] = 2; }},
        {"fractional input index", [](auto& c, CEmxReal&) { c.iAxisLogicalIndex2AxisInputList[0] = 0.5; }},
        {"two rows on a fresh block", [](auto&, CEmxReal& v) { v = CEmxReal(2, 1, {1, 1}); }},
    };
    for (const auto& c : cases) {
        Block b;
        auto rec = base;
        CEmxReal values = Row({1});
        c.spoil(rec, values);
        EXPECT_TRUE(RaisesReport([&] { ForwardSeriesTransform(&b.sd, rec, values, tv, tp); })) << c.what;
    }
    // After the first call the general variant takes a 2-D value array.
    Block b;
    ForwardSeriesTransform(&b.sd, base, Row({1}), tv, tp);
    ForwardSeriesTransform(&b.sd, base, CEmxReal(2, 1, {M_PI / 2, 9}), tv, tp);
    EXPECT_LT((Col(tp, 0) - Eigen::Vector3d(0, 1, 0)).norm(), 1e-15);
}

TEST(ForwardTransform, RotationMatrixMatchesEigen) {
    std::mt19937 gen(5489);
    std::uniform_real_distribution<double> u(-1, 1), ang(-4 * M_PI, 4 * M_PI);
    for (int i = 0; i < 1000; ++i) {
        Eigen::Vector3d axis(u(gen), u(gen), u(gen));
        axis.normalize();
        const double a = ang(gen);
        double R[9];
        GetRotationMatrixFromAxisAngle(a, axis[0], axis[1], axis[2], R);
        const Eigen::Map<const Eigen::Matrix3d> M(R);
        const Eigen::Matrix3d ref = Eigen::AngleAxisd(a, axis).toRotationMatrix();
        ASSERT_LT((M - ref).cwiseAbs().maxCoeff(), 1e-14) << i;
        ASSERT_LT((M.transpose() * M - Eigen::Matrix3d::Identity()).cwiseAbs().maxCoeff(), 1e-14) << i;
        ASSERT_NEAR(M.determinant(), 1.0, 1e-14) << i;
    }
}

// Seeded random chains against the composition of rigid transforms: an item
// with K is mapped by T1(v1) * ... * TK(vK).
TEST(ForwardTransform, RandomChainsMatchComposedRigidTransforms) {
    std::mt19937 gen(5489);
    std::uniform_real_distribution<double> u(-1, 1), val(-3, 3);
    Block shared;
    for (int trial = 0; trial < 200; ++trial) {
        const int N = 1 + trial % 7;
        std::vector<Conn> conns;
        std::vector<double> values;
        for (int k = 0; k < N; ++k) {
            Conn c{gen() % 2 == 0, {u(gen), u(gen), u(gen) + 0.1}, {u(gen) * 2, u(gen) * 2, u(gen) * 2}};
            if (!c.rotary) c.point.setZero();
            conns.push_back(c);
            values.push_back(val(gen));
        }
        std::vector<Eigen::Vector3d> vecs, pts;
        std::vector<double> vK, pK;
        for (int i = 0; i < 3; ++i) {
            vecs.push_back({u(gen), u(gen), u(gen) + 2});
            pts.push_back({u(gen) * 3, u(gen) * 3, u(gen) * 3});
            vK.push_back(1 + gen() % N);
            pK.push_back(1 + gen() % N);
        }
        auto rec = Chain(conns, vecs, vK, pts, pK);
        CEmxReal tv, tp, tv2, tp2;
        ForwardSeriesTransform(&shared.sd, rec, Row(values), tv, tp);
        Block fresh;
        ForwardSeriesTransform(&fresh.sd, rec, Row(values), tv2, tp2);
        ASSERT_TRUE(tv.SameAs(tv2) && tp.SameAs(tp2)) << trial;  // a reused block gives bitwise the same
        // The prepared form gives the row form's bits, here and at moved inputs.
        PreparedSeriesForward prepared;
        ASSERT_TRUE(prepared.Prepare(rec, N));
        ASSERT_TRUE(prepared.ReadyFor(N) && !prepared.ReadyFor(N + 1));
        for (double shift : {0.0, 1e-5, -0.7}) {
            std::vector<double> moved = values;
            moved[trial % N] += shift;
            CEmxReal tv3, tp3;
            ForwardSeriesTransform(&shared.sd, rec, moved.data(), N, tv3, tp3);
            std::vector<double> pv(3 * static_cast<size_t>(prepared.Vectors())), pp(3 * static_cast<size_t>(prepared.Points()));
            prepared.Eval(moved.data(), pv.data(), pp.data());
            ASSERT_EQ(pv.size(), static_cast<size_t>(tv3.Numel()));
            ASSERT_EQ(pp.size(), static_cast<size_t>(tp3.Numel()));
            EXPECT_EQ(0, std::memcmp(pv.data(), tv3.Data(), sizeof(double) * pv.size())) << trial;
            EXPECT_EQ(0, std::memcmp(pp.data(), tp3.Data(), sizeof(double) * pp.size())) << trial;
        }

        auto compose = [&](int K) {
            Eigen::Isometry3d T = Eigen::Isometry3d::Identity();
            for (int k = 0; k < K && k < N; ++k) {
                const Eigen::Vector3d d = conns[k].dir.normalized();
                Eigen::Isometry3d Tk = Eigen::Isometry3d::Identity();
                if (conns[k].rotary)
                    Tk = Eigen::Translation3d(conns[k].point) * Eigen::AngleAxisd(values[k], d) *
                         Eigen::Translation3d(-conns[k].point);
                else
                    Tk = Eigen::Translation3d(values[k] * d);
                T = T * Tk;
            }
            return T;
        };
        double size = 1;
        for (const auto& c : conns) size += c.point.norm() + 3;
        for (int i = 0; i < 3; ++i) {
            const Eigen::Vector3d p = compose(static_cast<int>(pK[i])) * pts[i];
            const Eigen::Vector3d v = compose(static_cast<int>(vK[i])).linear() * vecs[i].normalized();
            EXPECT_LT((Col(tp, i) - p).norm(), 1e-12 * size) << trial;
            EXPECT_LT((Col(tv, i) - v).norm(), 1e-12) << trial;
        }
    }
}

TEST(ForwardTransform, SteadyCallsAllocateNothing) {
    Block b;
    auto rec = Chain({{true, Z, O}, {false, X, O}, {true, Y, {1, 2, 3}}}, {{1, 0, 0}, {0, 1, 0}}, {3, 2},
                     {{1, 1, 1}}, {3});
    CEmxReal tv, tp;
    const CEmxReal values = Row({0.1, 0.2, 0.3});
    ForwardSeriesTransform(&b.sd, rec, values, tv, tp);
    const long before = g_allocations.load();
    for (int i = 0; i < 100; ++i) ForwardSeriesTransform(&b.sd, rec, values, tv, tp);
    EXPECT_EQ(g_allocations.load(), before);
}
