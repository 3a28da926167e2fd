/*
 * Keeps a ring of fixed-size elements in one heap block: a 16-byte header with the indices and
 * geometry, then the slots. An append copies into the slot at the write index and then advances
 * that index; a read copies from the read index and then advances that one. Equal indices mean
 * empty, so one slot stays unused. The appending and reading calls take no lock, so at most one
 * thread may append and one may read at a time. Calls that replace or free the block need the ring
 * to themselves.
 */
#include "basekit/buffers/fifo.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/wprintf.h"

namespace {
// Four 32-bit fields: read index, write index, slot count and element size, at offsets 0, 4, 8 and
// 12.
constexpr unsigned kHeaderBytes = 16;

// The indices are published between threads (and processes) through the
// block itself, so every access goes through an atomic view of the field.
inline std::atomic_ref<int32_t> Field(unsigned char* block, int index) {
    return std::atomic_ref<int32_t>(*reinterpret_cast<int32_t*>(block + 4 * index));
}

// Block size for a geometry, or 0 when it does not fit in 32 bits.
unsigned BlockBytes(unsigned elementSize, unsigned slots) {
    // The product is formed in 64 bits, where two 32-bit factors plus the header cannot overflow.
    // Five slots of 8 bytes need 16 + 40 = 56.
    const unsigned long long bytes = kHeaderBytes + static_cast<unsigned long long>(elementSize) * slots;
    return bytes > 0xFFFFFFFFull ? 0u : static_cast<unsigned>(bytes);
}
}  // namespace

CFifo::CFifo(const CFifo& other) { *this = other; }

// Takes over the whole block, so the copy has the same indices and also the already read slots
// behind the read index. The old ring is dropped first, and assigning from an empty object leaves
// this one empty. The copy is a plain memcpy, so nobody may change the source meanwhile.
CFifo& CFifo::operator=(const CFifo& other) {
    if (this == &other) return *this;
    DeleteFifo();
    if (!other.m_pFifo) return *this;
    const unsigned bytes = BlockBytes(other.m_nElemSize, other.m_nSlots);
    // The qualified call bypasses any override, so the block comes from calloc and can be released
    // with std::free, which the flag set below selects.
    unsigned char* block = CFifo::AllocateFifoBlock(bytes);
    MY_ASSERT(block != nullptr, AFormat("CFifo: cannot allocate %u bytes", bytes).c_str());
    std::memcpy(block, other.m_pFifo, bytes);
    m_pFifo = block;
    m_nSlots = other.m_nSlots;
    m_nElemSize = other.m_nElemSize;
    // A copy's storage is always ours, whatever the source's was.
    m_bCallerBlock = true;
    return *this;
}

CFifo::~CFifo() { FreeBlock(); }

unsigned char* CFifo::AllocateFifoBlock(unsigned bytes) {
    // Zero bytes are rounded up to one, so a null result means that the allocation failed.
    return static_cast<unsigned char*>(std::calloc(1, bytes ? bytes : 1));
}

void CFifo::ReleaseFifoBlock(unsigned char* block) { std::free(block); }

// Allocates with calloc, which matches the std::free that FreeBlock uses for a buffer handed to
// ExpandFifoWithNewBuffer.
void* CFifo::AllocateFifoBuffer(unsigned size) { return std::calloc(1, size ? size : 1); }

void CFifo::FreeBlock() {
    if (m_pFifo) {
        // The flag chooses the way of release: true means std::free, false means ReleaseFifoBlock,
        // the counterpart of AllocateFifoBlock. Mixing them up would break a ring whose blocks do
        // not come from the plain heap.
        if (m_bCallerBlock)
            std::free(m_pFifo);
        else
            ReleaseFifoBlock(m_pFifo);
    }
    m_pFifo = nullptr;
    m_nSlots = m_nElemSize = 0;
    m_bCallerBlock = false;
}

void CFifo::DeleteFifo() { FreeBlock(); }

void CFifo::AttachBlock(unsigned char* block, unsigned elementSize, unsigned slots) {
    std::memset(block, 0, BlockBytes(elementSize, slots));
    m_pFifo = block;
    m_nSlots = slots;
    m_nElemSize = elementSize;
    m_bCallerBlock = false;
    Field(block, 2).store(static_cast<int32_t>(slots), std::memory_order_relaxed);
    Field(block, 3).store(static_cast<int32_t>(elementSize), std::memory_order_relaxed);
    // The indices are stored last and with release order, so a thread that reads one of them with
    // acquire also sees the geometry and the cleared slots.
    Field(block, 0).store(0, std::memory_order_release);
    Field(block, 1).store(0, std::memory_order_release);
}

