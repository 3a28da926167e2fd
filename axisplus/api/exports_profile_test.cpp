// The machine profile exports: the template written and loaded back and
// read through every getter, the texts and defaults of invalid indices, and
// the homing of one profile axis on the in-process machine.
#include <gtest/gtest.h>

#include <cmath>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "axisplus/api/exports_machine_testhelper.h"
#include "axisplus/machine/mechine_easytrim.h"
#include "basekit/dialogs/mydlgbase.h"
#include "platform/ui/uiinject.h"
#include "basekit/system/filetest_testhelper.h"
#include "testsupport/boxcapture.h"

namespace zrplus {
namespace {

using namespace ZR_Controler_Extend;
using Trim = CMechine_EasyTrim;

// A null pointer becomes the text "<null>", so a getter that returns null fails its comparison
// readably; building a std::u16string from null is undefined.
std::u16string S(const WCHAR* p) { return p ? std::u16string(p) : std::u16string(u"<null>"); }

// The text of an invalid axis index differs between the exports by their name alone.
// AxisText(u"Profile_Get_Axis_Vel") starts with
// "ZR_Controler_Extend::Profile_Get_Axis_Vel(iAxis)". The tests compare it whole, so the spaces
// before the comma and the full stop count.
std::u16string AxisText(const char16_t* name) {
    return std::u16string(u"ZR_Controler_Extend::") + name + u"(iAxis) 无效 , 请调用 Profile_Get_Axis_Count() 获取范围 .";
}

// Gives the tests a freshly loaded template in the shared profile object. A test may therefore add
// axes or homing lines to m_cParam directly and see them through the exports.
class ProfileExports : public ::testing::Test {
protected:
    void SetUp() override {
        const CMyStringW path = dir.W("template.csv");
        ASSERT_EQ(Profile_Gen_Prototype(path), 1);
        ASSERT_EQ(Profile_Load(path), 1);
        // Reading the texts also empties the capture, as the checks further down rely on. Anything
        // shown while the template was written or loaded is dropped here and cannot count against
        // a test body.
        capture.Texts();
    }
    // The profile outlives the fixture, so it is put back to its defaults; axes and lines added by
    // one test would otherwise shift the indices the next one expects.
    void TearDown() override { MechineEasyTrim().m_cParam = Trim::CParam(); }

