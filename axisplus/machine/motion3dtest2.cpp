// The second 3-D jog test window: set-up of the curve editor, layout, keys,
// wheel, refresh, buttons, logged poses and the state file.
#include "axisplus/machine/motion3dtest2.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "axisplus/curve/conversion_work.h"
#include "axisplus/curve/curve_work.h"
#include "axisplus/engine/axis_work.h"
#include "axisplus/engine/state_work.h"
#include "axisplus/machine/mechine_easytrim.h"
#include "axisplus/machine/motion3dtest.h"
#include "axisplus/machine/profile_work.h"
#include "axisplus/program/axislinkport.h"
#include "basekit/system/myfilecopy.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/ctime.h"
#include "platform/win/msgbox.h"

namespace {

// Runs a modal window that jogs single axes, makes interpolated world or tool moves and stores
// poses to return to. Setup queries the controller, sizes the axis and target arrays and loads the
// state file; BuildLayout then hands elements of those arrays to the rows, so that order is fixed.
// Motion goes out through a replaceable call table or the axis link port. The timer keeps
// positions and targets current, and typed moves and captured poses start from these refreshed
// values. The chosen key stays in m_nKey between events, and state is written after each button
// click and once the window ends.
constexpr int kRefreshTimer = 0;
constexpr int kRefreshMs = 50;
constexpr float kColWidth = 7.0f;
constexpr int kDecimals = 8;
constexpr float kEditWidth = 9.0f;
constexpr int kEditDecimals = 16;
constexpr int kJogThread = 0;
constexpr int kFollowThread = 1;
// Far limit for jogs and a generous bound for interpolated moves; jogs multiply it by their
// direction so that the limit lies on the side they move to.
constexpr double kFar = 1e9;
constexpr unsigned kKeyF2 = 113;
constexpr unsigned kKeyF3 = 114;

// Fixed identifiers of the buttons and lists. OnButton compares the generated go-to identifiers
// first, so those must not run into this block or they would take over its clicks.
enum : int {
    kIdSettings = 100,
    kIdMoveToPoint = 101,
    kIdRotate = 102,
    kIdGroupList = 103,
    kIdGroupAdd = 104,
    kIdGroupInsert = 105,
    kIdGroupDelete = 106,
    kIdGroupRename = 107,
    kIdPoseList = 108,
    kIdPoseAdd = 109,
    kIdPoseDelete = 110,
    kIdPoseOverwrite = 111,
    kIdPoseGoto = 112,
};

[[noreturn]] void ThrowNotImplemented() { throw std::logic_error("The method or operation is not implemented."); }

template <class T>
T* Data(CMyArray<T>& a) {
    // Taking the address of element 0 is not valid for an empty array, so the calls get null
    // instead, as when the controller reports no outputs.
    return a.GetSize() ? &a[0] : nullptr;
}

void Message(const CMyStringW& text) { CMyStringW(text).Message_Box(MB_OK); }

CMyStringW Num(double v) { return CMyStringW::Double2String(v, 3); }

// A modal small window of edit rows; 1 when closed with OK.
int RunSmall(CParameterInOutDlg& d) { return d.DoParameterDlg(0, 0, 1.0f, 1, nullptr, nullptr, 1) == 1 ? 1 : 0; }

}  // namespace

// ---- the call table ----

CMotion3DCalls RealMotion3DCalls() {
    namespace X = ZR_Extend_Work;
    // Value-initialised, so an entry added to the struct but not assigned here is null rather than
    // indeterminate.
    CMotion3DCalls t{};
    t.Get_Inv_Param = &X::Get_Inv_Param;
    t.Profile_Get_Axis_Count = &X::Profile_Get_Axis_Count;
    t.Profile_Get_Axis_Master = &X::Profile_Get_Axis_Master;
    t.Profile_Get_Axis_JogVel = &X::Profile_Get_Axis_JogVel;
    t.Set_Curve_Param = &X::Set_Curve_Param;
    t.Curve_Reset_Inv_Param = &X::Curve_Reset_Inv_Param;
    t.Curve_Set_Inv_Param = &X::Curve_Set_Inv_Param;
    t.Try_Map_Virtual_Axis_2_Buffer = &X::Try_Map_Virtual_Axis_2_Buffer;
    t.JOG_GO = &X::JOG_GO;
    t.JOG_STEP = &X::JOG_STEP;
    t.JOG_STOP = &X::JOG_STOP;
    t.Get_Cur_Axis_Pos = &X::Get_Cur_Axis_Pos;
    t.Get_Cur_Axis_Vel = &X::Get_Cur_Axis_Vel;
    t.Curve_Inv_JogGo = &X::Curve_Inv_JogGo;
    t.Curve_Inv_JogStop = &X::Curve_Inv_JogStop;
    t.Curve_TargetTransfer = &X::Curve_TargetTransfer;
    t.Curve_Axis2Coord = &X::Curve_Axis2Coord;
    t.Curve_Coord2Axis = &X::Curve_Coord2Axis;
    return t;
}

CMotion3DCalls& Motion3DCalls() {
    // Built on first use and returned by reference, so an entry replaced by a caller takes effect
    // in every later call made through the table.
    static CMotion3DCalls table = RealMotion3DCalls();
    return table;
}

void InstallMotion3DTestHook() {
    // The window object lives only for the duration of one call. Each opening therefore runs Setup
    // and reads the state file again.
    SetupJogWindowHook() = [](CMechine_EasyTrim&) {
        CMotion3DTest2 w;
        w.Test();
    };
}

