/*
 * Runs the sectioning of planar point lists on shapes whose sections are known beforehand, then
 * probes the limits on tolerance and coordinate size. Results are read as pairs of 1-based start
 * and end points, one column per section. Refusals are recognised by the text of the failed
 * assertion.
 */
#include "axislink/planning/points/sectioning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "axislink/planning/core/emxowned.h"
#include "axislink/planning/core/failuretext_testhelper.h"
#include "axislink/planning/core/planningstate_testhelper.h"

namespace {

using Fresh = PlanningStateFixture;

const int kXY[2] = {1, 2};
const DimIndexList kBoth{kXY, 2};

// A new planning state for each call keeps one list from influencing the next. The pairs come back
// flattened, so {1, 8, 8, 15} means the sections 1..8 and 8..15.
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
    // An empty list still yields one section, whose end 0 lies before its start.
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
    // The first value is just under the 0.001 that the other calls use successfully.
    for (double tol : {0.0009, std::nan("")}) {
        EXPECT_TRUE(StartsWith(PlanningFailureText([&] {
            DivPositionPointSectionWithOutLineError(&f.sd, P.Get(), tol, kBoth, out.Get());
        }), "Assertion failed.")) << tol;
    }
    CEmxReal big(2, 2, {1e20, 0, 1, 0});
    DivPositionPointSectionWithOutLineError(&f.sd, big.Get(), 0.001, kBoth, out.Get());
    EXPECT_EQ(out.Cols(), 1);
    // One representable step above 1e20 is refused, while 1e20 itself was accepted.
    big[0] = std::nextafter(1e20, 1e21);
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] {
        DivPositionPointSectionWithOutLineError(&f.sd, big.Get(), 0.001, kBoth, out.Get());
    }), "Assertion failed."));
}
