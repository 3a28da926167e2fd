// Single- and multi-worker task queues, thread and fiber forms.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/queuetask_muti.h"
#include "basekit/threads/queuetask_single.h"
#include "basekit/threads/threadtest_testhelper.h"
#include "platform/win/handle.h"
#include "testsupport/childprocess.h"

namespace {

// A queue whose handler can be held at a gate; the stop hook can open it.
class GateQueue final : public CQueueTask_Single_Thread {
public:
    ~GateQueue() { ReleaseSubClass_CQueueTask_Single_Thread(); }
    void SetTaskPoriorityBase(int) override {}

    std::mutex mutex;
    std::vector<int> ran;
    std::atomic<int> preEnds{0};
    std::atomic<bool> open{true};
    std::atomic<bool> openOnPreEnd{true};
    std::atomic<int> running{-1};
    std::atomic<int> afterGateMs{0};
    // The task whose handler stops its own queue, waiting (-1: none), and
    // the stops that returned.
    std::atomic<int> stopsItselfAt{-1};
    std::atomic<int> selfStopsReturned{0};

    std::vector<int> Ran() {
        std::lock_guard<std::mutex> lock(mutex);
        return ran;
    }

protected:
    void OnProcessQueueTask(int id, void*) override {
        running = id;
        WaitUntil([&] { return open.load(); }, 10000);
        Sleep(static_cast<DWORD>(afterGateMs.load()));
        {
            std::lock_guard<std::mutex> lock(mutex);
            ran.push_back(id);
        }
        if (id == stopsItselfAt) {
            TerminateAllDelayProcess(1);
            ++selfStopsReturned;
        }
        running = -1;
    }
    void OnPreEndProcessQueueTask() override {
        ++preEnds;
        if (openOnPreEnd) open = true;
    }
};

}  // namespace

TEST(SingleQueue, IdleQueueAnswersAndStopsWithoutHook) {
    GateQueue queue;
    int id = 77;
    EXPECT_EQ(queue.GetCurRunDelayProcess(&id), 0);
    EXPECT_EQ(id, 77);
    EXPECT_EQ(queue.GetDelayProcessFifoCount(), 0);
    queue.TerminateAllDelayProcess(1);
    EXPECT_EQ(queue.preEnds, 0);
    EXPECT_THROW(queue.GetQueueTaskIDThreadID(), CMy_Assert_Exception);
}

// Appended before the worker starts: busy + 1 waiting = 2; while it runs: 1; after: 0.
TEST(SingleQueue, CountFollowsOneTaskAndStartLetsQueuedTasksRun) {
    GateQueue queue;
    queue.open = false;
    ASSERT_EQ(queue.AddNewDelayProcess(5, 0, nullptr), 1);
    int id = -1;
    EXPECT_EQ(queue.GetCurRunDelayProcess(&id), 1);
    EXPECT_EQ(id, 5);
    EXPECT_EQ(queue.GetDelayProcessFifoCount(), 2);
    queue.Init(0, 0);
    ASSERT_TRUE(WaitUntil([&] { return queue.running == 5; }));
    EXPECT_EQ(queue.GetDelayProcessFifoCount(), 1);
    EXPECT_NE(queue.GetWorkerThreadID(), 0);
    EXPECT_NE(queue.GetWorkerThreadID(), static_cast<int>(GetCurrentThreadId()));
    queue.open = true;
    ASSERT_TRUE(WaitUntil([&] { return queue.GetDelayProcessFifoCount() == 0; }));
    EXPECT_EQ(queue.Ran(), std::vector<int>{5});
}

TEST(SingleQueue, RejectIfBusyAcceptsOnlyOnAnIdleQueue) {
    GateQueue queue;
    queue.open = false;
    queue.Init(0, 0);
    EXPECT_EQ(queue.AddNewDelayProcess(1, 1, nullptr), 1);
    EXPECT_EQ(queue.AddNewDelayProcess(2, 1, nullptr), 0);
    queue.open = true;
    ASSERT_TRUE(WaitUntil([&] { return queue.GetDelayProcessFifoCount() == 0; }));
    EXPECT_EQ(queue.AddNewDelayProcess(3, 1, nullptr), 1);
    ASSERT_TRUE(WaitUntil([&] { return queue.GetDelayProcessFifoCount() == 0; }));
    EXPECT_EQ(queue.Ran(), (std::vector<int>{1, 3}));
}

