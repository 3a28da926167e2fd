// Forward and inverse conversion of the convertor-form chain, checked
// against the first chain's own conversions and the forward conversion of
// the solutions.
#include <cmath>
#include <random>

#include "axisplus/coordconv/convertorpool.h"
#include "axisplus/coordconv/coordconv2_testhelper.h"

using namespace coordconv2_test;

namespace {

double Dist(const CPointND<double, 3>& a, const CPointND<double, 3>& b) {
    return std::sqrt((a - b).GetSquaredLength());
}

// The first chain's forward result in the shape of a tTarget (vectors,
// then points, each in entry order).
Target AsTarget(const CMyArray<Entry>& entries) {
    Target t;
    for (int i = 0; i < entries.GetSize(); ++i) {
        if (entries[i].nType != Chain::kTargetPoint) t.Vector.Add(entries[i].cVector);
        if (entries[i].nType != Chain::kTargetVector) t.Point.Add(entries[i].cPoint);
    }
    return t;
}

void ExpectNear(const Target& a, const Target& b, double tol, const std::string& what) {
    ASSERT_TRUE(a.BeSameSize(b)) << what;
    for (int i = 0; i < a.Point.GetSize(); ++i) EXPECT_LT(Dist(a.Point[i], b.Point[i]), tol) << what;
    for (int i = 0; i < a.Vector.GetSize(); ++i) EXPECT_LT(Dist(a.Vector[i], b.Vector[i]), tol) << what;
}

std::vector<MessageBoxRecord> BoxesOf(const std::function<void()>& f) {
    SetMessageBoxCapture(true);
    TakeCapturedMessageBoxes();
    f();
    std::vector<MessageBoxRecord> boxes = TakeCapturedMessageBoxes();
    SetMessageBoxCapture(false);
    return boxes;
}

}  // namespace

TEST(CoordConv2Convert, AgreesWithTheFirstChainOnChainsABC) {
    std::mt19937 rng(5489);
    std::uniform_real_distribution<double> len(-20, 20), turn(-0.45, 0.45);
    struct Named {
        const char* name;
        Chain chain;
    } chains[] = {{"A", ChainA()}, {"B", ChainB()}, {"C", ChainC()}};
    for (const Named& k : chains) {
        const Conv2 c = Loaded(k.chain);
        const int n = k.chain.GetAxisCount();
        int solvedByFirst = 0;
        for (int pose = 0; pose < 500; ++pose) {
            CMyArray<double> q;
            for (int i = 0; i < n; ++i)
                q.Add(k.chain.m_gcConv[i].nType == Chain::kRotateAxis ? turn(rng) : len(rng));
            const std::string what = std::string(k.name) + " pose " + std::to_string(pose);
            const Target forward = c.Conv_RotateUnitRound(q, nullptr);
            ExpectNear(forward, AsTarget(k.chain.Conv_RotateUnitRound(q)), 1e-9, what);

            CMyArray<double> zeros;
            zeros.SetArraySize(n);
            zeros.Fill(0.0);
            DEZUvavevUzavurodu first;
            CMyArray<double> firstSolution;
            const bool firstSolved =
                k.chain.Inv1_RotateUnitRound(first, forward.Vector, forward.Point, zeros, firstSolution) == nullptr;
            Conv2::tLimit limit;
            limit.gfRefAxisPos = zeros;
            const CMyArray<double> solution = c.Inv_RotateUnitRound(forward, limit, nullptr);
            if (!firstSolved) continue;
            ++solvedByFirst;
            ASSERT_EQ(solution.GetSize(), n) << what;
            ExpectNear(c.Conv_RotateUnitRound(solution, nullptr), forward, 1.49e-8, what);
        }
        EXPECT_GT(solvedByFirst, 400) << k.name;
    }
}