// ---- set-up ----

CMotion3DTest2::CMotion3DTest2()
    : m_strStateFile(CMyFileCopy::DriveZPath(CMyStringW(u"z:\\Motion3DTest.inf"))),
      m_pStateFile(m_strStateFile.GetBuffer()) {}

// Prepares controller 0-based arrays and the virtual axis in a fixed order; any refused call shows
// a message naming it and returns 0, and Test then opens no window.
int CMotion3DTest2::Setup() {
    CMotion3DCalls& x = Motion3DCalls();
    auto refuse = [](const char16_t* call) {
        CMyStringW text(u"插补点动初始化失败 : ");
        text += call;
        Message(text);
        return 0;
    };
    int nIn = 0, nOut = 0;
    // The first query passes null arrays and asks only for the counts, which size the arrays for
    // the second query.
    if (x.Get_Inv_Param(m_iController, 0, &nIn, nullptr, &nOut, nullptr) != 1 || nIn < 0 || nOut < 0)
        return refuse(u"Get_Inv_Param");
    CMyArray<int> inKind, outKind;
    inKind.SetArraySize(nIn);
    outKind.SetArraySize(nOut);
    for (int i = 0; i < nIn; ++i) inKind[i] = 0;
    for (int i = 0; i < nOut; ++i) outKind[i] = 0;
    int nIn2 = nIn, nOut2 = nOut;
    // The counts are compared again because the arrays were sized from the first answer; a
    // different second answer would leave them too short or partly unset.
    if (x.Get_Inv_Param(m_iController, 0, &nIn2, Data(inKind), &nOut2, Data(outKind)) != 1 || nIn2 != nIn ||
        nOut2 != nOut)
        return refuse(u"Get_Inv_Param");

    CMyArray<double> scale, offset, extra;
    for (int i = 0; i < nIn; ++i) {
        // Inputs of kind 1 are scaled by 360, in line with the rotation jogs, which divide degrees
        // by 360. Kinds 0, 0, 0, 1, 1 give the scales 1, 1, 1, 360, 360 and six zeros in extra.
        scale.Add(inKind[i] == 1 ? 360.0 : 1.0);
        offset.Add(0.0);
        if (inKind[i] == 1)
            for (int k = 0; k < 3; ++k) extra.Add(0.0);
    }
    m_gcTargetPoint.SetArraySize(0);
    m_gcTargetVector.SetArraySize(0);
    for (int i = 0; i < nOut; ++i) {
        // Kind 0 outputs become points and all others vectors. Each vector adds three more zeros
        // to extra, after those of the inputs, so the two loops must keep their order.
        if (outKind[i] == 0) {
            m_gcTargetPoint.Add(CMyPoint<3>(0, 0, 0));
        } else {
            m_gcTargetVector.Add(CMyVector<3>(0, 0, 0));
            for (int k = 0; k < 3; ++k) extra.Add(0.0);
        }
    }

    const int count = x.Profile_Get_Axis_Count();
    // The calls below pass nIn together with arrays of count entries, so a profile with fewer axes
    // than inputs would be read past its end.
    if (count < nIn) return refuse(u"Profile_Get_Axis_Count");
    m_gnAxisID.SetArraySize(count);
    m_gfJogVel.SetArraySize(count);

    // Steps the file does not cover start at 1, as invalid ones do.
    m_gfStep_JogAxis.SetArraySize(0);
    m_cJson.EnableTab(1);
    m_cJson.DeSerializeFromFile(static_cast<CStructSerialize_Base&>(*this), m_pStateFile);
    // The array was emptied before loading, so its size now tells how many steps came from the
    // file. It must be read before the resize to count hides it.
    const int loaded = m_gfStep_JogAxis.GetSize();
    m_gfStep_JogAxis.SetArraySize(count);
    m_gfAxisPos.SetArraySize(count);
    m_gfAxisVel.SetArraySize(count);
    for (int k = 0; k < count; ++k) {
        m_gnAxisID[k] = x.Profile_Get_Axis_Master(k);
        m_gfJogVel[k] = x.Profile_Get_Axis_JogVel(k);
        m_gfAxisPos[k] = 0.0;
        m_gfAxisVel[k] = 0.0;
        double& s = m_gfStep_JogAxis[k];
        // The negated range test also catches NaN, for which both comparisons are false. The last
        // test turns away zero, a step that would not move the axis.
        if (k >= loaded || !(s >= -1e20 && s <= 1e20) || std::fabs(s) <= DBL_MIN) s = 1.0;
    }

    CMyArray<int> combined;
    for (int k = 0; k < count; ++k) combined.Add(1);
    x.Set_Curve_Param(m_iController, 0.0, nIn, Data(m_gnAxisID), Data(m_gfJogVel), Data(m_gfJogVel),
                      Data(m_gfJogVel), Data(combined));
    x.Curve_Reset_Inv_Param(m_iController);
    CMyArray<int> outputs;
    // Each output, point or vector, stands for three numbers, so two outputs select the indices 0
    // to 5.
    for (int i = 0; i < 3 * nOut; ++i) outputs.Add(i);
    if (x.Curve_Set_Inv_Param(m_iController, 0, 3 * nOut, Data(outputs), nIn, Data(m_gnAxisID), Data(scale),
                              Data(offset), Data(offset), Data(extra)) != 1)
        return refuse(u"Curve_Set_Inv_Param");

    // SetLimits, the interpolated jogs and the refresh all address this axis, so none of them may
    // run before Setup. With 6 profile axes it is number 12.
    m_iVirtualAxis = 2 * count;
    x.Try_Map_Virtual_Axis_2_Buffer(0, m_iVirtualAxis, 0.0, 0.0, 0.0);
    return 1;
}

