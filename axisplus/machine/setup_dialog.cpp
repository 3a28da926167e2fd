// The machine set-up window: its rows, the one dispatcher of the control ids
// that it and its sub-dialogs share, the mouse wheel, the dynamic texts, the
// refresh tick and the close-and-save step.
//
// Motion of the current axis goes to controller thread m_nCurAxis for axis
// nMaster_Axis of its profile record; every motion command first takes the
// edited axis rows into the profile (Apply_CurAxis), so the controller never
// runs with values the user has not seen.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "axisplus/engine/axis_work.h"
#include "axisplus/engine/encoder_work.h"
#include "axisplus/engine/precise_work.h"
#include "axisplus/engine/state_work.h"
#include "axisplus/machine/ex2calib.h"
#include "axisplus/machine/mechine_easytrim.h"
#include "axisplus/machine/profile_work.h"
#include "axisplus/machine/setup_calls.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/extend_cmd.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"

namespace {

// The Cancel / Try Again / Continue box and its two further answers.
constexpr UINT kCancelTryContinue = 0x6;
// OnParameterDlgClose compares the answer with these two values alone, so Cancel and any other
// answer fall into its last branch, which lets the window close without a saved file.
constexpr int kTryAgain = 10;
constexpr int kContinue = 11;

// Mouse-message key-state bits that make a press fast.
constexpr unsigned kRightButton = 0x0002;
constexpr unsigned kControl = 0x0008;

// Set while a controller-error box is open (any set-up window of the process).
std::atomic<int> g_nCtrlErrorBoxOpen{0};

// Either bit is enough: flags 0x0008 give 1, while a press with 0x0004 alone stays slow and gives
// 0.
int Fast(unsigned flags) { return (flags & (kRightButton | kControl)) != 0 ? 1 : 0; }

// Twenty times the jog velocity, capped by fMaxVel but not below fJogVel. With a jog velocity of
// 5, an fMaxVel of 60 gives 60, 200 gives 100, and 2 gives 5, because the outer max lets the jog
// velocity win over a smaller maximum.
double FastVel(const CMechine_EasyTrim::tAxis_Prop& r) {
    return std::max(std::min(r.fMaxVel, 20.0 * r.fJogVel), r.fJogVel);
}

// The null test must stay first, since the validity query is made through the pointer.
int Running(const CSmartPointer<CParameterInOutDlg, 0>& dlg) {
    return dlg != 0 && dlg->BeParameterDlgValidate() == 1 ? 1 : 0;
}

// Takes the rows (all, or the one of id) of a running dialog into their
// variables; a dialog that is not open has nothing to take.
void TakeRows(const CSmartPointer<CParameterInOutDlg, 0>& dlg, int id = -1) {
    if (!Running(dlg)) return;
    if (id < 0)
        dlg->SaveInputDataFromDisp();
    else
        dlg->SaveInputDataFromDisp(id);
}

// Writes the variables over what the controls show, so text typed but not yet taken is lost. Call
// TakeRows first, or pass an id to redisplay a single row, as the refresh tick does for its state
// boxes.
void ShowRows(const CSmartPointer<CParameterInOutDlg, 0>& dlg, int id = -1) {
    if (!Running(dlg)) return;
    if (id < 0)
        dlg->LoadAndDispInputData();
    else
        dlg->LoadAndDispInputData(id);
}

// Because this does not return, UpdateDynamicDispStr can rely on its read pointer being set once
// its switch is passed.
[[noreturn]] void NotImplemented() { throw std::logic_error("The method or operation is not implemented."); }

}  // namespace

// ---- the call table ----

CSetupCalls RealSetupCalls() {
    namespace X = ZR_Extend_Work;
    namespace C = ZR_Controller_Extend_Cmd;
    CSetupCalls t{};
    t.Manual_Trig_All_Stop = &X::Manual_Trig_All_Stop;
    t.DigitOut_PreciousTrig_SetCurIoOutput = &X::DigitOut_PreciousTrig_SetCurIoOutput;
    t.DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO = &X::DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO;
    t.PROFILE_AXIS_SEEK_ORIGIN = &X::PROFILE_AXIS_SEEK_ORIGIN;
    t.Get_Cur_Axis_Pos = &X::Get_Cur_Axis_Pos;
    t.IoOut_BatchSet_CurValue = &X::IoOut_BatchSet_CurValue;
    t.IoIn_BatchGet_Value = &X::IoIn_BatchGet_Value;
    t.IoOut_BatchGet_Value = &X::IoOut_BatchGet_Value;
    t.Axis_BatchGet_RunState = &X::Axis_BatchGet_RunState;
    t.Axis_BatchGet_Cur_Pos = &X::Axis_BatchGet_Cur_Pos;
    t.Axis_BatchGet_Target_Pos = &X::Axis_BatchGet_Target_Pos;
    t.Axis_BatchGet_Cur_Vel = &X::Axis_BatchGet_Cur_Vel;
    t.Encoder_BatchGet_Value = &X::Encoder_BatchGet_Value;
    t.AnalogIn_Read_Value = &X::AnalogIn_Read_Value;
    t.HandWheel_Bind_Axis = &X::HandWheel_Bind_Axis;
    t.Get_Free_Thread = &X::Get_Free_Thread;
    t.Try_Map_Virtual_Axis_2_Buffer = &X::Try_Map_Virtual_Axis_2_Buffer;
    t.Set_Axis_Bind = &X::Set_Axis_Bind;
    t.Set_Axis_Limit_Sensor_Clear = &X::Set_Axis_Limit_Sensor_Clear;
    t.Set_Axis_Limit_Sensor = &X::Set_Axis_Limit_Sensor;
    t.Axis_Set_Delay = &X::Axis_Set_Delay;
    t.JOG_GO = &C::JOG_GO;
    t.JOG_STEP = &C::JOG_STEP;
    t.JOG_STOP = &C::JOG_STOP;
    t.JogOutline2Controller = &C_CoordConv_Extend::JogOutline2Controller;
    t.Export_DeviceConfig = &Export_DeviceConfig;
    // These entries are member functions, so a lambda turns the object into the first argument and
    // callers use them like the free functions above.
    t.DoRepeatGo = [](CMechine_EasyTrim& m) { return m.DoRepeatGo(); };
    t.RepeatTest = [](CMechine_EasyTrim& m, int a) { return m.RepeatTest(a); };
    t.Do_SearchParam_Dlg = [](CMechine_EasyTrim& m) { m.Do_SearchParam_Dlg(); };
    t.Search_Vel = [](CMechine_EasyTrim& m, int a) { m.Search_Vel(a); };
    t.Search_Acc = [](CMechine_EasyTrim& m, int a) { m.Search_Acc(a); };
    t.Search_Jerk = [](CMechine_EasyTrim& m, int a) { m.Search_Jerk(a); };
    t.Seek_Delay_Param = [](CMechine_EasyTrim& m) { m.Seek_Delay_Param(); };
    t.Seek_Delay_Modify = [](CMechine_EasyTrim& m, double f) { m.Seek_Delay_Modify(f); };
    return t;
}

