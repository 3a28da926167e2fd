#include "axislink/mathpack/planningbracket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Runs body in two threads, each opening `rounds` brackets, and counts how
// many threads were ever inside at once.
int MostInsideAtOnce(int rounds) {
    std::atomic<int> inside{0}, most{0};
    auto worker = [&] {
        for (int k = 0; k < rounds; ++k) {
            PlanningLibraryBracket bracket;
            const int now = ++inside;
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::yield();
            --inside;
        }
    };
    std::thread a(worker), b(worker);
    a.join();
    b.join();
    return most.load();
}

}  // namespace

TEST(PlanningLibraryBracketTest, BracketsOnTwoThreadsNeverOverlap) { EXPECT_EQ(MostInsideAtOnce(20), 1); }

TEST(PlanningLibraryBracketTest, ABracketInsideABracketOnOneThreadOpens) {
    PlanningLibraryBracket outer;
    PlanningLibraryBracket inner;
    EXPECT_NE(inner.SD()->pd, outer.SD()->pd);
}
