/*
 * Checks the generator and PlanningRand against known outputs of the reference sequence, and
 * checks that equally initialised states stay in step and restart together.
 */
#include "axislink/planning/core/planningstate.h"

#include <gtest/gtest.h>

#include <memory>

TEST(PlanningState, GeneratorSeededWith5489GivesTheReferenceSequence) {
    auto st = std::make_unique<PlanningState>();
    PlanningStateInitialize(st.get());
    EXPECT_EQ(st->generator(), 3499211612u);
    EXPECT_EQ(st->rootTableFilled, 0);
}

TEST(PlanningState, StatesInitialisedAlikeDrawAlikeAndDrawsLieInsideTheOpenInterval) {
    auto a = std::make_unique<PlanningState>();
    auto b = std::make_unique<PlanningState>();
    PlanningStateInitialize(a.get());
    PlanningStateInitialize(b.get());
    for (int i = 0; i < 1000; ++i) {
        const double x = PlanningRand(a.get());
        ASSERT_EQ(x, PlanningRand(b.get()));
        ASSERT_GT(x, 0.0);
        ASSERT_LT(x, 1.0);
    }
    // Re-initialising restarts the sequence.
    PlanningStateInitialize(a.get());
    // Both states are 1000 draws on, so b is restarted too; otherwise its next value would be its
    // 1001st.
    PlanningStateInitialize(b.get());
    const double first = PlanningRand(a.get());
    EXPECT_EQ(first, PlanningRand(b.get()));
    // The first draw from the two first outputs of the reference sequence.
    const double expected = ((3499211612u >> 5) * 67108864.0 + (581869302u >> 6)) / 9007199254740992.0;
    // Exact equality holds because the divisor is 2^53: dividing by it and multiplying by 2^-53
    // give the same double, here about 0.8147.
    EXPECT_EQ(first, expected);
}
