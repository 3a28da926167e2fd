// The controller program of a planned curve: the start piece (move to the
// start point, pre-start triggers, lead-in), one piece per speed group and
// the end piece, for a main thread that moves the axes and a trigger thread
// that carries out the triggers.
//
// The two threads meet only through local registers of the trigger thread:
// 6012 holds the generation of the main program's piece now running (the
// main thread publishes it right before the piece's motion), 6011 the
// current mark, and pieces with a tick clock a clock register that the main
// thread counts up once per tick. Each trigger gets one wait loop on the
// trigger thread: it waits while the published generation is older than its
// piece, then while its piece runs until the piece's clock reaches its
// threshold, and acts at once when the main thread has already left the
// piece. Every check of a trigger's action runs before anything of the
// trigger thread is emitted, so a refused trigger never leaves a loop open.
#include <algorithm>
#include <cmath>
#include <optional>
#include <limits>
#include <vector>

#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "axisplus/coordconv/convertorpool.h"
#include "axisplus/coordconv/outline_slot_lock.h"
#include "axisplus/curve/curveedit2.h"
#include "axisplus/curve/curveedit2_program.h"
#include "axisplus/curve/curvegeneration.h"
#include "axisplus/curve/curveoption.h"
#include "axisplus/engine/tickcache.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/frame/callscope.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/controller_jmp.h"
#include "axisplus/program/controller_stack.h"
#include "basekit/hooks/vcdumpmessage.h"

// ---- the services ----

namespace {

std::atomic<CCurve2ProgramServices*> g_pInstalledServices{nullptr};

}  // namespace

CCurve2ProgramServices::~CCurve2ProgramServices() = default;

int CCurve2ProgramServices::SetBackJmpInsSize_Ex(int iThread, int nSize) {
    CLockImpUse scope(u"ZR_Controler_Extend::SetBackJmpInsSize_Ex");
    return g_pZRExtendEngine.load()->SetBackJmpInsSize_Ex(iThread, nSize);
}

int CCurve2ProgramServices::Set_Thread_Ins_Max(int iThread, int nMax) {
    CLockImpUse scope(u"ZR_Controler_Extend::Set_Thread_Ins_Max");
    return g_pZRExtendEngine.load()->Set_Thread_Ins_Max(iThread, nMax);
}

double CCurve2ProgramServices::DigitOut_PreciousTrig_Get_Sync_Time(int nOutIoID) {
    CLockImpUse scope(u"ZR_Controler_Extend::DigitOut_PreciousTrig_Get_Sync_Time");
    return g_pZRExtendEngine.load()->DigitOut_PreciousTrig_Get_Sync_Time(nOutIoID);
}

void CCurve2ProgramServices::DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(int iThread, int nOutIoID, double fDelay_ms,
                                                                 int bVal) {
    CLockImpUse scope(u"ZR_Controler_Extend::DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO");
    g_pZRExtendEngine.load()->DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(iThread, nOutIoID, fDelay_ms, bVal);
}

void CCurve2ProgramServices::DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_PULSE(int iThread, int nOutIoID, double fDelay_ms,
                                                                       int bVal, double fWidth_ms) {
    if (fWidth_ms == 0.0) return;
    CLockImpUse scope(u"ZR_Controler_Extend::DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_PULSE");
    g_pZRExtendEngine.load()->DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_PULSE(iThread, nOutIoID, fDelay_ms, bVal,
                                                                        fWidth_ms);
}

void CCurve2ProgramServices::SGO_INCREASE(int iThread, int nAxisID, double fDistance) {
    // From the end of the axis's last move, as a move by distance does; the
    // thread is in local-register mode.
    CAxisLinkPort& port = AxisLinkPort();
    ZR_Controller_Stack s(iThread);
    const int R = s;
    port.GET_AXIS_END_POS(iThread, nAxisID, R);
    port.ADD_R_C(iThread, R, R, fDistance);
    port.SGO_R(iThread, nAxisID, R);
}

CCurve2ProgramServices& Curve2ProgramServices() {
    static CCurve2ProgramServices s_cEngineServices;
    CCurve2ProgramServices* p = g_pInstalledServices.load();
    return p ? *p : s_cEngineServices;
}

CCurve2ProgramServicesScope::CCurve2ProgramServicesScope(CCurve2ProgramServices& services)
    : m_pPrevious(g_pInstalledServices.exchange(&services)) {}

