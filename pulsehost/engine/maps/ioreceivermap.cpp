// The input IO map; see ioreceivermap.h.
#include "pulsehost/engine/maps/ioreceivermap.h"

#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "platform/win/wprintf.h"
#include "pulsehost/engine/process/icmotioncodeprocess.h"

// Binds input ids to device pins and turns received channel words into readable levels. A binding
// adds the pin to its channel's list and the id to the set of bound ids; a received word is then
// walked through that list, and StoreLevel puts each level into the filter's arrays, where reads
// find it. The map keeps no level itself. Bindings are only ever added. Where both locks are held,
// m_hLock is taken before the filter's lock, and keeping that order avoids a deadlock between
// receiving and reading.
CInIOReceiverMap::CInIOReceiverMap() = default;

void CInIOReceiverMap::ReportOutOfRange(const WCHAR* pName) {
    if (!pName || !m_pProcess) return;
    m_pProcess->ReportErrorMsg(
        WFormat(u"执行 %s 的时候发生错误,指令访问了的输入 IO 的ID 超过了允许范围, 输入IO 的ID的允许范围在 [%d,%d] 之间",
                pName, 0, static_cast<int>(kMaxIoID))
            .c_str(),
        -1, -1, 0);
}

void CInIOReceiverMap::ReportNotBound(const WCHAR* pName, int nIoID) {
    if (!pName || !m_pProcess) return;
    m_pProcess->ReportErrorMsg(WFormat(u"执行 %s 的时候发生错误,指令访问了还没有映射的输入IO , IO的ID为 :%d , 请在访问前确保执行 "
                                       u"SET_IOIN_MAP 保证输入输入IO已经被映射",
                                       pName, nIoID)
                                   .c_str(),
                               -1, -1, 0);
}

int CInIOReceiverMap::SetInIoID2Address(int nCanID, int nChannel, int nIOIndex, int bNegDir, int nIoID) {
    {
        CAutoLock<CMyCriticalSection> guard(&m_hLock);
        // The cast folds both bounds into one test: -1 becomes 4294967295 and is refused like
        // 8096.
        if (static_cast<unsigned>(nIoID) > kMaxIoID) return 3;
        if (m_cBoundIDs.count(nIoID)) return 1;
        std::vector<PinEntry>& pins = m_cChannels[std::make_pair(nCanID, nChannel)];
        for (const PinEntry& e : pins)
            if (e.nIOIndex == nIOIndex) return 2;
        pins.push_back(PinEntry{nIOIndex, nIoID, bNegDir});
        m_cBoundIDs.insert(nIoID);
        const int registered = RegisterInputIoChannel(nCanID, nChannel, nIOIndex, bNegDir, nIoID);
        MY_ASSERT(registered, AFormat("input channel (%d,%d) not registered", nCanID, nChannel).c_str());
    }
    // Called after the block has released m_hLock, so the process is not entered here with the map
    // locked.
    if (m_pProcess) m_pProcess->SetCheckDisconnectCanID(nCanID);
    return 0;
}

// Callers hold m_hLock and have checked the id, which indexes the arrays directly. With a nonzero
// window only the raw level changes here; the filtered one waits for the filter's tick.
void CInIOReceiverMap::StoreLevel(int nIoID, int nLevel) {
    CAutoLock<CMyCriticalSection> filterGuard(&m_cFilter.Lock());
    m_cFilter.m_cRaw[nIoID] = nLevel;
    if (m_cFilter.m_cWindow[nIoID] == 0) m_cFilter.m_cFiltered[nIoID] = nLevel;
}

void CInIOReceiverMap::C_OnRecvInIoData(int nCanID, int nChannel, ULONGLONG nWord, int) {
    CAutoLock<CMyCriticalSection> guard(&m_hLock);
    // Uses find because operator[] would create an empty list, and BeInputChannel would then
    // answer 1 for a channel without inputs.
    auto it = m_cChannels.find(std::make_pair(nCanID, nChannel));
    if (it == m_cChannels.end()) return;
    for (const PinEntry& e : it->second) {
        MY_ASSERT(static_cast<unsigned>(e.nIoID) <= kMaxIoID, AFormat("stored input id %d", e.nIoID).c_str());
        // A negative pin index (never refused on binding) takes its bit as unsigned.
        int level = static_cast<int>((nWord >> (static_cast<unsigned>(e.nIOIndex) % 64)) & 1);
        // With word 0x18, pin 4 negated gives 1 ^ 1 = 0, and pin 50 negated gives 0 ^ 1 = 1.
        if (e.bNegDir) level ^= 1;
        StoreLevel(e.nIoID, level);
    }
}

void CInIOReceiverMap::OnInputIOReceived(int nIoID, BYTE value) {
    CAutoLock<CMyCriticalSection> guard(&m_hLock);
    if (static_cast<unsigned>(nIoID) > kMaxIoID || !m_cBoundIDs.count(nIoID)) return;
    StoreLevel(nIoID, value ? 1 : 0);
}

// On a nonzero result state is left untouched, so the caller must not use it.
int CInIOReceiverMap::GetCurInputIOData(int nIoID, BYTE& state, const WCHAR* pName, int bQuiet) {
    if (static_cast<unsigned>(nIoID) > kMaxIoID) {
        ReportOutOfRange(pName);
        return 1;
    }
    {
        CAutoLock<CMyCriticalSection> guard(&m_hLock);
        if (m_cBoundIDs.count(nIoID)) {
            CAutoLock<CMyCriticalSection> filterGuard(&m_cFilter.Lock());
            state = static_cast<BYTE>(m_cFilter.m_cFiltered[nIoID] & 0xff);
            return 0;
        }
    }
    if (!bQuiet) ReportNotBound(pName, nIoID);
    return 2;
}

int CInIOReceiverMap::SetInIoFilterPeriod(int nIoID, int nPeriod, const WCHAR* pName) {
    if (static_cast<unsigned>(nIoID) > kMaxIoID) {
        ReportOutOfRange(pName);
        return 1;
    }
    {
        CAutoLock<CMyCriticalSection> guard(&m_hLock);
        if (!m_cBoundIDs.count(nIoID)) {
            // Released first so that the report runs without the map's lock.
            guard.Unlock();
            ReportNotBound(pName, nIoID);
            return 1;
        }
    }
    m_cFilter.SetFilterWindowSize(nIoID, nPeriod);
    return 0;
}

int CInIOReceiverMap::CheckInputIOMap(int nIoID) {
    CAutoLock<CMyCriticalSection> guard(&m_hLock);
    return m_cBoundIDs.count(nIoID) ? 1 : 0;
}

void CInIOReceiverMap::GetBoundInputIDs(int nLastID, CMyArray<int>& ids) {
    CAutoLock<CMyCriticalSection> guard(&m_hLock);
    // The set is sorted, so the walk stops at the first id above nLastID. With 0, 7, 8, 4000 and
    // 8095 bound, nLastID 4000 adds the first four. Ids are appended to whatever the caller's
    // array already holds.
    for (auto it = m_cBoundIDs.lower_bound(0); it != m_cBoundIDs.end() && *it <= nLastID; ++it) ids.Add(*it);
}

int CInIOReceiverMap::BeInputChannel(int nCanID, int nChannel) {
    CAutoLock<CMyCriticalSection> guard(&m_hLock);
    return m_cChannels.count(std::make_pair(nCanID, nChannel)) ? 1 : 0;
}