// The one table of the process, built on first use and handed out by reference. Replacing an entry
// therefore affects every set-up window from its next call on, because callers fetch the entry
// again each time.
CSetupCalls& SetupCalls() {
    static CSetupCalls table = RealSetupCalls();
    return table;
}

// Empty until someone assigns it. Build_Trim_Rows tests it when it adds the button and the
// dispatcher tests it again on the click, since it may have been cleared in between. Assigning it
// while a window is open adds no button until the rows are built again.
std::function<void(CMechine_EasyTrim&)>& SetupJogWindowHook() {
    static std::function<void(CMechine_EasyTrim&)> hook;
    return hook;
}

// ---- rows ----

int CMechine_EasyTrim::CurAxisValid() const {
    // An empty axis list makes this 0 for every index, including 0. Code that indexes gcAxis with
    // m_nCurAxis has to ask here first, because the index can be -1 or lie past the end.
    return m_nCurAxis >= 0 && m_nCurAxis < m_cParam.gcAxis.GetSize() ? 1 : 0;
}

// Needs m_pDlg to exist already. The axis rows are tied to the working copy m_cCurAxis, not to the
// record in gcAxis, so an edit reaches the profile only when the copy is written back, as on an
// axis change, a motion command or a close. The id given to each control is what the mouse
// handlers later switch on.
void CMechine_EasyTrim::Build_Trim_Rows() {
    CParameterInOutDlg& d = *m_pDlg;
    const float w = m_fRowWidth;
    CMechine_EasyTrim::tAxis_Prop& a = m_cCurAxis;
    // Columns are the controls of a row from left to right; a row with
    // fewer controls fills the rest with blanks so the next row lines up.
    int rowCols = 0;
    // Adds blanks from column used up to rowCols - 1: endRow(4) with 8 columns fills columns 4 to
    // 7, and endRow(8) adds none. rowCols is captured by reference, so the value assigned after
    // the lambda counts.
    auto endRow = [&](int used) {
        for (int c = used; c < rowCols; ++c) d.AddBlank(c, w, 1, 1, 0, nullptr);
    };
    // The widest row, the one with the live position and state boxes, uses columns 0 to 7. A wider
    // row needs this number raised, or the shorter rows no longer fill up to it.
    rowCols = 8;
    // Row 0.
    d.AddDataEdit(u"控制器主机", 0, w, m_cParam.strController, 1, 0, nullptr);
    d.AddButton(u"重载文件", 1, w, 1, 13, this, 1, 1.0f);
    d.AddButton(u"保存参数", 2, w, 1, 14, this, 1, 1.0f);
    d.AddButton(u"到标定", 3, w, 1, 15, this, 1, 1.0f);
    d.AddButton(u"输入点\n\n输出点", 4, w, 2, 18, this, 1, 1.0f);
    // The optional buttons close up to the left. With encoders and analog inputs but no hand wheel
    // they take columns 5 and 6, col ends at 7, and one blank completes the row.
    int col = 5;
    if (m_cParam.gcEncoder.GetSize() > 0) d.AddButton(u"编码器", col++, w, 1, 19, this, 1, 1.0f);
    if (m_cParam.gcHandWheel.GetSize() > 0) d.AddButton(u"手轮", col++, w, 1, 20, this, 1, 1.0f);
    if (m_cParam.gcAnalogIn.GetSize() > 0) d.AddButton(u"模拟输入", col++, w, 1, 21, this, 1, 1.0f);
    endRow(col);
    // Row 1.
    d.AddListBox(u"轴", 0, w, m_pAxisNameList, m_nCurAxis, 4, 1, 44, this);
    d.AddDataEditBool(u"鼠标滚轮", 1, w, m_nWheelMode, 1, 54, this);
    d.AddButton(u"负限位", 2, w, 1, 23, this, 1, 1.0f);
    d.AddButton(u"正限位", 3, w, 1, 24, this, 1, 1.0f);
    endRow(4);
    // Row 2.
    d.AddDataEdit(u"点动速度", 0, w, a.fJogVel, 16, 1, 52, this);
    d.AddDataEdit(u"点动步长", 1, w, a.fJogDistance, 16, 1, 53, this);
    d.AddButton(u"点动 +", 2, w, 1, 25, this, 1, 1.0f);
    d.AddButton(u"点动 -", 3, w, 1, 26, this, 1, 1.0f);
    d.AddButton(u"运动到", 4, w, 1, 27, this, 1, 1.0f);
    d.AddButton(u"停机", 5, w, 2, 16, this, 1, 1.0f);
    endRow(6);
    // Row 3.
    d.AddButton(u"设置原点", 0, w, 1, 41, this, 1, 1.0f);
    d.AddButton(u"寻找原点", 1, w, 1, 29, this, 1, 1.0f);
    d.AddButton(u"修改位置值", 2, w, 1, 28, this, 1, 1.0f);
    d.AddDataEditBool(u"使能", 3, w, m_bEnable, 1, 60, this);
    d.AddDataEditBool(u"清除报警", 4, w, m_bClrAlm, 1, 61, this);
    d.AddButton(u"往复运动", 5, w, 1, 17, this, 1, 1.0f);
    int used = 6;
    if (SetupJogWindowHook()) d.AddButton(u"插补点动", used++, w, 1, 43, this, 1, 1.0f);
    endRow(used);
    // Row 4.
    d.AddDataDynamicDisp(u"位置", 0, w, 1, this, m_nTimerMs, 70, 1, 1.0f);
    d.AddDataDynamicDisp(u"目标位置", 1, w, 1, this, m_nTimerMs, 71, 1, 1.0f);
    d.AddDataDynamicDisp(u"速度", 2, w, 1, this, m_nTimerMs, 72, 1, 1.0f);
    // Ids 55 to 59 have no case in the press or release handler, so clicking these boxes sends
    // nothing to the controller. OnPrivateTimer fills their variables and redisplays them.
    d.AddDataEditBool(u"正在运动", 3, w, m_bRunning, 1, 55, this);
    d.AddDataEditBool(u"报警", 4, w, m_bAlarm, 1, 56, this);
    d.AddDataEditBool(u"到位", 5, w, m_bInPos, 1, 57, this);
    d.AddDataEditBool(u"准备好", 6, w, m_bReady, 1, 58, this);
    d.AddDataEditBool(u"Z", 7, w, m_bZ, 1, 59, this);
    // Row 5.
    d.AddDataEdit(u"每圈脉冲", 0, w, a.fPulsePerTurn, 16, 1, 45, this);
    d.AddDataEdit(u"每圈距离", 1, w, a.fDistPerTurn, 16, 1, 46, this);
    d.AddDataEdit(u"最小位置", 2, w, a.fMinPos, 16, 1, 47, this);
    d.AddDataEdit(u"最大位置", 3, w, a.fMaxPos, 16, 1, 48, this);
    d.AddDataEdit(u"速度", 4, w, a.fMaxVel, 16, 1, 49, this);
    d.AddDataEdit(u"加速度", 5, w, a.fAcc, 16, 1, 50, this);
    d.AddDataEdit(u"加加速度", 6, w, a.fJerk, 16, 1, 51, this);
    endRow(7);
    // Row 6: the tuning tools, while the profile asks for them.
    if (m_cParam.bSearchMotorParam == 1) {
        d.AddButton(u"搜索速度参数", 0, w, 1, 30, this, 1, 1.0f);
        d.AddButton(u"搜索轴延迟参数", 1, w, 1, 34, this, 1, 1.0f);
        d.AddButton(u"重复精度测试", 2, w, 1, 40, this, 1, 1.0f);
        endRow(3);
    }
    // Taught positions.
    if (!m_strTeachFile.IsEmpty()) {
        // The name list has to be filled before the list box below is built on it.
        m_cTeachPos.GetDispText(*m_pTeachNameList);
        d.AddListBox(u"示教位置", 0, 2 * w, m_pTeachNameList, m_nCurTeach, 7, 1, 62, this);
        const float b = w / 3;
        // The ids do not follow the order of the buttons: the first button sends 64 and the second
        // 63. Keep them in this table rather than computing them from the index.
        static const struct {
            const WCHAR* label;
            int id;
        } kButtons[] = {{u"增加", 64}, {u"插入", 63},  {u"删除", 65}, {u"修改", 66},
                        {u"执行", 67}, {u"执行+", 68}, {u"循环", 69}};
        for (int i = 0; i < 7; ++i) d.AddButton(kButtons[i].label, 1 + i, b, 1, kButtons[i].id, this, 1, 1.0f);
    }
}

