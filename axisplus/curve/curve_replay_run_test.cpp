// Running replays on the scripted controller: the renumbering of axes and
// triggers, the controller preparation of both replays, plan-only runs that
// send nothing, the start moves and the watch loop, and the bounded wait for
// axes that keep reporting motion.
#include <algorithm>
#include <string>
#include <vector>

#include <optional>
#include <random>

#include "axisplus/curve/curve_plan_testhelper.h"
#include "axisplus/curve/curve_record_damage_testhelper.h"
#include "axisplus/curve/curveedit2_program_testhelper.h"
#include "axisplus/curve/curve_replay.h"
#include "axisplus/curve/curve_testhelper.h"
#include "platform/win/textconv.h"
#include "testsupport/testseed.h"

using namespace curve_test;

namespace {

constexpr int kMovingForever = 77;  // an axis whose run state never drops

// Every call recorded; axes and outputs listed as mapped; one axis that may
// report motion for ever.
class CRecordingReplayServices : public CCurveReplayServices {
public:
    std::vector<std::string> calls;
    std::vector<int> mappedAxes, mappedOuts;
    int nMovingAxis = -1;

    static std::string List(const CMyArray<int>& l) {
        std::string s = "{";
        for (int i = 0; i < l.GetSize(); ++i) s += (i ? "," : "") + std::to_string(l[i]);
        return s + "}";
    }
    int GetAllControlerMapResource(CMyArray<int>& a, CMyArray<int>& o) override {
        a = Ints(mappedAxes);
        o = Ints(mappedOuts);
        return 1;
    }
    void Stop_Buffer_Sync() override { calls.push_back("Stop_Buffer_Sync()"); }
    void Init_Test_Device(int b, int s) override {
        calls.push_back("Init_Test_Device(" + std::to_string(b) + "," + std::to_string(s) + ")");
    }
    void Init_Test_MapAxisEtc(CMyArray<int> a, CMyArray<int> o) override {
        calls.push_back("Init_Test_MapAxisEtc(" + List(a) + "," + List(o) + ")");
    }
    int DigitOut_PreciousTrig_Init(int c, int ch, int i, int t, int f, int r, double, int out) override {
        calls.push_back("DigitOut_PreciousTrig_Init(" + std::to_string(c) + "," + std::to_string(ch) + "," +
                        std::to_string(i) + "," + std::to_string(t) + "," + std::to_string(f) + "," +
                        std::to_string(r) + "," + std::to_string(out) + ")");
        return 1;
    }
    int Try_Map_Virtual_Axis_2_Buffer(int t, int a, double, double, double) override {
        calls.push_back("Try_Map_Virtual_Axis_2_Buffer(" + std::to_string(t) + "," + std::to_string(a) + ")");
        return 1;
    }
    int Get_Cur_Axis_Pos(int, double& p) override {
        p = 0;
        return 1;
    }
    int Get_Cur_Axis_Vel(int, double& v) override {
        v = 0;
        return 1;
    }
    int Get_Cur_Axis_State(int a, int& s) override {
        s = a == nMovingAxis ? 1 : 0;
        return 1;
    }
    int Axis_Get_Cur_Interpolation_State(int, int& s) override {
        s = 0;
        return 1;
    }
};

// The scripted controller, also recording the scale instruction; every
// thread is done at once.
class CReplayController : public curveedit2_test::CurveController {
public:
    void SET_AXIS_SCALE(int t, int a, double f) override {
        Append(t, "SET_AXIS_SCALE(" + std::to_string(t) + "," + std::to_string(a) + "," + curveedit2_test::Num(f) + ")");
    }
    int WaitForAllInsFinish(int) override { return 1; }
    std::vector<int> sendBuffer;  // each SetConnectServerSendBufferEnable
    void SetConnectServerSendBufferEnable(int b) override { sendBuffer.push_back(b); }
};

// The run entry and the finished query recorded instead of compiled: the
// curve reports not finished for its first polls.
class CRunRecorder : public CCurve_Edit {
public:
    std::vector<std::pair<int, int>> runs;
    int nNotFinished = 0;  // polls that still report running
    int nPolls = 0;
    int Run_On_Threads(int c, int t) override {
        runs.emplace_back(c, t);
        m_nTrajectory_Thread = c;
        m_nTrig_Thread = t;
        return 1;
    }
    int Check_Finish() override { return ++nPolls <= nNotFinished ? 0 : 1; }
};

class ReplayRun : public CurvePlanFixture {
protected:
    static constexpr int kCurve = 2;
    static constexpr int kTrig = 3;

