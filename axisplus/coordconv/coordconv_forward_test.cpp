// The forward conversion against closed forms and against rigid motions
// composed independently with Eigen; the axis lock and the translation.
#include <Eigen/Geometry>

#include <cmath>
#include <random>

#include "axisplus/coordconv/coordconv_testhelper.h"

using namespace coordconv_test;

namespace {

// Rotation about z through the origin, then translation along x; the point
// (0, 0, 0) bound to axis 1.
Chain TurnThenSlide() {
    Chain c;
    c.AddRotateAxis(V3(0, 0, 1), P3(0, 0, 0));
    c.AddTranslationAxis(V3(1, 0, 0));
    // The index -1 picks the last axis present at the call and is stored as its real index, so the
    // target has to be added after the axes.
    c.AddOrgTargetPoint(-1, P3(0, 0, 0));
    c.m_gfScaleK = A({1, 1});
    return c;
}

// A tolerance of 0 demands equal values. A NaN component fails at any tolerance, so NaN has to be
// tested with isnan.
void ExpectPoint(const CPointND<double, 3>& p, double x, double y, double z, double tol = 1e-12) {
    EXPECT_NEAR(p.m_Val[0], x, tol);
    EXPECT_NEAR(p.m_Val[1], y, tol);
    EXPECT_NEAR(p.m_Val[2], z, tol);
}

Eigen::Vector3d E(const CPointND<double, 3>& p) { return Eigen::Vector3d(p.m_Val[0], p.m_Val[1], p.m_Val[2]); }

// The motion of axis i at amount a (radians for rotations), as an isometry.
Eigen::Isometry3d Motion(const Entry& axis, double a) {
    // Eigen's translate and rotate multiply on the right, so the last call acts first on a point:
    // move the axis to the origin, turn, move back. This is the same motion as
    // RotatePointAroundLine, reached without the code under test.
    Eigen::Isometry3d m = Eigen::Isometry3d::Identity();
    if (axis.nType == Chain::kTranslationAxis) {
        m.translate(a * E(axis.cVector).normalized());
    } else {
        const Eigen::Vector3d c = E(axis.cPoint);
        m.translate(c);
        m.rotate(Eigen::AngleAxisd(a, E(axis.cVector).normalized()));
        m.translate(-c);
    }
    return m;
}

// A chain with one position for each of its axes. The positions are not yet divided by the scales.
struct RandomChain {
    Chain chain;
    CMyArray<double> positions;  // radians for rotation axes
};

// 1 to 6 axes with unit directions, points within +-100, targets of kinds
// 2, 3 and 4 bound to any axis, positions within +-3 turns and +-500.
RandomChain MakeRandomChain(std::mt19937& rng, bool unitScales, bool lastAxisPointsAndVectors) {
    // The integer ranges include both ends, so a chain always has at least one axis and one
    // target.
    std::uniform_real_distribution<double> coord(-100, 100), unit(-1, 1), turns(-3, 3), slide(-500, 500),
        scale(0.5, 2);
    std::uniform_int_distribution<int> axes(1, 6), coin(0, 1), targets(1, 4);
    auto dir = [&] {
        // Draws again while the vector is shorter than 0.1, which keeps the later division by its
        // length well away from zero. The vector is returned with the length it was drawn with.
        V3 v;
        do v = V3(unit(rng), unit(rng), unit(rng));
        while (v.GetLength() < 0.1);
        return v;
    };
    RandomChain r;
    const int n = axes(rng);
    for (int i = 0; i < n; ++i) {
        if (coin(rng))
            r.chain.AddRotateAxis(dir(), P3(coord(rng), coord(rng), coord(rng)));
        else
            r.chain.AddTranslationAxis(dir());
        r.chain.m_gfScaleK.Add(unitScales ? 1.0 : scale(rng));
        // The kind is read back from the chain because the coin has already been used; a rotation
        // needs radians here, a translation a length.
        const bool rotate = r.chain.m_gcConv[i].nType == Chain::kRotateAxis;
        r.positions.Add(rotate ? turns(rng) * 2 * kPi : slide(rng));
    }
    // Can only be set up now that n is known. The upper end of 3 leaves out framed targets, which
    // a rotation lock does not accept.
    std::uniform_int_distribution<int> bind(0, n - 1), kind(2, lastAxisPointsAndVectors ? 3 : 4);
    const int m = targets(rng);
    for (int t = 0; t < m; ++t) {
        const int b = lastAxisPointsAndVectors ? n - 1 : bind(rng);
        const int k = kind(rng);
        if (k == Chain::kTargetPoint) r.chain.AddOrgTargetPoint(b, P3(coord(rng), coord(rng), coord(rng)));
        // A length other than 1 lets the tests notice a conversion that normalises vectors.
        if (k == Chain::kTargetVector) r.chain.AddOrgTargetVector(b, dir() * 3.0);
        if (k == Chain::kTargetPointWithCoord) {
            CMyArray<V3> frame;
            frame.Add(dir());
            frame.Add(dir());
            // Built by hand because this target needs a vector of its own as well as a frame.
            Entry e;
            e.nType = k;
            e.nBindAxis = b;
            e.cPoint = P3(coord(rng), coord(rng), coord(rng));
            e.cVector = dir();
            e.gcCoordVector = frame;
            r.chain.AddOrgTarget(e);
        }
    }
    return r;
}

// |a - b| within tol relative to the size of b (at least 1).
void ExpectClose(const Eigen::Vector3d& got, const Eigen::Vector3d& want, double tol, const char* what, int iter) {
    // The bound grows with the distance from the origin: for a point 500 away, a tol of 1e-12
    // allows 5e-10. Below length 1 it stays at tol, so results near zero are not held to an
    // impossible precision.
    EXPECT_LE((got - want).norm(), tol * std::max(1.0, want.norm())) << what << " in chain " << iter;
}

}  // namespace

