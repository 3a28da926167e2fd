// The axis self-tests on PulseHost with the looping program. The trigger
// test runs pass after pass until its dialog, shown headless, is closed
// through the window model; every pass fires both triggers of the virtual
// axis, and the dialog shows the count. The binding test leaves its slaves
// where master, delay and soft limits put them; the move test ends where its
// last pass sent the axes.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>

#include "axisplus/engine/engine_testhelper.h"
#include "basekit/dialogs/mydlgbase.h"
#include "basekit/dialogs/parameteractiveinoutdlg.h"
#include "basekit/hooks/lastreport.h"
#include "platform/ui/uimodel.h"

namespace {

// CAN device 1: six axes, the inputs and outputs of channel 6 and the
// precise-output channels 100 .. 102.
constexpr const char* kMachine = R"({ "buses": {"0": {"frames_per_ms": 40}},
  "devices": [{"type": "multi", "can_id": 1, "bus": 0, "kind": 1, "axes": 6, "inputs": [6], "outputs": [6],
               "data_outputs": [{"channel": 100, "type": 6}, {"channel": 101, "type": 6}, {"channel": 102, "type": 6}]}]})";

constexpr int kVirtual0 = 4;

class AxisTrigSelfTest : public zrplus::EngineLoopOnPulseHostTest {
protected:
    void SetUp() override {
        scenario = kMachine;
        EngineLoopOnPulseHostTest::SetUp();
        if (HasFatalFailure()) return;
        CMyDlgBase::InitClass();
        ASSERT_EQ(engine->Start_Buffer_Sync(0), 1);
        ASSERT_TRUE(LoopRuns());
    }
    // The self-test's dialog window, once it is up; null otherwise.
    static HWND FindDialog() {
        for (HWND h : UiGetTopLevelWindows()) {
            UiWindowState s;
            if (!UiGetWindowState(h, s) || !s.visible || s.text != u"Test_Axis_Trig") continue;
            if (dynamic_cast<CParameterActiveInOutDlg*>(CWnd::FromHandle(h)) != nullptr) return h;
        }
        return nullptr;
    }
    // The largest whole number a control of the window shows; -1 when none.
    static int LargestShown(HWND h) {
        int best = -1;
        for (HWND c : UiGetChildren(h)) {
            UiWindowState s;
            if (!UiGetWindowState(c, s) || s.text.empty() || s.text.size() > 9) continue;
            bool digits = true;
            for (char16_t ch : s.text) digits = digits && ch >= u'0' && ch <= u'9';
            if (digits) best = std::max(best, std::stoi(std::string(s.text.begin(), s.text.end())));
        }
        return best;
    }
    static bool ShowsLabel(HWND h) {
        for (HWND c : UiGetChildren(h)) {
            UiWindowState s;
            if (UiGetWindowState(c, s) && s.text == u"已触发次数") return true;
        }
        return false;
    }
};

}  // namespace