// ---- the dispatcher ----

namespace {

// The held jog of ids 25 / 26 on the current axis.
void HeldJog(CMechine_EasyTrim& m, int positive, unsigned flags) {
    // Comes before the record is read, because it brings the typed jog velocity, distance and
    // travel ends into gcAxis, where r looks them up.
    m.Apply_CurAxis();
    if (!m.CurAxisValid()) return;
    const CMechine_EasyTrim::tAxis_Prop& r = m.m_cParam.gcAxis[m.m_nCurAxis];
    const int t = m.m_nCurAxis, axis = r.nMaster_Axis;
    // Velocity and acceleration are sent on every press, as an earlier move may have left the
    // limits at fMaxVel. The fast or slow choice is made here once; changing the key during the
    // hold has no effect on it.
    const double v = Fast(flags) ? FastVel(r) : r.fJogVel;
    AxisLinkPort().SET_MAX_VEL(t, axis, v);
    AxisLinkPort().SET_MAX_ACC(t, axis, r.fAcc);
    // The sign of the distance and the travel end must agree. With a jog distance of 0.5 and a
    // travel of -10 to 100, "+" sends 0.5 and 100, "-" sends -0.5 and -10. Releasing the button
    // sends JOG_STOP from OnLButtonUp.
    if (positive)
        SetupCalls().JOG_GO(t, axis, r.fJogDistance, r.fMaxPos);
    else
        SetupCalls().JOG_GO(t, axis, -r.fJogDistance, r.fMinPos);
}

// "运动到" (move 1) and "修改位置值" (move 0).
void MoveOrRedefine(CMechine_EasyTrim& m, int move) {
    m.Apply_CurAxis();
    if (!m.CurAxisValid()) return;
    // A copy, unlike the reference in HeldJog: the input window below stays open for as long as
    // the user likes, and the limits and the master axis remain those of the moment of the click
    // even if the list changes meanwhile.
    const CMechine_EasyTrim::tAxis_Prop r = m.m_cParam.gcAxis[m.m_nCurAxis];
    const int t = m.m_nCurAxis, axis = r.nMaster_Axis;
    double p = 0.0;
    // The current position presets the input field. If it cannot be read, the command ends before
    // any window opens, though Apply_CurAxis has already run.
    if (SetupCalls().Get_Cur_Axis_Pos(axis, &p) != 1) return;
    CParameterInOutDlg dlg;
    dlg.SetCaptionName(move ? u"运动到" : u"修改位置值");
    dlg.AddDataEdit(move ? u"运动到位置" : u"设置当前位置为", 0, 7.0f, p, 16, 1, 0, nullptr);
    if (dlg.DoParameterDlg(0, 0, 1.0f, 1, nullptr, nullptr, 1) != 1) return;
    // A value that is not a number is outside the travel as well.
    if (!(p >= r.fMinPos && p <= r.fMaxPos) &&
        CMyStringW(u"目标位置超出轴行程 , 放弃 ?").Message_Box(MB_OKCANCEL) == IDOK)
        return;
    // Reached with a value inside the travel or after Cancel, because the box asks whether to give
    // up: OK ends the command and Cancel carries on with the value. With a travel of -10 to 100,
    // 100 passes without a question and 100.5 asks.
    CAxisLinkPort& c = AxisLinkPort();
    if (move) {
        // A move to a position runs at fMaxVel, not at the jog velocity. The other branch only
        // renames the present position to p, so it needs no limits.
        c.SET_MAX_VEL(t, axis, r.fMaxVel);
        c.SET_MAX_ACC(t, axis, r.fAcc);
        c.SGO(t, axis, p);
    } else {
        c.SET_AXIS_ZEROS(t, axis, p);
    }
}

// The homing set-up window of the current axis (id 41).
void SeekOriginSetup(CMechine_EasyTrim& m) {
    if (!m.CurAxisValid()) return;
    m.Apply_CurAxis();
    CMechine_EasyTrim::CParam& p = m.m_cParam;
    // Homing entries belong to an axis by its name. The first visit adds an entry with default
    // values, later visits find it again, and e stays its index until the window has closed.
    int e = m.Find_SeekOrigin_Name(m.m_cCurAxis.strName);
    if (e < 0) {
        CMechine_EasyTrim::tSeek_Origin fresh;
        fresh.strName = m.m_cCurAxis.strName;
        p.gcSeekOrigin.Add(fresh);
        e = p.gcSeekOrigin.GetSize() - 1;
    }
    // Taken after the Add above, so that growing the list cannot leave the reference on an old
    // element. The rows below edit the entry in place through it.
    CMechine_EasyTrim::tSeek_Origin& s = p.gcSeekOrigin[e];
    // The entry stores its input by name while the dropdown works with an index. The index is
    // turned back into a name only when it lies inside the input list, so an unresolved choice
    // leaves the stored name as it was.
    m.m_nOriginInput = m.Find_IoIn_Name(s.strOrigin_Input);
    CSmartPointer<CMyArray<CMyStringW>, 0> inputs(1), dirs(1);
    // Filled in the order of gcIoIn, which makes the dropdown index equal to the input index.
    for (int i = 0; i < p.gcIoIn.GetSize(); ++i) inputs->Add(p.gcIoIn[i].strName);
    dirs->Add(CMyStringW(u"正向 0 -> 1"));
    dirs->Add(CMyStringW(u"正向 1 -> 0"));
    // Kept in a member because id 42 takes the rows of this window and OnParameterDlgClose
    // recognises it by its handle.
    m.m_pSeekOriginDlg = CSmartPointer<CParameterInOutDlg, 0>(1);
    CParameterInOutDlg& d = *m.m_pSeekOriginDlg;
    d.SetCaptionName(m.m_cCurAxis.strName + u" 寻找原点");
    d.AddDropdownList(u"原点输入", 0, 7.0f, inputs, m.m_nOriginInput, 1, 0, nullptr);
    d.AddDropdownList(u"原点方向", 1, 7.0f, dirs, s.nOrigin_Dir, 1, 0, nullptr);
    d.AddDataEdit(u"寻找速度", 2, 7.0f, s.fVel, 16, 1, 0, nullptr);
    d.AddDataEdit(u"传感器行程比例", 0, 7.0f, s.fSensor_TravelRatio, 16, 1, 0, nullptr);
    d.AddDataEdit(u"传感器偏移", 1, 7.0f, s.fSensor_Offset, 16, 1, 0, nullptr);
    d.AddDataEdit(u"Z信号(-1,0,1)", 2, 7.0f, s.fZ_Turns, 16, 1, 0, nullptr);
    // Ids 25, 26 and 16 are those of the main window, so the shared dispatcher serves both. Homing
    // has its own id 42 here, since it must take the rows of this window first, which id 29 does
    // not do.
    d.AddButton(u"点动 +", 0, 7.0f, 1, 25, &m, 1, 1.0f);
    d.AddButton(u"寻找原点", 1, 7.0f, 1, 42, &m, 1, 1.0f);
    d.AddButton(u"停机", 2, 7.0f, 1, 16, &m, 1, 1.0f);
    d.AddButton(u"点动 -", 0, 7.0f, 1, 26, &m, 1, 1.0f);
    // The window names this object for its close too, which takes the
    // chosen input also on Cancel (OnParameterDlgClose).
    d.DoParameterDlg(0, 0, 1.0f, 1, &m, nullptr, 1);
    // The chosen input is kept whichever way the window closed.
    if (m.m_nOriginInput >= 0 && m.m_nOriginInput < p.gcIoIn.GetSize())
        p.gcSeekOrigin[e].strOrigin_Input = p.gcIoIn[m.m_nOriginInput].strName;
}

// "寻找原点" of the homing window (id 42).
void SeekOriginFromDlg(CMechine_EasyTrim& m) {
    // Brings the typed homing values into the entry before the homing starts. SeekOriginSetup has
    // created that entry, which is why a missing one is an assertion and not a case to handle.
    TakeRows(m.m_pSeekOriginDlg);
    if (!m.CurAxisValid()) return;
    CMechine_EasyTrim::CParam& p = m.m_cParam;
    const int e = m.Find_SeekOrigin_Name(p.gcAxis[m.m_nCurAxis].strName);
    MY_ASSERT(e >= 0, u"CMechine_EasyTrim::OnLButtonDown: the current axis has no homing entry");
    if (m.m_nOriginInput >= 0 && m.m_nOriginInput < p.gcIoIn.GetSize())
        p.gcSeekOrigin[e].strOrigin_Input = p.gcIoIn[m.m_nOriginInput].strName;
    SetupCalls().PROFILE_AXIS_SEEK_ORIGIN(m.m_nCurAxis, m.m_nCurAxis);
}

// A selection in the axis list (id 44): the previous axis keeps its edits.
void ChangeCurAxis(CMechine_EasyTrim& m) {
    // Must be read before TakeRows, which puts the new selection into m_nCurAxis. At that point
    // m_cCurAxis still holds the edits of the previous axis, so it is stored under old first and
    // only then loaded from the new index. Any other order would write one axis over another.
    const int old = m.m_nCurAxis;
    TakeRows(m.m_pDlg);
    CMyArray<CMechine_EasyTrim::tAxis_Prop>& axes = m.m_cParam.gcAxis;
    if (old >= 0 && old < axes.GetSize()) axes[old] = m.m_cCurAxis;
    if (m.CurAxisValid()) m.m_cCurAxis = axes[m.m_nCurAxis];
    ShowRows(m.m_pDlg);
}

// Switches an output of the current axis to the opposite of its state.
void ToggleAxisOutput(CMechine_EasyTrim& m, int output) {
    // -1 means that the axis has no such output, and the click then does nothing. Any other index
    // outside the list is a profile error and is asserted.
    if (output == -1) return;
    MY_ASSERT(output >= 0 && output < m.m_cParam.gcIoOut.GetSize(),
              u"CMechine_EasyTrim::OnLButtonUp: an output of the current axis is outside the output list");
    // The last known state in the list decides, not the check box that was clicked: state 0 sends
    // 1 and any other state sends 0.
    SetupCalls().DigitOut_PreciousTrig_SetCurIoOutput(output, m.m_cParam.gcIoOut[output].nState == 0 ? 1 : 0);
}

}  // namespace