TEST(CoordConv2Convert, ForwardShapesAndTargets) {
    // No axes: the target comes back unconverted.
    Conv2 none;
    none.OrgTarget = MakeTarget({V3(0, 0, 1)}, {P3(1, 2, 3)});
    EXPECT_EQ(none.Conv_RotateUnitRound(CMyArray<double>(), nullptr).BeSame(none.OrgTarget), 1);
    const Target other = MakeTarget({}, {P3(4, 5, 6), P3(7, 8, 9)});
    EXPECT_EQ(none.Conv_RotateUnitRound(CMyArray<double>(), &other).BeSame(other), 1);

    // Chain B half a turn about z: (x, y, z) -> (-x, -y, z) after the
    // translations (1, 2, 3).
    const Conv2 b = Loaded(ChainB());
    const CMyArray<double> q = A({1, 2, 3, 0.5, 0});
    const Target two = MakeTarget({V3(1, 0, 0)}, {P3(1, 0, 0), P3(50, 50, 50)});
    const Target out = b.Conv_RotateUnitRound(q, &two);
    ASSERT_EQ(out.Point.GetSize(), 1);
    ASSERT_EQ(out.Vector.GetSize(), 1);
    EXPECT_LT(Dist(out.Point[0], P3(0, 2, 3)), 1e-12);
    EXPECT_LT(Dist(out.Vector[0], V3(-1, 0, 0)), 1e-12);
    const Target twoVectors = MakeTarget({V3(1, 0, 0), V3(0, 1, 0)}, {P3(1, 0, 0)});
    ReportOf([&] { b.Conv_RotateUnitRound(q, &twoVectors); });
    const Target noPoint = MakeTarget({V3(1, 0, 0)}, {});
    ReportOf([&] { b.Conv_RotateUnitRound(q, &noPoint); });
    ReportOf([&] { b.Conv_RotateUnitRound(A({1, 2}), nullptr); });
}

