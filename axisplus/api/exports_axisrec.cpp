// Exports of the per-axis and global records the engine's looping program
// enforces every tick: position delay, binding to a master axis, limit
// sensor inputs, soft limits, emergency-stop inputs, the all-stop inputs
// and the manual all-stop request. Each setter changes the record in the
// engine and has the looping program regenerated on the scan thread.
#include "axisplus/api/axisplus_api.h"
#include "axisplus/engine/axis_work.h"

int ZR_Controler_Extend::Axis_Set_Delay(int nAxisID, double fDelay_s) {
    return ZR_Extend_Work::Axis_Set_Delay(nAxisID, fDelay_s);
}

int ZR_Controler_Extend::Set_Axis_Bind(int nAxisID, int nMasterAxisID, int bFeedback, int bBind) {
    return ZR_Extend_Work::Set_Axis_Bind(nAxisID, nMasterAxisID, bFeedback, bBind);
}

int ZR_Controler_Extend::Get_Axis_Bind_State(int nAxisID, int* pnMasterAxisID, int* pnBindState) {
    return ZR_Extend_Work::Get_Axis_Bind_State(nAxisID, pnMasterAxisID, pnBindState);
}

int ZR_Controler_Extend::Set_Axis_Limit_Sensor(int nAxisID, int nIoID, int bInvert, int bPositive, int bEnable) {
    return ZR_Extend_Work::Set_Axis_Limit_Sensor(nAxisID, nIoID, bInvert, bPositive, bEnable);
}

int ZR_Controler_Extend::Set_Axis_Limit_Pos(int nAxisID, int bMaster, int bPositive, int bEnable, double fLimitPos) {
    return ZR_Extend_Work::Set_Axis_Limit_Pos(nAxisID, bMaster, bPositive, bEnable, fLimitPos);
}

int ZR_Controler_Extend::Set_Axis_Stop_Trig(int nAxisID, int nIoID, int bInvert, int bEnable) {
    return ZR_Extend_Work::Set_Axis_Stop_Trig(nAxisID, nIoID, bInvert, bEnable);
}

int ZR_Controler_Extend::Set_Axis_All_Stop_Trig(int nIoID, int bNormalOpen, int bEnable) {
    return ZR_Extend_Work::Set_Axis_All_Stop_Trig(nIoID, bNormalOpen, bEnable);
}

// Register 5 of the scan thread; before buffer sync the scan thread is -1
// and the write goes to the controller's global register 5.
int ZR_Controler_Extend::Manual_Trig_All_Stop() { return ZR_Extend_Work::Manual_Trig_All_Stop(); }