TEST_F(AxisTrigSelfTest, PassesFireBothTriggersUntilTheDialogIsClosed) {
#if defined(__SANITIZE_ADDRESS__)
    // Its passes fill the 2 ms control period; at the sanitizer's speed the
    // controller reports the overrun ("控制器运行资源不足") and the test fails
    // on the report, not on the self-test. The normal build runs the case.
    GTEST_SKIP() << "the passes overrun the control period under the address sanitizer";
#endif
    constexpr int kFired = 6;  // three passes
    std::atomic<bool> closed{false};
    bool label = false, count = false;
    std::thread closer([&] {
        // Within the test's own time limit: passes that never fire (a
        // controller error stops the program) end in a closed dialog and a
        // failure that names the error, not in a self-test left running.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (std::chrono::steady_clock::now() < end) {
            int n = 0;
            const HWND h = FindDialog();
            if (h != nullptr && engine->Axis_Get_Trigged_Count(kVirtual0, n) == 1 && n >= kFired) {
                label = ShowsLabel(h);
                // The dialog shows the count of the last finished pass within
                // a few of its update periods.
                count = zrtest::WaitUntil([&] { return LargestShown(h) >= kFired; }, 5000, 5);
                ::PostMessageW(h, WM_CLOSE, 0, 0);
                closed = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (const HWND h = FindDialog()) ::PostMessageW(h, WM_CLOSE, 0, 0);
    });
    const bool failed = zrplus::Reports([&] { engine->Test_Axis_Trig(); });
    closer.join();
    EXPECT_FALSE(failed) << LastAssertReport().ToUtf8();
    EXPECT_TRUE(closed.load()) << "the passes did not fire the triggers";
    EXPECT_TRUE(label);
    EXPECT_TRUE(count) << "the dialog shows the triggered count";
    EXPECT_EQ(FindDialog(), nullptr);
    int n = 0;
    ASSERT_EQ(engine->Axis_Get_Trigged_Count(kVirtual0, n), 1);
    EXPECT_GE(n, kFired);
    EXPECT_EQ(n % 2, 0) << "each pass fires both triggers";
}

TEST_F(AxisTrigSelfTest, EndsAfterItsPassLimitWithTheDialogClosedAndTheAxesBound) {
    const bool failed = zrplus::Reports([&] { engine->Test_Axis_Trig(2); });
    EXPECT_FALSE(failed) << LastAssertReport().ToUtf8();
    int n = 0;
    ASSERT_EQ(engine->Axis_Get_Trigged_Count(kVirtual0, n), 1);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(FindDialog(), nullptr);
    // The self-test left axis 0 bound to virtual axis 4.
    object->USE_LOCAL_REG(0);
    object->SGO(0, kVirtual0, 30.0);
    object->TILLSTOP(0, kVirtual0);
    ASSERT_TRUE(WaitIdle(0));
    EXPECT_TRUE(Until([&] { return std::fabs(RestingPosition(0, 0) - 30.0) < 1e-3; }, 10000))
        << RestingPosition(0, 0);
}

// Two passes: six triggers each, all fired; the long move carries axis 3 away
// meanwhile.
TEST_F(AxisTrigSelfTest, TheEndurancePassesFireEveryTriggerBesideTheLongMove) {
    const bool failed = zrplus::Reports([&] { engine->Test_Axis_Trig_Endurance(2); });
    ASSERT_FALSE(failed) << LastAssertReport().ToUtf8();
    EXPECT_TRUE(Until(
        [&] {
            int n = 0;
            return engine->Axis_Get_Trigged_Count(kVirtual0, n) == 1 && n == 12;
        },
        10000));
    EXPECT_TRUE(Until(
        [&] {
            double p = 0;
            return engine->Get_Cur_Axis_Pos(3, p) == 1 && p > 1.0;
        },
        10000))
        << "axis 3 follows the long move of virtual axis 7";
    EXPECT_EQ(engine->Get_Axis_Trig_Count(kVirtual0), 0);
}

TEST_F(AxisTrigSelfTest, WithoutBufferSyncItIsRefusedBeforeTheDialogOpens) {
    ASSERT_EQ(engine->Stop_Buffer_Sync(), 1);
    engine->ChangeForTest([](auto& c, auto&) { c.nScanThread = -1; });
    EXPECT_TRUE(zrplus::Reports([&] { engine->Test_Axis_Trig(1); }));
    EXPECT_EQ(FindDialog(), nullptr);
}

namespace {

// Devices 1 .. 3 with six axes each: the engine's self-test maps every
// physical axis of the controller, six to a device.
constexpr const char* kAxisBench = R"({ "buses": {"0": {"frames_per_ms": 40}},
  "devices": [{"type": "multi", "can_id": 1, "bus": 0, "kind": 1, "axes": 6, "inputs": [6], "outputs": [6]},
              {"type": "multi", "can_id": 2, "bus": 0, "kind": 1, "axes": 6, "inputs": [6], "outputs": [6]},
              {"type": "multi", "can_id": 3, "bus": 0, "kind": 1, "axes": 6, "inputs": [6], "outputs": [6]}]})";