void CMechine_EasyTrim::OnLButtonDown(int userID, POINT, SIZE, unsigned flags, HWND dlg) {
    switch (userID) {
        case 13:
            // Load, set up, reopen: the controller set-up and the rows both depend on m_cParam,
            // and the axis list and the optional buttons are built from it, so the window has to
            // come last.
            Load_Profile(m_strProfilePath);
            Init_Controller(0);
            ReOpen_Dlg();
            break;
        case 14:
            TakeRows(m_pDlg);
            if (CurAxisValid()) m_cParam.gcAxis[m_nCurAxis] = m_cCurAxis;
            OnParameterDlgClose(1, dlg);  // the window stays open whatever the save answered
            break;
        case 15: SetupCalls().Export_DeviceConfig(*this); break;
        case 16: SetupCalls().Manual_Trig_All_Stop(); break;
        case 17:
            Apply_CurAxis();
            SetupCalls().DoRepeatGo(*this);
            break;
        case 18: Do_IO_Dlg(); break;
        case 19: Do_Encoder_Dlg(); break;
        case 20: Do_HandWheel_Dlg(); break;
        case 21: Do_AnalogIn_Dlg(); break;
        case 23:
        case 24:
            Apply_CurAxis();
            if (!CurAxisValid()) break;
            if (userID == 23)
                Do_EditLimit_Dlg(m_cCurAxis.gcNegLimit_Input, m_cCurAxis.gnNegLimit_Level);
            else
                Do_EditLimit_Dlg(m_cCurAxis.gcPosLimit_Input, m_cCurAxis.gnPosLimit_Level);
            // The limit window edits the working copy. It goes into the profile before the rows
            // are redisplayed and before the axis is refreshed by its index, so that both see the
            // new inputs.
            m_cParam.gcAxis[m_nCurAxis] = m_cCurAxis;
            ShowRows(m_pDlg);
            Refresh_Axis_Follow(m_nCurAxis, 1);
            break;
        case 25:
        case 26: HeldJog(*this, userID == 25, flags); break;
        case 27:
        case 28: MoveOrRedefine(*this, userID == 27); break;
        case 29:
            if (!CurAxisValid()) break;
            Apply_CurAxis();
            SetupCalls().PROFILE_AXIS_SEEK_ORIGIN(m_nCurAxis, m_nCurAxis);
            break;
        case 30:
            Apply_CurAxis();
            if (!CurAxisValid()) break;
            SetupCalls().Do_SearchParam_Dlg(*this);
            m_cParam.gcAxis[m_nCurAxis] = m_cCurAxis;  // the searches leave their results in the working copy
            ShowRows(m_pDlg);
            break;
        case 31: SetupCalls().Search_Vel(*this, m_nCurAxis); break;
        case 32: SetupCalls().Search_Acc(*this, m_nCurAxis); break;
        case 33: SetupCalls().Search_Jerk(*this, m_nCurAxis); break;
        case 34: SetupCalls().Seek_Delay_Param(*this); break;
        case 40:
            Apply_CurAxis();
            if (!CurAxisValid()) break;
            SetupCalls().RepeatTest(*this, m_nCurAxis);
            break;
        case 41: SeekOriginSetup(*this); break;
        case 43:
            // Tested before Apply_CurAxis, so that without a hook the id sends no limits to the
            // controller either.
            if (!SetupJogWindowHook()) break;
            Apply_CurAxis();
            SetupJogWindowHook()(*this);
            break;
        case 42: SeekOriginFromDlg(*this); break;
        case 44: ChangeCurAxis(*this); break;
        case 63:
        case 64:
        case 65:
        case 66:
        case 67:
        case 68:
        case 69: Button_TeachPos(userID); break;
        default: break;
    }
}

