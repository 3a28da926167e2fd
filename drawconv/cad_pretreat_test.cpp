#include "drawconv/cad_pretreat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "basekit/hooks/vcdumpmessage.h"
#include "drawconv/plt/pltfolder_testhelper.h"
#include "drawconv/zr_drawconvdll.h"
#include "testsupport/testseed.h"

namespace {

using Curve = tCAD_Curve<2>;

Curve C(int craft, std::vector<std::pair<double, double>> pts) {
    Curve c;
    c.iCraft = craft;
    for (const auto& p : pts) c.cPoints.Add(CMyPoint<2>(p.first, p.second));
    return c;
}

std::string Text(const CMyArray<Curve>& curves) {
    std::string s;
    for (int i = 0; i < curves.GetSize(); ++i) {
        s += std::to_string(curves[i].iCraft) + ":";
        for (int j = 0; j < curves[i].cPoints.GetSize(); ++j) {
            char b[64];
            std::snprintf(b, sizeof b, "(%g,%g)", curves[i].cPoints[j].m_Val[0], curves[i].cPoints[j].m_Val[1]);
            s += b;
        }
        s += " ";
    }
    return s;
}

std::string Chain(std::vector<Curve> in, double gap, int merge, int maxCandidate = 1000) {
    CMyArray<Curve> curves;
    for (auto& c : in) curves.Add(c);
    C_CAD_Pretreat::Combine<2>(nullptr, curves, maxCandidate, gap, 0, merge);
    return Text(curves);
}

TEST(CombineChains, JoinsSameCraftEndsNearestFirst) {
    const Curve A = C(1, {{0, 0}, {10, 0}}), B = C(1, {{11, 0}, {20, 0}});
    struct Case {
        const char* what;
        std::vector<Curve> in;
        double gap;
        int merge;
        std::string want;
    };
    const Case cases[] = {
        {"merged: A's last point dropped at the junction", {A, B}, 2, 1, "1:(0,0)(11,0)(20,0) "},
        {"kept apart, ordered along the chain", {A, B}, 2, 0, "1:(0,0)(10,0) 1:(11,0)(20,0) "},
        {"gap too wide", {A, B}, 0.5, 1, "1:(11,0)(20,0) 1:(0,0)(10,0) "},
        {"other crafts never join", {A, C(2, {{11, 0}, {20, 0}})}, 2, 1, "2:(11,0)(20,0) 1:(0,0)(10,0) "},
        {"nor with a gap that takes any distance", {A, C(2, {{11, 0}, {20, 0}})}, INFINITY, 1,
         "2:(11,0)(20,0) 1:(0,0)(10,0) "},
        {"nor with the largest gap", {A, C(2, {{11, 0}, {20, 0}})}, DBL_MAX, 1, "2:(11,0)(20,0) 1:(0,0)(10,0) "},
        {"a gap that takes any distance joins the same craft", {A, C(1, {{500, 0}, {600, 0}})}, INFINITY, 0,
         "1:(0,0)(10,0) 1:(500,0)(600,0) "},
        {"B reversed: A joins at the tail reversed", {A, C(1, {{20, 0}, {11, 0}})}, 2, 1, "1:(20,0)(10,0)(0,0) "},
        {"P2 seeds, P1 wins the tie, P3 follows",
         {C(1, {{0, 0}, {10, 0}}), C(1, {{20, 0}, {30, 0}}), C(1, {{10, 0}, {20, 0}})}, 0, 1,
         "1:(0,0)(10,0)(20,0)(30,0) "},
        {"a closed curve gets nothing attached",
         {C(1, {{0, 0}, {1, 0}}), C(1, {{0, 0}, {1, 0}, {1, 1}, {0, 0}})}, 2, 1,
         "1:(0,0)(1,0)(1,1)(0,0) 1:(0,0)(1,0) "},
        {"an empty curve is dropped", {A, C(1, {}), B}, 2, 1, "1:(0,0)(11,0)(20,0) "},
        {"one curve stays as it is", {C(1, {})}, 2, 1, "1: "},
    };
    for (const Case& c : cases) EXPECT_EQ(Chain(c.in, c.gap, c.merge), c.want) << c.what;
}

TEST(CombineChains, OnlyTheFirstCandidatesOfTheRemainingListAreSearched) {
    // 1,002 curves besides the seed; the seed's only match is the last (position 1,001).
    std::vector<Curve> ordered;
    for (int i = 0; i < 1001; ++i) ordered.push_back(C(1, {{1000.0 + 10 * i, 500}, {1001.0 + 10 * i, 500}}));
    ordered.push_back(C(1, {{-5, 0}, {-1, 0}}));  // position 1,001 of the remaining list
    ordered.push_back(C(1, {{0, 0}, {3, 0}}));    // the seed (last)
    CMyArray<Curve> curves;
    for (auto& c : ordered) curves.Add(c);
    C_CAD_Pretreat::Combine<2>(nullptr, curves, 1000, 1.5, 0, 1);
    ASSERT_GT(curves.GetSize(), 0);
    EXPECT_EQ(Text(curves).substr(0, 14), "1:(0,0)(3,0) 1") << "the seed's chain ends without it";
    // With a wider window it joins.
    CMyArray<Curve> again;
    for (auto& c : ordered) again.Add(c);
    C_CAD_Pretreat::Combine<2>(nullptr, again, 1001, 1.5, 0, 1);
    EXPECT_EQ(Text(again).substr(0, 21), "1:(-5,0)(0,0)(3,0) 1:");
}

// The step rule as first written: sort all 4 distances of every remaining
// curve (stable) and take the first.
int PickBySort(const CMyArray<double>& distances, int remaining) {
    std::vector<double> all(4 * static_cast<size_t>(remaining), DBL_MAX);
    for (int i = 0; i < distances.GetSize(); ++i) all[i] = distances[i];
    std::vector<int> order(all.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return all[a] < all[b]; });
    return order[0];
}

