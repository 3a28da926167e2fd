// DEZUvavevUzavurodu: the controller class that AxisLink exports.
//
// One object stands for one connection to one controller server. It owns one
// client object (CVovoziVuzodoverClient_Tcp) and forwards every call to it,
// unchanged, inside one call wrapper: when the client's call-trace flag is on,
// a start and an end line go to the debugger output
// ("ZR_Class_Call_Start: <Method> , ThreadID:%d , ClassPointer:%d \n"); the
// outline, stream and space-conversion methods also hold the object's
// recursive math lock for the whole call. A report raised by a target reaches
// the caller as CMy_Assert_Exception, after the lock was left and without the
// end line.
//
// Layout: no base, no virtual functions, one pointer to a private record;
// classes of other deliverables derive from it and rely on that size.
// Copying is deleted: two objects must never free one client.
#pragma once

#include "axislink/client/builders/motioncodeprocessfunpack.h"
#include "axislink/client/interface/axislinkapi.h"
#include "platform/win/wintypes.h"

struct DEZUvavevUzavurodu_Record;

class AXISLINK_API DEZUvavevUzavurodu {
public:
    // Creates the client (not connected) and the math lock; an exception of
    // either leaves nothing allocated.
    DEZUvavevUzavurodu();
    ~DEZUvavevUzavurodu();
    DEZUvavevUzavurodu(const DEZUvavevUzavurodu&) = delete;  // one owner per client
    DEZUvavevUzavurodu& operator=(const DEZUvavevUzavurodu&) = delete;

    // ---- call trace, connection and server ----
    // Sets the client's call-trace flag (0 off).
    void OpenCloseCallTracer(int beOpen);
    // Returns 1: the controller needs no local card.
    int CheckLocalVovoziVuzodovCardExist();
    // Connects to pServerIP on TCP port 3233 + iControlerPort (must be 0).
    int ConnectControlServer(WCHAR* pServerIP, int iControlerPort, WCHAR** pErroRetCodeStr);
    // Message 24.
    int SynTargetDevice(int nCanID);
    // 1: one-way messages are grouped; 0: each returns after its bytes left.
    void SetConnectServerSendBufferEnable(int bInsBufferEnable);
    // 2022010501 and 2, without traffic.
    void GetControlServerVersionNum(unsigned long long& nServerVersion, unsigned long long& nSlaverVersion);
    // Request 29: the 11 capability values.
    int GetControlServerSupportProperty(int& nLogicControler, int& nInterpolationGroup, int& nInterpolationAxisCount,
                                        int& nPhysicAxisCount, int& nAxisCount, int& nThreadCount,
                                        int& nThreadRegCount, int& nGlobalRegCount, int& nMaxCanIDSupport,
                                        int& nControlerFreq, int& nOutLineSlotCount);
    // The alias id given to thread nOrgThreadID.
    int RemapThreadID(int nOrgThreadID);

    // ---- services (each forwards to the client operation of the same name) ----
#define ZR_SVC(ret, name, params, names) ret name params;
#include "axislink/client/interface/servicemethods.inc"
#undef ZR_SVC
    // The controller status trace is not offered: always the report.
    void OpenCloseControlerStatusTrace(int beOpen);

    // ---- instructions (each forwards to the builder of the same name) ----
#define ZR_INS_FIXED(name, op, len, params, args, names) void name(int iThreadID, ZR_INS_UNPAREN params);
#define ZR_INS_EMPTY(name, op) void name(int iThreadID);
#include "axislink/client/builders/insbuilders_fixed.inc"
#undef ZR_INS_FIXED
#undef ZR_INS_EMPTY
#define ZR_INS_LISTED(name, params, args) void name(int iThreadID, ZR_INS_UNPAREN params);
#include "axislink/client/interface/insmethods_listed.inc"
#undef ZR_INS_LISTED
    // ---- outline, data-slot and space-conversion methods (math lock) ----
#define ZR_MATH(ret, name, params, args) ret name params;
#include "axislink/client/interface/mathmethods.inc"
#undef ZR_MATH
    // ---- stream interpolation (slot 0 or 1; math lock) ----
#define ZR_STREAM(ret, name, params, args) ret name params;
#include "axislink/client/interface/streammethods.inc"
#undef ZR_STREAM
    // One-way message 52 {int32 id, 4 zero bytes, f64 value}; the send result.
    int AppendDataToFifoObject(int nFifoResourceID, double fData);
    // The stopwatch of id nIntercalTimerID in milliseconds (restarted, giving 0.0, with beSetCurTimerToZero).
    double GetIntervalTimeMs(int nIntercalTimerID, int beSetCurTimerToZero);
    // Appends the text to the client's log file.
    void LogToFile(WCHAR* pLogStr);

    // The interpolation through the speed-planned outline slot iOutLineSlot
    // (one axis id per outline dimension); the thread is checked and
    // translated first. Runs under the math lock.
    void TILL_INTERPOLATION_S_AFTER_END(int iThreadID, int iOutLineSlot, int* pnUseAxisIDs, int nUserDefineLineID,
                                        int bSeamlessConnectNextInterpolationIns);

    // Test seam: the client object (internal; not for applications).
    void* GetClientObjectForTest() const;
    // Test seam: the server's base port for the next connect, set inside the
    // library (a program linked with the shared library sees no client type).
    void SetServerBasePortForTest(int nPort);
    // Test seam: the folder (no trailing '/') where the library's planning
    // keeps its run-folder files, the placement search's resume state among
    // them, in place of the program's folder; null: the program's again.
    static void SetPlanningFolderForTest(const WCHAR* folder);

private:
    DEZUvavevUzavurodu_Record* m_pRecord;
};
