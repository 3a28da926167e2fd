// The motor-parameter search and the axis-delay search of the machine
// set-up tool.
#include <algorithm>
#include <cmath>

#include "axisplus/engine/buffersync.h"
#include "axisplus/engine/encoder_work.h"
#include "axisplus/engine/precise_work.h"
#include "axisplus/engine/state_work.h"
#include "axisplus/machine/mechine_easytrim.h"
#include "axisplus/machine/tuning_calls.h"
#include "axisplus/math/stepsearch.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/controller_jmp.h"
#include "axisplus/program/controller_stack.h"
#include "basekit/dialogs/parameterinoutdlg.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"

namespace ex = ZR_Extend_Work;

CTuningCalls RealTuningCalls() {
    CTuningCalls c;
    c.Refresh_Buffer = [](int ms) { return ex::Refresh_Buffer(ms); };
    // The position starts as NAN, so a call that reports 1 without writing a number still counts
    // as a failed read. pos is written only on success; after a 0 the caller's variable is as it
    // was.
    c.Get_Cur_Axis_Pos = [](int axis, double& pos) {
        double p = NAN;
        if (ex::Get_Cur_Axis_Pos(axis, &p) != 1 || !std::isfinite(p)) return 0;
        pos = p;
        return 1;
    };
    c.Toggle_Output = [](int t, int out, double ms) { ex::DIGITOUT_PRECIOUTTRIG_TOGGLE_OUTPUT_IO(t, out, ms); };
    // The local copies give GetData() non-const arrays to work on.
    c.General_Stop = [](const CMyArray<int>& threads, const CMyArray<int>& axes) {
        CMyArray<int> t = threads, a = axes;
        return ex::General_Stop(t.GetSize(), t.GetData(), a.GetSize(), a.GetData(), 0, nullptr, nullptr);
    };
    // Results other than 1 are folded into 0, the only failure value the table promises. Unlike
    // the position read, v goes straight to the call, so use it only after a 1.
    c.Encoder_Read = [](int n, int64_t& v) { return ex::Encoder_Read_Value(n, &v) == 1 ? 1 : 0; };
    c.SetConnectServerTimeOutAction = [](const CMyArray<int>& th, const CMyArray<int>& ax, const CMyArray<int>& out,
                                         const CMyArray<int>& st) {
        CMyArray<int> t = th, a = ax, o = out, s = st;
        return ex::SetConnectServerTimeOutAction(t.GetSize(), t.GetData(), a.GetSize(), a.GetData(), o.GetSize(),
                                                 o.GetData(), s.GetData());
    };
    c.SetCurIoOutput = [](int out, int v) { return ex::DigitOut_PreciousTrig_SetCurIoOutput(out, v); };
    c.Generate_PWM = [](int t, int out, double hi, double lo, int n) {
        ex::TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_PWM(t, out, hi, lo, n);
    };
    c.Encoder_Clear_TrigOutput = [](int n) { return ex::Encoder_Clear_TrigOutput(n); };
    c.Encoder_Set_TrigOutput = [](int n, int mode, int64_t first, double inc, int count, int target, int out,
                                  double ms) {
        return ex::Encoder_Set_TrigOutput(n, mode, first, inc, count, target, out, ms);
    };
    c.Encoder_PendingCount = [](int n, int& v) { return ex::Encoder_Get_TrigOutput_PendingCount(n, &v); };
    c.Encoder_DoneCount = [](int n, int& v) { return ex::Encoder_Get_TrigOutput_DoneCount(n, &v); };
    // This entry goes to the profile object and not to an exported function, so it sends the
    // delays that object holds at the time of the call.
    c.Refresh_Axis_Follow = [](int t, int bMap) { return MechineEasyTrim().Refresh_Axis_Follow(t, bMap); };
    return c;
}

bool Alive(CParameterInOutDlg& dlg) { return dlg.BeParameterDlgValidate() == 1 && dlg.beCurDlgCreate() == 1; }

