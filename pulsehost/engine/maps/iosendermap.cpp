// The output IO map; see iosendermap.h.
#include "pulsehost/engine/maps/iosendermap.h"

#include <atomic>

#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/wprintf.h"
#include "pulsehost/engine/process/icmotioncodeprocess.h"

// Keeps a record and a value byte for each output id, in arrays sized once here so that their
// storage stays put while other threads read. Binding fills the record and then sets its mapped
// flag; writes and reads load that flag before touching the rest. No code clears the flag or
// rebinds an id, so a published record stays constant and only its value changes.
COutIOSenderMap::COutIOSenderMap() {
    m_cRecords.SetArraySize(kMaxIoID + 1);
    m_cValues.SetArraySize(kMaxIoID + 1);
    for (int i = 0; i <= kMaxIoID; ++i) {
        m_cRecords[i] = OutRecord{0, 0, 0, 0};
        m_cValues[i] = 0;
    }
}

void COutIOSenderMap::CheckID(int nOutIoID) const {
    MY_ASSERT(static_cast<unsigned>(nOutIoID) <= kMaxIoID,
              AFormat("output IO id %d outside 0..%d", nOutIoID, static_cast<int>(kMaxIoID)).c_str());
}

int COutIOSenderMap::SetOutIoID2Address(int nCanID, int nChannel, int iOutIoIndex, int nOutIoID) {
    const std::pair<int, int> key(nCanID, nChannel);
    // The channel is remembered only after the claim returns, so a claim that throws is tried
    // again by the next binding.
    if (!m_cClaimed.count(key)) {
        if (m_pProcess) m_pProcess->ClaimOutputChannel(nCanID, nChannel, u"SET_IOOUT_MAP");
        m_cClaimed.insert(key);
    }
    CheckID(nOutIoID);
    OutRecord& rec = m_cRecords[nOutIoID];
    if (MappedFlag(rec).load(std::memory_order_relaxed)) return 1;  // only this thread binds
    // Checked before any field is written, so a refused pin leaves the id unbound. An id already
    // bound has returned 1 by now, even with pin 48.
    MY_ASSERT(iOutIoIndex >= 0 && iOutIoIndex <= kMaxPin, AFormat("output pin %d outside 0..47", iOutIoIndex).c_str());
    rec.nCanID = nCanID;
    rec.nChannel = nChannel;
    rec.nPin = iOutIoIndex;
    std::atomic_ref<BYTE>(m_cValues[nOutIoID]).store(0, std::memory_order_relaxed);
    // Published last: a client's request on its own thread that sees the
    // output bound also sees where it goes and its value.
    MappedFlag(rec).store(1, std::memory_order_release);
    const int queued = SetDeviceOutputPin(nCanID, nChannel, iOutIoIndex, 0);
    MY_ASSERT(queued, AFormat("output pin (%d,%d,%d) not queued", nCanID, nChannel, iOutIoIndex).c_str());
    if (m_pProcess) m_pProcess->SetCheckDisconnectCanID(nCanID);
    return 0;
}

int COutIOSenderMap::OnOutIOStatus(ULONGLONG nOutIoID, int nValue) {
    // The parameter is unsigned, so a negative id converted by the caller arrives as a huge number
    // and this one comparison refuses it.
    if (nOutIoID > kMaxIoID) return 1;
    const int id = static_cast<int>(nOutIoID);
    OutRecord& rec = m_cRecords[id];
    // The acquire pairs with the release in SetOutIoID2Address; without it the plain record fields
    // read below could be stale.
    const int mapped = MappedFlag(rec).load(std::memory_order_acquire);
    MY_ASSERT(mapped == 0 || mapped == 1, AFormat("output %d mapped flag %d", id, mapped).c_str());
    if (!mapped) return 2;
    const BYTE b = nValue ? 1 : 0;
    // Sent before the value is stored, so if queuing fails the assertion leaves the previous value
    // readable.
    const int queued = SetDeviceOutputPin(rec.nCanID, rec.nChannel, rec.nPin, b);
    MY_ASSERT(queued, AFormat("output pin (%d,%d,%d) not queued", rec.nCanID, rec.nChannel, rec.nPin).c_str());
    // A client's request reads the value on its own thread.
    std::atomic_ref<BYTE>(m_cValues[id]).store(b, std::memory_order_relaxed);
    return 0;
}

int COutIOSenderMap::GetCurOutputIOData(int nOutIoID, BYTE& value) {
    CheckID(nOutIoID);
    // When the output is not bound, value is left as the caller had it.
    if (!MappedFlag(m_cRecords[nOutIoID]).load(std::memory_order_acquire)) return 0;
    value = std::atomic_ref<BYTE>(m_cValues[nOutIoID]).load(std::memory_order_relaxed);
    return 1;
}

int COutIOSenderMap::CheckOutputIOMap(int nOutIoID) {
    CheckID(nOutIoID);
    return MappedFlag(m_cRecords[nOutIoID]).load(std::memory_order_acquire);
}