void CMotion3DTest2::Test() {
    // Setup must succeed before the layout is built, because BuildLayout takes its row counts and
    // the displayed elements from the arrays sized there.
    if (Setup() != 1) return;
    BuildLayout();
    m_cDlg.SetCaptionName(u"插补点动");
    m_cDlg.SetLocalTimer(kRefreshTimer, kRefreshMs, this);
    m_cDlg.DoParameterDlg(0, 0, 1.0f, 1, this, nullptr, 1);
    SaveState();
}

void CMotion3DTest2::BuildLayout() {
    const int count = m_gnAxisID.GetSize();
    for (int k = 0; k < count; ++k) {
        CMyStringW label(u"轴 ");
        label << k;
        m_cDlg.AddDataDisp(label.GetBuffer(), 0, kColWidth, m_gfAxisPos[k], kDecimals, 1, m_nNextDispID++, this);
    }
    m_cDlg.AddDataDisp(u"虚拟轴", 0, kColWidth, m_fVirtualPos, kDecimals, 1, m_nNextDispID++, this);
    // Remembered on its own so that a key press can reload just the help text. Display identifiers
    // come from one running counter, and the timer reloads the range up to its end.
    m_nInfoID = m_nNextDispID++;
    m_cDlg.AddDataDisp(u"", 0, kColWidth, m_strInfo, 2, 3, m_nInfoID, this);
    for (int k = 0; k < count; ++k) {
        CMyStringW label(u"速度 ");
        label << k;
        m_cDlg.AddDataDisp(label.GetBuffer(), 1, kColWidth, m_gfAxisVel[k], kDecimals, 1, m_nNextDispID++, this);
    }
    m_cDlg.AddDataDisp(u"速度", 1, kColWidth, m_fVirtualVel, kDecimals, 1, m_nNextDispID++, this);
    m_gnGotoID.SetArraySize(0);
    for (int k = 0; k < count; ++k) {
        // Entry k holds the identifier of the button of axis k, which is how OnButton finds the
        // axis again.
        m_gnGotoID.Add(m_nNextGotoID);
        m_cDlg.AddButton(u"到指定位置", 2, kColWidth, 1, m_nNextGotoID++, this, 1, 1.0f);
    }
    m_cDlg.AddButton(u"设置", 2, kColWidth, 1, kIdSettings, this, 1, 1.0f);
    static const char16_t* const kXyz[3] = {u"目标点 X", u"目标点 Y", u"目标点 Z"};
    for (int p = 0; p < m_gcTargetPoint.GetSize(); ++p)
        for (int k = 0; k < 3; ++k)
            m_cDlg.AddDataDisp(kXyz[k], 3, kColWidth, m_gcTargetPoint[p].m_Val[k], kDecimals, 1, m_nNextDispID++,
                               this);
    m_cDlg.AddButton(u"目标点平移", 3, kColWidth, 1, kIdMoveToPoint, this, 1, 1.0f);
    for (int v = 0; v < m_gcTargetVector.GetSize(); ++v)
        for (int k = 0; k < 3; ++k)
            m_cDlg.AddDataDisp(kXyz[k], 4, kColWidth, m_gcTargetVector[v].m_Val[k], kDecimals, 1, m_nNextDispID++,
                               this);
    m_cDlg.AddButton(u"目标点旋转", 4, kColWidth, 1, kIdRotate, this, 1, 1.0f);

    // Created before the list box is added and later refilled through the same pointer, so
    // RefreshPoseLists changes the contents and does not swap the list.
    m_cGroupItems = CSmartPointer<CMyArray<CMyStringW>, 0>(1);
    m_nSelGroup = 0;
    m_cDlg.AddListBox(u"姿态组", 5, kColWidth, m_cGroupItems, m_nSelGroup, 2, 1, kIdGroupList, this);
    m_cDlg.AddButton(u"增", 5, kColWidth, 1, kIdGroupAdd, this, 1, 1.0f);
    m_cDlg.AddButton(u"插", 5, kColWidth, 1, kIdGroupInsert, this, 1, 1.0f);
    m_cDlg.AddButton(u"删", 5, kColWidth, 1, kIdGroupDelete, this, 1, 1.0f);
    m_cDlg.AddButton(u"改", 5, kColWidth, 1, kIdGroupRename, this, 1, 1.0f);
    m_cPoseItems = CSmartPointer<CMyArray<CMyStringW>, 0>(1);
    m_nSelPose = 0;
    m_cDlg.AddListBox(u"姿态", 6, kColWidth, m_cPoseItems, m_nSelPose, 5, 4, kIdPoseList, this);
    m_cDlg.AddButton(u"增", 6, kColWidth, 1, kIdPoseAdd, this, 1, 1.0f);
    m_cDlg.AddButton(u"删", 7, kColWidth, 1, kIdPoseDelete, this, 1, 1.0f);
    m_cDlg.AddButton(u"改", 8, kColWidth, 1, kIdPoseOverwrite, this, 1, 1.0f);
    m_cDlg.AddButton(u"到", 9, kColWidth, 1, kIdPoseGoto, this, 1, 1.0f);
    // The window is not running yet, so this call only fills the item lists.
    RefreshPoseLists(0);

    m_strInfo = u"";
    m_strInfo += u"鼠标滚轮/F2/F3控制运动 .\n";
    m_strInfo += u"数字 1 - 9 点动轴 .\n";
    m_strInfo += u"Q 列世界坐标平移 , W 列工具坐标平移 .\n";
    m_strInfo += u"E 列世界坐标旋转 , R- 列工具坐标旋转\n";
    m_strInfo += u"确定保存参数 , 取消退出 .";
}

