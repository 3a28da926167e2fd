// The straight and rotary jog paths and their fraction search.
#include <cmath>

#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "axisplus/coordconv/coordconv_testhelper.h"

using namespace coordconv_test;

namespace {

using Rows = CMyArray<CMyArray<double>>;

// Two links of length 1 in the xy plane: rotations about z through the
// origin and through (1, 0, 0), the tool point at (2, 0, 0) on the second.
Chain PlanarArm() {
    Chain c;
    c.AddRotateAxis(V3(0, 0, 1), P3(0, 0, 0));
    c.AddRotateAxis(V3(0, 0, 1), P3(1, 0, 0));
    c.AddOrgTargetPoint(-1, P3(2, 0, 0));
    c.m_gfScaleK = A({1, 1});
    return c;
}

P3 PointAt(const Chain& c, const CMyArray<double>& radians) { return c.Conv(radians)[0].cPoint; }

}  // namespace

TEST(CoordConvJog, AWhollySolvableLineTakesTheWholeMove) {
    const Chain c = ChainA();
    DEZUvavevUzavurodu controller;
    const CMyArray<double> start = A({1, 2, 3});
    double f = -1;
    const Rows rows = c.GenJogLine(controller, start, V3(10, -20, 30), &f);
    EXPECT_EQ(f, 1.0);
    ASSERT_EQ(rows.GetSize(), 50);
    const P3 end = PointAt(c, rows[49]);
    const P3 first = PointAt(c, rows[0]);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(end[k], start[k] + V3(10, -20, 30)[k], 1e-9);
        EXPECT_NEAR(first[k], start[k], 1e-9);
    }
    // A point target with its own frame moves along the line as a point does.
    const Chain framed = WithFramedTarget(ChainA(), 2, V3(0, 0, 1));
    f = -1;
    const Rows moved = framed.GenJogLine(controller, start, V3(10, -20, 30), &f);
    EXPECT_EQ(f, 1.0);
    ASSERT_EQ(moved.GetSize(), 50);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(framed.Conv(moved[49])[0].cPoint[k], start[k] + V3(10, -20, 30)[k], 1e-9);
}

TEST(CoordConvJog, ALineBeyondTheReachStopsAtTheReachableFraction) {
    const Chain c = PlanarArm();
    DEZUvavevUzavurodu controller;
    // The tool at (1.4, 0, 0): both links at acos(0.7) to the x axis.
    const double half = std::acos(0.7);
    const CMyArray<double> start = A({-half, 2 * half});
    const P3 at = PointAt(c, start);
    ASSERT_NEAR(at[0], 1.4, 1e-12);
    ASSERT_NEAR(at[1], 0.0, 1e-12);

    double f = -1;
    const Rows rows = c.GenJogLine(controller, start, V3(2, 0, 0), &f);
    EXPECT_NEAR(f, 0.3, 1e-4);
    EXPECT_LE(f, 0.3);
    ASSERT_EQ(rows.GetSize(), 50);
    for (int i = 0; i < 50; ++i) {
        const P3 p = PointAt(c, rows[i]);
        EXPECT_NEAR(p[0], 1.4 + 2 * f * i / 49, 1e-7) << i;
        EXPECT_NEAR(p[1], 0.0, 1e-7) << i;
    }

    // Out of the plane nothing solves.
    double none = -1;
    EXPECT_EQ(c.GenJogLine(controller, start, V3(0, 0, 1), &none).GetSize(), 0);
    EXPECT_EQ(none, 0.0);
    EXPECT_EQ(c.GenJogLine(controller, start, V3(0, 0, 1), nullptr).GetSize(), 0);
}

TEST(CoordConvJog, ARotationSamples200PerRadianAndAtLeast50) {
    const Chain c = ChainB();
    DEZUvavevUzavurodu controller;
    const CMyArray<double> start = A({5, -3, 2, 0.2, 0.1});
    const P3 tool = PointAt(c, start);
    struct Case {
        double angle;
        int samples;
    };
    for (const Case k : {Case{0.1, 50}, Case{1.0, 200}}) {
        double f = -1;
        const Rows rows = c.GenRotateCurve(controller, start, V3(0, 0, k.angle), tool, &f);
        EXPECT_EQ(f, 1.0) << k.angle;
        ASSERT_EQ(rows.GetSize(), k.samples);
        // The tool point stays, its vector turns by the full angle about z.
        const CMyArray<Entry> first = c.Conv(rows[0]), last = c.Conv(rows[k.samples - 1]);
        const V3 turned = Chain::RotatePointAroundAxis(k.angle, V3(0, 0, 1), first[1].cVector);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(last[0].cPoint[i], tool[i], 1e-8);
            EXPECT_NEAR(last[1].cVector[i], turned[i], 1e-8);
        }
    }
    const Chain framed = WithFramedTarget(c, 4, V3(0, 1, 0));
    EXPECT_NE(ReportOf([&] { framed.GenRotateCurve(controller, start, V3(0, 0, 0.1), tool, nullptr); }), "<none>");
}