TEST(CombineChains, TheScanPicksWhatTheSortPicks) {
    const zr_test::TestSeed replay(20261219u, 500);
    std::mt19937 rng(replay.Seed());
    for (int round = 0; round < replay.Count(); ++round) {
        // Points on a coarse grid, so equal distances are common.
        std::uniform_int_distribution<int> coord(0, 6), craft(0, 2), len(1, 3), count(2, 40);
        CMyArray<Curve> a;
        const int n = count(rng);
        for (int i = 0; i < n; ++i) {
            Curve c;
            c.iCraft = craft(rng);
            const int k = len(rng);
            for (int j = 0; j < k; ++j) c.cPoints.Add(CMyPoint<2>(coord(rng), coord(rng)));
            a.Add(c);
        }
        CMyArray<Curve> b = a;
        const int window = 1 + round % 7;
        C_CAD_Pretreat::CombineWith(&C_CAD_Pretreat::PickSmallest, nullptr, a, window, 1.0, 0, round % 2);
        C_CAD_Pretreat::CombineWith(&PickBySort, nullptr, b, window, 1.0, 0, round % 2);
        ASSERT_EQ(Text(a), Text(b)) << "round " << round;
    }
}

}  // namespace

namespace {

// FNV-1a over the bytes of a drawing's curves (craft, count, points).
uint64_t HashDrawing(uint64_t h, const tZR_DrawConvDll_Drawing* d) {
    auto mix = [&h](const void* p, size_t bytes) {
        for (size_t i = 0; i < bytes; ++i) h = (h ^ static_cast<const unsigned char*>(p)[i]) * 1099511628211ull;
    };
    for (int i = 0; d != nullptr && i < d->nCurveCount; ++i) {
        const tZR_DrawConvDll_Curve& c = d->pCurveList[i];
        mix(&c.iCraft, sizeof c.iCraft);
        mix(&c.nPointCount, sizeof c.nPointCount);
        mix(c.pfPosList, 2 * sizeof(double) * static_cast<size_t>(c.nPointCount));
    }
    return h;
}

// Points 1 apart along straight runs and arcs of 20 to 60 points meeting at
// corners (shape 0), or one smooth wave 0.1 apart that stays one section
// (shape 1). The engine's raw outputs are mapped by hand, so the points are
// the same with every standard library.
std::vector<double> SeededCurve(int n, int shape) {
    std::vector<double> out;
    if (shape == 1) {
        for (int i = 0; i < n; ++i) out.push_back(0.1 * i), out.push_back(20 * std::sin(0.001 * i));
        return out;
    }
    std::mt19937 rng(20261229);
    auto unit = [&rng] { return static_cast<double>(rng()) / 4294967296.0; };
    double x = 0, y = 0, heading = 0;
    out.push_back(x), out.push_back(y);
    while (static_cast<int>(out.size() / 2) < n) {
        const int len = 20 + static_cast<int>(rng() % 41);
        const double turn = rng() % 2 ? (unit() < 0.5 ? -1.0 : 1.0) / (20 + 380 * unit()) : 0.0;
        for (int k = 0; k < len && static_cast<int>(out.size() / 2) < n; ++k) {
            heading += turn;
            x += std::cos(heading), y += std::sin(heading);
            out.push_back(x), out.push_back(y);
        }
        heading += (unit() < 0.5 ? -1 : 1) * (20 + 100 * unit()) * M_PI / 180;
    }
    return out;
}

}  // namespace

