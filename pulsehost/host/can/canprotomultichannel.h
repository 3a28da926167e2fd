// The CAN protocol spread over up to 32 physical channels (8 cards x 4).
//
// CCanProtoMutiChannel learns on which channel each device (CAN device number
// 0 to 255) is heard, routes every outgoing frame there, splits
// synchronisation groups by channel, sends the gap packet on every active
// channel, forgets devices that fall silent, detects two devices sharing a
// number and keeps the devices' error reports and per-channel counts.
// CCanProtoMutiChannel_HardWareBase binds it to the card set and to the reply
// event. The card step drives it once per cycle in this order: C_TxFifoTick,
// C_ExceedBandWidStatic, TickDeviceTimers, the card poll, the receive loop
// (Get_CAN and C_OnRecvCanData_MutiChannel under the receive lock), and the
// hand-over of function-4 frames from the receive FIFO.
#pragma once

#include <atomic>
#include <cstdint>

#include "basekit/containers/myarray.h"
#include "basekit/threads/eventobject.h"
#include "basekit/threads/intervalshake.h"
#include "basekit/locks/mycriticalsection.h"
#include "basekit/threads/performancetime.h"
#include "platform/win/cstring.h"
#include "pulsehost/host/can/canprotobase.h"

class IC_PCI_E_v1;

struct CanStreamCutOffCounterDataStruct {
    int32_t m_nCanID;
    int32_t m_nCutOffCount;
    double m_fLongestCutOffTime;
};

struct CanDeviceErrorStruct {
    int32_t m_nCanID;
    int32_t m_nErrorCode;
};

class CCanProtoMutiChannel : public CCanProtoBase {
public:
    CCanProtoMutiChannel();
    ~CCanProtoMutiChannel() override = default;

    // Bookkeeping of one received frame, then C_OnRecvCanData. A channel of
    // 32 or more is refused and counted.
    uint8_t C_OnRecvCanData_MutiChannel(uint8_t channel, uint32_t identifier, const uint8_t* data, uint8_t length);
    // Queries by device number (<= 255, report otherwise).
    uint8_t BeTargetDeviceExist(int device);
    uint8_t BeDeviceSendBackExistBandWide(int device);
    int GetPhyisicChannelFromCanID(int device);
    // A one-off grace period: the alive countdown becomes ticks (10 to 100,
    // in 100 ms units, report otherwise) and the send-back hold-off ticks + 2,
    // so a device silent through it ends lost, not short of bandwidth. Returns 1.
    int SetDeveiceOverTimeTickCount(int device, int ticks);
    // The 100 ms tick (on the card clock); call every cycle.
    void TickDeviceTimers();
    // The error scan over all 256 devices into seven lists (emptied first).
    void GetDeviceErrorLists(CMyArray<int>& duplicates, CMyArray<int>& unreachable, CMyArray<int>& txErrors,
                             CMyArray<int>& rxErrors, CMyArray<int>& errorDevices,
                             CMyArray<CanStreamCutOffCounterDataStruct>& cutOffs, CMyArray<CanDeviceErrorStruct>& deviceErrors);
    // The control period in s (0.002 by default): the expected spacing of
    // synchronisation groups and the bandwidth statistic's cap.
    void SetControlPeriod(double seconds) { m_fControlPeriod = seconds; }
    double GetControlPeriod() const { return m_fControlPeriod; }
    // Frames put on / heard on a channel.
    int64_t GetTxCount(int channel) const { return m_nTxCount[channel]; }
    int64_t GetRxCount(int channel) const { return m_nRxCount[channel]; }
    // The receive lock, held by the card step around its receive loop.
    void LockReceive(int lock) { lock ? m_hReceiveLock.Lock() : m_hReceiveLock.Unlock(); }
    int GetConflictCounter(int device) const { return m_nConflict[device & 0xFF]; }
    int GetUnreachableCounter(int device) const { return m_nUnreachable[device & 0xFF]; }
    uint8_t GetDeviceStatus(int device) const { return m_nStatus[device & 0xFF]; }
    CStaticMaxTimeShakeOfIntervalCall m_cSyncShake;

protected:
    void ResetProto(int channel, int firstSequence) override;
    uint8_t OnTxFifoOut(uint32_t identifier, const uint8_t* data, int length) override;
    void LockTxFifo(int lock) override;
    void LockRequest(int lock) override;
    virtual uint8_t OnResetHardware(int channel, int firstSequence) = 0;
    virtual uint8_t OnTxFifoOut_MutiChannel(int16_t channel, uint32_t identifier, const uint8_t* data, uint8_t length) = 0;

