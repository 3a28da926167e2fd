// The fixture's in-process mode: the controller runs in this program on the
// card's manual clock, one control period per step.
#include <gtest/gtest.h>

#include <vector>

#include "axisplus/program/controller_jmp.h"
#include "axisplus/program/extend_cmd.h"
#include "axisplus/testing/inprocessmachine.h"

namespace X = ZR_Controller_Extend_Cmd;

namespace {
class InProcess : public zrplus::InProcessMachine {};
}  // namespace

TEST_F(InProcess, EveryStepRunsOneControlPeriod) {
    const long long tick = ControllerTick();
    ASSERT_GE(tick, 0);
    ASSERT_TRUE(Step(5));
    EXPECT_EQ(ControllerTick(), tick + 5);
    EXPECT_EQ(Cycles(), 5);
    X::tController_Prop prop;
    ASSERT_EQ(X::Get_Controller_Prop(prop), 1);  // the port reaches this controller
    EXPECT_EQ(prop.nThreadCount, kThreadCount);
    EXPECT_DOUBLE_EQ(prop.fSecondsPerTick, kPeriodUs / 1e6);
}

TEST_F(InProcess, ALoopOfTimedWaitsTakesItsPeriodsExactly) {
    const int t = 0;
    object->USE_LOCAL_REG(t);
    ASSERT_EQ(object->SetBackJmpInsSize(t, 64), 1);
    double init[] = {0, 3, 0};  // counter, end, bodies done
    ASSERT_EQ(object->WriteControlerRegVal(t, 10, 12, init), 1);
    {
        ZR_Controller_Jmp loop;
        loop.FOR_WHILE(t, 10, 11);
        object->TILLTIME(t, 8);  // ms: four 2 ms periods
        object->ADD_R_C(t, 12, 12, 1);
        loop.END_WHILE();
    }
    const long long start = Cycles();
    std::vector<long long> done;
    for (int k = 1; k <= 3; ++k) {
        ASSERT_TRUE(StepUntil([&] { return Reg(t, 12) >= k; }, 20)) << "body " << k;
        done.push_back(Cycles() - start);
    }
    // On the stepped clock the same program always takes the same periods:
    // each body waits its four periods, and the loop ends after the third.
    EXPECT_EQ(done, (std::vector<long long>{6, 10, 14}));
    EXPECT_FALSE(StepUntil([&] { return Reg(t, 12) > 3; }, 10));
    EXPECT_EQ(Reg(t, 10), 3);
    int buffered = -1, finished = -1;
    ASSERT_EQ(object->GetThreadInsBufferRemainCount(t, buffered, finished), 1);
    EXPECT_EQ(buffered, 0);
    EXPECT_EQ(finished, 1);
}

TEST_F(InProcess, AConditionThatNeverHoldsEndsAfterItsPeriods) {
    ASSERT_TRUE(Step(2));
    EXPECT_FALSE(StepUntil([] { return false; }, 7));
    EXPECT_EQ(Cycles(), 9);
    EXPECT_TRUE(StepUntil([] { return true; }, 7));  // already holds: no period
    EXPECT_EQ(Cycles(), 9);
}