// One small chain worked out by hand: the slide takes the origin to (10, 0, 0) and the quarter
// turn takes that to (0, 10, 0), whether the angle is given in radians, turns or scaled units.
TEST(CoordConvForward, ClosedFormsOfATurnAndASlide) {
    const Chain c = TurnThenSlide();
    ExpectPoint(c.Conv(A({kPi / 2, 10}))[0].cPoint, 0, 10, 0);
    ExpectPoint(c.Conv_RotateUnitRound(A({0.25, 10}))[0].cPoint, 0, 10, 0);

    // Locking the turn at a quarter leaves only the slide, now along y. The target lies on the
    // turning axis, so its point stays at the origin, and its index drops from 1 to 0.
    const Chain locked = c.LockAxis_RotateRoundUnit(I({1, 0}), A({0.25, 0}));
    ASSERT_EQ(locked.GetAxisCount(), 1);
    EXPECT_EQ(locked.m_gcConv[0].nType, Chain::kTranslationAxis);
    ExpectPoint(locked.m_gcConv[0].cVector, 0, 1, 0);
    EXPECT_EQ(locked.m_gcOrgTarget[0].nBindAxis, 0);
    ExpectPoint(locked.m_gcOrgTarget[0].cPoint, 0, 0, 0);
    EXPECT_EQ(V(locked.m_gfScaleK), std::vector<double>{1});
    ExpectPoint(locked.Conv(A({10}))[0].cPoint, 0, 10, 0);

    // 360 units per turn: 90 is a quarter turn.
    Chain degrees = c;
    // 90 / 360 is 0.25 of a turn; the slide keeps its scale of 1.
    degrees.m_gfScaleK = A({360, 1});
    ExpectPoint(degrees.Conv_RotateUnitRound(A({90, 10}))[0].cPoint, 0, 10, 0);

    EXPECT_EQ(V(c.Arc2Unit(A({2 * kPi, 5}))), (std::vector<double>{1, 5}));
    EXPECT_EQ(V(c.Unit2Arc(A({1, 5}))), (std::vector<double>{2 * kPi, 5}));
}

// One target of each sort in a single conversion: index 1 is a vector on the last axis, index 2 a
// point on the turn alone, index 3 a point on no axis.
TEST(CoordConvForward, WhatMovesWhichTarget) {
    Chain c = TurnThenSlide();
    c.AddOrgTargetVector(1, V3(1, 0, 0));
    c.AddOrgTargetPoint(0, P3(1, 0, 0));
    Entry unbound = PointEntry(P3(4, 5, 6));  // carried by no axis
    c.m_gcOrgTarget.Add(unbound);
    const CMyArray<Entry> moved = c.Conv(A({kPi / 2, 10}));
    ExpectPoint(moved[1].cVector, 0, 1, 0);  // turned, not slid
    ExpectPoint(moved[2].cPoint, 0, 1, 0);   // axis 0 only
    ExpectPoint(moved[3].cPoint, 4, 5, 6);   // never moved

    // A zero direction propagates NaN instead of a report.
    Chain zero = TurnThenSlide();
    // Normalising the zero direction divides 0 by 0, and the NaN then passes through the turn into
    // the point.
    zero.m_gcConv[1].cVector = V3(0, 0, 0);
    EXPECT_TRUE(std::isnan(zero.Conv(A({0, 1}))[0].cPoint[0]));
}