namespace {

// The outline points of a jog record, loaded into a controller object of
// its own (user positions, one row per point), and whether the loaded slot
// holds a planned outline.
std::vector<std::vector<double>> OutlinePoints(const Chain::tJogParam& jog, bool& planned) {
    DEZUvavevUzavurodu other;
    CMyArray<char> data = jog.gcOutLineData;
    other.LoadOutLineSlotDataFromBuffer(data.GetData(), 3);
    planned = other.BeOutLineParameterAvalidate(3) == 1;
    double* flat = nullptr;
    int dem = 0, count = 0;
    other.GetPositionPoints(3, flat, dem, count);
    std::vector<std::vector<double>> rows;
    for (int r = 0; r < count; ++r) rows.emplace_back(flat + r * dem, flat + (r + 1) * dem);
    return rows;
}

}  // namespace

TEST(CoordConvJog, TheJogOutlinesRunFromTheFarBackToTheFarFrontInUserPositions) {
    const Chain c = ChainA();
    DEZUvavevUzavurodu controller;
    const CMyArray<double> user = A({1, 2, 3});
    const CMyArray<Chain::tJogParam> jogs =
        c.GenJogOutline(controller, user, A({2, 2, 2}), A({10, 10, 10}), V3(1, 0, 0), V3(0, 1, 0), P3(0, 0, 0));
    ASSERT_EQ(jogs.GetSize(), 6);
    const V3 dirs[3] = {V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1)};
    for (int k = 0; k < 3; ++k) {
        const Chain::tJogParam& jog = jogs[k];
        EXPECT_EQ(jog.nOutLineSlot, 0);
        EXPECT_DOUBLE_EQ(jog.fLen_Start, 1.0);
        EXPECT_DOUBLE_EQ(jog.fLen_Total, 2.0);
        ASSERT_GT(jog.gcOutLineData.GetSize(), 0);
        // 50 rows back and 50 forward sharing the current pose: row r stands
        // at line length r / 49, far back at 0, the current pose at 1, far
        // front at 2; one chain unit is 2 user units.
        bool planned = false;
        const std::vector<std::vector<double>> rows = OutlinePoints(jog, planned);
        EXPECT_TRUE(planned);
        ASSERT_EQ(rows.size(), 99u);
        for (int r : {0, 20, 48, 49, 50, 79, 98}) {
            const double len = r / 49.0;
            ASSERT_EQ(rows[r].size(), 3u);
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(rows[r][i], user[i] + 2 * (len - 1) * dirs[k][i], 1e-6) << k << "@" << r;
        }
    }
    for (int k = 3; k < 6; ++k) {
        EXPECT_EQ(jogs[k].nOutLineSlot, -1);
        EXPECT_EQ(jogs[k].gcOutLineData.GetSize(), 0);
    }
    // The third direction has the root of the lengths' product: 4 and 9 give 6.
    const CMyArray<Chain::tJogParam> long_ =
        c.GenJogOutline(controller, user, A({1, 1, 1}), A({0, 0, 0}), V3(4, 0, 0), V3(0, 9, 0), P3(0, 0, 0));
    EXPECT_DOUBLE_EQ(long_[2].fLen_Total, 12.0);
    bool planned = false;
    EXPECT_NEAR(OutlinePoints(long_[2], planned).back()[2], 3 + 6, 1e-6);

    EXPECT_NE(ReportOf([&] { c.GenJogOutline(controller, user, A({1, 1}), A({0, 0, 0}), V3(1, 0, 0), V3(0, 1, 0), P3()); }),
              "<none>");
}

