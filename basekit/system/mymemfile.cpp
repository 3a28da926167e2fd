#include "basekit/system/mymemfile.h"

#include <cstring>

#include "basekit/hooks/vcdumpmessage.h"

namespace {
constexpr ULONGLONG kMaxCapacity = 2147483647ull;  // 2^31 - 1
constexpr ULONGLONG kMaxLength = 4294967295ull;    // 2^32 - 1
}  // namespace

CMyMemFile::CMyMemFile(unsigned int growBytes)
    : m_nGrowSize(growBytes), m_nCurPos(0), m_nBufSize(0), m_nFileLength(0), m_pBufData(nullptr) {}

CMyMemFile::~CMyMemFile() {}

void CMyMemFile::GrowFile(ULONGLONG needed) {
    if (m_nBufSize >= needed) return;
    MY_ASSERT(m_nGrowSize != 0);
    MY_ASSERT(needed <= kMaxCapacity);
    // Whole steps from the current capacity, computed without a loop so that
    // a small step and a large need cost nothing.
    const ULONGLONG steps = (needed - m_nBufSize + m_nGrowSize - 1) / m_nGrowSize;
    const ULONGLONG newSize = m_nBufSize + steps * m_nGrowSize;
    MY_ASSERT(newSize <= kMaxCapacity);
    // The base keeps the bytes (keep != 0) and may reserve more than asked;
    // the file's capacity is what was asked.
    MY_ASSERT(AllocateBuffer(newSize, m_pBufData != nullptr ? 1 : 0) == 1);
    unsigned char* data = GetBuffer();
    MY_ASSERT(data != nullptr);
    m_pBufData = data;
    m_nBufSize = newSize;
}

void CMyMemFile::SetLength(ULONGLONG n) {
    MY_ASSERT(n <= kMaxLength);
    if (n > m_nBufSize) GrowFile(n);
    if (n < m_nCurPos) m_nCurPos = n;
    m_nFileLength = n;
}

void CMyMemFile::Write(const void* src, unsigned int count) {
    if (count == 0) return;
    MY_ASSERT(src != nullptr);
    const ULONGLONG end = m_nCurPos + count;
    MY_ASSERT(end >= m_nCurPos);
    if (end > m_nBufSize) GrowFile(end);
    MY_ASSERT(end <= m_nBufSize);
    std::memcpy(m_pBufData + m_nCurPos, src, count);
    m_nCurPos = end;
    if (end > m_nFileLength) m_nFileLength = end;
}

unsigned int CMyMemFile::Read(void* dst, unsigned int count) {
    if (count == 0) return 0;
    MY_ASSERT(dst != nullptr);
    if (m_nCurPos >= m_nFileLength) return 0;
    const ULONGLONG left = m_nFileLength - m_nCurPos;
    const unsigned int n = count < left ? count : static_cast<unsigned int>(left);
    std::memcpy(dst, m_pBufData + m_nCurPos, n);
    m_nCurPos += n;
    return n;
}

ULONGLONG CMyMemFile::Seek(__int64 offset, unsigned int origin) {
    MY_ASSERT(origin == 0);
    MY_ASSERT(offset >= 0);
    MY_ASSERT(static_cast<ULONGLONG>(offset) <= m_nFileLength);
    m_nCurPos = static_cast<ULONGLONG>(offset);
    return m_nCurPos;
}

ULONGLONG CMyMemFile::SeekToBegin() {
    m_nCurPos = 0;
    return 0;
}

ULONGLONG CMyMemFile::SeekToEnd() {
    m_nCurPos = m_nFileLength;
    return m_nCurPos;
}

unsigned int CMyMemFile::GetBufferPtr(unsigned int, unsigned int, void** start, void** end) {
    void* at = m_pBufData ? m_pBufData + m_nCurPos : nullptr;
    if (start) *start = at;
    if (end) *end = at;
    return 0;
}