CCurve2ProgramServicesScope::~CCurve2ProgramServicesScope() { g_pInstalledServices.store(m_pPrevious); }

void Curve2Program_TrigAxisMove(int iThread, int nAxisID, double fVel, double fAcc, double fJerk, double fTarget,
                                int bIncrease) {
    CAxisLinkPort& port = AxisLinkPort();
    port.SET_MAX_VEL(iThread, nAxisID, fVel);
    port.SET_MAX_ACC(iThread, nAxisID, fAcc);
    port.SET_MAX_JERK(iThread, nAxisID, fJerk);
    if (bIncrease)
        Curve2ProgramServices().SGO_INCREASE(iThread, nAxisID, fTarget);
    else
        port.SGO(iThread, nAxisID, fTarget);
}

// ---- the shared steps ----

namespace {

using C_Cmd = CCurveEdit_2::C_Cmd;
using CTrig_Info = CCurveEdit_2::CTrig_Info;

constexpr int kRegBase = 6010;
constexpr int kMarkReg = kRegBase + 1;        // 6011 of the trigger thread
constexpr int kGenerationReg = kRegBase + 2;  // 6012 of the trigger thread
constexpr int kBackJmpWindow = 20;
constexpr double kStandTolerance = 1e-9;
constexpr double kNoLimit = 1e9;

int TakeGeneration() { return g_nCurveProgramGeneration.fetch_add(1); }

// The checks of the trigger's action; the sync time of an output level (0
// for the other kinds). A refused action is the report.
double CheckTrigAction(const CTrig_Info& t) {
    switch (t.m_nAttr) {
        case 0:
        case 6:
            return 0.0;
        case 1: {
            MY_ASSERT(t.m_nTarget >= 0, u"trigger output below 0");
            const double s = Curve2ProgramServices().DigitOut_PreciousTrig_Get_Sync_Time(t.m_nTarget);
            MY_ASSERT(t.m_fDelay * 1000 + s >= 0, u"trigger output delay plus sync time below 0");
            return s;
        }
        case 2:
        case 5:
            MY_ASSERT(t.m_nTarget >= 0, u"trigger target below 0");
            return 0.0;
        case 3:
        case 4:
            MY_ASSERT(t.m_nTarget >= 0, u"trigger axis below 0");
            MY_ASSERT(t.m_gfSpeed.GetSize() == 3, u"trigger axis move needs velocity, acceleration and jerk");
            for (int i = 0; i < 3; ++i) MY_ASSERT(t.m_gfSpeed[i] > 0, u"trigger axis move limit not above 0");
            return 0.0;
        default:
            MY_ASSERT(false, u"trigger kind without an action");
            return 0.0;
    }
}

// The sync times of the list, every action checked.
std::vector<double> CheckTrigActions(const CMyArray<CTrig_Info>& trigs) {
    std::vector<double> sync;
    for (int i = 0; i < trigs.GetSize(); ++i) sync.push_back(CheckTrigAction(trigs[i]));
    return sync;
}

bool AnyRegisterSet(const CMyArray<CTrig_Info>& trigs) {
    for (int i = 0; i < trigs.GetSize(); ++i)
        if (trigs[i].m_nAttr == 6) return true;
    return false;
}

void EmitTrigAction(int iTrig, const CTrig_Info& t, double sync, int X) {
    CAxisLinkPort& port = AxisLinkPort();
    CCurve2ProgramServices& services = Curve2ProgramServices();
    switch (t.m_nAttr) {
        case 0:
            port.SET_REG_VAL(iTrig, kMarkReg, t.m_nVal);
            break;
        case 1:
            services.DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(iTrig, t.m_nTarget, t.m_fDelay * 1000 + sync, t.m_nVal);
            break;
        case 2:
            services.DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_PULSE(iTrig, t.m_nTarget, t.m_fDelay * 1000, t.m_nVal,
                                                               t.m_fVal * 1000);
            break;
        case 3:
        case 4:
            Curve2Program_TrigAxisMove(iTrig, t.m_nTarget, t.m_gfSpeed[0], t.m_gfSpeed[1], t.m_gfSpeed[2], t.m_fVal,
                                       t.m_nAttr == 4);
            break;
        case 5:
            port.STOP_S(iTrig, t.m_nTarget);
            break;
        case 6:
            MY_ASSERT(X >= 0);
            port.SET_REG_VAL(iTrig, X, t.m_fVal);
            port.SET_REG_VAL_R(iTrig, X, t.m_nTarget, t.m_nVal);
            break;
        default:
            MY_ASSERT(false, u"trigger kind without an action");
    }
}

// The clock a trigger's loop tests once its piece runs.
enum class Clock {
    kTick,   // the clock register, counted by the main thread's tick clock
    kGroup,  // the line time run so far of the main thread's interpolation
    kNone,   // no test: the trigger acts once the main thread has left its piece
};

// The wait loop of one trigger for generation g, followed by its action.
void EmitTrigLoop(int iMain, int iTrig, int g, Clock clock, int nClockReg, double threshold, const CTrig_Info& t,
                  double sync, int X) {
    CAxisLinkPort& port = AxisLinkPort();
    ZR_Controller_Stack hs(iTrig);
    const int h = hs;
    ZR_Controller_Jmp loop;
    loop.WHILE(iTrig);
    // A trigger of a wait group belongs to the wait's end: it waits until
    // the main thread has gone past the wait (a later generation).
    port.CMPL_R_C(iTrig, kGenerationReg, h, clock == Clock::kNone ? g + 1 : g);
    {
        ZR_Controller_Jmp older;
        older.IF_NOT_EQUAL(iTrig, h, 0);
        port.TILLTIME(iTrig, 1);
        loop.CONTINUE();
        older.END_IF();
    }
    if (clock != Clock::kNone) {
        std::optional<ZR_Controller_Stack> rs;
        int nClock = nClockReg;
        if (clock == Clock::kGroup) {
            rs.emplace(iTrig, 5);
            ZR_Controller_Stack& r = *rs;
            port.GET_CUR_INTERPOLATION_POS_AND_TIME(iTrig, iMain, r[0], r[1], r[2], r[3], r[4]);
            nClock = r[1];
        }
        ZR_Controller_Jmp current;
        current.IF_EQUAL(iTrig, kGenerationReg, g);
        port.CMPHE_R_C(iTrig, nClock, h, threshold);
        {
            ZR_Controller_Jmp early;
            early.IF_NOT_EQUAL(iTrig, h, 1);
            port.TILLTIME(iTrig, 1);
            loop.CONTINUE();
            early.END_IF();
        }
        current.END_IF();
    }
    EmitTrigAction(iTrig, t, sync, X);
    loop.BREAK();
    loop.END_WHILE();
}

// The loops of every trigger of the list on the trigger thread, after
// USE_LOCAL_REG; kind-6 triggers share one temporary.
void EmitTrigLoops(int iMain, int iTrig, int g, Clock clock, int nClockReg, const CMyArray<CTrig_Info>& trigs,
                   const std::vector<double>& sync, double fSecPerTick) {
    AxisLinkPort().USE_LOCAL_REG(iTrig);
    std::optional<ZR_Controller_Stack> xs;
    if (AnyRegisterSet(trigs)) xs.emplace(iTrig);
    const int X = xs ? static_cast<int>(*xs) : -1;
    for (int i = 0; i < trigs.GetSize(); ++i) {
        const CTrig_Info& t = trigs[i];
        const double threshold =
            clock == Clock::kGroup ? t.m_fWaitLineTime - 1e-9 : t.m_fWaitLineTime / fSecPerTick;
        EmitTrigLoop(iMain, iTrig, g, clock, nClockReg, threshold, t, sync[i], X);
    }
}

// Publishes generation g to register 6012 of the trigger thread.
void EmitPublish(int iMain, int iTrig, int g) {
    CAxisLinkPort& port = AxisLinkPort();
    ZR_Controller_Stack ts(iMain);
    const int T = ts;
    port.SET_REG_VAL(iMain, T, g);
    port.SET_REG_VAL_R(iMain, T, iTrig, kGenerationReg);
}

// The pass count of a tick clock running for fSpan seconds is an int on the
// controller: a span of more ticks is refused before anything is emitted,
// rather than wrapping round to a count below one pass.
void CheckTickPasses(double fSpan) {
    const double tick = ZR_Extend_Work::Get_Controller_Time_Sec_Per_Tick();
    MY_ASSERT(tick > 0);
    MY_ASSERT(std::trunc((fSpan - 1e-9) / tick) + 1 <= std::numeric_limits<int>::max(),
              u"tick clock beyond the controller's range");
}

// The publish of g, then N passes of TILLTIME(1) on the main thread, pass k
// writing k into the clock register C of the trigger thread.
void EmitTickClock(int iMain, int iTrig, int g, int N, int C) {
    MY_ASSERT(N >= 1);
    CAxisLinkPort& port = AxisLinkPort();
    EmitPublish(iMain, iTrig, g);
    ZR_Controller_Stack regs(iMain, 2);
    const int Cnt = regs[0], Lim = regs[1];
    port.SET_REG_VAL(iMain, Cnt, 0);
    port.SET_REG_VAL(iMain, Lim, N);
    ZR_Controller_Jmp loop;
    loop.FOR_WHILE(iMain, Cnt, Lim);
    port.SET_REG_VAL_R(iMain, Cnt, iTrig, C);
    port.TILLTIME(iMain, 1);
    loop.END_WHILE();
}

// Holds an outline slot's lock for a scope.
class CSlotLock {
public:
    explicit CSlotLock(int slot) : m_nSlot(slot) { Lock_OutlineSlot(slot); }
    ~CSlotLock() { Unlock_OutlineSlot(m_nSlot); }
    CSlotLock(const CSlotLock&) = delete;
    CSlotLock& operator=(const CSlotLock&) = delete;

private:
    int m_nSlot;
};

}  // namespace