// Windows reports the second of two quick presses as a double click instead of another press.
// Passing it on keeps fast repeated clicks on a button working; the teach list, id 62, is the
// exception with an action of its own.
void CMechine_EasyTrim::OnLButtonDblClk(int userID, POINT point, SIZE size, unsigned flags, HWND dlg) {
    if (userID == 62)
        Button_TeachPos(62);
    else
        OnLButtonDown(userID, point, size, flags, dlg);
}

void CMechine_EasyTrim::OnLButtonUp(int userID, POINT, SIZE, unsigned, HWND) {
    CParam& p = m_cParam;
    switch (userID) {
        case 25:
        case 26:
            // Ends the jog begun by the press on 25 or 26. Thread and axis are looked up again
            // from m_nCurAxis, so the current axis must not change while the button is held.
            if (CurAxisValid()) SetupCalls().JOG_STOP(m_nCurAxis, p.gcAxis[m_nCurAxis].nMaster_Axis);
            break;
        case 54: TakeRows(m_pDlg, 54); break;
        case 37:
        case 38:
        case 39:
            TakeRows(m_pSeekDelayDlg);
            // Ids 37, 38 and 39 become +1, -1 and 0 steps. The rows are taken first so that a
            // newly typed step counts, and shown afterwards because the adjustment changes the
            // displayed delay.
            SetupCalls().Seek_Delay_Modify(*this, userID == 37 ? 1.0 : userID == 38 ? -1.0 : 0.0);
            ShowRows(m_pSeekDelayDlg);
            break;
        case 60:
            TakeRows(m_pDlg, 60);
            if (CurAxisValid()) ToggleAxisOutput(*this, p.gcAxis[m_nCurAxis].nEnable_Output_ID);
            break;
        case 61:
            if (CurAxisValid()) ToggleAxisOutput(*this, p.gcAxis[m_nCurAxis].nClrAlm_Output_ID);
            break;
        case 73:
            // All enable outputs receive the same value, derived from m_bAllEnable, rather than
            // each being switched to its own opposite as id 60 does. Axes without an enable output
            // are passed over.
            for (int i = 0; i < p.gcAxis.GetSize(); ++i)
                if (p.gcAxis[i].nEnable_Output_ID != -1)
                    SetupCalls().DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(0, p.gcAxis[i].nEnable_Output_ID, 0.0,
                                                                     m_bAllEnable == 0 ? 1 : 0);
            break;
        case 74:
            if (CMyStringW(u"确认寻找所有电机原点 ?").Message_Box(MB_OKCANCEL) == IDOK) SeekOrigin_AllAxis();
            break;
        default:
            // Id 75 + k belongs to output k. With two outputs, 76 switches output 1, and 77 gives
            // index 2 and is ignored. Ids from 75 upwards are therefore taken and cannot be given
            // to other controls that act on release.
            if (userID >= 75 && userID - 75 < p.gcIoOut.GetSize()) {
                int id = userID - 75;
                int value = p.gcIoOut[id].nState == 0 ? 1 : 0;
                SetupCalls().IoOut_BatchSet_CurValue(1, &id, &value);
            }
            break;
    }
}