// The move self-test reading the engine's self-test configuration from a
// drive-Z folder of its own.
class AxisMoveSelfTest : public zrplus::EngineLoopOnPulseHostTest {
protected:
    void SetUp() override {
        scenario = kAxisBench;
        EngineLoopOnPulseHostTest::SetUp();
        if (HasFatalFailure()) return;
        const std::filesystem::path z = std::filesystem::path(m_cDir.path()) / "drivez";
        std::filesystem::create_directory(z);
        const char* old = ::getenv("ZR_DRIVE_Z");
        m_bHadDriveZ = old != nullptr;
        if (old) m_strOldDriveZ = old;
        ::setenv("ZR_DRIVE_Z", z.c_str(), 1);
        ZR_VovoziVuzodoverExtend_Records::tControl_Config c;
        c.gcAxis.SetArraySize(2);
        CStructSerializeMethod_Table table;
        const std::filesystem::path file = z / "a.ZR_VovoziVuzodoverExtend_Client_Internal.Update_Loop_Ins_WaitFinish.zr";
        ASSERT_EQ(table.Serialize2File_NoCopy(c, filetest::W(file).GetBuffer()), 1);
    }
    void TearDown() override {
        if (m_bHadDriveZ)
            ::setenv("ZR_DRIVE_Z", m_strOldDriveZ.c_str(), 1);
        else
            ::unsetenv("ZR_DRIVE_Z");
        EngineLoopOnPulseHostTest::TearDown();
    }
    std::string m_strOldDriveZ;
    bool m_bHadDriveZ = false;
};

}  // namespace

TEST_F(AxisMoveSelfTest, TheAxesEndWhereTheLastPassSentThemWithTheLoopRunning) {
    const bool failed = zrplus::Reports([&] { engine->Test_Axis_Move(20.0); });
    ASSERT_FALSE(failed) << LastAssertReport().ToUtf8();
    EXPECT_TRUE(WaitIdle(0));
    // x = 0, 10, 20: axis 0 ends at 20.5, axis 1 back at 0 after its trips to 400.
    EXPECT_NEAR(RestingPosition(0, 0), 20.5, 1e-3);
    EXPECT_NEAR(RestingPosition(0, 1), 0.0, 1e-3);
    EXPECT_EQ(engine->ConfigForTest().nScanThread, scan);
    EXPECT_TRUE(LoopRuns()) << "the engine's self-test started the loop";
    EXPECT_EQ(NextError(0), u"");
}

TEST_F(AxisMoveSelfTest, WithoutItsConfigurationNothingMoves) {
    std::filesystem::remove_all(std::filesystem::path(m_cDir.path()) / "drivez");
    EXPECT_TRUE(zrplus::Reports([&] { engine->Test_Axis_Move(20.0); }));
    EXPECT_TRUE(WaitIdle(0));
    EXPECT_EQ(NextError(200), u"") << "no move reached the controller";
}

namespace {

class AxisBindDelaySelfTest : public zrplus::EngineLoopOnPulseHostTest {
protected:
    void SetUp() override {
        scenario = kMachine;
        EngineLoopOnPulseHostTest::SetUp();
    }
};

}  // namespace

TEST_F(AxisBindDelaySelfTest, TheSlavesFollowWithinTheirLimitsAndEveryPassFiresBothTriggers) {
    constexpr int kPasses = 4;
    const bool failed = zrplus::Reports([&] { engine->Test_Axis_Bind_Delay(kPasses); });
    ASSERT_FALSE(failed) << LastAssertReport().ToUtf8();
    EXPECT_EQ(engine->ConfigForTest().nScanThread, scan);
    EXPECT_TRUE(LoopRuns());
    // Axis 0 ends at 10; axis 2 follows it there, axis 1 is held at its lower limit.
    object->USE_LOCAL_REG(0);
    EXPECT_NEAR(RestingPosition(0, 0), 10.0, 1e-3);
    EXPECT_TRUE(Until([&] { return std::fabs(RestingPosition(0, 2) - 10.0) < 1e-3; }, 10000)) << RestingPosition(0, 2);
    EXPECT_TRUE(Until([&] { return std::fabs(RestingPosition(0, 1) - 40.0) < 1e-3; }, 10000)) << RestingPosition(0, 1);
    EXPECT_TRUE(Until(
        [&] {
            int n = 0;
            return engine->Axis_Get_Trigged_Count(0, n) == 1 && n == 2 * kPasses;
        },
        10000));
    // The fourth pass switched the delay on again.
    EXPECT_EQ(engine->ConfigForTest().gcAxis[2].fDelaySec, 0.0105);
}