// A window whose rows exist (the rows are built after the window is).
int CMotion3DTest2::Live() { return m_cDlg.beCurDlgCreate() && m_cDlg.BeParameterDlgValidate() == 1 ? 1 : 0; }

// ---- keys, wheel and the jog ----

void CMotion3DTest2::OnKeyDown(int, unsigned key, unsigned, HWND) {
    // F2 and F3 move whatever was chosen last and leave m_nKey alone. Windows repeats the key-down
    // message while a key is held, and Jog ignores those repeats for as long as the jog is marked
    // as running.
    if (key == kKeyF2) {
        Jog(-1, 0);
        return;
    }
    if (key == kKeyF3) {
        Jog(1, 0);
        return;
    }
    int column = 0, row = 0;
    if (!CMotion3DTest::Key2Coord(char(key & 0xFF), column, row)) return;
    // The choice stays after the key is released, since OnKeyUp reacts to F2 and F3 only; the
    // wheel therefore works without holding a key.
    m_nKey = int(key);
    static const char16_t* const kMotion[3][4] = {
        {u"世界坐标 X 平移", u"工具坐标 X 平移", u"世界坐标 X 旋转", u"工具坐标 X 旋转"},
        {u"世界坐标 Y 平移", u"工具坐标 Y 平移", u"世界坐标 Y 旋转", u"工具坐标 Y 旋转"},
        {u"世界坐标 Z 平移", u"工具坐标 Z 平移", u"世界坐标 Z 旋转", u"工具坐标 Z 旋转"}};
    CMyStringW text(u"按键 <");
    text << int(key);
    text += u"> Col=";
    text << column;
    text += u" Row=";
    text << row;
    text += u"\n";
    if (row == 0) {
        text += u"点动轴 ";
        text << column;
    } else if (column <= 4) {
        // Rows Q, A and Z choose X, Y and Z, while the column chooses frame and kind: 'D' is row
        // 2, column 3, a world rotation about Y.
        text += kMotion[row - 1][column - 1];
    }
    m_strInfo = text;
    // Without a live window only the text member changes; there is no row to reload yet.
    if (Live() && m_nInfoID >= 0) m_cDlg.LoadAndDispInputData(m_nInfoID);
}

void CMotion3DTest2::OnKeyUp(int, unsigned key, unsigned, HWND) {
    if (key == kKeyF2 || key == kKeyF3) Jog(0, 0);
}

void CMotion3DTest2::OnMouseWheel(int, POINT, SIZE, int, int delta, HWND) {
    // Integer division drops partial notches towards zero: 240 gives 2, -120 gives -1 and 60 gives
    // 0.
    const int n = delta / 120;
    // Less than one notch (high-resolution wheels) has no direction.
    if (n == 0) return;
    int column = 0, row = 0;
    if (!CMotion3DTest::Key2Coord(char(m_nKey & 0xFF), column, row)) return;
    Jog(n > 0 ? 1 : -1, n > 0 ? n : -n);
}

// Only the velocity comes from the caller; acceleration and jerk are derived from
// m_fVel_Translate. With 20 for both, the limits are 20, 200 and 10000.
void CMotion3DTest2::SetLimits(double vel) {
    CAxisLinkPort& port = AxisLinkPort();
    port.SET_MAX_VEL(kJogThread, m_iVirtualAxis, vel);
    port.SET_MAX_ACC(kJogThread, m_iVirtualAxis, m_fVel_Translate * 10);
    port.SET_MAX_JERK(kJogThread, m_iVirtualAxis, m_fVel_Translate * 500);
}

// Stops at the first failed read and returns 0, leaving the remaining entries unset, so the caller
// must discard pos in that case.
int CMotion3DTest2::ReadAxisPos(CMyArray<double>& pos) {
    pos.SetArraySize(m_gnAxisID.GetSize());
    for (int i = 0; i < m_gnAxisID.GetSize(); ++i)
        if (Motion3DCalls().Get_Cur_Axis_Pos(m_gnAxisID[i], &pos[i]) != 1) return 0;
    return 1;
}

