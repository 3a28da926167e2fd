// PWM on outputs as controller loops: every switching point is planned from
// the loop's start time, waited for until it lies less than one period
// ahead, and handed to the register-form timed change with the time left.
#include <algorithm>

#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/controller_jmp.h"
#include "axisplus/program/controller_stack.h"
#include "axisplus/program/extend_cmd.h"
#include "basekit/containers/mysort.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace X = ZR_Controller_Extend_Cmd;

namespace {

constexpr int kMinBackJmpWindow = 200;
constexpr int kBackJmpMargin = 20;
// Upper bound of one switching point of the multi-phase body: its offset,
// the due wait and the register-form change.
constexpr int kMaxPointLength = 24;

}  // namespace

int ZR_VovoziVuzodoverExtend_Client_Internal::PWM_WaitLead(int iThread, int nTargetReg, int nRemainReg,
                                                           double fPeriod_ms) {
    CAxisLinkPort& port = AxisLinkPort();
    ZR_Controller_Stack s(iThread, 1);
    const int x = s[0];
    int count = 0;
    ZR_Controller_Jmp loop;
    count += loop.WHILE(iThread);
    port.GET_TIME(iThread, x);
    port.SUB_R_R(iThread, nTargetReg, x, nRemainReg);
    port.CMPL_R_C(iThread, nRemainReg, x, fPeriod_ms);
    count += 3;
    ZR_Controller_Jmp near;
    count += near.IF_EQUAL(iThread, x, 1.0);
    count += loop.BREAK();
    count += near.END_IF();
    port.TILLTIME(iThread, 1);
    ++count;
    count += loop.END_WHILE();
    return count;
}

void ZR_VovoziVuzodoverExtend_Client_Internal::TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_PWM(int iThread, int nOutIoID,
                                                                                     double fOnTime_ms,
                                                                                     double fOffTime_ms, int nCount) {
    MY_ASSERT(fOnTime_ms >= 0, u"TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_PWM: negative on time");
    MY_ASSERT(fOffTime_ms >= 0, u"TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_PWM: negative off time");
    MY_ASSERT(nCount >= 0, u"TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_PWM: negative count");
    ZR_Controller_Stack s(iThread, 3);
    const int on = s[0], off = s[1], cnt = s[2];
    CAxisLinkPort& port = AxisLinkPort();
    port.USE_LOCAL_REG(iThread);
    port.SET_REG_VAL(iThread, on, fOnTime_ms);
    port.SET_REG_VAL(iThread, off, fOffTime_ms);
    port.SET_REG_VAL(iThread, cnt, static_cast<double>(nCount));
    TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_PWM_R(iThread, nOutIoID, on, off, cnt);
}

void ZR_VovoziVuzodoverExtend_Client_Internal::TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_PWM_R(int iThread, int nOutIoID,
                                                                                       int iOnTimeReg,
                                                                                       int iOffTimeReg,
                                                                                       int iCountReg) {
    MY_ASSERT(iOnTimeReg >= 0 && iOffTimeReg >= 0 && iCountReg >= 0,
              u"TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_PWM_R: negative register number");
    ZR_Controller_Stack s(iThread, 7);
    const int T = s[0], R = s[1], zero = s[2], one = s[3], t0 = s[4], L = s[5], K = s[6];
    X::CLock_AtomThreadIns section(iThread);
    Update_Prop();
    const double period_ms = Get_Controller_Time_Sec_Per_Tick() * 1000.0;
    SetBackJmpInsSize_Ex(iThread, kMinBackJmpWindow);
    CAxisLinkPort& port = AxisLinkPort();
    port.USE_LOCAL_REG(iThread);
    port.GET_TIME(iThread, t0);
    port.SET_REG_VAL(iThread, zero, 0.0);
    port.SET_REG_VAL(iThread, one, 1.0);
    port.ADD_R_R(iThread, iOnTimeReg, iOffTimeReg, L);
    port.SET_REG_VAL(iThread, K, 0.0);
    ZR_Controller_Jmp loop;
    int body = loop.FOR_WHILE(iThread, K, iCountReg);
    port.MUL_R_R(iThread, L, K, T);
    port.ADD_R_R(iThread, T, t0, T);
    body += 2;
    body += PWM_WaitLead(iThread, T, R, period_ms);
    const long long before = Get_Thread_Ins_AllCount(iThread);
    DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_R(iThread, nOutIoID, R, one);
    port.ADD_R_R(iThread, T, iOnTimeReg, T);
    ++body;
    body += PWM_WaitLead(iThread, T, R, period_ms);
    DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_R(iThread, nOutIoID, R, zero);
    body += static_cast<int>(Get_Thread_Ins_AllCount(iThread) - before);
    // The loop's back jump spans the whole body.
    if (body + kBackJmpMargin > kMinBackJmpWindow) SetBackJmpInsSize_Ex(iThread, body + kBackJmpMargin);
    loop.END_WHILE();
}

