// The device maps used by the controller engine; see devicemaps.h.
#include "pulsehost/host/maps/devicemaps.h"

#include "basekit/system/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "platform/win/wprintf.h"
#include "pulsehost/engine/process/icmotioncodeprocess.h"

int CAxisPositionSenderMap::beAxisMapHardware(int) { return 0; }

void CAxisPositionSenderMap::GetMapAxisList(CMyArray<int>& axes, CMyArray<int>& canIDs, CMyArray<int>& channels,
                                            int& nCount) {
    axes.SetArraySize(0);
    canIDs.SetArraySize(0);
    channels.SetArraySize(0);
    nCount = 0;
}

CInIOReceiverMap::CInIOReceiverMap() {
    m_cMapped.SetArraySize(kMaxIoID + 1);
    m_cValues.SetArraySize(kMaxIoID + 1);
    m_cNegDir.SetArraySize(kMaxIoID + 1);
    for (int i = 0; i <= kMaxIoID; ++i) {
        m_cMapped[i] = 0;
        m_cValues[i] = 0;
        m_cNegDir[i] = 0;
    }
}

int CInIOReceiverMap::GetCurInputIOData(int nIoID, BYTE& value, const WCHAR* pName, int bQuiet) {
    CAutoLock<CMyCriticalSection> guard(&m_hLock);
    if (static_cast<unsigned>(nIoID) > kMaxIoID) {
        guard.Unlock();
        if (pName && m_pProcess)
            m_pProcess->ReportErrorMsg(
                WFormat(u"执行 %s 的时候发生错误,指令访问了的输入 IO 的ID 超过了允许范围, 输入IO 的ID的允许范围在 [%d,%d] 之间",
                        pName, 0, static_cast<int>(kMaxIoID))
                    .c_str(),
                -1, -1, 0);
        return 1;
    }
    if (!m_cMapped[nIoID]) {
        guard.Unlock();
        if (pName && !bQuiet && m_pProcess)
            m_pProcess->ReportErrorMsg(
                WFormat(u"执行 %s 的时候发生错误,指令访问了还没有映射的输入IO , IO的ID为 :%d , 请在访问前确保执行 "
                        u"SET_IOIN_MAP 保证输入输入IO已经被映射",
                        pName, nIoID)
                    .c_str(),
                -1, -1, 0);
        return 2;
    }
    value = m_cValues[nIoID];
    return 0;
}

int CInIOReceiverMap::SetInIoID2Address(int nCanID, int nChannel, int nIOIndex, int bNegDir, int nIoID) {
    CAutoLock<CMyCriticalSection> guard(&m_hLock);
    if (static_cast<unsigned>(nIoID) > kMaxIoID) return 3;
    if (m_cMapped[nIoID]) return 1;
    const long long pin = (static_cast<long long>(nCanID) << 40) ^ (static_cast<long long>(nChannel) << 20) ^ nIOIndex;
    if (!m_cPins.insert(pin).second) return 2;
    m_cMapped[nIoID] = 1;
    m_cNegDir[nIoID] = bNegDir ? 1 : 0;
    m_cValues[nIoID] = bNegDir ? 1 : 0;
    return 0;
}

int CInIOReceiverMap::CheckInputIOMap(int nIoID) {
    CAutoLock<CMyCriticalSection> guard(&m_hLock);
    return static_cast<unsigned>(nIoID) <= kMaxIoID && m_cMapped[nIoID] ? 1 : 0;
}

void CInIOReceiverMap::OnInputIOReceived(int nIoID, BYTE value) {
    CAutoLock<CMyCriticalSection> guard(&m_hLock);
    if (static_cast<unsigned>(nIoID) > kMaxIoID || !m_cMapped[nIoID]) return;
    m_cValues[nIoID] = m_cNegDir[nIoID] ? (value ? 0 : 1) : value;
}

COutIOSenderMap::COutIOSenderMap() {
    m_cMapped.SetArraySize(kMaxIoID + 1);
    m_cValues.SetArraySize(kMaxIoID + 1);
    for (int i = 0; i <= kMaxIoID; ++i) {
        m_cMapped[i] = 0;
        m_cValues[i] = 0;
    }
}

int COutIOSenderMap::SetOutIoID2Address(int, int, int nPin, int nOutIoID) {
    MY_ASSERT(static_cast<unsigned>(nOutIoID) <= kMaxIoID && static_cast<unsigned>(nPin) <= 47);
    CAutoLock<CMyCriticalSection> guard(&m_hLock);
    if (m_cMapped[nOutIoID]) return 1;
    m_cMapped[nOutIoID] = 1;
    m_cValues[nOutIoID] = 0;
    return 0;
}

int COutIOSenderMap::OnOutIOStatus(ULONGLONG nOutIoID, int nValue) {
    if (nOutIoID > kMaxIoID) return 1;
    CAutoLock<CMyCriticalSection> guard(&m_hLock);
    const int id = static_cast<int>(nOutIoID);
    if (!m_cMapped[id]) return 2;
    m_cValues[id] = nValue ? 1 : 0;
    return 0;
}

int COutIOSenderMap::GetCurOutputIOData(int nOutIoID, BYTE& value) {
    MY_ASSERT(static_cast<unsigned>(nOutIoID) <= kMaxIoID);
    CAutoLock<CMyCriticalSection> guard(&m_hLock);
    if (!m_cMapped[nOutIoID]) return 0;
    value = m_cValues[nOutIoID];
    return 1;
}

int COutIOSenderMap::CheckOutputIOMap(int nOutIoID) {
    MY_ASSERT(static_cast<unsigned>(nOutIoID) <= kMaxIoID);
    CAutoLock<CMyCriticalSection> guard(&m_hLock);
    return m_cMapped[nOutIoID];
}

void CCheckRegCanDeviceExist::SetCheckDisconnectCanID(int nCanID) {
    CAutoLock<CMyCriticalSection> guard(&m_hLock);
    m_cCanIDs.insert(nCanID);
}

int CCheckRegCanDeviceExist::BeCheckDisconnectCanID(int nCanID) {
    CAutoLock<CMyCriticalSection> guard(&m_hLock);
    return m_cCanIDs.count(nCanID) ? 1 : 0;
}
