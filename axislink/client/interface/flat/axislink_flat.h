// The flat interface of AxisLink: plain functions with C linkage (undecorated
// names) that all act on one controller object kept by the library.
//
// Call InitDevice_PC_Local_Controler (or InitDevice_ARM_Local_Controler)
// first, then ConnectControlServer, then any other function from any thread,
// and ReleaseDevice (or unload the library) at the end. A function called
// without a controller shows a message box and throws CMy_Assert_Exception.
//
// This is a C++ header: reference parameters stay C++ references (pointers in
// the ABI), and the functions are not noexcept: CMy_Assert_Exception, raised
// by an assertion report of the library, leaves a flat function to the caller.
#pragma once

#include "axislink/client/builders/motioncodeprocessfunpack.h"  // ZR_INS_UNPAREN
#include "axislink/client/interface/axislinkapi.h"
#include "platform/win/wintypes.h"

namespace ZR_Controler {
extern "C" {

// ---- Device initialisation and release ----
AXISLINK_API void InitDevice_PC_Local_Controler(int bStartServer, LPWSTR pServerFolder);
AXISLINK_API void InitDevice_ARM_Local_Controler();
// Takes the controller away from the functions: a call made afterwards finds
// none. One still in flight on another thread goes on with the controller it
// started with, which is deleted (its link closed) when the last call in
// flight leaves; otherwise it is deleted at once.
AXISLINK_API void ReleaseDevice();

// ---- Connection, server, thread, register, IO, device and error services ----
AXISLINK_API int ConnectControlServer(LPWSTR pServerIP, int iControlerPort, LPWSTR* pErroRetCodeStr);
AXISLINK_API int SynTargetDevice(int nCanID);
AXISLINK_API void SetConnectServerSendBufferEnable(int bInsBufferEnable);
AXISLINK_API int RemapThreadID(int nOrgThreadID);
AXISLINK_API int GetControlServerSupportProperty(int& nLogicControler, int& nInterpolationGroup,
                                                 int& nInterpolationAxisCount, int& nPhysicAxisCount, int& nAxisCount,
                                                 int& nThreadCount, int& nThreadRegCount, int& nGlobalRegCount,
                                                 int& nMaxCanIDSupport, int& nControlerFreq, int& nOutLineSlotCount);
AXISLINK_API int CheckLocalVovoziVuzodovCardExist();
AXISLINK_API int GetControlerServerUserID();
AXISLINK_API void GetControlServerVersionNum(unsigned long long& nServerVersion, unsigned long long& nSlaverVersion);
#define ZR_SVC_FIFO(ret, name, params, names)
#define ZR_SVC(ret, name, params, names) AXISLINK_API ret name params;
#include "axislink/client/interface/servicemethods.inc"
#undef ZR_SVC
#undef ZR_SVC_FIFO

// ---- Trace ----
AXISLINK_API void OpenCloseCallTracer(int beOpen);
// The controller status trace is not offered: always the report.
AXISLINK_API void OpenCloseControlerStatusTrace(int beOpen);

// ---- Outline slots, data slots and space conversions (under the library lock) ----
#define ZR_MATH(ret, name, params, args) AXISLINK_API ret name params;
#include "axislink/client/interface/mathmethods.inc"
#undef ZR_MATH
#define ZR_STREAM(ret, name, params, args) AXISLINK_API ret name params;
#include "axislink/client/interface/streammethods.inc"
#undef ZR_STREAM

// ---- Data FIFO objects, stopwatch and log (under the library lock) ----
AXISLINK_API int AppendDataToFifoObject(int nFifoResourceID, double fData);
AXISLINK_API int GetDataFromFifoObjectBatch(int nFifoResourceID, double* pRetDataBuffer, int& nInOutDataCountSize);
AXISLINK_API double GetIntervalTimeMs(int nIntercalTimerID, int beSetCurTimerToZero);
AXISLINK_API void LogToFile(LPWSTR pLogStr);
// The interpolation through a speed-planned outline slot (one axis id per
// outline dimension), under the library lock.
AXISLINK_API void TILL_INTERPOLATION_S_AFTER_END(int iThreadID, int iOutLineSlot, int* pnUseAxisIDs,
                                                 int nUserDefineLineID, int bSeamlessConnectNextInterpolationIns);

// ---- Instruction exports (one per controller instruction, from the builder tables) ----
#define ZR_INS_FIXED(name, op, len, params, args, names) AXISLINK_API void name(int iThreadID, ZR_INS_UNPAREN params);
#define ZR_INS_EMPTY(name, op) AXISLINK_API void name(int iThreadID);
#include "axislink/client/builders/insbuilders_fixed.inc"
#undef ZR_INS_FIXED
#undef ZR_INS_EMPTY
#define ZR_INS_LISTED(name, params, args) AXISLINK_API void name(int iThreadID, ZR_INS_UNPAREN params);
#include "axislink/client/interface/insmethods_listed.inc"
#undef ZR_INS_LISTED

}  // extern "C"
}  // namespace ZR_Controler
