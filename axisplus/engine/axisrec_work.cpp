// Exports of the per-axis and global records the engine's looping program
// enforces every tick: position delay, binding to a master axis, limit
// sensor inputs, soft limits, emergency-stop inputs, the all-stop inputs
// and the manual all-stop request. Each setter changes the record in the
// engine and has the looping program regenerated on the scan thread.
#include "axisplus/engine/axis_work.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/frame/calinterfacetime.h"
#include "axisplus/frame/callscope.h"
#include "axisplus/program/axislinkport.h"

namespace {

ZR_VovoziVuzodoverExtend_Client_Internal& Engine() { return *g_pZRExtendEngine.load(); }

// The scan thread's register the looping program watches for the manual all-stop.
constexpr int kAllStopReg = 5;

}  // namespace

int ZR_Extend_Work::Axis_Set_Delay(int nAxisID, double fDelay_s) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Axis_Set_Delay", g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"ZR_Controler_Extend::Axis_Set_Delay");
    return Engine().Set_Axis_Delay(nAxisID, fDelay_s);
}

int ZR_Extend_Work::Set_Axis_Bind(int nAxisID, int nMasterAxisID, int bFeedback, int bBind) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Set_Axis_Bind", g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"ZR_Controler_Extend::Set_Axis_Bind");
    return Engine().Set_Axis_Bind(nAxisID, nMasterAxisID, bFeedback, bBind);
}

int ZR_Extend_Work::Get_Axis_Bind_State(int nAxisID, int* pnMasterAxisID, int* pnBindState) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Get_Axis_Bind_State", g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"ZR_Controler_Extend::Get_Axis_Bind_State");
    MY_ASSERT(pnMasterAxisID != nullptr && pnBindState != nullptr, u"Get_Axis_Bind_State: null result pointer");
    int master = -1, state = 0;
    const int result = Engine().Get_Axis_Bind_State(nAxisID, master, state);
    *pnMasterAxisID = master;
    *pnBindState = state;
    return result;
}

int ZR_Extend_Work::Set_Axis_Limit_Sensor(int nAxisID, int nIoID, int bInvert, int bPositive, int bEnable) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Set_Axis_Limit_Sensor", g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"ZR_Controler_Extend::Set_Axis_Limit_Sensor");
    return Engine().Set_Axis_Limit_Sensor(nAxisID, nIoID, bInvert, bPositive, bEnable);
}

int ZR_Extend_Work::Set_Axis_Limit_Pos(int nAxisID, int bMaster, int bPositive, int bEnable, double fLimitPos) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Set_Axis_Limit_Pos", g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"ZR_Controler_Extend::Set_Axis_Limit_Pos");
    return Engine().Set_Axis_Limit_Pos(nAxisID, bMaster, bPositive, bEnable, fLimitPos);
}

int ZR_Extend_Work::Set_Axis_Stop_Trig(int nAxisID, int nIoID, int bInvert, int bEnable) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Set_Axis_Stop_Trig", g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"ZR_Controler_Extend::Set_Axis_Stop_Trig");
    return Engine().Set_Axis_Stop_Trig(nAxisID, nIoID, bInvert, bEnable);
}

int ZR_Extend_Work::Set_Axis_All_Stop_Trig(int nIoID, int bNormalOpen, int bEnable) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Set_Axis_All_Stop_Trig", g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"ZR_Controler_Extend::Set_Axis_All_Stop_Trig");
    return Engine().Set_Axis_All_Stop_Trig(nIoID, bNormalOpen, bEnable);
}

// Register 5 of the scan thread; before buffer sync the scan thread is -1
// and the write goes to the controller's global register 5.
int ZR_Extend_Work::Manual_Trig_All_Stop() {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Manual_Trig_All_Stop", g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"ZR_Controler_Extend::Manual_Trig_All_Stop");
    double one = 1.0;
    const int scan = Engine().Get_Scan_Thread();
    return AxisLinkPort().WriteControlerRegVal(scan, kAllStopReg, kAllStopReg, &one);
}
