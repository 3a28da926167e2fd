// CInIOReceiverMap: binds logical input IO ids (0..8095) to single pins of
// input devices (CAN id, channel, pin index, negation), turns each received
// channel word into pin states, debounces the inputs that have a filter
// window and answers the engine's and the client's reads.
//
// Every operation takes the map's lock; the receive handler runs in the card
// fiber, reads come from controller fibers and the client's handlers.
#pragma once

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "basekit/containers/myarray.h"
#include "basekit/locks/mycriticalsection.h"
#include "platform/win/wintypes.h"
#include "pulsehost/engine/maps/mapinterfaces.h"
#include "pulsehost/engine/maps/mostlogicwindowdetect.h"
#include "protocol/registers.h"

class ICMotionCodeProcess;

class CInIOReceiverMap : public ICInIOReceiverMap {
public:
    enum { kMaxIoID = kLastIoID };
    CInIOReceiverMap();
    virtual ~CInIOReceiverMap() = default;
    void SetMotionCodeProcess(ICMotionCodeProcess* pProcess) { m_pProcess = pProcess; }

    // A channel word arrived (at most 6 bytes, little-endian in the low
    // bytes): every input bound to (nCanID, nChannel) takes bit (pin mod 64),
    // inverted when negated; unfiltered inputs change their state at once.
    void C_OnRecvInIoData(int nCanID, int nChannel, ULONGLONG nWord, int nUnused) override;
    // 0 bound; 1 nIoID already bound; 2 that pin of the channel already bound;
    // 3 nIoID outside 0..8095. Registers the channel with the server and the
    // CAN id with the disconnect check.
    int SetInIoID2Address(int nCanID, int nChannel, int nIOIndex, int bNegDir, int nIoID) override;
    // 0 with the filtered state; 1 id outside 0..8095; 2 not bound. Each
    // failure is reported as a controller error when pName is given (not
    // bound only when bQuiet is 0).
    int GetCurInputIOData(int nIoID, BYTE& state, const WCHAR* pName, int bQuiet) override;
    // 0 window set (0 stops filtering); 1 id out of range or not bound
    // (reported when pName is given). Requires nPeriod >= 0.
    int SetInIoFilterPeriod(int nIoID, int nPeriod, const WCHAR* pName) override;
    // 1 when bound (any id; out of range answers 0).
    int CheckInputIOMap(int nIoID) override;
    // The bound ids in 0..nLastID, ascending, read under one hold of the lock.
    void GetBoundInputIDs(int nLastID, CMyArray<int>& ids);
    // Server: routes the data of (nCanID, nChannel) to this map; nonzero on success.
    virtual int RegisterInputIoChannel(int nCanID, int nChannel, int nIOIndex, int bNegDir, int nIoID) = 0;

    // Sets the raw state of one bound input as if its pin had been received
    // with this level (after negation): tests of the engine's IO waits.
    void OnInputIOReceived(int nIoID, BYTE value);
    // The debounce filter, stepped once per card step by the server.
    CMostLogicWindowDetect& GetInputFilter() { return m_cFilter; }
    // 1 when (nCanID, nChannel) carries at least one bound input.
    int BeInputChannel(int nCanID, int nChannel);

protected:
    ICMotionCodeProcess* m_pProcess = nullptr;

private:
    struct PinEntry {
        int nIOIndex;
        int nIoID;
        int bNegDir;
    };
    void ReportOutOfRange(const WCHAR* pName);
    void ReportNotBound(const WCHAR* pName, int nIoID);
    void StoreLevel(int nIoID, int nLevel);

    CMyCriticalSection m_hLock;
    // (CAN id, channel) -> its inputs in binding order.
    std::map<std::pair<int, int>, std::vector<PinEntry>> m_cChannels;
    std::set<int> m_cBoundIDs;
    CMostLogicWindowDetect m_cFilter{kMaxIoID + 1};
};