// Carries out the motion chosen by m_nKey: direction 1 or -1 moves and 0 stops, while steps 0
// means a continuous jog and any other value a stepped one. It returns 1 on each path, so the
// result does not tell whether something moved.
int CMotion3DTest2::Jog(int direction, int steps) {
    int column = 0, row = 0;
    if (!CMotion3DTest::Key2Coord(char(m_nKey & 0xFF), column, row)) return 1;
    if (direction != 0) {
        if (m_bJogRunning == 1 && steps == 0) return 1;  // a running continuous jog is not restarted
        m_bJogRunning = 1;
    } else {
        m_bJogRunning = 0;
    }
    CMotion3DCalls& x = Motion3DCalls();
    if (row == 0) {
        const int a = column - 1;
        // The digit row has twelve columns, so a key beyond the last axis ends here without a
        // motion.
        if (a >= m_gnAxisID.GetSize() || a >= m_gfStep_JogAxis.GetSize()) return 1;
        const int c = m_gnAxisID[a];
        const double d = m_gfStep_JogAxis[a];
        if (direction == 1 || direction == -1) {
            // A step of 0.5 with direction -1 gives the distance -0.5 and the limit -1e9. For
            // single axes, steps only selects JOG_STEP over JOG_GO and does not multiply the
            // distance.
            const double dist = direction * d, limit = direction * kFar;
            if (steps != 0)
                x.JOG_STEP(m_iThreadID, c, dist, limit);
            else
                x.JOG_GO(m_iThreadID, c, dist, limit);
        } else {
            x.JOG_STOP(m_iThreadID, c);
        }
        return 1;
    }
    if (column > 4) return 1;
    if (direction == 0) {
        // The stop is sent before the position read below, so a failed read cannot hold it back.
        x.Curve_Inv_JogStop(m_iController, kJogThread, kFollowThread, m_iVirtualAxis);
        return 1;
    }
    const int rotate = column >= 3;
    // A rotation needs a point-kind output as its centre.
    if (rotate && m_gcTargetPoint.GetSize() == 0) return 1;
    CMyArray<double> pos;
    if (!ReadAxisPos(pos)) return 1;  // no jog from an unknown pose
    CMyVector<3> v(0, 0, 0);
    // The keyboard row picks the axis of the unit vector: row 1 sets X, row 2 sets Y and row 3
    // sets Z.
    v.m_Val[row - 1] = 1.0;
    // A continuous jog passes the distance of a single step, with bStep 0 to mark that it runs on.
    const int n = steps != 0 ? steps : 1;
    const int bStep = steps != 0 ? 1 : 0;
    if (column == 2 || column == 4) {
        CMyArray<double> zero;
        for (int i = 0; i < pos.GetSize(); ++i) zero.Add(0.0);
        // The tool columns pass the unit vector through the transfer between the all-zero pose and
        // the current one, and use what comes back as the direction. The world columns skip this
        // and keep the plain axis.
        x.Curve_TargetTransfer(m_iController, Data(zero), Data(pos), nullptr, v.m_Val);
    }
    if (!rotate) {
        SetLimits(m_fVel_Translate);
        // With a step of 0.1, direction -1 and three notches, the distance is 0.1 * -1 * 3 = -0.3
        // and the limit -1e9.
        x.Curve_Inv_JogGo(m_iController, kJogThread, kFollowThread, m_iVirtualAxis, v.m_Val, nullptr,
                          m_fStep_Translate * direction * n, kFar * direction, bStep);
    } else {
        CMyPoint<3> centre = m_gcTargetPoint[0];
        // Step and speed are entered in degrees and sent as parts of a turn: a speed of 36 becomes
        // 0.1. The limits are set first so that the jog starts with them.
        SetLimits(m_fVel_Rotate / 360);
        x.Curve_Inv_JogGo(m_iController, kJogThread, kFollowThread, m_iVirtualAxis, v.m_Val, centre.m_Val,
                          m_fStep_Rotate / 360 * direction * n, kFar * direction, bStep);
    }
    return 1;
}

// ---- refresh ----

void CMotion3DTest2::OnPrivateTimer(int timerID, HWND) {
    MY_ASSERT(timerID == kRefreshTimer, u"CMotion3DTest2::OnPrivateTimer: unknown timer");
    CMotion3DCalls& x = Motion3DCalls();
    const int count = m_gnAxisID.GetSize();
    // Values are collected in local arrays and copied only after every read has succeeded. The
    // member arrays keep their size, as the rows were given their elements.
    CMyArray<double> pos, vel;
    pos.SetArraySize(count);
    vel.SetArraySize(count);
    // A failed read skips the whole refresh: the rows keep the last pose
    // rather than show a mix of old and new values.
    for (int i = 0; i < count; ++i) {
        if (x.Get_Cur_Axis_Pos(m_gnAxisID[i], &pos[i]) != 1) return;
        if (x.Get_Cur_Axis_Vel(m_gnAxisID[i], &vel[i]) != 1) return;
    }
    double vp = 0, vv = 0;
    if (x.Get_Cur_Axis_Pos(m_iVirtualAxis, &vp) != 1 || x.Get_Cur_Axis_Vel(m_iVirtualAxis, &vv) != 1) return;
    for (int i = 0; i < count; ++i) {
        m_gfAxisPos[i] = pos[i];
        m_gfAxisVel[i] = vel[i];
    }
    m_fVirtualPos = vp;
    m_fVirtualVel = vv;
    // Vectors come before points in this call. Only the address of the first element is passed, so
    // with several outputs the code relies on the elements lying back to back; a kind without
    // outputs gets null.
    x.Curve_Axis2Coord(m_iController, Data(m_gfAxisPos), m_gcTargetVector.GetSize() ? m_gcTargetVector[0].m_Val : nullptr,
                       m_gcTargetPoint.GetSize() ? m_gcTargetPoint[0].m_Val : nullptr);
    // The members are updated even when no window is live; only the redraw depends on it.
    if (Live())
        for (int id = m_nFirstRefreshID; id < m_nNextDispID; ++id) m_cDlg.LoadAndDispInputData(id);
}

