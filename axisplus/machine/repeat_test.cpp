// The reciprocating motion of the machine set-up tool.
#include "axisplus/machine/mechine_easytrim.h"
#include "axisplus/machine/tuning_calls.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/controller_jmp.h"
#include "axisplus/program/extend_cmd.h"
#include "basekit/dialogs/parameterinoutdlg.h"
#include "platform/win/msgbox.h"

// Returns 1 once the loop is appended, without waiting for any motion, and 0 for each refusal. The
// refusals all come before the first command, so they append nothing.
int CMechine_EasyTrim::DoRepeatGo() {
    if (m_nCurAxis < 0 || m_nCurAxis >= m_cParam.gcAxis.GetSize()) return 0;
    tAxis_Prop L = m_cCurAxis;  // the positions entered stay out of the profile
    double fStopSeconds = 1.0;
    CParameterInOutDlg dlg;
    dlg.SetCaptionName((L.strName + u" 往复运动").GetBuffer());
    dlg.AddDataEdit(u"最小位置", 0, 7, L.fMinPos, 16, 1, 0, nullptr);
    dlg.AddDataEdit(u"最大位置", 0, 7, L.fMaxPos, 16, 1, 0, nullptr);
    dlg.AddDataEdit(u"停止时间(秒)", 0, 7, fStopSeconds, 16, 1, 0, nullptr);
    if (dlg.DoParameterDlg(0, 0, 1.0f, 1, nullptr, nullptr, 1) != 1) return 0;

    // The axis index doubles as the thread number, while the commands name the master axis: index
    // 1 with master axis 8 gives SGO(1,8,20).
    const int T = m_nCurAxis;
    int count = 0;
    if (ZR_Controller_Extend_Cmd::Check_Thread_Idle(T, count) != 1) return 0;
    if (count > 0) {
        if (AfxMessageBox(u"当前线程存在指令 , 清除旧指令并运行往复运动 ?", MB_RETRYCANCEL) != IDRETRY) return 0;
        CMyArray<int> threads, axes;
        threads.Add(T);
        axes.Add(L.nMaster_Axis);
        // The old program must be gone before the loop is appended behind it.
        if (TuningCalls().General_Stop(threads, axes) != 1) return 0;
    }
    CAxisLinkPort& port = AxisLinkPort();
    const int axis = L.nMaster_Axis;
    const int wait = static_cast<int>(fStopSeconds * 1000);
    port.SetBackJmpInsSize(T, 100);
    port.SET_MAX_VEL(T, axis, L.fMaxVel);
    port.SET_MAX_ACC(T, axis, L.fAcc);
    port.SET_MAX_JERK(T, axis, L.fJerk);
    ZR_Controller_Jmp loop;
    loop.WHILE(T);
    port.SGO(T, axis, L.fMaxPos);
    // The stop comes before the timed wait, so the pause counts from standstill and not from the
    // start of the move.
    port.TILLSTOP(T, axis);
    port.TILLTIME(T, wait);
    port.SGO(T, axis, L.fMinPos);
    port.TILLSTOP(T, axis);
    port.TILLTIME(T, wait);
    // Jumps back to the label with no way out, so the motion repeats until the thread is stopped
    // from outside.
    loop.END_WHILE();
    return 1;
}