    filetest::TempDir dir;
    zrtest::BoxCapture capture;
};

TEST_F(ProfileExports, TheTemplateReadsBackThroughTheGetters) {
    // A fatal check, because gcAxis[0] is read directly below.
    ASSERT_EQ(Profile_Get_Axis_Count(), 1);
    EXPECT_EQ(S(Profile_Get_Axis_Name(0)), u"测试轴");
    EXPECT_EQ(Profile_Get_Axis_PulseRatio(0), 1000);
    EXPECT_EQ(Profile_Get_Axis_MinPos(0), 0);
    EXPECT_EQ(Profile_Get_Axis_MaxPos(0), 10);
    const Trim::tAxis_Prop& a = MechineEasyTrim().m_cParam.gcAxis[0];
    // The values the loader gave the axis, as the getters pass them.
    EXPECT_EQ(Profile_Get_Axis_Master(0), a.nMaster_Axis);
    EXPECT_EQ(Profile_Get_Axis_Vel(0), a.fMaxVel);
    EXPECT_EQ(Profile_Get_Axis_Acc(0), a.fAcc);
    EXPECT_EQ(Profile_Get_Axis_Jerk(0), a.fJerk);
    EXPECT_EQ(Profile_Get_Axis_JogVel(0), a.fJogVel);
    EXPECT_EQ(Profile_Get_Axis_JogDistance(0), a.fJogDistance);
    EXPECT_EQ(Profile_Get_Axis_Enable_Output_ID(0), a.nEnable_Output_ID);
    EXPECT_EQ(Profile_Get_Axis_ClrAlm_Output_ID(0), a.nClrAlm_Output_ID);
    EXPECT_EQ(Profile_Get_Axis_Alarm_Input_ID(0), a.nAlarm_Input_ID);
    EXPECT_EQ(Profile_Get_Axis_InPos_Input_ID(0), a.nInPos_Input_ID);
    EXPECT_EQ(Profile_Get_Axis_Ready_Input_ID(0), a.nReady_Input_ID);
    EXPECT_EQ(Profile_Get_Axis_SeekOrigin_Input_ID(0), -1);  // no homing line, no box

    const int in = Profile_Find_IoIn_Name(u"测试输入点");
    // Both ends of the range are fatal checks: the index found by name goes straight into the name
    // getter, where -1 would show a box and spoil the check at the end.
    ASSERT_GE(in, 0);
    ASSERT_LT(in, Profile_Get_IoIn_Count());
    EXPECT_EQ(S(Profile_Get_IoIn_Name(in)), u"测试输入点");
    const int out = Profile_Find_IoOut_Name(u"测试输出点");
    ASSERT_GE(out, 0);
    ASSERT_LT(out, Profile_Get_IoOut_Count());
    EXPECT_EQ(S(Profile_Get_IoOut_Name(out)), u"测试输出点");
    EXPECT_EQ(Profile_Find_Axis_Name(u"测试轴"), 0);
    // GetBuffer() may give null, which cannot initialise a std::u16string, so the expected side
    // falls back to an empty text. S() would turn a null from the getter into "<null>", so the
    // getter has to give an empty text in that case, not null.
    EXPECT_EQ(S(Profile_Get_Controller_Path()), std::u16string(MechineEasyTrim().m_cParam.strController.GetBuffer()
                                                                   ? MechineEasyTrim().m_cParam.strController.GetBuffer()
                                                                   : u""));
    // Covers all the reads above in one go: a valid index must not raise a box, and neither must
    // the missing homing line.
    EXPECT_TRUE(capture.Texts().empty());
}

TEST_F(ProfileExports, NamesAreComparedWholeAndExactly) {
    // Pairs a lookup with a name the template is known to contain, so the three lookups go through
    // the same checks.
    const struct {
        std::function<int(const WCHAR*)> find;
        const char16_t* name;
    } rows[] = {
        {Profile_Find_Axis_Name, u"测试轴"},
        {Profile_Find_IoIn_Name, u"测试输入点"},
        {Profile_Find_IoOut_Name, u"测试输出点"},
    };
    for (const auto& r : rows) {
        EXPECT_GE(r.find(r.name), 0);
        const std::u16string longer = std::u16string(r.name) + u"2";
        // The first two characters, "测试", begin all three names, so a lookup by prefix would
        // wrongly find them; the longer name catches the opposite mistake.
        const std::u16string shorter = std::u16string(r.name).substr(0, 2);
        EXPECT_EQ(r.find(longer.c_str()), -1);
        EXPECT_EQ(r.find(shorter.c_str()), -1);
        EXPECT_EQ(r.find(nullptr), -1);
    }
    // Letter case counts.
    Trim::tAxis_Prop x;
    x.strName = u"Axis_X";
    MechineEasyTrim().m_cParam.gcAxis.Add(x);
    // The template's axis holds index 0, so the added one is found at 1.
    EXPECT_EQ(Profile_Find_Axis_Name(u"Axis_X"), 1);
    EXPECT_EQ(Profile_Find_Axis_Name(u"axis_x"), -1);
}

TEST_F(ProfileExports, AnInvalidIndexShowsItsTextAndGivesTheDefault) {
    // With the template's one axis, the loop runs over -1 and 1, the nearest invalid index on
    // either side of the range.
    const int n = Profile_Get_Axis_Count();
    for (int i : {-1, n}) {
        SCOPED_TRACE(i);
        // Returning double lets integer and floating-point getters share one table. The lambdas
        // refer to the loop's i, so the table is built anew inside the loop.
        const struct {
            const char16_t* name;
            std::function<double()> call;
            double fallback;
        } rows[] = {
            {u"Profile_Get_Axis_Master", [&] { return Profile_Get_Axis_Master(i); }, 0},
            {u"Profile_Get_Axis_PulseRatio", [&] { return Profile_Get_Axis_PulseRatio(i); }, 0},
            {u"Profile_Get_Axis_Vel", [&] { return Profile_Get_Axis_Vel(i); }, 0},
            {u"Profile_Get_Axis_JogDistance", [&] { return Profile_Get_Axis_JogDistance(i); }, 0},
            {u"Profile_Get_Axis_Enable_Output_ID", [&] { return Profile_Get_Axis_Enable_Output_ID(i); }, -1},
            {u"Profile_Get_Axis_Ready_Input_ID", [&] { return Profile_Get_Axis_Ready_Input_ID(i); }, -1},
            {u"Profile_Get_Axis_SeekOrigin_Input_ID", [&] { return Profile_Get_Axis_SeekOrigin_Input_ID(i); }, -1},
            {u"Profile_Get_Axis_Cur_SensorLimit_State",
             [&] {
                 // The two outputs are there to make the call possible; the row checks the return
                 // value and the text.
                 int lo = 5, hi = 5;
                 return Profile_Get_Axis_Cur_SensorLimit_State(i, &lo, &hi);
             },
             0},
            {u"PROFILE_AXIS_SEEK_ORIGIN", [&] { return PROFILE_AXIS_SEEK_ORIGIN(0, i); }, 0},
        };
        for (const auto& r : rows) {
            // The call comes before the capture is read, and the capture is read after every row,
            // so the comparison proves exactly one box per call.
            EXPECT_EQ(r.call(), r.fallback);
            EXPECT_EQ(capture.Texts(), std::vector<std::u16string>{AxisText(r.name)});
        }
        // The name getters return pointers and do not fit the table of numbers, so they are
        // checked separately, with null as their default.
        EXPECT_EQ(Profile_Get_Axis_Name(i), nullptr);
        EXPECT_EQ(capture.Texts(), std::vector<std::u16string>{AxisText(u"Profile_Get_Axis_Name")});
        // Inputs have a count of their own, so the axis count could be a valid index here. The
        // lower case keeps -1 and the upper case uses the input count itself.
        EXPECT_EQ(Profile_Get_IoIn_Name(i < 0 ? -1 : Profile_Get_IoIn_Count()), nullptr);
        EXPECT_EQ(capture.Texts(), std::vector<std::u16string>{u"ZR_Controler_Extend::Profile_Get_IoIn_Name(iIoIn) 无效 , "
                                                               u"请调用 Profile_Get_IoIn_Count() 获取范围 ."});
        EXPECT_EQ(Profile_Get_IoOut_Name(i < 0 ? -1 : Profile_Get_IoOut_Count()), nullptr);
        EXPECT_EQ(capture.Texts(), std::vector<std::u16string>{u"ZR_Controler_Extend::Profile_Get_IoOut_Name(iIoOut) 无效 "
                                                               u", 请调用 Profile_Get_IoOut_Count() 获取范围 ."});
    }
}

TEST_F(ProfileExports, InitReadsKeepTheirOutputsForAnAxisWithoutAHomingLine) {
    // The sevens are marks: a failed read returns 0 and must leave them standing. This local hides
    // the fixture's directory of the same name.
    int dir = 7;
    double vel = 7, ratio = 7;
    EXPECT_EQ(Profile_Get_Axis_SeekOrigin_Init(0, dir, vel, ratio), 0);
    EXPECT_EQ(dir, 7);
    EXPECT_EQ(vel, 7);
    EXPECT_EQ(ratio, 7);
    Trim::tSeek_Origin s;
    // A homing line belongs to an axis by name, not by index. Carrying the name of axis 0 is what
    // makes the second read succeed.
    s.strName = u"测试轴";
    s.nOrigin_Dir = 1;
    s.fVel = 12.5;
    s.fSensor_TravelRatio = 0.25;
    MechineEasyTrim().m_cParam.gcSeekOrigin.Add(s);
    EXPECT_EQ(Profile_Get_Axis_SeekOrigin_Init(0, dir, vel, ratio), 1);
    EXPECT_EQ(dir, 1);
    EXPECT_EQ(vel, 12.5);
    EXPECT_EQ(ratio, 0.25);

    const int in = Profile_Find_IoIn_Name(u"测试输入点");
    MechineEasyTrim().m_cParam.gcIoIn[in].bInvert = 0;
    // Starts at 5 so that the 0 read back must have been written by the call.
    int invert = 5;
    EXPECT_EQ(Profile_Get_IoIn_Init(in, invert), 1);
    EXPECT_EQ(invert, 0);
}

// No controller can be reached: the box first, then the dialog with its
// caption, which returns once the test closes it.
TEST_F(ProfileExports, TheSetUpDialogOpensWithItsCaptionAndReturnsWhenClosed) {
    CMyDlgBase::InitClass();
    // The client link is shared state, so it is saved here and put back on the last line of the
    // test.
    const CProfileClientLink saved = ProfileClientLink();
    // An answer of 0 counts as a failed bring-up, which leads to the box checked below without
    // touching a device.
    ProfileClientLink().fnInitDevice = [](int, const WCHAR*) { return 0; };
    // The call does not return while the dialog is open, so it runs on a second thread and leaves
    // this one free to find and close the window.
    std::future<int> done =
        std::async(std::launch::async, [] { return Profile_Do_Trim_Dlg(u"设置 A", nullptr); });
    const HWND h =
        UiWaitForWindow([&](const UiWindowState& s) { return s.visible && s.text == u"设置 A"; }, 10000);
    EXPECT_NE(h, nullptr) << "no set-up dialog";
    if (h) InjectClose(h);
    // The bounded wait reports a dialog that stays open, where get() alone would block without a
    // message.
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    done.get();
    EXPECT_EQ(capture.Texts(), std::vector<std::u16string>{u"初始化控制器失败 ."});
    EXPECT_TRUE(static_cast<bool>(SetupJogWindowHook())) << "the 3-D jog window is reachable from the set-up window";
    // The hook is still set after the dialog has closed, so it is cleared for the tests that
    // follow.
    SetupJogWindowHook() = nullptr;
    ProfileClientLink() = saved;
}

// ---- homing of a profile axis on the machine ----

class ProfileHoming : public ProgramExportsOnMachine {
protected:
    // The program thread that receives the homing instructions.
    static constexpr int kT = 2;
    void SetUp() override {
        ProgramExportsOnMachine::SetUp();
        // A fatal failure in the base set-up merely returns from that function, so it has to be
        // asked for here before the machine objects are used.
        if (HasFatalFailure()) return;
        MapAxis(3);  // the master axis of the homed profile axis
        // The profile's three inputs (ids 0 to 2): the homing program reads
        // them once the stepped controller reaches its search.
        for (int id = 0; id < 3; ++id) object->SET_IOIN_MAP(0, 1, 6, id, 0, id);
        // Waits until the mappings have run, so that a homing program cannot read an input that is
        // not mapped yet.
        WaitIdle(0);
        Trim::CParam p;
        // The order fixes the ids: the origin input is 0, the negative limit 1 and the positive
        // limit 2, the same ids as mapped above.
        for (const char16_t* name : {u"原点", u"负限位", u"正限位"}) {
            Trim::tIoIn_Prop in;
            in.strName = name;
            p.gcIoIn.Add(in);
        }
        Trim::tIoOut_Prop out;
        out.strName = u"驱动回零";
        p.gcIoOut.Add(out);
        Trim::tAxis_Prop a;
        a.strName = u"X";
        a.nCANID = 1;
        a.nChannel = 3;
        a.fDistPerTurn = -4;
        a.fAcc = 1234;
        a.fJerk = 56789;
        // The master axis differs from the profile index, which is 0. An instruction with
        // nAxisID:3 therefore proves that the index was translated.
        a.nMaster_Axis = 3;
        a.gcNegLimit_Input.Add(CMyStringW(u"负限位"));
        // The levels form a list beside the input names, so one level is added for each name to
        // keep the two paired.
        a.gnNegLimit_Level.Add(0);
        a.gcPosLimit_Input.Add(CMyStringW(u"正限位"));
        a.gnPosLimit_Level.Add(1);
        p.gcAxis.Add(a);
        // This second axis gets no homing line; it serves as the valid index for which nothing may
        // be emitted.
        Trim::tAxis_Prop b;
        b.strName = u"Y";
        b.nMaster_Axis = 4;
        p.gcAxis.Add(b);
        Trim::tSeek_Origin s;
        s.strName = u"X";
        s.fVel = 20;
        s.strOrigin_Input = u"原点";
        s.nOrigin_Dir = 1;
        s.fMaxPos_Search = 100;
        s.fMaxNeg_Search = -50;
        s.fOffset_Finish = 0.5;
        s.fSecond_VelRatio = 0.1;
        s.fSensor_TravelRatio = 0.5;
        s.fSensor_Offset = 2;
        // The line is kept aside and not put into the profile. A test installs it with SetLine, as
        // it is or with some fields changed.
        line = s;
        MechineEasyTrim().m_cParam = p;
    }
    void TearDown() override {
        MechineEasyTrim().m_cParam = Trim::CParam();
        ProgramExportsOnMachine::TearDown();
    }
    // Empties the list first, so the profile holds exactly the given line.
    void SetLine(const Trim::tSeek_Origin& s) {
        MechineEasyTrim().m_cParam.gcSeekOrigin.SetArraySize(0);
        MechineEasyTrim().m_cParam.gcSeekOrigin.Add(s);
    }
    // Runs the homing export for one profile index and returns the instruction texts it queued on
    // kT; the export's return value comes back through result.
    std::vector<std::string> Home(int iAxis, int* result) {
        // The mark has to be taken before the call, since it separates earlier instructions on the
        // thread from those of this program.
        const long long mark = ThreadMark(kT);
        RunPc([&] { *result = PROFILE_AXIS_SEEK_ORIGIN(kT, iAxis); });
        return ThreadTextsSince(kT, mark);
    }
    Trim::tSeek_Origin line;
};

// Looks for a piece of text anywhere in the program, for checks that do not depend on an
// instruction's position.
bool Has(const std::vector<std::string>& texts, const std::string& piece) {
    for (const std::string& t : texts)
        if (t.find(piece) != std::string::npos) return true;
    return false;
}

TEST_F(ProfileHoming, TheSearchRunsOnTheMasterAxisBetweenItsLimitsAndTheZeroPositionComesLast) {
    SetLine(line);
    int result = -1;
    const std::vector<std::string> texts = Home(0, &result);
    EXPECT_EQ(result, 1);
    // Fatal, because the first two texts and the last one are read by position.
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(texts[0], "SET_MAX_ACC(nAxisID:3,fAcc:1234.000000)");
    EXPECT_EQ(texts[1], "SET_MAX_JERK(nAxisID:3,fJerk:56789.000000)");
    // (100 - -50) * 0.5 + 2
    EXPECT_EQ(texts.back(), "SET_AXIS_ZEROS(nAxisID:3,fZeros:77.000000)");
    EXPECT_TRUE(Has(texts, "nAxisID:3")) << "the search addresses the master axis";
    // The line names no drive output, so the controller does the search itself and no output may
    // be switched.
    EXPECT_FALSE(Has(texts, "SET_OUTPUT_IO("));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(ProfileHoming, ADriveOutputLetsTheDriveHomeItself) {
    Trim::tSeek_Origin s = line;
    // This name is entry 0 of the profile's outputs, hence nOutIoID:0 in the expected program.
    s.strDriver_Output = u"驱动回零";
    SetLine(s);
    int result = -1;
    const std::vector<std::string> texts = Home(0, &result);
    EXPECT_EQ(result, 1);
    // The whole program is compared, which also proves that no search is emitted: the output goes
    // to 0, the thread waits 500 ticks, the output goes to 1, and the zero position is set as in
    // the searched case.
    const std::vector<std::string> expected = {
        "SET_MAX_ACC(nAxisID:3,fAcc:1234.000000)", "SET_MAX_JERK(nAxisID:3,fJerk:56789.000000)",
        "SET_OUTPUT_IO(nOutIoID:0,nVal:0)",         "TILLTIME(nWaitTick:500)",
        "SET_OUTPUT_IO(nOutIoID:0,nVal:1)",         "SET_AXIS_ZEROS(nAxisID:3,fZeros:77.000000)",
    };
    EXPECT_EQ(texts, expected);
}

TEST_F(ProfileHoming, NamesWithoutAPointGiveTheirTextAndMinusOne) {
    Trim::tSeek_Origin s = line;
    s.strOrigin_Input = u"没有";
    s.strDriver_Output = u"没有";
    SetLine(s);
    int result = -1;
    const std::vector<std::string> texts = Home(0, &result);
    // A name without a point shows a box but does not stop the homing, so the result is still 1.
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Boxes(), (std::vector<std::u16string>{u"X 的原点信号名称没有对应的输入点 .",
                                                   u"X 的原点控制信号名称没有对应的输出点 ."}));
    // No output found: the search is emitted (without an origin input).
    EXPECT_FALSE(Has(texts, "SET_OUTPUT_IO("));
    EXPECT_EQ(texts.back(), "SET_AXIS_ZEROS(nAxisID:3,fZeros:77.000000)");
}

TEST_F(ProfileHoming, AnAxisWithoutAHomingLineOrAnInvalidIndexEmitsNothing) {
    SetLine(line);
    // Index 1 is the axis without a homing line, 2 is one past the two axes and -1 lies below the
    // range.
    for (int iAxis : {1, 2, -1}) {
        int result = -1;
        EXPECT_TRUE(Home(iAxis, &result).empty()) << iAxis;
        EXPECT_EQ(result, 0) << iAxis;
    }
    // The profile exports' forwarder gives the same program.
    int result = -1;
    // Home() calls the other export, so the mark and the run are repeated here for the forwarder.
    const long long mark = ThreadMark(kT);
    RunPc([&] { result = Profile_Axis_Seek_Origin(kT, 0); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(ThreadTextsSince(kT, mark).back(), "SET_AXIS_ZEROS(nAxisID:3,fZeros:77.000000)");
}

// Releasing the controller stops buffer sync (the engine goes) and then
// releases the client; a controller that cannot be brought up gives 0.
TEST_F(ProfileHoming, DeInitStopsBufferSyncAndReleasesTheClientAndAFailedInitGivesZero) {
    const CProfileClientLink saved = ProfileClientLink();
    int released = 0;
    bool engineGoneFirst = false;
    ProfileClientLink().fnRelease = [&] {
        // Samples the engine pointer at the moment of release; a check after the call could not
        // tell which of the two went first.
        engineGoneFirst = g_pZRExtendEngine.load() == nullptr;
        ++released;
    };
    RunPc([&] { Profile_DeInit_Controller(); });
    // The engine no longer exists, so the fixture must not keep its pointer to it.
    engine = nullptr;
    EXPECT_EQ(released, 1);
    EXPECT_TRUE(engineGoneFirst);
    ProfileClientLink().fnInitDevice = [](int, const WCHAR*) { return 0; };
    EXPECT_EQ(Profile_Init_Controller(1), 0);
    // The release callback refers to locals of this test, so it must not stay in the link after
    // the test returns.
    ProfileClientLink() = saved;
}

}  // namespace
}  // namespace zrplus
