// Curves run on the shared machine through the exports: the hand-over to
// the editor's worker and the finished query, curves in call order, the
// clear of queued copies, the mark reached, pause and resume, and the
// queries of a planned curve of known geometry.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/curvetable.h"
#include "axisplus/api/exports_machine_testhelper.h"
#include "axisplus/coordconv/coordconv_fixtures.h"
#include "axisplus/coordconv/outline_slot_lock.h"
#include "axisplus/curve/curve_format.h"
#include "axisplus/curve/curve_format_testhelper.h"
#include "axisplus/curve/curve_inv_testhelper.h"
#include "axisplus/curve/curve_invjog.h"
#include "axisplus/curve/curveoption.h"
#include "axisplus/program/controller_stack.h"
#include "axisplus/testing/lockanswerer.h"
#include "axisplus/testing/scriptedcontroller.h"
#include "basekit/plot/zrplot.h"
#include "platform/ui/cwnd.h"
#include "platform/ui/uimodel.h"
#include "platform/ui/uitest_sanitizers.h"  // once in this test program
#include "platform/win/msgbox.h"

namespace {

namespace X = ZR_Controler_Extend;
using zrplus::RaisesReport;

constexpr double kScale = 1000;  // counts per unit: the targets below are whole counts
constexpr int kCurve = 2;        // trajectory thread
constexpr int kTrig = 3;         // trigger thread
constexpr int kPause = 1;        // pause thread

// A link that answers no request.
class CDeafPort : public CScriptedController {
public:
    int ReadControlerRegVal(int, int, int, double*) override { return 0; }
    int GetThreadInsBufferRemainCount(int, int&, int&) override { return 0; }
};

// Bounded wait on the real clock for a condition.
template <class F>
bool WaitFor(F f, int seconds = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return f();
}

class CurveExecExports : public zrplus::ProgramExportsOnMachine {
protected:
    CurveExecExports() { realClock = true; }
    void SetUp() override {
        ProgramExportsOnMachine::SetUp();
        if (HasFatalFailure()) return;
        for (int a = 0; a < 2; ++a) MapAxis(a, kScale, 200, 2000, 100000);
    }
    void TearDown() override {
        CurveEdit_Option.m_nCurveVersion.store(0);
        ProgramExportsOnMachine::TearDown();
        // The editors outlive the test: the registers a pause or resume
        // kept go back, so a later test of this program finds them free.
        for (int i : m_used) Get_Curve_Object(i)->ReleasePauseProgramRegsForTest();
        for (int t = 0; t < 32; ++t) EXPECT_EQ(ZR_Controller_Stack::OwnedCountForTest(t), 0) << "thread " << t;
    }
    double Drive(int a) { return static_cast<double>(DrivePos(a)) / kScale; }

    // A fresh editor i with the speed parameters of axes 0 and 1.
    CSmartPointer<CCurveTable_Object, 0> Fresh(int i) {
        m_used.push_back(i);
        auto e = Get_Curve_Object(i);
        e->Clear(1);
        int ids[2] = {0, 1}, comb[2] = {1, 1};
        double vel[2] = {50, 50}, acc[2] = {500, 500}, jerk[2] = {20000, 20000};
        EXPECT_EQ(X::Curve_Set_Param(i, 2, ids, vel, acc, jerk, comb), 1);
        return e;
    }
    // Lines through the points on axes 0 and 1, marks 1, 2, ...; the first
    // is the start point.
    static void Lines(int i, const std::vector<std::vector<double>>& points, double fEnd_Vel = 0) {
        int ids[2] = {0, 1};
        for (size_t k = 0; k < points.size(); ++k) {
            int index = -1;
            double p[2] = {points[k][0], points[k][1]};
            ASSERT_EQ(X::Append_Line_Pos(i, 2, ids, p, 20, fEnd_Vel, static_cast<int>(k) + 1, index), 1);
            EXPECT_EQ(index, static_cast<int>(k));
        }
    }
    std::vector<int> m_used;  // the editors this test used
    bool Finished(int i) {
        return WaitFor([&] { return X::Check_Finish(i) == 1; });
    }
    // The drives follow the controller's set-points a few periods late: wait,
    // bounded, until they stand at (x, y) with both threads done, then check.
    void ExpectDrivesAt(double x, double y) {
        WaitFor([&] {
            return std::fabs(Drive(0) - x) < 1e-6 && std::fabs(Drive(1) - y) < 1e-6 && Idle(kCurve) && Idle(kTrig);
        });
        EXPECT_NEAR(Drive(0), x, 1e-6);
        EXPECT_NEAR(Drive(1), y, 1e-6);
    }
};

}  // namespace

