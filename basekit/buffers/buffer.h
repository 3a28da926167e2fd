// CBuffer: the library's growable byte buffer.
//
// Use it wherever bytes of a varying length are kept (saved blobs, messages,
// files read whole). It owns its storage alone and copies deeply.
//
// State: either no storage (GetBuffer() is null, the logical size is 0), or
// storage of a capacity holding the logical size's bytes in use. The storage
// is reused whenever it is large enough, so a steady stream of similar sizes
// allocates nothing; it is given back (shrunk to the logical size) after more
// than 100 requests in a row for less than a third of the capacity.
//
// Failures: a failed allocation and every broken precondition raise the
// assertion report (MY_ASSERT); the buffer keeps its former state.
// Thread safety: none; one thread uses a buffer at a time.
#pragma once

#include <cstdint>

#include "platform/win/wintypes.h"

class CBuffer {
public:
    // A buffer without storage.
    CBuffer() = default;
    // Copies the other buffer's logical bytes and logical size.
    CBuffer(const CBuffer& other);
    CBuffer& operator=(const CBuffer& other);
    // Takes the other buffer's storage; the other is left without storage.
    CBuffer(CBuffer&& other) noexcept;
    CBuffer& operator=(CBuffer&& other) noexcept;
    ~CBuffer();

    // 1 when the logical sizes and all logical bytes are equal (two buffers
    // without content are equal), else 0.
    int operator==(const CBuffer& other) const;
    int operator!=(const CBuffer& other) const { return !(*this == other); }

    // Makes the logical size equal to size; always returns 1.
    // - capacity < size, keep != 0: new storage of 2 x size keeping the bytes;
    // - capacity < size, keep == 0: storage of exactly size, former bytes lost;
    // - capacity >= size: storage and bytes stay in place;
    // - size 0: the storage is released (the buffer is left without storage).
    // New bytes are not initialised. The storage may move: take GetBuffer()
    // again afterwards. A failed allocation raises the assertion report.
    int AllocateBuffer(ULONGLONG size, int keep);
    // Sets the logical size to size keeping the bytes; when the storage is too
    // small the new storage holds size + growBy bytes (2 x size for growBy 0).
    // Requires size >= 0 and growBy >= 0. Returns 1.
    int ExpandBuffer(int size, int growBy);
    // Makes the buffer hold exactly the n bytes at source (copied).
    // source may be null only when n is 0; it may point into this buffer.
    void SetBuffer(const void* source, ULONGLONG n);
    // The same as SetBuffer.
    void CopyDataPointerToBuffer(const void* source, ULONGLONG n) { SetBuffer(source, n); }
    // Appends n bytes after the logical content; when the capacity is too
    // small the storage grows to 2 x the new logical size, keeping the bytes.
    // Works on a buffer without storage too. Requires n >= 0.
    void AppendBuffer(const void* source, int n);
    // Appends the other buffer's logical bytes (other may be this buffer).
    void AppendBuffer(const CBuffer& other);

    // The first byte, or null without storage. Valid until the next change.
    unsigned char* GetBuffer() { return m_pData; }
    const unsigned char* GetBuffer() const { return m_pData; }
    // The logical size in bytes; 0 without storage. A size that does not fit
    // in an int (2 GiB or more) raises the assertion report instead of being
    // reported wrongly; use GetLogicalBufferSize64() for such buffers.
    int GetLogicalBufferSize() const;
    ULONGLONG GetLogicalBufferSize64() const { return m_nSize; }
    // The capacity of the storage in bytes (0 without storage).
    ULONGLONG GetCapacity() const { return m_nCapacity; }

private:
    // Replaces the storage by storage of exactly capacity bytes holding the
    // first keepBytes bytes of the old one. Asserts when memory fails.
    void Reallocate(ULONGLONG capacity, ULONGLONG keepBytes);
    void Release();

    unsigned char* m_pData = nullptr;  // owned, malloc'd; null without storage
    ULONGLONG m_nCapacity = 0;  // bytes of m_pData
    ULONGLONG m_nSize = 0;      // logical size, <= m_nCapacity
    int m_nSmallRequestCount = 0;      // requests in a row below a third of the capacity
};
