// The planner's two self-tests with curve version 1 on the shared machine
// (PulseHost in process, real clock): each runs to its end and returns 1, the
// axes stand where the planner put the curve's end, and Test_Inv refuses to
// run without its chain.
#include <gtest/gtest.h>
#include <sched.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "axisplus/api/curvetable.h"
#include "axisplus/api/exports_inv_testhelper.h"
#include "axisplus/api/exports_machine_testhelper.h"
#include "axisplus/coordconv/coordconv_fixtures.h"
#include "axisplus/curve/curve_edit.h"
#include "axisplus/curve/curveoption.h"
#include "axisplus/coordconv/coordconv2_store.h"
#include "axisplus/testing/lockanswerer.h"
#include "basekit/threads/basebindfiber.h"
#include "platform/win/textconv.h"
#include "platform/win/threadprio.h"

namespace {

constexpr double kScale = 65536000.0;  // the self-tests' counts per unit

class CurveEdit2SelfTest : public zrplus::ProgramExportsOnMachine {
protected:
    CurveEdit2SelfTest() { realClock = true; }
    void SetUp() override {
        ProgramExportsOnMachine::SetUp();
        if (HasFatalFailure()) return;
        // Until the first precise output's set-up generates the loop, the
        // scan thread runs none: the controller lock is answered from the PC.
        m_pLock = std::make_unique<zrplus::CLockAnswerer>(kScan);
        // The editor clears its embedded planner only under curve version 1,
        // so the version is set first: the planner must not keep another
        // test's commands.
        ASSERT_EQ(CurveEdit_Option.SetCurveVersion(1), 1);
        Get_Curve_Object(0)->Clear(1);
        CVCDumpMessage::m_cErrorMsg.Empty();
    }
    void TearDown() override {
        Get_Curve_Object(0)->Clear(1);
        CurveEdit_Option.SetCurveVersion(0);
        m_pLock.reset();
        ProgramExportsOnMachine::TearDown();
    }
    double Drive(int a) { return static_cast<double>(DrivePos(a)) / kScale; }

    // The drives follow a few periods behind the finished program.
    void ExpectAxesAt(const CMyArray<int>& axes, const CMyArray<double>& pos) {
        ASSERT_EQ(axes.GetSize(), pos.GetSize());
        auto reached = [&] {
            for (int i = 0; i < axes.GetSize(); ++i)
                if (!(std::fabs(Drive(axes[i]) - pos[i]) < 1e-3)) return false;
            return true;
        };
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!reached() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        for (int i = 0; i < axes.GetSize(); ++i) EXPECT_NEAR(Drive(axes[i]), pos[i], 1e-3) << "axis " << axes[i];
    }
    // Axes and positions of the last row of command n, as the planner has them.
    void PlannedEnd(int n, CMyArray<int>& axes, CMyArray<double>& pos) {
        ASSERT_EQ(Get_Curve_Object(0)->m_cCurveEdit_2.Get_Curve_Axis_Pos(n, 1, axes, pos), 1);
    }

    std::unique_ptr<zrplus::CLockAnswerer> m_pLock;
};

// The self-tests run on the real clock: a period the machine's load stretches
// past 100 ms fails them with the controller's time-out. The cycle thread
// runs real time, as in PulseHost, so the load does not stretch it.
TEST_F(CurveEdit2SelfTest, TheCycleThreadRunsRealTimeWherePermitted) {
    if (!ProbeRealTimeScheduling()) GTEST_SKIP() << "this test process may not use SCHED_FIFO";
    const int tid = CBaseBindFiber::GetFiberBindThreadID(0);
    ASSERT_GT(tid, 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sched_getscheduler(tid) != SCHED_FIFO && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(sched_getscheduler(tid), SCHED_FIFO);
}

TEST_F(CurveEdit2SelfTest, ThePlaneCurveRunsTwiceToItsLastPoint) {
    int result = 0;
    ASSERT_FALSE(zrplus::RaisesReport([&] { result = CCurveEdit_2::Test(); })) << Utf16ToUtf8(LastReport());
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(Idle(0));
    EXPECT_TRUE(Idle(1));
    EXPECT_EQ(Get_Curve_Object(0)->Get_Cmd_Count(), 20);
    // The end of command 19, (10 cos 19, 10 sin 19, 0), reached on axes 0 .. 2.
    CMyArray<int> axes;
    CMyArray<double> pos;
    PlannedEnd(19, axes, pos);
    ASSERT_EQ(axes.GetSize(), 3);
    EXPECT_NEAR(pos[0], 10 * std::cos(19.0), 1e-9);
    EXPECT_NEAR(pos[1], 10 * std::sin(19.0), 1e-9);
    EXPECT_NEAR(pos[2], 0, 1e-9);
    ExpectAxesAt(axes, pos);
    EXPECT_TRUE(LastReport().empty()) << Utf16ToUtf8(LastReport());
}

TEST_F(CurveEdit2SelfTest, TheInverseCurveIsSetUpAndRunToItsLastPose) {
    // Three translations and the turns about z and x; a target point and the
    // tool vector (0, 1, 0).
    inv_test::StoredChain chain(CCurveEdit_2::kTestInvChainId, coordconv_fixture::ChainB());
    int result = 0;
    ASSERT_FALSE(zrplus::RaisesReport([&] { result = CCurveEdit_2::Test_Inv(); })) << Utf16ToUtf8(LastReport());
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(Idle(0));
    auto curve = Get_Curve_Object(0);
    ASSERT_EQ(curve->m_gcInv_Conv.GetSize(), 1);
    const CCurve_Edit::C_Conv& conv = curve->m_gcInv_Conv[0];
    EXPECT_EQ(conv.giPhysical_Axis.GetSize(), 5);
    EXPECT_EQ(conv.gfPhy_Ratio[3], 360.0);
    EXPECT_EQ(conv.gfPhy_Ratio[4], 360.0);
    ASSERT_EQ(conv.giPhy_Order.GetSize(), 5);
    const int order[5] = {4, 3, 0, 1, 2};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(conv.giPhy_Order[i], order[i]) << i;
    EXPECT_EQ(curve->Get_Cmd_Count(), 10);
    // The physical axes stand at the solved end of the last pose.
    CMyArray<int> axes;
    CMyArray<double> pos;
    PlannedEnd(9, axes, pos);
    ASSERT_EQ(axes.GetSize(), 5);
    ExpectAxesAt(axes, pos);
    EXPECT_TRUE(LastReport().empty()) << Utf16ToUtf8(LastReport());
}

TEST_F(CurveEdit2SelfTest, TheInverseCurveWithoutItsChainIsRefusedBeforeAnyCommand) {
    CoordConvChainStore_Remove(CCurveEdit_2::kTestInvChainId);
    EXPECT_TRUE(zrplus::RaisesReport([] { CCurveEdit_2::Test_Inv(); }));
    EXPECT_EQ(Get_Curve_Object(0)->Get_Cmd_Count(), 0);
}

}  // namespace