void CMechine_EasyTrim::OnRButtonDown(int, POINT, SIZE, unsigned, HWND) {}
void CMechine_EasyTrim::OnRButtonUp(int, POINT, SIZE, unsigned, HWND) {}
void CMechine_EasyTrim::OnMouseMove(int, POINT, SIZE, unsigned, HWND) {}
void CMechine_EasyTrim::OnKeyDown(int, unsigned, unsigned, HWND) {}
void CMechine_EasyTrim::OnKeyUp(int, unsigned, unsigned, HWND) {}
void CMechine_EasyTrim::OnParameterDlgInit(HWND) {}

void CMechine_EasyTrim::OnMouseWheel(int userID, POINT, SIZE, int flags, int delta, HWND) {
    // 120 is one wheel notch. 360 gives 3, -240 gives -2, and 100 gives 0; the remainder is
    // dropped, not carried over to the next turn.
    double notches = static_cast<double>(delta / 120);  // integer division, toward zero
    if (m_nWheelMode == 1) {
        if (userID == 44 || userID == 62) return;  // the list scrolls
        Apply_CurAxis();
        if (!CurAxisValid()) return;
        const tAxis_Prop& r = m_cParam.gcAxis[m_nCurAxis];
        const int t = m_nCurAxis, axis = r.nMaster_Axis;
        const double v = r.fMaxVel;
        // Fast lengthens the step here, whereas in the held jog it raises the velocity. Three
        // notches at a jog distance of 0.5 make 3 * 20 * 0.5 = 30.
        if (Fast(static_cast<unsigned>(flags))) notches *= 20;
        AxisLinkPort().SET_MAX_VEL(t, axis, v);
        // Caps the acceleration at five times the velocity: with v = 60, an fAcc of 1000 is sent
        // as 300 and an fAcc of 100 stays 100.
        AxisLinkPort().SET_MAX_ACC(t, axis, std::min(r.fAcc, 5 * v));
        if (notches != 0) SetupCalls().JOG_STEP(t, axis, r.fJogDistance * notches, notches > 0 ? r.fMaxPos : r.fMinPos);
    } else if (m_nWheelMode == 2) {
        // Takes the typed delay step for both ids, because turning over the delay value uses the
        // step as well.
        TakeRows(m_pSeekDelayDlg, 35);
        // Each notch is a factor of ten: a step of 0.5 becomes 50 after two notches up and 0.05
        // after one notch down.
        if (userID == 35) m_fDelayStep *= std::pow(10.0, notches);
        // A turn short of a notch changes no delay; the adjustment with 0
        // steps would take the moving axes' positions as new start points.
        if (userID == 36 && notches != 0) SetupCalls().Seek_Delay_Modify(*this, notches);
        ShowRows(m_pSeekDelayDlg);
    } else if (m_nWheelMode != 0) {
        // An unknown mode falls back to 0, so this turn does nothing and later ones are ignored
        // until a mode is set again.
        m_nWheelMode = 0;
    }
}