    void SetUp() override {
        CurvePlanFixture::SetUp();
        m_port.emplace(ctl);
        m_replay.emplace(replay);
        oldTestMode = CurveEdit_TestMode.load();
        oldTestMode2 = CurveEdit2_TestMode.load();
    }
    void TearDown() override {
        CurveEdit_TestMode.store(oldTestMode);
        CurveEdit2_TestMode.store(oldTestMode2);
        CurveEdit_Option.m_bRecordTrack.store(0);
        m_replay.reset();
        m_port.reset();
        CurvePlanFixture::TearDown();
    }
    // A run without boxes or monitor dialog on threads kCurve and kTrig.
    CCurve_Edit::tTestVar Run(int nBase = -1) {
        CCurve_Edit::tTestVar var;
        var.bBatchTest_Silence = 1;
        var.bExec = 1;
        var.nThread_Curve = kCurve;
        var.nThread_Trig = kTrig;
        var.nRemap_AxisID_Base = nBase;
        var.pbDispDlg = &noDialog;
        return var;
    }
    // User axes [2, 5], lines on them, an output, a pulse of 1 ms, an axis
    // move on axis 9 and an axis stop on axis 9 again.
    static void Fixture(CCurve_Edit& e) {
        SetAxes(e, {2, 5});
        Line(e, {2, 5}, {1, 2}, 5, 5);
        Line(e, {5, 2}, {12, 11}, 5, 0);
        ASSERT_EQ(e.Set_Trig_Output(1, 0, 0, 4, 1), 1);
        ASSERT_EQ(e.Set_Trig_Output_Pulse(1, -1, 0, 6, 1, 0.001), 1);
        ASSERT_EQ(e.Set_Trig_Axis_Run(1, -2, 0, 9, 10, 100, 1000, 3, 0), 1);
        ASSERT_EQ(e.Set_Trig_Axis_Stop(1, -3, 0, 9), 1);
    }
    // The table of the fixture curve handed over in memory.
    static void HandOver(CCurve_Edit::tTestVar& var, void (*build)(CCurve_Edit&) = &Fixture) {
        CCurve_Edit src;
        build(src);
        CMyArray<char> bytes;
        src.SaveTableBin(bytes);
        var.cFile.SetBuffer(bytes.GetData(), bytes.GetSize());
    }
    static std::vector<int> Targets(const CCurve_Edit& e, std::vector<int> kinds) {
        std::vector<int> out;
        for (int i = 0; i < e.m_gcTrig.GetSize(); ++i)
            if (std::find(kinds.begin(), kinds.end(), e.m_gcTrig[i].nAttr) != kinds.end())
                out.push_back(e.m_gcTrig[i].nTarget);
        return out;
    }
    // The recorded lines of a thread that start with one of the prefixes.
    std::vector<std::string> LinesOf(int t, std::vector<std::string> prefixes) {
        std::vector<std::string> out;
        for (const std::string& l : ctl.Lines(t))
            for (const std::string& p : prefixes)
                if (l.rfind(p, 0) == 0) out.push_back(l);
        return out;
    }

    CReplayController ctl;
    CRecordingReplayServices replay;
    int noDialog = 0;
    int oldTestMode = 0, oldTestMode2 = 0;

private:
    std::optional<CAxisLinkPortScope> m_port;
    std::optional<CCurveReplayServicesScope> m_replay;
};

}  // namespace

