#include "basekit/buffers/buffer.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/wprintf.h"

namespace {
// Larger requests are refused as failed allocations without asking the
// allocator: no machine this runs on has that much memory, and asking for
// it would trip the address sanitizer's own limit instead of our report.
constexpr ULONGLONG kMaxAllocation = 1ull << 46;
constexpr int kCompactAfterRequests = 100;
}  // namespace

CBuffer::CBuffer(const CBuffer& other) { SetBuffer(other.m_pData, other.m_nSize); }

CBuffer& CBuffer::operator=(const CBuffer& other) {
    if (this != &other) SetBuffer(other.m_pData, other.m_nSize);
    return *this;
}

CBuffer::CBuffer(CBuffer&& other) noexcept
    : m_pData(other.m_pData), m_nCapacity(other.m_nCapacity), m_nSize(other.m_nSize),
      m_nSmallRequestCount(other.m_nSmallRequestCount) {
    other.m_pData = nullptr;
    other.m_nCapacity = other.m_nSize = 0;
    other.m_nSmallRequestCount = 0;
}

CBuffer& CBuffer::operator=(CBuffer&& other) noexcept {
    if (this != &other) {
        std::free(m_pData);
        m_pData = other.m_pData;
        m_nCapacity = other.m_nCapacity;
        m_nSize = other.m_nSize;
        m_nSmallRequestCount = other.m_nSmallRequestCount;
        other.m_pData = nullptr;
        other.m_nCapacity = other.m_nSize = 0;
        other.m_nSmallRequestCount = 0;
    }
    return *this;
}

CBuffer::~CBuffer() { std::free(m_pData); }

int CBuffer::operator==(const CBuffer& other) const {
    if (m_nSize != other.m_nSize) return 0;
    if (m_nSize == 0) return 1;
    return std::memcmp(m_pData, other.m_pData, m_nSize) == 0 ? 1 : 0;
}

void CBuffer::Release() {
    std::free(m_pData);
    m_pData = nullptr;
    m_nCapacity = m_nSize = 0;
}

void CBuffer::Reallocate(ULONGLONG capacity, ULONGLONG keepBytes) {
    unsigned char* p = nullptr;
    if (keepBytes && m_pData) {
        // realloc moves a large block by remapping its pages, and never
        // frees it for a bigger copy. Freeing grown-out large blocks (malloc,
        // copy, free) raises the allocator's threshold for using the heap:
        // a buffer grown by doubling to tens of MiB then left that much
        // memory resident in a thread's heap after it was released.
        // On failure the old storage stays valid (and the report follows).
        if (capacity <= kMaxAllocation) p = static_cast<unsigned char*>(std::realloc(m_pData, capacity));
    } else if (capacity <= kMaxAllocation) {
        p = static_cast<unsigned char*>(std::malloc(capacity ? capacity : 1));
        if (p) std::free(m_pData);
    }
    MY_ASSERT(p != nullptr, AFormat("CBuffer: cannot allocate %llu bytes", static_cast<unsigned long long>(capacity)).c_str());
    m_pData = p;
    m_nCapacity = capacity;
}

int CBuffer::AllocateBuffer(ULONGLONG size, int keep) {
    if (size == 0) {
        // Releasing (rather than keeping the storage for later) is the
        // stricter reading of "empties the buffer"; nothing relies on the
        // storage surviving a request for 0 bytes.
        Release();
        m_nSmallRequestCount = 0;
        return 1;
    }
    if (size < m_nCapacity / 3) {
        if (++m_nSmallRequestCount > kCompactAfterRequests) {
            m_nSmallRequestCount = 0;
            if (m_nSize) Reallocate(m_nSize, m_nSize);
        }
    } else {
        m_nSmallRequestCount = 0;
    }
    if (m_nCapacity < size) {
        if (keep) {
            MY_ASSERT(size <= kMaxAllocation, AFormat("CBuffer: cannot allocate %llu bytes",
                                                      static_cast<unsigned long long>(size)).c_str());
            Reallocate(2 * size, m_nSize);
        } else {
            // Allocate first, then drop the old bytes: a failure keeps the buffer intact.
            Reallocate(size, 0);
        }
    }
    m_nSize = size;
    return 1;
}

int CBuffer::ExpandBuffer(int size, int growBy) {
    MY_ASSERT(size >= 0 && growBy >= 0, AFormat("CBuffer::ExpandBuffer(%d, %d)", size, growBy).c_str());
    const ULONGLONG n = static_cast<ULONGLONG>(size);
    if (n > m_nCapacity) {
        const ULONGLONG capacity = growBy ? n + static_cast<ULONGLONG>(growBy) : 2 * n;
        Reallocate(capacity, m_nSize);
    }
    m_nSize = n;
    return 1;
}

void CBuffer::SetBuffer(const void* source, ULONGLONG n) {
    MY_ASSERT(source != nullptr || n == 0);
    if (n == 0) {
        AllocateBuffer(0, 0);
        return;
    }
    const unsigned char* src = static_cast<const unsigned char*>(source);
    if (m_pData && src >= m_pData && src < m_pData + m_nCapacity) {
        // The source lies in our own storage: it must survive a reallocation.
        if (src == m_pData && n <= m_nSize) {
            AllocateBuffer(n, 1);
            return;
        }
        CBuffer copy;
        copy.SetBuffer(source, n);
        *this = static_cast<CBuffer&&>(copy);
        return;
    }
    AllocateBuffer(n, 0);
    std::memcpy(m_pData, src, n);
}

void CBuffer::AppendBuffer(const void* source, int n) {
    MY_ASSERT(n >= 0, AFormat("CBuffer::AppendBuffer: negative size %d", n).c_str());
    MY_ASSERT(source != nullptr || n == 0);
    if (n == 0) return;
    const ULONGLONG old = m_nSize;
    const ULONGLONG size = old + static_cast<ULONGLONG>(n);
    const unsigned char* src = static_cast<const unsigned char*>(source);
    if (size > m_nCapacity) {
        // Keep the source readable when it lies in the storage being replaced:
        // the whole old block then moves with it. Growth goes through
        // realloc, which moves a large block by remapping its pages: a
        // buffer built by appending (a message of many records) touches each
        // page once, not once more at every doubling.
        const bool inside = m_pData && src >= m_pData && src < m_pData + m_nCapacity;
        const ULONGLONG offset = inside ? static_cast<ULONGLONG>(src - m_pData) : 0;
        MY_ASSERT(size <= kMaxAllocation, AFormat("CBuffer: cannot allocate %llu bytes",
                                                  static_cast<unsigned long long>(size)).c_str());
        Reallocate(2 * size, inside ? m_nCapacity : old);
        if (inside) src = m_pData + offset;
    }
    std::memmove(m_pData + old, src, static_cast<size_t>(n));
    m_nSize = size;
}

void CBuffer::AppendBuffer(const CBuffer& other) {
    MY_ASSERT(other.m_nSize <= static_cast<ULONGLONG>(INT_MAX));
    AppendBuffer(other.m_pData, static_cast<int>(other.m_nSize));
}

int CBuffer::GetLogicalBufferSize() const {
    MY_ASSERT(m_nSize <= static_cast<ULONGLONG>(INT_MAX),
              AFormat("CBuffer: the logical size %llu does not fit in an int", static_cast<unsigned long long>(m_nSize)).c_str());
    return static_cast<int>(m_nSize);
}