TEST_F(CurveExecExports, ExecutionRunsTheCurveToItsLastCommand) {
    const int i = 4;
    auto e = Fresh(i);
    EXPECT_EQ(X::Check_Finish(i), 1);  // never executed
    Lines(i, {{0, 0}, {10, 0}, {10, 5}});
    EXPECT_EQ(X::Exec_Curve(i, kCurve, kTrig, 0), 1);
    // Pending, compiling or moving: not finished.
    EXPECT_EQ(X::Check_Finish(i), 0);
    ASSERT_TRUE(Finished(i));
    EXPECT_TRUE(Idle(kTrig));
    ExpectDrivesAt(10, 5);
    int mark = -1;
    EXPECT_EQ(X::Get_Current_Mark(i, &mark), 1);
    EXPECT_EQ(mark, 3);

    // The first append after the hand-over starts a new curve; with the wait
    // the call returns once the copy was compiled and sent.
    Lines(i, {{10, 5}, {0, 5}});
    EXPECT_EQ(X::Get_Curve_Point_Count(i), 2);
    EXPECT_EQ(X::Exec_Curve(i, kCurve, kTrig, 1), 1);
    EXPECT_EQ(e->Pending_Count(), 0);
    ASSERT_TRUE(Finished(i));
    ExpectDrivesAt(0, 5);
}

TEST_F(CurveExecExports, TwoExecutionsRunInCallOrder) {
    const int i = 5;
    auto e = Fresh(i);
    Lines(i, {{0, 0}, {8, 0}});
    ASSERT_EQ(X::Exec_Curve(i, kCurve, kTrig, 0), 1);
    // The second curve starts where the first ends: run in the other order
    // the axes would stop at (8, 0).
    Lines(i, {{8, 0}, {8, 6}, {2, 6}});
    ASSERT_EQ(X::Exec_Curve(i, kCurve, kTrig, 0), 1);
    ASSERT_TRUE(Finished(i));
    EXPECT_EQ(e->Pending_Count(), 0);
    ExpectDrivesAt(2, 6);
}

TEST_F(CurveExecExports, EqualThreadsAreRefusedByTheCompile) {
    const int i = 6;
    Fresh(i);
    Lines(i, {{0, 0}, {3, 0}});
    Boxes();
    EXPECT_EQ(X::Exec_Curve(i, kCurve, kCurve, 1), 1);
    const std::vector<std::u16string> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"输出曲线的轨迹线程和触发线程不能相同 .");
    EXPECT_EQ(Drive(0), 0);
}

TEST_F(CurveExecExports, VersionOnePlansAtOnceAndQueuesNothing) {
    const int i = 7;
    auto e = Fresh(i);
    Lines(i, {{0, 0}, {4, 0}});
    ASSERT_EQ(X::Curve_Set_Version(1), 1);
    EXPECT_EQ(X::Exec_Curve(i, kCurve, kTrig, 0), 1);
    EXPECT_EQ(e->Pending_Count(), 0);
    EXPECT_EQ(e->GetCurRunDelayProcess(0, nullptr), 0);
    EXPECT_EQ(e->m_nTrajectory_Thread, kCurve);
    EXPECT_EQ(e->m_nTrig_Thread, kTrig);
}