TEST(SingleQueue, ListGrowsTwoFiveElevenAndKeepsOrder) {
    GateQueue queue;
    queue.open = false;
    queue.Init(0, 0);
    queue.AddNewDelayProcess(0, 0, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return queue.running == 0; }));
    std::vector<int> slots{queue.GetTaskListSlotCount()};
    for (int id = 1; id <= 10; ++id) {
        queue.AddNewDelayProcess(id, 0, nullptr);
        if (queue.GetTaskListSlotCount() != slots.back()) slots.push_back(queue.GetTaskListSlotCount());
    }
    EXPECT_EQ(slots, (std::vector<int>{2, 5, 11}));
    EXPECT_EQ(queue.GetDelayProcessFifoCount(), 11);
    queue.open = true;
    ASSERT_TRUE(WaitUntil([&] { return queue.GetDelayProcessFifoCount() == 0; }));
    EXPECT_EQ(queue.Ran(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST(SingleQueue, StopDropsWaitingTasksCallsHookOnceAndWaitsForTheHandler) {
    GateQueue queue;
    queue.open = false;
    queue.afterGateMs = 20;
    queue.Init(0, 0);
    queue.AddNewDelayProcess(0, 0, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return queue.running == 0; }));
    queue.AddNewDelayProcess(1, 0, nullptr);
    queue.AddNewDelayProcess(2, 0, nullptr);
    auto stop = std::async(std::launch::async, [&] {
        queue.TerminateAllDelayProcess(1);
        return queue.Ran();
    });
    ASSERT_EQ(stop.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(stop.get(), std::vector<int>{0});  // the handler had returned
    EXPECT_EQ(queue.preEnds, 1);
    EXPECT_EQ(queue.BeTerminateCurDelayProcess(), 1);
    queue.TerminateAllDelayProcess(1);  // idle now: no second hook
    EXPECT_EQ(queue.preEnds, 1);
    queue.afterGateMs = 0;
    queue.AddNewDelayProcess(3, 0, nullptr);
    EXPECT_EQ(queue.BeTerminateCurDelayProcess(), 0);
    ASSERT_TRUE(WaitUntil([&] { return queue.GetDelayProcessFifoCount() == 0; }));
    EXPECT_EQ(queue.Ran(), (std::vector<int>{0, 3}));
}

// A handler that stops its own queue and asks to wait: the waiting tasks go
// and the call returns at once (the worker it would wait for is the caller);
// the queue is idle once the handler has returned and takes tasks again. The
// body runs in a child bounded in time: a wait for itself would hang it.
TEST(SingleQueue, AHandlerStoppingItsOwnQueueWithWaitReturns) {
    const pid_t child = zrtest::SpawnSelf("SingleQueueChild.StopsItsOwnQueue", {"ZR_QUEUE_SELF_STOP_CHILD=1"});
    ASSERT_GT(child, 0);
    EXPECT_EQ(zrtest::WaitChild(child, 30000), 0) << "the child hung or failed";
}

TEST(SingleQueueChild, StopsItsOwnQueue) {
    if (std::getenv("ZR_QUEUE_SELF_STOP_CHILD") == nullptr) GTEST_SKIP() << "runs as the child of SingleQueue.AHandlerStoppingItsOwnQueueWithWaitReturns";
    GateQueue queue;
    queue.open = false;
    queue.openOnPreEnd = false;
    queue.stopsItselfAt = 1;
    queue.Init(0, 0);
    queue.AddNewDelayProcess(1, 0, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return queue.running == 1; }));
    queue.AddNewDelayProcess(2, 0, nullptr);
    queue.AddNewDelayProcess(3, 0, nullptr);
    queue.open = true;
    ASSERT_TRUE(WaitUntil([&] { return queue.selfStopsReturned == 1; }, 10000)) << "the handler waited for itself";
    ASSERT_TRUE(WaitUntil([&] { return queue.GetDelayProcessFifoCount() == 0; }));
    EXPECT_EQ(queue.Ran(), std::vector<int>{1});
    EXPECT_EQ(queue.preEnds, 1);
    queue.AddNewDelayProcess(4, 0, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return queue.GetDelayProcessFifoCount() == 0; }));
    EXPECT_EQ(queue.Ran(), (std::vector<int>{1, 4}));
}