// ---- the operations ----

int CCurveEdit_2::Exec_GotoStartPos(int iThread, const C_Cmd& cmd) {
    const CMyMatx& P = cmd.m_mAxisPos;
    const C_SpeedParam& A = cmd.m_cAxisSpeedParam;
    MY_ASSERT(P.GetRowCount() >= 1, u"start command without points");
    MY_ASSERT(cmd.m_cCmd.m_gfSpeed.GetSize() >= 1, u"start command without a speed");
    double v = cmd.m_cCmd.m_gfSpeed[0];
    if (v == 0.0) {
        MY_ASSERT(P.GetRowCount() == 1, u"start speed 0 on a command of more than one point");
        v = 1.0;
    }
    MY_ASSERT(v > 0, u"start speed not above 0");
    const int n = A.giAxis.GetSize();
    MY_ASSERT(n == P.GetColCount(), u"start command axes do not match its columns");
    MY_ASSERT(A.gfAxis_Vel.GetSize() == n && A.gfAxis_Acc.GetSize() == n && A.gfAxis_Jerk.GetSize() == n);
    if (Curve2ProgramServices().SetBackJmpInsSize_Ex(iThread, kBackJmpWindow) != 1) return 0;

    CAxisLinkPort& port = AxisLinkPort();
    ZR_Controller_Stack regs(iThread, 3);
    const int r0 = regs[0], r1 = regs[1], r2 = regs[2];
    port.USE_LOCAL_REG(iThread);
    port.SET_REG_VAL(iThread, r0, 0);
    for (int i = 0; i < n; ++i) {
        const double p = P(0, i);
        port.GET_POS(iThread, A.giAxis[i], r1);
        port.CMPL_R_C(iThread, r1, r2, p - kStandTolerance);
        port.ADD_R_R(iThread, r0, r2, r0);
        port.CMPH_R_C(iThread, r1, r2, p + kStandTolerance);
        port.ADD_R_R(iThread, r0, r2, r0);
    }
    ZR_Controller_Jmp away;
    away.IF_NOT_EQUAL(iThread, r0, 0);
    {
        ZR_Controller_Jmp wait;
        wait.WHILE(iThread);
        port.SET_REG_VAL(iThread, r0, 0);
        for (int i = 0; i < n; ++i) {
            port.CHECK_BE_AXIS_RUN(iThread, A.giAxis[i], r1);
            port.ADD_R_R(iThread, r0, r1, r0);
        }
        {
            ZR_Controller_Jmp still;
            still.IF_EQUAL(iThread, r0, 0);
            wait.BREAK();
            still.END_IF();
        }
        port.TILLTIME(iThread, 1);
        wait.END_WHILE();
    }
    CMyArray<double> start;
    start.SetArraySize(n);
    for (int i = 0; i < n; ++i) start[i] = P(0, i);
    CMyArray<int> axes = A.giAxis;
    CMyArray<double> vel = A.gfAxis_Vel, acc = A.gfAxis_Acc, jerk = A.gfAxis_Jerk;
    CMyArray<int> flags;
    flags.SetArraySize(n);
    flags.Fill(1);
    port.TILL_INTERPOLATION_S(iThread, start.GetData(), axes.GetData(), n, 1, vel.GetData(), acc.GetData(),
                              jerk.GetData(), flags.GetData(), v, kNoLimit, kNoLimit, 0);
    away.END_IF();
    return 1;
}

