/*
 * Runs the job pool with counting jobs and checks how many workers start, that a job is processed
 * once and then finished, and that no job stays queued. Most tests build a local pool and fix the
 * processor count before SetThreadRunCount, which reads it only on the first call, so results
 * don't depend on the machine. Jobs report into a shared Tally, whose finished count tells the
 * test thread when it may read the results.
 */
#include "basekit/threads/parjobpool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/threadtest_testhelper.h"
#include "platform/win/handle.h"

namespace {

struct Tally {
    std::atomic<int> inside{0}, maxInside{0}, finished{0};
    std::mutex m;
    std::set<int> threads;
};

struct CountingJob final : CParForJobBase {
    Tally* tally = nullptr;
    std::atomic<int> processed{0}, finishedCalls{0};
    // Not atomic: the test thread reads it only after seeing the finished count that FinishJob
    // raises last.
    int processedBeforeFinish = 0;
    void ProcessJob() override {
        int now = ++tally->inside;
        int prev = tally->maxInside.load();
        // A failed exchange reloads prev, so the loop ends once this thread's count is stored or
        // another thread has stored one at least as large.
        while (now > prev && !tally->maxInside.compare_exchange_weak(prev, now)) {}
        {
            std::lock_guard<std::mutex> g(tally->m);
            tally->threads.insert(static_cast<int>(GetCurrentThreadId()));
        }
        ++processed;
        --tally->inside;
    }
    void FinishJob() override {
        processedBeforeFinish = processed.load();
        ++finishedCalls;
        // Must stay the last step: once the count is complete, the test may read and destroy the
        // jobs.
        ++tally->finished;
    }
};

TEST(ParJobPool, WorkerCountRule) {
    EXPECT_EQ(CParForMutiThreadProcess::WorkerCountFor(8, 2), 6);
    EXPECT_EQ(CParForMutiThreadProcess::WorkerCountFor(8, 8), 1);
    // 8 - 20 = -12 is raised to 1, so a large reserve still leaves one worker.
    EXPECT_EQ(CParForMutiThreadProcess::WorkerCountFor(8, 20), 1);
    CParForMutiThreadProcess pool;
    pool.SetProcessorCountForTest(8);
    pool.SetThreadRunCount(2, 0);
    EXPECT_EQ(pool.GetWorkerCount(), 6);
    EXPECT_NO_THROW(pool.SetThreadRunCount(2, 0));
    EXPECT_THROW(pool.SetThreadRunCount(3, 0), CMy_Assert_Exception);
    EXPECT_THROW(pool.SetThreadRunCount(2, 1), CMy_Assert_Exception);
    for (int s = 0; s < 6; ++s) EXPECT_EQ(CParForMutiThreadProcess::BeParForPoolThread(pool.GetThreadIDOfTaskSlot(s)), 1);
    EXPECT_EQ(CParForMutiThreadProcess::BeParForPoolThread(static_cast<int>(GetCurrentThreadId())), 0);
}

TEST(ParJobPool, HundredJobsOnFourWorkers) {
    CParForMutiThreadProcess pool;
    pool.SetProcessorCountForTest(4);
    pool.SetThreadRunCount(0, 0);
    Tally tally;
    // Sized once and never grown, because the pool keeps the address of each job.
    std::vector<CountingJob> jobs(100);
    for (auto& j : jobs) {
        j.tally = &tally;
        pool.AppendJob(&j);
    }
    ASSERT_TRUE(WaitUntil([&] { return tally.finished.load() == 100; }));
    for (auto& j : jobs) {
        EXPECT_EQ(j.processed.load(), 1);
        EXPECT_EQ(j.finishedCalls.load(), 1);
        EXPECT_EQ(j.processedBeforeFinish, 1);
    }
    EXPECT_LE(tally.maxInside.load(), 4);
    EXPECT_LE(tally.threads.size(), 4u);
}

// Appending right when the only worker ends its pass (it found the list
// empty but is still marked busy) never leaves a job behind.
TEST(ParJobPool, AppendWhileFinishingNeverStrandsAJob) {
    CParForMutiThreadProcess pool;
    pool.SetProcessorCountForTest(1);
    pool.SetThreadRunCount(0, 0);
    Tally tally;
    const int kJobs = 20000;
    std::vector<CountingJob> jobs(kJobs);
    for (int i = 0; i < kJobs; ++i) {
        jobs[i].tally = &tally;
        pool.AppendJob(&jobs[i]);
        // Spin (no sleep) so that the next append lands in the pass's tail.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // Job i brings the count to i + 1. The worker may then still be ending its pass, which is
        // when the next append arrives.
        while (tally.finished.load() <= i && std::chrono::steady_clock::now() < end) {}
        ASSERT_EQ(tally.finished.load(), i + 1) << "stranded at " << i;
    }
}

TEST(ParJobPool, JobsBeforeTheStartRunAfterIt) {
    CParForMutiThreadProcess pool;
    pool.SetProcessorCountForTest(2);
    Tally tally;
    std::vector<CountingJob> jobs(5);
    for (auto& j : jobs) {
        j.tally = &tally;
        pool.AppendJob(&j);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(tally.finished.load(), 0);
    // With 2 workers and 5 waiting jobs, two passes are queued; each keeps taking jobs until the
    // list is empty.
    pool.SetThreadRunCount(0, 0);
    EXPECT_TRUE(WaitUntil([&] { return tally.finished.load() == 5; }));
}

TEST(ParJobPool, ProcessPoolIsOne) {
    EXPECT_EQ(CParForMutiThreadProcess::GetObjectW(), CParForMutiThreadProcess::GetObjectW());
}

}  // namespace
