#include "basekit/threads/parfor.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/threadtest_testhelper.h"
#include "testsupport/addresslimit.h"
#include "testsupport/childprocess.h"

namespace {

// Counts calls per index and the largest number of calls running at once.
struct LoopProbe {
    std::vector<std::atomic<int>> calls;
    std::atomic<int> inside{0}, maxInside{0};
    explicit LoopProbe(int n) : calls(n) {}
    void Enter() {
        int now = ++inside;
        int prev = maxInside.load();
        while (now > prev && !maxInside.compare_exchange_weak(prev, now)) {}
    }
};

// ---- the engine ----

TEST(ParforEngine, EveryIndexOnceWithAtMostTwoWorkers) {
    CThreadManage_OOE manager;
    LoopProbe probe(10);
    std::atomic<int> running{0};
    auto fn = [&](int index, C_OOE_Ctrl&) {
        probe.Enter();
        ++running;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ++probe.calls[index];
        --running;
        --probe.inside;
    };
    C_OOE_Param param;
    param.m_cGroup.AddFun2List(5, 9, fn);
    manager.Process_OOE(2, param);
    EXPECT_EQ(running.load(), 0);  // returned after the last commit
    for (int i = 0; i < 10; ++i) EXPECT_EQ(probe.calls[i].load(), i >= 5 ? 1 : 0) << i;
    EXPECT_LE(probe.maxInside.load(), 2);
    EXPECT_EQ(param.m_cGroup.GetFinishCount(), 5);
}

TEST(ParforEngine, HaltRunsTheIndexAgain) {
    CThreadManage_OOE manager;
    std::atomic<int> calls7{0}, total{0};
    auto fn = [&](int index, C_OOE_Ctrl& ctrl) {
        ++total;
        if (index == 7 && ++calls7 == 1) ctrl.m_nDelay = 1;
    };
    C_OOE_Param param;
    param.m_cGroup.AddFun2List(5, 9, fn);
    manager.Process_OOE(2, param);
    EXPECT_EQ(calls7.load(), 2);
    EXPECT_EQ(total.load(), 6);
}

TEST(ParforEngine, StopEndsTheLoopEarly) {
    CThreadManage_OOE manager;
    std::atomic<int> total{0};
    auto fn = [&](int index, C_OOE_Ctrl& ctrl) {
        ++total;
        if (index == 3) ctrl.m_bStop = 1;
    };
    C_OOE_Param param;
    param.m_cGroup.AddFun2List(0, 999, fn);
    manager.Process_OOE(1, param);
    EXPECT_EQ(total.load(), 4);  // one worker, batches of one: 0..3
    EXPECT_EQ(param.m_cGroup.BeFinish(), 1);
}

TEST(ParforEngine, StateStopFromOutsideReturnsTheCaller) {
    CThreadManage_OOE manager;
    C_OOE_Param param;
    std::atomic<int> total{0};
    auto fn = [&](int, C_OOE_Ctrl&) {
        ++total;
        param.m_nState = 2;  // as another thread of the caller would
    };
    param.m_cGroup.AddFun2List(0, 99, fn);
    manager.Process_OOE(2, param);
    EXPECT_GE(total.load(), 1);
    EXPECT_LT(total.load(), 100);
    C_OOE_Param stopped;
    stopped.m_nState = 2;
    stopped.m_cGroup.AddFun2List(0, 9, fn);
    manager.Process_OOE(1, stopped);  // stopped before any worker came: returns too
}

TEST(ParforEngine, NestedLoopOnTheSameManagerCompletes) {
    CThreadManage_OOE manager;
    std::atomic<int> inner{0}, outer{0};
    auto innerFn = [&](int, C_OOE_Ctrl&) { ++inner; };
    auto outerFn = [&](int, C_OOE_Ctrl&) {
        C_OOE_Param p;
        p.m_cGroup.AddFun2List(0, 9, innerFn);
        manager.Process_OOE(1, p);
        ++outer;
    };
    C_OOE_Param param;
    param.m_cGroup.AddFun2List(0, 3, outerFn);
    manager.Process_OOE(1, param);
    EXPECT_EQ(outer.load(), 4);
    EXPECT_EQ(inner.load(), 40);
}

TEST(ParforEngine, TwoLoopsFromTwoThreadsOnTheSharedManager) {
    std::atomic<int> total{0};
    auto fn = [&](int, C_OOE_Ctrl&) { ++total; };
    auto run = [&] {
        C_OOE_Param p;
        p.m_cGroup.AddFun2List(0, 49, fn);
        CThreadManage_OOE::GetShareThread().Process_OOE(2, p);
    };
    std::thread a(run), b(run);
    a.join();
    b.join();
    EXPECT_EQ(total.load(), 100);
}

TEST(ParforEngine, ZeroThreadsIsRefused) {
    CThreadManage_OOE manager;
    auto fn = [](int, C_OOE_Ctrl&) {};
    C_OOE_Param param;
    param.m_cGroup.AddFun2List(0, 9, fn);
    EXPECT_THROW(manager.Process_OOE(0, param), CMy_Assert_Exception);
}

// The second process of the test below: a loop asking for more workers than
// the system lets the manager start, then loops from other threads once it
// can start them again.
TEST(ParforNoThreadChild, LaterLoopsRun) {
    if (std::getenv("ZR_PARFOR_NO_THREAD_CHILD") == nullptr) GTEST_SKIP() << "run by ParforEngine.AWorkerRefused*";
    CThreadManage_OOE manager;
    std::atomic<int> calls{0};
    auto fn = [&](int, C_OOE_Ctrl&) { ++calls; };
    bool refused = false;
    {
        C_OOE_Param param;  // gone before the next loop: nothing may keep it
        param.m_cGroup.AddFun2List(0, 9, fn);
        zrtest::AddressLimit limit(256u << 10);
        if (!limit.set()) ::_exit(2);
        try {
            manager.Process_OOE(4, param);
        } catch (const CMy_Assert_Exception&) {
            refused = true;
        }
    }
    if (!refused) ::_exit(3);  // the workers could be started: the test shows nothing
    const int before = calls.load();
    auto run = [&](int threads) {
        C_OOE_Param p;
        p.m_cGroup.AddFun2List(0, 9, fn);
        manager.Process_OOE(threads, p);
        return 1;
    };
    for (const int threads : {1, 4}) {
        auto done = std::async(std::launch::async, run, threads);
        if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) ::_exit(4);
    }
    if (calls.load() != before + 20) ::_exit(5);
    ::_exit(0);
}

