// Controller initialisation from a profile against PulseHost on a simulated
// machine that holds (or leaves out) the profile's devices.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <sstream>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/frame/callscope.h"
#include "axisplus/machine/profile_testhelper.h"
#include "axisplus/testing/pulsehostmachine.h"

namespace {

using zrprofile::Trim;
using Boxes = std::vector<std::u16string>;

// The class port that also records the set-up instructions of thread 0 and
// the rebuilds, in order.
class CRecordingPort : public CAxisLinkClassPort {
public:
    using CAxisLinkClassPort::CAxisLinkClassPort;
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> g(m_lock);
        return std::exchange(m_lines, {});
    }
    std::function<void()> beforeWait0;

    void SET_AXIS_MAP(int t, int can, int ch, int axis) override {
        Note(t, "AXIS_MAP", {double(can), double(ch), double(axis)});
        CAxisLinkClassPort::SET_AXIS_MAP(t, can, ch, axis);
    }
    void SET_AXIS_SCALE(int t, int axis, double scale) override {
        Note(t, "SCALE", {double(axis), scale});
        CAxisLinkClassPort::SET_AXIS_SCALE(t, axis, scale);
    }
    void SET_MAX_VEL(int t, int axis, double v) override {
        Note(t, "VEL", {double(axis), v});
        CAxisLinkClassPort::SET_MAX_VEL(t, axis, v);
    }
    void SET_MAX_ACC(int t, int axis, double v) override {
        Note(t, "ACC", {double(axis), v});
        CAxisLinkClassPort::SET_MAX_ACC(t, axis, v);
    }
    void SET_MAX_JERK(int t, int axis, double v) override {
        Note(t, "JERK", {double(axis), v});
        CAxisLinkClassPort::SET_MAX_JERK(t, axis, v);
    }
    void SET_IOIN_MAP(int t, int can, int ch, int index, int neg, int id) override {
        Note(t, "IN_MAP", {double(can), double(ch), double(index), double(neg), double(id)});
        CAxisLinkClassPort::SET_IOIN_MAP(t, can, ch, index, neg, id);
    }
    void SET_IOOUT_MAP(int t, int can, int ch, int index, int id) override {
        Note(t, "OUT_MAP", {double(can), double(ch), double(index), double(id)});
        CAxisLinkClassPort::SET_IOOUT_MAP(t, can, ch, index, id);
    }
    void ReBuildSystem() override {
        Note(-1, "REBUILD", {});
        CAxisLinkClassPort::ReBuildSystem();
    }
    int WaitForAllInsFinish(int t) override {
        if (t == 0 && beforeWait0) std::exchange(beforeWait0, nullptr)();
        return CAxisLinkClassPort::WaitForAllInsFinish(t);
    }

private:
    void Note(int t, const char* what, std::initializer_list<double> v) {
        if (t > 0) return;  // set-up goes to thread 0; others belong to the engine
        std::ostringstream s;
        s.precision(17);
        s << what;
        for (double x : v) s << ' ' << x;
        std::lock_guard<std::mutex> g(m_lock);
        m_lines.push_back(s.str());
    }
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// Servo drive with two axes at CAN id 2, an IO module at 3, a data device
// with an encoder at 20.
constexpr const char* kMachine = R"({"devices":[{"type":"servo","can_id":2,"axes":2},
    {"type":"io","can_id":3},
    {"type":"data","can_id":20,"encoders":[{"index":0}]}]})";

class ProfileOnPulseHost : public zrplus::PulseHostMachine {
protected:
    void SetUp() override {
        scenario = kMachine;
        // The engine keeps its feedback file in the working folder.
        m_strOldDir = std::filesystem::current_path().string();
        ASSERT_EQ(::chdir(m_cDir.path().c_str()), 0);
        ASSERT_NO_FATAL_FAILURE(PulseHostMachine::SetUp());
        recorder = std::make_unique<CRecordingPort>(*object);
        recordScope = std::make_unique<CAxisLinkPortScope>(*recorder);
        m_cSavedLink = ProfileClientLink();
        ProfileClientLink().fnConnect = [this](const WCHAR*, CMyStringW& error) {
            WCHAR* text = nullptr;
            const int r = object->ConnectControlServer(const_cast<WCHAR*>(u"127.0.0.1"), 0, &text);
            error = text;
            return r;
        };
        ProfileClientLink().fnRelease = [] {};  // the fixture owns the client
        ProfileClientLink().fnInitDevice = [this](int, const WCHAR* host) {
            initHost = host ? std::u16string(host) : u"<local>";
            return 1;
        };
        trim.m_cParam = Trim::CParam();
    }
    void TearDown() override {
        ZR_Controler_Extend::Stop_Buffer_Sync();
        ProfileClientLink() = m_cSavedLink;
        trim.m_cParam = Trim::CParam();
        recordScope.reset();
        recorder.reset();
        PulseHostMachine::TearDown();
        EXPECT_EQ(::chdir(m_strOldDir.c_str()), 0);
    }
    // Loads axis X on CANID 2 and then rest, whose device on CANID 9 is missing.
    void ExpectStopAfterTheFirstAxis(const std::string& rest) {
        ASSERT_EQ(LoadProfile("控制器=,允许控制器断言异常=0\r\n轴=X,CANID=2,Channel=0\r\n" + rest), 1);
        EXPECT_EQ(trim.Init_Controller(1), 0);
        const auto lines = recorder->Take();
        ASSERT_EQ(lines.size(), 6u);
        EXPECT_EQ(lines[1], "AXIS_MAP 2 0 0");
        EXPECT_EQ(NextError(3000),
                  u"nThreadID:0 设备 CANID = 9 不存在 , 请检查设备已经上电并连通 .\n\n使用 < NetScan > 检查连通情况 .");
        EXPECT_TRUE(capture.Texts().empty());
    }
    int LoadProfile(const std::string& text) {
        filetest::Write(m_cDir / "m.csv", "\xEF\xBB\xBF" + text);
        return trim.Load_Profile(m_cDir.W("m.csv"));
    }