// A rejected append must not erase a stop request the running handler has
// not seen yet.
TEST(SingleQueue, RejectedAppendKeepsAPendingStopRequest) {
    GateQueue queue;
    queue.open = false;
    queue.openOnPreEnd = false;
    queue.Init(0, 0);
    queue.AddNewDelayProcess(0, 0, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return queue.running == 0; }));
    queue.TerminateAllDelayProcess(0);
    EXPECT_EQ(queue.AddNewDelayProcess(9, 1, nullptr), 0);
    EXPECT_EQ(queue.BeTerminateCurDelayProcess(), 1);
    queue.open = true;
    ASSERT_TRUE(WaitUntil([&] { return queue.GetDelayProcessFifoCount() == 0; }));
    EXPECT_EQ(queue.Ran(), std::vector<int>{0});
}

namespace {
class UnreleasedQueue final : public CQueueTask_Single_Thread {
public:
    void SetTaskPoriorityBase(int) override {}

protected:
    void OnProcessQueueTask(int, void*) override {}
    void OnPreEndProcessQueueTask() override {}
};

class ThrowingQueue final : public CQueueTask_Single_Thread {
public:
    ~ThrowingQueue() { ReleaseSubClass_CQueueTask_Single_Thread(); }
    void SetTaskPoriorityBase(int) override {}

protected:
    void OnProcessQueueTask(int, void*) override { throw std::runtime_error("task failed"); }
    void OnPreEndProcessQueueTask() override {}
};
}  // namespace

TEST(SingleQueue, MissingReleaseAndEscapingExceptionAreCrashes) {
    for (int variant = 0; variant < 2; ++variant) {
        auto [status, dump] = RunCrashingChild([variant] {
            if (variant == 0) {
                UnreleasedQueue queue;
            } else {
                ThrowingQueue queue;
                queue.Init(0, 0);
                queue.AddNewDelayProcess(1, 0, nullptr);
                Sleep(10000);
            }
        });
        ASSERT_NE(status, -1) << "variant " << variant;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << "variant " << variant;
        EXPECT_NE(dump.find(variant == 0 ? "CQueueTask_Single_Thread destroyed without its release"
                                         : "uncaught exception: task failed"),
                  std::string::npos)
            << dump;
        // The process ends in the destructor that found the missing release:
        // the bases' destructors never run, so the base's own check (which
        // would replace the report) is never reached.
        if (variant == 0) EXPECT_EQ(dump.find("task queue destroyed without its release"), std::string::npos) << dump;
    }
}

namespace {

class RecordingMulti final : public CQueueTask_MutiTask_Thread {
public:
    ~RecordingMulti() { ReleaseSubClass_CQueueTask_MutiTask_Thread(); }

    std::mutex mutex;
    std::vector<std::pair<int, int>> ran;  // (slot, task)
    std::vector<int> preEnded;
    std::vector<int> runThread;
    std::atomic<bool> holdUntilAllStopped{false};
    std::atomic<int> running{0};
    std::atomic<bool> heldTooLong{false};
    std::atomic<bool> gateOpen{true};  // closed: every task waits (bounded) until the test opens it

protected:
    void OnProcessQueueTask_Thread(int slot, int task, void*) override {
        ++running;
        if (!WaitUntil([&] { return gateOpen.load(); }, 5000)) heldTooLong = true;
        if (holdUntilAllStopped) {
            // Returns only once every slot had its stop hook: a release that
            // waited for one slot before stopping the next would stall here.
            if (!WaitUntil([&] {
                    std::lock_guard<std::mutex> lock(mutex);
                    return preEnded.size() == 3;
                }, 5000))
                heldTooLong = true;
        }
        std::lock_guard<std::mutex> lock(mutex);
        ran.emplace_back(slot, task);
        runThread.push_back(static_cast<int>(GetCurrentThreadId()));
    }
    void OnPreEndProcessQueueTask_Thread(int slot) override {
        std::lock_guard<std::mutex> lock(mutex);
        preEnded.push_back(slot);
    }
};

}  // namespace

