// ICMotionCodeProcess: what an instruction handler, the axis generator and the
// device maps may call on their controller process.
//
// CMotionCodeProcess (motioncodeprocess.h) implements the engine's operations;
// those marked "server" are left abstract there and implemented by the server
// class derived from CMotionCodeProcessShell. Hooks are called by the
// instruction threads for tracing; the server implements them as empty bodies.
// The slot order below is part of the contract between engine and server.
//
// Thread indexes lie in 0..N-1 (N the configured thread count) unless stated;
// interpolation groups in 0..63; a broken precondition raises the assertion report.
#pragma once

#include <cstdint>

#include "platform/win/wintypes.h"
#include "pulsehost/engine/process/controlererror.h"

class CMotionCodeStruct;
class CMyCriticalSection;
class CInterpolationProperty;
class CMotionCodeProcessInsProcThread;
struct ArcInterSpaceFrom3PointStackData;
template <typename T>
class CMyFifo;

class ICMotionCodeProcess {
public:
    // Hook before a record is executed.
    virtual void OnInsExecuteBegin(int nThread, __int64 nPosition, CMotionCodeStruct* pIns) = 0;
    // Hook when a record is forwarded to another thread in copy mode.
    virtual void OnInsCopyToThread(int nThread, int nTargetThread, CMotionCodeStruct* pIns) = 0;
    // The server's current position of a logical axis (GetServerAxisCurPos).
    virtual double GetCurAxisPos(int nAxis) = 0;
    // Hook after a record was executed; nResult 1 finished, 0 not.
    virtual void OnInsExecuteEnd(int nThread, __int64 nPosition, CMotionCodeStruct* pIns, int nResult) = 0;
    // Hook when a record is appended (nAppendCount: records appended before it since the last clear).
    virtual void OnInsAppend(int nThread, __int64 nAppendCount, CMotionCodeStruct* pIns) = 0;
    // An error with a ready text: OnControlerError(nThread, -1, no record, copy of pText, nCode, nExtra).
    // Engine callers pass nCode -1 and nExtra 0.
    virtual void ReportErrorMsg(const WCHAR* pText, int nCode, int nThread, int nExtra) = 0;
    // An error of the error table about the running record (the text is built from its arguments).
    virtual void ReportErrorCode(EControlerError eCode) = 0;
    // The controller's tick count.
    virtual __int64 GetTaskData() = 0;
    // Sets output IO nOutIoID (0..8095) to nValue: 0 sent, 1 id out of range, 2 not mapped.
    virtual int OnOutIOStatus(ULONGLONG nOutIoID, int nValue) = 0;
    // server: 1 while a client is connected.
    virtual int BeClientConnect() = 0;
    // The lock of the interpolation section table.
    virtual CMyCriticalSection* GetInterpolationStatusLock() = 0;
    // Writes the section entry of group nThread (under the lock).
    virtual void SetInterpolationSectionRun(int nThread, int bRun, CInterpolationProperty* pProperty) = 0;
    // Reads the section entry: its running flag, the property into pProperty; bLock 1 takes the lock.
    virtual int beInterpolationSectionRun(int nThread, CInterpolationProperty*& pProperty, int bLock) = 0;
    // Returns the groups whose section runs, bit h for group h, read in one
    // pass; bLock 1 takes the lock (once for the pass). pProperties[h] holds
    // the property of each group in the result; the entries of the other
    // groups may be left as they were, so a caller reads those of the result
    // alone.
    virtual uint64_t GetRunningInterpolationSections(CInterpolationProperty* pProperties[64], int bLock) {
        uint64_t running = 0;
        for (int h = 0; h < 64; ++h) {
            CInterpolationProperty* property = nullptr;
            const int run = beInterpolationSectionRun(h, property, bLock);
            pProperties[h] = run ? property : nullptr;
            if (run) running |= uint64_t{1} << h;
        }
        return running;
    }
    // The section-running flag of the axis generator's runner of group nThread.
    virtual int beRunnerInterpolationSectionRun(int nThread) = 0;
    // Appends a record to a thread (ownership passes); 1.
    virtual int AppendMotionCode(int nThread, CMotionCodeStruct* pIns) = 0;
    // Clears a thread without taking its execution lock; pName names the caller in messages.
    virtual void Internal_ClearInsBuffer(int nThread, const WCHAR* pName) = 0;
    // Records appended to a thread and not yet fetched.
    virtual int GetRemainInsCount(int nThread) = 0;
    // 1 when the axis is free: not paused (or bPausedCountsFree), in no running group, at rest.
    virtual int BeAxisFree(int nAxis, int bPausedCountsFree, int bLock) = 0;
    // server: reads nLen (1..4) bytes of register nAddr of CAN device nCanID into pBuffer; non-zero on success.
    virtual int ReadTargetReg(int nCanID, int nAddr, void* pBuffer, int nLen) = 0;
    // server: writes nLen bytes from pBuffer to register nAddr of CAN device nCanID; non-zero on success.
    virtual int WriteTargetReg(int nCanID, int nAddr, const void* pBuffer, int nLen) = 0;
    // Register write by thread selector (-1 global, -2 shared, 0..N-1 that thread's locals):
    // 0 written, 1 error reported.
    virtual int WriteControlRegWithThread(int nThread, int nID, double fValue, const WCHAR* pName,
                                          int nCallerThread) = 0;
    // server: runs device instruction nCode on CAN device nCanID; non-zero on success.
    virtual int ExecInstruction(int nCanID, int nCode) = 0;
    // server: 1 when CAN device nCanID answers.
    virtual int BeTargetDeviceExist(int nCanID) = 0;
    // server: 1 once the first error was recorded.
    virtual int BeControlerError() = 0;
    // 0 when group nThread's runner is idle; else 1 with its axis list and count.
    virtual int GetCurInterpolationRunAxis(int nThread, int*& pAxes, int& nCount) = 0;
    // Clears group nThread's section entry and its runner's data.
    virtual void ClearCurInterpolationStatus(int nThread) = 0;
    // Clears the last-line seamless flag of thread nThread.
    virtual void ClearLastSeamLessConnectStatus(int nThread) = 0;
    // The physical-run flag of group nThread's runner.
    virtual int beCurInterpolationPhysicRun(int nThread) = 0;
    // server: the register bank shared by the controllers.
    virtual double ReadControlersShareRegVal(int nID) = 0;
    virtual void WriteControlersShareRegVal(int nID, double fValue) = 0;
    // server: claims output channel nChannel of CAN device nCanID for this
    // controller; 1 taken, 0 refused (reported: another controller holds it).
    virtual int ClaimOutputChannel(int nCanID, int nChannel, const WCHAR* pName) = 0;
    // Thread object nThread.
    virtual CMotionCodeProcessInsProcThread* GetOtherThreadObject(int nThread) = 0;
    // 1 when thread nThread has nothing left to do.
    virtual int BeInsFinish(int nThread) = 0;
    // Bookkeeping when a thread fiber ends: the answer of SetNextSwitchFiberAfterFIberExit.
    virtual void CheckInsFiberSetExitNextFiber(int nStatus) = 0;
    // The data FIFO of an id, created empty on first request.
    virtual CMyFifo<double>* GetFifoObject(int nID) = 0;
    // Adds a CAN id to the periodic disconnect check.
    virtual void SetCheckDisconnectCanID(int nCanID) = 0;
    // Planning workspace n of the controller (0..128): 2t for thread t's
    // translate thread, 2t + 1 for its repeat thread, 128 for MainLoopThread.
    virtual ArcInterSpaceFrom3PointStackData* GetPlanningWorkspace(int n) = 0;

protected:
    ~ICMotionCodeProcess() = default;  // never deleted through the interface
};
