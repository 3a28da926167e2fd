// The axis exports' work, for their exports and for the library's own
// callers: the jog and single-axis moves, the per-axis and global records the
// engine's looping program enforces (position delay, binding, limit sensors,
// soft limits, stop inputs, the manual all-stop), and the thread and axis
// map queries. Every function carries its export's frame: the argument
// checks, the timing scope and the call scope.
#pragma once

namespace ZR_Extend_Work {
int Axis_Set_Delay(int nAxisID, double fDelay_s);
int Set_Axis_Bind(int nAxisID, int nMasterAxisID, int bFeedback, int bBind);
int Get_Axis_Bind_State(int nAxisID, int* pnMasterAxisID, int* pnBindState);
int Set_Axis_Limit_Sensor(int nAxisID, int nIoID, int bInvert, int bPositive, int bEnable);
int Set_Axis_Limit_Pos(int nAxisID, int bMaster, int bPositive, int bEnable, double fLimitPos);
int Set_Axis_Stop_Trig(int nAxisID, int nIoID, int bInvert, int bEnable);
int Set_Axis_All_Stop_Trig(int nIoID, int bNormalOpen, int bEnable);
int Manual_Trig_All_Stop();
int Set_Axis_Limit_Sensor_Clear(int nAxis);
int Get_Free_Thread(int nMode);
int Try_Map_Virtual_Axis_2_Buffer(int iThread, int nAxis, double fVel, double fAcc, double fJerk);
void JOG_GO(int iThread, int nAxisID, double fStep, double fLimitPos);
void JOG_STEP(int iThread, int nAxisID, double fStep, double fLimitPos);
void JOG_STOP(int iThread, int nAxisID);
}  // namespace ZR_Extend_Work
