// A replay run for real: PulseHost on the simulated machine in a second
// process, the record of an earlier planned curve replayed with the
// library's own services (axis mapping by the test scheme, the engine's
// mirror, the monitor dialog headless) until the axes stand at its end.
#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/exports_onpulsehost_testhelper.h"
#include "axisplus/api/selftest/selftest.h"
#include "axisplus/api/selftest/selftest_testhelper.h"
#include "axisplus/curve/curve_edit.h"
#include "axisplus/curve/curve_outline_testhelper.h"
#include "axisplus/curve/curveoption.h"
#include "axisplus/engine/tickcache.h"
#include "basekit/serialize/structserialize.h"
#include "testsupport/boxcapture.h"
#include "testsupport/childprocess.h"
#include "testsupport/fullfs.h"
#include "testsupport/netns.h"
#include "testsupport/pulsehostprocess.h"
#include "testsupport/scopedcwd.h"
#include "testsupport/scopedenv.h"

namespace fs = std::filesystem;
using namespace curve_test;

namespace {

class ReplayMachine : public zrplus::ExportsOnPulseHost {
protected:
    void SetUp() override {
        // Axes 0 to 5 of the test scheme: CAN id 1, channels 0 to 5.
        scenario = R"({"devices":[{"type":"servo","can_id":1,"axes":6,"kind":2}]})";
        ExportsOnPulseHost::SetUp();
        if (HasFatalFailure()) return;
        char tmpl[] = "/tmp/replay_machine_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // The engine writes its feedback file below the current folder.
        cwd = std::make_unique<zrtest::ScopedCwd>(dir);
        ZR_Controler_Extend::Start_Buffer_Sync(-1);
        oldRecord = CurveEdit_Option.m_bRecordTrack.load();
        oldTestMode = CurveEdit_TestMode.load();
    }
    void TearDown() override {
        CurveEdit_Option.m_bRecordTrack.store(oldRecord);
        CurveEdit_TestMode.store(oldTestMode);
        ExportsOnPulseHost::TearDown();
        CStructSerializeMethod_Base::WaitQueuedSaves();
        cwd.reset();
        if (!dir.empty()) fs::remove_all(dir);
    }
    double Pos(int a) {
        double p = std::nan("");
        EXPECT_EQ(ZR_Controler_Extend::Get_Cur_Axis_Pos(a, &p), 1) << a;
        return p;
    }

    zrtest::BoxCapture boxes;
    std::string dir;
    std::unique_ptr<zrtest::ScopedCwd> cwd;
    int oldRecord = 1, oldTestMode = 0;
};

}  // namespace

TEST_F(ReplayMachine, ARecordOfAPlannedCurveReplaysToItsEnd) {
    const std::string path = dir + "/CCurve_Edit.Exec test.zr";
    {
        CCurve_Edit src;
        SetAxes(src, {1, 3});
        Line(src, {1, 3}, {2, 1}, 20, 20);
        Line(src, {1, 3}, {12, 1}, 20, 20);
        Line(src, {1, 3}, {12, 6}, 20, 0);
        ASSERT_EQ(src.Cal_All_Info(0), 1);
        ASSERT_EQ(src.Save2LogFile(0, Utf8ToUtf16(path).c_str()), 1);
    }
    ASSERT_TRUE(fs::exists(path));
    CCurve_Edit e;
    CCurve_Edit::tTestVar var;
    var.bExec = 1;
    var.bBatchTest_Silence = 1;
    var.nThread_Curve = 0;
    var.nThread_Trig = 1;
    CCurve_Edit::Test2(Utf8ToUtf16(path).c_str(), e, 1, var);
    EXPECT_EQ(Utf16ToUtf8(var.strTestMsg.GetBuffer()), "");
    EXPECT_EQ(e.m_nExecuted, 1);
    EXPECT_NEAR(Pos(1), 12, 1e-3);
    EXPECT_NEAR(Pos(3), 6, 1e-3);
    int state = -1;
    EXPECT_EQ(ZR_Controler_Extend::Get_Cur_Axis_State(1, &state), 1);
    EXPECT_EQ(state, 0);
    EXPECT_TRUE(boxes.Texts().empty());
}