// Renumbering: commands by the position of their axes among the user axes
// (the second command names them as 5, 2; the plan sorts them afterwards),
// axis-trigger targets after the user axes, the user axes from the base;
// with a conversion record its physical axes instead of the commands.
TEST_F(ReplayRun, AxesAndTriggerAxesAreRenumberedFromTheBase) {
    struct Case {
        const char* what;
        int base;
        std::vector<int> cmd0, cmd1, user, trigAxes, mapped;
    };
    const Case cases[] = {
        {"base 6", 6, {6, 7}, {6, 7}, {6, 7}, {8, 8}, {6, 7}},
        {"base 0", 0, {0, 1}, {0, 1}, {0, 1}, {2, 2}, {0, 1}},
        {"no renumbering", -1, {2, 5}, {2, 5}, {2, 5}, {9, 9}, {2, 5}},
    };
    for (const Case& c : cases) {
        CRunRecorder e;
        replay.calls.clear();
        CCurve_Edit::tTestVar var = Run(c.base);
        HandOver(var);
        CCurve_Edit::Test2(nullptr, e, 1, var);
        EXPECT_EQ(Std(e.m_gcCmd[0].giAxis), c.cmd0) << c.what;
        EXPECT_EQ(Std(e.m_gcCmd[1].giAxis), c.cmd1) << c.what;
        EXPECT_EQ(Std(e.m_cUser_Param.giAxis), c.user) << c.what;
        EXPECT_EQ(Std(e.m_cUsing_Param.giAxis), c.user) << c.what;
        EXPECT_EQ(Targets(e, {3, 4, 5}), c.trigAxes) << c.what;
        std::vector<int> outs = Targets(e, {1, 2});
        std::sort(outs.begin(), outs.end());
        EXPECT_EQ(outs, std::vector<int>({4, 6})) << c.what;
        ASSERT_FALSE(replay.calls.empty()) << c.what;
        EXPECT_EQ(replay.calls[0], "Init_Test_MapAxisEtc(" + CRecordingReplayServices::List(Ints(c.mapped)) +
                                       ",{4,6})")
            << c.what;
        EXPECT_EQ(e.m_nKeep_CurveParam, 1) << c.what;
        EXPECT_EQ(e.runs, (std::vector<std::pair<int, int>>{{kCurve, kTrig}})) << c.what;
    }
}

// With a conversion record its physical axes take the numbers (and the user
// axes that the trim made of them); a command axis that is not a user axis
// cannot be renumbered.
TEST_F(ReplayRun, ConversionAxesAreRenumberedAndAnUnknownCommandAxisIsRefused) {
    {
        CRunRecorder e;
        CCurve_Edit::tTestVar var = Run(10);
        HandOver(var, [](CCurve_Edit& src) { src.m_gcInv_Conv.Add(ConvB(false)); });
        CCurve_Edit::Test2(nullptr, e, 1, var);
        EXPECT_EQ(Std(e.m_gcInv_Conv[0].giPhysical_Axis), std::vector<int>({10, 11, 12, 13, 14}));
        EXPECT_EQ(Std(e.m_cUser_Param.giAxis), std::vector<int>({10, 11, 12, 13, 14}));
        EXPECT_EQ(e.runs.size(), 1u);
    }
    replay.calls.clear();
    CRunRecorder e;
    CCurve_Edit::tTestVar var = Run(6);
    HandOver(var, [](CCurve_Edit& src) {
        Fixture(src);
        src.m_cUser_Param.giAxis[1] = 3;  // axis 5 of the commands is no user axis
    });
    EXPECT_THROW(CCurve_Edit::Test2(nullptr, e, 1, var), CMy_Assert_Exception);
    EXPECT_TRUE(e.runs.empty());
    EXPECT_TRUE(replay.calls.empty());
}

// Plan-only replays send nothing to the test threads and call no service.
TEST_F(ReplayRun, PlanningOnlySendsNothing) {
    for (int test3 : {0, 1}) {
        CRunRecorder e;
        CCurve_Edit::tTestVar var = Run(6);
        var.bExec = 0;
        if (test3) {
            Fixture(e);
            CCurve_Edit::Test3(e, var);
        } else {
            HandOver(var);
            CCurve_Edit::Test2(nullptr, e, 1, var);
        }
        EXPECT_EQ(e.m_nState, 3) << test3;
        EXPECT_TRUE(ctl.Lines(kCurve).empty()) << test3;
        EXPECT_TRUE(ctl.Lines(kTrig).empty()) << test3;
        EXPECT_TRUE(replay.calls.empty()) << test3;
        EXPECT_TRUE(e.runs.empty()) << test3;
        EXPECT_EQ(Std(e.m_cUser_Param.giAxis), std::vector<int>({2, 5})) << test3;  // not renumbered
    }
}

