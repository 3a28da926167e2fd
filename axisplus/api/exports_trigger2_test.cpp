// Axis position triggers through the exports on the shared machine (stepped
// clock, the looping program running once the first trigger regenerated
// it), and the second entries that forward to the same engine services.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/exports_hints.h"
#include "axisplus/api/exports_machine_testhelper.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"

namespace zrplus {
namespace {

namespace X = ZR_Controler_Extend;
constexpr int kOut = 3;  // bit 3 of CAN id 1
constexpr int kToggle = 2;

class AxisTriggers : public ProgramExportsOnMachine {
protected:
    void SetUp() override {
        ProgramExportsOnMachine::SetUp();
        if (HasFatalFailure()) return;
        MapAxis(0, 1000, 10);  // 0.02 units per period
        MapOutput(kOut);
        Boxes();
    }
    int SetTrig(decltype(&X::Axis_Set_Trig_Output) f, int axis, int mode, double first, double inc, int count) {
        int result = -1;
        RunPc([&] { result = f(axis, mode, first, inc, count, kOut, kToggle, 0.0); });
        return result;
    }
    int Clear(decltype(&X::Axis_Clear_Trig) f, int axis) {
        int result = -1;
        RunPc([&] { result = f(axis); });
        return result;
    }
    // Moves axis 0 to target and gives the drive positions (counts) at
    // which the output switched.
    std::vector<long long> SwitchPositions(double target) {
        std::vector<long long> at;
        bool level = OutputOn();
        object->SGO(0, 0, target);
        const long long goal = std::llround(target * 1000);
        int still = 0;
        for (int i = 0; i < 20000 && still < 20; ++i) {
            if (!Step(1)) break;
            if (OutputOn() != level) {
                level = !level;
                at.push_back(DrivePos(0));
            }
            still = DrivePos(0) == goal ? still + 1 : 0;
        }
        EXPECT_EQ(DrivePos(0), goal);
        return at;
    }
    bool OutputOn() { return (OutputWord(1) >> kOut) & 1ULL; }
    int Trigged() {
        int n = -1;
        EXPECT_EQ(X::Axis_Get_Trigged_Count(0, &n), 1);
        return n;
    }
    Engine::tAxis_Prop Record(int axis) { return engine->ConfigForTest().gcAxis[axis]; }
};

// Within two periods' travel of the trigger position.
void ExpectNear(const std::vector<long long>& got, const std::vector<long long>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 40) << i;
}

TEST_F(AxisTriggers, ACountOfThreeFiresAtTheFirstPositionAndTwoIncrements) {
    ASSERT_EQ(SetTrig(X::Axis_Set_Trig_Output, 0, 0, 1.0, 0.5, 3), 1);
    const Engine::tAxis_Trig t = Record(0).gcTrig[0];
    EXPECT_GE(t.nReg_NextPos, 0);
    EXPECT_GE(t.nReg_Remain, 0);
    ExpectNear(SwitchPositions(3.0), {1000, 1500, 2000});
    EXPECT_TRUE(StepUntil([&] { return Trigged() == 3; }, 500)) << Trigged();

    // Cleared: no more switching, and the two registers go back to the pool.
    ASSERT_EQ(Clear(X::Axis_Clear_Trig, 0), 1);
    EXPECT_EQ(Record(0).gcTrig.GetSize(), 0);
    EXPECT_TRUE(SwitchPositions(0.0).empty());
    // An endless series, falling: one register, the first one given back.
    ASSERT_EQ(SetTrig(X::Set_Axis_Trig_Output, 0, 0, 0.5, 0.5, -1), 1);
    const Engine::tAxis_Trig endless = Record(0).gcTrig[0];
    EXPECT_EQ(endless.nReg_Remain, -1);
    EXPECT_TRUE(endless.nReg_NextPos == t.nReg_NextPos || endless.nReg_NextPos == t.nReg_Remain)
        << endless.nReg_NextPos;
    ExpectNear(SwitchPositions(3.2), {500, 1000, 1500, 2000, 2500, 3000});
}

// A count read for an axis outside the worker's mirror fails with 0 and
// leaves the caller's value as it was; one inside it gives 1 and the count.
TEST_F(AxisTriggers, ACountReadOutsideTheMirrorReturnsZeroAndWritesNothing) {
    const int axes = engine->RuntimeForTest().gcAxisState.GetSize();
    ASSERT_GT(axes, 0);
    for (int axis : {-1, axes, axes + 1000}) {
        int n = -77;
        EXPECT_EQ(X::Axis_Get_Trigged_Count(axis, &n), 0) << axis;
        EXPECT_EQ(n, -77) << axis;
    }
    int n = -77;
    EXPECT_EQ(X::Axis_Get_Trigged_Count(axes - 1, &n), 1);
    EXPECT_EQ(n, 0);
}

// The trim entry hands every point of its lists to the engine, a single
// point included, and the engine's record of the output axis holds them.
TEST_F(AxisTriggers, TheTrimEntryHandsOnEveryPointOfItsLists) {
    for (int n : {1, 3}) {
        SCOPED_TRACE(n);
        double in[3] = {1.0, 2.0, 3.0}, coupled[3] = {0.0, 0.0, 0.0}, out[3] = {0.5, 0.25, 0.125};
        RunPc([&] { X::Set_Axis_Trim(n, 0, in, 2, coupled, 1, out, 1); });
        const auto trim = Record(1).cTrim;
        ASSERT_EQ(trim.gfInputPos.GetSize(), n);
        ASSERT_EQ(trim.gfOutputPos.GetSize(), n);
        for (int i = 0; i < n; ++i) EXPECT_EQ(trim.gfOutputPos[i], out[i]) << i;
    }
}

TEST_F(AxisTriggers, ACountOfZeroDoesNothingAndShowsItsHintOnce) {
    ResetTrigZeroCountHintForTest();
    const std::u16string hint = u"ZR_Controler_Extend::Axis_Set_Trig_Output 触发次数 nTrig_Count=0 没有实际行为 , 请留意";
    EXPECT_EQ(X::Axis_Set_Trig_Output(0, 0, 1.0, 0.5, 0, kOut, kToggle, 0.0), 1);
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{hint});
    EXPECT_EQ(X::Set_Axis_Trig_Output(0, 0, 1.0, 0.5, 0, kOut, kToggle, 0.0), 1);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Record(0).gcTrig.GetSize(), 0);

    // First calls racing on many threads: one hint, every result 1.
    for (int round = 0; round < 30; ++round) {
        ResetTrigZeroCountHintForTest();
        std::atomic<int> ones{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> callers;
        for (int i = 0; i < 8; ++i)
            callers.emplace_back([&] {
                while (!go.load()) std::this_thread::yield();
                if (X::Axis_Set_Trig_Output(0, 0, 1.0, 0.5, 0, kOut, kToggle, 0.0) == 1) ++ones;
            });
        go = true;
        for (std::thread& c : callers) c.join();
        EXPECT_EQ(ones.load(), 8);
        EXPECT_EQ(Boxes().size(), 1u) << "round " << round;
    }
}