// A curve the caller loaded, replayed on a freshly opened PulseHost that maps
// none of its axes: the test rebuilds the device, maps the user axes and the trigger
// axis by their position (CAN id 1, channels 0, 1, 2) and the output as a
// precise output, sets the scales and runs the curve. The flat client always
// connects to port 3233, so PulseHost and the replay run in a network
// namespace of the test (skipped without the privilege).
namespace {

class ReplayDevice : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ns.Made()) GTEST_SKIP() << "no network namespace: " << ns.WhyNot();
        char tmpl[] = "/tmp/replay_device_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        cwd = std::make_unique<zrtest::ScopedCwd>(dir);
        socket = dir + "/sim.sock";
        host = selftesttest::StartTestDeviceServer(ns, dir, ZR_AXISPLUS_MACHINE_SCENARIO, socket);
        ASSERT_EQ(host->port, 3233) << host->Stderr();
        CVCDumpMessage::m_cErrorMsg.Empty();
        oldTestMode = CurveEdit_TestMode.load();
        oldTestMode2 = CurveEdit2_TestMode.load();
    }
    void TearDown() override {
        if (dir.empty()) return;
        ns.Run([&] {
            ZR_Controler_Extend::Init_Test_Device(0, 1);
            host.reset();
        });
        Release_Engine();
        CurveEdit_TestMode.store(oldTestMode);
        CurveEdit2_TestMode.store(oldTestMode2);
        CStructSerializeMethod_Base::WaitQueuedSaves();
        cwd.reset();
        if (!HasFailure()) fs::remove_all(dir);
    }
    // The simulated drive's counts at CAN id 1, channel ch (-1 when unknown).
    long long Counts(int ch) { return selftesttest::SimNumber(socket, "pos 1 " + std::to_string(ch)); }
    static void Curve(CCurve_Edit& e, int nTrigAxis) {
        SetAxes(e, {0, 2});
        Line(e, {0, 2}, {0, 0}, 20, 20);
        Line(e, {0, 2}, {3, 0}, 20, 20);
        Line(e, {0, 2}, {3, 2}, 20, 0);
        ASSERT_EQ(e.Set_Trig_Output(1, 0, 0, 3, 1), 1);
        if (nTrigAxis >= 0) {
            ASSERT_EQ(e.Set_Trig_Axis_Run(1, -1, 0, nTrigAxis, 10, 100, 1000, 1.5, 0), 1);
        }
    }

    zrtest::NetNamespaceThread ns;
    zrtest::BoxCapture boxes;
    std::string dir, socket;
    std::unique_ptr<zrtest::ScopedCwd> cwd;
    std::unique_ptr<zrtest::PulseHostProcess> host;
    int oldTestMode = 0, oldTestMode2 = 0;
};

}  // namespace

// Work on the namespace's thread that throws fails the caller, and the
// thread takes the next work. A device server that cannot start (no room on
// /tmp for its copy of the program) so fails the test that starts it with
// the reason, instead of ending the test program from that thread.
TEST(ReplayDeviceServer, AServerThatCannotStartFailsTheTestThatStartsIt) {
    {
        zrtest::NetNamespaceThread ns;
        if (!ns.Made()) GTEST_SKIP() << "no network namespace: " << ns.WhyNot();
        EXPECT_THROW(ns.Run([] { throw std::runtime_error("refused"); }), std::runtime_error);
        int after = 0;
        ns.Run([&] { after = 1; });
        EXPECT_EQ(after, 1);
    }
    const int rc = zrtest::RunOnFullFileSystem("/tmp", {}, [] {
        zrtest::NetNamespaceThread ns;
        if (!ns.Made()) return zrtest::kNoPrivateMount;
        try {
            selftesttest::StartTestDeviceServer(ns, "/tmp", ZR_AXISPLUS_MACHINE_SCENARIO, "/tmp/sim.sock");
        } catch (const std::exception& e) {
            return std::string(e.what()).find("No space left") != std::string::npos ? 0 : 2;
        }
        return 3;
    });
    if (rc == zrtest::kNoPrivateMount) GTEST_SKIP() << "no private mount namespace with a tmpfs here";
    // 2 another failure, 3 the server started; above 128 the program ended by a signal.
    EXPECT_EQ(rc, 0);
}

TEST_F(ReplayDevice, ALoadedCurveMapsWhatIsMissingAndRunsAndWithoutTheRightItIsRefused) {
    constexpr long long kPerUnit = 65536000;
    ns.Run([&] {
        // The application has opened the device; nothing is mapped yet.
        ZR_Controler_Extend::Init_Test_Device(1, 1);
        CCurve_Edit e;
        Curve(e, 4);
        CCurve_Edit::tTestVar var;
        var.bExec = 1;
        var.bBatchTest_Silence = 1;
        var.nThread_Curve = 0;
        var.nThread_Trig = 1;
        CCurve_Edit::Test3(e, var);
        EXPECT_EQ(Utf16ToUtf8(var.strTestMsg.GetBuffer()), "");
        EXPECT_EQ(e.m_nExecuted, 1);
        // Axis 0 on channel 0, axis 2 on channel 1, the trigger axis 4 on channel 2.
        EXPECT_TRUE(zrtest::WaitUntil([&] { return Counts(0) == 3 * kPerUnit; }, 10000, 10)) << Counts(0);
        EXPECT_TRUE(zrtest::WaitUntil([&] { return Counts(1) == 2 * kPerUnit; }, 10000, 10)) << Counts(1);
        EXPECT_TRUE(zrtest::WaitUntil([&] { return Counts(2) == kPerUnit * 3 / 2; }, 10000, 10)) << Counts(2);
        double p = 0;
        EXPECT_EQ(ZR_Controler_Extend::Get_Cur_Axis_Pos(2, &p), 1);
        EXPECT_NEAR(p, 2, 1e-3);
        int out = -1;
        EXPECT_EQ(ZR_Controler_Extend::Get_IoOut_State(3, &out), 1);
        EXPECT_EQ(out, 1);

        // The trigger axis 5 would need the test's own limits.
        CCurve_Edit f;
        Curve(f, 5);
        CCurve_Edit::tTestVar refuse = var;
        refuse.bInitAxis = 0;
        EXPECT_THROW(CCurve_Edit::Test3(f, refuse), CMy_Assert_Exception);
        EXPECT_EQ(f.m_nExecuted, 0);
    });
    EXPECT_TRUE(boxes.Texts().empty());
}