// The table is built at the first call and handed out by reference, so a caller can replace single
// entries. Replacing them is not locked.
CTuningCalls& TuningCalls() {
    static CTuningCalls calls = RealTuningCalls();
    return calls;
}

namespace {

// Stands for the two limits after the path speed in the interpolation call: a finite number, so
// ordinary arithmetic on it still works.
constexpr double kNoLimit = 1e9;

enum class SearchKind { Vel, Acc, Jerk };

void Box(const char16_t* text) { AfxMessageBox(text, MB_OK); }

// The shared loop of the three searches.
void RunSearch(CMechine_EasyTrim& t, int iAxis, SearchKind kind) {
    // The search works on the axis copy m_cCurAxis. The trial limits that are not searched come
    // from it too, and only the accepted end value is written back through target.
    CMechine_EasyTrim::tAxis_Prop& a = t.m_cCurAxis;
    double& target = kind == SearchKind::Vel ? a.fMaxVel : kind == SearchKind::Acc ? a.fAcc : a.fJerk;
    C_StepSearch s;
    // The first step is as large as the value, so the first rise doubles it: 50 becomes 100.
    s.fValue = s.fStep = target;
    int k = 0;
    // A failed homing leaves before anything has moved or changed.
    if (t.Search_Home(iAxis) != 1) return;
    const char16_t* format = kind == SearchKind::Vel   ? u"当前运动速度 %f ( Δ %f ) 正常 ?"
                             : kind == SearchKind::Acc ? u"当前运动加速度 %f ( Δ %f ) 正常 ?"
                                                       : u"当前运动加加速度 %f ( Δ %f ) 正常 ?";
    for (;;) {
        double vel = 0, acc = 0, jerk = 0;
        switch (kind) {
            case SearchKind::Vel:
                vel = s.fValue;
                // The factor 1.5 lets the trial reach its velocity within the travel: for 50 over
                // 100 it gives 37.5, and speeding up then takes 50 * 50 / (2 * 37.5) = 33.3, a
                // third of the travel. The travel must be greater than 0.
                acc = vel * vel / (a.fMaxPos - a.fMinPos) * 1.5;
                // With this ratio the acceleration builds up in 1/10000 of a time unit, so the
                // jerk hardly shapes the velocity trial.
                jerk = acc * 10000;
                break;
            case SearchKind::Acc:
                vel = a.fMaxVel;
                acc = s.fValue;
                // A ramp that just touches the acceleration before the velocity limit needs a jerk
                // of acc * acc / vel. Half as much again makes sure the tested value is reached:
                // 400 at 50 gives 4800.
                jerk = acc * acc / a.fMaxVel * 1.5;
                break;
            case SearchKind::Jerk:
                vel = a.fMaxVel;
                acc = a.fAcc;
                jerk = s.fValue;
                break;
        }
        // A trial that could not be carried out ends the search without a result; target keeps its
        // old value.
        if (t.Search_TestMove(iAxis, vel, acc, jerk) != 1) return;
        CString question;
        // The step is shown as a fraction of the value: 50 of 100 reads 0.5, 25 of 75 reads 0.333.
        question.Format(format, s.fValue, s.fStep / s.fValue);
        const int answer = AfxMessageBox(question.GetString(), MB_YESNOCANCEL);
        // Cancel is the regular way to finish: the value on show goes on to the last question as
        // the result.
        if (answer == IDCANCEL) break;
        if (answer == IDYES) {
            if (++k == 2) {  // a rise only after two normal runs in a row
                s.Step(1, 1e19);
                k = 0;
            }
            continue;
        }
        s.Step(-1, 0);
        k = 0;
        // After a No the velocity and acceleration searches offer homing again before the next
        // trial; the jerk search goes straight on.
        if (kind != SearchKind::Jerk && t.Search_Home(iAxis) != 1) return;
    }
    // The jerk is taken over whole after a confirmation, while the other two are reduced first.
    if (kind == SearchKind::Jerk) {
        if (AfxMessageBox(u"确认更新参数 ?", MB_OKCANCEL) == IDOK) target = s.fValue;
        return;
    }
    double percent = 70;
    CParameterInOutDlg dlg;
    dlg.AddDataEdit(u"降额百分比", 0, 6, percent, 16, 1, 0, nullptr);
    // With 75 found and 70 % entered the axis copy gets 52.5. Closing the window in another way
    // keeps the old value.
    if (dlg.DoParameterDlg(0, 0, 1.0f, 1, nullptr, nullptr, 1) == 1) target = s.fValue * percent / 100;
}

// Returns null for an index outside the profile, such as the -1 of an unselected axis. The pointer
// leads into gcAxis, so use it only while that array keeps its size.
CMechine_EasyTrim::tAxis_Prop* ProfileAxis(CMechine_EasyTrim& t, int n) {
    if (n < 0 || n >= t.m_cParam.gcAxis.GetSize()) return nullptr;
    return &t.m_cParam.gcAxis[n];
}

}  // namespace

