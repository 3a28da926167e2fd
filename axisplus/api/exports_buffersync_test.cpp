// The buffer sync exports on the shared machine (in-process PulseHost on the
// real clock): the scan thread, the looping program, the mirror refresh and
// the machine's multi devices seen through the simulator.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/exports_testhelper.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "platform/card/simcard.h"

namespace zrplus {
namespace {

using BufferSync = ExportsOnMachine;

TEST_F(BufferSync, TheLastThreadBecomesTheScanThreadAndTheLoopRuns) {
    ZR_Controler_Extend::Start_Buffer_Sync(-1);
    ASSERT_EQ(ScanThread(), kThreadCount - 1);
    EXPECT_TRUE(StepUntil([&] { return LoopGeneration() >= 1.0; }, 5000)) << "the loop's generation register";
    EXPECT_TRUE(LoopRuns());
    EXPECT_TRUE(Boxes().empty());

    // Another thread number on the same engine: no box, the same thread,
    // one more generation.
    const double first = LoopGeneration();
    ZR_Controler_Extend::Start_Buffer_Sync(5);
    EXPECT_EQ(ScanThread(), kThreadCount - 1);
    EXPECT_TRUE(StepUntil([&] { return LoopGeneration() == first + 1.0; }, 5000));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(BufferSync, MinusTwoIsABrokenPreconditionBeforeAnyEngine) {
    EXPECT_TRUE(Reports([] { ZR_Controler_Extend::Start_Buffer_Sync(-2); }));
    EXPECT_EQ(Engine(), nullptr);
    EXPECT_EQ(CLockImpUse::GetOpenScopeCount(), 0);
}

TEST_F(BufferSync, RefreshSeesADrivePositionChangedJustBefore) {
    MapAxis(7);  // CAN id 2, channel 1
    ZR_Controler_Extend::Start_Buffer_Sync(-1);
    ASSERT_TRUE(StepUntil([&] { return LoopGeneration() >= 1.0; }, 5000));
    EXPECT_EQ(ZR_Controler_Extend::Refresh_Buffer(0), 0);
    ASSERT_EQ(ZR_Controler_Extend::Refresh_Buffer(5000), 1);

    // The drive moves 2.5 units (2500 counts at the scale of 1000).
    object->SGO(0, 7, 2.5);
    ASSERT_TRUE(WaitIdle(0));
    ASSERT_TRUE(StepUntil([&] { return DrivePos(7) == 2500; }, 5000));
    ASSERT_EQ(ZR_Controler_Extend::Refresh_Buffer(5000), 1);
    double pos = 0;
    EXPECT_EQ(Engine()->Get_Cur_Axis_Pos(7, pos), 1);
    EXPECT_DOUBLE_EQ(pos, 2.5);
}

TEST_F(BufferSync, TheMachineCarriesDrivesOutputsAndDataChannelsAtOneCanId) {
    MapAxis(13);    // CAN id 3, channel 1
    MapOutput(98);  // CAN id 3, channel 6, index 2
    object->SGO(0, 13, -1.25);
    object->SET_OUTPUT_IO(0, 98, 1);
    ASSERT_TRUE(WaitIdle(0));
    EXPECT_TRUE(StepUntil([&] { return DrivePos(13) == -1250; }, 5000));
    EXPECT_TRUE(StepUntil([&] { return OutputWord(3) == (1ULL << 2); }, 5000));
    EXPECT_EQ(OutputWord(2), 0u);

    // An output-data channel keeps every value it received.
    double value = 0;
    EXPECT_EQ(Sim().GetDataOutput(3, 101, value), 1);
    EXPECT_TRUE(DataOutputs(3, 101).empty());
}

TEST_F(BufferSync, ListPreconditionsRaiseTheReportBeforeAnyListIsRead) {
    namespace X = ZR_Controler_Extend;
    // A pointer that would fault if it were read.
    int* bad = reinterpret_cast<int*>(8);
    int one[1] = {0};
    struct Case {
        const char* what;
        std::function<void()> call;
    } cases[] = {
        {"stop, negative thread count", [&] { X::General_Stop(-1, bad, 1, bad, 1, bad, bad); }},
        {"stop, negative axis count", [&] { X::General_Stop(0, bad, -1, bad, 1, bad, bad); }},
        {"stop, negative output count", [&] { X::General_Stop(1, one, 1, one, -1, bad, bad); }},
        {"stop, null thread list", [&] { X::General_Stop(1, nullptr, 0, nullptr, 0, nullptr, nullptr); }},
        {"stop, null state list", [&] { X::General_Stop(0, nullptr, 0, nullptr, 1, one, nullptr); }},
        {"action, negative axis count", [&] { X::SetConnectServerTimeOutAction(1, bad, -2, bad, 0, bad, bad); }},
        {"action, null output list", [&] { X::SetConnectServerTimeOutAction(0, nullptr, 0, nullptr, 1, nullptr, one); }},
        {"pause, negative output count", [&] { X::General_Pause(1, bad, -1, bad, bad, 0); }},
        {"pause, null axis list", [&] { X::General_Pause(2, nullptr, 0, nullptr, nullptr, 0); }},
        {"resume, negative axis count", [&] { X::General_Resume(-1, bad, 0, nullptr, nullptr); }},
        {"resume, null state list", [&] { X::General_Resume(0, nullptr, 1, one, nullptr); }},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(Reports(c.call)) << c.what;
        EXPECT_EQ(Engine(), nullptr) << c.what << ": the call scope opened";
    }
}

// The shared machine on the stepped clock: nothing a test appends runs
// before it steps.
class SteppedMachine : public InProcessMachine {
protected:
    SteppedMachine() { scenarioPath = MachineScenarioPath(); }
};

TEST_F(SteppedMachine, TheTextsSinceAMarkAreWhatWasAppended) {
    object->USE_LOCAL_REG(3);
    const long long mark = ThreadMark(3);
    object->SET_REG_VAL(3, 100, 1.5);
    object->SET_REG_VAL(3, 101, 2.0);
    const std::vector<std::string> texts = ThreadTextsSince(3, mark);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].rfind("SET_REG_VAL(", 0), 0u) << texts[0];
    EXPECT_EQ(texts[1].rfind("SET_REG_VAL(", 0), 0u) << texts[1];
    EXPECT_NE(texts[1].find("101"), std::string::npos) << texts[1];
    // Run, the thread still holds them in its back-jump window.
    ASSERT_TRUE(WaitIdle(3, 200));
    EXPECT_EQ(Reg(3, 101), 2.0);
    EXPECT_EQ(ThreadTextsSince(3, mark), texts);
    EXPECT_TRUE(ThreadTextsSince(3, ThreadMark(3)).empty());
}

}  // namespace
}  // namespace zrplus