// Tolerance 0 is fair here, because sums of small whole numbers are exact in double.
TEST(CoordConvForward, TranslateAllMovesPointsOnly) {
    Chain c = TurnThenSlide();
    c.AddOrgTargetVector(1, V3(0, 2, 0));
    CMyArray<CMyVector<3>> frame;
    frame.Add(V3(1, 0, 0));
    c.AddOrgTargetPointWithCoord(1, P3(4, 0, 0), frame);
    c.TranslateAllConv(V3(1, 2, 3));
    ExpectPoint(c.m_gcConv[0].cPoint, 1, 2, 3, 0);
    ExpectPoint(c.m_gcConv[0].cVector, 0, 0, 1, 0);
    ExpectPoint(c.m_gcConv[1].cVector, 1, 0, 0, 0);
    // A translation axis has no point: it holds NaN, and the shift leaves it alone.
    EXPECT_TRUE(std::isnan(c.m_gcConv[1].cPoint[0]));
    ExpectPoint(c.m_gcOrgTarget[0].cPoint, 1, 2, 3, 0);
    ExpectPoint(c.m_gcOrgTarget[1].cVector, 0, 2, 0, 0);
    // A point with its own frame moves as a point; its frame stays.
    ExpectPoint(c.m_gcOrgTarget[2].cPoint, 5, 2, 3, 0);
    ExpectPoint(c.m_gcOrgTarget[2].gcCoordVector[0], 1, 0, 0, 0);
}

TEST(CoordConvForward, BrokenPreconditionsLeaveTheChainUnchanged) {
    // Each copy breaks a single rule of the good chain, so only one check can be the cause of its
    // report.
    const Chain good = TurnThenSlide();
    Chain badAxis = good;
    badAxis.m_gcConv[0].nType = 7;
    Chain badTarget = good;
    badTarget.m_gcOrgTarget[0].nType = 1;
    Chain shortScale = good;
    shortScale.m_gfScaleK.DelEndData();
    EXPECT_EQ(ReportOf([&] { good.Conv(A({1})); }), "");
    EXPECT_EQ(ReportOf([&] { shortScale.Conv(A({1, 2})); }), "");
    EXPECT_EQ(ReportOf([&] { badAxis.Conv_RotateUnitRound(A({1, 2})); }), "");
    EXPECT_EQ(ReportOf([&] { badTarget.Conv(A({1, 2})); }), "");
    EXPECT_EQ(ReportOf([&] { good.Arc2Unit(A({1})); }), "");
    EXPECT_EQ(ReportOf([&] { good.LockAxis_RotateRoundUnit(I({1}), A({0, 0})); }), "");
    EXPECT_EQ(ReportOf([&] { good.LockAxis_RotateRoundUnit(I({2, 0}), A({0, 0})); }), "");
    CMyArray<CMyPoint<3>> points;
    CMyArray<CMyArray<CMyVector<3>>> frames;
    EXPECT_EQ(ReportOf([&] { good.Conv_WithCoord(A({1, 2, 3}), points, frames); }), "");

    // A rotation lock cannot carry a frame target.
    Chain frame = good;
    // Locking axis 0, a rotation, reaches this target because it is bound to axis 1. A translation
    // lock would accept it.
    frame.m_gcOrgTarget[0].nType = Chain::kTargetPointWithCoord;
    frame.m_gcOrgTarget[0].cVector = V3(1, 0, 0);
    EXPECT_EQ(ReportOf([&] { frame.LockAxis_RotateRoundUnit(I({1, 0}), A({0.1, 0})); }), "");

    // The translation checks every kind before it moves anything.
    Chain translated = good;
    // The bad kind sits in target 0, while axis 0 and target 1 are sound. Axes move before
    // targets, so an unmoved axis point shows that all the checks came first.
    translated.AddOrgTargetPoint(1, P3(5, 5, 5));
    translated.m_gcOrgTarget[0].nType = 9;
    const Chain before = translated;
    EXPECT_EQ(ReportOf([&] { translated.TranslateAllConv(V3(1, 1, 1)); }), "");
    ExpectPoint(translated.m_gcConv[0].cPoint, 0, 0, 0, 0);
    ExpectPoint(translated.m_gcOrgTarget[1].cPoint, 5, 5, 5, 0);
}