TEST(MultiQueue, SlotsRunTheirOwnTasksInOrder) {
    RecordingMulti queue;
    queue.Init(4, 0, 0);
    EXPECT_EQ(queue.GetTaskCount(), 4);
    queue.AddNewTask(0, 0);
    EXPECT_EQ(queue.GetTaskCount(), 5);
    EXPECT_THROW(queue.AddNewDelayProcess(5, 1, 0, nullptr), CMy_Assert_Exception);
    EXPECT_THROW(queue.GetDelayProcessFifoCount(-1), CMy_Assert_Exception);
    // The gate holds the worker in the first task, so the queue is surely
    // busy when it is asked (a fast worker could otherwise finish all ten).
    queue.gateOpen = false;
    for (int task = 0; task < 10; ++task) queue.AddNewDelayProcess(2, task, 0, nullptr);
    // With the gate closed the busy state holds until the test opens it; the
    // worker may still be on its way to the first task, so wait (bounded).
    EXPECT_TRUE(WaitUntil([&] { return queue.BeAtLeaseOneDelayTaskInProcess() == 1; }));
    queue.gateOpen = true;
    ASSERT_TRUE(WaitUntil([&] { return queue.BeAtLeaseOneDelayTaskInProcess() == 0; }));
    EXPECT_FALSE(queue.heldTooLong);
    std::lock_guard<std::mutex> lock(queue.mutex);
    ASSERT_EQ(queue.ran.size(), 10u);
    for (int task = 0; task < 10; ++task) {
        EXPECT_EQ(queue.ran[task], std::make_pair(2, task));
        EXPECT_EQ(queue.runThread[task], queue.GetThreadIDOfTaskSlot(2));
    }
    EXPECT_NE(queue.GetThreadIDOfTaskSlot(1), queue.GetThreadIDOfTaskSlot(2));
}

TEST(MultiQueue, ReleaseStopsEverySlotBeforeWaitingForAny) {
    auto* queue = new RecordingMulti;
    queue->Init(3, 0, 0);
    queue->holdUntilAllStopped = true;
    for (int slot = 0; slot < 3; ++slot) queue->AddNewDelayProcess(slot, 10 + slot, 0, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return queue->running == 3; }));
    std::vector<int> preEnded;
    bool heldTooLong = false;
    auto release = std::async(std::launch::async, [&] {
        queue->ReleaseSubClass_CQueueTask_MutiTask_Thread();
        preEnded = queue->preEnded;
        heldTooLong = queue->heldTooLong;
        delete queue;
    });
    ASSERT_EQ(release.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(preEnded, (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(heldTooLong);
}

namespace {

class FiberMulti final : public CQueueTask_MutiTask_Fiber {
public:
    ~FiberMulti() { ReleaseSubClass_CQueueTask_MutiTask_Fiber(); }
    std::vector<std::string> steps;  // written on the one fiber thread only
    std::vector<int> threads;
    std::atomic<int> finished{0};

protected:
    void OnProcessQueueTask_Fiber(int slot, int task, void*) override {
        for (int step = 0; step < 3; ++step) {
            steps.push_back(std::to_string(slot) + ":" + std::to_string(step));
            threads.push_back(static_cast<int>(GetCurrentThreadId()));
            CQueueTask_MutiTask_Fiber_My_Sleep(1);
        }
        (void)task;
        ++finished;
    }
    void OnPreEndProcessQueueTask_Fiber(int) override {}
};

}  // namespace

TEST(MultiQueue, FiberFormInterleavesSlotsOnOneFiberThread) {
    const int fiberThread = CBaseBindFiber::CreateNewFiberBindThread(0, 0, u"QueueFibers");
    {
        FiberMulti queue;
        queue.Init(2, fiberThread, 0);
        queue.AddNewDelayProcess(0, 1, 0, nullptr);
        queue.AddNewDelayProcess(1, 2, 0, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return queue.finished == 2; }));
        EXPECT_THROW(queue.GetThreadIDOfTaskSlot(0), CMy_Assert_Exception);
        EXPECT_THROW(queue.CQueueTask_MutiTask_Fiber_My_Sleep(1), CMy_Assert_Exception);  // not on a worker fiber
        ASSERT_EQ(queue.steps.size(), 6u);
        // Each slot sleeps between its steps, so the other slot's steps come in between.
        int switches = 0;
        for (size_t k = 1; k < queue.steps.size(); ++k) switches += queue.steps[k][0] != queue.steps[k - 1][0];
        EXPECT_GE(switches, 3);
        for (int id : queue.threads) EXPECT_EQ(id, CBaseBindFiber::GetFiberBindThreadID(fiberThread));
    }
    CBaseBindFiber::DeleteFiberBindThread(fiberThread);
}