int CMechine_EasyTrim::Search_Home(int iAxis) {
    // The question is whether to go on without homing, so Yes counts as success and only No starts
    // the homing.
    if (AfxMessageBox(u"不寻找原点继续测试 ?", MB_YESNO) != IDNO) return 1;
    tAxis_Prop* a = ProfileAxis(*this, iAxis);
    MY_ASSERT(a != nullptr, u"CMechine_EasyTrim::Search_Home: no such profile axis");
    CAxisLinkPort& port = AxisLinkPort();
    if (a->nClrAlm_Output_ID != -1) {
        // A drive reset first: enable and clear-alarm toggled and back.
        for (int pass = 0; pass < 2; ++pass) {
            // Two passes toggle an output twice, so it ends in the state it started from. An
            // enable output of -1 is left out.
            if (a->nEnable_Output_ID != -1) TuningCalls().Toggle_Output(iAxis, a->nEnable_Output_ID, 0);
            TuningCalls().Toggle_Output(iAxis, a->nClrAlm_Output_ID, 0);
            port.TILLTIME(iAxis, 1000);
        }
    }
    MY_ASSERT(static_cast<bool>(ProfileClientLink().fnSeekOrigin),
              u"CMechine_EasyTrim::Search_Home: no homing program builder is installed");
    // The profile index serves as the thread number as well, so the homing program lines up behind
    // the reset appended above, and the one wait below covers both.
    if (ProfileClientLink().fnSeekOrigin(iAxis, iAxis) != 1) return 0;
    return port.WaitForAllInsFinish(iAxis) == 1 ? 1 : 0;
}

// iAxis gives the thread, while travel and master axis come from m_cCurAxis, so the caller must
// have loaded that copy for the same axis.
int CMechine_EasyTrim::Search_TestMove(int iAxis, double fVel, double fAcc, double fJerk) {
    if (TuningCalls().Refresh_Buffer(1000) != 1) {
        Box(u"刷新缓存超时 .");
        return 0;
    }
    double p = 0;
    if (TuningCalls().Get_Cur_Axis_Pos(iAxis, p) != 1) return 0;
    const tAxis_Prop& a = m_cCurAxis;
    // The minimum plus half the maximum decides the side, as the tool always did.
    const double target = a.fMinPos + a.fMaxPos / 2 > p ? a.fMaxPos : a.fMinPos;
    CAxisLinkPort& port = AxisLinkPort();
    // The limits go to the thread ahead of the move, because its instructions run in the order
    // they were appended.
    port.SET_MAX_VEL(iAxis, a.nMaster_Axis, fVel);
    port.SET_MAX_ACC(iAxis, a.nMaster_Axis, fAcc);
    port.SET_MAX_JERK(iAxis, a.nMaster_Axis, fJerk);
    port.SGO(iAxis, a.nMaster_Axis, target);
    // Holds the thread until the axis stands, so that the wait below ends with the motion and not
    // with its start.
    port.TILLSTOP(iAxis, a.nMaster_Axis);
    return port.WaitForAllInsFinish(iAxis) == 1 ? 1 : 0;
}

