// CMyMemFile: a file that lives in memory.
//
// A byte sequence with a length and a current position, written and read
// like a file, growing in fixed steps as writes pass its end. The storage is
// the CBuffer it derives from. Use it where code written against a file
// should work on bytes in memory (the drawing translation does).
//
// Invariants after every operation: position <= length <= capacity; the
// capacity is 0 or a whole number of growth steps and never exceeds
// 2^31 - 1 bytes. Every broken precondition raises the assertion report and
// changes neither position nor length.
//
// One thread uses a memory file at a time.
#pragma once

#include "basekit/buffers/buffer.h"
#include "platform/win/wintypes.h"

class CMyMemFile : public CBuffer {
public:
    // An empty file growing by growBytes at a time (0 makes every growth a
    // failed check).
    explicit CMyMemFile(unsigned int growBytes = 1024);
    virtual ~CMyMemFile();
    // Copying would duplicate the raw storage pointer kept beside the base.
    CMyMemFile(const CMyMemFile&) = delete;
    CMyMemFile& operator=(const CMyMemFile&) = delete;

    // Makes the length n; a position behind n moves to n. Bytes between an
    // old, shorter length and n are not cleared. Requires n < 2^32.
    void SetLength(ULONGLONG n);
    // Makes the capacity at least needed, in whole growth steps, keeping the
    // bytes. Requires a growth step and a result of at most 2^31 - 1.
    void GrowFile(ULONGLONG needed);
    // Writes count bytes at the position and moves it behind them.
    // src may be null only when count is 0.
    void Write(const void* src, unsigned int count);
    // Reads up to count bytes from the position; returns the bytes read
    // (0 at the end). dst may be null only when count is 0.
    unsigned int Read(void* dst, unsigned int count);
    // Moves the position to offset from the start; returns it. Requires
    // origin 0 and 0 <= offset <= length.
    ULONGLONG Seek(__int64 offset, unsigned int origin);
    // Moves the position to the start; returns 0.
    ULONGLONG SeekToBegin();
    // Moves the position to the end; returns the length.
    ULONGLONG SeekToEnd();
    ULONGLONG GetLength() const { return m_nFileLength; }
    // The first byte of the storage, null before the first growth. Valid
    // until the next growth.
    unsigned char* GetPtr() { return m_pBufData; }
    // Sets both out-pointers to the storage at the position; returns 0.
    // command and count are not used.
    unsigned int GetBufferPtr(unsigned int command, unsigned int count, void** start, void** end);

    ULONGLONG m_nGrowSize;     // growth step in bytes
    ULONGLONG m_nCurPos;       // offset of the next read or write
    ULONGLONG m_nBufSize;      // capacity in bytes
    ULONGLONG m_nFileLength;   // length in bytes
    unsigned char* m_pBufData; // the base buffer's storage; null until the first growth
};