TEST_F(CurveExecExports, ClearDropsTheCopyNotStartedAndWaitsForTheRunningOne) {
    const int i = 8;
    auto e = Fresh(i);
    // The worker's first compile waits for the outline slot this test holds.
    Lock_OutlineSlot(i);
    Lines(i, {{0, 0}, {6, 0}});
    ASSERT_EQ(X::Exec_Curve(i, kCurve, kTrig, 0), 1);
    Lines(i, {{6, 0}, {6, 6}});
    ASSERT_EQ(X::Exec_Curve(i, kCurve, kTrig, 0), 1);
    // The worker is inside the first compile once it waits for the slot.
    ASSERT_TRUE(WaitFor([&] { return OutlineSlotWaiterCount(i) == 1; }));
    EXPECT_EQ(e->Pending_Count(), 2);
    std::atomic<bool> cleared{false};
    std::thread clear([&] {
        X::Curve_Clear_Exec(i, 0);
        cleared = true;
    });
    // The clear has emptied the edited curve at once; it returns only after
    // the compile that runs has ended. The clear empties the curve before it
    // asks the worker to stop, and asks under the queue's lock, which the
    // count below takes too: once the stop is seen, the emptied curve is
    // read after its clear (the curve's own count is not read concurrently).
    ASSERT_TRUE(WaitFor([&] { return e->BeTerminateCurDelayPorcess(0) == 1; }));
    (void)e->GetDelayProcessFifoCount(0);
    EXPECT_EQ(e->Get_Cmd_Count(), 0);
    EXPECT_FALSE(cleared.load());
    Unlock_OutlineSlot(i);
    clear.join();
    EXPECT_EQ(e->Pending_Count(), 0);
    ASSERT_TRUE(Finished(i));
    ExpectDrivesAt(6, 0);
    // The speed parameters stay: a new curve runs without setting them again.
    Lines(i, {{6, 0}, {1, 0}});
    ASSERT_EQ(X::Exec_Curve(i, kCurve, kTrig, 0), 1);
    ASSERT_TRUE(Finished(i));
    ExpectDrivesAt(1, 0);
}

TEST_F(CurveExecExports, ClearRefusesAQueueOutsideTheWorkerAndItsOwnWorker) {
    const int i = 9;
    auto e = Fresh(i);
    Lines(i, {{0, 0}, {1, 0}});
    EXPECT_TRUE(RaisesReport([&] { X::Curve_Clear_Exec(i, 2); }));
    EXPECT_TRUE(RaisesReport([&] { X::Curve_Clear_Exec(i, -1); }));
    EXPECT_EQ(X::Get_Curve_Point_Count(i), 2);  // nothing cleared by a refused call
    // A clear called back from a box the editor's worker shows (the compile
    // of a curve on equal threads) would wait for the job it runs in; it is
    // refused there instead, and the worker goes on.
    std::atomic<int> raised{-1};
    SetMessageBoxPresenter([&](const MessageBoxRecord& box) {
        if (box.text == u"输出曲线的轨迹线程和触发线程不能相同 .")
            raised = RaisesReport([&] { X::Curve_Clear_Exec(i, 0); }) ? 1 : 0;
        return DefaultMessageBoxAnswer(box.type);
    });
    const int r = X::Exec_Curve(i, kCurve, kCurve, 1);
    SetMessageBoxPresenter(nullptr);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(raised.load(), 1);
    EXPECT_EQ(e->Pending_Count(), 0);
}