void CMechine_EasyTrim::Search_Vel(int iAxis) { RunSearch(*this, iAxis, SearchKind::Vel); }
void CMechine_EasyTrim::Search_Acc(int iAxis) { RunSearch(*this, iAxis, SearchKind::Acc); }
void CMechine_EasyTrim::Search_Jerk(int iAxis) { RunSearch(*this, iAxis, SearchKind::Jerk); }

void CMechine_EasyTrim::Do_SearchParam_Dlg() {
    // The trials build on these settings: the minimum and maximum position are both the ends of
    // the test move and the travel in the velocity formula.
    Box(u"注意 , 搜索前应调试好 寻找原点 , 脉冲系数 , 最小最大位置 .");
    CParameterInOutDlg dlg;
    dlg.AddButton(u"搜索速度参数", 0, 10, 1, 31, this, 1, 1.0f);
    dlg.AddButton(u"搜索加速度参数", 0, 10, 1, 32, this, 1, 1.0f);
    dlg.AddButton(u"搜索加加速度参数", 0, 10, 1, 33, this, 1, 1.0f);
    dlg.DoParameterDlg(0, 0, 1.0f, 1, this, nullptr, 1);
}

void CMechine_EasyTrim::Seek_Delay_Param() {
    m_fDelayStep = 1.0;
    m_fDelayShow = 0;
    m_fDelayMin = 0;
    m_fDelayVel = 1.0;
    m_bDelayRun = 0;
    m_pSeekDelayDlg = CSmartPointer<CParameterInOutDlg, 0>(1);
    CParameterInOutDlg& dlg = *m_pSeekDelayDlg;
    dlg.SetCaptionName(u"搜索轴延迟");
    m_gcDelayAxis.SetArraySize(0);
    // Both entries exist before the rows are made, because the rows edit the entries themselves.
    // The array must not change its size while the window is up.
    m_gcDelayAxis.Add(tDelayAxis());
    m_gcDelayAxis.Add(tDelayAxis());
    const char16_t* names[2] = {u"基准轴", u"调整轴"};
    for (int i = 0; i < 2; ++i) {
        dlg.AddDropdownList(names[i], i, m_fRowWidth, m_pAxisNameList, m_gcDelayAxis[i].nAxis, 1, 0, nullptr);
        dlg.AddDataEdit(u"正负行程", i, m_fRowWidth, m_gcDelayAxis[i].fStroke, 16, 1, 0, nullptr);
    }
    // The lower bound keeps speed and step above 0; the direction of a change comes from the sign
    // of the step count alone.
    dlg.AddDataEditRange(u"速度", 2, m_fRowWidth, m_fDelayVel, 1e-9, 1e9, 16, 1, 0, nullptr);
    dlg.AddDataEditRange(u"调整延迟(ms)", 2, m_fRowWidth, m_fDelayStep, 1e-9, 1e9, 8, 1, 35, this);
    dlg.AddDataDynamicDisp(u"延迟值", 2, m_fRowWidth, 1, this, 100, 36, 1, 1.0f);
    dlg.AddDataEditBool(u"运行", 3, m_fRowWidth, m_bDelayRun, 1, 39, this);
    dlg.AddButton(u"+", 3, m_fRowWidth, 1, 37, this, 1, 1.0f);
    dlg.AddButton(u"-", 3, m_fRowWidth, 1, 38, this, 1, 1.0f);
    const int wheel = m_nWheelMode;
    m_nWheelMode = 2;
    dlg.DoParameterDlg(0, 0, 1.0f, 0, this, nullptr, 1);
    // Closing the window during a run stops it. The flag has to be cleared first: with the flag
    // still 1, a call with 0 steps would start the loop anew.
    if (m_bDelayRun == 1) {
        m_bDelayRun = 0;
        Seek_Delay_Modify(0);
    }
    m_nWheelMode = wheel;
}

