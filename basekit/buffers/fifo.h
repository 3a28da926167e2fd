// CFifo: a ring FIFO of fixed-size elements.
//
// Use it to pass elements in order between one writer and one reader, as an
// instruction queue with a back-jump history, or (element size 0) as a ring of
// slot indices whose slots live elsewhere.
//
// Layout (also laid over shared memory by CShareFifo): one block holding a
// 16-byte header {int32 read index, int32 write index, int32 slot count,
// int32 element size}, then slot count x element size bytes. A ring of n
// slots holds at most n - 1 elements; length = (write - read) mod n.
// Slots outside [read, write) keep what was last written there: that is the
// history that MoveReadFifoPointer(-k) returns to.
//
// Concurrency: the data path takes no lock. One writer thread (AppendData*,
// SetNextAppendFifoPointer) and one reader thread (GetData*,
// SetNextFifoPointer) may run at once; each moves only its own index and
// publishes it with release order after the slot bytes are in place.
// SetNextAppendFifoPointer, SetNextFifoPointer and MoveReadFifoPointer also
// run under the FIFO's own lock. Creation, growth, clearing and copying need
// the FIFO to themselves.
//
// The slot count and element size used for every bound are kept in the object,
// not read back from the block, so a block that another process can write
// (CShareFifo) can never send a copy out of range: indices found outside the
// ring make the operation fail (0) instead.
#pragma once

#include "basekit/locks/mycriticalsection.h"
#include "platform/win/wintypes.h"

class CFifo {
public:
    CFifo() = default;
    // Copies the ring (header, elements and history) into storage of its own.
    CFifo(const CFifo& other);
    CFifo& operator=(const CFifo& other);
    virtual ~CFifo();

    // Frees any earlier ring and creates one of slots slots of elementSize
    // bytes (0 allowed: slot indices only), zeroed, header {0, 0, slots,
    // elementSize}. Returns 1, or 0 with nothing allocated when slots <= 1 or
    // memory cannot be had.
    int CreateFifo(unsigned elementSize, unsigned slots);
    // 1 while a ring exists.
    int beFifoCreate() const { return m_pFifo != nullptr ? 1 : 0; }
    // Frees the ring; the object is then as newly constructed.
    void DeleteFifo();

    // Slot count (0 without a ring), elements held, free slots (slots - 1 - held).
    int GetAllFifoLen() const { return static_cast<int>(m_nSlots); }
    int GetFifoLen() const;
    int GetFifoEmptyLen() const;
    // Element size in bytes.
    int GetElementSize() const { return static_cast<int>(m_nElemSize); }
    // Empties the ring: write := read. The slot contents stay in place. Returns 1.
    int ClearFifo();

    // Appends one element (element size bytes at element). When full: grow 0
    // returns 0 and stores nothing; grow != 0 first expands the ring to
    // 2 x slots + 2 slots. Returns 1 when stored.
    int AppendData(const void* element, int grow);
    int AppendData(unsigned char* element, int grow) { return AppendData(static_cast<const void*>(element), grow); }
    // Copies the slot about to be written into old (the history element it
    // overwrites), then writes src. 0 when full (nothing copied or written).
    int AppendData(const unsigned char* src, unsigned char* old);
    // Takes the oldest element into dst. 0 when empty.
    int GetData(void* dst);
    // Takes n elements into dst when at least n wait (1); otherwise 0 and
    // nothing is taken. n <= 0 returns 1 and takes nothing.
    int GetDataArray(void* dst, int n);
    // Appends count elements when at least count slots are free (1);
    // otherwise 0 and nothing is appended.
    int AppendDataArray(const void* data, int count);

    // Replaces the ring by one of slots slots keeping the queued elements in
    // order, and as much of the history behind the read index as fits.
    // Requires a ring and slots > GetFifoLen(); memory failure asserts.
    void ExpandFifo(unsigned slots);
    // Bytes of the block for a ring of slots slots: 16 + slots x element size.
    unsigned GetFifiBufferSizeWithFifoLen(unsigned slots) const;
    // Like ExpandFifo, but into the caller's block of size bytes, which must be
    // GetFifiBufferSizeWithFifoLen(slots) long and come from malloc/calloc or
    // AllocateFifoBuffer. The FIFO takes ownership (frees it with free());
    // when the call asserts (wrong size, too few slots) the caller keeps it.
    // Queued elements and the history are carried over: a back move after the
    // hand-over finds the same elements as before it. Returns 1.
    int ExpandFifoWithNewBuffer(unsigned slots, void* buffer, unsigned size);
    // A zeroed block of size bytes for ExpandFifoWithNewBuffer; null when
    // memory cannot be had.
    static void* AllocateFifoBuffer(unsigned size);

    // Slot protocol (mostly element size 0): the slot of the oldest element,
    // and the slot the next append fills.
    int GetCurFifoStartIndex() const;
    int GetCurFifoEndIndex() const;
    // Commits the end slot as appended: 0 when full. Under the FIFO's lock.
    int SetNextAppendFifoPointer();
    // Pops the oldest element: 0 when empty. Under the FIFO's lock.
    int SetNextFifoPointer();
    // Sets the read index. Requires 0 <= index < slots.
    void SetCurFifoStartIndex(int index);
    // Address of slot index (0 <= index < slots); valid until the ring changes.
    unsigned char* GetSlotPointer(int index);

    // History: moves the read index by n under the FIFO's lock. n below
    // -GetFifoEmptyLen() asserts. When the FIFO holds at least n elements the
    // index moves (a negative n moves back over kept elements) and 1 is
    // returned; otherwise nothing moves and 0 is returned.
    int MoveReadFifoPointer(int n);
    // Reads/writes the element at offset index from the read index without
    // removing it. 0 when index is outside 0..GetFifoLen()-1.
    int ReadBasisData(int index, void* dst) const;
    int WriteBasisData(int index, const void* src);

protected:
    // Storage of the block. The base allocates with calloc; CShareFifo lays
    // the block over a named mapping. Returns null on failure.
    virtual unsigned char* AllocateFifoBlock(unsigned bytes);
    // Gives back the block that AllocateFifoBlock returned.
    virtual void ReleaseFifoBlock(unsigned char* block);
    // Builds the header of a fresh block and records the geometry.
    void AttachBlock(unsigned char* block, unsigned elementSize, unsigned slots);

    int LoadRead() const;   // -1 when the stored index lies outside the ring
    int LoadWrite() const;  // -1 when the stored index lies outside the ring
    void StoreRead(int value);
    void StoreWrite(int value);
    unsigned char* Slot(unsigned index) const { return m_pFifo + 16 + static_cast<size_t>(index) * m_nElemSize; }
    // Replaces the ring by block (slots slots) carrying elements and history.
    void MoveRingTo(unsigned char* block, unsigned slots, bool callerBlock);
    void FreeBlock();

    unsigned char* m_pFifo = nullptr;  // header + slots
    unsigned m_nSlots = 0;             // slot count, trusted copy of the header field
    unsigned m_nElemSize = 0;          // element size, trusted copy of the header field
    bool m_bCallerBlock = false;       // m_pFifo is freed with free() (handed over, or a copy), not ReleaseFifoBlock
    CMyCriticalSection m_cLock;
};