    // The channel each device is heard on (-1: none). Written by the card
    // step; read from other threads too (the device check, the controller's
    // fibers, the sync sender), so each entry is a relaxed atomic.
    std::atomic<int16_t> m_nChannel[256];
    int16_t ChannelOf(int device) const { return m_nChannel[device].load(std::memory_order_relaxed); }
    void SetChannelOf(int device, int16_t channel) { m_nChannel[device].store(channel, std::memory_order_relaxed); }
    int16_t m_nAlive[256] = {};
    int16_t m_nHoldOff[256] = {};
    uint64_t m_nUnique[256] = {};
    uint8_t m_nConflict[256] = {};
    uint8_t m_nStatus[256] = {};
    int m_nUnreachable[256] = {};
    uint8_t m_nDevTxError[256] = {}, m_nDevRxError[256] = {};
    uint8_t m_nCutOff[256] = {}, m_nErrorCode[256] = {};
    int16_t m_nLongestCutOff[256] = {};
    uint8_t m_bActive[32] = {};
    int64_t m_nTxCount[32] = {}, m_nRxCount[32] = {};
    CMyArray<uint8_t> m_cSyncList[32];
    int64_t m_nLastTickMs = 0;
    double m_fControlPeriod = 0.002;
    CMyCriticalSection m_hTxFifoLock, m_hRequestLock, m_hTransmitLock, m_hReceiveLock;
};

class CCanProtoMutiChannel_HardWareBase : public CCanProtoMutiChannel {
public:
    // Builds the layers and the reply event, then InitCanProto.
    CCanProtoMutiChannel_HardWareBase();
    ~CCanProtoMutiChannel_HardWareBase() override = default;

    // Binds the card set (set by the server's start after creation).
    void SetCardSet(IC_PCI_E_v1* cards);
    IC_PCI_E_v1* GetCardSet() const { return m_pCards; }
    // The per-cycle bandwidth statistic of every channel of the cards.
    void C_ExceedBandWidStatic();
    // Builds the communication error text; 1 when there is an error.
    int CheckCanCommunicationError(int keepLists, CString& text);
    int GetShortageCounter(int channel) const { return m_nShortage[channel]; }
    int GetLastErrorLevel() const { return m_nErrorLevel; }

    CMyArray<int> m_cDuplicates, m_cUnreachable, m_cTxErrors, m_cRxErrors, m_cErrorDevices;
    CMyArray<CanStreamCutOffCounterDataStruct> m_cCutOffs;
    CMyArray<CanDeviceErrorStruct> m_cDeviceErrors;
    CPerformanceTimeValue m_cReceiveTimer;

protected:
    uint8_t WaitForReply(int timeoutMs) override;
    void SignalReply() override;
    void ResetReply() override;
    uint8_t OnResetHardware(int channel, int firstSequence) override;
    uint8_t OnTxFifoOut_MutiChannel(int16_t channel, uint32_t identifier, const uint8_t* data, uint8_t length) override;

private:
    CEventObject m_cReplyEvent{0, nullptr, 1};
    IC_PCI_E_v1* m_pCards = nullptr;
    int m_nCardCount = 0;
    int m_nShortage[32] = {};
    int m_nErrorLevel = 0;
};
