/*
 * Exercises the per-thread state record, the parallel loop that has to leave its caller's record
 * alone, and the replaceable tick counter behind the clock. PlanningThreadStateGet gives the
 * record of the thread that calls it, so the setup test collects the other records by running code
 * on the team's members. Expected draws come from a freshly seeded generator.
 */
#include "planning/search/threadstate.h"

#include <gtest/gtest.h>

#include "planning/search/loopthreads_testhelper.h"
#include <omp.h>

#include <map>
#include <mutex>
#include <random>
#include <set>

#include "planning/core/failuretext_testhelper.h"
#include "planning/core/workerteam.h"

namespace {

// The first draw of a generator seeded like the records (0 means 5489).
double FirstDraw(uint32_t seed) {
    PlanningState s;
    PlanningStateInitialize(&s);
    s.generator.seed(seed == 0 ? 5489u : seed);
    return PlanningRand(&s);
}

// The old count is read in the initialiser list, before the body changes it, and the destructor
// restores it even when a failed ASSERT returns early from a test.
struct ThreadCount {
    explicit ThreadCount(int n) : old(omp_get_max_threads()) { omp_set_num_threads(n); }
    ~ThreadCount() { omp_set_num_threads(old); }
    int old;
};

}  // namespace

TEST(PlanningThreadState, SetUpWithFourThreadsSeedsCallerZeroAndWorkersTwoToFour) {
    ThreadCount tc(4);
    // Cleared first, so that the later check for 1.0 shows that the setup wrote the caller's flag.
    PlanningThreadStateGet().DisplayFlag = 0;
    PlanningThreadSetUp();
    // The records of the worker team's members, who run the parallel loops.
    std::mutex mu;
    std::map<int, PlanningThreadState*> byMember;
    struct Ctx {
        std::mutex* mu;
        std::map<int, PlanningThreadState*>* byMember;
    } ctx{&mu, &byMember};
    PlanningTeamEach(
        4,
        [](void* c, int t) {
            Ctx& x = *static_cast<Ctx*>(c);
            // The members may insert at the same time, which std::map does not allow unguarded.
            std::lock_guard<std::mutex> l(*x.mu);
            (*x.byMember)[t] = &PlanningThreadStateGet();
        },
        &ctx);
    ASSERT_EQ(byMember.size(), 4u);
    EXPECT_EQ(byMember[0], &PlanningThreadStateGet());
    std::set<uint32_t> seeds;
    for (auto& [t, s] : byMember) {
        seeds.insert(s->Seed);
        EXPECT_EQ(s->GeneratorMethod, 7);
        EXPECT_EQ(s->DisplayFlag, 1.0);
        EXPECT_FALSE(s->TimerFrequencyRead);
        // The record's generator starts from its seed (0: from 5489).
        PlanningState copy;
        // A draw advances the generator, so it is made on a copy and the record keeps its
        // position.
        copy.generator = s->State.generator;
        EXPECT_EQ(PlanningRand(&copy), FirstDraw(s->Seed)) << "member " << t;
    }
    EXPECT_EQ(seeds, (std::set<uint32_t>{0, 2, 3, 4}));
    EXPECT_EQ(PlanningThreadStateGet().Seed, 0u);
}

TEST(PlanningThreadState, ReseedTakesWholeThirtyTwoBitValuesOnly) {
    PlanningThreadReseed(4294967295.0);
    EXPECT_EQ(PlanningThreadStateGet().Seed, 4294967295u);
    PlanningThreadReseed(0);
    EXPECT_EQ(PlanningThreadRand(), FirstDraw(0));
    // The largest accepted seed is 2^32 - 1 = 4294967295, so 4294967296 is the first whole number
    // too large.
    for (double bad : {-1.0, 4294967296.0, 2.5, std::nan("")}) {
        std::string err;
        EXPECT_TRUE(RaisesReport([&] { PlanningThreadReseed(bad); }, &err)) << bad;
        EXPECT_NE(err.find("overflow"), std::string::npos) << err;
    }
}

TEST(PlanningThreadState, CallerGeneratorReadsTheSameAfterARegionAsBefore) {
    ThreadCount tc(4);
    PlanningThreadReseed(77);
    PlanningThreadStateGet().State.Local_UserVectors.SetMatrixData(CEmxReal(1, 1, {5.0}));
    const PlanningGenerator before = PlanningThreadStateGet().State.generator;
    // If the caller runs iterations itself, its seed 77 becomes one of 1000 to 1007 until the loop
    // puts its record back.
    SearchParallelFor(8, [](int i) {
        PlanningThreadReseed(1000 + i);
        PlanningThreadRand();
        PlanningThreadStateGet().State.Local_UserVectors.SetMatrixData(CEmxReal(1, 1, {double(i)}));
        PlanningThreadStateGet().DisplayFlag = 3;
    });
    EXPECT_EQ(PlanningThreadStateGet().State.generator, before);
    EXPECT_EQ(PlanningThreadStateGet().Seed, 77u);
    EXPECT_NE(PlanningThreadStateGet().DisplayFlag, 3);
    EXPECT_EQ(PlanningThreadStateGet().State.Local_UserVectors.data()[0], 5.0);
}

TEST(PlanningThreadState, ParallelForVisitsEveryIndexOnceAndRaisesTheFirstFailure) {
    for (int threads : {1, 3, 8}) {
        ThreadCount tc(threads);
        // 37 is a multiple of neither 3 nor 8, so the threads cannot all get equal shares.
        std::vector<int> hits(37, 0);
        SearchParallelFor(37, [&](int i) { hits[i]++; });
        EXPECT_EQ(hits, std::vector<int>(37, 1));
        int zero = 0;
        SearchParallelFor(0, [&](int) { zero++; });
        EXPECT_EQ(zero, 0);
        EXPECT_THROW(SearchParallelFor(10,
                                       [](int i) {
                                           // Indexes 4 to 9 throw, and the exception has to reach
                                           // the calling thread still as an int.
                                           if (i >= 4) throw i;
                                       }),
                     int);
    }
}

namespace {
int64_t g_Ticks = 0;
int64_t FakeCounter() { return g_Ticks; }
}  // namespace

TEST(PlanningThreadState, ClockReadsTheReplaceableCounterAtTenMegahertz) {
    SetSearchCounterForTest(FakeCounter);
    g_Ticks = 35000001;
    // 35000001 ticks / 1e7 per second = 3.5000001 s, so the last single tick must survive the
    // conversion.
    EXPECT_DOUBLE_EQ(SearchSecondsNow(), 3.5000001);
    SetSearchCounterForTest(nullptr);
    const double a = SearchSecondsNow();
    EXPECT_GT(a, 0.0);
    EXPECT_EQ(SearchCounterFrequency(), 1e7);
}