    Trim& trim = MechineEasyTrim();
    std::unique_ptr<CRecordingPort> recorder;
    std::unique_ptr<CAxisLinkPortScope> recordScope;
    zrtest::BoxCapture capture;
    std::u16string initHost;  // the host the last device initialisation was given

private:
    filetest::TempDir m_cDir;
    std::string m_strOldDir;
    CProfileClientLink m_cSavedLink;
};

const char* kProfile =
    "控制器=,允许控制器断言异常=0\r\n"
    "轴=X,CANID=2,Channel=0,每圈脉冲=10000,每圈距离=5,点动速度=20,最大速度=99,加速度=300,加加速度=4000\r\n"
    "输入点=door,CANID=3,Channel=0,Index=1,反相=0\r\n"
    "输出点=lamp,CANID=3,Channel=0,Index=2\r\n"
    "轴=Y,CANID=2,Channel=1\r\n"
    "输入点=far,CANID=300,Channel=0,Index=1\r\n"
    "输出点=nowhere,CANID=-1\r\n"
    "输入点=stop,CANID=3,Channel=0,Index=4\r\n"
    "输出点=trig,CANID=3,Channel=1,Index=0,精密触发=1\r\n"
    "编码器=enc,CANID=20,Channel=20\r\n"
    "模拟输入=ai,CANID=20,Channel=30\r\n";

TEST_F(ProfileOnPulseHost, InitialisationMapsEveryDeviceInOrder) {
    ASSERT_EQ(LoadProfile(kProfile), 1);
    trim.m_bAllEnable = 1;
    ASSERT_EQ(trim.Init_Controller(1), 1);
    EXPECT_EQ(initHost, u"<local>");  // an empty controller text: the local server
    using L = std::vector<std::string>;
    EXPECT_EQ(recorder->Take(), (L{"REBUILD", "AXIS_MAP 2 0 0", "SCALE 0 131072000", "VEL 0 20", "ACC 0 300",
                                   "JERK 0 4000", "AXIS_MAP 2 1 1", "SCALE 1 65536", "VEL 1 1", "ACC 1 1", "JERK 1 1",
                                   "IN_MAP 3 0 1 0 0", "IN_MAP 3 0 4 1 2", "OUT_MAP 3 0 2 0"}));
    EXPECT_EQ(trim.m_cParam.gcEncoder[0].bInitOK, 1);
    EXPECT_EQ(trim.m_cParam.gcAnalogIn[0].bInitOK, 1);
    EXPECT_EQ(trim.m_bAllEnable, 0);
    {
        // The precise output (output 2) was set up by the engine, not mapped plainly.
        CLockImpUse scope(u"test");
        const auto& outs = g_pZRExtendEngine.load()->ConfigForTest().gcIoOut;
        ASSERT_GT(outs.GetSize(), 2);
        EXPECT_EQ(outs[2].bInitialised, 1);
    }
    EXPECT_TRUE(capture.Texts().empty());
    EXPECT_EQ(NextError(300), u"");

    // A live connection is reused: nothing is rebuilt or mapped again.
    ASSERT_EQ(trim.Init_Controller(0), 1);
    EXPECT_EQ(recorder->Take(), L{});
    ASSERT_EQ(trim.Init_Controller(1), 1);
    EXPECT_EQ(recorder->Take().size(), 14u);
}

