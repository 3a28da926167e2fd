/*
 * Checks the in-place orthonormalisation on random and degenerate columns, then the batch lookup
 * of line length by line time. Expected values are worked out by hand or from a copy of the input
 * taken before the call, and failures are recognised by the start of their message.
 */
#include "planning/solvers/orth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "planning/core/emxowned.h"
#include "planning/core/failuretext_testhelper.h"
#include "planning/solvers/linelenbatch.h"

TEST(Orthogonalisation, RandomGroupsBecomeOrthonormal) {
    std::mt19937 gen(5489);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int trial = 0; trial < 50; ++trial) {
        CEmxReal T(3, 6), orig;
        for (int i = 0; i < T.Numel(); ++i) T[i] = u(gen);
        orig = T;
        // The two groups share no column. With a shared one, the second group would rewrite a
        // result of the first, and checking both after the call would no longer hold.
        CEmxReal groups[2] = {CEmxReal(1, 3, {2, 5, 1}), CEmxReal(1, 2, {6, 3})};
        const emxArray_real_T* lists[2] = {groups[0].Get(), groups[1].Get()};
        OrthVecctor(T.Get(), lists, 2);
        // The same columns as in the lists, in the same order, but counted from 0 for At.
        const int g0[3] = {1, 4, 0}, g1[2] = {5, 2};
        auto check = [&](const int* g, int L) {
            for (int a = 0; a < L; ++a)
                for (int b = 0; b < L; ++b) {
                    double d = 0;
                    for (int r = 0; r < 3; ++r) d += T.At(r, g[a]) * T.At(r, g[b]);
                    EXPECT_NEAR(d, a == b ? 1.0 : 0.0, 1e-12);
                }
            // The first direction kept.
            const double n = std::sqrt(orig.At(0, g[0]) * orig.At(0, g[0]) + orig.At(1, g[0]) * orig.At(1, g[0]) +
                                       orig.At(2, g[0]) * orig.At(2, g[0]));
            // Tighter than the bound on the dot products: the first column is only divided by its
            // norm, while later ones also carry the rounding of the subtractions.
            for (int r = 0; r < 3; ++r) EXPECT_NEAR(T.At(r, g[0]), orig.At(r, g[0]) / n, 1e-15);
        };
        check(g0, 3);
        check(g1, 2);
        // Column 4 (index 3) is in no group: unchanged bit for bit.
        EXPECT_EQ(memcmp(&T.At(0, 3), &orig.At(0, 3), 3 * sizeof(double)), 0);
    }
}

// Column 2 is zero, so its division is 0/0. Column 3 is already orthogonal to column 1, yet turns
// NaN through its dot product with column 2. Column 4 is in a group of its own and stays finite: 5
// / (5√3) = 1/√3.
TEST(Orthogonalisation, ZeroVectorsAndBadIndices) {
    CEmxReal T(3, 4, {1, 0, 0, 0, 0, 0, 0, 1, 0, 5, 5, 5});
    CEmxReal groups[2] = {CEmxReal(1, 3, {1, 2, 3}), CEmxReal(1, 1, {4})};
    const emxArray_real_T* lists[2] = {groups[0].Get(), groups[1].Get()};
    OrthVecctor(T.Get(), lists, 2);
    EXPECT_EQ(T.At(0, 0), 1.0);
    EXPECT_TRUE(std::isnan(T.At(0, 1)));
    EXPECT_TRUE(std::isnan(T.At(1, 2)));
    EXPECT_NEAR(T.At(0, 3), 1 / std::sqrt(3.0), 1e-15);
    // An index K + 1 in the second group: the index error, the first group written.
    CEmxReal U(3, 2, {2, 0, 0, 0, 3, 0});
    CEmxReal bad[2] = {CEmxReal(1, 1, {1}), CEmxReal(1, 1, {3})};
    const emxArray_real_T* badLists[2] = {bad[0].Get(), bad[1].Get()};
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] { OrthVecctor(U.Get(), badLists, 2); }), "Index exceeds"));
    EXPECT_EQ(U.At(0, 0), 1.0);
    // Column 2 is named by neither list and keeps its length of 3.
    EXPECT_EQ(U.At(1, 1), 3.0);
}

TEST(LineLengthsBatch, LengthsAtTimes) {
    // One dimension, two sections: p = u over [0, 1], then p = 1 + 2u over [0, 1] (ends at line time 2).
    CEmxReal o(7, 2, {1, 0, 0, 0, 0, 1, 0, 2, 0, 0, 0, 0, 2, 1});
    // Time 1.5 is u = 0.5 in the second section, so 1 + 2 · 0.5 = 2. The position only rises from
    // 0, so the length equals it.
    CEmxReal t(1, 4, {0, 0.5, 1.5, 2}), len;
    LineLenFromLineTimeBatch(o.Get(), t.Get(), len.Get());
    ASSERT_EQ(len.Cols(), 4);
    const double expect[4] = {0, 0.5, 2, 3};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(len[i], expect[i], 1e-9) << i;
    CEmxReal empty(1, 0);
    // len still holds four values from the call before and must come back empty.
    LineLenFromLineTimeBatch(o.Get(), empty.Get(), len.Get());
    EXPECT_EQ(len.Numel(), 0);
    CEmxReal neg(1, 1, {-0.001});
    EXPECT_TRUE(StartsWith(PlanningFailureText([&] { LineLenFromLineTimeBatch(o.Get(), neg.Get(), len.Get()); }),
                           "Assertion failed."));
}
