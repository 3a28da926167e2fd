#include "planning/points/sectioning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "planning/core/emxowned.h"
#include "planning/core/failuretext_testhelper.h"
#include "planning/core/planningstate_testhelper.h"

namespace {

using Fresh = PlanningStateFixture;

const int kXY[2] = {1, 2};
const DimIndexList kBoth{kXY, 2};

std::vector<double> Sections(const CEmxReal& P, double tol) {
    Fresh f;
    CEmxReal out;
    DivPositionPointSectionWithOutLineError(&f.sd, P.Get(), tol, kBoth, out.Get());
    EXPECT_EQ(out.Rows(), 2);
    return std::vector<double>(out.Data(), out.Data() + out.Numel());
}

}  // namespace

TEST(Sectioning, StraightShortAndCornerLists) {
    CEmxReal line(2, 12);
    for (int i = 0; i < 12; ++i) line.At(0, i) = i * 0.5, line.At(1, i) = i * 0.25;
    const CEmxReal copy = line;
    EXPECT_EQ(Sections(line, 0.001), (std::vector<double>{1, 12}));
    EXPECT_TRUE(line.SameAs(copy));
    EXPECT_EQ(Sections(CEmxReal(2, 2, {0, 0, 1, 1}), 0.001), (std::vector<double>{1, 2}));
    EXPECT_EQ(Sections(CEmxReal(2, 0), 0.001), (std::vector<double>{1, 0}));
    // Two straight runs of 8 points meeting at a right angle at point 8.
    CEmxReal corner(2, 15);
    for (int i = 0; i < 15; ++i) {
        corner.At(0, i) = i < 8 ? i : 7;
        corner.At(1, i) = i < 8 ? 0 : i - 7;
    }
    EXPECT_EQ(Sections(corner, 0.001), (std::vector<double>{1, 8, 8, 15}));
}

TEST(Sectioning, RefusedTolerancesAndMagnitudes) {
    Fresh f;
    CEmxReal P(2, 3, {0, 0, 1, 0, 2, 0}), out;
    for (double tol : {0.0009, std::nan("")}) {
        EXPECT_TRUE(StartsWith(PlanningFailureText([&] {
            DivPositionPointSectionWithOutLineError(&f.sd, P.Get(), tol, kBoth, out.Get());
        }), "Assertion failed.")) << tol;
    }
    // Dimension numbers outside 1 ... D are refused before any point is read.
    for (const int bad : {0, 3}) {
        const int dims[2] = {1, bad};
        EXPECT_TRUE(StartsWith(PlanningFailureText([&] {
            DivPositionPointSectionWithOutLineError(&f.sd, P.Get(), 0.001, DimIndexList{dims, 2}, out.Get());
        }), "Index exceeds array dimensions. Index value " + std::to_string(bad) + " exceeds valid range [1-2]")) << bad;
    }
    CEmxReal big(2, 2, {1e20, 0, 1, 0});
    DivPositionPointSectionWithOutLineError(&f.sd, big.Get(), 0.001, kBoth, out.Get());
    EXPECT_EQ(out.Cols(), 1);
    big[0] = std::nextafter(1e20, 1e21);
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] {
        DivPositionPointSectionWithOutLineError(&f.sd, big.Get(), 0.001, kBoth, out.Get());
    }), "Assertion failed."));
}

namespace {

// n points 1 apart along straight runs and arcs of 20 to 60 points that meet
// at corners of 20 to 120 degrees. The engine's raw outputs are mapped by
// hand, so the list is the same with every standard library.
CEmxReal CornerCurve(int n, uint32_t seed) {
    std::mt19937 rng(seed);
    auto unit = [&rng] { return static_cast<double>(rng()) / 4294967296.0; };
    CEmxReal P(2, n);
    double x = 0, y = 0, heading = 0;
    int i = 0;
    P.At(0, 0) = x, P.At(1, 0) = y;
    while (++i < n) {
        const int len = 20 + static_cast<int>(rng() % 41);
        const double turn = rng() % 2 ? (unit() < 0.5 ? -1.0 : 1.0) / (20 + 380 * unit()) : 0.0;
        for (int k = 0; k < len && i < n; ++k, ++i) {
            heading += turn;
            x += std::cos(heading), y += std::sin(heading);
            P.At(0, i) = x, P.At(1, i) = y;
        }
        if (i >= n) break;
        --i;
        heading += (unit() < 0.5 ? -1 : 1) * (20 + 100 * unit()) * M_PI / 180;
    }
    return P;
}

}  // namespace

// Each restart after a cut clears only the times written since the last one:
// over a list of many cuts the sections are those the division gave when it
// cleared the whole row.
TEST(Sectioning, ManyCutsAsRecorded) {
    const CEmxReal P = CornerCurve(2000, 20261229);
    const std::vector<double> bounds = {
        1,    21,   75,   131,  172,  229,  285,  339,  382,  404,  434,  477,  522,  542,  563,  603,  641,  687,
        738,  797,  841,  885,  929,  965,  1003, 1023, 1081, 1118, 1158, 1179, 1199, 1251, 1301, 1335, 1385, 1438,
        1460, 1497, 1535, 1567, 1623, 1650, 1698, 1719, 1753, 1794, 1842, 1884, 1934, 1982, 2000};
    std::vector<double> expected;
    for (size_t s = 0; s + 1 < bounds.size(); ++s) {
        expected.push_back(bounds[s]);
        expected.push_back(bounds[s + 1]);
    }
    EXPECT_EQ(Sections(P, 0.01), expected);
}
