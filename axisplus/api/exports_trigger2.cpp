// Second entries of the trigger and precise-output exports: forwarders
// under other names, the second form and the mapping of precise outputs,
// their state queries, the pulse, the register-form PWM and the trigger
// count of an axis.
#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/curvetable.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/frame/argrules.h"
#include "axisplus/frame/calinterfacetime.h"
#include "axisplus/frame/callscope.h"
#include "axisplus/frame/checkuservar.h"

namespace {

ZR_VovoziVuzodoverExtend_Client_Internal& Engine() { return *g_pZRExtendEngine.load(); }

// Places an output trigger relative to the last two commands of the curve:
// mode 1 on the last command with the value negated, any other mode on the
// one before with the value unchanged. The value is the position offset
// (bTime 0) or the time offset (bTime 1). Fewer than two commands refuse
// every mode.
int Cur_Trig_Output_Near_End(int iCurve, int nMode, double fValue, int nOutIoID, int bVal, bool bTime) {
    auto curve = Get_Curve_Object(iCurve);
    curve->Begin_Append();
    const int n = curve->Get_Cmd_Count();
    if (n < 2) {
        CurveEdit_ShowMessageBox(CMyStringW(u"当前点数量不足 2 , 不存在当前曲线 ."));
        return 0;
    }
    int nRef = n - 2;
    if (nMode == 1) {
        nRef = n - 1;
        fValue = -fValue;
    }
    return bTime ? curve->Set_Trig_Output(nRef, 0.0, fValue, nOutIoID, bVal)
                 : curve->Set_Trig_Output(nRef, fValue, 0.0, nOutIoID, bVal);
}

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

int ZR_Controler_Extend::Set_Trig_Output(int iCurve, int nRef_Point, double fPos_Offset, double fTime_Offset,
                                         int nOutIoID, int bVal) {
    return Curve_Set_Trig_Output(iCurve, nRef_Point, fPos_Offset, fTime_Offset, nOutIoID, bVal);
}

int ZR_Controler_Extend::Set_Cur_Trig_Output(int iCurve, int bRef_End, double fPos_Offset, double fTime_Offset,
                                             int nOutIoID, int bVal) {
    return Curve_Set_Cur_Trig_Output(iCurve, bRef_End, fPos_Offset, fTime_Offset, nOutIoID, bVal);
}

// The pulse forms take their targets' parameters, the width in seconds last.
int ZR_Controler_Extend::Set_Trig_Output_Pulse(int iCurve, int nRef_Point, double fPos_Offset, double fTime_Offset,
                                               int nOutIoID, int bVal, double fWidth_s) {
    return Curve_Set_Trig_Output_Pulse(iCurve, nRef_Point, fPos_Offset, fTime_Offset, nOutIoID, bVal, fWidth_s);
}

int ZR_Controler_Extend::Set_Cur_Trig_Output_Pulse(int iCurve, int bRef_End, double fPos_Offset,
                                                   double fTime_Offset, int nOutIoID, int bVal, double fWidth_s) {
    return Curve_Set_Cur_Trig_Output_Pulse(iCurve, bRef_End, fPos_Offset, fTime_Offset, nOutIoID, bVal, fWidth_s);
}

// The wait for a time reports no command index, so the index pointer may be
// null; the caller's value is left as it was.
int ZR_Controler_Extend::Append_DelayTime(int iCurve, double fWait_Time, int nMark, int* pnCmdIndex) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Append_DelayTime", g_fInterfaceTimeThreshold);
    int nUnused = -1;
    return Append_Wait_Time(iCurve, fWait_Time, nMark, pnCmdIndex != nullptr ? *pnCmdIndex : nUnused);
}

int ZR_Controler_Extend::Set_Cur_Trig_Pos_Output(int iCurve, int nMode, double fPos_Offset, int nOutIoID, int bVal) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Set_Cur_Trig_Pos_Output", g_fInterfaceTimeThreshold);
    return Cur_Trig_Output_Near_End(iCurve, nMode, fPos_Offset, nOutIoID, bVal, false);
}

int ZR_Controler_Extend::Set_Cur_Trig_Time_Output(int iCurve, int nMode, double fTime_Offset, int nOutIoID,
                                                  int bVal) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Set_Cur_Trig_Time_Output", g_fInterfaceTimeThreshold);
    return Cur_Trig_Output_Near_End(iCurve, nMode, fTime_Offset, nOutIoID, bVal, true);
}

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