// The sections, smoothed points and directions of seeded curves, bit for
// bit as the pretreatment gave them before its division and smoothing
// record were made linear in the points.
class PretreatRecorded : public WorkFolderTest {
protected:
    void TearDown() override {
        ZR_DrawConvDll_DeInit();
        WorkFolderTest::TearDown();
    }
};

TEST_F(PretreatRecorded, SectionsSmoothingAndDirectionsAsBefore) {
    ASSERT_EQ(ZR_DrawConvDll_Init(), 1);
    struct Case {
        int n, shape, smooth;
        int sections;
        uint64_t hash;
    };
    const Case cases[] = {
        {1500, 0, 0, 38, 0x994f2136bd81bbdcull},
        {1500, 0, 1, 38, 0xdfae15959aff2954ull},
        {3000, 1, 1, 1, 0x6e5d08a23337641eull},
    };
    for (const Case& c : cases) {
        std::vector<double> points = SeededCurve(c.n, c.shape);
        const tZR_DrawConvDll_Curve curve{3, c.n, points.data()};
        const tZR_DrawConvDll_Drawing* dirs = nullptr;
        const tZR_DrawConvDll_Drawing* out = ZR_DrawConvDll_Pretreat(&curve, 0.01, c.smooth, &dirs);
        ASSERT_NE(out, nullptr);
        ASSERT_NE(dirs, nullptr);
        const uint64_t hash = HashDrawing(HashDrawing(1469598103934665603ull, out), dirs);
        EXPECT_EQ(out->nCurveCount, c.sections) << c.n << " points, shape " << c.shape;
        EXPECT_EQ(dirs->nCurveCount, c.sections);
        EXPECT_EQ(hash, c.hash) << c.n << " points, shape " << c.shape << ", smoothing " << c.smooth;
    }
}

namespace {

class PretreatShortCurves : public WorkFolderTest {
protected:
    void SetUp() override {
        WorkFolderTest::SetUp();
        ASSERT_EQ(ZR_DrawConvDll_Init(), 1);
    }
    void TearDown() override {
        ZR_DrawConvDll_DeInit();
        WorkFolderTest::TearDown();
    }
};

std::u16string ReportText() { return static_cast<const WCHAR*>(CVCDumpMessage::m_cErrorMsg); }

// Ten points from (x0, y0) along the unit vector (ux, uy), spacing apart.
std::vector<double> ShortLine(double spacing, double ux = 0.6, double uy = 0.8, double x0 = 3, double y0 = -2) {
    std::vector<double> p;
    for (int i = 0; i < 10; ++i) p.insert(p.end(), {x0 + ux * spacing * i, y0 + uy * spacing * i});
    return p;
}

// Sixty points on the circle of radius 5 around the origin, spacing apart.
std::vector<double> ShortArc(double spacing) {
    std::vector<double> p;
    for (int i = 0; i < 60; ++i) p.insert(p.end(), {5 * std::cos(i * spacing / 5), 5 * std::sin(i * spacing / 5)});
    return p;
}

}  // namespace

