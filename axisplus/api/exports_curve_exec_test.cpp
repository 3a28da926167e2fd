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
#include "axisplus/curve/curveoption.h"
#include "axisplus/motionlib/outline_slot_lock.h"
#include "platform/win/msgbox.h"

namespace {

namespace X = ZR_Controler_Extend;
using zrplus::RaisesReport;

constexpr double kScale = 1000;  // counts per unit: the targets below are whole counts
constexpr int kCurve = 2;        // trajectory thread
constexpr int kTrig = 3;         // trigger thread
constexpr int kPause = 1;        // pause thread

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
    }
    double Drive(int a) { return static_cast<double>(DrivePos(a)) / kScale; }

    // A fresh editor i with the speed parameters of axes 0 and 1.
    static CSmartPointer<CCurveTable_Object, 0> Fresh(int i) {
        auto e = Get_Curve_Object(i);
        e->Clear(1);
        int ids[2] = {0, 1}, comb[2] = {1, 1};
        double vel[2] = {50, 50}, acc[2] = {500, 500}, jerk[2] = {20000, 20000};
        EXPECT_EQ(X::Curve_Set_Param(i, 2, ids, vel, acc, jerk, comb), 1);
        return e;
    }
    // Lines through the points on axes 0 and 1, marks 1, 2, ...; the first
    // is the start point.
    static void Lines(int i, const std::vector<std::vector<double>>& points) {
        int ids[2] = {0, 1};
        for (size_t k = 0; k < points.size(); ++k) {
            int index = -1;
            double p[2] = {points[k][0], points[k][1]};
            ASSERT_EQ(X::Append_Line_Pos(i, 2, ids, p, 20, 0, static_cast<int>(k) + 1, index), 1);
            EXPECT_EQ(index, static_cast<int>(k));
        }
    }
    bool Finished(int i) {
        return WaitFor([&] { return X::Check_Finish(i) == 1; });
    }
    void ExpectDrivesAt(double x, double y) {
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
    ASSERT_TRUE(WaitFor([&] { return e->GetCurRunDelayProcess(0, nullptr) != 0; }));
    EXPECT_EQ(e->Pending_Count(), 2);
    std::atomic<bool> cleared{false};
    std::thread clear([&] {
        X::Curve_Clear_Exec(i, 0);
        cleared = true;
    });
    // The clear has emptied the edited curve at once; it returns only after
    // the compile that runs has ended.
    ASSERT_TRUE(WaitFor([&] { return e->Get_Cmd_Count() == 0; }));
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