// The run: the monitored axes go to the curve's start first, the curve runs
// on the two threads, and the end is accepted after 100 finished polls in a
// row (a report of not finished restarts the count).
TEST_F(ReplayRun, TheAxesStartAtTheCurvesStartAndTheEndNeedsAHundredFinishedPolls) {
    CRunRecorder e;
    e.nNotFinished = 5;
    CCurve_Edit::tTestVar var = Run();
    var.pbDispDlg = nullptr;  // the monitor opens (headless) and closes with the test
    HandOver(var);
    CCurve_Edit::Test2(nullptr, e, 1, var);
    EXPECT_EQ(e.nPolls, 104);  // the fifth poll restarts the count at 0, then 1 + 99 more
    EXPECT_EQ(LinesOf(kCurve, {"SGO(", "TILLSTOP("}),
              std::vector<std::string>({"SGO(2,2,1)", "SGO(2,5,2)", "TILLSTOP(2,2)", "TILLSTOP(2,5)"}));
    const std::vector<std::string> svc = ctl.Services();
    EXPECT_EQ(std::count(svc.begin(), svc.end(), "SetBackJmpInsSize(1,1000)"), 1);
    EXPECT_EQ(std::count(replay.calls.begin(), replay.calls.end(), "Try_Map_Virtual_Axis_2_Buffer(2,2)"), 1);
    EXPECT_EQ(std::count(replay.calls.begin(), replay.calls.end(), "Try_Map_Virtual_Axis_2_Buffer(2,5)"), 1);
    EXPECT_EQ(Utf16ToUtf8(var.strTestMsg.GetBuffer()), "");
    // The pulse of 1 ms went out as 6 ms.
    double pulse = 0;
    for (int i = 0; i < e.m_gcTrig.GetSize(); ++i)
        if (e.m_gcTrig[i].nAttr == 2) pulse = e.m_gcTrig[i].fValue;
    EXPECT_EQ(pulse, 0.006);

    // A later test of a batch maps nothing into the monitor buffer.
    replay.calls.clear();
    CRunRecorder later;
    CCurve_Edit::tTestVar third = Run();
    third.nParIndex = 3;
    HandOver(third);
    CCurve_Edit::Test2(nullptr, later, 1, third);
    EXPECT_EQ(std::count_if(replay.calls.begin(), replay.calls.end(),
                            [](const std::string& c) { return c.rfind("Try_Map", 0) == 0; }),
              0);
    EXPECT_EQ(later.runs.size(), 1u);
}

// An axis that keeps reporting motion after both threads are done ends the
// wait after the limit, with the axis named for the caller.
TEST_F(ReplayRun, AnAxisThatNeverStopsEndsTheWaitWithItsNumber) {
    replay.nMovingAxis = 5;
    replay.nFinalPoll_Limit_ms = 30;
    CRunRecorder e;
    CCurve_Edit::tTestVar var = Run();
    HandOver(var);
    CCurve_Edit::Test2(nullptr, e, 1, var);
    EXPECT_EQ(var.strTestMsg, CMyStringW(u"曲线运行结束后轴仍在运动 : 5 ."));
    EXPECT_EQ(e.runs.size(), 1u);
}

