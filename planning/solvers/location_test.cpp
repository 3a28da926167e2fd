/*
 * Checks the list search and the function search on inputs small enough to work out by hand, and
 * checks that empty ranges fail with the expected message. The failure tests capture stderr before
 * the throwing call and compare only the start of the text, so whatever follows the message is
 * free to vary.
 */
#include "planning/solvers/location.h"

#include <gtest/gtest.h>

#include <cmath>

#include "basekit/hooks/vcdumpmessage.h"

TEST(FastLocationFromIncValList, PlacesValuesLikeTheCountOfElementsAtOrBelowThem) {
    const double l3[] = {1, 2, 3};
    const double l4[] = {1, 2, 2, 3};
    const double l1[] = {5};
    const double l5[] = {1, 2, 3, 4, 5};
    struct Case {
        const double* list;
        int n;
        double val;
        double loc;
    };
    // NaN gives 1 because comparisons with it are false: high drops to 2, low stays 1 and neither
    // end test applies. For 2 in {1, 2, 2, 3} the first mid is 3, which holds 2, so the last equal
    // element is found.
    const Case cases[] = {{l3, 3, 0.5, 0}, {l3, 3, 1, 1},  {l3, 3, 1.5, 1}, {l3, 3, 2.5, 2}, {l3, 3, 3, 3},
                          {l3, 3, 7, 3},   {l4, 4, 2, 3},  {l1, 1, 4, 0},   {l1, 1, 5, 1},   {l1, 1, 6, 1},
                          {l3, 3, NAN, 1}, {l5, 5, 2.5, 2}, {l5, 5, 4.5, 4}};
    for (const Case& c : cases) EXPECT_EQ(FastLocationFromIncValList(c.list, c.n, c.val), c.loc) << c.val;
}

TEST(FastLocationFromIncValList, EmptyListFailsWithTheIndexError) {
    testing::internal::CaptureStderr();
    EXPECT_THROW(FastLocationFromIncValList(nullptr, 0, 1.0), CMy_Assert_Exception);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Index exceeds array dimensions. Index value 1 exceeds valid range [1-0]", 0), 0u) << err;
}

TEST(FastLocationFromIncFunctionVal, FindsTheLargestQualifyingIndexWithFewEvaluations) {
    struct Case {
        double a, b, c, index, value;
    };
    // The objective is the index itself, so the answer is the largest integer not above c. For 1
    // to 10 with c = 0.5 the midpoints 6, 4, 3 and 2 are too large, then so is the low end, which
    // gives index 0.
    const Case cases[] = {{1, 10, 5.5, 5, 5}, {1, 10, 0.5, 0, -INFINITY}, {1, 10, 10, 10, 10}, {1, 2, 2, 2, 2},
                          {1, 2, 1, 1, 1},    {1, 2, 0, 0, -INFINITY},    {1, 1000, 637.2, 637, 637}};
    for (const Case& c : cases) {
        int evaluations = 0;
        // No range here contains -1, so a missing keep() would show in the comparison with the
        // index.
        double candidate = 0, kept = -1;
        auto r = FastLocationFromIncFunctionVal(
            [&](double i) {
                ++evaluations;
                candidate = i;
                return i;
            },
            [&] { kept = candidate; }, c.a, c.b, c.c);
        EXPECT_EQ(r.index, c.index) << c.c;
        EXPECT_EQ(r.value, c.value) << c.c;
        if (r.value != -INFINITY) {
            EXPECT_EQ(kept, r.index);  // the result data are those of the found index
        }
        // For 1 to 10 the bound is 4 + 2 = 6 evaluations.
        EXPECT_LE(evaluations, std::ceil(std::log2(c.b - c.a)) + 2) << c.c;
    }
}

TEST(FastLocationFromIncFunctionVal, EmptyRangeFailsBeforeAnyEvaluation) {
    // Equal ends, reversed ends and NaN; a check written as b <= a would let the NaN through.
    for (double b : {1.0, 0.0, static_cast<double>(NAN)}) {
        int evaluations = 0;
        testing::internal::CaptureStderr();
        EXPECT_THROW(FastLocationFromIncFunctionVal(
                         [&](double) {
                             ++evaluations;
                             return 0.0;
                         },
                         [] {}, 1.0, b, 0.0),
                     CMy_Assert_Exception);
        EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("Assertion failed.", 0), 0u);
        EXPECT_EQ(evaluations, 0);
    }
}
