// COutIOSenderMap: binds logical output IO ids (0..8095) to output pins
// (0..47) of device channels, keeps the last value written to each output
// and passes every write on to the server, which packs the channel's 64-bit
// output word into the cycle's CAN traffic.
//
// The map has no lock of its own: outputs are bound by the controller thread
// (SET_IOOUT_MAP) and written from the main loop and from the client's
// message 56, and the server's SetDeviceOutputPin serialises the device side.
// The client's requests read the map on their own thread: a binding is
// published by its mapped flag (release after the record, acquire by every
// reader), and the values are atomic.
#pragma once

#include <atomic>
#include <set>
#include <utility>

#include "basekit/containers/myarray.h"
#include "platform/win/wintypes.h"
#include "pulsehost/engine/maps/mapinterfaces.h"
#include "protocol/registers.h"

class ICMotionCodeProcess;

class COutIOSenderMap : public ICOutIOSenderMap {
public:
    enum { kMaxIoID = kLastIoID, kMaxPin = 47 };
    COutIOSenderMap();
    virtual ~COutIOSenderMap() = default;
    void SetMotionCodeProcess(ICMotionCodeProcess* pProcess) { m_pProcess = pProcess; }

    // Claims (nCanID, nChannel) for this controller on its first use (even
    // when the call then fails), then binds nOutIoID and drives it low:
    // 0 bound; 1 already bound. Requires nOutIoID in 0..8095 and the pin in 0..47.
    int SetOutIoID2Address(int nCanID, int nChannel, int iOutIoIndex, int nOutIoID) override;
    // Writes 1 (nValue nonzero) or 0 to a bound output and sends it:
    // 0 written; 1 id outside 0..8095; 2 not bound.
    int OnOutIOStatus(ULONGLONG nOutIoID, int nValue) override;
    // 1 with the current value of a bound output, 0 when not bound (id in 0..8095 required).
    int GetCurOutputIOData(int nOutIoID, BYTE& value) override;
    // The mapped flag (id in 0..8095 required).
    int CheckOutputIOMap(int nOutIoID) override;
    // Server: sets pin nPin of the channel's output word to nValue and queues
    // the word for the next cycle; nonzero when queued.
    virtual int SetDeviceOutputPin(int nCanID, int nChannel, int nPin, BYTE nValue) = 0;

protected:
    ICMotionCodeProcess* m_pProcess = nullptr;

private:
    struct OutRecord {
        int bMapped;
        int nCanID;
        int nChannel;
        int nPin;
    };
    void CheckID(int nOutIoID) const;
    static std::atomic_ref<int> MappedFlag(OutRecord& rec) { return std::atomic_ref<int>(rec.bMapped); }

    CMyArray<OutRecord> m_cRecords;
    CMyArray<BYTE> m_cValues;
    std::set<std::pair<int, int>> m_cClaimed;
};
