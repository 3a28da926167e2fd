#include "planning/points/outlineinfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "planning/core/emxowned.h"
#include "planning/core/failuretext_testhelper.h"
#include "planning/core/planningstate_testhelper.h"

namespace {
using Fresh = PlanningStateFixture;
}  // namespace

TEST(OutlineInformation, TimesAreCheckedBeforeTheOutlineIsBuilt) {
    Fresh f;
    CEmxReal P(2, 3, {0, 0, 1, 1, 2, 0}), out;
    CEmxReal good(1, 3, {0, 1, 2});
    GetOutLineInformationFromPosAndTime(&f.sd, P.Get(), good.Get(), out.Get());
    EXPECT_EQ(out.Rows(), 13);
    EXPECT_EQ(out.Cols(), 2);
    for (const CEmxReal& t : {CEmxReal(1, 3, {0, 1, 1}), CEmxReal(1, 3, {0.5, 1, 2}), CEmxReal(1, 2, {0, 1}),
                              CEmxReal(1, 0)}) {
        EXPECT_TRUE(StartsWith(PlanningFailureText([&] {
            GetOutLineInformationFromPosAndTime(&f.sd, P.Get(), t.Get(), out.Get());
        }), "Assertion failed."));
    }
    // No points and no times.
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] {
        GetOutLineInformationFromPosAndTime(&f.sd, CEmxReal(2, 0).Get(), CEmxReal(1, 0).Get(), out.Get());
    }), "Assertion failed."));
}

TEST(OutlineInformation, ClosePairsEmptyTheOutline) {
    Fresh f;
    const int xy[2] = {1, 2};
    int pair[2];
    CEmxReal out;
    CEmxReal close(2, 3, {0, 0, 5e-5, 0, 1, 1});
    GetOutLineInformationFromPos(&f.sd, close.Get(), DimIndexList{xy, 2}, out.Get(), pair);
    EXPECT_EQ(pair[0], 1);
    EXPECT_EQ(pair[1], 2);
    EXPECT_EQ(out.Rows(), 0);
    EXPECT_EQ(out.Cols(), 0);
    CEmxReal apart(2, 3, {0, 0, 1e-4, 0, 1, 1});
    GetOutLineInformationFromPos(&f.sd, apart.Get(), DimIndexList{xy, 2}, out.Get(), pair);
    EXPECT_EQ(pair[0], -1);
    EXPECT_EQ(out.Cols(), 2);
    CEmxReal twoClose(2, 2, {0, 0, 5e-5, 0});
    GetOutLineInformationFromPos(&f.sd, twoClose.Get(), DimIndexList{xy, 2}, out.Get(), pair);
    EXPECT_EQ(pair[0], -1);
}

// Refitting a list that grows between the fits (points inserted between
// others, the others unchanged) with one memo gives the outline of a fit
// without it, bit for bit, on every fit; so does a fit of another list that
// shares no window with the kept ones and one with a moved point.
TEST(OutlineInformation, KeptWindowEstimatesGiveTheOutlineOfAFreshFit) {
    Fresh f;
    std::vector<double> t{0, 1, 2, 3, 4, 5, 6, 7, 8};
    auto at = [](double s) { return std::vector<double>{std::cos(0.7 * s), std::sin(0.4 * s) * s, 0.1 * s * s}; };
    VelAccMemo memo;
    for (int round = 0; round < 5; ++round) {
        CEmxReal P(3, static_cast<int>(t.size())), T(1, static_cast<int>(t.size()));
        for (size_t k = 0; k < t.size(); ++k) {
            const std::vector<double> p = at(t[k]);
            for (int r = 0; r < 3; ++r) P.At(r, static_cast<int>(k)) = p[r];
            T[static_cast<int>(k)] = t[k];
        }
        if (round == 4) P.At(1, 5) += 1e-9;  // a moved point: its windows are fitted again
        CEmxReal plain, kept;
        GetOutLineInformationFromPosAndTime(&f.sd, P.Get(), T.Get(), plain.Get());
        GetOutLineInformationFromPosAndTime(&f.sd, P.Get(), T.Get(), kept.Get(), &memo);
        ASSERT_EQ(kept.Rows(), plain.Rows());
        ASSERT_EQ(kept.Cols(), plain.Cols());
        for (int i = 0; i < plain.Numel(); ++i) ASSERT_EQ(kept[i], plain[i]) << "round " << round << ", entry " << i;
        // Insert points between some of the present ones (at one end, in the
        // middle, near the other end).
        std::vector<double> next;
        for (size_t k = 0; k < t.size(); ++k) {
            next.push_back(t[k]);
            if (k + 1 < t.size() && (k == 0 || k == t.size() / 2 || k + 2 == t.size()))
                next.push_back(0.5 * (t[k] + t[k + 1]));
        }
        t = next;
    }
}

// A memo that grows past its first table (hundreds of windows) still finds
// every kept estimate: the refit of the long list equals the plain fit.
TEST(OutlineInformation, AMemoOfManyWindowsFindsThemAll) {
    Fresh f;
    const int n = 1500;
    CEmxReal P(2, n), T(1, n);
    for (int k = 0; k < n; ++k) {
        const double s = 0.01 * k + 1e-4 * (k % 7);
        T[k] = s;
        P.At(0, k) = std::cos(s);
        P.At(1, k) = std::sin(3 * s);
    }
    VelAccMemo memo;
    CEmxReal plain, first, again;
    GetOutLineInformationFromPosAndTime(&f.sd, P.Get(), T.Get(), plain.Get());
    GetOutLineInformationFromPosAndTime(&f.sd, P.Get(), T.Get(), first.Get(), &memo);
    GetOutLineInformationFromPosAndTime(&f.sd, P.Get(), T.Get(), again.Get(), &memo);
    ASSERT_EQ(again.Numel(), plain.Numel());
    EXPECT_EQ(std::memcmp(first.Data(), plain.Data(), sizeof(double) * plain.Numel()), 0);
    EXPECT_EQ(std::memcmp(again.Data(), plain.Data(), sizeof(double) * plain.Numel()), 0);
}