void ZR_VovoziVuzodoverExtend_Client_Internal::TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_MultiPhase_PWM(
    int iThread, double fBaseTime_ms, CMyArray<int> gnOutIoID, CMyArray<double> gfOnOffset,
    CMyArray<double> gfOnWidth, int nPeriodCount) {
    MY_ASSERT(fBaseTime_ms > 0, u"TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_MultiPhase_PWM: the base period must be above 0");
    const int n = gnOutIoID.GetSize();
    MY_ASSERT(gfOnOffset.GetSize() == n && gfOnWidth.GetSize() == n, u"TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_MultiPhase_PWM: lists of different lengths");
    MY_ASSERT(nPeriodCount >= 0, u"TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_MultiPhase_PWM: negative period count");
    for (int i = 0; i < n; ++i) {
        MY_ASSERT(gfOnOffset[i] >= 0, u"TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_MultiPhase_PWM: negative offset");
        MY_ASSERT(gfOnWidth[i] > 0, u"TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_MultiPhase_PWM: the width must be above 0");
        MY_ASSERT(gfOnOffset[i] + gfOnWidth[i] <= fBaseTime_ms, u"TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_MultiPhase_PWM: offset plus width beyond the base period");
    }
    // Switch-ons first, then switch-offs, sorted stably by their time.
    CMyArray<double> times;
    for (int i = 0; i < n; ++i) times.Add(gfOnOffset[i]);
    for (int i = 0; i < n; ++i) times.Add(gfOnOffset[i] + gfOnWidth[i]);
    CMyArray<int> order;
    times.SortIndex(order);

    ZR_Controller_Stack s(iThread, 8);
    const int T = s[0], R = s[1], zero = s[2], one = s[3], t0 = s[4], L = s[5], K = s[6], N = s[7];
    ZR_Controller_Stack sS(iThread, 1);
    const int S = sS[0];
    X::CLock_AtomThreadIns section(iThread);
    Update_Prop();
    const double period_ms = Get_Controller_Time_Sec_Per_Tick() * 1000.0;
    // The body grows with the events: the window covers it (and once more
    // below, from the count of what was appended).
    const int estimate = 2 + 2 * n * kMaxPointLength + kBackJmpMargin;
    SetBackJmpInsSize_Ex(iThread, std::max(kMinBackJmpWindow, estimate));
    CAxisLinkPort& port = AxisLinkPort();
    port.USE_LOCAL_REG(iThread);
    port.GET_TIME(iThread, t0);
    port.SET_REG_VAL(iThread, zero, 0.0);
    port.SET_REG_VAL(iThread, one, 1.0);
    port.SET_REG_VAL(iThread, L, fBaseTime_ms);
    port.SET_REG_VAL(iThread, K, 0.0);
    port.SET_REG_VAL(iThread, N, static_cast<double>(nPeriodCount));
    ZR_Controller_Jmp loop;
    int body = loop.FOR_WHILE(iThread, K, N);
    port.MUL_R_R(iThread, L, K, S);
    port.ADD_R_R(iThread, S, t0, S);
    body += 2;
    const long long before = Get_Thread_Ins_AllCount(iThread);
    for (int j = 0; j < 2 * n; ++j) {
        const int e = order[j];
        const int output = gnOutIoID[e % n];
        port.ADD_R_C(iThread, S, T, times[j]);
        ++body;
        body += PWM_WaitLead(iThread, T, R, period_ms);
        DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_R(iThread, output, R, e < n ? one : zero);
    }
    body += static_cast<int>(Get_Thread_Ins_AllCount(iThread) - before);
    if (body + kBackJmpMargin > std::max(kMinBackJmpWindow, estimate))
        SetBackJmpInsSize_Ex(iThread, body + kBackJmpMargin);
    loop.END_WHILE();
}