TEST_F(AxisTriggers, EachForwardingPairHasTheSameResultAndEffect) {
    using Trig = decltype(&X::Axis_Set_Trig_Output);
    using ClearF = decltype(&X::Axis_Clear_Trig);
    struct Pair {
        Trig set;
        ClearF clear;
        int axis;
    } pairs[] = {{X::Axis_Set_Trig_Output, X::Axis_Clear_Trig, 4}, {X::Set_Axis_Trig_Output, X::Clear_Axis_Trig, 5}};
    std::vector<std::vector<int>> results;
    for (const Pair& p : pairs) {
        std::vector<int> r;
        r.push_back(SetTrig(p.set, p.axis, 1, 2.0, -0.25, 4));
        r.push_back(static_cast<int>(Record(p.axis).gcTrig.GetSize()));
        const Engine::tAxis_Trig t = Record(p.axis).gcTrig[0];
        r.insert(r.end(), {t.nMode, t.nCount, t.nTarget, t.nAction, t.nReg_Remain >= 0});
        EXPECT_EQ(t.fFirstPos, 2.0);
        EXPECT_EQ(t.fIncrement, -0.25);
        r.push_back(Clear(p.clear, p.axis));
        r.push_back(static_cast<int>(Record(p.axis).gcTrig.GetSize()));
        r.push_back(Clear(p.clear, 40));  // beyond the 32 axis records
        results.push_back(r);
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0], (std::vector<int>{1, 1, 1, 4, kOut, kToggle, 1, 1, 0, 0}));

    // The count entry: the engine's sum of the triggers still to fire (0
    // for an axis without a record).
    ASSERT_EQ(SetTrig(X::Axis_Set_Trig_Output, 4, 0, 1.0, 1.0, 2), 1);
    int count = -1;
    RunPc([&] { count = X::Get_Axis_Trig_Count(4); });
    EXPECT_GE(count, 0);
    EXPECT_LE(count, 2);
    EXPECT_EQ(X::Get_Axis_Trig_Count(40), 0);
    EXPECT_EQ(X::Get_Axis_Trig_Count(-1), 0);
}

}  // namespace
}  // namespace zrplus
