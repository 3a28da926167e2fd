#include "basekit/threads/forkrun_queue.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/basebindthread.h"
#include "basekit/threads/parfor.h"
#include "basekit/threads/threadtest_testhelper.h"
#include "platform/win/msgbox.h"

namespace {

// The thread-count rule with an injected machine of 8 logical processors.
TEST(ForkRunThreadRule, TableWithEightProcessors) {
    CThreadManage_OOE::Parfor_SetLogicalProcessorCountForTest(8);
    CThreadManage_OOE::Parfor_SetProgramNameForTest(u"pulsehost");
    struct Case { int first, last; double threads; int want; } cases[] = {
        {0, 1000, 4, 4}, {0, 1000, 0, 8}, {0, 1000, -2, 6}, {0, 1000, 0.5, 4}, {0, 1000, 0.3, 2},
        {0, 2, 8, 3},    {5, 5, 8, 1},    {0, 1000, -20, 1}, {0, 1000, 2000, 1001}};
    for (const Case& c : cases)
        EXPECT_EQ(CThreadManage_OOE::Parfor_GetThread(c.first, c.last, c.threads), c.want)
            << "[" << c.first << "," << c.last << "] threads " << c.threads;
    // Inside the remote-call host every request gives one thread, whatever the case of its name.
    for (const char16_t* host : {u"VIREO", u"Vireo_X64.exe", u"vireo.EXE"}) {
        CThreadManage_OOE::Parfor_SetProgramNameForTest(host);
        EXPECT_EQ(CThreadManage_OOE::Parfor_GetThread(0, 1000, 4), 1);
    }
    CThreadManage_OOE::Parfor_SetProgramNameForTest(u"Vireo2");
    EXPECT_EQ(CThreadManage_OOE::Parfor_GetThread(0, 1000, 4), 4);
    {
        CThreadManage_OOE::Parfor_SetProgramNameForTest(u"vireo");
        CForkRun_Queue q(8);
        EXPECT_EQ(q.GetThreadCount(), 1);
    }
    CThreadManage_OOE::Parfor_SetProgramNameForTest(nullptr);
    {
        CForkRun_Queue one, all(0), many(2000);
        EXPECT_EQ(one.GetThreadCount(), 1);
        EXPECT_EQ(all.GetThreadCount(), 8);
        EXPECT_EQ(many.GetThreadCount(), 1001);
    }
    CThreadManage_OOE::Parfor_SetLogicalProcessorCountForTest(0);
}

// A callable that records the values it was called with and tracks how many
// calls run at once; an optional gate holds calls of value gateValue.
struct Recorder {
    mutable std::mutex m;
    mutable std::vector<int> values;
    mutable std::atomic<int> inside{0}, maxInside{0};
    mutable std::atomic<int> gateOpen{1};
    int gateValue = -1;
    int gateAll = 0;  // 1: the gate holds every call
    int sleepMs = 0;
    void operator()(C_OOE_Ctrl&, int& v) const {
        int now = ++inside;
        int prev = maxInside.load();
        while (now > prev && !maxInside.compare_exchange_weak(prev, now)) {}
        if (gateAll || v == gateValue) WaitUntil([&] { return gateOpen.load() == 1; }, 10000);
        if (sleepMs) std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
        {
            std::lock_guard<std::mutex> g(m);
            values.push_back(v);
        }
        --inside;
    }
};

TEST(ForkRunQueue, TenTasksOnThreeSlots) {
    Recorder rec;
    rec.sleepMs = 5;
    CForkRun_Queue q(3);
    q.SetFun(rec, 0, 0);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(q.AppendTask_Seq(i, 0), 1);
    q.WaitFinish();
    EXPECT_EQ(rec.values.size(), 10u);
    EXPECT_LE(rec.maxInside.load(), 3);
    EXPECT_GE(rec.maxInside.load(), 2);
    CMyArray<int> idle;
    EXPECT_TRUE(WaitUntil([&] { q.GetIdleSlots(idle); return idle.GetSize() == 3; }));
    int created = 0, free = 0;
    EXPECT_TRUE(WaitUntil([&] { CForkRun_Queue::GetPoolCounts(created, free); return created == free; }));
    EXPECT_GE(created, 3);
}

TEST(ForkRunQueue, SlotCountsAndCap) {
    CForkRun_Queue q(4);
    q.SetMaxTaskCount(0);
    EXPECT_EQ(q.GetMaxTaskCount(), 20);
    // A negative cap would make every waiting append wait for good.
    EXPECT_THROW(q.SetMaxTaskCount(-1), CMy_Assert_Exception);
    EXPECT_EQ(q.GetMaxTaskCount(), 20);
    EXPECT_EQ(q.GetTaskCount(), 0);  // no task bound yet
    q.WaitFinish();
    // Lowered to 2: the next append starts on slot 1; slots 3 and 2 are dropped.
    q.SetThreadCount(2);
    Recorder rec;
    q.SetFun(rec, 0, 0);
    q.AppendTask_Seq(1, 0);
    q.WaitFinish();
    CMyArray<int> idle;
    ASSERT_TRUE(WaitUntil([&] { q.GetIdleSlots(idle); return idle.GetSize() == 2; }));
    EXPECT_EQ(idle[0], 0);
    EXPECT_EQ(idle[1], 1);
    q.SetThreadCount(4);  // does not bring 2 and 3 back
    q.GetIdleSlots(idle);
    EXPECT_EQ(idle.GetSize(), 2);
    EXPECT_EQ(q.GetSlotCount(), 4);
}

// A child made by fork() has none of the pool's worker threads: a queue there
// must not be lent one of them (its calls would never run and WaitFinish would
// never return); the child makes workers of its own.
TEST(ForkRunQueue, ForkedChildDoesNotBorrowTheParentsWorkers) {
    {
        Recorder rec;
        CForkRun_Queue q(2);
        q.SetFun(rec, 0, 0);
        q.AppendTask_Seq(1, 0);
        q.AppendTask_Seq(2, 0);
        q.WaitFinish();
    }
    int created = 0, free = 0;
    CForkRun_Queue::GetPoolCounts(created, free);
    ASSERT_TRUE(WaitUntil([&] {
        CForkRun_Queue::GetPoolCounts(created, free);
        return free >= 1;
    }));
    const int status = RunChildBounded(
        [] {
            Recorder rec;
            {
                CForkRun_Queue q(2);
                q.SetFun(rec, 0, 0);
                for (int i = 0; i < 4; ++i) q.AppendTask_Seq(i, 0);
                q.WaitFinish();
            }
            ::_exit(rec.values.size() == 4 ? 0 : 1);
        },
        10);
    ASSERT_NE(status, -1) << "the child's queue never finished";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The queue's lock held by another of the parent's threads at the fork: the
// child's copy of it stays held for ever, and the child must not take it when
// it destroys the queue. The holder here is a thread destroying the queue
// while the worker is inside a call: it checks, under the lock, whether the
// worker's thread still exists, and the test's probe of that check waits.
std::atomic<int> g_probeHeld{0}, g_probeRelease{0};

TEST(ForkRunQueue, ForkedChildDestroysAQueueWhoseLockAParentThreadHeld) {
    Recorder rec;
    rec.gateAll = 1;
    rec.gateOpen = 0;
    auto* q = new CForkRun_Queue(1);
    q->SetFun(rec, 0, 0);
    q->AppendTask_Seq(1, 0);
    ASSERT_TRUE(WaitUntil([&] { return rec.inside.load() == 1; }));
    g_probeHeld = 0;
    g_probeRelease = 0;
    CBaseBindThread::SetThreadProbeHookForTest([] {
        g_probeHeld = 1;
        WaitUntil([] { return g_probeRelease.load() == 1; }, 20000);
    });
    std::thread destroyer([q] { delete q; });
    const bool held = WaitUntil([] { return g_probeHeld.load() == 1; });
    const int status = held ? RunChildBounded([q] { delete q; }, 10) : -2;
    CBaseBindThread::SetThreadProbeHookForTest(nullptr);
    g_probeRelease = 1;
    rec.gateOpen = 1;
    destroyer.join();
    ASSERT_TRUE(held) << "the destroying thread never checked the worker under the lock";
    ASSERT_NE(status, -1) << "the child waited for the lock a parent's thread held";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(rec.values.size(), 1u);
}

// An append from outside right when the only worker hands its slot back must
// still run: nothing may stay queued with every slot idle.
TEST(ForkRunQueue, AppendDuringHandBackIsNeverStranded) {
    Recorder rec;
    CForkRun_Queue q(1);
    q.SetFun(rec, 0, 0);
    for (int i = 0; i < 3000; ++i) {
        q.AppendTask_Seq(i, 0);
        if (i % 2 == 0) std::this_thread::yield();
        ASSERT_TRUE(WaitUntil([&] { return q.GetTaskCount() <= 1; }, 2000)) << "stranded at " << i;
    }
    ASSERT_TRUE(WaitUntil([&] { return q.GetTaskCount() == 0; }, 2000));
    EXPECT_EQ(rec.values.size(), 3000u);
}

// ---- typed tasks ----

struct TypedQueue : ::testing::Test {
    Recorder rec;
    CForkRun_Queue q{1};
    void SetUp() override {
        rec.gateValue = 100;
        rec.gateOpen = 0;
        q.SetFun(rec, 0, 0);
        q.AppendTask_Seq(100, 0);  // holds the only worker until opened
        ASSERT_TRUE(WaitUntil([&] { return rec.inside.load() == 1; }));
    }
    std::vector<int> Finish() {
        rec.gateOpen = 1;
        q.WaitFinish();
        return rec.values;
    }
};

TEST_F(TypedQueue, PrioritiesStartInOrderAndUniqueDropsWaitingTwins) {
    EXPECT_EQ(q.AppendTask_Prio(51, 5, 0, 0, 0), 1);
    EXPECT_EQ(q.AppendTask_Prio(3, 3, 0, 0, 0), 1);
    EXPECT_EQ(q.AppendTask_Prio(52, 5, 0, 0, 0), 1);
    EXPECT_EQ(q.AppendTask_Prio(53, 5, 0, 0, 1), 1);  // dropped: a 5 is waiting
    EXPECT_EQ(q.AppendTask_Seq(7, 0), 1);              // ready priorities go first
    std::vector<int> want = {100, 3, 51, 52, 7};
    EXPECT_EQ(Finish(), want);
}

TEST_F(TypedQueue, DelayWaitsForPasses) {
    q.AppendTask_Prio(9, 0, 2, 0, 0);
    q.AppendTask_Seq(1, 0);
    q.AppendTask_Seq(2, 0);
    q.AppendTask_Seq(3, 0);
    // Pass 1 after the gate call, pass 2 after call 1: then 9 is ready.
    std::vector<int> want = {100, 1, 9, 2, 3};
    EXPECT_EQ(Finish(), want);
}

TEST_F(TypedQueue, AbortRefusesAppendsAndReportsIt) {
    q.AppendTask_Seq(1, 0);
    q.Abort(1, 0);  // drops the waiting 1
    EXPECT_EQ(q.GetAbortState(), 1);
    SetMessageBoxCapture(true);
    TakeCapturedMessageBoxes();
    EXPECT_EQ(q.AppendTask_Seq(2, 0), 0);
    EXPECT_EQ(q.AppendTask_Seq(3, 1), 0);  // no box with bNoWait
    EXPECT_EQ(q.AppendTask_Prio(4, 0, 0, 0, 0), 0);
    auto boxes = TakeCapturedMessageBoxes();
    SetMessageBoxCapture(false);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, u"正在调用 Abort() , 应该保证外部停止调用 AppendTask() , L424");
    q.Abort(0, 0);
    EXPECT_EQ(q.AppendTask_Seq(5, 0), 1);
    std::vector<int> want = {100, 5};
    EXPECT_EQ(Finish(), want);
}

TEST(TypedTask, AbortWithWaitReturnsAfterRunningCalls) {
    Recorder rec;
    rec.gateAll = 1;
    rec.gateOpen = 0;  // both first calls stay inside until the abort has cleared the queue
    CForkRun_Queue q(2);
    q.SetFun(rec, 0, 0);
    for (int i = 0; i < 6; ++i) q.AppendTask_Seq(i, 0);
    ASSERT_TRUE(WaitUntil([&] { return rec.inside.load() == 2; }));
    std::thread opener([&] {
        WaitUntil([&] { return q.GetTaskCount() == 2; });  // the four waiting calls are gone
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        rec.gateOpen = 1;
    });
    q.Abort(1, 1);
    opener.join();
    EXPECT_EQ(rec.inside.load(), 0);
    EXPECT_EQ(q.GetTaskCount(), 0);
    EXPECT_EQ(rec.values.size(), 2u);
}

TEST(TypedTask, CapMakesAppendsWait) {
    Recorder rec;
    rec.gateValue = 0;
    rec.gateOpen = 0;
    CForkRun_Queue q(2);
    q.SetMaxTaskCount(2);
    q.SetFun(rec, 0, 0);
    q.AppendTask_Seq(0, 0);
    q.AppendTask_Seq(0, 0);
    ASSERT_TRUE(WaitUntil([&] { return rec.inside.load() == 2; }));
    EXPECT_EQ(q.AppendTask_Seq(1, 1), 1);  // bNoWait: queued past the cap at once
    std::atomic<int> appended{0};
    std::thread t([&] {
        q.AppendTask_Seq(2, 0);
        appended = 1;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(appended.load(), 0);
    rec.gateOpen = 1;
    t.join();
    q.WaitFinish();
    EXPECT_EQ(rec.values.size(), 4u);
}

TEST(TypedTask, BindingRules) {
    Recorder a, b;
    CForkRun_Queue q(1);
    EXPECT_THROW(q.AppendTask_Seq(1, 0), CMy_Assert_Exception);  // nothing bound
    q.SetFun(a, 0, 0);
    EXPECT_NO_THROW(q.SetFun(a, 0, 0));
    EXPECT_THROW(q.SetFun(b, 0, 0), CMy_Assert_Exception);
    EXPECT_THROW(q.AppendTask_Seq(1.5, 0), CMy_Assert_Exception);
    EXPECT_NE(std::u16string(CVCDumpMessage::m_cErrorMsg.GetString()).find(u"传入参数类型不符合接收函数的定义"),
              std::u16string::npos);
    EXPECT_THROW(q.AppendTask_Prio(1, 0, -1, 0, 0), CMy_Assert_Exception);
    q.AppendTask_Seq(1, 0);
    q.WaitFinish();
    q.SetFun(b, 0, 1);
    q.AppendTask_Seq(2, 0);
    q.WaitFinish();
    EXPECT_EQ(a.values, std::vector<int>{1});
    EXPECT_EQ(b.values, std::vector<int>{2});
}

void ThrowingCall(C_OOE_Ctrl&, int&) { throw std::runtime_error("task failed"); }

TEST(ForkRunQueueDeathTest, EscapingExceptionIsACrash) {
    // The child's dump goes to a temporary folder, never beside the test program.
    auto [status, dump] = RunCrashingChild([] {
        CForkRun_Queue q(1);
        q.SetFun(ThrowingCall, 0, 0);
        q.AppendTask_Seq(1, 0);
        q.WaitFinish();
    });
    ASSERT_TRUE(status != -1 && WIFSIGNALED(status)) << status;
    EXPECT_NE(dump.find("task failed"), std::string::npos) << dump;
}

}  // namespace