int CCurveEdit_2::Exec_FirstCmd(int /*iOutLineSlot*/, int iThread, int iTrigThread, C_Cmd& cmd,
                                CMyArray<CTrig_Info> trigs, CMyArray<double>& gfCurPos) {
    const int g = TakeGeneration();
    CheckTickPasses(-cmd.m_cCmd.m_fDelay);
    CCurve2ProgramServices& services = Curve2ProgramServices();
    services.Set_Thread_Ins_Max(iTrigThread, 0);
    MY_ASSERT(Exec_GotoStartPos(iThread, cmd) == 1, u"the start move was not emitted");
    const CMyMatx& P = cmd.m_mAxisPos;
    gfCurPos.SetArraySize(P.GetColCount());
    for (int i = 0; i < P.GetColCount(); ++i) gfCurPos[i] = P(0, i);
    CAxisLinkPort& port = AxisLinkPort();
    port.USE_LOCAL_REG(iThread);

    const double lead = cmd.m_cCmd.m_fDelay;
    MY_ASSERT(lead <= 0, u"pre-start lead above 0");
    const double tick = ZR_Extend_Work::Get_Controller_Time_Sec_Per_Tick();
    MY_ASSERT(tick > 0);
    const int N = static_cast<int>(std::trunc((-lead - 1e-9) / tick)) + 1;
    const double L = N * tick;
    for (int i = 0; i < trigs.GetSize(); ++i) {
        CTrig_Info& t = trigs[i];
        MY_ASSERT(t.m_fDelay >= lead, u"pre-start trigger earlier than the lead");
        const double H = t.m_fDelay + L;
        t.m_fWaitLineTime = H - tick;
        t.m_fDelay = std::fmod(H, tick);
        if (t.m_fDelay < 0) {
            MY_ASSERT(t.m_fDelay > -1e-9, u"pre-start trigger before the lead-in");
            t.m_fDelay = 0.0;
        }
    }
    const std::vector<double> sync = CheckTrigActions(trigs);
    if (services.SetBackJmpInsSize_Ex(iTrigThread, kBackJmpWindow) != 1) return 0;
    ZR_Controller_Stack cs(iTrigThread);
    const int C = cs;
    EmitTrigLoops(iThread, iTrigThread, g, Clock::kTick, C, trigs, sync, tick);
    EmitTickClock(iThread, iTrigThread, g, N, C);
    return 1;
}

