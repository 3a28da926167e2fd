/*
 * Checks both thinning functions on small lists whose surviving points can be worked out by hand,
 * including inputs that must fail. Rarefying is also run on noisy sine curves, where no expected
 * list is written down. There the output is matched against the input to recover which points were
 * deleted, and their distance to the replacing chord is measured.
 */
#include "planning/points/pointthinning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "planning/core/emxowned.h"
#include "planning/core/failuretext_testhelper.h"
#include "planning/points/linedistance.h"

namespace {

std::vector<double> Flags(const CEmxReal& k) { return std::vector<double>(k.Data(), k.Data() + k.Numel()); }

}  // namespace

TEST(ReduceClosePoint, KeepsFirstAndLastAndComparesWithTheLastKept) {
    const int xy[2] = {1, 2};
    const DimIndexList both{xy, 2}, none{nullptr, 0};
    struct Case {
        // Coordinates are stored as x, y pairs, which is the column order of a 2 x N matrix, so N
        // is half the length.
        std::vector<double> pts;  // 2-D points
        DimIndexList idx;
        std::vector<double> keep;
    } cases[] = {
        {{5, 5}, both, {1}},
        {{1, 1, 1, 1}, both, {1, 1}},                                // equal pair: both stay
        {{0, 0, 1, 0, 1 + 5e-5, 0}, both, {1, 0, 1}},                // P3 near a far P2
        {{0, 0, 5e-5, 0, 6e-5, 0}, both, {1, 0, 1}},                 // a = 1 keeps P1
        {{0, 0, 0.6e-4, 0, 1.2e-4, 0, 1.8e-4, 0, 5, 0}, both, {1, 0, 1, 0, 1}},
        {{0, 0, 1, 1, 2, 2, 3, 3}, none, {1, 0, 0, 1}},              // no axes: only the ends
        {{0, 0, 1e-4, 0, 1, 0}, both, {1, 1, 1}},                    // exactly 1e-4 keeps
    };
    for (const Case& c : cases) {
        const int N = static_cast<int>(c.pts.size() / 2);
        CEmxReal P(2, N), out, keep;
        P.Assign(2, N, c.pts.data());
        ReduceClosePoint(P.Get(), c.idx, out.Get(), keep.Get());
        EXPECT_EQ(Flags(keep), c.keep) << c.pts.size();
        int k = 0;
        for (int i = 0; i < N; ++i)
            if (c.keep[i]) {
                // The output is compacted, so k counts output columns separately from the source
                // index i.
                EXPECT_EQ(out.At(0, k), P.At(0, i));
                ++k;
            }
        EXPECT_EQ(out.Cols(), k);
    }
    CEmxReal empty(2, 0), out, keep, P(2, 2);
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] { ReduceClosePoint(empty.Get(), both, out.Get(), keep.Get()); }),
                           "Index exceeds"));
    // With two rows, 0 and 3 are the nearest values outside the range. The row check runs before a
    // position is read, so the contents of P do not matter.
    for (const int bad : {0, 3}) {
        const int dims[1] = {bad};
        EXPECT_TRUE(StartsWith(PlanningFailureText([&] {
            ReduceClosePoint(P.Get(), DimIndexList{dims, 1}, out.Get(), keep.Get());
        }), "Index exceeds")) << bad;
    }
    // A distance with a NaN is not below the limit, so both points are kept and the failure comes
    // from the self-check on the copied columns.
    CEmxReal withNaN(2, 2, {std::nan(""), 0, 1, 1});
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] { ReduceClosePoint(withNaN.Get(), both, out.Get(), keep.Get()); }),
                           "Assertion failed."));
}

TEST(RarefyPositionPoint, RunsWithinTheChordError) {
    CEmxReal P(2, 5, {0, 0, 1, 0, 2, 0, 3, 1, 4, 2}), out;
    // The chord from (0,0) to (3,1) misses (1,0) by about 0.32, so the first run ends at (2,0).
    // From there (3,1) lies on the chord to (4,2) and is deleted.
    RarefyPositionPoint(P.Get(), 0.1, out.Get());
    EXPECT_TRUE(out.SameAs(CEmxReal(2, 3, {0, 0, 2, 0, 4, 2})));
    // Collinear: the ends. Negative error: nothing deleted. Exactly at the error: deletable.
    CEmxReal L(2, 4, {0, 0, 1, 1, 2, 2, 3, 3});
    RarefyPositionPoint(L.Get(), 1e-12, out.Get());
    EXPECT_EQ(out.Cols(), 2);
    // Even a distance of 0 is above -1, so each run closes before it has an inner point to delete.
    RarefyPositionPoint(P.Get(), -1.0, out.Get());
    EXPECT_TRUE(out.SameAs(P));
    // The middle point lies exactly 0.5 above the chord, so the limit 0.5 deletes it and the next
    // smaller double keeps it.
    CEmxReal E(2, 3, {0, 0, 1, 0.5, 2, 0});
    RarefyPositionPoint(E.Get(), 0.5, out.Get());
    EXPECT_EQ(out.Cols(), 2);
    RarefyPositionPoint(E.Get(), std::nextafter(0.5, 0.0), out.Get());
    EXPECT_EQ(out.Cols(), 3);
    CEmxReal two(2, 2, {0, 0, 1, 1});
    RarefyPositionPoint(two.Get(), 10, out.Get());
    EXPECT_TRUE(out.SameAs(two));
    CEmxReal empty(2, 0);
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] { RarefyPositionPoint(empty.Get(), 1, out.Get()); }), "Index"));
}

TEST(RarefyPositionPoint, EveryDeletedPointLiesWithinItsReplacingChord) {
    // The fixed seed makes the curves the same on each run; sizes go from 50 to 240 points,
    // alternating between two and three rows.
    std::mt19937 gen(5489);
    std::normal_distribution<double> noise(0, 0.01);
    for (int trial = 0; trial < 20; ++trial) {
        const int N = 50 + trial * 10, D = 2 + trial % 2;
        CEmxReal P(D, N), out;
        for (int i = 0; i < N; ++i)
            for (int r = 0; r < D; ++r) P.At(r, i) = std::sin(0.05 * i * (r + 1)) * 3 + noise(gen);
        const double err = 0.02;
        RarefyPositionPoint(P.Get(), err, out.Get());
        // Walk the kept points (a subsequence of P) and measure the deleted ones.
        int k = 0;
        for (int i = 0; i < N; ++i) {
            bool kept = k < out.Cols();
            // Exact equality is enough to recognise a kept point, because columns are copied
            // without arithmetic.
            for (int r = 0; kept && r < D; ++r) kept = out.At(r, k) == P.At(r, i);
            if (kept) {
                ++k;
                continue;
            }
            // A deleted point needs a kept neighbour on both sides; these two checks also keep the
            // column accesses below in range.
            ASSERT_GT(k, 0);
            ASSERT_LT(k, out.Cols());
            EXPECT_LE(GetDistanceFormPointAndLine(&out.At(0, k - 1), &out.At(0, k), &P.At(0, i), D), err)
                << trial << " point " << i;
        }
        // Output columns left unmatched would mean that the result is not a subsequence of the
        // input.
        EXPECT_EQ(k, out.Cols());
    }
}
