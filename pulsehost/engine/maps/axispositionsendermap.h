// CAxisPositionSenderMap: binds each logical axis of a controller to one drive
// channel (CAN id, channel) and passes the axis generator's set-points on to
// that drive, relative to where the drive stood when it was bound (the start
// basis).
//
// SET_AXIS_MAP needs a register read over CAN that may take several control
// periods, so a binding is a polled request: the first call hands the work to
// the map's worker and answers 0; later calls from the same requester collect
// the result. The server class derived from the controller process supplies
// the two device operations (queue a set-point, read a drive's position).
//
// Every operation that takes an axis id requires 0 <= id < the logical axis
// count of the settings (assertion report otherwise).
#pragma once

#include <map>
#include <memory>
#include <utility>

#include "basekit/containers/myarray.h"
#include "basekit/locks/mycriticalsection.h"
#include "platform/win/wintypes.h"
#include "pulsehost/engine/maps/mapinterfaces.h"

class ICMotionCodeProcess;
class ICMotionAxisRunThread;
class CMapQueueWorker;

class CAxisPositionSenderMap : public ICAxisPositionSenderMap {
public:
    // Sizes the per-axis records to the configured logical axis count.
    CAxisPositionSenderMap();
    virtual ~CAxisPositionSenderMap();
    CAxisPositionSenderMap(const CAxisPositionSenderMap&) = delete;  // the worker refers back to the map
    CAxisPositionSenderMap& operator=(const CAxisPositionSenderMap&) = delete;

    void SetMotionCodeProcess(ICMotionCodeProcess* pProcess) { m_pProcess = pProcess; }
    // The axis generator that owns virtual (register-bound) axes; may stay null.
    void SetAxisRunThread(ICMotionAxisRunThread* pAxis) { m_pAxis = pAxis; }
    // Ends the binding worker (waits for a running binding); idempotent.
    // The derived class calls it before its device operations become unusable.
    void ReleaseAxisMapWorker();
    // 1 while a binding task is queued or running on the worker.
    int BeAxisMapWorkerBusy();

    // The results of a finished request. The worker reports nothing itself:
    // its refusals reach the requesting handler, which reports them on its
    // own fiber with its own record.
    enum EBindResult {
        kBindDone = 0,          // bound at the drive's position
        kBindUnreadable = 1,    // the drive's position could not be read (the channel stays taken)
        kBindAxisTaken = 2,     // the axis is already bound to a drive
        kBindChannelTaken = 3,  // (CAN id, channel) is taken by an earlier binding
        kBindAxisVirtual = 4,   // the axis is bound to a register
    };
    // 1 when nRequester's request has finished, with nResult one of
    // EBindResult; 0 while it (or another requester's) is still open.
    int SetAxisLogID2AddressMap(int nAxisLogID, int nCanID, int nChannel, double fUnused, int nRequester,
                                int& nResult) override;
    // nRequester gives up its request (its program was cleared, so nothing
    // will collect the result): the map is free for the next request once the
    // worker has ended the task. A task already queued still runs to its end.
    // Any thread; no effect when nRequester has no request.
    void DropAxisMapRequest(int nRequester);
    // Removes a register binding, or else a drive binding (the start basis,
    // the channel claim and the disconnect check stay). An axis with neither
    // is a broken precondition.
    void DisConnectAxisLogID2AddressMap(int nAxisLogID) override;
    // Checks the jump against the last set-point (over-speed error) and sends
    // nDevicePos + start basis to the drive: 1 when the axis is unbound,
    // otherwise the result of SendPositionToDevice.
    int SendPositionDataToAxis(int nAxisLogID, __int64 nDevicePos, double fLogicalPos) override;
    int beAxisMapHardware(int nAxisLogID) override;
    // The drive position read when the axis was bound (device counts).
    __int64 GetStartBasisOutputPos(int nAxisLogID) override;
    // Every bound axis in ascending order with its CAN id and channel at
    // indexes 0..n-1; an array shorter than needed is grown to n (so a caller
    // may pass empty arrays and append behind), a longer one keeps its size.
    void GetMapAxisList(CMyArray<int>& ids, CMyArray<int>& canIDs, CMyArray<int>& channels, int& n) override;

    // Server: queues a set-point for the cycle's CAN transmission; nonzero when queued.
    virtual int SendPositionToDevice(int nAxisLogID, int nCanID, int nChannel, __int64 nDevicePos,
                                     double fLogicalPos) = 0;
    // Server: reads a drive's current position; nonzero when read.
    virtual int ReadDevicePosition(int nCanID, int nChannel, __int64& nPosition) = 0;

protected:
    ICMotionCodeProcess* m_pProcess = nullptr;
    ICMotionAxisRunThread* m_pAxis = nullptr;

private:
    struct sAddressStruct {
        int bMapped = 0;
        int nCanID = 0;
        int nChannel = 0;
        __int64 nStartBasis = 0;
    };
    void CheckAxis(int nAxisLogID) const;
    void OnBindTask(int nTaskID);

    // The axis records and the channel index: the worker writes them while
    // the axis generator sends set-points and handlers read them, so both
    // sides hold this lock (never across a device operation). The axis
    // generator's fiber runs on the time-critical MainLoopThread: the lock
    // lends its priority to a holder of normal priority.
    mutable CMyLeanPiLock m_hRecords;
    CMyArray<sAddressStruct> m_cAddress;
    CMyArray<__int64> m_cLastSent;
    CMyArray<int> m_cPosSeen;
    // (CAN id, channel) -> entry number, present from a started binding until
    // the axis is disconnected; freed numbers are handed out again.
    std::map<std::pair<int, int>, int> m_cChannelIndex;
    CMyArray<int> m_cFreeEntries;
    int m_nNextEntry = 0;
    // The pending request, handed to the worker through the queue. The
    // requester and the dropped mark are shared with the thread that clears a
    // program (DropAxisMapRequest) and guarded by m_hRequest.
    CMyLeanPiLock m_hRequest;
    int m_bReqDropped = 0;
    int m_nReqAxis = 0;
    int m_nReqCanID = 0;
    int m_nReqChannel = 0;
    int m_nRequester = -1;
    int m_nReqResult = 0;
    std::unique_ptr<CMapQueueWorker> m_pWorker;
};