int CCurveEdit_2::Exec(int iOutLineSlot, int iThread, int iTrigThread, const tSpeed_Group& group, const C_Cmd& cmd,
                       CMyArray<CTrig_Info>& trigs, int nGroup, CMyArray<double>& gfCurPos) {
    const int g = TakeGeneration();
    CCurve2ProgramServices& services = Curve2ProgramServices();
    services.Set_Thread_Ins_Max(iThread, 0);
    services.Set_Thread_Ins_Max(iTrigThread, 0);
    CAxisLinkPort& port = AxisLinkPort();
    port.USE_LOCAL_REG(iThread);
    const tCmd_Data& d = cmd.m_cCmd;

    if (group.m_cSpeedOutline.GetLogicalBufferSize() < 1) {
        MY_ASSERT(group.m_fRunTime == 0.0 || d.m_nAttr >= 10, u"group without outline that takes time");
        if (d.m_nAttr == 11 || d.m_nAttr == 12) {
            MY_ASSERT(d.m_nWaitTarget >= 0, u"wait target below 0");
            MY_ASSERT(d.m_nWaitState == 0 || d.m_nWaitState == 1, u"wait state other than 0 or 1");
        }
        // Triggers that timing placed here are carried out as soon as the
        // main thread has gone past the wait.
        if (trigs.GetSize() > 0) {
            const std::vector<double> sync = CheckTrigActions(trigs);
            if (services.SetBackJmpInsSize_Ex(iTrigThread, kBackJmpWindow) != 1) return 0;
            EmitTrigLoops(iThread, iTrigThread, g, Clock::kNone, -1, trigs, sync, 0.0);
        }
        EmitPublish(iThread, iTrigThread, g);
        if (d.m_nAttr == 11) {
            if (d.m_nWaitState == 1)
                port.TILLIO(iThread, d.m_nWaitTarget);
            else
                port.TILLIO_NEG(iThread, d.m_nWaitTarget);
        } else if (d.m_nAttr == 12) {
            if (d.m_nWaitState == 1)
                port.TILLMOVE(iThread, d.m_nWaitTarget);
            else
                port.TILLSTOP(iThread, d.m_nWaitTarget);
        }
        return 1;
    }

    const std::vector<double> sync = CheckTrigActions(trigs);
    if (services.SetBackJmpInsSize_Ex(iTrigThread, kBackJmpWindow) != 1) return 0;
    EmitTrigLoops(iThread, iTrigThread, g, Clock::kGroup, -1, trigs, sync, 0.0);
    const int seamless = group.m_fEndVel > 0 ? 1 : 0;

    // The outline's ends, read on a pooled object.
    CPooledController held;
    DEZUvavevUzavurodu& ctl = held.Get();
    unsigned char* bytes = const_cast<unsigned char*>(group.m_cSpeedOutline.GetBuffer());
    ctl.LoadOutLineSlotDataFromBuffer(bytes, 0);
    const int n = ctl.GetOutLineDemCount(0);
    MY_ASSERT(n > 0 && n <= 64);
    // The interpolation's axes are those of the outline's columns: the
    // output axes, which are the command's own axes without a conversion.
    CMyArray<int> axes = cmd.m_cAxisSpeedParam.giAxis;
    MY_ASSERT(axes.GetSize() == n, u"group outline axes do not match the command's output axes");
    double start[64], end[64];
    int nDem = n;
    ctl.GetPositionFromLineTime(0, 0.0, start, nDem);
    nDem = n;
    ctl.GetPositionFromLineTime(0, ctl.GetOutLineAllLineTime(0), end, nDem);

    CSlotLock lock(iOutLineSlot);
    port.LoadOutLineSlotDataFromBuffer(bytes, iOutLineSlot);
    MY_ASSERT(gfCurPos.GetSize() == n, u"running position does not match the outline's axes");
    for (int k = 0; k < n; ++k)
        MY_ASSERT(std::fabs(start[k] - gfCurPos[k]) <= CurveEdit_Option.m_fPosEps,
                  u"group outline does not start where the previous piece ended");
    for (int k = 0; k < n; ++k) gfCurPos[k] = end[k];
    EmitPublish(iThread, iTrigThread, g);
    port.TILL_INTERPOLATION_S_AFTER_END(iThread, iOutLineSlot, axes.GetData(), nGroup, seamless);
    return 1;
}