TEST(CoordConvJog, ADirectionWithoutAnySolvableMoveKeepsItsRecordDefault) {
    const Chain c = PlanarArm();
    DEZUvavevUzavurodu controller;
    const double half = std::acos(0.7);
    // Along y both ways solve up to the reach circle, |y| = sqrt(4 - 1.96);
    // the third direction (0, 0, 2) not at all.
    const CMyArray<Chain::tJogParam> jogs = c.GenJogOutline(controller, A({-half, 2 * half}), A({1, 1}), A({0, 0}),
                                                             V3(0, 2, 0), V3(2, 0, 0), P3(0, 0, 0));
    const double reach = std::sqrt(4 - 1.96);
    EXPECT_NEAR(jogs[0].fLen_Start, reach, 1e-3);
    EXPECT_NEAR(jogs[0].fLen_Total, 2 * reach, 2e-3);
    EXPECT_EQ(jogs[0].nOutLineSlot, 0);
    EXPECT_EQ(jogs[2].nOutLineSlot, -1);
    EXPECT_EQ(jogs[2].gcOutLineData.GetSize(), 0);
    EXPECT_EQ(jogs[2].fLen_Total, 0.0);
}

// A jog record starts where the backward reach puts it, and one whose
// forward side solves nothing keeps its backward side.
TEST(CoordConvJog, AJogRecordHoldsWhatEachSideReaches) {
    const Chain c = PlanarArm();
    DEZUvavevUzavurodu controller;
    // The tool at (1.4, 0, 0): along x it reaches 0.6 ahead (the rim at 2)
    // and the whole 1 behind.
    const double half = std::acos(0.7);
    const CMyArray<Chain::tJogParam> inside =
        c.GenJogOutline(controller, A({-half, 2 * half}), A({1, 1}), A({0, 0}), V3(1, 0, 0), V3(0, 1, 0), P3(0, 0, 0));
    EXPECT_NEAR(inside[0].fLen_Start, 1.0, 1e-12);
    EXPECT_NEAR(inside[0].fLen_Total, 1.6, 1e-4);
    EXPECT_LE(inside[0].fLen_Total, 1.6);
    // The tool 1e-5 inside the rim: no forward try within the search's
    // resolution solves, the backward one solves whole.
    const double rim = std::acos(1 - 0.5e-5);
    const CMyArray<Chain::tJogParam> atRim =
        c.GenJogOutline(controller, A({-rim, 2 * rim}), A({1, 1}), A({0, 0}), V3(1, 0, 0), V3(0, 1, 0), P3(0, 0, 0));
    EXPECT_EQ(atRim[0].nOutLineSlot, 0);
    EXPECT_GT(atRim[0].gcOutLineData.GetSize(), 0);
    EXPECT_NEAR(atRim[0].fLen_Start, 1.0, 1e-12);
    EXPECT_NEAR(atRim[0].fLen_Total, 1.0, 1e-12);
    bool planned = false;
    const std::vector<std::vector<double>> rows = OutlinePoints(atRim[0], planned);
    EXPECT_TRUE(planned);
    ASSERT_EQ(rows.size(), 50u);
    EXPECT_NEAR(PointAt(c, A({rows[0][0], rows[0][1]}))[0], 1.0 - 1e-5, 1e-7);
    EXPECT_NEAR(PointAt(c, A({rows[49][0], rows[49][1]}))[0], 2.0 - 1e-5, 1e-7);
}

// A turn of more samples than the batch's int-sized lists can count (the
// sample list, and the rows of three values per target that Inv0 uploads) is
// refused with the report before a sample is built, instead of being cut to
// 50 samples of a wrong curve. A NaN angle solves nothing, as before.
TEST(CoordConvJog, ARotationOfMoreSamplesThanItsListsHoldIsRefused) {
    const Chain c = ChainB();
    DEZUvavevUzavurodu controller;
    const CMyArray<double> start = A({5, -3, 2, 0.2, 0.1});
    const P3 tool = PointAt(c, start);
    // 2e6 rad: 4e8 samples fit an int, their 2.4e9 uploaded values do not.
    for (const double angle : {2e6, 1.1e7, 1e300, HUGE_VAL}) {
        double f = -1;
        const std::string report = ReportOf([&] { c.GenRotateCurve(controller, start, V3(0, 0, angle), tool, &f); });
        EXPECT_NE(report.find("rotation"), std::string::npos) << angle << ": " << report;
        EXPECT_EQ(f, 0.0) << angle;
    }
    double f = -1;
    EXPECT_EQ(c.GenRotateCurve(controller, start, V3(0, 0, std::nan("")), tool, &f).GetSize(), 0);
    EXPECT_EQ(f, 0.0);
}