// fSteps counts steps of m_fDelayStep and may be negative; 0 only applies the run flag. An
// accepted call first tells the running loop to end, then builds a new one if the flag is still 1.
void CMechine_EasyTrim::Seek_Delay_Modify(double fSteps) {
    MY_ASSERT(m_gcDelayAxis.GetSize() == 2, u"CMechine_EasyTrim::Seek_Delay_Modify: two delay axes expected");
    if (m_gcDelayAxis_Last.GetSize() != 2) {
        m_gcDelayAxis_Last.SetArraySize(0);
        m_gcDelayAxis_Last.Add(tDelayAxis());
        m_gcDelayAxis_Last.Add(tDelayAxis());
    }
    if (!(m_gcDelayAxis[0] == m_gcDelayAxis_Last[0]) || !(m_gcDelayAxis[1] == m_gcDelayAxis_Last[1])) {
        // Stop what the previous pair started.
        CMyArray<int> threads, axes;
        for (int i = 0; i < 2; ++i) {
            const tAxis_Prop* p = ProfileAxis(*this, m_gcDelayAxis_Last[i].nAxis);
            if (p == nullptr) continue;
            threads.Add(m_gcDelayAxis_Last[i].nAxis);
            axes.Add(p->nMaster_Axis);
        }
        if (threads.GetSize() > 0) TuningCalls().General_Stop(threads, axes);
        // Remembered before the new pair is checked, so the old pair is stopped once even when the
        // new one is refused.
        m_gcDelayAxis_Last = m_gcDelayAxis;
    }
    tAxis_Prop* pa[2] = {nullptr, nullptr};
    for (int i = 0; i < 2; ++i) {
        // Both axes are checked before any delay changes, so a refused pair leaves the profile as
        // it was.
        pa[i] = ProfileAxis(*this, m_gcDelayAxis[i].nAxis);
        const char16_t* fault = pa[i] == nullptr              ? u"未选定轴 ."
                                : pa[i]->nBind_VirAxis == -1 ? u"选定轴没有设置绑定虚拟轴 ."
                                                             : nullptr;
        if (fault != nullptr) {
            Box(fault);
            m_bDelayRun = 0;
            return;
        }
    }
    if (m_gcDelayAxis[0].nAxis == m_gcDelayAxis[1].nAxis) {
        Box(u"选了相同的轴 .");
        m_bDelayRun = 0;
        return;
    }
    tAxis_Prop& R = *pa[0];
    tAxis_Prop& J = *pa[1];
    const double d = fSteps * m_fDelayStep;
    // With delays 3, 0, 5 and a change of -2 the adjusted axis falls to -2. Taking -2 off all
    // three gives 5, 0, 7, and the differences change only by the wanted 2.
    J.fDelayMs += d;
    // No delay may fall below 0: a shift below 0 moves every other axis up.
    m_fDelayMin = std::min(m_fDelayMin, J.fDelayMs);
    double lo = 1e300, hi = -1e300;
    for (int i = 0; i < m_cParam.gcAxis.GetSize(); ++i) {
        tAxis_Prop& a = m_cParam.gcAxis[i];
        if (a.nBind_VirAxis < 0) continue;
        a.fDelayMs -= m_fDelayMin;
        lo = std::min(lo, a.fDelayMs);
        hi = std::max(hi, a.fDelayMs);
    }
    // A lowest delay above 0 is kept for the next call, which takes it off again: after 5, 2, 7 a
    // call with 0 steps gives 3, 0, 5.
    m_fDelayMin = lo;
    m_fDelayShow = J.fDelayMs - R.fDelayMs;

    CMyArray<double> low, high, start, vel, acc, jerk;
    CMyArray<int> axes, flags;
    for (int i = 0; i < 2; ++i) {
        tDelayAxis& e = m_gcDelayAxis[i];
        const tAxis_Prop& a = *pa[i];
        // Start points are read only when a run is started. A call from plus or minus finds the
        // axes possibly in mid-travel and keeps the stored points.
        if (d == 0 && m_bDelayRun == 1) {
            double p = 0;
            if (TuningCalls().Get_Cur_Axis_Pos(a.nMaster_Axis, p) != 1) {
                // No program is started from a start point that was not read.
                Box(u"读取轴当前位置失败 , 延迟测试没有启动 .");
                m_bDelayRun = 0;
                ZR_Controller_Stack G(m_gcDelayAxis[0].nAxis);
                double zero = 0.0;
                // Clearing the register here also ends a loop that an earlier call left running.
                AxisLinkPort().WriteControlerRegVal(m_gcDelayAxis[0].nAxis, G, G, &zero);
                return;
            }
            e.fStartPos = p;
        }
        low.Add(e.fStartPos - e.fStroke);
        high.Add(e.fStartPos + e.fStroke);
        start.Add(e.fStartPos);
        vel.Add(a.fMaxVel);
        acc.Add(a.fAcc);
        jerk.Add(a.fJerk);
        axes.Add(a.nMaster_Axis);
        flags.Add(1);
    }
    CAxisLinkPort& port = AxisLinkPort();
    const int T = m_gcDelayAxis[0].nAxis;
    // G must name the same register in successive calls on a thread, because a later call stops
    // the earlier loop through it.
    ZR_Controller_Stack G(T);
    double value = 0.0;
    port.WriteControlerRegVal(T, G, G, &value);  // a running test ends at its next cycle
    // Without a run the new delays stay in the profile and are not sent.
    if (m_bDelayRun == 0) return;
    // The old loop first brings its axes back to their start points; only then are the new delays
    // sent.
    port.WaitForAllInsFinish(T);
    TuningCalls().Refresh_Axis_Follow(T, 0);
    // The largest delay plus 10 ms, cut to whole milliseconds, gives the most delayed axis time to
    // finish.
    const int settle = static_cast<int>(hi + 10);
    port.TILLTIME(T, settle);
    port.WaitForAllInsFinish(T);
    port.SetBackJmpInsSize(T, 100);
    auto go = [&](CMyArray<double>& points) {
        port.TILL_INTERPOLATION_S(T, points.GetData(), axes.GetData(), 2, 1, vel.GetData(), acc.GetData(),
                                  jerk.GetData(), flags.GetData(), m_fDelayVel, kNoLimit, kNoLimit, 0);
    };
    port.USE_LOCAL_REG(T);
    // A gate of three instructions: with G at 1 the jump of 3 passes it, otherwise the thread
    // waits 1 ms and goes back 2 to the test. An instruction added in here changes both offsets.
    port.CONDITION_JMP(T, G, 1.0, 3);
    port.TILLTIME(T, 1);
    port.JMP(T, -2);
    {
        ZR_Controller_Jmp loop;
        loop.WHILE(T);
        {
            ZR_Controller_Jmp stop;
            // G is tested once per cycle, so a stop takes effect after the low and high moves are
            // done, and the axes then return to the start points.
            stop.IF_NOT_EQUAL(T, G, 1.0);
            loop.BREAK();
            stop.END_IF();
        }
        go(low);
        port.TILLTIME(T, 1);
        go(high);
        port.TILLTIME(T, 1);
        loop.END_WHILE();
    }
    go(start);
    port.TILLTIME(T, settle);
    // Opens the gate last, when the whole program has been appended, so the thread cannot run into
    // an unfinished loop.
    value = 1.0;
    port.WriteControlerRegVal(T, G, G, &value);
}