// The middle of three axes is locked. The target on axis 0 does not ride on it and must keep its
// exact point and index, while the one on axis 2 takes the motion and moves to index 1.
TEST(CoordConvForward, LockKeepsTargetsOfEarlierAxesWhereTheyAre) {
    Chain c;
    c.AddRotateAxis(V3(0, 0, 1), P3(1, 0, 0));
    c.AddRotateAxis(V3(0, 1, 0), P3(0, 0, 5));
    c.AddTranslationAxis(V3(1, 0, 0));
    c.AddOrgTargetPoint(0, P3(3, 4, 5));
    c.AddOrgTargetPoint(2, P3(-1, 2, 0));
    c.m_gfScaleK = A({1, 1, 1});
    const CMyArray<double> p = A({0.1, 0.3, 7});
    const Chain locked = c.LockAxis_RotateRoundUnit(I({0, 1, 0}), p);
    EXPECT_EQ(locked.m_gcOrgTarget[0].nBindAxis, 0);
    ExpectPoint(locked.m_gcOrgTarget[0].cPoint, 3, 4, 5, 0);
    EXPECT_EQ(locked.m_gcOrgTarget[1].nBindAxis, 1);
    const CMyArray<Entry> want = c.Conv_RotateUnitRound(p);
    // The locked axis has gone, so its 0.3 is left out and the other two positions keep their
    // order.
    const CMyArray<Entry> got = locked.Conv_RotateUnitRound(A({0.1, 7}));
    for (int t = 0; t < 2; ++t)
        ExpectPoint(got[t].cPoint, want[t].cPoint[0], want[t].cPoint[1], want[t].cPoint[2], 1e-9);
}

// The lock slides the point from (1, 1, 0) to (5, 1, 0) and binds it to the turn. Its vector and
// frame are untouched by the slide, then turn with axis 0; the frame vector lies along z, so it
// comes out unchanged.
TEST(CoordConvForward, TranslationLockMovesTheFrameTargetsPoint) {
    Chain c;
    c.AddRotateAxis(V3(0, 0, 1), P3(0, 0, 0));
    c.AddTranslationAxis(V3(1, 0, 0));
    CMyArray<V3> frame;
    frame.Add(V3(0, 0, 1));
    Entry e;
    e.nType = Chain::kTargetPointWithCoord;
    e.nBindAxis = 1;
    e.cPoint = P3(1, 1, 0);
    e.cVector = V3(0, 1, 0);
    e.gcCoordVector = frame;
    c.AddOrgTarget(e);
    c.m_gfScaleK = A({1, 1});
    const Chain locked = c.LockAxis_RotateRoundUnit(I({0, 1}), A({0.2, 4}));
    const Entry want = c.Conv_RotateUnitRound(A({0.2, 4}))[0];
    const Entry got = locked.Conv_RotateUnitRound(A({0.2}))[0];
    EXPECT_EQ(got.nBindAxis, 0);
    ExpectPoint(got.cPoint, want.cPoint[0], want.cPoint[1], want.cPoint[2], 1e-12);
    ExpectPoint(got.cVector, want.cVector[0], want.cVector[1], want.cVector[2], 1e-12);
    ExpectPoint(got.gcCoordVector[0], 0, 0, 1, 1e-12);
}

// Limits are dropped only when an axis really goes. With all flags 0 the positions have no effect
// and the result equals the chain; a single lock empties both limit arrays.
TEST(CoordConvForward, LockWithoutFlagsKeepsTheLimits) {
    Chain c = TurnThenSlide();
    c.Set_MinMax_Pos(A({-1, -2}), A({1, 2}));
    const Chain same = c.LockAxis_RotateRoundUnit(I({0, 0}), A({0.3, 3}));
    EXPECT_EQ(same == c, 1);
    EXPECT_EQ(V(same.m_gfMin_Pos), (std::vector<double>{-1, -2}));
    EXPECT_EQ(V(same.m_gfMax_Pos), (std::vector<double>{1, 2}));
    const Chain one = c.LockAxis_RotateRoundUnit(I({0, 1}), A({0.3, 3}));
    EXPECT_EQ(one.m_gfMin_Pos.GetSize(), 0);
    EXPECT_EQ(one.m_gfMax_Pos.GetSize(), 0);
}