void CMotion3DTest2::UpDateDynamicDispGraphic(int, CDrawBoardDc&, HWND) { ThrowNotImplemented(); }

void CMotion3DTest2::UpDateDynamicDispScrollGraphic(int, CDrawBoardDc&, CScrollDrawBoardDcProp&, int&, HWND) {
    ThrowNotImplemented();
}

int CMotion3DTest2::OnParameterDlgClose(int, HWND) {
    // Takes the displayed values into the members before the window goes away, so that the save in
    // Test works on them.
    m_cDlg.SaveInputDataFromDisp();
    return 1;
}

// ---- buttons ----

void CMotion3DTest2::OnLButtonDown(int id, POINT, SIZE, unsigned, HWND) {
    // OnButton returns from many places; saving here, outside it, covers all of those paths.
    OnButton(id);
    SaveState();
}

void CMotion3DTest2::OnButton(int id) {
    for (int k = 0; k < m_gnGotoID.GetSize(); ++k) {
        if (m_gnGotoID[k] != id) continue;
        // Starts from the last refreshed position, so confirming the dialog unchanged asks for the
        // place where the axis was last seen.
        double target = k < m_gfAxisPos.GetSize() ? m_gfAxisPos[k] : 0.0;
        CParameterInOutDlg d;
        d.SetCaptionName(u"到指定位置");
        d.AddDataEdit(u"目标位置", 0, kEditWidth, target, kEditDecimals, 1, -1, nullptr);
        if (RunSmall(d)) AxisLinkPort().SGO(m_iThreadID, m_gnAxisID[k], target);
        return;
    }
    const int groups = m_gcLogPos.GetSize();
    // Inserting may also name the place just after the last group: with 3 groups the indices 0 to
    // 3 are accepted, and with none index 0 still works. Deleting and renaming need an existing
    // group, here 0 to 2.
    const int addValid = m_nSelGroup >= 0 && m_nSelGroup <= groups;
    const int groupValid = m_nSelGroup >= 0 && m_nSelGroup < groups;
    // The order of the tests matters: the group is indexed only once groupValid is known to hold.
    const int poseValid = groupValid && m_nSelPose >= 0 && m_nSelPose < m_gcLogPos[m_nSelGroup].gcPos.GetSize();
    auto newGroup = [] {
        CLogPosGroup g;
        // The time of creation serves as the first name, which the rename window then offers for
        // editing.
        g.strName = CMyStringW::Format_Time_String(CTime::GetCurrentTime());
        return g;
    };
    switch (id) {
        case kIdSettings: {
            CParameterInOutDlg d;
            d.SetCaptionName(u"设置");
            for (int i = 0; i < m_gfStep_JogAxis.GetSize(); ++i) {
                CMyStringW label(u"轴 ");
                label << i;
                label += u" 步进";
                d.AddDataEdit(label.GetBuffer(), 0, kEditWidth, m_gfStep_JogAxis[i], kEditDecimals, 1, -1, nullptr);
            }
            d.AddDataEdit(u"插补平移步进", 1, kEditWidth, m_fStep_Translate, kEditDecimals, 1, -1, nullptr);
            d.AddDataEdit(u"插补平移速度", 1, kEditWidth, m_fVel_Translate, kEditDecimals, 1, -1, nullptr);
            d.AddDataEdit(u"插补旋转步进", 1, kEditWidth, m_fStep_Rotate, kEditDecimals, 1, -1, nullptr);
            d.AddDataEdit(u"插补旋转速度", 1, kEditWidth, m_fVel_Rotate, kEditDecimals, 1, -1, nullptr);
            RunSmall(d);
            return;
        }
        case kIdMoveToPoint:
            MoveToTypedPoint();
            return;
        case kIdRotate:
            RotateAboutTypedAxis();
            return;
        case kIdGroupList:
        case kIdPoseList:
            // A click in either list first takes over the new selection, because the pose list
            // depends on the chosen group.
            RefreshPoseLists(1);
            return;
        case kIdGroupAdd:
        case kIdGroupInsert: {
            if (!addValid) return;
            const int at = id == kIdGroupAdd ? groups : m_nSelGroup;
            m_gcLogPos.InsertData(newGroup(), at);
            // The group is inserted before it is renamed, so it is looked up again at its final
            // place and the edit reaches the stored one.
            RenameGroup(m_gcLogPos[at]);
            RefreshPoseLists(0);
            return;
        }
        case kIdGroupDelete:
            if (!groupValid) return;
            m_gcLogPos.RemoveData(m_nSelGroup, 1);
            RefreshPoseLists(0);
            return;
        case kIdGroupRename:
            if (!groupValid) return;
            RenameGroup(m_gcLogPos[m_nSelGroup]);
            RefreshPoseLists(0);
            return;
        case kIdPoseAdd: {
            if (!groupValid) return;
            CMyArray<CLogPos>& poses = m_gcLogPos[m_nSelGroup].gcPos;
            poses.Add(CLogPos());
            // The empty pose is added first and then filled in place, through the last element.
            CapturePose(poses[poses.GetSize() - 1]);
            RefreshPoseLists(0);
            return;
        }
        case kIdPoseDelete:
            if (!poseValid) return;
            m_gcLogPos[m_nSelGroup].gcPos.RemoveData(m_nSelPose, 1);
            RefreshPoseLists(0);
            return;
        case kIdPoseOverwrite:
            if (!poseValid) return;
            CapturePose(m_gcLogPos[m_nSelGroup].gcPos[m_nSelPose]);
            RefreshPoseLists(0);
            return;
        case kIdPoseGoto:
            if (!poseValid) return;
            GotoPose(m_gcLogPos[m_nSelGroup].gcPos[m_nSelPose]);
            RefreshPoseLists(0);
            return;
        default:
            return;
    }
}

