// The device checks of a controller process.
//
// CCheckRegCanDeviceExist keeps the set of CAN ids that the maps have bound
// and, once started, asks every 50 ms whether each still answers; a device
// that has gone raises the controller error "失去设备连接..." (code 0).
//
// CInsProcReadRegWriteProc reads a device register for a controller thread
// without blocking the main loop: StartReadDeviceReg hands the request to a
// reader thread, which retries the read until it succeeds or the reader is
// closed; CheckReadDeviceRegRes collects the value.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <set>

#include "basekit/containers/myarray.h"
#include "basekit/locks/mycriticalsection.h"
#include "platform/win/wintypes.h"

class ICMotionCodeProcess;
class CMapQueueWorker;
class CEventObject;

class CCheckRegCanDeviceExist {
public:
    CCheckRegCanDeviceExist();
    virtual ~CCheckRegCanDeviceExist();
    CCheckRegCanDeviceExist(const CCheckRegCanDeviceExist&) = delete;  // the worker refers back
    CCheckRegCanDeviceExist& operator=(const CCheckRegCanDeviceExist&) = delete;
    void SetMotionCodeProcess(ICMotionCodeProcess* pProcess) { m_pProcess = pProcess; }

    // Adds a CAN id to the check (the set only grows; a second registration changes nothing).
    void SetCheckDisconnectCanID(int nCanID);
    // 1 when the id is checked.
    int BeCheckDisconnectCanID(int nCanID);
    // The checked ids in ascending order.
    void GetCheckDisconnectCanIDs(CMyArray<int>& ids);
    // Starts the periodic check (once; later calls do nothing). The process
    // must answer BeTargetDeviceExist from then on.
    void StartCheckDeviceExist(int nIntervalMs = 50);
    // Ends the check and waits for it; idempotent.
    void StopCheckDeviceExist();

protected:
    ICMotionCodeProcess* m_pProcess = nullptr;

private:
    void OnCheckTask(int nTaskID);

    CMyCriticalSection m_hLock;
    std::set<int> m_cCanIDs;
    int m_nIntervalMs = 50;
    int m_bStarted = 0;
    std::unique_ptr<CMapQueueWorker> m_pWorker;
};

class CInsProcReadRegWriteProc {
public:
    CInsProcReadRegWriteProc();
    virtual ~CInsProcReadRegWriteProc();
    CInsProcReadRegWriteProc(const CInsProcReadRegWriteProc&) = delete;  // the reader refers back
    CInsProcReadRegWriteProc& operator=(const CInsProcReadRegWriteProc&) = delete;

    // Reads nLen (1..4) bytes of register nAddr of CAN device nCanID; nonzero on success.
    virtual int ReadTargetDeviceReg(int nCanID, int nAddr, int& nValue, int nLen) = 0;

    // Hands a read to the reader thread (started on the first request): 1;
    // 0 with the system's error in *pError (when given) when the reader
    // thread could not be started (the next request tries again).
    int StartReadDeviceReg(int nCanID, int nAddr, int nLen, int* pError = nullptr);
    // 1 with the value once read (the reader is idle again); 0 while pending.
    // Without a request it is a broken precondition.
    int CheckReadDeviceRegRes(int& nValue);
    // Gives up the request (its program was cleared): the reader stops
    // retrying it, and a value it still gets is dropped. No effect when idle.
    void CancelReadDeviceReg();
    // Ends the reader thread (a read in progress gives up); idempotent. The
    // derived class calls it before ReadTargetDeviceReg becomes unusable.
    void EndReadDeviceRegThread();

private:
    class CReader;
    void ReaderLoop();

    // The request (device, address, length) and its number, under m_hRequest:
    // the reader takes all four together and keeps a value only while the
    // number is still the current one.
    std::mutex m_hRequest;
    int m_nCanID = 0;
    int m_nAddr = 0;
    int m_nLen = 0;
    int m_nRequestNumber = 0;
    std::atomic<int> m_nStatus{-1};  // -1 idle, 0 requested, 1 value ready
    std::atomic<int> m_nValue{0};
    std::unique_ptr<CEventObject> m_pEvent;
    std::unique_ptr<CReader> m_pReader;
};
