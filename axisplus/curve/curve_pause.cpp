// Pausing and resuming a running curve with short programs on a third
// controller thread: the program waits at its head until the PC releases
// it, pauses (or resumes) the first used axis and switches outputs at given
// fractions of the interpolation's total time.
#include <memory>
#include <random>

#include "axisplus/curve/curve_edit.h"
#include "axisplus/curve/curveedit2_program.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/controller_jmp.h"
#include "axisplus/program/controller_stack.h"
#include "axisplus/program/extend_cmd.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

using CTrig_Info = CCurve_Edit::CTrig_Info;

constexpr int kPauseTimeReg = 5990;
constexpr int kBackJmpWindow = 20;

// The release marker: the first draw on [1.1, 1.9) of a default-seeded
// generator, the same in every call.
double ReleaseMarker() {
    std::mt19937 gen;
    std::uniform_real_distribution<double> dist(1.1, 1.9);
    return dist(gen);
}

CMyArray<CTrig_Info> TrigList(int nTrigCount, const int* pnOutIoID, const int* pbVal, const double* pfTimeRatio) {
    MY_ASSERT(nTrigCount >= 0);
    if (nTrigCount > 0) MY_ASSERT(pnOutIoID != nullptr && pbVal != nullptr && pfTimeRatio != nullptr);
    CMyArray<CTrig_Info> list;
    for (int i = 0; i < nTrigCount; ++i) {
        MY_ASSERT(pfTimeRatio[i] >= 0 && pfTimeRatio[i] <= 1, u"pause trigger ratio outside 0 .. 1");
        MY_ASSERT(pnOutIoID[i] >= 0, u"pause trigger output below 0");
        MY_ASSERT(pbVal[i] == 0 || pbVal[i] == 1, u"pause trigger value other than 0 or 1");
        CTrig_Info t;
        t.nAttr = CTrig_Info::kSetOutput;
        t.nTarget = pnOutIoID[i];
        t.nValue = pbVal[i];
        t.fTrig_LineTime = pfTimeRatio[i];
        list.Add(t);
    }
    return list;
}

int WriteReg(int iThread, int nReg, double v) { return AxisLinkPort().WriteControlerRegVal(iThread, nReg, nReg, &v); }

// WHILE; IF_EQUAL release, M + 1: BREAK; END_IF; TILLTIME 1; END_WHILE.
void EmitHeadLoop(int P, int nRelease, double M) {
    ZR_Controller_Jmp head;
    head.WHILE(P);
    {
        ZR_Controller_Jmp released;
        released.IF_EQUAL(P, nRelease, M + 1);
        head.BREAK();
        released.END_IF();
    }
    AxisLinkPort().TILLTIME(P, 1);
    head.END_WHILE();
}

// One block per trigger: wait until the time run reaches ratio × T, then
// switch the output.
void EmitPauseTrigs(int P, int iCurve, const CMyArray<CTrig_Info>& list, ZR_Controller_Stack& R, int T, int C) {
    CAxisLinkPort& port = AxisLinkPort();
    for (int i = 0; i < list.GetSize(); ++i) {
        const CTrig_Info& t = list[i];
        ZR_Controller_Jmp w;
        w.WHILE(P);
        port.GET_CUR_INTERPOLATION_POS_AND_TIME(P, iCurve, R[0], R[1], R[2], R[3], R[4]);
        port.SET_REG_VAL(P, R[1], t.fTrig_LineTime - 0x1p-52);
        port.MUL_R_R(P, T, R[1], R[1]);
        port.CMPHE_R_R(P, R[3], R[1], C);
        {
            ZR_Controller_Jmp early;
            early.IF_NOT_EQUAL(P, C, 1);
            port.TILLTIME(P, 1);
            w.CONTINUE();
            early.END_IF();
        }
        Curve2ProgramServices().DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(P, t.nTarget, 0.0, t.nValue);
        w.BREAK();
        w.END_WHILE();
    }
}

}  // namespace

void CCurve_Edit::KeepPauseProgramRegs(std::unique_ptr<ZR_Controller_Stack> first,
                                       std::unique_ptr<ZR_Controller_Stack> second) {
    // The new program's registers are taken before the last program's are
    // given back, so the two never share one.
    m_pPauseProgramRegs[0] = std::move(first);
    m_pPauseProgramRegs[1] = std::move(second);
}

void CCurve_Edit::ReleasePauseProgramRegsForTest() { KeepPauseProgramRegs(nullptr, nullptr); }