void CMotion3DTest2::RenameGroup(CLogPosGroup& group) {
    // The edit row is given the stored name itself, so there is nothing to copy back; the callers
    // rebuild the list to show it.
    CParameterInOutDlg d;
    d.SetCaptionName(u"重命名");
    d.AddDataEdit(u"重命名", 0, kEditWidth, group.strName, 1, -1, nullptr);
    RunSmall(d);
}

void CMotion3DTest2::MoveToTypedPoint() {
    // The typed point stands for the one point-kind output; with none or
    // several the point would be ambiguous.
    if (m_gcTargetPoint.GetSize() != 1) return;
    // Edited as a copy, since the refresh timer writes the measured point into the member.
    CMyPoint<3> point = m_gcTargetPoint[0];
    CParameterInOutDlg d;
    d.SetCaptionName(u"目标点平移");
    d.AddDataEdit(u"目标 X", 0, kEditWidth, point.m_Val[0], kEditDecimals, 1, -1, nullptr);
    d.AddDataEdit(u"目标 Y", 0, kEditWidth, point.m_Val[1], kEditDecimals, 1, -1, nullptr);
    d.AddDataEdit(u"目标 Z", 0, kEditWidth, point.m_Val[2], kEditDecimals, 1, -1, nullptr);
    if (!RunSmall(d)) return;
    // Starts as a copy of the current positions, which gives it one entry per axis as MoveAllAxes
    // requires. The current vectors are passed along with the typed point, so the request keeps
    // the present orientation.
    CMyArray<double> r = m_gfAxisPos;
    CMyArray<CMyVector<3>> vectors = m_gcTargetVector;
    if (Motion3DCalls().Curve_Coord2Axis(m_iController, Data(m_gfAxisPos),
                                         vectors.GetSize() ? vectors[0].m_Val : nullptr, point.m_Val,
                                         Data(r)) != 1) {
        Message(CMyStringW(u"目标点没有可到达的轴位置 ."));
        return;
    }
    MoveAllAxes(r);
}

// The array must hold one position per profile axis, in the order of m_gnAxisID, because its
// length is not checked here. GotoPose tests this first, and MoveToTypedPoint passes a copy of
// m_gfAxisPos.
void CMotion3DTest2::MoveAllAxes(CMyArray<double>& pos) {
    // One position point for all axes, each limited by its jog velocity.
    const int count = m_gnAxisID.GetSize();
    CMyArray<int> combined;
    for (int k = 0; k < count; ++k) combined.Add(1);
    AxisLinkPort().TILL_INTERPOLATION_S(m_iThreadID, Data(pos), Data(m_gnAxisID), count, 1, Data(m_gfJogVel),
                                        Data(m_gfJogVel), Data(m_gfJogVel), Data(combined), kFar, kFar, kFar, 0);
}

void CMotion3DTest2::RotateAboutTypedAxis() {
    // The angle starts at 0 on each opening, while the rotation point and direction are members
    // kept in the state file.
    double step = 0;
    CParameterInOutDlg d;
    d.SetCaptionName(u"目标点旋转");
    d.AddDataEdit(u"旋转点 X", 0, kEditWidth, m_cJogPoint.m_Val[0], kEditDecimals, 1, -1, nullptr);
    d.AddDataEdit(u"旋转点 Y", 0, kEditWidth, m_cJogPoint.m_Val[1], kEditDecimals, 1, -1, nullptr);
    d.AddDataEdit(u"旋转点 Z", 0, kEditWidth, m_cJogPoint.m_Val[2], kEditDecimals, 1, -1, nullptr);
    d.AddDataEdit(u"方向 X", 1, kEditWidth, m_cJogVector.m_Val[0], kEditDecimals, 1, -1, nullptr);
    d.AddDataEdit(u"方向 Y", 1, kEditWidth, m_cJogVector.m_Val[1], kEditDecimals, 1, -1, nullptr);
    d.AddDataEdit(u"方向 Z", 1, kEditWidth, m_cJogVector.m_Val[2], kEditDecimals, 1, -1, nullptr);
    d.AddDataEdit(u"移动步长(°)", 1, kEditWidth, step, kEditDecimals, 1, -1, nullptr);
    if (!RunSmall(d)) return;
    SetLimits(m_fVel_Translate);
    // Degrees become parts of a turn, and the limit takes its sign from the step: 90 gives 0.25
    // and 9e10, -90 gives -0.25 and -9e10. The closing 1 makes this a single stepped move.
    Motion3DCalls().Curve_Inv_JogGo(m_iController, kJogThread, kFollowThread, m_iVirtualAxis, m_cJogVector.m_Val,
                                    m_cJogPoint.m_Val, step / 360, kFar * step, 1);
}

// ---- poses ----