void CMechine_EasyTrim::UpdateDynamicDispStr(int userID, CString& text, HWND) {
    int (*read)(int, int*, double*) = nullptr;
    switch (userID) {
        case 70: read = SetupCalls().Axis_BatchGet_Cur_Pos; break;
        case 71: read = SetupCalls().Axis_BatchGet_Target_Pos; break;
        case 72: read = SetupCalls().Axis_BatchGet_Cur_Vel; break;
        // Returns before the controller check, since the delay is a local value that can be shown
        // without a link.
        case 36: text = CString(CMyStringW::Double2String(m_fDelayShow, 16).GetBuffer()); return;
        default: NotImplemented();
    }
    // From here on, a missing controller or a failed read leaves text untouched, so the display
    // keeps its last value.
    if (m_bControllerOK != 1) return;
    int axis = m_cCurAxis.nMaster_Axis;
    double value = 0.0;
    if (read(1, &axis, &value) == 1) text = CString(CMyStringW::Double2String(value, 16).GetBuffer());
}

void CMechine_EasyTrim::UpDateDynamicDispGraphic(int, CDrawBoardDc&, HWND) { NotImplemented(); }
void CMechine_EasyTrim::UpDateDynamicDispScrollGraphic(int, CDrawBoardDc&, CScrollDrawBoardDcProp&, int&, HWND) {
    NotImplemented();
}

// ---- the refresh tick ----

namespace {

// Traces a failed batch read once until it succeeds again.
int TickRead(int& failed, int bit, int result, const WCHAR* what) {
    // Every kind of read owns one bit of failed: 1 for inputs, 2 for outputs, 4 for encoders, so
    // all three failing gives 7. Success clears the bit, and the next failure is traced again.
    if (result == 1) {
        failed &= ~bit;
        return 1;
    }
    if ((failed & bit) == 0) {
        failed |= bit;
        (CMyStringW(u"CMechine_EasyTrim::OnPrivateTimer: ") + what +
         u" could not be read; the view keeps the last values")
            .Trace2Output();
    }
    return 0;
}

// A state of the current axis taken from a point of the list; -1: none.
template <class Point>
void AxisState(CMechine_EasyTrim& m, const CMyArray<Point>& list, int index, int& member, int rowID) {
    if (index == -1) return;
    MY_ASSERT(index >= 0 && index < list.GetSize(),
              u"CMechine_EasyTrim::OnPrivateTimer: a point of the current axis is outside its list");
    // Copies from the list and asks the controller nothing, so the batch reads of the tick have to
    // run before this.
    member = list[index].nState;
    ShowRows(m.m_pDlg, rowID);
}

}  // namespace