// The old ring is gone even when the call then fails and returns 0. An element size of 0 is
// accepted: such a ring only moves its indices.
int CFifo::CreateFifo(unsigned elementSize, unsigned slots) {
    DeleteFifo();
    // One slot is always kept free, so a single slot could hold nothing; the upper limit keeps
    // indices within int32_t and the sum of two of them within 32 unsigned bits.
    if (slots <= 1 || slots > 0x7FFFFFFFu) return 0;
    const unsigned bytes = BlockBytes(elementSize, slots);
    if (bytes == 0) return 0;
    unsigned char* block = AllocateFifoBlock(bytes);
    if (!block) return 0;
    AttachBlock(block, elementSize, slots);
    return 1;
}

// An index outside the ring is reported as -1, the same as a missing ring, so a damaged header
// makes callers give up instead of addressing memory beyond the slots. The acquire load pairs with
// the release store of the other side.
int CFifo::LoadRead() const {
    if (!m_pFifo) return -1;
    const int32_t v = Field(m_pFifo, 0).load(std::memory_order_acquire);
    return (v >= 0 && static_cast<unsigned>(v) < m_nSlots) ? v : -1;
}

int CFifo::LoadWrite() const {
    if (!m_pFifo) return -1;
    const int32_t v = Field(m_pFifo, 1).load(std::memory_order_acquire);
    return (v >= 0 && static_cast<unsigned>(v) < m_nSlots) ? v : -1;
}

void CFifo::StoreRead(int value) { Field(m_pFifo, 0).store(value, std::memory_order_release); }
void CFifo::StoreWrite(int value) { Field(m_pFifo, 1).store(value, std::memory_order_release); }

int CFifo::GetFifoLen() const {
    const int r = LoadRead(), w = LoadWrite();
    if (r < 0 || w < 0) return 0;
    // Adding the slot count first keeps the difference from going negative: with 5 slots, read 3
    // and write 1 it is (1 + 5 - 3) % 5 = 3.
    return static_cast<int>((static_cast<unsigned>(w) + m_nSlots - static_cast<unsigned>(r)) % m_nSlots);
}

int CFifo::GetFifoEmptyLen() const {
    if (!m_pFifo || LoadRead() < 0 || LoadWrite() < 0) return 0;
    // The one slot less is the one that tells a full ring from an empty one.
    return static_cast<int>(m_nSlots) - 1 - GetFifoLen();
}

// Empties the ring by pulling the write index back to the read index; the slots keep their bytes.
// With no ring there is nothing to clear and the result is 1, while a damaged read index gives 0.
int CFifo::ClearFifo() {
    const int r = LoadRead();
    if (r < 0) return m_pFifo ? 0 : 1;
    StoreWrite(r);
    return 1;
}

int CFifo::AppendData(const void* element, int grow) {
    int w = LoadWrite(), r = LoadRead();
    if (w < 0 || r < 0) return 0;
    unsigned next = (static_cast<unsigned>(w) + 1) % m_nSlots;
    if (next == static_cast<unsigned>(r)) {
        if (!grow) return 0;
        // Grows from 5 slots to 12, for example. The move renumbers the slots, so the write index
        // must be loaded again; r is not needed any more because the ring is no longer full. The
        // old block is freed, so slot pointers taken earlier become invalid.
        ExpandFifo(2 * m_nSlots + 2);
        w = LoadWrite();
        next = (static_cast<unsigned>(w) + 1) % m_nSlots;
    }
    if (m_nElemSize) std::memcpy(Slot(static_cast<unsigned>(w)), element, m_nElemSize);
    // Stored after the copy, so a reader that sees the new index also sees the complete element.
    StoreWrite(static_cast<int>(next));
    return 1;
}

