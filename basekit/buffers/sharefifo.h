// Rings in named shared memory: CShareFifo2 (a byte ring with a 20-byte
// header) and CShareFifo (a CFifo whose block lives in a named mapping).
//
// Use them to stream bytes between two processes (one writer process, one
// reader process). Both sides open the same name; the indices are published
// with release/acquire order, so no cross-process lock is needed. The locks
// inside an object are local to its process (they serialise threads of one
// process that share the object).
//
// The header is written by another process and is therefore checked on every
// use: indices outside the ring make the operation fail (0) instead of
// copying out of range. See docs/arch/buffers.md, "Shared-memory rings".
#pragma once

#include "basekit/buffers/fifo.h"
#include "basekit/buffers/sharefilemapping.h"
#include "basekit/locks/mycriticalsection.h"

// Byte ring in a named mapping of capacity + 21 bytes: a header of five int32
// {read index, write index, ring length = capacity + 1, 0, 0}, then the ring
// of capacity + 1 bytes.
class CShareFifo2 {
public:
    CShareFifo2() = default;
    ~CShareFifo2() = default;
    CShareFifo2(const CShareFifo2&) = delete;  // one owner per mapping
    CShareFifo2& operator=(const CShareFifo2&) = delete;

    // Opens (or creates) the mapping name of capacity + 21 bytes. With init
    // the header is written as {0, 0, capacity + 1, 0, 0}; otherwise it is
    // left as found and its ring length must equal capacity + 1. Returns 1;
    // 0 (nothing attached) when the found header does not match. Requires
    // capacity >= 1. A failed mapping raises the assertion report.
    int InitFifo(const WCHAR* name, int capacity, int init);
    // Bytes held: (write - read) mod ring length; 0 for a damaged header.
    int GetFifoLen() const;
    // Free bytes: ring length - 1 - held; 0 for a damaged header.
    int GetFifoEmptyLen() const;
    // Appends n bytes (n = 0: nothing) and returns 1. n above the free room
    // raises the assertion report; a damaged header gives 0 and copies nothing.
    int AppendDataBatch(const void* data, int n);
    // Takes n bytes into data and returns 1. n < 1 or above the bytes held
    // raises the assertion report; a damaged header gives 0.
    int GetDataBatch(void* data, int n);
    // The mapped header, or null before InitFifo.
    int32_t* GetHeader() const { return m_pHeader; }

private:
    // Reads both indices; false when either lies outside the ring.
    bool LoadIndices(unsigned& read, unsigned& write) const;

    CShareFileMapping m_cMap;
    int32_t* m_pHeader = nullptr;
    unsigned char* m_pRing = nullptr;
    unsigned m_nRingLen = 0;  // capacity + 1, our own copy (never read back from the header)
    CMyCriticalSection m_cAppendLock;
    CMyCriticalSection m_cGetLock;
};

// A CFifo whose block (16-byte header and slots) is a named mapping of the
// ring's size, so a process or a driver of the same layout can share it.
class CShareFifo : public CFifo {
public:
    CShareFifo() = default;
    // Frees the ring and closes the mapping.
    ~CShareFifo() override;
    CShareFifo(const CShareFifo&) = delete;  // a mapping has one owner
    CShareFifo& operator=(const CShareFifo&) = delete;

    // Records name and creates the ring as CFifo::CreateFifo does, on the
    // mapping of that name opened or created with the ring's size. Creating
    // clears the whole mapping and writes the header. Returns 1, or 0 when
    // count <= 1.
    int CreateFifo(unsigned elementSize, unsigned count, const WCHAR* name);

protected:
    unsigned char* AllocateFifoBlock(unsigned bytes) override;
    void ReleaseFifoBlock(unsigned char* block) override;

private:
    CShareFileMapping m_cMap;
    std::u16string m_strName;
};