// The preparation of a curve the caller loaded: what is missing decides
// whether the device is rebuilt and mapped; the limits are always set.
TEST_F(ReplayRun, ALoadedCurvePreparesTheControllerItself) {
    const std::vector<std::string> map = {"SET_AXIS_MAP(2,1,0,2)", "SET_AXIS_MAP(2,1,1,5)", "SET_AXIS_MAP(2,1,2,9)"};
    const std::vector<std::string> device = {
        "Stop_Buffer_Sync()", "Init_Test_Device(1,1)", "DigitOut_PreciousTrig_Init(1,6,0,100,101,102,4)",
        "DigitOut_PreciousTrig_Init(1,6,1,100,103,104,6)"};
    struct Case {
        const char* what;
        std::vector<int> axes, outs;
        bool rebuilt;
    };
    const Case cases[] = {
        {"everything mapped", {0, 2, 5, 9}, {4, 6}, false},
        {"user axis 5 missing", {2, 9}, {4, 6}, true},
        {"trigger axis 9 missing", {2, 5}, {4, 6}, true},
        {"output 6 missing", {2, 5, 9}, {4}, true},
    };
    for (const Case& c : cases) {
        ctl.TakeLines(kCurve);
        replay.calls.clear();
        replay.mappedAxes = c.axes;
        replay.mappedOuts = c.outs;
        CRunRecorder e;
        Fixture(e);
        CCurve_Edit::tTestVar var = Run();
        var.nParIndex_Sub = 4;
        CCurve_Edit::Test3(e, var);
        std::vector<std::string> head;
        for (const std::string& call : replay.calls)
            if (call.rfind("Try_Map", 0) != 0) head.push_back(call);
        EXPECT_EQ(head, c.rebuilt ? device : std::vector<std::string>()) << c.what;
        EXPECT_EQ(LinesOf(kCurve, {"SET_AXIS_MAP("}), c.rebuilt ? map : std::vector<std::string>()) << c.what;
        EXPECT_EQ(LinesOf(kCurve, {"SET_AXIS_SCALE(", "SET_MAX_"}),
                  std::vector<std::string>({"SET_AXIS_SCALE(2,2,6.5536e+07)", "SET_MAX_VEL(2,2,10000)",
                                            "SET_MAX_ACC(2,2,1000)", "SET_MAX_JERK(2,2,10000)",
                                            "SET_AXIS_SCALE(2,5,6.5536e+07)", "SET_MAX_VEL(2,5,10000)",
                                            "SET_MAX_ACC(2,5,1000)", "SET_MAX_JERK(2,5,10000)",
                                            "SET_AXIS_SCALE(2,9,6.5536e+07)", "SET_MAX_VEL(2,9,100)",
                                            "SET_MAX_ACC(2,9,1000)", "SET_MAX_JERK(2,9,10000)"}))
            << c.what;
        EXPECT_EQ(e.runs.size(), 1u) << c.what;
        EXPECT_EQ(e.m_nCurve_OutlineSlot, 4) << c.what;
        // The loaded pulse of 1 ms is sent as it is.
        double pulse = 0;
        for (int i = 0; i < e.m_gcTrig.GetSize(); ++i)
            if (e.m_gcTrig[i].nAttr == 2) pulse = e.m_gcTrig[i].fValue;
        EXPECT_EQ(pulse, 0.001) << c.what;
    }
    EXPECT_EQ(CurveEdit2_TestMode.load(), 1);
    EXPECT_EQ(CurveEdit_TestMode.load(), 1);
}

// Outputs beyond the first four are mapped as plain outputs; without the
// right to set up the device a curve with a trigger axis is refused, one
// without is run on the limits alone.
TEST_F(ReplayRun, MoreOutputsAndTheRightToSetUpTheDevice) {
    {
        CRunRecorder e;
        SetAxes(e, {0});
        Line(e, {0}, {0}, 5, 5);
        Line(e, {0}, {10}, 5, 0);
        for (int o : {20, 21, 22, 23, 24}) ASSERT_EQ(e.Set_Trig_Output(1, 0, 0, o, 1), 1);
        CCurve_Edit::tTestVar var = Run();
        CCurve_Edit::Test3(e, var);
        EXPECT_EQ(std::count_if(replay.calls.begin(), replay.calls.end(),
                                [](const std::string& c) { return c.rfind("DigitOut_PreciousTrig_Init", 0) == 0; }),
                  4);
        EXPECT_EQ(LinesOf(kCurve, {"SET_IOOUT_MAP("}), std::vector<std::string>({"SET_IOOUT_MAP(2,1,6,4,24)"}));
    }
    {
        replay.calls.clear();
        CRunRecorder e;
        Fixture(e);
        CCurve_Edit::tTestVar var = Run();
        var.bInitAxis = 0;
        EXPECT_THROW(CCurve_Edit::Test3(e, var), CMy_Assert_Exception);
        EXPECT_TRUE(replay.calls.empty());
        EXPECT_TRUE(e.runs.empty());
    }
    ctl.TakeLines(kCurve);
    CRunRecorder e;
    SetAxes(e, {0});
    Line(e, {0}, {0}, 5, 5);
    Line(e, {0}, {10}, 5, 0);
    CCurve_Edit::tTestVar var = Run();
    var.bInitAxis = 0;
    CCurve_Edit::Test3(e, var);
    EXPECT_TRUE(replay.calls.empty() ||
                std::none_of(replay.calls.begin(), replay.calls.end(),
                             [](const std::string& c) { return c.rfind("Init_Test_Device", 0) == 0; }));
    EXPECT_TRUE(LinesOf(kCurve, {"SET_AXIS_MAP("}).empty());
    EXPECT_EQ(LinesOf(kCurve, {"SET_AXIS_SCALE("}), std::vector<std::string>({"SET_AXIS_SCALE(2,0,6.5536e+07)"}));
    EXPECT_EQ(e.runs.size(), 1u);
}

