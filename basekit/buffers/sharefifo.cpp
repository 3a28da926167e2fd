/*
 * Places two kinds of ring in named shared memory. CShareFifo2 is a byte ring moved in batches:
 * InitFifo maps and lays out or checks the header, and until it succeeds the other calls find no
 * ring. Its append and get each load both indices, check them, copy the bytes in one or two pieces
 * and only then publish their own index. CShareFifo keeps the CFifo logic and replaces only where
 * the block comes from and how it is given back.
 */
#include "basekit/buffers/sharefifo.h"

#include <atomic>
#include <cstring>

#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/wprintf.h"

namespace {
// Five int32 fields: read index, write index, ring length, and two that are set to 0. The ring
// bytes follow directly.
constexpr unsigned kHeader2Bytes = 20;

inline std::atomic_ref<int32_t> HeaderField(int32_t* header, int index) {
    return std::atomic_ref<int32_t>(header[index]);
}
}  // namespace

int CShareFifo2::InitFifo(const WCHAR* name, int capacity, int init) {
    // The upper limit keeps capacity + 1 within int32, the type of the header fields.
    MY_ASSERT(capacity >= 1 && capacity < 0x7FFFFFF0, AFormat("CShareFifo2::InitFifo: capacity %d", capacity).c_str());
    // The members are cleared first and set again only at the end, so a refused attach leaves the
    // object without a ring.
    m_pHeader = nullptr;
    m_pRing = nullptr;
    m_nRingLen = 0;
    // 20 header bytes plus capacity + 1 ring bytes make capacity + 21. The cast comes before the
    // addition because the sum can exceed the int range.
    m_cMap.OpenFileMapShareWithName(name, static_cast<ULONGLONG>(capacity) + 21);
    int32_t* header = static_cast<int32_t*>(m_cMap.GetFileMapPointer());
    const unsigned ringLen = static_cast<unsigned>(capacity) + 1;
    if (init) {
        HeaderField(header, 2).store(static_cast<int32_t>(ringLen), std::memory_order_relaxed);
        HeaderField(header, 3).store(0, std::memory_order_relaxed);
        HeaderField(header, 4).store(0, std::memory_order_relaxed);
        // With both indices 0 the ring is empty, so its old bytes need no clearing.
        HeaderField(header, 0).store(0, std::memory_order_release);
        HeaderField(header, 1).store(0, std::memory_order_release);
    } else {
        // For example, capacity 100 expects a ring length of 101; a ring laid out for 200 shows
        // 201 and is refused.
        const int32_t found = HeaderField(header, 2).load(std::memory_order_acquire);
        if (found != static_cast<int32_t>(ringLen)) {
            // Another process laid out a different ring (or none yet): refuse
            // to attach rather than index its bytes with our geometry.
            TraceLog2File(__PRETTY_FUNCTION__, __LINE__,
                          AFormat("shared ring %s: ring length %d found, %u expected; not attached",
                                  ZR_SharedMemoryName(name).c_str(), found, ringLen)
                              .c_str());
            m_cMap.CloseFileMap();
            return 0;
        }
    }
    m_pHeader = header;
    m_pRing = reinterpret_cast<unsigned char*>(header) + kHeader2Bytes;
    m_nRingLen = ringLen;
    return 1;
}

// Each index is read once into a local and checked there. Callers then copy with the checked
// values, so a later change in shared memory cannot move their bounds. On false the outputs stay
// unset.
bool CShareFifo2::LoadIndices(unsigned& read, unsigned& write) const {
    if (!m_pHeader) return false;
    const int32_t r = HeaderField(m_pHeader, 0).load(std::memory_order_acquire);
    const int32_t w = HeaderField(m_pHeader, 1).load(std::memory_order_acquire);
    if (r < 0 || w < 0 || static_cast<unsigned>(r) >= m_nRingLen || static_cast<unsigned>(w) >= m_nRingLen) return false;
    read = static_cast<unsigned>(r);
    write = static_cast<unsigned>(w);
    return true;
}

int CShareFifo2::GetFifoLen() const {
    unsigned r, w;
    if (!LoadIndices(r, w)) return 0;
    // Adding the ring length first keeps the unsigned subtraction from going below zero: length
    // 11, read 9, write 2 gives (2 + 11 - 9) mod 11 = 4 held.
    return static_cast<int>((w + m_nRingLen - r) % m_nRingLen);
}

int CShareFifo2::GetFifoEmptyLen() const {
    unsigned r, w;
    if (!LoadIndices(r, w)) return 0;
    return static_cast<int>(m_nRingLen - 1 - (w + m_nRingLen - r) % m_nRingLen);
}

