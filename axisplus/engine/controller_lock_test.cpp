// The controller lock against a scripted controller whose register reads
// stand in for the looping program's passes (CLockServingController).
#include "axisplus/engine/controller_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "axisplus/engine/engine_testhelper.h"
#include "axisplus/engine/lockserving_testhelper.h"

namespace zrplus {
namespace {

class ControllerLockTest : public EngineTest {
protected:
    using Lock = Engine::CControllerLock;
    Engine& MakeWithLoop() {
        Engine& e = MakeSynced();
        loop.scan = e.ConfigForTest().nScanThread;
        return e;
    }
    // The process-wide section is free when another OS thread can read the count.
    static bool SectionFreeForOthers() {
        auto f = std::async(std::launch::async, [] { return Lock::NestingCountForTest(); });
        return f.wait_for(std::chrono::seconds(10)) == std::future_status::ready && f.get() == 0;
    }
    CLockServingController loop;
    CAxisLinkPortScope loopScope{loop};
};

TEST_F(ControllerLockTest, NestedScopesMakeOneRequestAndOneRelease) {
    Engine& e = MakeWithLoop();
    {
        Lock outer(e, 0);
        EXPECT_EQ(loop.Reg(loop.scan, 8), 1.0);
        EXPECT_EQ(loop.Reg(loop.scan, 9), 0.0);
        EXPECT_EQ(loop.Reg(loop.scan, 10), 0.0);
        {
            Lock inner(e, 0);
            EXPECT_EQ(Lock::NestingCountForTest(), 2);
        }
        EXPECT_EQ(loop.Reg(loop.scan, 8), 1.0) << "an inner scope never releases";
        EXPECT_EQ(loop.releases.load(), 0);
    }
    EXPECT_EQ(loop.Reg(loop.scan, 8), 0.0);
    EXPECT_EQ(loop.requests.load(), 1);
    EXPECT_EQ(loop.releases.load(), 1);
    EXPECT_EQ(Lock::NestingCountForTest(), 0);
}

TEST_F(ControllerLockTest, InstructionsOfTheScopeReachTheThreadInOnePiece) {
    Engine& e = MakeWithLoop();
    {
        Lock lock(e, 1);
        EXPECT_TRUE(loop.InShadowMode(1));
        AxisLinkPort().USE_LOCAL_REG(1);
        EXPECT_TRUE(loop.Lines(1).empty());
        lock.FlushCmd();
        EXPECT_EQ(loop.Lines(1).size(), 1u);
        AxisLinkPort().USE_LOCAL_REG(1);
    }
    EXPECT_FALSE(loop.InShadowMode(1));
    EXPECT_EQ(loop.Lines(1).size(), 2u);
}

TEST_F(ControllerLockTest, RefusedRequestsAreRepeatedUntilTheLoopLetsGo) {
    Engine& e = MakeWithLoop();
    loop.Set(8, 1.0);  // the loop holds the flag for its phase 3
    loop.loopHoldsPasses = 4;
    {
        Lock lock(e, 0);
        EXPECT_EQ(loop.Reg(loop.scan, 8), 1.0);
        EXPECT_EQ(loop.Reg(loop.scan, 10), 0.0);
    }
    EXPECT_EQ(loop.requests.load(), 4) << "three refusals, then the grant";
}

// A release that never came (the flag stays 1 and every request is refused):
// the repeats end after their bound with the report, nothing held and no
// request left standing.
TEST_F(ControllerLockTest, AFlagThatStaysTakenEndsTheRepeatsWithTheReport) {
    Engine& e = MakeWithLoop();
    loop.Set(8, 1.0);  // no pass ever clears it
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_TRUE(Reports([&] { Lock lock(e, 1); }));
    EXPECT_GE(std::chrono::steady_clock::now() - begun, std::chrono::seconds(4)) << "gave up before its bound";
    EXPECT_GT(loop.requests.load(), 1) << "a refusal is repeated";
    EXPECT_EQ(Lock::NestingCountForTest(), 0);
    EXPECT_TRUE(SectionFreeForOthers());
    EXPECT_FALSE(loop.InShadowMode(1));
    EXPECT_EQ(loop.Reg(loop.scan, 9), 0.0) << "a request left standing";
    EXPECT_EQ(loop.Reg(loop.scan, 8), 1.0) << "the flag is not the PC's to clear";
    EXPECT_EQ(loop.releases.load(), 0);
}

TEST_F(ControllerLockTest, SecondThreadWaitsForTheOutermostRelease) {
    Engine& e = MakeWithLoop();
    std::atomic<bool> got{false};
    std::atomic<int> releasesSeen{-1};
    std::thread other;
    {
        Lock outer(e, 0);
        Lock inner(e, 0);
        other = std::thread([&] {
            Lock lock(e, 1);
            releasesSeen = loop.releases.load();
            got = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(got.load()) << "the second thread took a held lock";
    }
    other.join();
    EXPECT_TRUE(got.load());
    EXPECT_EQ(releasesSeen.load(), 1) << "the first hold was released before the second was granted";
    EXPECT_EQ(loop.requests.load(), 2);
    EXPECT_EQ(loop.Reg(loop.scan, 8), 0.0);
}

TEST_F(ControllerLockTest, NoLoopServingRaisesAndLeavesNothingHeld) {
    Engine& e = MakeWithLoop();
    loop.serve = false;
    EXPECT_TRUE(Reports([&] { Lock lock(e, 1); }));
    EXPECT_EQ(Lock::NestingCountForTest(), 0);
    EXPECT_TRUE(SectionFreeForOthers());
    EXPECT_FALSE(loop.InShadowMode(1)) << "the atomic section ends with the failed scope";
    // A loop that serves again grants the next scope.
    loop.Set(9, 0.0);
    loop.serve = true;
    Lock lock(e, 1);
    EXPECT_EQ(loop.Reg(loop.scan, 8), 1.0);
}

// A request the PC gave up on (no answer in time, or a read that failed)
// is withdrawn: a loop that runs again later grants it to nobody otherwise,
// and the flag then stays taken, refusing every later scope and the loop's
// own clearing of the threads.
TEST_F(ControllerLockTest, AnAbandonedRequestIsNeverGrantedLater) {
    Engine& e = MakeWithLoop();
    loop.serve = false;
    EXPECT_TRUE(Reports([&] { Lock lock(e, 1); }));
    loop.serve = true;
    loop.ServePass();  // the loop's next pass, before any new request
    EXPECT_EQ(loop.Reg(loop.scan, 8), 0.0) << "the loop granted the lock to a request given up";
    EXPECT_EQ(loop.Reg(loop.scan, 9), 0.0);
    {
        Lock lock(e, 1);
        EXPECT_EQ(loop.Reg(loop.scan, 8), 1.0);
    }
    EXPECT_EQ(loop.Reg(loop.scan, 8), 0.0);
}

// The loop may answer between the last poll and the withdrawal: the grant
// then went to this request, and the flag is given back.
TEST_F(ControllerLockTest, AGrantThatCameWithTheFailedPollIsGivenBack) {
    struct FailingPoll : CLockServingController {
        std::atomic<int> failPolls{0};
        int ReadControlerRegVal(int iThread, int nStart, int nEnd, double* pVals) override {
            if (iThread == scan && nStart == 9 && failPolls.load() > 0) {
                --failPolls;
                ServePass();  // the pass ran; its answer is lost on the way
                return 0;
            }
            return CLockServingController::ReadControlerRegVal(iThread, nStart, nEnd, pVals);
        }
    } failing;
    CAxisLinkPortScope scope{failing};
    Engine& e = MakeSynced();
    failing.scan = e.ConfigForTest().nScanThread;
    failing.failPolls = 1;
    EXPECT_TRUE(Reports([&] { Lock lock(e, 1); }));
    EXPECT_EQ(Lock::NestingCountForTest(), 0);
    EXPECT_EQ(failing.Reg(failing.scan, 8), 0.0) << "the flag granted to the failed request stays taken";
    EXPECT_EQ(failing.Reg(failing.scan, 9), 0.0);
    Lock lock(e, 1);
    EXPECT_EQ(failing.Reg(failing.scan, 8), 1.0);
}

TEST_F(ControllerLockTest, WithoutAScanThreadNoRegisterIsWritten) {
    Engine& e = Make();
    loop.TakeServices();
    {
        Lock outer(e, 0);
        Lock inner(e, 0);
        EXPECT_EQ(Lock::NestingCountForTest(), 2);
        EXPECT_TRUE(loop.InShadowMode(0));
    }
    EXPECT_EQ(loop.ServiceCount("WriteControlerRegVal"), 0);
    EXPECT_EQ(loop.ServiceCount("ReadControlerRegVal"), 0);
    EXPECT_EQ(loop.Reg(-1, 8), 0.0);
    EXPECT_EQ(loop.Reg(-1, 9), 0.0);
    EXPECT_EQ(Lock::NestingCountForTest(), 0);
    EXPECT_TRUE(SectionFreeForOthers());
}

TEST_F(ControllerLockTest, ReleasingTwiceRaises) {
    Engine& e = MakeWithLoop();
    Lock lock(e, 0);
    lock.Unlock();
    EXPECT_EQ(loop.Reg(loop.scan, 8), 0.0);
    EXPECT_TRUE(Reports([&] { lock.Unlock(); }));
    EXPECT_EQ(Lock::NestingCountForTest(), 0);
}

}  // namespace
}  // namespace zrplus