int CMotion3DTest2::RefreshPoseLists(int read) {
    // Rebuilds both lists from m_gcLogPos. With read set, the selection is first taken from the
    // window; this has to precede the rebuild, as the second list is made for the selected group.
    const int live = Live();
    if (live && read) {
        m_cDlg.SaveInputDataFromDisp(kIdGroupList);
        m_cDlg.SaveInputDataFromDisp(kIdPoseList);
    }
    if (m_cGroupItems.GetObjectCount() == 0) m_cGroupItems = CSmartPointer<CMyArray<CMyStringW>, 0>(1);
    if (m_cPoseItems.GetObjectCount() == 0) m_cPoseItems = CSmartPointer<CMyArray<CMyStringW>, 0>(1);
    CMyArray<CMyStringW>& groups = *m_cGroupItems;
    CMyArray<CMyStringW>& poses = *m_cPoseItems;
    groups.SetArraySize(0);
    poses.SetArraySize(0);
    for (int k = 0; k < m_gcLogPos.GetSize(); ++k) {
        CMyStringW t;
        t << (k + 1);
        t += u":";
        t += m_gcLogPos[k].strName;
        groups.Add(t);
    }
    // After a deletion the selection may point past the end; the pose list then stays empty
    // instead of indexing a missing group.
    if (m_nSelGroup >= 0 && m_nSelGroup < m_gcLogPos.GetSize()) {
        const CMyArray<CLogPos>& list = m_gcLogPos[m_nSelGroup].gcPos;
        for (int j = 0; j < list.GetSize(); ++j) {
            const CLogPos& p = list[j];
            CMyStringW t;
            t << (j + 1);
            t += u":(";
            // Only the first point is shown, but every vector: the second pose of a group reads
            // like 2:(x,y,z),[i,j,k].
            if (p.gcPoint.GetSize() == 0) {
                t += u"null)";
            } else {
                const CMyPoint<3>& q = p.gcPoint[0];
                t += Num(q.m_Val[0]);
                t += u",";
                t += Num(q.m_Val[1]);
                t += u",";
                t += Num(q.m_Val[2]);
                t += u")";
            }
            for (int v = 0; v < p.gcVector.GetSize(); ++v) {
                const CMyVector<3>& w = p.gcVector[v];
                t += u",[";
                t += Num(w.m_Val[0]);
                t += u",";
                t += Num(w.m_Val[1]);
                t += u",";
                t += Num(w.m_Val[2]);
                t += u"]";
            }
            poses.Add(t);
        }
    }
    // Uses the answer taken at the top; when the window is not live, only the item lists are
    // updated.
    if (live) {
        m_cDlg.LoadAndDispInputData(kIdGroupList);
        m_cDlg.LoadAndDispInputData(kIdPoseList);
    }
    return 1;
}

// Copies the values of the last refresh and does not read the axes again. Points and vectors serve
// the list text, while GotoPose moves by the axis positions alone.
int CMotion3DTest2::CapturePose(CLogPos& pose) {
    pose.gcPoint = m_gcTargetPoint;
    pose.gcVector = m_gcTargetVector;
    pose.gfAxisPos = m_gfAxisPos;
    return 1;
}

// Checks the whole pose before anything is sent, so a refused pose moves no axis. It returns 1 on
// refusal too; the message is the only sign of it.
int CMotion3DTest2::GotoPose(CLogPos& pose) {
    const int count = m_gnAxisID.GetSize();
    if (pose.gfAxisPos.GetSize() != count) {
        // The profile changed since the capture: the positions would go to
        // the wrong axes or be read past the pose's end.
        CMyStringW text(u"姿态的轴数量 ");
        text << pose.gfAxisPos.GetSize();
        text += u" 与当前轴数量 ";
        text << count;
        text += u" 不一致 .";
        Message(text);
        return 1;
    }
    for (int k = 0; k < count; ++k) {
        // A position only a damaged state file holds: the interpolated move
        // would raise the report on it.
        if (!InterpolationPointAccepted(pose.gfAxisPos[k])) {
            CMyStringW text(u"姿态的轴位置[");
            text << k;
            text += u"] 不是有效的数值 .";
            Message(text);
            return 1;
        }
    }
    MoveAllAxes(pose.gfAxisPos);
    return 1;
}

// ---- state file ----

void CMotion3DTest2::PackStruct2Serializer(CStructSerializeMethod_Base& method) {
    // The same list serves loading in Setup and saving in SaveState. The strings are the names in
    // the file, so renaming one would cut the link to values already stored under it.
    PackGuardedStruct(method, "CMotion3DTest2::PackStruct2Serializer", *this, [&] {
        method.Pack_Var(u"m_gfStep_JogAxis", m_gfStep_JogAxis);
        method.Pack_Var(u"m_fStep_Translate", m_fStep_Translate);
        method.Pack_Var(u"m_fVel_Translate", m_fVel_Translate);
        method.Pack_Var(u"m_fStep_Rotate", m_fStep_Rotate);
        method.Pack_Var(u"m_fVel_Rotate", m_fVel_Rotate);
        method.Pack_Var(u"m_cJogPoint", m_cJogPoint);
        method.Pack_Var(u"m_cJogVector", m_cJogVector);
        method.Pack_Var(u"m_gcLogPos", m_gcLogPos);
    });
}

int CMotion3DTest2::SaveState() {
    m_cJson.EnableTab(1);
    // The cast selects the serialisation base of this class, which has other bases as well. The
    // path pointer refers to the buffer of m_strStateFile, so that string must not change while
    // the window exists.
    return m_cJson.Serialize2File_NoCopy(static_cast<CStructSerialize_Base&>(*this), m_pStateFile);
}
