#include "planning/core/planningstate.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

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
    PlanningStateInitialize(b.get());
    const double first = PlanningRand(a.get());
    EXPECT_EQ(first, PlanningRand(b.get()));
    // The first draw from the two first outputs of the reference sequence.
    const double expected = ((3499211612u >> 5) * 67108864.0 + (581869302u >> 6)) / 9007199254740992.0;
    EXPECT_EQ(first, expected);
}

// The lazily made generator gives std::mt19937's values: after seeds (0,
// the default, large ones), for runs of draws that end on either side of
// the twist's parts (227, 397, 623) and of whole blocks, through discard,
// and from copies taken part way; equality follows the values to come.
TEST(PlanningGenerator, DrawsTheValuesOfStdMt19937) {
    for (uint32_t seed : {0u, 1u, 5489u, 123456789u, 4294967295u}) {
        for (int first : {0, 1, 5, 226, 227, 228, 396, 397, 398, 622, 623, 624, 625, 1247, 1248, 1300}) {
            std::mt19937 ref(seed);
            PlanningGenerator ours(seed);
            for (int i = 0; i < first; ++i) ASSERT_EQ(ours(), ref()) << seed << ", draw " << i;
            PlanningGenerator copy = ours;
            EXPECT_TRUE(copy == ours);
            ours.discard(3);
            ref.discard(3);
            EXPECT_FALSE(copy == ours);
            for (int i = 0; i < 700; ++i) ASSERT_EQ(ours(), ref()) << seed << ", after " << first << " + " << i;
            std::mt19937 ref2(seed);
            ref2.discard(static_cast<unsigned long long>(first));
            // Assigned over a generator whose words are all made (other values).
            PlanningGenerator assigned(seed + 1);
            assigned.discard(1300);
            assigned = copy;
            std::mt19937 ref3 = ref2;
            for (int i = 0; i < 30; ++i) ASSERT_EQ(copy(), ref2()) << seed << ", copy after " << first;
            for (int i = 0; i < 1300; ++i) ASSERT_EQ(assigned(), ref3()) << seed << ", assigned after " << first;
        }
    }
    // Reseeding part way through a block starts afresh.
    PlanningGenerator g(7);
    g.discard(300);
    g.seed(5489u);
    std::mt19937 ref(5489u);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(g(), ref());
    EXPECT_TRUE(PlanningGenerator() == PlanningGenerator(5489u));
}

// A small seed's word 396 is kept by the process once a generator made it:
// the generators seeded with it later (made from the kept word) give the
// same values as the first one and as std::mt19937, drawn in short runs and
// across blocks, compare equal to one made the long way, and seeds beyond
// the table still make every word themselves.
TEST(PlanningGenerator, SeedsWithAKeptWordDrawTheSameValues) {
    const uint32_t seeds[] = {99991u, 100000u, 100009u, (1u << 17) - 1, 1u << 17};
    for (uint32_t seed : seeds) {
        std::vector<uint32_t> ref(2000);
        std::mt19937 r(seed);
        for (uint32_t& v : ref) v = r();
        for (int round = 0; round < 3; ++round) {  // round 0 may make the word, 1 and 2 take it
            PlanningGenerator g(seed);
            const PlanningGenerator fresh = g;  // nothing drawn yet
            for (int i = 0; i < 2000; ++i) ASSERT_EQ(g(), ref[i]) << seed << ", round " << round << ", draw " << i;
            for (int first : {0, 3, 230, 400, 700}) {  // copies over a generator with every word made
                PlanningGenerator part(seed);
                part.discard(static_cast<unsigned long long>(first));
                PlanningGenerator other(7);
                other.discard(1300);
                other = part;
                for (int i = first; i < 2000; ++i) ASSERT_EQ(other(), ref[i]) << seed << ", copy after " << first;
            }
            PlanningGenerator h(seed);
            EXPECT_TRUE(h == fresh) << seed;
            h.discard(5);
            PlanningGenerator k(seed);
            for (int i = 0; i < 5; ++i) k();
            EXPECT_TRUE(h == k) << seed;
            EXPECT_FALSE(h == fresh) << seed;
        }
    }
    // A reseed part way through a block with a kept word.
    PlanningGenerator g(100000u);
    g.discard(500);
    g.seed(99991u);
    std::mt19937 ref(99991u);
    for (int i = 0; i < 1300; ++i) ASSERT_EQ(g(), ref()) << i;
}