TEST_F(ProfileOnPulseHost, BoundAndLimitedAxesFollowTheirMasters) {
    ASSERT_EQ(LoadProfile("控制器=127.0.0.1,允许控制器断言异常=0\r\n轴=X,CANID=2,Channel=0,绑定虚拟轴=5\r\n"
                          "轴=Y,CANID=2,Channel=1,延迟ms=2,\"正限位=1,door\",\"负限位=0,ghost\"\r\n"
                          "输入点=door,CANID=3,Channel=0,Index=1\r\n"),
              1);
    // X: axis 0, master 5; Y: axis 1, a master of its own (2).
    ASSERT_EQ(trim.m_cParam.gcAxis[1].nMaster_Axis, 2);
    trim.m_nCurAxis = 1;
    ASSERT_EQ(trim.Init_Controller(1), 1);
    EXPECT_EQ(initHost, u"127.0.0.1");  // a controller host is handed on
    // The limit naming no input is reported, the others are still set.
    EXPECT_EQ(capture.Texts(), Boxes{u"轴:Y 的负限位没有找到输入点:ghost\n\n设置失败 ."});
    CLockImpUse scope(u"test");
    for (int axis : {0, 1}) {
        int master = -1, state = -1;
        ASSERT_EQ(g_pZRExtendEngine.load()->Get_Axis_Bind_State(axis, master, state), 1);
        EXPECT_EQ(master, axis == 0 ? 5 : 2) << axis;
    }
    EXPECT_EQ(trim.m_cCurAxis.nMaster_Axis, 2);  // the selected axis's edit copy is refreshed
}

// A missing axis or output device (CANID 9) ends the initialisation: the
// rebuild and the first axis are set up, nothing after the missing device.
TEST_F(ProfileOnPulseHost, AMissingAxisDeviceStopsTheInitialisation) {
    ExpectStopAfterTheFirstAxis("轴=Y,CANID=9,Channel=0\r\n输入点=door,CANID=3,Channel=0,Index=1\r\n");
}

TEST_F(ProfileOnPulseHost, AMissingOutputDeviceStopsTheInitialisation) {
    ExpectStopAfterTheFirstAxis("输出点=lamp,CANID=9,Channel=0,Index=2\r\n");
}

TEST_F(ProfileOnPulseHost, MissingEncoderAndHandwheelDevicesAreReportedAndSkipped) {
    ASSERT_EQ(LoadProfile("控制器=,允许控制器断言异常=0\r\n轴=X,CANID=2,Channel=0\r\n编码器=e,CANID=21,Channel=20\r\n"
                          "手轮=w,CANID=22\r\n编码器=far,CANID=256\r\n输出点=o,CANID=3,Channel=0,Index=0\r\n"
                          "模拟输入=a,CANID=23,Channel=30\r\n"),
              1);
    EXPECT_EQ(trim.Init_Controller(1), 1);
    EXPECT_EQ(trim.m_cParam.gcEncoder[0].bInitOK, 0);
    EXPECT_EQ(trim.m_cParam.gcAnalogIn[0].bInitOK, 0);
    // Both missing devices are named on thread 0, after the set-up finished.
    EXPECT_EQ(NextError(3000), u"nThreadID:0 设备 CANID = 21 不存在 , 请检查设备已经上电并连通 .\n\n使用 < NetScan > 检查连通情况 .");
    EXPECT_TRUE(capture.Texts().empty());  // the handwheel's box needs the assertion switch
    const auto lines = recorder->Take();
    EXPECT_EQ(lines.back(), "OUT_MAP 3 0 0 0");
}

TEST_F(ProfileOnPulseHost, AMissingHandwheelGetsABoxWhileTheControllerMayAssert) {
    ASSERT_EQ(LoadProfile("控制器=,允许控制器断言异常=1\r\n轴=X,CANID=2,Channel=0\r\n手轮=w,CANID=22\r\n"), 1);
    EXPECT_EQ(trim.Init_Controller(1), 1);
    EXPECT_EQ(capture.Texts(), Boxes{u"设备 CANID = 22 不存在 , 请检查设备已经上电并连通 .\n\n使用 < NetScan > 检查连通情况 ."});
}

TEST_F(ProfileOnPulseHost, ALostLinkFailsTheInitialisation) {
    ASSERT_EQ(LoadProfile(kProfile), 1);
    recorder->beforeWait0 = [this] { host.reset(); };
    EXPECT_EQ(trim.Init_Controller(1), 0);
    EXPECT_EQ(recorder->Take().size(), 14u);
    EXPECT_TRUE(capture.Texts().empty());
    // The program goes on: a further attempt fails as plainly, with the
    // client's connection error.
    EXPECT_EQ(trim.Init_Controller(1), 0);
    const Boxes boxes = capture.Texts();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(u"ConnectControlServer"), std::u16string::npos);
}

}  // namespace