int CCurve_Edit::Pause(int iPauseThread, int nTrigCount, int* pnOutIoID, int* pbVal, double* pfTimeRatio,
                       int bWait) {
    MY_ASSERT(m_cUsing_Param.Check_Valid() == 1);
    if (m_nPause_Thread != -1) return 0;
    m_nPause_Thread = iPauseThread;
    // Every refusal below leaves no pause recorded.
    struct Undo {
        int& r;
        bool keep = false;
        ~Undo() {
            if (!keep) r = -1;
        }
    } undo{m_nPause_Thread};
    MY_ASSERT(bWait == 0 || bWait == 1);
    const CMyArray<CTrig_Info> list = TrigList(nTrigCount, pnOutIoID, pbVal, pfTimeRatio);
    const int P = iPauseThread;
    if (Curve2ProgramServices().SetBackJmpInsSize_Ex(P, kBackJmpWindow) != 1) return 0;
    CAxisLinkPort& port = AxisLinkPort();
    const int axis = m_cUsing_Param.giAxis[0];
    {
        ZR_Controller_Extend_Cmd::CLock_AtomThreadIns lock(P);
        port.USE_LOCAL_REG(P);
        const double M = ReleaseMarker();
        auto regs = std::make_unique<ZR_Controller_Stack>(P, 5);
        ZR_Controller_Stack& R = *regs;
        KeepPauseProgramRegs(std::move(regs), nullptr);
        const int nRelease = R[0];
        if (WriteReg(P, nRelease, M) != 1) return 0;
        EmitHeadLoop(P, nRelease, M);
        port.AXIS_PAUSE(P, axis);
        port.GET_CUR_INTERPOLATION_POS_AND_TIME(P, m_nTrajectory_Thread, R[0], R[1], R[2], R[3], kPauseTimeReg);
        EmitPauseTrigs(P, m_nTrajectory_Thread, list, R, R[4], R[1]);
        if (WriteReg(P, nRelease, M + 1) != 1) return 0;
        if (bWait == 1) port.TILL_AXIS_PAUSE(P, axis);
        lock.Unlock();
    }
    undo.keep = true;
    if (bWait == 1) port.WaitForAllInsFinish(P);
    return 1;
}

int CCurve_Edit::Resume(int bStop, int nTrigCount, int* pnOutIoID, int* pbVal, double* pfTimeRatio) {
    MY_ASSERT(m_cUsing_Param.Check_Valid() == 1);
    if (m_nPause_Thread == -1) return 0;
    const int P = m_nPause_Thread;
    MY_ASSERT(bStop == 0 || bStop == 1);
    CMyArray<CTrig_Info> list;
    if (bStop == 0) list = TrigList(nTrigCount, pnOutIoID, pbVal, pfTimeRatio);
    CAxisLinkPort& port = AxisLinkPort();
    const int axis = m_cUsing_Param.giAxis[0];
    port.TILL_AXIS_PAUSE(P, axis);
    if (bStop == 1) {
        port.CLEAR_THREAD_INS(P, m_nTrig_Thread);
        port.CLEAR_THREAD_INS(P, m_nTrajectory_Thread);
    }
    const double M = ReleaseMarker();
    auto headRegs = std::make_unique<ZR_Controller_Stack>(P);
    const int nRelease = *headRegs;
    auto scratch = std::make_unique<ZR_Controller_Stack>(P, 5);
    ZR_Controller_Stack& R = *scratch;
    KeepPauseProgramRegs(std::move(headRegs), std::move(scratch));
    {
        ZR_Controller_Extend_Cmd::CLock_AtomThreadIns lock(P);
        port.USE_LOCAL_REG(P);
        if (WriteReg(P, nRelease, M) != 1) return 0;
        EmitHeadLoop(P, nRelease, M);
        port.AXIS_RESUME(P, axis);
        if (bStop == 0) {
            port.GET_CUR_INTERPOLATION_POS_AND_TIME(P, m_nTrajectory_Thread, R[0], R[1], R[2], R[3], R[4]);
            port.CMPHE_R_R(P, kPauseTimeReg, R[4], R[1]);
            port.CONDITION_JMP(P, R[1], 0.0, 2);
            port.SET_REG_VAL_R(P, R[4], P, kPauseTimeReg);
            EmitPauseTrigs(P, m_nTrajectory_Thread, list, R, kPauseTimeReg, R[0]);
        }
        lock.Unlock();
    }
    if (WriteReg(P, nRelease, M + 1) != 1) return 0;
    m_nPause_Thread = -1;
    return 1;
}
