#include "planning/points/straighten.h"

#include <gtest/gtest.h>

#include <cmath>

#include "planning/core/failuretext_testhelper.h"
#include "planning/core/planningstate_testhelper.h"

namespace {

using Fresh = PlanningStateFixture;

const int kXY[2] = {1, 2};
const DimIndexList kBoth{kXY, 2};

// Points 1 … 10 along x (spacing step), 10 … 20 up along y: a right-angle corner at point 10.
CEmxReal Corner(double step) {
    CEmxReal P(2, 20);
    for (int i = 0; i < 20; ++i) {
        P.At(0, i) = (i < 10 ? i : 9) * step;
        P.At(1, i) = (i < 10 ? 0 : i - 9) * step;
    }
    return P;
}

CEmxReal Straightened(const CEmxReal& P, double tune) {
    Fresh f;
    CEmxReal out;
    StraightenPosListFromError(&f.sd, P.Get(), 0.01, tune, kBoth, out);
    return out;
}

}  // namespace

TEST(Straighten, EvenlySpacedLists) {
    EXPECT_EQ(EvenlySpaced(0, 0.5, 1.5).size(), 4u);
    EXPECT_EQ(EvenlySpaced(0, 0.5, 1.4).size(), 3u);
    EXPECT_TRUE(EvenlySpaced(0, 0.5, -1).empty());
    const std::vector<double> down = EvenlySpaced(1, -0.1, 0.7);
    ASSERT_EQ(down.size(), 4u);
    EXPECT_EQ(down.back(), 0.7);
    EXPECT_TRUE(std::isnan(EvenlySpaced(0, 1, std::nan(""))[0]));
    // 3 * 0.1 lands a rounding step past 0.3: the end is kept, as 0.3 itself.
    const std::vector<double> up = EvenlySpaced(0, 0.1, 0.3);
    ASSERT_EQ(up.size(), 4u);
    EXPECT_EQ(up.back(), 0.3);
    EXPECT_TRUE(EvenlySpaced(0, 0, 1).empty());
}

TEST(Straighten, ChecksAndTrivialLists) {
    Fresh f;
    CEmxReal out;
    const CEmxReal two(2, 2, {0, 0, 1, 1});
    EXPECT_TRUE(Straightened(two, 0.001).SameAs(two));
    // Two points of one row come back too; three need two rows.
    const CEmxReal row(1, 2, {0, 1});
    EXPECT_TRUE(Straightened(row, 0.001).SameAs(row));
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] {
        StraightenPosListFromError(&f.sd, CEmxReal(1, 3, {0, 1, 2}).Get(), 0.001, 0.001, kBoth, out);
    }), "Index exceeds array dimensions. Index value 2 exceeds valid range [1-1]"));
    for (double tune : {0.000999, std::nan("")})
        EXPECT_TRUE(StartsWith(PlanningFailureText([&] {
            StraightenPosListFromError(&f.sd, Corner(1).Get(), 0.001, tune, kBoth, out);
        }), "Assertion failed.")) << tune;
    CEmxReal big(2, 2, {1e20, 0, 0, 0});
    StraightenPosListFromError(&f.sd, big.Get(), 0.001, 0.001, kBoth, out);
    big[0] = std::nextafter(1e20, 1e21);
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] {
        StraightenPosListFromError(&f.sd, big.Get(), 0.001, 0.001, kBoth, out);
    }), "Assertion failed."));
    // One final section (a straight line): the points come back.
    CEmxReal line(2, 12);
    for (int i = 0; i < 12; ++i) line.At(0, i) = i, line.At(1, i) = 0.5 * i;
    const CEmxReal r = Straightened(line, 0.001);
    ASSERT_EQ(r.Cols(), 12);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(r[i], line[i]);
}

TEST(Straighten, CornerGetsSamplesAndShortSectionsKeepTheirPoints) {
    const CEmxReal P = Corner(1.0);
    const CEmxReal r = Straightened(P, 0.001);  // h = 0.008, far below the spacing
    ASSERT_GT(r.Cols(), 20);
    ASSERT_LE(r.Cols(), 19 + 5 + 6);
    for (int i = 0; i < 9; ++i)
        for (int d = 0; d < 2; ++d) EXPECT_EQ(r.At(d, i), P.At(d, i));
    for (int i = 0; i < 10; ++i)
        for (int d = 0; d < 2; ++d) EXPECT_EQ(r.At(d, r.Cols() - 10 + i), P.At(d, 10 + i));
    // The junction (point 10) appears once, as section 2's first head sample.
    int atCorner = 0;
    for (int c = 0; c < r.Cols(); ++c) atCorner += std::hypot(r.At(0, c) - 9, r.At(1, c)) < 1e-9;
    EXPECT_EQ(atCorner, 1);
    // h = 8 longer than the sections' outlines: no samples at all; every
    // point, the junction once, is kept.
    const CEmxReal s = Straightened(P, 1.0);
    EXPECT_TRUE(s.SameAs(P));
}