TEST_F(CurveExecExports, MarkFollowsTheCommandsPassed) {
    const int i = 10;
    auto e = Fresh(i);
    Lines(i, {{0, 0}, {10, 0}, {10, 6}});
    ASSERT_EQ(X::Exec_Curve(i, kCurve, kTrig, 0), 1);
    std::vector<int> seen;
    while (X::Check_Finish(i) == 0 && seen.size() < 100000) {
        int mark = -1;
        ASSERT_EQ(X::Get_Current_Mark(i, &mark), 1);
        if (seen.empty() || seen.back() != mark) seen.push_back(mark);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(X::Check_Finish(i), 1);
    int mark = -1;
    ASSERT_EQ(X::Get_Current_Mark(i, &mark), 1);
    EXPECT_EQ(mark, 3);
    // The marks only go forward, and an earlier command's mark was read
    // while the path ran.
    for (size_t k = 1; k < seen.size(); ++k) EXPECT_GT(seen[k], seen[k - 1]);
    EXPECT_GE(seen.size(), 2u);
    EXPECT_TRUE(RaisesReport([&] { X::Get_Current_Mark(i, nullptr); }));
    // With the link gone the read fails: 0 and the caller's value stays;
    // the finished query shows its box and answers 0.
    {
        CDeafPort deaf;
        CAxisLinkPortScope scope(deaf);
        Boxes();
        mark = -7;
        EXPECT_EQ(X::Get_Current_Mark(i, &mark), 0);
        EXPECT_EQ(mark, -7);
        EXPECT_EQ(X::Check_Finish(i), 0);
        EXPECT_EQ(Boxes(), std::vector<std::u16string>{u"连接中断 , 正在执行 CCurve_Edit::Check_Finish"});
    }
    (void)e;
}

TEST_F(CurveExecExports, PauseHoldsThePathAndResumeCompletesIt) {
    const int i = 11;
    auto e = Fresh(i);
    // Nothing running: both answer 1 and send nothing.
    EXPECT_EQ(X::Pause_Interpolation(i, kPause, 0, nullptr, nullptr, nullptr, 0), 1);
    EXPECT_EQ(X::Resume_Interpolation(i, kPause, 0, nullptr, nullptr, nullptr), 1);
    Lines(i, {{0, 0}, {30, 0}});
    ASSERT_EQ(X::Exec_Curve(i, kCurve, kTrig, 0), 1);
    ASSERT_TRUE(WaitFor([&] { return Drive(0) > 3; }));
    ASSERT_EQ(X::Pause_Interpolation(i, kPause, 0, nullptr, nullptr, nullptr, 1), 1);
    // Paused: the drive stands short of the end, and a second pause is refused.
    // The wait ends once the controller holds the path; its last set-points
    // may still be on the simulated bus, so the drive comes to stand shortly
    // after and then stays.
    ASSERT_TRUE(WaitFor([&] {
        const double before = Drive(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return Drive(0) == before;
    }));
    const double held = Drive(0);
    EXPECT_LT(held, 30);
    EXPECT_EQ(X::Pause_Interpolation(i, kPause, 0, nullptr, nullptr, nullptr, 0), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Drive(0), held);
    EXPECT_EQ(X::Check_Finish(i), 0);
    // Resumed on pause thread 1 (which the editor's stop flag would read as
    // "abandon the curve"): the path goes on to its end.
    ASSERT_EQ(X::Resume_Interpolation(i, kPause, 0, nullptr, nullptr, nullptr), 1);
    ASSERT_TRUE(Finished(i));
    ExpectDrivesAt(30, 0);
    EXPECT_EQ(e->Pending_Count(), 0);
}

TEST_F(CurveExecExports, PauseSwitchesEachOutputOnceThePathPassedItsFraction) {
    const int i = 16;
    auto e = Fresh(i);
    // Precise outputs 0 and 1 of CAN id 1 (time channel 100, switch-ons on
    // 101 + 2o); their set-up takes the controller lock, answered from the PC.
    {
        zrplus::CLockAnswerer lock(kScan);
        for (int o = 0; o < 2; ++o)
            ASSERT_EQ(X::DigitOut_PreciousTrig_Init(1, 6, o, 100, 101 + 2 * o, 102 + 2 * o, 0.0, o), 1);
    }
    auto switchOns = [&](int o) {
        int n = 0;
        for (double v : DataOutputs(1, 101 + 2 * o)) n += std::fabs(v) > 1.0;
        return n;
    };
    Lines(i, {{0, 0}, {30, 0}});
    ASSERT_EQ(X::Exec_Curve(i, kCurve, kTrig, 0), 1);
    ASSERT_TRUE(WaitFor([&] { return Drive(0) > 3; }));
    // Both fractions lie behind the path already: each output switches once.
    // (A fraction the stopping path never reaches would hold the pause
    // thread, and the resume queued behind it, for good.)
    int io[2] = {0, 1}, state[2] = {1, 1};
    double ratio[2] = {0.0, 0.02};
    ASSERT_EQ(X::Pause_Interpolation(i, kPause, 2, io, state, ratio, 0), 1);
    EXPECT_TRUE(WaitFor([&] { return switchOns(0) == 1 && switchOns(1) == 1; }));
    ASSERT_TRUE(WaitFor([&] {
        const double a = Drive(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return Drive(0) == a;
    }));
    EXPECT_LT(Drive(0), 30);
    ASSERT_EQ(X::Resume_Interpolation(i, kPause, 0, nullptr, nullptr, nullptr), 1);
    ASSERT_TRUE(Finished(i));
    ExpectDrivesAt(30, 0);
    EXPECT_EQ(switchOns(0), 1);
    EXPECT_EQ(switchOns(1), 1);
    (void)e;
}

TEST_F(CurveExecExports, PauseListsAreCheckedBeforeAnythingIsRead) {
    const int i = 12;
    Fresh(i);
    int io[1] = {3}, state[1] = {1};
    double ratio[1] = {0.5};
    // Nothing runs here, so a call that got past the check would answer 1.
    EXPECT_TRUE(RaisesReport([&] { X::Pause_Interpolation(i, kPause, 1, nullptr, state, ratio, 0); }));
    EXPECT_TRUE(RaisesReport([&] { X::Pause_Interpolation(i, kPause, 1, io, nullptr, ratio, 0); }));
    EXPECT_TRUE(RaisesReport([&] { X::Pause_Interpolation(i, kPause, 1, io, state, nullptr, 0); }));
    EXPECT_TRUE(RaisesReport([&] { X::Pause_Interpolation(i, kPause, -1, io, state, ratio, 0); }));
    EXPECT_TRUE(RaisesReport([&] { X::Resume_Interpolation(i, kPause, 1, io, nullptr, ratio); }));
    EXPECT_TRUE(RaisesReport([&] { X::Resume_Interpolation(i, kPause, 1, io, state, nullptr); }));
    EXPECT_EQ(X::Pause_Interpolation(i, kPause, 1, io, state, ratio, 0), 1);
}

namespace {

constexpr double kPi = 3.14159265358979323846;

// Lines of lengths 10 and 5, then a full circle of radius 5 about (10, 10),
// one path without stops.
class CurveQueryExports : public CurveExecExports {
protected:
    static constexpr int kIndex = 13;
    void SetUp() override {
        CurveExecExports::SetUp();
        if (HasFatalFailure()) return;
        Fresh(kIndex);
        Lines(kIndex, {{0, 0}, {10, 0}, {10, 5}}, 10);
        int ids[2] = {0, 1}, index = -1;
        double centre[2] = {10, 10}, end[2] = {10, 5};
        ASSERT_EQ(X::Append_Arc_Center(kIndex, 2, ids, centre, end, 0, 1, 20, 0, 4, index), 1);
    }
};

}  // namespace

TEST_F(CurveQueryExports, LengthAndTimePositionsFollowTheGeometry) {
    const int i = kIndex;
    EXPECT_EQ(X::Curve_Get_LengthPos(i, 0), 0);
    EXPECT_NEAR(X::Curve_Get_LengthPos(i, 1), 10, 1e-8);
    EXPECT_NEAR(X::Curve_Get_LengthPos(i, 2), 15, 15e-9);
    const double circle = 15 + 2 * kPi * 5;
    EXPECT_NEAR(X::Curve_Get_LengthPos(i, 3), circle, circle * 1e-3);
    Boxes();
    EXPECT_TRUE(std::isnan(X::Curve_Get_LengthPos(i, 4)));
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{
                           u"CCurve_Edit::Get_Curve_LengthPos\n\n输入了索引号 4 超过了当前的索引范围 [0,3]"});

    // Time positions of commands 0 .. count - 2, rising; NaN outside.
    double last = -1;
    for (int k = 0; k <= 2; ++k) {
        const double t = X::Curve_Get_TimePos(i, k);
        ASSERT_TRUE(std::isfinite(t)) << k;
        EXPECT_GT(t, last) << k;
        last = t;
    }
    EXPECT_TRUE(std::isnan(X::Curve_Get_TimePos(i, 3)));
    EXPECT_TRUE(std::isnan(X::Curve_Get_TimePos(i, -1)));
}

TEST_F(CurveQueryExports, AxisPositionsOfEachCommandsEnds) {
    const int i = kIndex;
    struct Case {
        int cmd, kind;
        double x, y;
    } cases[] = {{0, 1, 0, 0}, {1, 0, 0, 0}, {1, 1, 10, 0}, {2, 1, 10, 5}, {3, 0, 10, 5}, {3, 1, 10, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cmd << "/" << c.kind);
        int ids[3] = {-1, -1, -1};
        double pos[3] = {-1, -1, -1};
        ASSERT_EQ(X::Curve_Get_Axis_Pos(i, c.cmd, c.kind, ids, pos), 2);
        EXPECT_EQ(ids[0], 0);
        EXPECT_EQ(ids[1], 1);
        EXPECT_EQ(ids[2], -1);
        EXPECT_NEAR(pos[0], c.x, 1e-9);
        EXPECT_NEAR(pos[1], c.y, 1e-9);
        double again[2] = {-1, -1};
        EXPECT_EQ(X::Get_Curve_Axis_Pos(i, c.cmd, c.kind, nullptr, again), 2);
        EXPECT_EQ(again[0], pos[0]);
        EXPECT_EQ(again[1], pos[1]);
    }
    // An index the editor refuses: the report on the worker, 0 for the caller.
    int ids[2];
    double pos[2];
    EXPECT_EQ(X::Curve_Get_Axis_Pos(i, 4, 0, ids, pos), 0);
    EXPECT_EQ(X::Curve_Get_Axis_Pos(i, 1, 2, ids, pos), 0);
}

TEST_F(CurveQueryExports, LimitIsTheWholePathsRange) {
    const int i = kIndex;
    int ids[2] = {-1, -1};
    double hi[2] = {0, 0}, lo[2] = {0, 0};
    Boxes();
    ASSERT_EQ(X::Curve_Get_Limit(i, 0, 3, ids, hi, lo), 2);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(ids[0], 0);
    EXPECT_EQ(ids[1], 1);
    // The circle reaches centre + radius on both axes; the lines the minima.
    EXPECT_NEAR(hi[0], 15, 1e-6);
    EXPECT_NEAR(hi[1], 15, 1e-6);
    EXPECT_NEAR(lo[0], 0, 1e-6);
    EXPECT_NEAR(lo[1], 0, 1e-6);

    // A partial range shows its text and still gives the whole range; the
    // axis IDs may be left out.
    double hi2[2] = {0, 0}, lo2[2] = {0, 0};
    EXPECT_EQ(X::Curve_Get_Limit(i, 1, 2, nullptr, hi2, lo2), 2);
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{u"Get_Limit 暂时只支持对全段曲线求范围 ."});
    EXPECT_EQ(hi2[0], hi[0]);
    EXPECT_EQ(lo2[1], lo[1]);

    // No array for the maxima or minima, or a range outside the commands:
    // the report on the worker, 0 for the caller, nothing written.
    double keep[2] = {-3, -3};
    CVCDumpMessage::m_cErrorMsg.Empty();
    EXPECT_EQ(X::Curve_Get_Limit(i, 0, 3, ids, nullptr, keep), 0);
    EXPECT_FALSE(LastReport().empty());
    EXPECT_EQ(X::Curve_Get_Limit(i, 0, 3, ids, keep, nullptr), 0);
    EXPECT_EQ(X::Curve_Get_Limit(i, -2, 3, ids, keep, keep), 0);
    EXPECT_EQ(X::Curve_Get_Limit(i, 2, 1, ids, keep, keep), 0);
    EXPECT_EQ(keep[0], -3);
}

TEST_F(CurveQueryExports, TriggerTimeOfExactlyItsTwoValues) {
    const int i = kIndex;
    ASSERT_EQ(X::Curve_Set_Trig_Output(i, 1, -2.0, 0.0, 5, 1), 1);
    const double t = X::Curve_Get_Trig_TimePos(i, 1, -2.0, 0.0);
    ASSERT_TRUE(std::isfinite(t));
    // Two units before the end of the first line: between its start and end.
    EXPECT_GT(t, X::Curve_Get_TimePos(i, 0));
    EXPECT_LT(t, X::Curve_Get_TimePos(i, 1));
    EXPECT_TRUE(std::isnan(X::Curve_Get_Trig_TimePos(i, 1, -2.0, 0.1)));
    EXPECT_TRUE(std::isnan(X::Curve_Get_Trig_TimePos(i, 2, -2.0, 0.0)));
}

TEST_F(CurveQueryExports, WaitOnAnAxisStateNeedsAStartPoint) {
    EXPECT_EQ(X::Curve_Append_Wait_Axis_State(kIndex, 1, 0), 1);
    EXPECT_EQ(X::Get_Curve_Point_Count(kIndex), 5);
    const int empty = 14;
    Fresh(empty);
    Boxes();
    EXPECT_EQ(X::Curve_Append_Wait_Axis_State(empty, 1, 0), 0);
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{u"插入等待前需要先通过 Append_Line_Pos 指定起点 ."});
    EXPECT_EQ(X::Get_Curve_Point_Count(empty), 0);
}

