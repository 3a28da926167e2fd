// Second entries of the trigger and precise-output exports: forwarders
// under other names, the second form and the mapping of precise outputs,
// their state queries, the pulse, the register-form PWM and the trigger
// count of an axis.
#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/frame/argrules.h"
#include "axisplus/api/frame/calinterfacetime.h"
#include "axisplus/api/frame/callscope.h"
#include "axisplus/api/frame/checkuservar.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"

namespace {

ZR_VovoziVuzodoverExtend_Client_Internal& Engine() { return *g_pZRExtendEngine.load(); }

}  // namespace

// The forwarders open no scope of their own: their targets do.
int ZR_Controler_Extend::Set_Axis_Trig_Output(int nAxisID, int nTrig_Mode, double fTrig_FirstPos,
                                              double fTrig_Increment, int nTrig_Count, int nTrig_Target,
                                              int nTrig_Action, double fTrig_Param) {
    return Axis_Set_Trig_Output(nAxisID, nTrig_Mode, fTrig_FirstPos, fTrig_Increment, nTrig_Count, nTrig_Target,
                                nTrig_Action, fTrig_Param);
}

int ZR_Controler_Extend::Clear_Axis_Trig(int nAxisID) { return Axis_Clear_Trig(nAxisID); }

int ZR_Controler_Extend::Set_Axis_Delay(int nAxisID, double fDelay_s) { return Axis_Set_Delay(nAxisID, fDelay_s); }

int ZR_Controler_Extend::DigitOut_PreciousTrig_Init2(int nCanID, int nChannel, int iOutIoIndex, int nFallChannel,
                                                     int nRiseChannel, int nOutIoID) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::DigitOut_PreciousTrig_Init2", g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"ZR_Controler_Extend::DigitOut_PreciousTrig_Init2");
    return Engine().DigitOut_PreciousTrig_Init2(nCanID, nChannel, iOutIoIndex, nFallChannel, nRiseChannel, nOutIoID);
}

int ZR_Controler_Extend::IoOut_Map(int nCanID, int nChannel, int iOutIoIndex, int bPrecise, int nOutIoID) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::IoOut_Map", g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"ZR_Controler_Extend::IoOut_Map");
    return Engine().IoOut_Map(nCanID, nChannel, iOutIoIndex, bPrecise, nOutIoID);
}

int ZR_Controler_Extend::DigitOut_PreciousTrig_Check_Inited(int nOutIoID) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::DigitOut_PreciousTrig_Check_Inited", g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"ZR_Controler_Extend::DigitOut_PreciousTrig_Check_Inited");
    return Engine().DigitOut_PreciousTrig_Check_Inited(nOutIoID);
}

double ZR_Controler_Extend::DigitOut_PreciousTrig_Get_Sync_Time(int nOutIoID) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::DigitOut_PreciousTrig_Get_Sync_Time", g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"ZR_Controler_Extend::DigitOut_PreciousTrig_Get_Sync_Time");
    return Engine().DigitOut_PreciousTrig_Get_Sync_Time(nOutIoID);
}

// The checks come first; only a width other than 0 opens the scopes and
// emits the pulse (a zero width emits nothing and shows nothing).
void ZR_Controler_Extend::DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_PULSE(int iThread, int nOutIoID, double fDelay_ms,
                                                                   int bVal, double fWidth) {
    const char* const kName = "DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_PULSE";
    CCheckUserVar::Check(kName, "iThread", iThread, ArgRuleNonNegative(), 1);
    CCheckUserVar::Check(kName, "nOutIoID", nOutIoID, ArgRuleNonNegative(), 1);
    CCheckUserVar::Check(kName, "fDelay_ms", fDelay_ms, ArgRuleNonNegative(), 1);
    CCheckUserVar::Check(kName, "bVal", bVal, ArgRuleUnit(), 1);
    CCheckUserVar::Check(kName, "fWidth", fWidth, ArgRuleNonNegative(), 1);
    if (fWidth == 0) return;
    CCalInterfaceTime timing(u"DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_PULSE", g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_PULSE");
    Engine().DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_PULSE(iThread, nOutIoID, fDelay_ms, bVal, fWidth);
}

void ZR_Controler_Extend::DIGITOUT_PRECIOUTTRIG_GENERATE_PWM(int iThread, int nOutIoID, int nOnTimeReg,
                                                            int nOffTimeReg, int nCountReg) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::DIGITOUT_PRECIOUTTRIG_GENERATE_PWM", g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"ZR_Controler_Extend::DIGITOUT_PRECIOUTTRIG_GENERATE_PWM");
    Engine().TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_PWM_R(iThread, nOutIoID, nOnTimeReg, nOffTimeReg, nCountReg);
}

int ZR_Controler_Extend::Get_Axis_Trig_Count(int nAxisID) {
    CCalInterfaceTime timing(u"Get_Axis_Trig_Count", 1000.0);
    CLockImpUse scope(u"Get_Axis_Trig_Count");
    return Engine().Get_Axis_Trig_Count(nAxisID);
}