TEST(CoordConv2Convert, InverseFailuresAndTurns) {
    // Chain B: a half turn about z comes back as 0.5 turns.
    const Conv2 b = Loaded(ChainB());
    const Target wanted = b.Conv_RotateUnitRound(A({1, 2, 3, 0.5, 0}), nullptr);
    Conv2::tLimit near;
    near.gfRefAxisPos = A({1, 2, 3, 0.45, 0});
    const CMyArray<double> half = b.Inv_RotateUnitRound(wanted, near, nullptr);
    ASSERT_EQ(half.GetSize(), 5);
    EXPECT_NEAR(half[3], 0.5, 1e-9);
    EXPECT_NEAR(half[0], 1.0, 1e-9);

    // Chain A (three translations) with a range that excludes the only solution.
    const Conv2 a = Loaded(ChainA());
    Conv2::tLimit range;
    range.gfMinAxisPos = A({-1, -1, -1});
    range.gfMaxAxisPos = A({1, 1, 1});
    CMyArray<double> result = A({9});
    const Target far = MakeTarget({}, {P3(5, 0, 0)});
    auto boxes = BoxesOf([&] { result = a.Inv_RotateUnitRound(far, range, nullptr); });
    EXPECT_EQ(result.GetSize(), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(Utf16ToUtf8(boxes[0].text), "输入的位置受限于输入轴限位 , 无解");
    // Inside the range it solves.
    const CMyArray<double> inside = a.Inv_RotateUnitRound(MakeTarget({}, {P3(0.5, 0, 0)}), range, nullptr);
    ASSERT_EQ(inside.GetSize(), 3);
    EXPECT_NEAR(inside[0], 0.5, 1e-9);

    // Two translations cannot leave their plane: no solution, no box.
    Chain plane;
    plane.AddTranslationAxis(V3(1, 0, 0));
    plane.AddTranslationAxis(V3(0, 1, 0));
    plane.AddOrgTargetPoint(-1, P3(0, 0, 0));
    const Conv2 p = Loaded(plane);
    boxes = BoxesOf([&] { result = p.Inv_RotateUnitRound(MakeTarget({}, {P3(0, 0, 5)}), Conv2::tLimit(), nullptr); });
    EXPECT_EQ(result.GetSize(), 0);
    EXPECT_TRUE(boxes.empty());

    // Broken preconditions.
    ReportOf([&] { Conv2().Inv_RotateUnitRound(Target(), Conv2::tLimit(), nullptr); });
    ReportOf([&] { b.Inv_RotateUnitRound(MakeTarget({}, {P3(1, 1, 1)}), Conv2::tLimit(), nullptr); });
}

// A conversion starts from a fully reloaded convertor: a borrowed object
// that another chain used last gives the same result.
TEST(CoordConv2Convert, NothingLeaksBetweenBorrowers) {
    const Conv2 b = Loaded(ChainB());
    const CMyArray<double> q = A({1, -2, 3, 0.125, -0.25});
    const Target first = b.Conv_RotateUnitRound(q, nullptr);
    {
        CPooledController dirty;  // the object the next borrower receives
        Loaded(ChainC()).AddBuffer2Controller(dirty.Get());
        DEZUvavevUzavurodu& c = dirty.Get();
        double lo[5] = {0, 0, 0, 0, 0}, hi[5] = {0, 0, 0, 0, 0};
        c.SetConvertSpaceCoordinateOutputRange(0, lo, hi, 5);
    }
    ExpectNear(b.Conv_RotateUnitRound(q, nullptr), first, 1e-12, "forward after another chain");
    const Target wanted = first;
    Conv2::tLimit limit;
    limit.gfRefAxisPos = q;
    const CMyArray<double> s = b.Inv_RotateUnitRound(wanted, limit, nullptr);
    ASSERT_EQ(s.GetSize(), 5);
    ExpectNear(b.Conv_RotateUnitRound(s, nullptr), wanted, 1.49e-8, "inverse after another chain");
}

TEST(CoordConv2Convert, AxisPropertiesByProbing) {
    // Kinds only; both null.
    Conv2 b = Loaded(ChainB());
    CMyArray<int> kinds;
    EXPECT_EQ(b.GetConvAxisProp(&kinds, nullptr), 1);
    EXPECT_EQ(kinds, I({0, 0, 0, 1, 1}));
    EXPECT_EQ(b.GetConvAxisProp(nullptr, nullptr), 1);

    // A chain whose tool point lies off both rotation axes.
    Chain chain;
    chain.AddTranslationAxis(V3(0, 0, 2));
    chain.AddRotateAxis(V3(0, 0, 1), P3(1, 2, 0));
    chain.AddRotateAxis(V3(0, 1, 1), P3(0, 0, 1));
    chain.AddOrgTargetPoint(-1, P3(4, -1, 3));
    chain.m_gfScaleK = A({0.5, 1, 1});
    const Conv2 c = Loaded(chain);
    Conv2::tLinerConv probed;
    probed.gcOrgTargetPoint.Add(P3(9, 9, 9));  // target part left alone
    EXPECT_EQ(c.GetConvAxisProp(nullptr, &probed), 1);
    EXPECT_EQ(probed.gnBeRotate, I({0, 1, 1}));
    EXPECT_EQ(probed.gfScaleK, A({1, 1, 1}));
    ASSERT_EQ(probed.gcOrgTargetPoint.GetSize(), 1);
    EXPECT_LT(Dist(probed.gcAxisVector[0], V3(0, 0, 2)), 1e-9);  // travel for one unit at scale 0.5
    EXPECT_TRUE(std::isnan(probed.gcRotatePoint[0][0]));
    for (int i = 1; i <= 2; ++i) {
        const V3 dir = chain.m_gcConv[i].cVector;
        const P3 on = chain.m_gcConv[i].cPoint;
        const V3 got = probed.gcAxisVector[i];
        EXPECT_NEAR(std::fabs(got.DotProduct(dir)), 1.0, 1e-9) << i;
        // The probed centre lies on the axis line.
        const V3 off = probed.gcRotatePoint[i] - on;
        EXPECT_LT(std::sqrt(off.CrossProduct(dir).GetSquaredLength()), 1e-9) << i;
    }

    Conv2 noPoint = Loaded(chain);
    noPoint.OrgTarget.Point.SetArraySize(0);
    ReportOf([&] { noPoint.GetConvAxisProp(nullptr, &probed); });
}