// Never grows; a full ring returns 0. The slot's previous bytes go to old before src replaces
// them, so the caller can take back whatever the earlier element held, or zeros if a fresh slot
// was never written.
int CFifo::AppendData(const unsigned char* src, unsigned char* old) {
    const int w = LoadWrite(), r = LoadRead();
    if (w < 0 || r < 0) return 0;
    const unsigned next = (static_cast<unsigned>(w) + 1) % m_nSlots;
    if (next == static_cast<unsigned>(r)) return 0;
    if (m_nElemSize) {
        std::memcpy(old, Slot(static_cast<unsigned>(w)), m_nElemSize);
        std::memcpy(Slot(static_cast<unsigned>(w)), src, m_nElemSize);
    }
    StoreWrite(static_cast<int>(next));
    return 1;
}

int CFifo::GetData(void* dst) {
    const int r = LoadRead(), w = LoadWrite();
    if (r < 0 || w < 0 || r == w) return 0;
    if (m_nElemSize) std::memcpy(dst, Slot(static_cast<unsigned>(r)), m_nElemSize);
    // Advancing the index hands the slot back to the writer, so the element must have been copied
    // out before.
    StoreRead(static_cast<int>((static_cast<unsigned>(r) + 1) % m_nSlots));
    return 1;
}

// All or nothing: with fewer than n elements queued it returns 0 and takes none. A count of 0 or
// less succeeds even without a ring. With 5 slots, read 3, write 1 and n = 3, slots 3 and 4 are
// copied first, then slot 0, and the read index becomes 1.
int CFifo::GetDataArray(void* dst, int n) {
    if (n <= 0) return 1;
    const int r = LoadRead(), w = LoadWrite();
    if (r < 0 || w < 0) return 0;
    const unsigned len = (static_cast<unsigned>(w) + m_nSlots - static_cast<unsigned>(r)) % m_nSlots;
    if (len < static_cast<unsigned>(n)) return 0;
    if (m_nElemSize) {
        // Two pieces: up to the end of the ring, then from its start.
        const unsigned first = std::min<unsigned>(static_cast<unsigned>(n), m_nSlots - static_cast<unsigned>(r));
        std::memcpy(dst, Slot(static_cast<unsigned>(r)), static_cast<size_t>(first) * m_nElemSize);
        if (first < static_cast<unsigned>(n))
            std::memcpy(static_cast<unsigned char*>(dst) + static_cast<size_t>(first) * m_nElemSize, Slot(0),
                        static_cast<size_t>(static_cast<unsigned>(n) - first) * m_nElemSize);
    }
    StoreRead(static_cast<int>((static_cast<unsigned>(r) + static_cast<unsigned>(n)) % m_nSlots));
    return 1;
}

int CFifo::AppendDataArray(const void* data, int count) {
    if (count <= 0) return 1;
    const int r = LoadRead(), w = LoadWrite();
    if (r < 0 || w < 0) return 0;
    const unsigned len = (static_cast<unsigned>(w) + m_nSlots - static_cast<unsigned>(r)) % m_nSlots;
    // The whole array must fit beside the reserved slot, or nothing is written. With 5 slots and
    // one element queued, 3 more fit and 4 do not.
    if (m_nSlots - 1 - len < static_cast<unsigned>(count)) return 0;
    if (m_nElemSize) {
        const unsigned first = std::min<unsigned>(static_cast<unsigned>(count), m_nSlots - static_cast<unsigned>(w));
        std::memcpy(Slot(static_cast<unsigned>(w)), data, static_cast<size_t>(first) * m_nElemSize);
        if (first < static_cast<unsigned>(count))
            std::memcpy(Slot(0), static_cast<const unsigned char*>(data) + static_cast<size_t>(first) * m_nElemSize,
                        static_cast<size_t>(static_cast<unsigned>(count) - first) * m_nElemSize);
    }
    StoreWrite(static_cast<int>((static_cast<unsigned>(w) + static_cast<unsigned>(count)) % m_nSlots));
    return 1;
}

// Uses the element size of the current ring, so a ring must exist. The result includes the header
// and is the exact size that ExpandFifoWithNewBuffer demands.
unsigned CFifo::GetFifiBufferSizeWithFifoLen(unsigned slots) const {
    MY_ASSERT(m_pFifo != nullptr, "CFifo: no ring");
    const unsigned bytes = BlockBytes(m_nElemSize, slots);
    MY_ASSERT(bytes != 0, AFormat("CFifo: %u slots of %u bytes do not fit in 32 bits", slots, m_nElemSize).c_str());
    return bytes;
}

