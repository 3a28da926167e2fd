// A replay run for real: PulseHost on the simulated machine in a second
// process, the record of an earlier planned curve replayed with the
// library's own services (axis mapping by the test scheme, the engine's
// mirror, the monitor dialog headless) until the axes stand at its end.
#include <cmath>
#include <filesystem>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/exports_onpulsehost_testhelper.h"
#include "axisplus/api/tickcache.h"
#include "axisplus/curve/curve_edit.h"
#include "axisplus/curve/curve_outline_testhelper.h"
#include "axisplus/curve/curveoption.h"
#include "testsupport/boxcapture.h"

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
        ZR_Controler_Extend::Start_Buffer_Sync(-1);
        char tmpl[] = "/tmp/replay_machine_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        oldRecord = CurveEdit_Option.m_bRecordTrack.load();
        oldTestMode = CurveEdit_TestMode.load();
    }
    void TearDown() override {
        CurveEdit_Option.m_bRecordTrack.store(oldRecord);
        CurveEdit_TestMode.store(oldTestMode);
        if (!dir.empty()) fs::remove_all(dir);
        ExportsOnPulseHost::TearDown();
    }
    double Pos(int a) {
        double p = std::nan("");
        EXPECT_EQ(ZR_Controler_Extend::Get_Cur_Axis_Pos(a, &p), 1) << a;
        return p;
    }

    zrtest::BoxCapture boxes;
    std::string dir;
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
