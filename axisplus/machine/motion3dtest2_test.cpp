// The second 3-D jog window on a recorder of its export table and the
// scripted controller: set-up, keys, wheel, refresh, buttons, poses and the
// state file. Calls that name a controller thread land in that thread's
// lines, interleaved with the AxisLink instructions in the order sent.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "axisplus/machine/motion3dtest2.h"
#include "axisplus/machine/setup_testhelper.h"
#include "axisplus/motionlib/dialog_testhelper.h"
#include "axisplus/testing/scriptedcontroller.h"
#include "basekit/system/filetest_testhelper.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/ctime.h"
#include "testsupport/assertreport.h"
#include "testsupport/damagedcopies.h"

namespace {

using L = std::vector<std::string>;
using zrsetup::List;
using zrsetup::N;

// A null pointer prints as "null", so an expected line can tell a call without a point from one
// whose point is {0,0,0}.
std::string V3(const double* p) { return p ? List(p, 3) : "null"; }

// What the recorder answers and what it saw (one window at a time).
struct M3State {
    // Points into the running fixture. On() dereferences it, so it has to be set again after each
    // reset of the state, because a fresh M3State holds null here.
    CScriptedController* ctl = nullptr;
    L calls;  // calls that name no controller thread
    // The default transform has two inputs and three outputs. An output kind of 0 gives the window
    // a target point and a 1 gives it a target vector, so {0,1,1} means one point and two vectors.
    std::vector<int> inKinds{1, 1}, outKinds{0, 1, 1};
    int invResult = 1, invResult2 = 1, setInvResult = 1;
    std::vector<int> masters{5, 9, 7};
    std::vector<double> jogVel{2, 3, 4};
    // Keyed by controller axis (5, 9, 7 or the virtual 6), not by profile index. Reading an axis
    // that a test has not set yields 0.
    std::map<int, double> pos, vel;
    // The controller axis whose position read reports failure. The default -100 matches none of
    // the axes used here.
    int failPosAxis = -100;
    int coordResult = 1;
    // Needs at least as many entries as masters, because Curve_Coord2Axis copies one per profile
    // axis without checking the size.
    std::vector<double> coordOut{9, 8, 7};
    // The vectors lie back to back, three numbers each, so these six fill the two vector outputs
    // with (0,0,1) and (0,1,0). Changing outKinds means changing these lists too.
    std::vector<double> a2cVec{0, 0, 1, 0, 1, 0}, a2cPoint{4, 5, 6};
};
// The table holds plain function pointers, so its lambdas cannot capture anything. They reach
// their answers and their trace through this one static object.
M3State& S() {
    static M3State s;
    return s;
}
void Call(const std::string& s) { S().calls.push_back(s); }
void On(int t, const std::string& s) { S().ctl->Append(t, s); }

// Builds a table that answers from S() and writes each call with its arguments as text. The
// entries for Profile_Get_Axis_Master and Profile_Get_Axis_JogVel leave no trace, so an expected
// set-up list does not show them.
CMotion3DCalls Recorder() {
    CMotion3DCalls t{};
    t.Get_Inv_Param = [](int c, int64_t id, int* nIn, int* in, int* nOut, int* out) {
        // The window asks twice: first with null arrays to learn the counts, then with arrays of
        // that size to get the kinds. The two passes have separate results, so a test can fail
        // either one.
        const bool full = in != nullptr || out != nullptr;
        Call("Get_Inv_Param(" + N(c) + "," + N(int(id)) + (full ? ",kinds" : ",counts") + ")");
        *nIn = int(S().inKinds.size());
        *nOut = int(S().outKinds.size());
        for (int i = 0; in && i < *nIn; ++i) in[i] = S().inKinds[i];
        for (int i = 0; out && i < *nOut; ++i) out[i] = S().outKinds[i];
        return full ? S().invResult2 : S().invResult;
    };
    t.Profile_Get_Axis_Count = [] {
        Call("Profile_Get_Axis_Count()");
        return int(S().masters.size());
    };
    t.Profile_Get_Axis_Master = [](int k) { return S().masters[k]; };
    t.Profile_Get_Axis_JogVel = [](int k) { return S().jogVel[k]; };
    t.Set_Curve_Param = [](int c, double v, int n, const int* ax, const double* a, const double* b, const double* j,
                           const int* f) {
        Call("Set_Curve_Param(" + N(c) + "," + N(v) + "," + N(n) + "," + List(ax, n) + "," + List(a, n) + "," +
             List(b, n) + "," + List(j, n) + "," + List(f, n) + ")");
        return 1;
    };
    t.Curve_Reset_Inv_Param = [](int c) {
        Call("Curve_Reset_Inv_Param(" + N(c) + ")");
        return 1;
    };
    t.Curve_Set_Inv_Param = [](int c, int64_t id, int nv, int* v, int np, int* p, double* r, double* o, double* i,
                               double* m) {
        // Length of the offset list: three numbers for each input of kind 1 and three for each
        // output whose kind is not 0. With the defaults that is 2*3 + 2*3 = 12, the twelve zeros
        // in the set-up test. Reading more would run past the caller's array.
        int extra = 0;
        for (int k : S().inKinds) extra += k == 1 ? 3 : 0;
        for (int k : S().outKinds) extra += k != 0 ? 3 : 0;
        Call("Curve_Set_Inv_Param(" + N(c) + "," + N(int(id)) + "," + N(nv) + "," + List(v, nv) + "," + N(np) + "," +
             List(p, np) + "," + List(r, np) + "," + List(o, np) + "," + List(i, np) + "," + List(m, extra) + ")");
        return S().setInvResult;
    };
    t.Try_Map_Virtual_Axis_2_Buffer = [](int th, int a, double v, double acc, double j) {
        Call("Try_Map_Virtual_Axis_2_Buffer(" + N(th) + "," + N(a) + "," + N(v) + "," + N(acc) + "," + N(j) + ")");
        return 1;
    };
    t.JOG_GO = [](int th, int a, double d, double l) {
        On(th, "JOG_GO(" + N(th) + "," + N(a) + "," + N(d) + "," + N(l) + ")");
    };
    t.JOG_STEP = [](int th, int a, double d, double l) {
        On(th, "JOG_STEP(" + N(th) + "," + N(a) + "," + N(d) + "," + N(l) + ")");
    };
    t.JOG_STOP = [](int th, int a) { On(th, "JOG_STOP(" + N(th) + "," + N(a) + ")"); };
    t.Get_Cur_Axis_Pos = [](int a, double* p) {
        Call("Get_Cur_Axis_Pos(" + N(a) + ")");
        *p = S().pos[a];
        return a == S().failPosAxis ? 0 : 1;
    };
    t.Get_Cur_Axis_Vel = [](int a, double* v) {
        Call("Get_Cur_Axis_Vel(" + N(a) + ")");
        *v = S().vel[a];
        return 1;
    };
    t.Curve_Inv_JogGo = [](int c, int th, int f, int a, const double* v, const double* p, double d, double l, int s) {
        On(th, "Curve_Inv_JogGo(" + N(c) + "," + N(th) + "," + N(f) + "," + N(a) + "," + V3(v) + "," + V3(p) + "," +
                   N(d) + "," + N(l) + "," + N(s) + ")");
        return 1;
    };
    t.Curve_Inv_JogStop = [](int c, int th, int f, int a) {
        On(th, "Curve_Inv_JogStop(" + N(c) + "," + N(th) + "," + N(f) + "," + N(a) + ")");
        return 1;
    };
    t.Curve_TargetTransfer = [](int c, const double* a, const double* b, double* p, double* v) {
        const int n = int(S().masters.size());
        // Written into thread 0's lines although the call names no thread, so that a test sees its
        // place among the jog instructions. It is recorded before the vector is turned below and
        // therefore shows the input.
        On(0, "Curve_TargetTransfer(" + N(c) + "," + List(a, n) + "," + List(b, n) + "," + V3(p) + "," + V3(v) + ")");
        // The tool's X is the world's Y in the current pose.
        if (v) {
            // Both components are copied first because v[0] is overwritten before v[1] is
            // computed. For {1,0,0} the result is {-0,1,0}; the negative zero comes from negating
            // y = 0 and appears as "-0" in the expected jog line.
            const double x = v[0], y = v[1];
            v[0] = -y;
            v[1] = x;
        }
        return 1;
    };
    t.Curve_Axis2Coord = [](int c, const double* a, double* v, double* p) {
        Call("Curve_Axis2Coord(" + N(c) + "," + List(a, int(S().masters.size())) + ")");
        for (size_t i = 0; v && i < S().a2cVec.size(); ++i) v[i] = S().a2cVec[i];
        for (size_t i = 0; p && i < S().a2cPoint.size(); ++i) p[i] = S().a2cPoint[i];
    };
    t.Curve_Coord2Axis = [](int c, const double* init, const double* v, const double* p, double* out) {
        const int n = int(S().masters.size());
        Call("Curve_Coord2Axis(" + N(c) + "," + List(init, n) + "," + V3(v) + "," + V3(p) + ")");
        // The axis values are filled in even when the result is 0, so a move sent after a failed
        // solution would show up in the trace.
        for (int i = 0; i < n; ++i) out[i] = S().coordOut[i];
        return S().coordResult;
    };
    return t;
}

// The scripted controller with the interpolated move recorded too.
class CJogController : public CScriptedController {
public:
    void TILL_INTERPOLATION_S(int t, double* pos, int* axes, int dem, int points, double* v, double* a, double* j,
                              int* comb, double cv, double ca, double cj, int line) override {
        // The position list holds one value per axis for each point, while the axis, velocity,
        // acceleration, jerk and flag lists hold one per axis.
        const int n = dem * points;
        Append(t, "TILL_INTERPOLATION_S(" + N(t) + "," + List(pos, n) + "," + List(axes, dem) + "," + N(dem) + "," +
                      N(points) + "," + List(v, dem) + "," + List(a, dem) + "," + List(j, dem) + "," +
                      List(comb, dem) + "," + N(cv) + "," + N(ca) + "," + N(cj) + "," + N(line) + ")");
    }
};

class Motion3D2 : public ::testing::Test {
protected:
    // The real table is saved before the recorder replaces it. The state is reset before ctl is
    // set, since the reset would clear the pointer. Drive Z is pointed at the temporary directory
    // before a test creates a window, so state files land there.
    void SetUp() override {
        UiUseTestClock(true);
        ::setenv("ZR_DRIVE_Z", dir.path().c_str(), 1);
        saved = Motion3DCalls();
        Motion3DCalls() = Recorder();
        S() = M3State();
        S().ctl = &ctl;
        boxes.Take();
    }
    void TearDown() override {
        Motion3DCalls() = saved;
        // The state is static and outlives the fixture, so the pointer to the fixture's controller
        // must not stay behind.
        S().ctl = nullptr;
        ::unsetenv("ZR_DRIVE_Z");
        UiUseTestClock(false);
    }
    std::string File() const { return dir.path() + "Motion3DTest.inf"; }
    // A window whose set-up has run.
    std::unique_ptr<CMotion3DTest2> Ready() {
        auto w = std::make_unique<CMotion3DTest2>();
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return the window.
        EXPECT_EQ(w->Setup(), 1);
        // The go-to buttons' ids as the layout gives them (the window is not built here).
        for (int k = 0; k < w->m_gnAxisID.GetSize(); ++k) w->m_gnGotoID.Add(10 + k);
        // Set-up leaves its own calls in both traces. They are dropped so that a test can compare
        // complete lists from here on.
        S().calls.clear();
        ctl.TakeLines(0);
        return w;
    }
    void Key(CMotion3DTest2& w, unsigned key) { w.OnKeyDown(0, key, 0, nullptr); }
    void Wheel(CMotion3DTest2& w, int delta) { w.OnMouseWheel(0, POINT{}, SIZE{}, 0, delta, nullptr); }
    std::future<void> Press(CMotion3DTest2& w, int id) {
        // A button may open a modal dialog and return only when that closes. The handler therefore
        // runs on another thread while the test fills in the dialog. It holds a reference to the
        // window, so the future has to finish before the window goes.
        return std::async(std::launch::async, [&w, id] { w.OnLButtonDown(id, POINT{}, SIZE{}, 0, nullptr); });
    }
    void Done(std::future<void>& f) {
        // The bound turns a dialog left open into a failure at this point. The get() afterwards
        // rethrows whatever the handler threw.
        ASSERT_EQ(f.wait_for(std::chrono::milliseconds(mltest::kDlgBound)), std::future_status::ready);
        f.get();
    }

