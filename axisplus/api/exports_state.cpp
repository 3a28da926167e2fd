// Exports of the state getters: faces over their work in
// axisplus/engine/state_work.h.
#include "axisplus/api/axisplus_api.h"
#include "axisplus/engine/state_work.h"

int ZR_Controler_Extend::Get_Cur_Axis_Pos(int nAxisID, double* pfPos) {
    return ZR_Extend_Work::Get_Cur_Axis_Pos(nAxisID, pfPos);
}

int ZR_Controler_Extend::Get_Cur_Axis_Followee_Pos(int nAxisID, double* pfPos) {
    return ZR_Extend_Work::Get_Cur_Axis_Followee_Pos(nAxisID, pfPos);
}

int ZR_Controler_Extend::Get_Cur_Axis_Vel(int nAxisID, double* pfVel) {
    return ZR_Extend_Work::Get_Cur_Axis_Vel(nAxisID, pfVel);
}

int ZR_Controler_Extend::Get_Cur_Axis_Acc(int nAxisID, double* pfAcc) {
    return ZR_Extend_Work::Get_Cur_Axis_Acc(nAxisID, pfAcc);
}

int ZR_Controler_Extend::Get_Cur_Axis_Target_Pos(int nAxisID, double* pfPos) {
    return ZR_Extend_Work::Get_Cur_Axis_Target_Pos(nAxisID, pfPos);
}

int ZR_Controler_Extend::Get_Cur_Axis_State(int nAxisID, int* pnState) {
    return ZR_Extend_Work::Get_Cur_Axis_State(nAxisID, pnState);
}

int ZR_Controler_Extend::Axis_Get_Cur_Interpolation_State(int nAxisID, int* pnState) {
    return ZR_Extend_Work::Axis_Get_Cur_Interpolation_State(nAxisID, pnState);
}

int ZR_Controler_Extend::Get_Cur_Axis_SoftLimit_State(int nAxisID, int bMaster, int* pnLimit_Min, int* pnLimit_Max) {
    return ZR_Extend_Work::Get_Cur_Axis_SoftLimit_State(nAxisID, bMaster, pnLimit_Min, pnLimit_Max);
}

int ZR_Controler_Extend::Get_Cur_Axis_SensorLimit_State(int nAxisID, int* pnLimit_Min, int* pnLimit_Max) {
    return ZR_Extend_Work::Get_Cur_Axis_SensorLimit_State(nAxisID, pnLimit_Min, pnLimit_Max);
}

int ZR_Controler_Extend::Get_IoIn_State(int nIoInID, int* pnValue) {
    return ZR_Extend_Work::Get_IoIn_State(nIoInID, pnValue);
}

int ZR_Controler_Extend::Get_IoOut_State(int nIoOutID, int* pnValue) {
    return ZR_Extend_Work::Get_IoOut_State(nIoOutID, pnValue);
}

int ZR_Controler_Extend::Axis_BatchGet_Cur_Pos(int nAxisCount, int* pgnAxisID, double* pgfPos) {
    return ZR_Extend_Work::Axis_BatchGet_Cur_Pos(nAxisCount, pgnAxisID, pgfPos);
}

int ZR_Controler_Extend::Axis_BatchGet_RunState(int nAxisCount, int* pgnAxisID, int* pgbRun) {
    return ZR_Extend_Work::Axis_BatchGet_RunState(nAxisCount, pgnAxisID, pgbRun);
}

int ZR_Controler_Extend::IoIn_BatchGet_Value(int nIoInCount, int* pgnIoInID, int* pgnValue) {
    return ZR_Extend_Work::IoIn_BatchGet_Value(nIoInCount, pgnIoInID, pgnValue);
}

int ZR_Controler_Extend::IoOut_BatchGet_Value(int nIoOutCount, int* pgnIoOutID, int* pgnValue) {
    return ZR_Extend_Work::IoOut_BatchGet_Value(nIoOutCount, pgnIoOutID, pgnValue);
}

int ZR_Controler_Extend::IoOut_BatchSet_CurValue(int nIoOutCount, int* pgnIoOutID, int* pgnValue) {
    return ZR_Extend_Work::IoOut_BatchSet_CurValue(nIoOutCount, pgnIoOutID, pgnValue);
}