void CFifo::MoveRingTo(unsigned char* block, unsigned slots, bool callerBlock) {
    const int r = LoadRead(), w = LoadWrite();
    MY_ASSERT(r >= 0 && w >= 0, "CFifo: the ring's indices lie outside it");
    const unsigned n = m_nSlots;
    const unsigned len = (static_cast<unsigned>(w) + n - static_cast<unsigned>(r)) % n;
    // slots must exceed len rather than equal it, or the full ring would have equal indices and
    // look empty.
    MY_ASSERT(slots > len && slots <= 0x7FFFFFFFu,
              AFormat("CFifo: %u slots cannot hold the %u queued elements", slots, len).c_str());
    // Copy the newest c slots that end just before the write index, oldest
    // first, to slots 0..c-1: the queued elements keep their order and the
    // history stays right behind the read index, so back moves after the
    // move find what they found before. Copying only the queued elements
    // would drop the history, and with it the records a back jump needs.
    const unsigned c = std::min(n, slots);
    if (m_nElemSize) {
        for (unsigned i = 0; i < c; ++i) {
            // Example: 5 slots, read 3, write 1, moved to 12 slots. c is 5, old slots 1, 2, 3, 4,
            // 0 go to 0 to 4, the read index becomes 5 - 3 = 2 and the write index 5.
            const unsigned from = (static_cast<unsigned>(w) + n - c + i) % n;
            std::memcpy(block + kHeaderBytes + static_cast<size_t>(i) * m_nElemSize, Slot(from), m_nElemSize);
        }
        // Clears the slots beyond the copied ones, because a buffer supplied by the caller may
        // hold anything.
        std::memset(block + kHeaderBytes + static_cast<size_t>(c) * m_nElemSize, 0,
                    static_cast<size_t>(slots - c) * m_nElemSize);
    }
    // FreeBlock zeroes the members, so the element size is saved first; the slots have to be
    // copied before it as well, since Slot reads from the old block.
    const unsigned elem = m_nElemSize;
    FreeBlock();
    m_pFifo = block;
    m_nSlots = slots;
    m_nElemSize = elem;
    m_bCallerBlock = callerBlock;
    Field(block, 2).store(static_cast<int32_t>(slots), std::memory_order_relaxed);
    Field(block, 3).store(static_cast<int32_t>(elem), std::memory_order_relaxed);
    StoreRead(static_cast<int>(c - len));
    // The modulo matters when the new ring is no larger than the old one: c then equals slots and
    // the write index wraps to 0.
    StoreWrite(static_cast<int>(c % slots));
}

// Despite its name it also shrinks, as long as the queued elements still fit.
void CFifo::ExpandFifo(unsigned slots) {
    MY_ASSERT(m_pFifo != nullptr, "CFifo::ExpandFifo: no ring");
    // Check before allocating, so a refused size leaks nothing.
    MY_ASSERT(slots > static_cast<unsigned>(GetFifoLen()) && slots <= 0x7FFFFFFFu,
              AFormat("CFifo: %u slots cannot hold the %d queued elements", slots, GetFifoLen()).c_str());
    const unsigned bytes = GetFifiBufferSizeWithFifoLen(slots);
    unsigned char* block = AllocateFifoBlock(bytes);
    MY_ASSERT(block != nullptr, AFormat("CFifo::ExpandFifo: cannot allocate %u bytes", bytes).c_str());
    // Passes false because the block came from AllocateFifoBlock and has to go back through
    // ReleaseFifoBlock.
    MoveRingTo(block, slots, false);
}

int CFifo::ExpandFifoWithNewBuffer(unsigned slots, void* buffer, unsigned size) {
    MY_ASSERT(m_pFifo != nullptr, "CFifo::ExpandFifoWithNewBuffer: no ring");
    MY_ASSERT(buffer != nullptr);
    MY_ASSERT(size == GetFifiBufferSizeWithFifoLen(slots),
              AFormat("CFifo::ExpandFifoWithNewBuffer: %u bytes given, %u needed for %u slots", size,
                      GetFifiBufferSizeWithFifoLen(slots), slots)
                  .c_str());
    // From here the ring owns the buffer and releases it with std::free, so it must come from the
    // malloc family and the caller must not free it.
    MoveRingTo(static_cast<unsigned char*>(buffer), slots, true);
    return 1;
}

int CFifo::GetCurFifoStartIndex() const { return LoadRead(); }
int CFifo::GetCurFifoEndIndex() const { return LoadWrite(); }