// A loop whose workers the system refuses to start raises the report to its
// caller and leaves nothing behind: the manager's lock is free and the
// refused loop (whose parameters its caller then destroys) is no longer
// listed, so later loops, from any thread, run to their end.
TEST(ParforEngine, AWorkerRefusedByTheSystemLeavesTheManagerUsable) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#endif
    const pid_t child = zrtest::SpawnSelf("ParforNoThreadChild.LaterLoopsRun",
                                          {"ZR_PARFOR_NO_THREAD_CHILD=1", zrtest::kNoStackCacheEnv});
    ASSERT_GT(child, 0);
    EXPECT_EQ(0, zrtest::WaitChild(child, 60000));
}

TEST(ParforGroup, BatchesOfThreeOverTenPositions) {
    std::vector<int> seen;
    auto fn = [&](int index, C_OOE_Ctrl&) { seen.push_back(index); };
    C_OOE_Group group;
    EXPECT_EQ(group.AddFun2List(10, 19, fn), 1);
    std::vector<int> sizes;
    CMyArray<C_OOE_Group::tWork> batch;
    int finish = 0;
    for (int guard = 0; guard < 100; ++guard) {
        batch.SetArraySize(0);
        if (group.FetchWork(batch, 3) != 1) break;
        sizes.push_back(batch.GetSize());
        if (sizes.size() == 4) {
            // Everything fetched but not done: 1 with an empty batch.
            CMyArray<C_OOE_Group::tWork> none;
            EXPECT_EQ(group.FetchWork(none, 3), 1);
            EXPECT_EQ(none.GetSize(), 0);
        }
        for (int i = 0; i < batch.GetSize(); ++i) group.Call(batch[i]);
        group.CommitWork(batch, finish);
    }
    EXPECT_EQ(sizes, (std::vector<int>{3, 3, 3, 1}));
    EXPECT_EQ(finish, 1);
    EXPECT_EQ(seen.size(), 10u);
    EXPECT_EQ(seen.front(), 10);
    CMyArray<C_OOE_Group::tWork> none;
    EXPECT_EQ(group.FetchWork(none, 3), 0);
    EXPECT_THROW(group.AddFun2List(5, 4, fn), CMy_Assert_Exception);
}