// The send buffer is switched on for curves of more than 50 triggers only.
TEST_F(ReplayRun, MoreThanFiftyTriggersTurnTheSendBufferOn) {
    for (int count : {50, 51}) {
        ctl.sendBuffer.clear();
        CRunRecorder e;
        SetAxes(e, {0});
        Line(e, {0}, {0}, 5, 5);
        Line(e, {0}, {10}, 5, 0);
        for (int i = 0; e.m_gcTrig.GetSize() < count; ++i) ASSERT_EQ(e.Set_Trig_Output(1, -0.1 * i, 0, 20, i % 2), 1);
        CCurve_Edit::tTestVar var = Run();
        CCurve_Edit::Test3(e, var);
        EXPECT_EQ(ctl.sendBuffer, count > 50 ? std::vector<int>({1}) : std::vector<int>()) << count;
    }
}

// Damaged records run to the end: handed in memory to Test2 and renumbered
// from a base, or loaded by the caller for Test3 (which prepares the device
// itself). Each run either ends by the report or goes through its polls.
// A record whose trigger time offset reads back NaN (a row cut after its
// key, an edited number; the trigger calls refuse it): the trigger timing on
// the parallel loop's workers raises the report, which ends the replay on
// the caller's thread, not the process. Twelve triggers spread the loop over
// several tasks.
TEST_F(ReplayRun, ANonFiniteTriggerOffsetEndsTheReplayByTheReport) {
    for (const int extra : {0, 8}) {
        CCurve_Edit src;
        Fixture(src);
        for (int i = 0; i < extra; ++i) ASSERT_EQ(src.Set_Trig_Output(1, -0.1 * i, 0, 20, i % 2), 1);
        src.m_gcTrig[src.m_gcTrig.GetSize() - 1].fTime_Offset = std::nan("");
        CMyArray<char> bytes;
        src.SaveTableBin(bytes);
        CRunRecorder e;
        CCurve_Edit::tTestVar var = Run(6);
        var.cFile.SetBuffer(bytes.GetData(), bytes.GetSize());
        EXPECT_THROW(CCurve_Edit::Test2(nullptr, e, 1, var), CMy_Assert_Exception) << 4 + extra << " triggers";
    }
}

TEST_F(ReplayRun, DamagedRecordsRunOrEndByTheReport) {
    const zr_test::TestSeed seed(515, 40);
    CCurve_Edit src;
    Fixture(src);
    CMyArray<char> bytes;
    src.SaveTableBin(bytes);
    const std::string base(bytes.GetData(), bytes.GetSize());
    std::mt19937 rng(seed.Seed());
    int runs = 0, reports = 0;
    for (const std::string& t : EditedRecords(base, rng, seed.Count())) {
        CMyArray<char> text;
        text.SetData(t.data(), static_cast<int>(t.size()));
        for (int test : {2, 3}) {
            CRunRecorder e;
            CCurve_Edit::tTestVar var = Run(6);
            try {
                if (test == 2) {
                    var.cFile.SetBuffer(t.data(), t.size());
                    CCurve_Edit::Test2(nullptr, e, 1, var);
                } else {
                    if (e.LoadTableBin(text, 0) != 1) continue;
                    CCurve_Edit::Test3(e, var);
                }
                ++runs;
            } catch (const CMy_Assert_Exception&) {
                ++reports;
            }
        }
    }
    EXPECT_GT(runs, 0);
    EXPECT_GT(reports, 0);
}