// Publishes the slot at the write index without copying, for a caller that has already filled it
// through GetSlotPointer; filling it afterwards would let a reader see old bytes. The lock orders
// the pointer-moving calls among themselves only, as AppendData and GetData do not take it.
int CFifo::SetNextAppendFifoPointer() {
    m_cLock.Lock();
    const int w = LoadWrite(), r = LoadRead();
    int ok = 0;
    if (w >= 0 && r >= 0) {
        const unsigned next = (static_cast<unsigned>(w) + 1) % m_nSlots;
        if (next != static_cast<unsigned>(r)) {
            StoreWrite(static_cast<int>(next));
            ok = 1;
        }
    }
    m_cLock.Unlock();
    return ok;
}

// Drops the oldest element without copying it; an empty ring returns 0.
int CFifo::SetNextFifoPointer() {
    m_cLock.Lock();
    const int r = LoadRead(), w = LoadWrite();
    int ok = 0;
    if (r >= 0 && w >= 0 && r != w) {
        StoreRead(static_cast<int>((static_cast<unsigned>(r) + 1) % m_nSlots));
        ok = 1;
    }
    m_cLock.Unlock();
    return ok;
}

// Checks only that the index lies in the ring, so the queued length changes with it: with 5 slots
// and write 1, index 2 makes 4 elements count as queued, old ones included.
void CFifo::SetCurFifoStartIndex(int index) {
    MY_ASSERT(index >= 0 && static_cast<unsigned>(index) < m_nSlots,
              AFormat("CFifo::SetCurFifoStartIndex(%d) outside 0..%u", index, m_nSlots).c_str());
    StoreRead(index);
}

// The index is a position in the block, as GetCurFifoStartIndex returns it, not an offset from the
// oldest element. The pointer is valid until the block is replaced or freed.
unsigned char* CFifo::GetSlotPointer(int index) {
    MY_ASSERT(index >= 0 && static_cast<unsigned>(index) < m_nSlots,
              AFormat("CFifo::GetSlotPointer(%d) outside 0..%u", index, m_nSlots).c_str());
    return Slot(static_cast<unsigned>(index));
}

// Positive n skips queued elements and returns 0 if there are fewer than n. Negative n steps back
// over slots already read, which is possible only while the writer has not reused them, hence the
// limit of the free slots.
int CFifo::MoveReadFifoPointer(int n) {
    m_cLock.Lock();
    const int freeSlots = GetFifoEmptyLen();
    if (n < -freeSlots) {
        // Unlocked before the report, so the lock is not left held if the report does not return.
        m_cLock.Unlock();
        MY_ASSERT(false, AFormat("CFifo::MoveReadFifoPointer(%d): at most %d elements lie behind the read index", n,
                                 freeSlots).c_str());
    }
    const int r = LoadRead();
    int ok = 0;
    if (r >= 0 && n <= GetFifoLen()) {
        const long long s = m_nSlots;
        // In C++ the remainder of a negative number is negative, hence the second modulo: with 5
        // slots, read 1 and n = -3, -2 % 5 is -2, and adding 5 gives slot 3. The 64-bit sum cannot
        // overflow.
        StoreRead(static_cast<int>(((r + static_cast<long long>(n)) % s + s) % s));
        ok = 1;
    }
    m_cLock.Unlock();
    return ok;
}

// Index 0 is the oldest queued element, and reading leaves it in the ring. Without a valid ring
// the length is 0, so any index is refused before r is used.
int CFifo::ReadBasisData(int index, void* dst) const {
    if (index < 0 || index >= GetFifoLen()) return 0;
    const int r = LoadRead();
    if (m_nElemSize) std::memcpy(dst, Slot((static_cast<unsigned>(r) + static_cast<unsigned>(index)) % m_nSlots), m_nElemSize);
    return 1;
}

// Overwrites a queued element in place. No index is stored, so nothing publishes the new bytes to
// another thread; one that may read this element at the same time needs its own synchronisation.
int CFifo::WriteBasisData(int index, const void* src) {
    if (index < 0 || index >= GetFifoLen()) return 0;
    const int r = LoadRead();
    if (m_nElemSize) std::memcpy(Slot((static_cast<unsigned>(r) + static_cast<unsigned>(index)) % m_nSlots), src, m_nElemSize);
    return 1;
}
