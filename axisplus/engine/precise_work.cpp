// The precise-trigger outputs' work (see precise_work.h).
#include "axisplus/engine/precise_work.h"

#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/frame/argrules.h"
#include "axisplus/frame/calinterfacetime.h"
#include "axisplus/frame/callscope.h"
#include "axisplus/frame/checkuservar.h"
#include "basekit/containers/myarray.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

// The engine pointer must be set before a function of this file runs: it is loaded at each call
// and dereferenced at once.
ZR_VovoziVuzodoverExtend_Client_Internal& Engine() { return *g_pZRExtendEngine.load(); }

template <typename T>
CMyArray<T> CopyCallerArray(const T* p, int n) {
    // With n of 0 or less, p is not read and the list stays empty, so a null pointer may come with
    // a count of 0.
    CMyArray<T> out;
    if (n > 0) out.SetData(p, n);
    return out;
}

}  // namespace

int ZR_Extend_Work::DigitOut_PreciousTrig_Init(int nCanID, int nChannel, int iOutIoIndex, int nTimeChannel,
                                               int nFallChannel, int nRiseChannel, double fSyncTime, int nOutIoID) {
    // The timing object is declared before the call scope and so destroyed after it: the measured
    // time includes entering and leaving the scope. The other functions here keep the same order.
    CCalInterfaceTime timing(u"ZR_Controler_Extend::DigitOut_PreciousTrig_Init", g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"ZR_Controler_Extend::DigitOut_PreciousTrig_Init");
    return Engine().DigitOut_PreciousTrig_Init(nCanID, nChannel, iOutIoIndex, nTimeChannel, nFallChannel, nRiseChannel,
                                               fSyncTime, nOutIoID);
}

void ZR_Extend_Work::DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(int iThread, int nOutIoID, double fDelay_ms, int bVal) {
    const char* const kName = "ZR_Controler_Extend::DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO";
    // The checks run before the timing and call scopes are built, so neither covers them. The
    // delay must not be negative, because an edge can only be stamped for now or later; bVal has
    // to satisfy the unit rule.
    CCheckUserVar::Check(kName, "iThread", iThread, ArgRuleNonNegative(), 1);
    CCheckUserVar::Check(kName, "nOutIoID", nOutIoID, ArgRuleNonNegative(), 1);
    CCheckUserVar::Check(kName, "fDelay_ms", fDelay_ms, ArgRuleNonNegative(), 1);
    CCheckUserVar::Check(kName, "bVal", bVal, ArgRuleUnit(), 1);
    CCalInterfaceTime timing(u"ZR_Controler_Extend::DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO", g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"ZR_Controler_Extend::DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO");
    Engine().DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(iThread, nOutIoID, fDelay_ms, bVal);
}

// Delay and value are given as register numbers here, and what the registers hold is known only
// when the program runs. The range rules that the constant form applies to fDelay_ms and bVal
// therefore have no counterpart; only the thread and the output are checked. The looping program's
// trigger section shows the use: it computes a delay in milliseconds into one register, puts 0 or
// 1 into the other and passes both numbers to the engine's function of this name.
void ZR_Extend_Work::DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_R(int iThread, int nOutIoID, int nDelayReg, int nValReg) {
    const char* const kName = "ZR_Controler_Extend::DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_R";
    CCheckUserVar::Check(kName, "iThread", iThread, ArgRuleNonNegative(), 1);
    CCheckUserVar::Check(kName, "nOutIoID", nOutIoID, ArgRuleNonNegative(), 1);
    CCalInterfaceTime timing(u"ZR_Controler_Extend::DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_R", g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"ZR_Controler_Extend::DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_R");
    Engine().DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_R(iThread, nOutIoID, nDelayReg, nValReg);
}

void ZR_Extend_Work::DIGITOUT_PRECIOUTTRIG_TOGGLE_OUTPUT_IO(int iThread, int nOutIoID, double fDelay_ms) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::DIGITOUT_PRECIOUTTRIG_TOGGLE_OUTPUT_IO", g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"ZR_Controler_Extend::DIGITOUT_PRECIOUTTRIG_TOGGLE_OUTPUT_IO");
    Engine().DIGITOUT_PRECIOUTTRIG_TOGGLE_OUTPUT_IO(iThread, nOutIoID, fDelay_ms);
}

void ZR_Extend_Work::TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_PWM(int iThread, int nOutIoID, double fHigh_ms, double fLow_ms,
                                                             int nCount) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_PWM",
                             g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"ZR_Controler_Extend::TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_PWM");
    Engine().TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_PWM(iThread, nOutIoID, fHigh_ms, fLow_ms, nCount);
}

void ZR_Extend_Work::TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_PWM_R(int iThread, int nOutIoID, int nHighReg, int nLowReg,
                                                               int nCountReg) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_PWM_R",
                             g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"ZR_Controler_Extend::TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_PWM_R");
    Engine().TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_PWM_R(iThread, nOutIoID, nHighReg, nLowReg, nCountReg);
}

// The three pointers are parallel lists of nOutCount entries: entry i of each belongs to the same
// output, so they must be equally long and in the same order.
void ZR_Extend_Work::TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_MULTIPHASE_PWM(int iThread, int nOutCount, double fPeriod_ms,
                                                                        int* pnOutIoID, double* pfStart_ms,
                                                                        double* pfWidth_ms, int nCount) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_MULTIPHASE_PWM",
                             g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"ZR_Controler_Extend::TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_MULTIPHASE_PWM");
    // A negative count has to be caught here, since CopyCallerArray would turn it into empty lists
    // and the engine could not tell it from 0.
    MY_ASSERT(nOutCount >= 0, u"TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_MULTIPHASE_PWM: nOutCount < 0");
    // Null lists are accepted only with a count of 0. Three nulls with nOutCount 0 give three
    // empty lists; nOutCount 2 with pfWidth_ms null raises the report.
    MY_ASSERT(nOutCount == 0 || (pnOutIoID != nullptr && pfStart_ms != nullptr && pfWidth_ms != nullptr),
              u"TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_MULTIPHASE_PWM: null list");
    // nOutCount is not passed on, because each list carries its own size. The lists are
    // temporaries that live until the call returns, so the engine must not keep references to
    // them.
    Engine().TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_MultiPhase_PWM(
        iThread, fPeriod_ms, CopyCallerArray<int>(pnOutIoID, nOutCount), CopyCallerArray<double>(pfStart_ms, nOutCount),
        CopyCallerArray<double>(pfWidth_ms, nOutCount), nCount);
}

// There is no thread argument, unlike the edge and PWM functions: the output is switched directly
// instead of through a program's queued edges.
int ZR_Extend_Work::DigitOut_PreciousTrig_SetCurIoOutput(int nOutIoID, int bVal) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::DigitOut_PreciousTrig_SetCurIoOutput", g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"ZR_Controler_Extend::DigitOut_PreciousTrig_SetCurIoOutput");
    return Engine().DigitOut_PreciousTrig_SetCurIoOutput(nOutIoID, bVal);
}
