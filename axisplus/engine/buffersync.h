// The buffer sync family's work, for its exports and for the library's own
// callers: the scan loop's start, the mirror refresh, thread instruction
// sections, and the general pause, resume, stop and disconnect action over
// lists of threads, axes and outputs. Each function is its export's whole
// frame and work (axisplus/api/exports.def names the frame); the release of
// the scan loop is ZR_Extend_Work::Stop_Buffer_Sync (axisplus/frame/callscope.h).
#pragma once

namespace ZR_Extend_Work {
void Start_Buffer_Sync(int nScan_Thread);
int Refresh_Buffer(int nWait_ms);
int ThreadInsCriticalSection_Enter(int iThread, int nTimeOut_ms);
int ThreadInsCriticalSection_Exit(int iThread);
int General_Pause(int nAxis_Count, int* pgiAxis, int nIoOut_Count, int* pgiIoOut, int* pgbIoOutState, int bWait);
int General_Resume(int nAxis_Count, int* pgiAxis, int nIoOut_Count, int* pgiIoOut, int* pgbIoOutState);
int General_Stop(int nThread_Count, int* pgnThread, int nAxis_Count, int* pgiAxis, int nIoOut_Count, int* pgiIoOut,
                 int* pgbIoOutState);
int SetConnectServerTimeOutAction(int nThread_Count, int* pgnThread, int nAxis_Count, int* pgiAxis, int nIoOut_Count,
                                  int* pgiIoOut, int* pgbIoOutState);
}  // namespace ZR_Extend_Work
