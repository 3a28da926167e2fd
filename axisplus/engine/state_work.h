// The state getters' work, for their exports and for the library's own
// callers: positions, velocities, states and IO levels read from the engine's
// polled mirror (no request to the controller), singly or for lists of IDs,
// and one batch that sets outputs. Every function opens the call scope only;
// the mirror's fields are read whole (relaxed atomics), so a getter never
// races with the worker that refreshes them.
#pragma once

template <typename T>
class CMyArray;

namespace ZR_Extend_Work {
int Get_Cur_Axis_Pos(int nAxisID, double* pfPos);
int Get_Cur_Axis_Followee_Pos(int nAxisID, double* pfPos);
int Get_Cur_Axis_Vel(int nAxisID, double* pfVel);
int Get_Cur_Axis_Acc(int nAxisID, double* pfAcc);
int Get_Cur_Axis_Target_Pos(int nAxisID, double* pfPos);
int Get_Cur_Axis_State(int nAxisID, int* pnState);
int Axis_Get_Cur_Interpolation_State(int nAxisID, int* pnState);
int Get_Cur_Axis_SoftLimit_State(int nAxisID, int bMaster, int* pnLimit_Min, int* pnLimit_Max);
int Get_Cur_Axis_SensorLimit_State(int nAxisID, int* pnLimit_Min, int* pnLimit_Max);
int Get_IoIn_State(int nIoInID, int* pnValue);
int Get_IoOut_State(int nIoOutID, int* pnValue);
int Axis_BatchGet_Cur_Pos(int nAxisCount, int* pgnAxisID, double* pgfPos);
int Axis_BatchGet_RunState(int nAxisCount, int* pgnAxisID, int* pgbRun);
int IoIn_BatchGet_Value(int nIoInCount, int* pgnIoInID, int* pgnValue);
int IoOut_BatchGet_Value(int nIoOutCount, int* pgnIoOutID, int* pgnValue);
int IoOut_BatchSet_CurValue(int nIoOutCount, int* pgnIoOutID, int* pgnValue);
// The slave axes bound to a master axis (the export Get_Axis_Slave_Bind_State).
int Get_Axis_Slave_Bind_State(int nMasterAxis, CMyArray<int>& gnAxis);
}  // namespace ZR_Extend_Work
