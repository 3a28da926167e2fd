// The curve editor's controller requests: finished flag and current mark.
#include <gtest/gtest.h>

#include "axisplus/curve/curve_edit.h"
#include "axisplus/curve/curve_testhelper.h"
#include "axisplus/testing/scriptedcontroller.h"
#include "testsupport/boxcapture.h"

using namespace curve_test;

namespace {

// A controller whose register reads fail.
class CDeafController : public CScriptedController {
public:
    // Fails without writing through the pointer, which lets a test see whether the caller's
    // variable was left alone.
    int ReadControlerRegVal(int, int, int, double*) override { return 0; }
};

}  // namespace

TEST(CurveEditController, CheckFinishAsksOnlyForARunningCurve) {
    CScriptedController controller;
    CAxisLinkPortScope scope(controller);
    zrtest::BoxCapture boxes;
    CCurve_Edit e;
    // With no trajectory thread set, the curve counts as finished and the controller is not asked.
    EXPECT_EQ(e.Check_Finish(), 1);
    EXPECT_EQ(controller.ServiceCount("GetThreadInsBufferRemainCount"), 0);

    e.m_nTrajectory_Thread = 3;
    // The replies are used in order, one per Check_Finish call: four instructions remaining gives
    // 0, none remaining gives 1. The third differs from the second only in its first value, so it
    // proves that a failed query is not taken for a finished curve.
    controller.PushRemain(1, 4, 0);
    controller.PushRemain(1, 0, 1);
    controller.PushRemain(0, 0, 1);  // the link dropped
    EXPECT_EQ(e.Check_Finish(), 0);
    EXPECT_EQ(e.Check_Finish(), 1);
    // Checked before the third call, so the one box found afterwards must come from the dropped
    // link.
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(e.Check_Finish(), 0);
    const auto shown = boxes.Texts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], u"连接中断 , 正在执行 CCurve_Edit::Check_Finish");
    EXPECT_EQ(controller.ServiceCount("GetThreadInsBufferRemainCount"), 3);
}

TEST(CurveEditController, CurrentMarkReadsTheMarkRegister) {
    CScriptedController controller;
    CAxisLinkPortScope scope(controller);
    CCurve_Edit e;
    e.m_nTrig_Thread = 5;
    EXPECT_THROW(e.Get_Current_Mark(nullptr), CMy_Assert_Exception);
    // The register holds a double and the mark is an int: 7.9 must read as 7 and -2.5 as -2,
    // truncated toward zero.
    for (double v : {7.0, 7.9, -2.5}) {
        double reg = v;
        controller.WriteControlerRegVal(5, CCurve_Edit::kMarkReg, CCurve_Edit::kMarkReg, &reg);
        // 99 matches none of the expected marks, so a call that wrote nothing would fail the test.
        int mark = 99;
        EXPECT_EQ(e.Get_Current_Mark(&mark), 1);
        EXPECT_EQ(mark, static_cast<int>(v)) << v;
    }
    EXPECT_EQ(CCurve_Edit::kMarkReg, 6011);

    CDeafController deaf;
    CAxisLinkPortScope deafScope(deaf);
    int mark = 42;
    EXPECT_EQ(e.Get_Current_Mark(&mark), 0);
    // A failed read must leave the caller's mark as it was.
    EXPECT_EQ(mark, 42);
}