TEST(CoordConvForward, RandomChainsMatchComposedRigidMotions) {
    // A fixed seed repeats the same chains from run to run. The standard distributions and the
    // order in which arguments are evaluated may differ between toolchains, so a chain number is
    // only meaningful on the one that printed it.
    std::mt19937 rng(5489);
    for (int iter = 0; iter < 2000; ++iter) {
        // Random scales and all three target kinds, bound to any axis.
        const RandomChain r = MakeRandomChain(rng, false, false);
        const Chain& c = r.chain;
        const int n = c.GetAxisCount();
        const CMyArray<Entry> moved = c.Conv(r.positions);
        ASSERT_EQ(moved.GetSize(), c.m_gcOrgTarget.GetSize());
        for (int t = 0; t < moved.GetSize(); ++t) {
            const Entry& org = c.m_gcOrgTarget[t];
            // The product runs forward, from axis 0 to the bound axis, so the bound axis acts
            // first on the point. ConvScaled reaches the same result backwards, one motion at a
            // time, which makes this an independent check. Later axes are left out, as they do not
            // carry the target.
            Eigen::Isometry3d m = Eigen::Isometry3d::Identity();
            for (int i = 0; i <= org.nBindAxis; ++i) m = m * Motion(c.m_gcConv[i], r.positions[i] / c.m_gfScaleK[i]);
            if (org.nType != Chain::kTargetVector) ExpectClose(E(moved[t].cPoint), m * E(org.cPoint), 1e-12, "point", iter);
            if (org.nType != Chain::kTargetPoint) {
                // linear() drops the translation, since directions only turn.
                ExpectClose(E(moved[t].cVector), m.linear() * E(org.cVector), 1e-12, "vector", iter);
                EXPECT_NEAR(E(moved[t].cVector).norm(), E(org.cVector).norm(), 1e-12);
            }
            for (int k = 0; k < org.gcCoordVector.GetSize(); ++k)
                ExpectClose(E(moved[t].gcCoordVector[k]), m.linear() * E(org.gcCoordVector[k]), 1e-12, "frame", iter);
        }

        CMyArray<CMyPoint<3>> points;
        CMyArray<CMyArray<CMyVector<3>>> frames;
        c.Conv_WithCoord(r.positions, points, frames);
        // Conv_WithCoord adds an entry for plain point targets only, after the n axis entries.
        int pointTargets = 0;
        for (int t = 0; t < c.m_gcOrgTarget.GetSize(); ++t) pointTargets += c.m_gcOrgTarget[t].nType == Chain::kTargetPoint;
        ASSERT_EQ(points.GetSize(), n + pointTargets);
        ASSERT_EQ(frames.GetSize(), n + pointTargets);
        // Each frame must stay orthonormal and right-handed. Unit x and y at right angles with x
        // cross y equal to z also settle the length and direction of z, so z needs no checks of
        // its own.
        for (int f = 0; f < frames.GetSize(); ++f) {
            const Eigen::Vector3d x = E(frames[f][0]), y = E(frames[f][1]), z = E(frames[f][2]);
            EXPECT_NEAR(x.norm(), 1, 1e-12);
            EXPECT_NEAR(y.norm(), 1, 1e-12);
            EXPECT_NEAR(x.dot(y), 0, 1e-12);
            EXPECT_LE((x.cross(y) - z).norm(), 1e-12) << "frame " << f << " of chain " << iter;
        }
        // Stops at the first failing chain, as thousands more failures would bury it.
        if (HasFailure()) break;
    }
}

TEST(CoordConvForward, LockingAnySubsetGivesTheSameTargets) {
    std::mt19937 rng(5489);
    for (int iter = 0; iter < 2000; ++iter) {
        // Unit scales, with points and vectors on the last axis, so every locked axis carries
        // every target.
        RandomChain r = MakeRandomChain(rng, true, true);
        const Chain& c = r.chain;
        const int n = c.GetAxisCount();
        // Both the lock and Conv_RotateUnitRound take turns, while the chain's positions are in
        // radians.
        CMyArray<double> p = c.Arc2Unit(r.positions);
        CMyArray<int> flags;
        CMyArray<double> free;
        // Any subset can come up, from no axis to all of them. If all are locked, free is empty
        // and the locked chain's stored targets must already be the final ones.
        for (int i = 0; i < n; ++i) {
            flags.Add(static_cast<int>(rng() & 1));
            if (!flags[i]) free.Add(p[i]);
        }
        const CMyArray<Entry> want = c.Conv_RotateUnitRound(p);
        const Chain locked = c.LockAxis_RotateRoundUnit(flags, p);
        ASSERT_EQ(locked.GetAxisCount(), free.GetSize());
        const CMyArray<Entry> got = locked.Conv_RotateUnitRound(free);
        // The tolerance is wider than for a plain conversion, because a lock also rounds the lines
        // of the later axes, once for each locked rotation before them.
        for (int t = 0; t < want.GetSize(); ++t) {
            if (want[t].nType == Chain::kTargetPoint)
                ExpectClose(E(got[t].cPoint), E(want[t].cPoint), 1e-9, "point", iter);
            else
                ExpectClose(E(got[t].cVector), E(want[t].cVector), 1e-9, "vector", iter);
        }
        if (HasFailure()) break;
    }
}
