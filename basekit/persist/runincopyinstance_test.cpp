// The background saver in a child made by fork(): the parent's worker thread
// does not exist there, so the child neither joins nor waits for it, and
// the child's jobs run on a worker of its own.
#include "basekit/persist/runincopyinstance.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "basekit/threads/signalwaitapp_testhelper.h"
#include "basekit/threads/threadtest_testhelper.h"
#include "testsupport/addresslimit.h"

namespace {

// A job: counts its runs, records its thread, then waits while its gate is shut.
struct CProbeJob : CRunInCopyInstanceNewThread_CallBack {
    CProbeJob(std::atomic<int>& r, std::atomic<pid_t>& t, const std::atomic<int>& g)
        : runs(&r), tid(&t), gateOpen(&g) {}
    std::atomic<int>* runs;
    std::atomic<pid_t>* tid;
    const std::atomic<int>* gateOpen;
    int RunCallBack() override {
        tid->store(::gettid(), std::memory_order_release);
        while (gateOpen->load(std::memory_order_acquire) == 0) ::usleep(1000);
        runs->fetch_add(1);
        return 1;
    }
};

// A job: throws (not the assertion report) while throws is above 0 and
// counts it down, else counts its runs and returns 7.
struct CThrowingJob : CRunInCopyInstanceNewThread_CallBack {
    CThrowingJob(std::atomic<int>& t, std::atomic<int>& r) : throws(&t), runs(&r) {}
    std::atomic<int>* throws;
    std::atomic<int>* runs;
    int RunCallBack() override {
        if (throws->fetch_sub(1) > 0) throw std::runtime_error("the job failed");
        runs->fetch_add(1);
        return 7;
    }
};

}  // namespace

// The worker ended before the fork, its thread not joined yet (the next
// job joins it): the child's job must not join the parent's thread.
TEST(BackgroundSaver, AForkedChildNeverJoinsTheParentsEndedWorker) {
    CRunInCopyInstanceNewThread<CProbeJob> saver;
    std::atomic<int> runs{0}, open{1};
    std::atomic<pid_t> tid{0};
    CProbeJob job(runs, tid, open);
    saver.Append_Job(job, 2);
    ASSERT_TRUE(WaitUntil([&] { return saver.IsThreadRunning() == 0 && tid.load() != 0 && ThreadGone(tid.load()); }));

    const int status = RunChildBounded([&] {
        FlushThreadStackCache();
        saver.Append_Job(job, 2);
        saver.WaitThreadEnd();
        ::_exit(runs.load() == 2 ? 0 : 2);
    });
    ASSERT_NE(status, -1) << "the child waited for the parent's worker";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}

// The worker still runs a job at the fork: in the child that job is the
// parent's (the parent finishes it); the child's job runs on a worker of the
// child's own and the child's wait ends.
TEST(BackgroundSaver, AForkedChildRunsItsJobsWhileTheParentsWorkerRuns) {
    CRunInCopyInstanceNewThread<CProbeJob> saver;
    std::atomic<int> runs{0}, gate{0}, open{1};
    std::atomic<pid_t> tid{0};
    CProbeJob held(runs, tid, gate);
    saver.Append_Job(held, 2);
    ASSERT_TRUE(WaitUntil([&] { return tid.load() != 0; }));

    const int status = RunChildBounded([&] {
        CProbeJob own(runs, tid, open);
        saver.Append_Job(own, 2);
        saver.WaitThreadEnd();
        ::_exit(runs.load() == 1 ? 0 : 2);
    }, 10);
    gate = 1;
    saver.WaitThreadEnd();
    EXPECT_EQ(runs.load(), 1);
    ASSERT_NE(status, -1) << "the child's job never ran or its wait never ended";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}

// A thread of the parent waits for the worker at the fork, and its wait holds
// the saver's lock of the worker's handle for as long: in the child, which
// has no such thread, the saver's job, its wait and its delete still end.
TEST(BackgroundSaver, AForkedChildUsesTheSaverAParentThreadWaitsFor) {
    auto* saver = new CRunInCopyInstanceNewThread<CProbeJob>;
    std::atomic<int> runs{0}, gate{0}, open{1};
    std::atomic<pid_t> tid{0}, waiterTid{0};
    CProbeJob held(runs, tid, gate);
    saver->Append_Job(held, 2);
    ASSERT_TRUE(WaitUntil([&] { return tid.load() != 0; }));
    std::thread waiter([&] {
        waiterTid = ::gettid();
        saver->WaitThreadEnd();
    });
    const bool waiting = WaitUntil([&] { return waiterTid.load() != 0 && SleepsInFutex(waiterTid.load()); });

    const int status = waiting ? RunChildBounded([&] {
        CProbeJob own(runs, tid, open);
        saver->Append_Job(own, 2);
        saver->WaitThreadEnd();
        if (runs.load() != 1) ::_exit(2);
        delete saver;
        ::_exit(0);
    }, 10) : -2;
    gate = 1;
    waiter.join();
    delete saver;
    EXPECT_EQ(runs.load(), 1);
    ASSERT_NE(status, -2) << "the parent's thread never waited for the worker";
    ASSERT_NE(status, -1) << "the child waited for the lock the parent's thread held";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}

// The worker starts with the asynchronous signals blocked: an application
// that waits for SIGUSR1 and SIGTERM on its main thread while a save runs
// gets them through its wait, not on the saver's thread.
TEST(BackgroundSaver, TheWorkerLeavesTheApplicationsSignalsToItsWait) {
    const zrtest::SignalWaitOutcome outcome = zrtest::RunSignalWaitingApplication([] {
        static std::atomic<int> runs{0}, shut{0};
        static std::atomic<pid_t> tid{0};
        static CRunInCopyInstanceNewThread<CProbeJob> saver;  // its job waits for good
        CProbeJob held(runs, tid, shut);
        saver.Append_Job(held, 2);
        return WaitUntil([] { return tid.load() != 0; });
    });
    EXPECT_TRUE(outcome.takers.empty()) << ::testing::PrintToString(outcome.takers);
    EXPECT_EQ(outcome.failure, "");
}

// No thread can be started, so the job runs on the caller's thread, and it
// throws: the exception reaches the caller, and the saver is not left marked
// running, so the next save runs (here on a thread again).
TEST(BackgroundSaver, AJobThatThrowsOnTheCallersThreadLeavesTheNextSaveToRun) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#endif
    const int status = RunChildBounded([] {
        // Never deleted: the child ends with _exit.
        auto* saver = new CRunInCopyInstanceNewThread<CThrowingJob>;
        std::atomic<int> throws{1}, runs{0};
        CThrowingJob job(throws, runs);
        FlushThreadStackCache();
        bool thrown = false;
        {
            zrtest::AddressLimit limit(128u << 10);
            if (!limit.set()) ::_exit(2);
            try {
                saver->Append_Job(job, 2);
            } catch (const std::runtime_error&) {
                thrown = true;
            }
        }
        if (!thrown) ::_exit(3);  // ran on a thread after all, or the exception was lost
        saver->Append_Job(job, 2);
        if (!WaitUntil([&] { return runs.load() == 1; })) ::_exit(4);
        saver->WaitThreadEnd();
        ::_exit(saver->GetLastResult() == 7 ? 0 : 5);
    });
    ASSERT_NE(status, -1) << "the child hung";
    ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
    EXPECT_NE(WEXITSTATUS(status), 2) << "no address limit could be set";
    EXPECT_NE(WEXITSTATUS(status), 3) << "the job's exception did not reach the caller";
    EXPECT_NE(WEXITSTATUS(status), 4) << "the save after the thrown job never ran";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