TEST_F(CurveExecExports, PlotWindowShowsThePlannedToolPath) {
    const int i = 15;
    auto e = Fresh(i);
    Boxes();
    EXPECT_EQ(X::Curve_DispXY(i, 0, 1, 0), 0);  // no space coordinates
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{u"不支持非空间坐标 ."});
    // A tool space of six virtual axes (direction 10 .. 12, point 13 .. 15)
    // and one command of three points.
    CCurve_Edit::C_Conv conv;
    for (int a = 10; a <= 15; ++a) conv.giVirtual_Axis.Add(a);
    e->m_gcInv_Conv.Add(conv);
    CCurve_Edit::C_Cmd cmd;
    for (int a = 13; a <= 15; ++a) cmd.giAxis.Add(a);
    for (int a = 10; a <= 12; ++a) cmd.giAxis.Add(a);
    const double rows[3][6] = {{0, 0, 0, 0, 0, 1}, {10, 0, 0, 0, 0, 1}, {20, 5, 0, 0, 0, 1}};
    for (const auto& r : rows) {
        CMyArray<double> row;
        row.SetData(r, 6);
        cmd.gcCmd_Pos.Add(row);
    }
    e->m_gcCmd.Add(cmd);
    std::vector<std::vector<double>> shownX;
    std::thread closer([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            for (HWND h : UiGetTopLevelWindows()) {
                UiWindowState st;
                if (!UiGetWindowState(h, st) || !st.visible) continue;
                auto* plot = dynamic_cast<CZRPlot*>(CWnd::FromHandle(h));
                if (plot == nullptr) continue;
                plot->WrapLock();
                for (int k = 0; k < plot->KeyDatas().GetSize(); ++k) {
                    const CMyArray<double>& x = plot->KeyDatas()[k];
                    shownX.emplace_back(x.GetData(), x.GetData() + x.GetSize());
                }
                plot->WrapUnlock();
                ::PostMessageW(h, WM_CLOSE, 0, 0);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    EXPECT_EQ(X::Curve_DispXY(i, 0, 1, 0), 1);
    closer.join();
    // One series: the fitted path from the first point to the last.
    ASSERT_EQ(shownX.size(), 1u);
    ASSERT_GE(shownX[0].size(), 3u);
    EXPECT_NEAR(shownX[0].front(), 0, 1e-9);
    EXPECT_NEAR(shownX[0].back(), 20, 1e-9);
    CMyArray<CMyArray<double>> x, y;
    CMyArray<int> styles;
    ASSERT_EQ(e->DispXY_Series(0, 1, 0, x, y, styles), 1);
    EXPECT_EQ(shownX[0], std::vector<double>(x[0].GetData(), x[0].GetData() + x[0].GetSize()));
    e->Clear(1);
}

TEST(CurveOptionExports, BreakoutCountAcceptsAnyValue) {
    EXPECT_EQ(g_nFreeCurvePoint_Breakout_Count.load(), 150);  // before any call
    for (int n : {0, -5, 12, 150}) {
        EXPECT_EQ(X::Curve_Set_FreeCurvePoint_Breakout_Count(n), 1);
        EXPECT_EQ(g_nFreeCurvePoint_Breakout_Count.load(), n);
    }
}

TEST_F(CurveExecExports, CurveFileRunsThroughEditorZeroToTheSameEnd) {
    using namespace curve_format_test;
    // A curve written out by its editor, to be run on the fixture's threads.
    const int i = 17;
    auto e = Fresh(i);
    Lines(i, {{0, 0}, {4, 0}, {4, 3}});
    CCurve_Format file;
    ASSERT_EQ(e->Export(file), 1);
    file.nExport = 1;
    file.thread_curve = kCurve;
    file.thread_trig = kTrig;
    ScratchDir dir;
    const std::string in = dir.Path("in.json"), out = dir.Path("out.json");
    ASSERT_EQ(SaveStruct2JsonFile(file, WPath(in).c()), 1);
    EXPECT_EQ(X::Curve_Exec_File(WPath(in).c(), u""), 0);  // no output path: nothing run
    EXPECT_FALSE(Exists(out));
    ASSERT_EQ(X::Curve_Exec_File(WPath(in).c(), WPath(out).c()), 1);
    EXPECT_TRUE(Exists(out));
    ASSERT_TRUE(Finished(0));
    ExpectDrivesAt(4, 3);
}

namespace {

// The jog's positions read from the drives (the engine's mirror is not
// refreshed without buffer sync); sync objects are the engine's.
class CDriveJogServices : public CCurveJogServices {
public:
    explicit CDriveJogServices(std::function<double(int)> drive) : m_drive(std::move(drive)) {}
    int Get_Cur_Axis_Pos(int nAxis, double& fPos) override {
        fPos = m_drive(nAxis);
        return 1;
    }

private:
    std::function<double(int)> m_drive;
};

}  // namespace

TEST_F(CurveExecExports, ToolJogMovesTheMasterAndTheChainAlongTheToolPath) {
    const int i = 18;
    auto e = Fresh(i);
    for (int a = 2; a <= 3; ++a) MapAxis(a, kScale, 200, 2000, 100000);
    // Translations x, y, z on axes 1, 2, 3; the jog's master is axis 0.
    C_CoordConv_Extend chain = coordconv_fixture::ChainA();
    chain.AddOrgTargetVector(-1, CMyVector<3>(0, 1, 0));
    e->m_gcInv_Conv.SetArraySize(0);
    e->m_gcInv_Conv.Add(curve_test::PlainConv(chain));
    int ids[3] = {1, 2, 3}, comb[3] = {1, 1, 1};
    double vel[3] = {50, 50, 50}, acc[3] = {500, 500, 500}, jerk[3] = {20000, 20000, 20000};
    ASSERT_EQ(X::Curve_Set_Param(i, 3, ids, vel, acc, jerk, comb), 1);
    CDriveJogServices drives([&](int a) { return Drive(a); });
    CCurveJogServicesScope scope(drives);
    const double along[3] = {1, 0, 0};
    ASSERT_EQ(X::Curve_Inv_JogGo(i, 6, 7, 0, along, nullptr, 4, 100, 1), 1);
    // One step of 4 on the master; the tool point, and with it axis 1,
    // follows along x. The follow loop ends with the master's travel at its
    // last sample, which may lie a count behind the master's end.
    WaitFor([&] { return std::fabs(Drive(0) - 4) < 1e-6 && Idle(6) && Idle(7); });
    EXPECT_NEAR(Drive(0), 4, 1e-6);
    EXPECT_NEAR(Drive(1), 4, 2e-3);
    EXPECT_NEAR(Drive(2), 0, 1e-3);
    EXPECT_NEAR(Drive(3), 0, 1e-3);
    e->Clear(1);
}

TEST_F(CurveExecExports, AResumeRightAfterThePauseLetsTheCurveGoOn) {
    // Pause without waiting and resume at once: the pause program has not
    // run yet when the resume is issued, so both programs are on the pause
    // thread together. Then the same on the finished curve (a pause goes to
    // the last job), and the next curve must still run.
    const int i = 14;
    auto e = Fresh(i);
    Lines(i, {{0, 0}, {30, 0}});
    ASSERT_EQ(X::Exec_Curve(i, kCurve, kTrig, 0), 1);
    ASSERT_TRUE(WaitFor([&] { return Drive(0) > 3; }));
    ASSERT_EQ(X::Pause_Interpolation(i, kPause, 0, nullptr, nullptr, nullptr, 0), 1);
    ASSERT_EQ(X::Resume_Interpolation(i, kPause, 0, nullptr, nullptr, nullptr), 1);
    ASSERT_TRUE(Finished(i));
    ExpectDrivesAt(30, 0);
    EXPECT_TRUE(WaitFor([&] { return Idle(kPause); })) << "the pause thread still waits";

    ASSERT_EQ(X::Pause_Interpolation(i, kPause, 0, nullptr, nullptr, nullptr, 0), 1);
    ASSERT_EQ(X::Resume_Interpolation(i, kPause, 0, nullptr, nullptr, nullptr), 1);
    Lines(i, {{30, 0}, {30, 8}});
    ASSERT_EQ(X::Exec_Curve(i, kCurve, kTrig, 0), 1);
    ASSERT_TRUE(Finished(i));
    ExpectDrivesAt(30, 8);
    EXPECT_TRUE(WaitFor([&] { return Idle(kPause); })) << "the pause thread still waits";
    EXPECT_EQ(e->Pending_Count(), 0);
}
