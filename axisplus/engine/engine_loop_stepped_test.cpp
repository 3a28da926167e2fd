// The looping program on the in-process machine with the stepped clock: one
// loop pass per period, so what a single pass does can be read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "axisplus/engine/loop_section_testhelper.h"
#include "basekit/persist/serialize_table.h"
#include "basekit/system/filetest_testhelper.h"

namespace zrplus {
namespace {

// Runs in a folder of its own: each generation writes the feedback file
// into the working folder.
class LoopStepped : public EngineSectionTest {
protected:
    void SetUp() override {
        m_strOldDir = std::filesystem::current_path().string();
        ASSERT_EQ(::chdir(m_cDir.path().c_str()), 0);
        EngineSectionTest::SetUp();
    }
    void TearDown() override {
        if (engine) engine->TerminateAllDelayProcess(1);
        CStructSerializeMethod_Base::WaitQueuedSaves();
        EngineSectionTest::TearDown();
        EXPECT_EQ(::chdir(m_strOldDir.c_str()), 0);
    }
    // A request with bWait 1 on a thread of its own while the test steps the
    // controller until it returns (bounded by time: the PC side emits the
    // loop at its own pace).
    int WaitedRequest() {
        std::atomic<int> result{-1};
        std::thread caller([&] { result = engine->Update_Loop_Ins(1); });
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (result.load() == -1 && std::chrono::steady_clock::now() < end) {
            Step(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        caller.join();
        return result.load();
    }
    filetest::TempDir m_cDir;
    std::string m_strOldDir;
};

TEST_F(LoopStepped, AMoveIssuedThroughItsCounterReadsAsRunningInTheFirstPass) {
    const int scan = kThreadCount - 1;
    ScanThread(scan);
    ASSERT_EQ(WaitedRequest(), 1);
    const auto axis = engine->ConfigForTest().gcAxis[0];
    ASSERT_TRUE(Step(2));
    ASSERT_EQ(Reg(scan, axis.nReg_RunState), 0.0) << "the axis stands";

    // Move 20 issued (the services write number - 1 once it is started).
    SetReg(scan, axis.nReg_MoveCounter, 19.0);
    ASSERT_TRUE(Step(1));
    EXPECT_EQ(Reg(scan, axis.nReg_MoveCounter), 20.0);
    EXPECT_EQ(Reg(scan, axis.nReg_RunState), 1.0) << "running in the pass after it was issued";
    ASSERT_TRUE(Step(1));
    EXPECT_EQ(Reg(scan, axis.nReg_MoveCounter), 20.0) << "the counter stops at the move's number";
    EXPECT_EQ(Reg(scan, axis.nReg_RunState), 0.0) << "then the controller's own flag again";

    // Before the move is issued (number - 9) nothing is counted or forced.
    SetReg(scan, axis.nReg_MoveCounter, 21.0);
    ASSERT_TRUE(Step(2));
    EXPECT_EQ(Reg(scan, axis.nReg_MoveCounter), 21.0);
    EXPECT_EQ(Reg(scan, axis.nReg_RunState), 0.0);
}

}  // namespace
}  // namespace zrplus