// ---- the loop templates ----

TEST(ParforLoop, EveryIndexExactlyOnce) {
    LoopProbe probe(1000);
    C_OOE_Param param;
    const int n = Parfor_OOE_Param(param, 0, 999, 4, [&](int i, C_OOE_Ctrl&) {
        probe.Enter();
        ++probe.calls[i];
        --probe.inside;
    });
    EXPECT_EQ(n, CThreadManage_OOE::Parfor_GetThread(0, 999, 4));
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(probe.calls[i].load(), 1) << i;
    EXPECT_LE(probe.maxInside.load(), n);
    EXPECT_EQ(probe.inside.load(), 0);
}

TEST(ParforLoop, EmptyAndSingleRanges) {
    std::atomic<int> calls{0}, lastIndex{-1};
    C_OOE_Param param;
    auto body = [&](int i, C_OOE_Ctrl&) {
        ++calls;
        lastIndex = i;
    };
    EXPECT_EQ(Parfor_OOE_Param(param, 5, 4, 4, body), 0);
    EXPECT_EQ(calls.load(), 0);
    EXPECT_EQ(Parfor_OOE_Param(param, 7, 7, 4, body), CThreadManage_OOE::Parfor_GetThread(7, 7, 4));
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(lastIndex.load(), 7);
}

TEST(ParforLoop, StopEndsTheLoopWithoutAReport) {
    std::atomic<int> calls{0};
    C_OOE_Param param;
    CVCDumpMessage::m_cErrorMsg = CString();
    EXPECT_NO_THROW(Parfor_OOE_Param(param, 0, 100000, 2, [&](int i, C_OOE_Ctrl& ctrl) {
        ++calls;
        if (i == 10) ctrl.m_bStop = 1;
    }));
    EXPECT_LT(calls.load(), 100000);
    EXPECT_EQ(CVCDumpMessage::m_cErrorMsg.GetLength(), 0);
}

// Bodies that raise the assertion report on the workers: the first report
// reaches the caller once the started indices have finished, the hand-out
// stops, the process goes on and the next loop runs every index.
TEST(ParforLoop, ABodysReportReachesTheCallerAndEndsTheHandOut) {
    std::atomic<int> calls{0}, raised{0};
    C_OOE_Param param;
    CVCDumpMessage::m_cErrorMsg = CString();
    EXPECT_THROW(Parfor_OOE_Param(param, 0, 100000, 4,
                                  [&](int i, C_OOE_Ctrl&) {
                                      ++calls;
                                      if (i < 20) return;
                                      ++raised;
                                      MY_ASSERT(false, u"a body's report");
                                  }),
                 CMy_Assert_Exception);
    EXPECT_GE(raised.load(), 1);
    EXPECT_LT(calls.load(), 100000);
    EXPECT_GT(CVCDumpMessage::m_cErrorMsg.GetLength(), 0);

    LoopProbe probe(100);
    Parfor_OOE_Param(param, 0, 99, 4, [&](int i, C_OOE_Ctrl&) { ++probe.calls[i]; });
    for (int i = 0; i < 100; ++i) ASSERT_EQ(probe.calls[i].load(), 1) << i;
}

TEST(ParforLoop, NestedLoopsComplete) {
    std::atomic<int> calls{0};
    C_OOE_Param param;
    Parfor_OOE_Param(param, 0, 7, 4, [&](int, C_OOE_Ctrl&) {
        C_OOE_Param inner;
        Parfor_OOE_Param(inner, 0, 9, 2, [&](int, C_OOE_Ctrl&) { ++calls; });
    });
    EXPECT_EQ(calls.load(), 80);
}

}  // namespace
