#include "drawconv/plt/receivers.h"

#include <atomic>
#include <chrono>
#include <cstdint>

#include "basekit/system/debugcheck.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"
#include "platform/win/wprintf.h"
#include "platform/win/threadsignalmask.h"

CFileReceiver::CFileReceiver(CFifo* pFifo) : m_pFifo(pFifo) { MY_ASSERT(pFifo != nullptr); }

int CFileReceiver::CreateFifo(int nSize) {
    ZR_DEBUG_CHECK(nSize == 0x100000);
    return m_pFifo->CreateFifo(1, static_cast<unsigned>(nSize));
}

int CFileReceiver::GetData(unsigned char* pData, unsigned int nMaxLen, unsigned long& nActLen) {
    int n = m_pFifo->GetFifoLen();
    if (n < 0 || n >= m_pFifo->GetAllFifoLen()) {
        ZR_DEBUG_CHECK(!"FIFO length outside the ring");
        n = 0;
    }
    nActLen = static_cast<unsigned int>(n) < nMaxLen ? static_cast<unsigned long>(n) : nMaxLen;
    if (nActLen > 0 && !m_pFifo->GetDataArray(pData, static_cast<int>(nActLen))) {
        const std::u16string text = WFormat(u"GetData : nFifoLen %d, nReqDataLen: %d, nActDataLen: %d", n,
                                            static_cast<int>(nMaxLen), static_cast<int>(nActLen));
        AfxMessageBox(text.c_str());
        ZR_DEBUG_CHECK(!"FIFO refused the read");
        nActLen = 0;
    }
    return 1;
}

CVirtualComReceiver2::CVirtualComReceiver2(const char16_t* name) : m_strName(name ? name : kMappingName) {
    m_Watcher = StartSignalMaskedThread([this] {
        while (m_bRunning) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
}

CVirtualComReceiver2::~CVirtualComReceiver2() {
    m_bRunning = false;
    if (m_Watcher.joinable()) m_Watcher.join();
}

int CVirtualComReceiver2::CreateFifo(int nSize) {
    ZR_DEBUG_CHECK(nSize == 0x100000);
    return m_ShareFifo.CreateFifo(1, static_cast<unsigned>(nSize), m_strName.c_str());
}

namespace {

// Whether the mapping's header still gives the ring the receiver laid out
// (its slot count and element size). The driver may lay out a ring of
// another size in the mapping: its indices then count a ring this receiver
// does not have, and a read taken modulo the receiver's own count crossed
// the driver's end into bytes that no one wrote.
bool RingAsLaidOut(CShareFifo& fifo) {
    if (!fifo.beFifoCreate()) return false;
    // The 16-byte header {read, write, slots, element size} lies just
    // before the first slot (the layout of CFifo).
    int32_t* header = reinterpret_cast<int32_t*>(fifo.GetSlotPointer(0) - 16);
    return std::atomic_ref<int32_t>(header[2]).load(std::memory_order_acquire) == fifo.GetAllFifoLen() &&
           std::atomic_ref<int32_t>(header[3]).load(std::memory_order_acquire) == fifo.GetElementSize();
}

}  // namespace

int CVirtualComReceiver2::GetData(unsigned char* pData, unsigned int nMaxLen, unsigned long& nActLen) {
    nActLen = 0;
    if (!RingAsLaidOut(m_ShareFifo)) {
        // Nothing is delivered from a ring of another size, as from indices
        // outside the ring.
        if (m_ShareFifo.beFifoCreate())
            TraceLog2FileUnlessRepeated(__FUNCTION__, __LINE__,
                                        "virtual COM ring: the mapping holds a ring of another size; nothing read");
        return 1;
    }
    int n = m_ShareFifo.GetFifoLen();
    if (n < 0) n = 0;
    nActLen = static_cast<unsigned int>(n) < nMaxLen ? static_cast<unsigned long>(n) : nMaxLen;
    for (unsigned long i = 0; i < nActLen; ++i) {
        if (m_ShareFifo.GetData(pData + i)) continue;
        const std::u16string text = WFormat(u"nFifoLen %d, nReqDataLen: %d, nActDataLen: %d, i: %d", n,
                                            static_cast<int>(nMaxLen), static_cast<int>(nActLen), static_cast<int>(i));
        AfxMessageBox(text.c_str());
        ZR_DEBUG_CHECK(!"shared ring refused a byte");
        // Only the bytes taken are delivered, never a gap of stale bytes.
        nActLen = i;
        break;
    }
    return 1;
}
