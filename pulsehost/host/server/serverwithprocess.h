// CVovoziVuzodoverServer_WithProcess: what the server does every control
// cycle between the controller engine and the devices. The engine's maps
// append their outputs of a cycle (axis positions, IO output words,
// general-data packs) as records; the cycle's records are closed into one
// group tagged with the cycle's tick and kept in a short FIFO; the container
// sends the group of a tick when it asks for it. IO output changes are
// coalesced: one 6-byte word per (CAN id, channel) per cycle. Data received
// from devices is routed to the IO input map and the general data receiver.
//
// Threads: the device step and the group sender run on MainLoopThread; the
// maps append from the controller fibers there and from the client dispatch
// thread (messages 51 and 56). Lock order: group, record list, IO output.
// MainLoopThread runs time-critical: every lock here inherits priority (a
// holder of normal priority is lent the waiter's), and a cycle allocates
// nothing once its buffers have grown to the cycle's records (the record
// lists of sent groups are kept for the groups to come).
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "basekit/locks/mycriticalsection.h"
#include "pulsehost/host/server/vovozivuzodoverserver.h"

// One output of one cycle.
struct SYN_OUT_DATA_STRUCT {
    __int64 nTick = 0;
    int nKind = 0;  // 0 axis position, 1 IO output word, 2 general-data pack
    int nCanID = 0;
    int nChannel = 0;
    int nLength = 0;  // data bytes to send
    int nAxisID = 0;
    double fPosition = 0;
    unsigned char data[8] = {};
};

// The records of one cycle and the tick of that cycle.
struct SymSendDataGroupFifoDataStruct {
    std::vector<SYN_OUT_DATA_STRUCT> records;
    __int64 nTick = 0;
};

class CVovoziVuzodoverServer_WithProcess : public CVovoziVuzodoverServer {
public:
    enum { kMaxGroupsAhead = 50, kLagCycles = 80 };
    explicit CVovoziVuzodoverServer_WithProcess(int nInstance);

    // The device step of one control cycle (MainLoopThread, on the tick
    // fiber): runs one cycle of the controller's fibers through runChain and
    // closes its group, unless 50 groups wait or the loop is too far behind.
    void C_OnSendAndRecvDataFromDeviceNet(__int64 nCurTick, __int64 nProcessTick,
                                          const std::function<void(int)>& runChain);
    // Sends the group of tick: 0 sent, 1 the FIFO is empty, 2 the front group
    // belongs to a later tick.
    int SendCanDataOfTargetCanGroupStep(__int64 nTick);
    // A pack received from a device channel (at most 6 data bytes).
    void C_OnRecvChannelData(int nCanID, int nChannel, __int64 nData, int nLen, int nFlag);
    // One watchdog step (the watchdog thread calls it once per millisecond):
    // counts the steps since the last device step; past kWatchdogSteps the
    // main loop has stopped, and the step raises the assertion report naming
    // the stage where it stopped. Returns the count.
    enum { kWatchdogSteps = 5000 };
    int C_MainCalculationTaskStep();
    // The stage last reached by the device step or the group sender.
    int GetProgressMarker() const { return m_nCurm_hSymSendDataGroupFifoPos.load(); }

    // 1 for each CAN id that received a record of the last sent group.
    int BeSentTo(int nCanID) const { return m_cSentTo[nCanID & 0xff]; }
    int GetGroupCount();
    int BeResynchronise() const { return m_bResync.load(); }
    // Replaces the millisecond clock of the lag timer (tests).
    void SetStepClock(std::function<double()> clock) {
        m_cClock = std::move(clock);
        m_fLagStartMs = m_cClock();
    }
    double StepClockMs() const { return m_cClock(); }

    // ---- the device side of the maps ----
    int SendPositionToDevice(int nAxisLogID, int nCanID, int nChannel, __int64 nDevicePos,
                             double fLogicalPos) override;
    int ReadDevicePosition(int nCanID, int nChannel, __int64& nPosition) override;
    int RegisterInputIoChannel(int nCanID, int nChannel, int, int, int) override;
    int SetDeviceOutputPin(int nCanID, int nChannel, int nPin, BYTE nValue) override;
    int OnSendGeneralData(int nCanID, int nChannel, const void* pBytes, int n) override;
    double GetAxisOutputPos(int nAxis) override;

    // The short-pack send of the card: 0 when the pack was not queued.
    virtual int SendShortPack(int nCanID, BYTE nChannel, const void* pData, BYTE nLen) = 0;

private:
    void AppendRecord(const SYN_OUT_DATA_STRUCT& rec);
    void AppendSynCanDataPackToFifo(__int64 nTick);
    void SendGroup(const SymSendDataGroupFifoDataStruct& g);

    CMyLeanPiLock m_hRecordLock;
    std::vector<SYN_OUT_DATA_STRUCT> m_cRecords;
    CMyLeanPiLock m_hGroupLock;
    CMyLeanPiLock m_hSendLock;
    CMyLeanPiLock m_hFifoLock;
    std::vector<SymSendDataGroupFifoDataStruct> m_cFifo;  // front first
    // Emptied record lists of sent groups, with their room (under m_hFifoLock).
    std::vector<std::vector<SYN_OUT_DATA_STRUCT>> m_cSpareRecords;
    CMyLeanPiLock m_hInputLock;
    std::set<std::pair<int, int>> m_cInputs;
    CMyLeanPiLock m_hOutputLock;
    std::map<std::pair<int, int>, unsigned long long> m_cOutputWords;
    std::vector<std::pair<int, int>> m_cChanged;  // in the order they changed
    int m_cSentTo[256] = {};
    std::vector<double> m_cLastSentPos;
    std::atomic<int> m_bResync{0};
    std::atomic<int> m_cServerMainTaskCallCount{0};
    std::atomic<int> m_nCurm_hSymSendDataGroupFifoPos{0};
    std::function<double()> m_cClock;
    double m_fLagStartMs = 0;
};