// Zero bytes succeed even without a ring. Too many bytes assert instead of returning 0, so callers
// must know the free length beforehand. The lock covers appends through this object; gets use a
// different one and may overlap.
int CShareFifo2::AppendDataBatch(const void* data, int n) {
    if (n == 0) return 1;
    MY_ASSERT(n > 0, AFormat("CShareFifo2::AppendDataBatch(%d)", n).c_str());
    m_cAppendLock.Lock();
    unsigned r, w;
    if (!LoadIndices(r, w)) {
        m_cAppendLock.Unlock();
        return 0;
    }
    const unsigned room = m_nRingLen - 1 - (w + m_nRingLen - r) % m_nRingLen;
    if (static_cast<unsigned>(n) > room) {
        // The lock has to be released before the assert, which throws past the Unlock at the end.
        m_cAppendLock.Unlock();
        MY_ASSERT(false, AFormat("CShareFifo2::AppendDataBatch: %d bytes, %u free", n, room).c_str());
    }
    // With ring length 11, write 9 and n = 4, two bytes go to 9 and 10, two to 0 and 1, and write
    // becomes 2.
    const unsigned first = std::min(static_cast<unsigned>(n), m_nRingLen - w);
    std::memcpy(m_pRing + w, data, first);
    if (first < static_cast<unsigned>(n))
        std::memcpy(m_pRing, static_cast<const unsigned char*>(data) + first, static_cast<unsigned>(n) - first);
    // Release order after the copies means that a reader who sees the new index also sees the
    // bytes.
    HeaderField(m_pHeader, 1).store(static_cast<int32_t>((w + static_cast<unsigned>(n)) % m_nRingLen),
                                    std::memory_order_release);
    m_cAppendLock.Unlock();
    return 1;
}

int CShareFifo2::GetDataBatch(void* data, int n) {
    MY_ASSERT(n >= 1, AFormat("CShareFifo2::GetDataBatch(%d)", n).c_str());
    m_cGetLock.Lock();
    unsigned r, w;
    if (!LoadIndices(r, w)) {
        m_cGetLock.Unlock();
        return 0;
    }
    // An append running meanwhile can only add bytes, so this count stays a valid lower limit.
    const unsigned held = (w + m_nRingLen - r) % m_nRingLen;
    if (static_cast<unsigned>(n) > held) {
        m_cGetLock.Unlock();
        MY_ASSERT(false, AFormat("CShareFifo2::GetDataBatch: %d bytes asked, %u held", n, held).c_str());
    }
    const unsigned first = std::min(static_cast<unsigned>(n), m_nRingLen - r);
    std::memcpy(data, m_pRing + r, first);
    if (first < static_cast<unsigned>(n))
        std::memcpy(static_cast<unsigned char*>(data) + first, m_pRing, static_cast<unsigned>(n) - first);
    // Read moves only after the bytes are copied out; earlier, a writer could reuse the space
    // while it is being read.
    HeaderField(m_pHeader, 0).store(static_cast<int32_t>((r + static_cast<unsigned>(n)) % m_nRingLen),
                                    std::memory_order_release);
    m_cGetLock.Unlock();
    return 1;
}

CShareFifo::~CShareFifo() {
    // Give the block back while our own ReleaseFifoBlock is still the one called.
    DeleteFifo();
    m_cMap.CloseFileMap();
}

int CShareFifo::CreateFifo(unsigned elementSize, unsigned count, const WCHAR* name) {
    MY_ASSERT(name != nullptr, "CShareFifo::CreateFifo: no name");
    // The name must be stored first, because the base call reaches AllocateFifoBlock, which opens
    // the mapping by it.
    m_strName = name;
    return CFifo::CreateFifo(elementSize, count);
}

unsigned char* CShareFifo::AllocateFifoBlock(unsigned bytes) {
    MY_ASSERT(!m_strName.empty(), "CShareFifo: create the ring with a name");
    // The block is the mapping; a ring of another size would need another
    // mapping, which the other side would not see, so growth is refused.
    MY_ASSERT(m_cMap.GetFileMapPointer() == nullptr, "CShareFifo: the ring in shared memory cannot be replaced");
    m_cMap.OpenFileMapShareWithName(m_strName.c_str(), bytes);
    return static_cast<unsigned char*>(m_cMap.GetFileMapPointer());
}

// The pointer is not needed: m_cMap keeps the mapping and closes it.
void CShareFifo::ReleaseFifoBlock(unsigned char*) { m_cMap.CloseFileMap(); }
