// The queued curve worker: jobs compiled in call order, the wait, the
// curve that goes on after a job is queued, the finished query while a job
// runs, Stop with two jobs queued, curve version 1 and two objects driven
// from two threads.
#include <atomic>
#include <future>
#include <thread>

#include "axisplus/curve/curve_edit_async.h"
#include "axisplus/curve/curve_exec_testhelper.h"
#include "axisplus/curve/curveoption.h"

using namespace curve_test;

namespace {

// Records the order of the jobs run and can hold a job until released.
class HeldAsync : public CCurve_Edit_Async {
public:
    std::mutex m;
    std::vector<int> order;  // command count of every job run
    std::atomic<int> running{0};
    std::promise<void> release;
    std::shared_future<void> released{release.get_future().share()};
    std::atomic<bool> hold{false};

protected:
    void Run_Job(CCurve_Edit& job) override {
        running = 1;
        if (hold) released.wait();
        CCurve_Edit_Async::Run_Job(job);
        {
            std::lock_guard<std::mutex> g(m);
            order.push_back(job.Get_Cmd_Count());
        }
        running = 0;
    }
};

class CurveEditAsync : public CurveExecFixture {
protected:
    void TearDown() override {
        CurveEdit_Option.m_nCurveVersion.store(0);
        CurveExecFixture::TearDown();
    }
    // A start point and n lines.
    static void Curve(CCurve_Edit& e, int n) {
        SetAxes(e, {0, 1});
        int index = -1;
        ASSERT_EQ(e.Append_Line_Pos(Ints({0, 1}), Doubles({0, 0}), 5, 5, 1, index), 1);
        for (int i = 1; i <= n; ++i)
            ASSERT_EQ(e.Append_Line_Pos(Ints({0, 1}), Doubles({10.0 * i, 0}), 5, i == n ? 0 : 5, 1 + i, index), 1);
    }
    // Bounded wait for a condition.
    template <class F>
    static bool WaitFor(F f) {
        for (int i = 0; i < 20000; ++i) {
            if (f()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
};

}  // namespace

TEST_F(CurveEditAsync, JobsCompileInCallOrderAndTheWaitHoldsTheCaller) {
    HeldAsync a;
    Curve(a, 1);
    ASSERT_EQ(a.Exec_Async(kCurve, kTrig, 0), 1);
    // An append right after starts a new curve; the queued job keeps its own.
    Curve(a, 3);
    EXPECT_EQ(a.Get_Cmd_Count(), 4);
    ASSERT_EQ(a.Exec_Async(kCurve, kTrig, 1), 1);
    // With the wait both jobs have been compiled, in call order.
    EXPECT_EQ(a.Pending_Count(), 0);
    {
        std::lock_guard<std::mutex> g(a.m);
        EXPECT_EQ(a.order, (std::vector<int>{2, 4}));
    }
    const std::vector<std::string> curve = ctl.TakeLines(kCurve);
    ctl.TakeLines(kTrig);
    int ends = 0;
    for (const std::string& l : curve) ends += l.rfind("TILL_INTERPOLATION_S_AFTER_END", 0) == 0;
    EXPECT_GE(ends, 2);
    ASSERT_EQ(a.Job_Latest.GetSize(), 1);
    EXPECT_EQ(a.Job_Latest[0]->Get_Cmd_Count(), 4);
}

TEST_F(CurveEditAsync, StopLetsTheRunningJobFinishAndDropsTheQueuedOne) {
    HeldAsync a;
    a.hold = true;
    Curve(a, 1);
    ASSERT_EQ(a.Exec_Async(kCurve, kTrig, 0), 1);
    ASSERT_TRUE(WaitFor([&] { return a.running.load() == 1; }));
    // The trajectory thread is idle, yet the curve is not finished.
    EXPECT_EQ(a.Check_Finish(), 0);
    Curve(a, 2);
    ASSERT_EQ(a.Exec_Async(kCurve, kTrig, 0), 1);
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        a.Stop(0);
        stopped = true;
    });
    // Stop has marked the running job and cannot return while it is held.
    ASSERT_TRUE(WaitFor([&] { return a.BeTerminateCurDelayPorcess(0) == 1; }));
    EXPECT_FALSE(stopped.load());
    a.release.set_value();
    stopper.join();
    EXPECT_TRUE(stopped.load());
    {
        std::lock_guard<std::mutex> g(a.m);
        EXPECT_EQ(a.order, (std::vector<int>{2}));
    }
    EXPECT_EQ(a.Pending_Count(), 0);
    EXPECT_EQ(a.Get_Cmd_Count(), 0);
    ctl.TakeLines(kCurve);
    ctl.TakeLines(kTrig);
}

// A stop that comes before the worker took its task up drops the task
// unrun: the jobs must go with it, or they stay pending and run with the
// next curve. Stopped at once after the hand-over, most rounds meet the
// worker before it woke.
TEST_F(CurveEditAsync, AStopBeforeTheWorkerStartedLeavesNoJobForLater) {
    HeldAsync a;
    for (int round = 0; round < 50; ++round) {
        Curve(a, 1);
        ASSERT_EQ(a.Exec_Async(kCurve, kTrig, 0), 1);
        a.Stop(0);
        ASSERT_EQ(a.Pending_Count(), 0) << "round " << round;
    }
    size_t before = 0;
    {
        std::lock_guard<std::mutex> g(a.m);
        before = a.order.size();
    }
    Curve(a, 3);
    ASSERT_EQ(a.Exec_Async(kCurve, kTrig, 1), 1);
    {
        std::lock_guard<std::mutex> g(a.m);
        EXPECT_EQ(a.order.size(), before + 1) << "only the new curve ran";
        EXPECT_EQ(a.order.back(), 4);
    }
    ctl.TakeLines(kCurve);
    ctl.TakeLines(kTrig);
}

TEST_F(CurveEditAsync, VersionOnePlansAtOnce) {
    CurveEdit_Option.m_nCurveVersion.store(1);
    HeldAsync a;
    Curve(a, 1);
    EXPECT_EQ(a.Exec_Async(kCurve, kTrig, 0), 1);
    EXPECT_EQ(a.Pending_Count(), 0);
    EXPECT_TRUE(a.order.empty());
    EXPECT_FALSE(ctl.TakeLines(kCurve).empty());
    ctl.TakeLines(kTrig);
}

TEST_F(CurveEditAsync, PauseGoesToTheLastJob) {
    HeldAsync a;
    // Without any job nothing is sent.
    EXPECT_EQ(a.Pause(4, 0, nullptr, nullptr, nullptr, 0), 1);
    EXPECT_EQ(a.Resume(0, 0, nullptr, nullptr, nullptr), 1);
    EXPECT_TRUE(ctl.Lines(4).empty());
    Curve(a, 1);
    ASSERT_EQ(a.Exec_Async(kCurve, kTrig, 1), 1);
    EXPECT_EQ(a.Pause(4, 0, nullptr, nullptr, nullptr, 0), 1);
    EXPECT_EQ(a.Job_Latest[0]->m_nPause_Thread, 4);
    EXPECT_EQ(a.m_nPause_Thread, -1);
    EXPECT_EQ(a.Resume(0, 0, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(a.Job_Latest[0]->m_nPause_Thread, -1);
    EXPECT_FALSE(ctl.TakeLines(4).empty());
    ctl.TakeLines(kCurve);
    ctl.TakeLines(kTrig);
}

// A job whose compilation raises its report (here: a trigger thread the
// controller does not have) ends as a failed job: the worker goes on, the
// waiting caller returns and the next job runs.
TEST_F(CurveEditAsync, AJobThatRaisesLeavesTheWorkerToTheNextJob) {
    HeldAsync a;
    Curve(a, 1);
    ASSERT_EQ(a.Exec_Async(kCurve, 1000, 1), 1);
    EXPECT_EQ(a.Pending_Count(), 0);
    Curve(a, 3);
    ASSERT_EQ(a.Exec_Async(kCurve, kTrig, 1), 1);
    EXPECT_EQ(a.Pending_Count(), 0);
    {
        std::lock_guard<std::mutex> g(a.m);
        EXPECT_EQ(a.order, (std::vector<int>{4})) << "the failed job is not run again";
    }
    ASSERT_EQ(a.Job_Latest.GetSize(), 1);
    EXPECT_EQ(a.Job_Latest[0]->Get_Cmd_Count(), 4);
    ctl.TakeLines(kCurve);
    ctl.TakeLines(kTrig);
}
