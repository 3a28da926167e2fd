// Exports of the buffer sync family: faces over their work in the engine
// (axisplus/engine/buffersync.h) and, for the scan loop's release, the frame.
#include "axisplus/api/axisplus_api.h"
#include "axisplus/engine/buffersync.h"
#include "axisplus/frame/callscope.h"

void ZR_Controler_Extend::Start_Buffer_Sync(int nScan_Thread) { ZR_Extend_Work::Start_Buffer_Sync(nScan_Thread); }

int ZR_Controler_Extend::Refresh_Buffer(int nWait_ms) { return ZR_Extend_Work::Refresh_Buffer(nWait_ms); }

int ZR_Controler_Extend::ThreadInsCriticalSection_Enter(int iThread, int nTimeOut_ms) {
    return ZR_Extend_Work::ThreadInsCriticalSection_Enter(iThread, nTimeOut_ms);
}

int ZR_Controler_Extend::ThreadInsCriticalSection_Exit(int iThread) {
    return ZR_Extend_Work::ThreadInsCriticalSection_Exit(iThread);
}

int ZR_Controler_Extend::General_Pause(int nAxis_Count, int* pgiAxis, int nIoOut_Count, int* pgiIoOut,
                                       int* pgbIoOutState, int bWait) {
    return ZR_Extend_Work::General_Pause(nAxis_Count, pgiAxis, nIoOut_Count, pgiIoOut, pgbIoOutState, bWait);
}

int ZR_Controler_Extend::General_Resume(int nAxis_Count, int* pgiAxis, int nIoOut_Count, int* pgiIoOut,
                                        int* pgbIoOutState) {
    return ZR_Extend_Work::General_Resume(nAxis_Count, pgiAxis, nIoOut_Count, pgiIoOut, pgbIoOutState);
}

int ZR_Controler_Extend::General_Stop(int nThread_Count, int* pgnThread, int nAxis_Count, int* pgiAxis,
                                      int nIoOut_Count, int* pgiIoOut, int* pgbIoOutState) {
    return ZR_Extend_Work::General_Stop(nThread_Count, pgnThread, nAxis_Count, pgiAxis, nIoOut_Count, pgiIoOut,
                                        pgbIoOutState);
}

int ZR_Controler_Extend::SetConnectServerTimeOutAction(int nThread_Count, int* pgnThread, int nAxis_Count, int* pgiAxis,
                                                       int nIoOut_Count, int* pgiIoOut, int* pgbIoOutState) {
    return ZR_Extend_Work::SetConnectServerTimeOutAction(nThread_Count, pgnThread, nAxis_Count, pgiAxis, nIoOut_Count,
                                                         pgiIoOut, pgbIoOutState);
}

// Deletes the extension engine once no export is inside its call scope (the
// next call scope builds a new one); the program already on the controller
// keeps running.
void ZR_Controler_Extend::Stop_Buffer_Sync() { ZR_Extend_Work::Stop_Buffer_Sync(); }