    mltest::Env env;
    // Refers into env, so env has to stay declared above it. In the same way scope takes ctl and
    // must follow it, which also makes scope go away first.
    mltest::Boxes& boxes = env.boxes;
    filetest::TempDir dir;
    CJogController ctl;
    CAxisLinkPortScope scope{ctl};
    CMotion3DCalls saved{};
};

TEST_F(Motion3D2, SetupConfiguresTheCurveEditorFromTransformAndProfile) {
    // Five steps for three axes: a denormal, a null, a negative value and two more. The denormal
    // and the null become 1, -5 stays because a negative step is accepted, and the last one is cut
    // off.
    filetest::Write(File(), "{\"m_gfStep_JogAxis\":[1e-320,null,-5,2,3],\"m_fStep_Translate\":0.5}");
    CMotion3DTest2 w;
    ASSERT_EQ(w.Setup(), 1);
    // The curve takes just the first two profile axes, as many as the transform has inputs, and
    // their jog velocities serve as velocity, acceleration and jerk alike. The third axis, 7, is
    // still kept for jogging and display. The virtual axis is mapped last, once the transform has
    // been accepted.
    EXPECT_EQ(S().calls,
              (L{"Get_Inv_Param(0,0,counts)", "Get_Inv_Param(0,0,kinds)", "Profile_Get_Axis_Count()",
                 "Set_Curve_Param(0,0,2,{5,9},{2,3},{2,3},{2,3},{1,1})", "Curve_Reset_Inv_Param(0)",
                 "Curve_Set_Inv_Param(0,0,9,{0,1,2,3,4,5,6,7,8},2,{5,9},{360,360},{0,0},{0,0},"
                 "{0,0,0,0,0,0,0,0,0,0,0,0})",
                 "Try_Map_Virtual_Axis_2_Buffer(0,6,0,0,0)"}));
    EXPECT_EQ(w.m_gcTargetPoint.GetSize(), 1);
    EXPECT_EQ(w.m_gcTargetVector.GetSize(), 2);
    EXPECT_EQ(w.m_iVirtualAxis, 6);
    ASSERT_EQ(w.m_gfStep_JogAxis.GetSize(), 3);  // a longer loaded list is cut
    EXPECT_EQ(w.m_gfStep_JogAxis[0], 1.0);
    EXPECT_EQ(w.m_gfStep_JogAxis[1], 1.0);
    EXPECT_EQ(w.m_gfStep_JogAxis[2], -5.0);
    EXPECT_EQ(w.m_fStep_Translate, 0.5);
    EXPECT_EQ(w.m_fVel_Translate, 1.0);  // not in the file: kept
    EXPECT_EQ(w.m_gnAxisID[2], 7);
    EXPECT_EQ(w.m_gfJogVel[2], 4.0);
    EXPECT_EQ(boxes.Take(), std::vector<std::u16string>{});
}

TEST_F(Motion3D2, StepsTheFileDoesNotCoverOrThatAreInvalidBecomeOne) {
    // Zero would be a jog without motion and 1e21 is too large to be accepted, so both become 1.
    // The third axis has no entry in the file and is filled with 1 as well.
    filetest::Write(File(), "{\"m_gfStep_JogAxis\":[0,1e21]}");
    CMotion3DTest2 w;
    ASSERT_EQ(w.Setup(), 1);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(w.m_gfStep_JogAxis[k], 1.0) << k;
}

TEST_F(Motion3D2, FailedSetupKeepsTheWindowClosed) {
    struct Case {
        std::function<void()> arrange;
        std::u16string call;
        // The last call expected in the trace; an empty string leaves it unchecked, as for a
        // refusal by Curve_Set_Inv_Param.
        std::string last;
    };
    const std::vector<Case> cases = {
        {[] { S().invResult = 0; }, u"Get_Inv_Param", "Get_Inv_Param(0,0,counts)"},
        {[] { S().invResult2 = 0; }, u"Get_Inv_Param", "Get_Inv_Param(0,0,kinds)"},
        {[] { S().masters = {5}; }, u"Profile_Get_Axis_Count", "Profile_Get_Axis_Count()"},
        {[] { S().setInvResult = 0; }, u"Curve_Set_Inv_Param", ""},
    };
    for (const Case& c : cases) {
        // Each case starts from fresh answers and an empty trace. The reset clears ctl, which is
        // why the next line sets it again. The third case leaves one profile axis for a transform
        // with two inputs.
        S() = M3State();
        S().ctl = &ctl;
        c.arrange();
        CMotion3DTest2 w;
        // Test returns without a window (a window would keep it waiting).
        auto f = std::async(std::launch::async, [&] { w.Test(); });
        Done(f);
        EXPECT_EQ(boxes.Take(), std::vector<std::u16string>{u"插补点动初始化失败 : " + c.call});
        if (!c.last.empty()) {
            EXPECT_EQ(S().calls.back(), c.last);
        }
        // Each of these failures ends the set-up before the virtual axis is mapped, so a refused
        // set-up leaves no mapping on the controller.
        for (const std::string& s : S().calls) EXPECT_EQ(s.find("Try_Map"), std::string::npos);
        EXPECT_FALSE(filetest::Exists(File()));  // nothing saved either
    }
}

TEST_F(Motion3D2, HeldF3StartsOneContinuousToolRotationAndTheReleaseStops) {
    auto w = Ready();
    w->m_fStep_Rotate = 90;
    w->m_fVel_Rotate = 36;
    w->m_fVel_Translate = 2;
    w->m_gcTargetPoint[0] = CMyPoint<3>(1, 2, 3);
    S().pos = {{5, 0.5}, {9, 0.25}, {7, 10}};
    Key(*w, 'R');
    EXPECT_EQ(std::u16string(w->m_strInfo.GetBuffer()), u"按键 <82> Col=4 Row=1\n工具坐标 X 旋转");
    // Three key-down messages without a release, as keyboard auto-repeat sends them. The first
    // starts the jog and sets m_bJogRunning; the others must not start it again.
    Key(*w, 114);
    Key(*w, 114);
    Key(*w, 114);
    // The virtual axis counts turns: 90 degrees give 90/360 = 0.25 and 36 degrees per second give
    // 0.1. Acceleration and jerk follow the translation speed even for a rotation, 10 * 2 = 20 and
    // 500 * 2 = 1000. The tool's X axis goes through Curve_TargetTransfer with the current
    // positions first, and the target point is the centre.
    EXPECT_EQ(ctl.TakeLines(0), (L{"Curve_TargetTransfer(0,{0,0,0},{0.5,0.25,10},null,{1,0,0})",
                                   "SET_MAX_VEL(0,6,0.1)", "SET_MAX_ACC(0,6,20)", "SET_MAX_JERK(0,6,1000)",
                                   "Curve_Inv_JogGo(0,0,1,6,{-0,1,0},{1,2,3},0.25,1e+09,0)"}));
    w->OnKeyUp(0, 114, 0, nullptr);
    EXPECT_EQ(ctl.TakeLines(0), L{"Curve_Inv_JogStop(0,0,1,6)"});
    EXPECT_EQ(w->m_bJogRunning, 0);
    // Other keys' releases do nothing; the selection stays.
    w->OnKeyUp(0, 'R', 0, nullptr);
    EXPECT_EQ(w->m_nKey, 'R');
    EXPECT_EQ(ctl.TakeLines(0), L{});
}

TEST_F(Motion3D2, KeyTexts) {
    auto w = Ready();
    struct Case {
        unsigned key;
        std::u16string text;
    };
    // The column chooses the motion: 1 world translation, 2 tool translation, 3 world rotation, 4
    // tool rotation. Rows 1 to 3 choose X, Y, Z, so X in column 2, row 3 is tool Z translation.
    // Row 0 holds the digits, numbering axes from 1. Column 5 is still stored as the last key, but
    // its text names no motion.
    for (const Case& c : {Case{'E', u"按键 <69> Col=3 Row=1\n世界坐标 X 旋转"}, Case{'3', u"按键 <51> Col=3 Row=0\n点动轴 3"},
                          Case{'X', u"按键 <88> Col=2 Row=3\n工具坐标 Z 平移"}, Case{'T', u"按键 <84> Col=5 Row=1\n"},
                          Case{'F', u"按键 <70> Col=4 Row=2\n工具坐标 Y 旋转"}}) {
        Key(*w, c.key);
        EXPECT_EQ(std::u16string(w->m_strInfo.GetBuffer()), c.text);
        EXPECT_EQ(w->m_nKey, int(c.key));
    }
    Key(*w, 0xBD);  // a punctuation key's code does not map: nothing changes
    EXPECT_EQ(w->m_nKey, 'F');
    EXPECT_EQ(std::u16string(w->m_strInfo.GetBuffer()), u"按键 <70> Col=4 Row=2\n工具坐标 Y 旋转");
}

TEST_F(Motion3D2, WheelStepsTheSelectedMotionOncePerMessage) {
    auto w = Ready();
    w->m_gfStep_JogAxis[2] = 0.75;
    w->m_fStep_Translate = 0.5;
    Key(*w, '3');
    Wheel(*w, -240);
    Wheel(*w, 60);  // less than a notch
    Wheel(*w, -119);
    // One line for three messages. -240 is two notches of 120, yet the axis moves by a single step
    // of 0.75; the limit takes the sign of the direction.
    EXPECT_EQ(ctl.TakeLines(0), L{"JOG_STEP(0,7,-0.75,-1e+09)"});
    Key(*w, 'Q');
    Wheel(*w, 120);
    Wheel(*w, -360);
    // Unlike the single axis, a Cartesian jog multiplies the step by the notches: -360 is three,
    // so 3 * 0.5 gives -1.5 in one call. A world translation needs neither a point nor the current
    // positions, hence the null and no transfer call.
    EXPECT_EQ(ctl.TakeLines(0), (L{"SET_MAX_VEL(0,6,1)", "SET_MAX_ACC(0,6,10)", "SET_MAX_JERK(0,6,500)",
                                   "Curve_Inv_JogGo(0,0,1,6,{1,0,0},null,0.5,1e+09,1)", "SET_MAX_VEL(0,6,1)",
                                   "SET_MAX_ACC(0,6,10)", "SET_MAX_JERK(0,6,500)",
                                   "Curve_Inv_JogGo(0,0,1,6,{1,0,0},null,-1.5,-1e+09,1)"}));
    // After a wheel step a continuous jog does not start until an F2/F3
    // release has stopped the selected motion.
    Key(*w, 113);
    EXPECT_EQ(ctl.TakeLines(0), L{});
    w->OnKeyUp(0, 113, 0, nullptr);
    EXPECT_EQ(ctl.TakeLines(0), L{"Curve_Inv_JogStop(0,0,1,6)"});
    Key(*w, '1');
    Key(*w, 113);
    EXPECT_EQ(ctl.TakeLines(0), L{"JOG_GO(0,5,-1,-1e+09)"});
    w->OnKeyUp(0, 113, 0, nullptr);
    EXPECT_EQ(ctl.TakeLines(0), L{"JOG_STOP(0,5)"});
    // Beyond the axes, beyond column 4, a rotation without a point, and a
    // Cartesian jog whose position read fails: nothing is sent.
    Key(*w, '4');
    Wheel(*w, 120);
    Key(*w, 'T');
    Wheel(*w, 120);
    w->m_gcTargetPoint.SetArraySize(0);
    Key(*w, 'E');
    Wheel(*w, 120);
    Key(*w, 'W');
    // W moves in the tool frame, which needs the current axis positions to turn the direction.
    // With axis 9 failing, the speed limits must not be sent either.
    S().failPosAxis = 9;
    Wheel(*w, 120);
    EXPECT_EQ(ctl.TakeLines(0), L{});
}

TEST_F(Motion3D2, WindowLayoutRefreshAndSaveOnClose) {
    CMotion3DTest2 w;
    // Test() blocks until the window closes, so it runs on a second thread while the test looks at
    // the open window through o.
    auto run = std::async(std::launch::async, [&] { w.Test(); });
    mltest::OpenDlg o = mltest::WaitDlg(u"插补点动");
    ASSERT_NE(o.dlg, nullptr);
    const auto& cols = o.dlg->GetRows();
    ASSERT_EQ(cols.GetSize(), 10);
    auto ids = [&](int col) {
        std::vector<int> r;
        for (int i = 0; i < cols[col].GetSize(); ++i) r.push_back(cols[col][i]->m_nUserID);
        return r;
    };
    // Value rows take ids 50 on: axes, virtual axis, text; speeds; targets.
    EXPECT_EQ(ids(0), (std::vector<int>{50, 51, 52, 53, 54}));
    EXPECT_EQ(ids(1), (std::vector<int>{55, 56, 57, 58}));
    EXPECT_EQ(ids(2), (std::vector<int>{10, 11, 12, 100}));
    EXPECT_EQ(ids(3), (std::vector<int>{59, 60, 61, 101}));
    EXPECT_EQ(ids(4), (std::vector<int>{62, 63, 64, 65, 66, 67, 102}));
    EXPECT_EQ(ids(5), (std::vector<int>{103, 104, 105, 106, 107}));
    EXPECT_EQ(ids(6), (std::vector<int>{108, 109}));
    EXPECT_EQ(ids(9), (std::vector<int>{112}));
    EXPECT_EQ(CString(cols[0][2]->m_strName).ToUtf8(), "轴 2");
    EXPECT_EQ(CString(cols[1][3]->m_strName).ToUtf8(), "速度");
    // One past the last value row: 5 rows in the first column, 4 speeds, 3 point coordinates and 6
    // vector components make 18, and 50 + 18 = 68. A row missing from this range would not be
    // reloaded by the timer.
    EXPECT_EQ(w.m_nNextDispID, 68);
    EXPECT_EQ(std::u16string(w.m_strInfo.GetBuffer()),
              u"鼠标滚轮/F2/F3控制运动 .\n数字 1 - 9 点动轴 .\nQ 列世界坐标平移 , W 列工具坐标平移 .\n"
              u"E 列世界坐标旋转 , R- 列工具坐标旋转\n确定保存参数 , 取消退出 .");

    // Drops the set-up calls. The exact list below also requires that no other refresh runs
    // between here and the tick.
    S().calls.clear();
    S().pos = {{5, 1.5}, {9, 2.5}, {7, 3.5}, {6, 4.25}};
    S().vel = {{5, 0.1}, {9, 0.2}, {7, 0.3}, {6, -1}};
    // The refresh belongs to the window's thread, so it is handed over to run there. The callback
    // is a plain function pointer, and the small struct carries the window to it. That struct is
    // on the stack and must last until the callback has returned.
    auto tick = [&] {
        struct A {
            CMotion3DTest2* w;
        } a{&w};
        ASSERT_TRUE(UiRunOnOwner(o.h, [](void* p) { static_cast<A*>(p)->w->OnPrivateTimer(0, nullptr); }, &a));
    };
    tick();
    EXPECT_EQ(S().calls, (L{"Get_Cur_Axis_Pos(5)", "Get_Cur_Axis_Vel(5)", "Get_Cur_Axis_Pos(9)", "Get_Cur_Axis_Vel(9)",
                            "Get_Cur_Axis_Pos(7)", "Get_Cur_Axis_Vel(7)", "Get_Cur_Axis_Pos(6)", "Get_Cur_Axis_Vel(6)",
                            "Curve_Axis2Coord(0,{1.5,2.5,3.5})"}));
    EXPECT_EQ(w.m_gfAxisPos[1], 2.5);  // axis 1 shows its controller axis 9
    EXPECT_EQ(w.m_fVirtualPos, 4.25);
    EXPECT_EQ(w.m_fVirtualVel, -1.0);
    // The third number of the point (4,5,6). In the vector list, component 1 of vector 1 is
    // element 3 + 1 = 4, which is 1.
    EXPECT_EQ(w.m_gcTargetPoint[0].m_Val[2], 6.0);
    EXPECT_EQ(w.m_gcTargetVector[1].m_Val[1], 1.0);
    EXPECT_EQ(o.Text(0, 0), u"1.5");
    EXPECT_EQ(o.Text(3, 2), u"6");
    // A failed read skips the refresh.
    S().calls.clear();
    S().failPosAxis = 7;
    // Axis 5 is read successfully before axis 7 fails. If the refresh stored values as it went,
    // axis 0 would show 99 instead of the old 1.5, so all positions have to be read before
    // anything shown changes.
    S().pos[5] = 99;
    tick();
    EXPECT_EQ(S().calls.back(), "Get_Cur_Axis_Pos(7)");
    EXPECT_EQ(w.m_gfAxisPos[0], 1.5);
    EXPECT_THROW(w.OnPrivateTimer(7, nullptr), CMy_Assert_Exception);

    // Closing with cancel writes the state file too, as the check below shows.
    o.Cancel();
    Done(run);
    EXPECT_TRUE(filetest::Exists(File()));
}

// ---- buttons, poses and the state file ----

std::u16string Utf16File(const std::string& path) {
    const std::string b = filetest::Read(path);
    std::u16string t;
    // Starts at 2 to skip the byte order mark and joins each pair with the low byte first. The
    // casts to uint8_t keep bytes above 127 from being sign-extended into the upper half. An empty
    // file gives an empty string.
    for (size_t i = 2; i + 1 < b.size(); i += 2) t.push_back(char16_t(uint8_t(b[i]) | (uint8_t(b[i + 1]) << 8)));
    return t;
}

TEST_F(Motion3D2, GotoSettingsTargetAndRotateButtons) {
    auto w = Ready();
    w->m_gfAxisPos[0] = 1.25;
    auto f = Press(*w, 10);
    mltest::OpenDlg o = mltest::WaitDlg(u"到指定位置");
    EXPECT_EQ(o.Text(0, 0), u"1.25");
    o.Type(0, 0, u"7.5");
    o.Confirm();
    Done(f);
    f = Press(*w, 12);
    mltest::WaitDlg(u"到指定位置").Cancel();
    Done(f);
    // One instruction for two dialogs: confirming moves controller axis 5 to 7.5, and cancelling
    // the one for the third axis sends nothing.
    EXPECT_EQ(ctl.TakeLines(0), L{"SGO(0,5,7.5)"});

    f = Press(*w, 100);
    o = mltest::WaitDlg(u"设置");
    ASSERT_EQ(o.dlg->GetRows()[0].GetSize(), 3);
    EXPECT_EQ(CString(o.Row(0, 2)->m_strName).ToUtf8(), "轴 2 步进");
    o.Type(0, 2, u"0.125");
    // Types 2, 3, 4 and 5 into the second column from top to bottom: translation step and speed,
    // then rotation step and speed. The speed 3 returns in the limits of the rotation further
    // down.
    for (int r = 0; r < 4; ++r) o.Type(1, r, std::u16string(1, char16_t(u'2' + r)));
    o.Confirm();
    Done(f);
    EXPECT_EQ(w->m_gfStep_JogAxis[2], 0.125);
    EXPECT_EQ(w->m_fStep_Translate, 2.0);
    EXPECT_EQ(w->m_fVel_Translate, 3.0);
    EXPECT_EQ(w->m_fStep_Rotate, 4.0);
    EXPECT_EQ(w->m_fVel_Rotate, 5.0);

    // Move to a typed point: the solution of the inverse transform, one
    // interpolated move of all axes with the jog velocities as limits.
    w->m_gfAxisPos[1] = 2;
    w->m_gcTargetPoint[0] = CMyPoint<3>(1, 2, 3);
    w->m_gcTargetVector[0] = CMyVector<3>(0, 0, 1);
    S().calls.clear();
    f = Press(*w, 101);
    o = mltest::WaitDlg(u"目标点平移");
    // Changing X alone leaves Y and Z at the current target, so the point asked for is {10,2,3}.
    // The last refreshed axis positions go along as the starting point of the solution.
    o.Type(0, 0, u"10");
    o.Confirm();
    Done(f);
    EXPECT_EQ(S().calls, L{"Curve_Coord2Axis(0,{1.25,2,0},{0,0,1},{10,2,3})"});
    EXPECT_EQ(ctl.TakeLines(0), L{"TILL_INTERPOLATION_S(0,{9,8,7},{5,9,7},3,1,{2,3,4},{2,3,4},{2,3,4},{1,1,1},1e+09,"
                                  "1e+09,1e+09,0)"});
    S().coordResult = 0;
    f = Press(*w, 101);
    mltest::WaitDlg(u"目标点平移").Confirm();
    Done(f);
    EXPECT_EQ(boxes.Take(), std::vector<std::u16string>{u"目标点没有可到达的轴位置 ."});
    f = Press(*w, 101);
    mltest::WaitDlg(u"目标点平移").Cancel();
    Done(f);
    w->m_gcTargetPoint.Add(CMyPoint<3>(0, 0, 0));  // two points: no window, no move
    f = Press(*w, 101);
    Done(f);
    // Covers three presses at once: a point without a solution, a cancelled dialog and a transform
    // with two points. None of them may move an axis.
    EXPECT_EQ(ctl.TakeLines(0), L{});

    // Rotate about a typed axis by a typed angle, at the translation speed.
    f = Press(*w, 102);
    o = mltest::WaitDlg(u"目标点旋转");
    o.Type(0, 1, u"-1");
    o.Type(1, 0, u"1");
    o.Type(1, 2, u"0");
    o.Type(1, 3, u"90");
    o.Confirm();
    Done(f);
    // The speed limit is the translation speed 3, not the rotation speed 5. The angle becomes
    // 90/360 = 0.25 turn, sent as a step with the final flag 1. The limit of 9e+10 is 90 times the
    // 1e+09 that the key jogs use.
    EXPECT_EQ(ctl.TakeLines(0), (L{"SET_MAX_VEL(0,6,3)", "SET_MAX_ACC(0,6,30)", "SET_MAX_JERK(0,6,1500)",
                                   "Curve_Inv_JogGo(0,0,1,6,{1,0,0},{0,-1,0},0.25,9e+10,1)"}));
    f = Press(*w, 102);
    mltest::WaitDlg(u"目标点旋转").Cancel();
    Done(f);
    EXPECT_EQ(ctl.TakeLines(0), L{});
}

TEST_F(Motion3D2, PoseGroupsAndPoses) {
    auto w = Ready();
    auto rename = [&](int id, const std::u16string& name) {
        auto f = Press(*w, id);
        mltest::OpenDlg o = mltest::WaitDlg(u"重命名");
        if (!name.empty()) o.Type(0, 0, name);
        o.Confirm();
        Done(f);
    };
    // A new group is named after the current time. The clock may move on while the dialog is open,
    // so the name may match the time taken before or the one taken after.
    const CMyStringW before = CMyStringW::Format_Time_String(CTime::GetCurrentTime());
    rename(104, u"");
    const CMyStringW after = CMyStringW::Format_Time_String(CTime::GetCurrentTime());
    ASSERT_EQ(w->m_gcLogPos.GetSize(), 1);
    const std::u16string name = w->m_gcLogPos[0].strName.GetBuffer();
    EXPECT_EQ(name.size(), 15u);
    EXPECT_TRUE(name == std::u16string(before.GetBuffer()) || name == std::u16string(after.GetBuffer()));
    w->m_nSelGroup = 1;
    // Adding appends whatever the selection is, while inserting places the group at the selection.
    // With selection 1 this gives the time name, 插入, 二, 三.
    rename(104, u"二");
    rename(104, u"三");
    rename(105, u"插入");  // at selection 1
    L names;
    for (int k = 0; k < w->m_gcLogPos.GetSize(); ++k) names.push_back(CString(w->m_gcLogPos[k].strName).ToUtf8());
    EXPECT_EQ(names, (L{CString(name.c_str()).ToUtf8(), "插入", "二", "三"}));
    EXPECT_EQ(CString((*w->m_cGroupItems)[1]).ToUtf8(), "2:插入");
    // Deleting at a selection equal to the count does nothing, but the file
    // is rewritten all the same.
    std::remove(File().c_str());
    w->m_nSelGroup = 4;
    Press(*w, 106).get();
    EXPECT_EQ(w->m_gcLogPos.GetSize(), 4);
    EXPECT_TRUE(filetest::Exists(File()));
    w->m_nSelGroup = 0;
    Press(*w, 106).get();
    EXPECT_EQ(CString(w->m_gcLogPos[0].strName).ToUtf8(), "插入");
    rename(107, u"改名");
    EXPECT_EQ(CString(w->m_gcLogPos[0].strName).ToUtf8(), "改名");

    // Poses: captured from the last refresh, listed, overwritten, gone to, deleted.
    w->m_gcTargetPoint[0] = CMyPoint<3>(2, -0.125, 3.14159);
    w->m_gcTargetVector[0] = CMyVector<3>(1, 0, 0);
    w->m_gcTargetVector[1] = CMyVector<3>(0, 0.5, 0.8660254);
    for (int k = 0; k < 3; ++k) w->m_gfAxisPos[k] = k + 0.5;
    Press(*w, 109).get();
    w->m_gcTargetPoint[0] = CMyPoint<3>(1.5, 0, -2.25);
    w->m_gfAxisPos[0] = 9;
    Press(*w, 109).get();
    ASSERT_EQ(w->m_cPoseItems->GetSize(), 2);
    // Numbers are rounded to three decimals without trailing zeros, and entries count from 1. The
    // first pose still shows its old point after the second capture, so a stored pose does not
    // follow later refreshes.
    EXPECT_EQ(CString((*w->m_cPoseItems)[0]).ToUtf8(), "1:(2,-0.125,3.142),[1,0,0],[0,0.5,0.866]");
    EXPECT_EQ(CString((*w->m_cPoseItems)[1]).ToUtf8(), "2:(1.5,0,-2.25),[1,0,0],[0,0.5,0.866]");
    w->m_nSelPose = 1;
    Press(*w, 112).get();
    EXPECT_EQ(ctl.TakeLines(0), L{"TILL_INTERPOLATION_S(0,{9,1.5,2.5},{5,9,7},3,1,{2,3,4},{2,3,4},{2,3,4},{1,1,1},"
                                  "1e+09,1e+09,1e+09,0)"});
    // Overwriting takes whatever targets exist now. Without a point the entry reads "(null)",
    // while the vectors and axis positions are still stored.
    w->m_gcTargetPoint.SetArraySize(0);
    Press(*w, 111).get();
    EXPECT_EQ(CString((*w->m_cPoseItems)[1]).ToUtf8(), "2:(null),[1,0,0],[0,0.5,0.866]");
    w->m_nSelPose = 0;
    Press(*w, 110).get();
    ASSERT_EQ(w->m_gcLogPos[0].gcPos.GetSize(), 1);
    EXPECT_EQ(w->m_gcLogPos[0].gcPos[0].gcPoint.GetSize(), 0);
    // A pose of another axis count is refused and moves nothing.
    w->m_gcLogPos[0].gcPos[0].gfAxisPos.Add(1.0);
    Press(*w, 112).get();
    EXPECT_EQ(ctl.TakeLines(0), L{});
    EXPECT_EQ(boxes.Take(), std::vector<std::u16string>{u"姿态的轴数量 4 与当前轴数量 3 不一致 ."});
    // Invalid selections do nothing.
    w->m_nSelPose = 1;
    for (int id : {110, 111, 112}) Press(*w, id).get();
    w->m_nSelGroup = 3;
    for (int id : {107, 109}) Press(*w, id).get();
    EXPECT_EQ(w->m_gcLogPos.GetSize(), 3);
    EXPECT_EQ(w->m_gcLogPos[0].gcPos.GetSize(), 1);
    EXPECT_EQ(ctl.TakeLines(0), L{});
}

TEST_F(Motion3D2, StateFileRoundTrip) {
    auto w = Ready();
    w->m_gfStep_JogAxis[1] = 0.25;
    w->m_fStep_Translate = 0.5;
    w->m_fVel_Translate = 12;
    w->m_fStep_Rotate = 7.5;
    w->m_fVel_Rotate = 30;
    w->m_cJogPoint = CMyPoint<3>(1, -2, 3.5);
    w->m_cJogVector = CMyVector<3>(0, 0.6, 0.8);
    CLogPosGroup a, empty, c;
    a.strName = u"上料";
    CLogPos p;
    p.gcVector.Add(CMyVector<3>(1, 0, 0));
    // 1/3 and -1e-7 would change if the file kept few digits. The comparisons further down are
    // exact, so the text has to carry each double in full.
    p.gcVector.Add(CMyVector<3>(0, 1.0 / 3, 0));
    p.gfAxisPos.Add(0.1);
    p.gfAxisPos.Add(-1e-7);
    p.gfAxisPos.Add(12345.678);
    a.gcPos.Add(p);
    // The point is added after the first pose was stored, so group a holds one pose without a
    // point and one with a point. Both forms have to come back with the right list sizes.
    p.gcPoint.Add(CMyPoint<3>(4, 5, 6));
    a.gcPos.Add(p);
    empty.strName = u"空";
    c.strName = u"c";
    c.gcPos.Add(p);
    w->m_gcLogPos.Add(a);
    w->m_gcLogPos.Add(empty);
    w->m_gcLogPos.Add(c);
    ASSERT_EQ(w->SaveState(), 1);

    const std::u16string text = Utf16File(File());
    size_t at = 0;
    for (const char16_t* key : {u"\n\t\"m_gfStep_JogAxis\"", u"\n\t\"m_fStep_Translate\"", u"\n\t\"m_fVel_Translate\"",
                                u"\n\t\"m_fStep_Rotate\"", u"\n\t\"m_fVel_Rotate\"", u"\n\t\"m_cJogPoint\"",
                                u"\n\t\"m_cJogVector\"", u"\n\t\"m_gcLogPos\"", u"\"strName\"", u"\"gcPos\"",
                                u"\"gcPoint\"", u"\"gcVector\"", u"\"gfAxisPos\""}) {
        const size_t k = text.find(key, at);
        ASSERT_NE(k, std::u16string::npos) << CString(key).ToUtf8();
        // Each search starts where the previous key was found, so the loop checks the order of the
        // keys and not just their presence.
        at = k;
    }

    CMotion3DTest2 r;
    ASSERT_EQ(r.Setup(), 1);
    EXPECT_EQ(r.m_gfStep_JogAxis[1], 0.25);
    EXPECT_EQ(r.m_fStep_Translate, 0.5);
    EXPECT_EQ(r.m_fVel_Translate, 12.0);
    EXPECT_EQ(r.m_fStep_Rotate, 7.5);
    EXPECT_EQ(r.m_fVel_Rotate, 30.0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(r.m_cJogPoint.m_Val[k], w->m_cJogPoint.m_Val[k]);
        EXPECT_EQ(r.m_cJogVector.m_Val[k], w->m_cJogVector.m_Val[k]);
    }
    ASSERT_EQ(r.m_gcLogPos.GetSize(), 3);
    for (int g = 0; g < 3; ++g) {
        const CLogPosGroup& x = w->m_gcLogPos[g];
        const CLogPosGroup& y = r.m_gcLogPos[g];
        EXPECT_EQ(std::u16string(x.strName.GetBuffer()), std::u16string(y.strName.GetBuffer()));
        ASSERT_EQ(x.gcPos.GetSize(), y.gcPos.GetSize());
        for (int j = 0; j < x.gcPos.GetSize(); ++j) {
            ASSERT_EQ(x.gcPos[j].gcPoint.GetSize(), y.gcPos[j].gcPoint.GetSize());
            ASSERT_EQ(x.gcPos[j].gcVector.GetSize(), y.gcPos[j].gcVector.GetSize());
            for (int i = 0; i < x.gcPos[j].gcPoint.GetSize(); ++i)
                for (int k = 0; k < 3; ++k) EXPECT_EQ(x.gcPos[j].gcPoint[i].m_Val[k], y.gcPos[j].gcPoint[i].m_Val[k]);
            for (int i = 0; i < x.gcPos[j].gcVector.GetSize(); ++i)
                for (int k = 0; k < 3; ++k)
                    EXPECT_EQ(x.gcPos[j].gcVector[i].m_Val[k], y.gcPos[j].gcVector[i].m_Val[k]);
            ASSERT_EQ(x.gcPos[j].gfAxisPos.GetSize(), 3);
            for (int i = 0; i < 3; ++i) EXPECT_EQ(x.gcPos[j].gfAxisPos[i], y.gcPos[j].gfAxisPos[i]);
        }
    }
    // A missing or damaged file gives no message and keeps the defaults.
    filetest::Write(File(), "{not json");
    CMotion3DTest2 d;
    ASSERT_EQ(d.Setup(), 1);
    EXPECT_EQ(d.m_fVel_Translate, 1.0);
    EXPECT_EQ(d.m_gcLogPos.GetSize(), 0);
    EXPECT_EQ(boxes.Take(), std::vector<std::u16string>{});
}

// Every truncation of a state file, a byte changed at every offset, seeded
// multi-byte changes and absurd numbers in place of each number: the set-up
// reading each raises no report, gives one valid step per axis and leaves the
// file as it was, and going to each loaded pose sends no move the client
// refuses (a target that is not a number or beyond 1e30).
TEST_F(Motion3D2, ADamagedStateFileGivesValidStepsAndPosesTheClientTakes) {
    std::string good;
    {
        auto w = Ready();
        w->m_fStep_Translate = 0.5;
        CLogPosGroup g;
        g.strName = u"g";
        CLogPos p;
        p.gcPoint.Add(CMyPoint<3>(1, 2, 3));
        p.gcVector.Add(CMyVector<3>(0, 0, 1));
        for (int k = 0; k < w->m_gnAxisID.GetSize(); ++k) p.gfAxisPos.Add(1.5 + k);
        g.gcPos.Add(p);
        w->m_gcLogPos.Add(g);
        ASSERT_EQ(w->SaveState(), 1);
        std::u16string wide = Utf16File(File());
        // The saved file is UTF-16; this copy is UTF-8 behind its byte order mark. The content is
        // plain ASCII, so each later byte is one JSON character, and changing it damages exactly
        // one character.
        good = "\xEF\xBB\xBF" + CString(wide.c_str()).ToUtf8();
    }
    int variants = 0;
    auto one = [&](const std::string& bytes) {
        ++variants;
        filetest::Write(File(), bytes);
        try {
            CMotion3DTest2 w;
            ASSERT_EQ(w.Setup(), 1);
            // Set-up reads the file but must not write it back, even when the content is unusable.
            // A damaged file therefore stays as it was until something saves the state.
            ASSERT_EQ(filetest::Read(File()), bytes);
            const int n = w.m_gnAxisID.GetSize();
            ASSERT_EQ(w.m_gfStep_JogAxis.GetSize(), n);
            for (int k = 0; k < n; ++k) ASSERT_TRUE(std::isfinite(w.m_gfStep_JogAxis[k]) && w.m_gfStep_JogAxis[k] != 0);
            ctl.TakeLines(0);
            for (int g = 0; g < w.m_gcLogPos.GetSize(); ++g)
                for (int j = 0; j < w.m_gcLogPos[g].gcPos.GetSize(); ++j) w.GotoPose(w.m_gcLogPos[g].gcPos[j]);
            // Looks for values the client refuses in the printed moves. "e+3" catches exponents
            // from 30 to 39 and from 300 up, such as 1e+308, but not 1e+03, whose exponent is
            // printed with a leading zero.
            for (const std::string& line : ctl.TakeLines(0))
                ASSERT_TRUE(line.find("nan") == std::string::npos && line.find("inf") == std::string::npos &&
                            line.find("e+3") == std::string::npos)
                    << line;
        } catch (const CMy_Assert_Exception&) {
            // A raised report becomes a test failure with its text, instead of an exception that
            // would end the run over the remaining copies.
            FAIL() << "report: " << CString(zrtest::LastReport().c_str()).ToUtf8();
        }
        // Poses with a changed number of axis values are refused with a message. Those are
        // expected here and are dropped, so they do not pile up from copy to copy.
        boxes.Take();
    };
    zrtest::ForEachDamagedCopy(good, 31, -1, 300, one);
    zrtest::ForEachNumberReplaced(good, {"nan", "-1e308", "1e308", "-1", "0", "99999999999"}, one);
    // Guards against a loop that checks nothing: had both generators produced no copies, the test
    // would otherwise pass.
    EXPECT_GT(variants, 0);
}

TEST_F(Motion3D2, SetupWindowHookRunsTheWindow) {
    InstallMotion3DTestHook();
    ASSERT_TRUE(bool(SetupJogWindowHook()));
    // Makes the set-up fail at its first call, so the hook returns with a message. With a working
    // set-up it would open the modal window on this thread and wait.
    S().invResult = 0;
    auto trim = std::make_unique<CMechine_EasyTrim>();
    SetupJogWindowHook()(*trim);
    // The hook outlasts the test, so it is cleared by hand; TearDown does not do it.
    SetupJogWindowHook() = nullptr;
    EXPECT_EQ(boxes.Take(), std::vector<std::u16string>{u"插补点动初始化失败 : Get_Inv_Param"});
}

}  // namespace