// Straight and gently curved runs whose points lie a tenth of a millimetre or
// less apart are one section: every line error, smoothed or not, directions
// or not. The smoothed points stay within the smoothing's error, and the
// directions run along the curve with line time as length.
TEST_F(PretreatShortCurves, StraightAndGentlyCurvedRunsAtSmallSpacingsAreOneSection) {
    struct Shape {
        const char* what;
        std::vector<double> points;
        bool arc;
        double ux, uy;  // a line's direction
    };
    std::vector<Shape> shapes;
    for (double spacing : {0.01, 0.05, 0.1, 0.5}) {
        shapes.push_back({"slanted line", ShortLine(spacing), false, 0.6, 0.8});
        shapes.push_back({"line along x from the origin", ShortLine(spacing, 1, 0, 0, 0), false, 1, 0});
    }
    shapes.push_back({"arc of radius 5", ShortArc(0.1), true, 0, 0});
    for (Shape& s : shapes) {
        const int n = static_cast<int>(s.points.size() / 2);
        const double spacing = std::hypot(s.points[2] - s.points[0], s.points[3] - s.points[1]);
        for (double error : {0.001, 0.01, 0.1}) {
            for (int smooth : {0, 1}) {
                for (bool directions : {false, true}) {
                    const std::string what = std::string(s.what) + " at spacing " + std::to_string(spacing) +
                                             ", error " + std::to_string(error) + ", smoothing " +
                                             std::to_string(smooth) + ", directions " + std::to_string(directions);
                    const tZR_DrawConvDll_Curve curve{5, n, s.points.data()};
                    const tZR_DrawConvDll_Drawing* dirs = nullptr;
                    const tZR_DrawConvDll_Drawing* out = nullptr;
                    try {
                        out = ZR_DrawConvDll_Pretreat(&curve, error, smooth, directions ? &dirs : nullptr);
                    } catch (const CMy_Assert_Exception&) {
                        ADD_FAILURE() << what << ": " << CVCDumpMessage::m_cErrorMsg.ToUtf8();
                        continue;
                    }
                    ASSERT_NE(out, nullptr) << what;
                    ASSERT_EQ(out->nCurveCount, 1) << what;
                    const tZR_DrawConvDll_Curve& c = out->pCurveList[0];
                    ASSERT_EQ(c.nPointCount, n) << what;
                    EXPECT_EQ(c.iCraft, 5) << what;
                    const double within = smooth == 1 ? std::max(error, 0.01) : 0.0;
                    for (int i = 0; i < n; ++i)
                        ASSERT_LE(std::hypot(c.pfPosList[2 * i] - s.points[2 * i],
                                             c.pfPosList[2 * i + 1] - s.points[2 * i + 1]),
                                  within)
                            << what << ", point " << i;
                    if (!directions) continue;
                    ASSERT_NE(dirs, nullptr) << what;
                    ASSERT_EQ(dirs->nCurveCount, 1) << what;
                    ASSERT_EQ(dirs->pCurveList[0].nPointCount, n) << what;
                    for (int i = 0; i < n; ++i) {
                        const double* d = dirs->pCurveList[0].pfPosList + 2 * i;
                        double tx = s.ux, ty = s.uy;
                        if (s.arc) {
                            const double a = std::atan2(s.points[2 * i + 1], s.points[2 * i]);
                            tx = -std::sin(a), ty = std::cos(a);
                        }
                        // Smoothing may turn an arc's directions by a little
                        // (the points move within the error); a line stays.
                        const double turn = s.arc && smooth == 1 ? 0.2 * spacing : 1e-9;
                        EXPECT_NEAR(std::hypot(d[0], d[1]), 1, 1e-3) << what << ", point " << i;
                        EXPECT_NEAR(d[0] * ty - d[1] * tx, 0, turn) << what << ", point " << i;
                        EXPECT_GT(d[0] * tx + d[1] * ty, 0) << what << ", point " << i;
                    }
                }
            }
        }
    }
}

// Points closer than 1e-4 are where AxisLink refuses: the outline for the
// directions reports the close pair, and smoothing drops points, which the
// pretreatment reports. Without either the curve is one section as it came.
TEST_F(PretreatShortCurves, PointsCloserThanTheOutlinesLimitAreRefusedWhereAnOutlineIsBuilt) {
    std::vector<double> points = ShortLine(5e-5);
    const tZR_DrawConvDll_Curve curve{5, 10, points.data()};
    const tZR_DrawConvDll_Drawing* out = ZR_DrawConvDll_Pretreat(&curve, 0.01, 0, nullptr);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->nCurveCount, 1);
    EXPECT_EQ(std::vector<double>(out->pCurveList[0].pfPosList, out->pCurveList[0].pfPosList + 20), points);
    const tZR_DrawConvDll_Drawing* dirs = nullptr;
    EXPECT_THROW(ZR_DrawConvDll_Pretreat(&curve, 0.01, 0, &dirs), CMy_Assert_Exception);
    EXPECT_NE(ReportText().find(u"GetOutLineParameterFromPoints"), std::u16string::npos);
    EXPECT_NE(ReportText().find(u"< 1e-4"), std::u16string::npos);
    EXPECT_THROW(ZR_DrawConvDll_Pretreat(&curve, 0.01, 1, nullptr), CMy_Assert_Exception);
    EXPECT_NE(ReportText().find(u"smoothing changed the point count"), std::u16string::npos);
}