void CMechine_EasyTrim::OnPrivateTimer(int, HWND) {
    if (m_pDlg == 0) return;
    // The timer is stopped here and set again at the end, so a slow tick or an open error box does
    // not pile up further ticks of this window. Any return added below must set it again, or the
    // live values stop.
    m_pDlg->DeleteLocalTimer(0);
    // Without a controller set up at opening the window shows no live values.
    if (m_bControllerOK != 1) {
        m_pDlg->SetLocalTimer(0, m_nTimerMs, this);
        return;
    }
    CParam& p = m_cParam;
    CSetupCalls& calls = SetupCalls();
    if (p.bAllowCtrlAssert == 0) {
        int thread = 0, code = 0, length = 0;
        long long pointer = 0;
        WCHAR* text = nullptr;
        if (AxisLinkPort().GetError(thread, pointer, text, length, code) == 1) {
            MY_ASSERT(text != nullptr, u"CMechine_EasyTrim::OnPrivateTimer: a controller error without its text");
            int closed = 0;
            // While the box is open, other set-up windows can still tick. Only the tick that
            // changes 0 to 1 shows a box; the others go on to their reads. The flag is released
            // after Init_Controller, so one box leads to one new set-up.
            if (g_nCtrlErrorBoxOpen.compare_exchange_strong(closed, 1)) {
                CMyStringW(text).Message_Box(MB_OK);
                Init_Controller(1);
                g_nCtrlErrorBoxOpen.store(0);
            }
        }
    }
    CParameterActiveInOutDlg* live = m_pLiveDlg;
    // Held over all the state updates below. The local copy of the pointer makes sure that the
    // object locked is the one unlocked, and a return added in between would leave it locked.
    if (live) live->Lock();
    // One id list 0 ... n-1 serves inputs and outputs.
    const int nIn = p.gcIoIn.GetSize(), nOut = p.gcIoOut.GetSize();
    const int nMax = std::max(nIn, nOut);
    // The buffers only grow. After a shorter profile is loaded they stay longer than needed, and
    // the counts passed to the reads set the limit.
    if (m_gnTickIds.GetSize() < nMax) {
        m_gnTickIds.SetArraySize(nMax);
        for (int i = 0; i < nMax; ++i) m_gnTickIds[i] = i;
    }
    if (m_gnTickValues.GetSize() < nMax) m_gnTickValues.SetArraySize(nMax);
    // An empty array has no element 0 to point to. The nIn and nOut tests below keep the null
    // pointers out of the read calls.
    int* ids = nMax > 0 ? &m_gnTickIds[0] : nullptr;
    int* values = nMax > 0 ? &m_gnTickValues[0] : nullptr;
    if (nIn > 0 && TickRead(m_nTickReadFailed, 1, calls.IoIn_BatchGet_Value(nIn, ids, values), u"the inputs"))
        for (int i = 0; i < nIn; ++i) p.gcIoIn[i].nState = values[i];
    if (nOut > 0 && TickRead(m_nTickReadFailed, 2, calls.IoOut_BatchGet_Value(nOut, ids, values), u"the outputs"))
        for (int k = 0; k < nOut; ++k) {
            tIoOut_Prop& o = p.gcIoOut[k];
            // Only a change at the controller replaces nState. If a view has set nState to 1 while
            // nLastState and the new reading are both 0, the 1 stays.
            if (values[k] != o.nLastState) o.nState = o.nLastState = values[k];
        }
    if (CurAxisValid()) {
        const tAxis_Prop& r = p.gcAxis[m_nCurAxis];
        AxisState(*this, p.gcIoOut, r.nEnable_Output_ID, m_bEnable, 60);
        AxisState(*this, p.gcIoOut, r.nClrAlm_Output_ID, m_bClrAlm, 61);
        AxisState(*this, p.gcIoIn, r.nAlarm_Input_ID, m_bAlarm, 56);
        AxisState(*this, p.gcIoIn, r.nInPos_Input_ID, m_bInPos, 57);
        AxisState(*this, p.gcIoIn, r.nReady_Input_ID, m_bReady, 58);
        AxisState(*this, p.gcIoIn, r.nIndex_Input_ID, m_bZ, 59);
        int axis = r.nMaster_Axis;
        int running = m_bRunning;
        if (calls.Axis_BatchGet_RunState(1, &axis, &running) == 1) m_bRunning = running;
        ShowRows(m_pDlg, 55);
    }
    CMyArray<int>& encoders = m_gnTickEncoders;
    encoders.SetArraySize(0);
    // The values come back in the order of this list, not of gcEncoder. If encoders 0 and 2 are
    // initialised, the second count belongs to encoder 2, hence the lookup through encoders[i].
    for (int k = 0; k < p.gcEncoder.GetSize(); ++k)
        if (p.gcEncoder[k].bInitOK == 1) encoders.Add(k);
    if (encoders.GetSize() > 0) {
        // The controller's counts have 64 bits and the profile keeps the low 32: 2^32 + 7 is
        // stored as 7.
        CMyArray<int64_t>& counts = m_gnTickCounts;
        counts.SetArraySize(encoders.GetSize());
        if (TickRead(m_nTickReadFailed, 4, calls.Encoder_BatchGet_Value(encoders.GetSize(), &encoders[0], &counts[0]),
                     u"the encoders"))
            for (int i = 0; i < encoders.GetSize(); ++i)
                p.gcEncoder[encoders[i]].nValue = static_cast<int>(static_cast<uint32_t>(counts[i]));
    }
    for (int k = 0; k < p.gcAnalogIn.GetSize(); ++k) {
        if (p.gcAnalogIn[k].bInitOK != 1) continue;
        double v = 0.0;
        if (calls.AnalogIn_Read_Value(k, &v) == 1) p.gcAnalogIn[k].fValue = v;
    }
    if (live) live->Unlock();
    m_pDlg->SetLocalTimer(0, m_nTimerMs, this);
}

// ---- close and save ----

int CMechine_EasyTrim::OnParameterDlgClose(int, HWND dlg) {
    if (Running(m_pSeekOriginDlg) && dlg == m_pSeekOriginDlg->m_hWnd) {
        // The homing window: its origin-input choice counts however it closes.
        CParameterInOutDlg& d = *m_pSeekOriginDlg;
        // Position [0][0] is the origin-input dropdown, because SeekOriginSetup adds it first in
        // column 0. A control placed before it there would be read in its stead.
        m_nOriginInput = d.GetIntIndexDataFromComboBoxCtrl(d.GetRows()[0][0]);
        return 1;
    }
    TakeRows(m_pDlg);
    if (CurAxisValid()) m_cParam.gcAxis[m_nCurAxis] = m_cCurAxis;
    // Cleared before the save, so the written profile no longer asks for the tuning row and the
    // next build leaves it out. This also holds for the save button, id 14, which comes through
    // here.
    m_cParam.bSearchMotorParam = 0;
    for (;;) {
        // Returning 1 lets the window close and 0 keeps it open. Try Again repeats the save,
        // Continue returns to the window with the edits, and Cancel closes with the edits in
        // memory but not in the file.
        if (m_cParam.Save_Profile(m_strProfilePath) == 1) return 1;
        const int answer = CMyStringW(u"保存设置失败 , 请确认文件可以被写入 .").Message_Box(kCancelTryContinue);
        if (answer == kContinue) return 0;
        if (answer != kTryAgain) return 1;
    }
}