int CCurveEdit_2::Exec_EndCmd(int iThread, int iTrigThread, CMyArray<CTrig_Info>& trigs) {
    const int g = TakeGeneration();
    const double tick = ZR_Extend_Work::Get_Controller_Time_Sec_Per_Tick();
    MY_ASSERT(tick > 0);
    double latest = 0.0;
    for (int i = 0; i < trigs.GetSize(); ++i) {
        MY_ASSERT(trigs[i].m_fWaitLineTime == 0.0, u"end trigger with a line time");
        MY_ASSERT(trigs[i].m_fDelay > 0, u"end trigger delay not above 0");
        latest = std::max(latest, trigs[i].m_fDelay);
    }
    CheckTickPasses(latest);
    const std::vector<double> sync = CheckTrigActions(trigs);
    if (Curve2ProgramServices().SetBackJmpInsSize_Ex(iTrigThread, kBackJmpWindow) != 1) return 0;
    ZR_Controller_Stack cs(iTrigThread);
    const int C = cs;
    EmitTrigLoops(iThread, iTrigThread, g, Clock::kTick, C, trigs, sync, tick);
    const int N = static_cast<int>(std::trunc((latest - 1e-9) / tick)) + 1;
    EmitTickClock(iThread, iTrigThread, g, N, C);
    return 1;
}
