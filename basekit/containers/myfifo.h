// CMyFifo<T>: the library's first-in first-out queue in a fixed ring of slots.
//
// Use it between one appending side and one taking side that run at the same
// time (task, log-record, instruction and data queues): each end has a lock of
// its own (a recursive priority-inheriting CMyBiasedPiLock: the thread that
// uses an end enters it without a read-modify-write), so a producer and a
// consumer never wait for each other. Runs of
// elements move in one call, an element can be filled or read in place, and
// the ring can lie in storage that the caller supplies (with its control
// record), for example a shared-memory block used by two processes.
//
// Ring: s slots hold at most s - 1 elements; one slot always stays empty.
// Empty when the get position equals the append position; full when the
// append position + 1 (wrapped) equals the get position. Taking an element
// does not reset its slot: the slot keeps its copy until a later append
// overwrites it (a CSmartPointer element keeps its object referenced so long).
//
// Ordering between the ends: each side writes the element(s) first and its own
// position last, as one 32-bit store with release ordering; it reads the other
// side's position with acquire ordering. So the stored count the taker sees
// and the free count the appender sees are never too high, also across
// processes (the locks act within one process only: with a shared ring,
// exactly one process appends and exactly one takes).
//
// Ownership: the FIFO owns its slot array exactly when it uses its own control
// record (after CreateFifo or a growing append); storage and record given to
// CreateFifoWithData belong to the caller and are never freed, grown or
// written outside the given slots. The FIFO is neither copyable nor movable
// (its in-place pointers and locks are tied to its address).
//
// Failures: full and empty are ordinary results (0 or null). Misuse raises the
// assertion report (MY_ASSERT); nothing is stored or taken then, and every
// lock the operation took is released again.
#pragma once

#include <atomic>
#include <climits>
#include <cstddef>
#include <exception>
#include <new>
#include <utility>

#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/locks/mybiasedpilock.h"

// The control record of a ring: five 32-bit integers, 20 bytes, the same in
// memory shared with another process (see docs/arch/strings-pointers.md).
struct CMyFifoBaseDataStruct {
    int m_nGetPos;              // slot of the oldest element, the next one to take
    int m_nAppendPos;           // slot that the next append fills
    int m_nFifoSize;            // number of slots of the ring
    int m_nGetPointerCount;     // in-place reads begun and not yet committed
    int m_nAppendPointerCount;  // in-place appends begun and not yet committed
};
static_assert(sizeof(CMyFifoBaseDataStruct) == 20, "control record layout");
static_assert(offsetof(CMyFifoBaseDataStruct, m_nGetPos) == 0, "control record layout");
static_assert(offsetof(CMyFifoBaseDataStruct, m_nAppendPos) == 4, "control record layout");
static_assert(offsetof(CMyFifoBaseDataStruct, m_nFifoSize) == 8, "control record layout");
static_assert(offsetof(CMyFifoBaseDataStruct, m_nGetPointerCount) == 12, "control record layout");
static_assert(offsetof(CMyFifoBaseDataStruct, m_nAppendPointerCount) == 16, "control record layout");
static_assert(std::atomic_ref<int>::is_always_lock_free, "positions are shared between processes");
static_assert(std::atomic_ref<int>::required_alignment <= alignof(int), "positions are aligned 32-bit values");

template <typename T>
class CMyFifo {
public:
    // A FIFO without a ring: empty and full at once (GetData returns 0, a
    // non-growing append returns 0, a growing append makes the ring).
    CMyFifo() {
        Guard a(m_hAppendLock, kManage), g(m_hGetLock, kManage);
        UseRecord(&m_cFifoBase);
        m_pFifoData = nullptr;
        m_nSlots = 0;
        m_cFifoBase = CMyFifoBaseDataStruct{0, 0, 0, 0, 0};
        SeeBothPositions();
    }
    // Requires no open in-place access (report otherwise; the locks that access
    // holds on this thread are released first). Frees an owned slot array.
    ~CMyFifo() noexcept(false) {
        m_hAppendLock.Lock(false);
        m_hGetLock.Lock(false);
        // Both locks are ours now, so an open in-place access can only be this
        // thread's: its kept lock levels are released with ours.
        const int openAppends = m_nOpenAppends;
        const int openGets = m_nOpenGets;
        for (int i = 0; i < openGets; ++i) m_hGetLock.Unlock();
        for (int i = 0; i < openAppends; ++i) m_hAppendLock.Unlock();
        if (IsOwner()) delete[] m_pFifoData;
        m_pFifoData = nullptr;
        m_hGetLock.Unlock();
        m_hAppendLock.Unlock();
        if (openAppends != 0 || openGets != 0) {
            // Raising while another exception unwinds would end the process.
            if (std::uncaught_exceptions() > 0) {
                MY_TRACE0("CMyFifo destroyed with an open in-place access");
            } else {
                MY_ASSERT(openAppends == 0 && openGets == 0);
            }
        }
    }
    CMyFifo(const CMyFifo&) = delete;  // two owners of one slot array
    CMyFifo& operator=(const CMyFifo&) = delete;

    // Makes an own ring for n elements (n + 1 slots), dropping every stored
    // element; both positions 0. On a FIFO laid over caller storage it leaves
    // that storage untouched and makes an own ring. Requires n >= 1 (report).
    // A failed allocation raises the report and keeps the old ring. Returns 1.
    int CreateFifo(int n) {
        Guard a(m_hAppendLock, kManage), g(m_hGetLock, kManage);
        MY_ASSERT(n >= 1);
        MY_ASSERT(n < INT_MAX);
        T* fresh = new (std::nothrow) T[static_cast<size_t>(n) + 1];
        MY_ASSERT(fresh != nullptr);  // allocation of the slot array failed
        if (IsOwner()) delete[] m_pFifoData;
        UseRecord(&m_cFifoBase);
        m_pFifoData = fresh;
        m_nSlots = n + 1;
        SetRecord(0, 0, n + 1);
        SeeBothPositions();
        return 1;
    }

    // Lays the ring over caller storage: slots (slotCount = n + 1 slots of T)
    // and the control record base, both owned by the caller and kept alive as
    // long as this FIFO uses them. initialize != 0 sets the record to
    // {0, 0, slotCount, 0, 0}; 0 joins the ring another party set up and keeps
    // the record as it is. Returns 1; returns 0 and changes nothing when a
    // joined record does not describe a ring of slotCount slots (not yet set up,
    // or damaged). slotCount != n + 1, or a null slot or record pointer: report.
    int CreateFifoWithData(int n, T* slots, int slotCount, CMyFifoBaseDataStruct* base, int initialize) {
        Guard a(m_hAppendLock, kManage), g(m_hGetLock, kManage);
        MY_ASSERT(slotCount == n + 1);
        MY_ASSERT(n >= 1);
        MY_ASSERT(slots != nullptr && base != nullptr);
        if (!initialize) {
            // The record comes from another party: check it before using it.
            const int get = Load(base->m_nGetPos), append = Load(base->m_nAppendPos);
            if (Load(base->m_nFifoSize) != slotCount || get < 0 || get >= slotCount || append < 0 ||
                append >= slotCount) {
                return 0;
            }
        }
        if (IsOwner()) delete[] m_pFifoData;
        m_pFifoData = slots;
        UseRecord(base);
        m_nSlots = slotCount;
        if (initialize) SetRecord(0, 0, slotCount);
        SeeBothPositions();
        return 1;
    }

    // Appends a copy of value. When full: grow == 0 returns 0 and stores nothing;
    // otherwise the own ring grows to 2 x slots + 2 first (a ring over caller
    // storage never grows: it returns 0). Returns 1 when stored.
    int AppendData(const T& value, int grow = 0) {
        Guard a(m_hAppendLock);
        int pos = 0;
        if (!PrepareAppendSlot(grow, pos)) return 0;
        m_pFifoData[pos] = value;
        Store(*m_pAppendPos, Next(pos, 1));
        return 1;
    }

    // Takes the oldest element into destination. Returns 0 and leaves
    // destination unchanged when empty; 1 otherwise. The slot keeps its copy.
    int GetData(T& destination) {
        Guard g(m_hGetLock);
        if (StoredForGetSeen() == 0) return 0;
        MY_ASSERT(m_pFifoData != nullptr);
        const int pos = Load(*m_pGetPos, std::memory_order_relaxed);
        destination = m_pFifoData[pos];
        Store(*m_pGetPos, Next(pos, 1));
        return 1;
    }

    // Appends count elements from source in order, with one position update.
    // Requires a ring and 1 <= count <= GetFifoEmptyLen() (report, nothing
    // stored). Never grows.
    void AppendDataBatch(const T* source, int count) {
        MY_ASSERT(source != nullptr);
        FillDataBatch(count, [source](T* run, int runCount, T* wrapped, int wrappedCount) {
            for (int i = 0; i < runCount; ++i) run[i] = source[i];
            for (int i = 0; i < wrappedCount; ++i) wrapped[i] = source[runCount + i];
            return true;
        });
    }

    // Appends count elements written in place, with one position update:
    // fill(run, runCount, wrapped, wrappedCount) writes them into the free
    // slots in ring order (runCount from the append position on, then
    // wrappedCount from slot 0 when the run reaches the ring's end; 0 when it
    // does not) and returns true to store them, false to store nothing. Under
    // the append lock; a throw from fill stores nothing either. The free
    // slots fill writes are not elements until the position moves, so a
    // refused fill leaves the stored elements as they were. Requires a ring
    // and 1 <= count <= GetFifoEmptyLen() (report, fill not called). Never
    // grows. Returns what fill returned.
    template <typename Fill>
    bool FillDataBatch(int count, Fill&& fill) {
        Guard a(m_hAppendLock);
        MY_ASSERT(m_pFifoData != nullptr);
        MY_ASSERT(count >= 1 && count <= GetFifoEmptyLen());
        const int start = Load(*m_pAppendPos);
        const int first = m_nSlots - start < count ? m_nSlots - start : count;
        if (!fill(m_pFifoData + start, first, m_pFifoData, count - first)) return false;
        Store(*m_pAppendPos, Next(start, count));
        return true;
    }

    // Takes the count oldest elements into destination in order, with one
    // position update. Requires a ring and 1 <= count <= GetFifoLen() (report,
    // nothing taken).
    void GetDataBatch(T* destination, int count) {
        Guard g(m_hGetLock);
        MY_ASSERT(m_pFifoData != nullptr);
        MY_ASSERT(count >= 1 && count <= GetFifoLen());
        MY_ASSERT(destination != nullptr);
        const int start = Load(*m_pGetPos);
        const int first = m_nSlots - start < count ? m_nSlots - start : count;
        for (int i = 0; i < first; ++i) destination[i] = m_pFifoData[start + i];
        for (int i = first; i < count; ++i) destination[i] = m_pFifoData[i - first];
        Store(*m_pGetPos, Next(start, count));
    }

    // Number of stored elements (0 without a ring). Under the get lock.
    int GetFifoLen() {
        Guard g(m_hGetLock);
        m_nAppendSeen = Load(*m_pAppendPos);
        return StoredForGetSeen();
    }

    // Number of elements that fit before the ring is full. Requires a ring (report).
    int GetFifoEmptyLen() {
        Guard a(m_hAppendLock);
        MY_ASSERT(m_pFifoData != nullptr);
        m_nGetSeen = Load(*m_pGetPos);
        return FreeForAppendSeen();
    }

    // Drops every stored element (append position = get position); the slots
    // keep their copies and the slot count stays. Requires a ring (report). Returns 1.
    int ClearFifo() {
        Guard a(m_hAppendLock, kManage), g(m_hGetLock, kManage);
        MY_ASSERT(m_pFifoData != nullptr);
        Store(*m_pAppendPos, Load(*m_pGetPos));
        SeeBothPositions();
        return 1;
    }

    // Moves the ring into a new own array of exactly newSlots slots, keeping the
    // stored elements in order (they end at slot old size - 1; the new get
    // position is the old free count + 1). Without a ring: CreateFifo(newSlots).
    // Requires newSlots > the current slot count, and an own ring (a ring over
    // caller storage cannot move: the other party would not follow); report
    // otherwise, nothing changed. Returns 1.
    int ReallocateFifo(int newSlots) {
        Guard a(m_hAppendLock, kManage), g(m_hGetLock, kManage);
        if (m_pFifoData == nullptr) return CreateFifo(newSlots);
        MY_ASSERT(IsOwner());             // caller storage is never replaced
        MY_ASSERT(newSlots > m_nSlots);  // a smaller array could not take every slot
        const int stored = StoredForGet();
        const int freeCount = m_nSlots - 1 - stored;
        T* fresh = new (std::nothrow) T[static_cast<size_t>(newSlots)];
        MY_ASSERT(fresh != nullptr);  // allocation of the slot array failed
        // Every old slot moves, used or not, in ring order from the append
        // position, so stale copies travel along with the stored elements.
        const int append = Load(*m_pAppendPos);
        int k = 0;
        for (int i = append; i < m_nSlots; ++i) fresh[k++] = std::move(m_pFifoData[i]);
        for (int i = 0; i < append; ++i) fresh[k++] = std::move(m_pFifoData[i]);
        const int oldSlots = m_nSlots;
        T* old = m_pFifoData;
        m_pFifoData = fresh;
        m_nSlots = newSlots;
        SetRecord(freeCount + 1, oldSlots, newSlots);
        SeeBothPositions();
        delete[] old;
        return 1;
    }

    // In-place append: returns the slot at the append position and keeps the
    // append lock until SetNextAppendFifoDataToNext(), which this thread must
    // call exactly once. When full: grow == 0 (or a ring over caller storage)
    // returns null with the lock released; otherwise the ring grows first.
    T* GetNextAppendFifoDatPointer(int grow = 0) {
        Guard a(m_hAppendLock);
        int pos = 0;
        if (!PrepareAppendSlot(grow, pos)) return nullptr;
        Add(*m_pAppendCount, 1);
        ++m_nOpenAppends;
        a.Keep();
        return m_pFifoData + pos;
    }
    // Commits the in-place append: advances the append position and releases
    // the kept lock. Without an open in-place append, or on a full ring: report
    // (the open access, if any, is ended and its lock released).
    void SetNextAppendFifoDataToNext() {
        Guard a(m_hAppendLock);
        MY_ASSERT(m_nOpenAppends > 0);
        --m_nOpenAppends;
        Add(*m_pAppendCount, -1);
        m_hAppendLock.Unlock();  // the level kept by GetNextAppendFifoDatPointer
        MY_ASSERT(FreeForAppendSeen() > 0);
        Store(*m_pAppendPos, Next(Load(*m_pAppendPos), 1));
    }

    // In-place read: returns the slot of the oldest element and keeps the get
    // lock until SetCurGetFifoDataToNext(), which this thread must call exactly
    // once. Returns null with the lock released when empty.
    T* GetCurGetFifoDataPointer() {
        Guard g(m_hGetLock);
        if (StoredForGetSeen() == 0) return nullptr;
        MY_ASSERT(m_pFifoData != nullptr);
        Add(*m_pGetCount, 1);
        ++m_nOpenGets;
        g.Keep();
        return m_pFifoData + Load(*m_pGetPos);
    }
    // Commits the in-place read: advances the get position and releases the
    // kept lock. Without an open in-place read, or on an empty FIFO: report
    // (the open access, if any, is ended and its lock released).
    void SetCurGetFifoDataToNext() {
        Guard g(m_hGetLock);
        MY_ASSERT(m_nOpenGets > 0);
        --m_nOpenGets;
        Add(*m_pGetCount, -1);
        m_hGetLock.Unlock();  // the level kept by GetCurGetFifoDataPointer
        MY_ASSERT(StoredForGetSeen() > 0);
        Store(*m_pGetPos, Next(Load(*m_pGetPos), 1));
    }

    // Ends the in-place read without taking the element: it stays the oldest
    // and the kept get lock is released. Without an open in-place read: report.
    void ReleaseCurGetFifoDataPointer() {
        Guard g(m_hGetLock);
        MY_ASSERT(m_nOpenGets > 0);
        --m_nOpenGets;
        Add(*m_pGetCount, -1);
        m_hGetLock.Unlock();  // the level kept by GetCurGetFifoDataPointer
    }

    // Number of slots of the ring (0 without one).
    int GetFifoSize() const { return m_nSlots; }
    // The control record in use (the FIFO's own, or the caller's). The own
    // record is brought up to date with the positions and counts at each call.
    const CMyFifoBaseDataStruct* GetFifoBase() const {
        if (IsOwner()) {
            Store(m_cFifoBase.m_nGetPos, Load(m_nOwnGetPos));
            Store(m_cFifoBase.m_nAppendPos, Load(m_nOwnAppendPos));
            Store(m_cFifoBase.m_nGetPointerCount, Load(m_nOwnGetCount));
            Store(m_cFifoBase.m_nAppendPointerCount, Load(m_nOwnAppendCount));
        }
        return m_pFifoBase;
    }
    // The slot array (null without a ring).
    const T* GetFifoData() const { return m_pFifoData; }

private:
    // Holds one level of a recursive lock for a block, also when a report
    // leaves it; Keep() hands the level over to a later commit.
    class Guard {
    public:
        explicit Guard(CMyBiasedPiLock& lock, bool allowBias = true) : m_pLock(&lock) { lock.Lock(allowBias); }
        ~Guard() {
            if (m_pLock) m_pLock->Unlock();
        }
        void Keep() { m_pLock = nullptr; }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        CMyBiasedPiLock* m_pLock;
    };
    // Operations that replace or reset the ring run now and then, often on a
    // thread that neither appends nor takes: they never take an end's bias.
    static constexpr bool kManage = false;

    // Record fields are read and written as atomics: positions are published
    // with release and read with acquire ordering (see the header comment).
    static int Load(const int& field, std::memory_order order = std::memory_order_acquire) {
        return std::atomic_ref<int>(const_cast<int&>(field)).load(order);
    }
    static void Store(int& field, int value) { std::atomic_ref<int>(field).store(value, std::memory_order_release); }
    // Each count has one writer (the end's lock holder; with a shared ring, the
    // one process that works that end), so no read-modify-write is needed.
    static void Add(int& field, int delta) {
        std::atomic_ref<int>(field).store(Load(field, std::memory_order_relaxed) + delta, std::memory_order_relaxed);
    }

    bool IsOwner() const { return m_pFifoBase == &m_cFifoBase; }

    // Switches to a control record. A ring shared with another process keeps
    // its positions and counts in the record; the own ring keeps each end's
    // position and count on a cache line of their own, so the appending and
    // the taking thread do not pull one line back and forth on every element.
    void UseRecord(CMyFifoBaseDataStruct* base) {
        m_pFifoBase = base;
        if (base == &m_cFifoBase) {
            m_pGetPos = &m_nOwnGetPos;
            m_pAppendPos = &m_nOwnAppendPos;
            m_pGetCount = &m_nOwnGetCount;
            m_pAppendCount = &m_nOwnAppendCount;
        } else {
            m_pGetPos = &base->m_nGetPos;
            m_pAppendPos = &base->m_nAppendPos;
            m_pGetCount = &base->m_nGetPointerCount;
            m_pAppendCount = &base->m_nAppendPointerCount;
        }
    }

    void SetRecord(int get, int append, int slots) {
        Store(*m_pGetPos, get);
        Store(*m_pAppendPos, append);
        Store(m_pFifoBase->m_nFifoSize, slots);
        Store(*m_pGetCount, 0);
        Store(*m_pAppendCount, 0);
    }

    // Position + k, wrapped once (k < slots).
    int Next(int pos, int k) const {
        const int next = pos + k;
        return next >= m_nSlots ? next - m_nSlots : next;
    }

    // The count stored from get to append; -1 when either lies outside the
    // ring (a damaged shared record), which the callers count as empty (full),
    // so nothing is read or written out of bounds.
    int StoredBetween(int get, int append) const {
        if (static_cast<unsigned>(append) >= static_cast<unsigned>(m_nSlots) ||
            static_cast<unsigned>(get) >= static_cast<unsigned>(m_nSlots)) {
            return -1;
        }
        const int stored = append - get;
        return stored < 0 ? stored + m_nSlots : stored;
    }

    // Stored count as the taking side sees it.
    int StoredForGet() const {
        const int append = Load(*m_pAppendPos);
        const int get = Load(*m_pGetPos, std::memory_order_relaxed);
        const int stored = StoredBetween(get, append);
        return stored < 0 ? 0 : stored;
    }

    // Each end keeps the other end's position as it last read it, and reads it
    // again only when that copy says empty (full): the other end only moves
    // on, so the copy never shows more elements (free slots) than there are,
    // and the line that holds the other position is not pulled over on every
    // element. An end moves only by counts its copy allows: the batch calls
    // check their count with GetFifoLen/GetFifoEmptyLen, which refresh the
    // copy they count with (a count taken from a newer position could carry
    // the end past its copy, which would then show a lap too many).
    // Operations that move both positions run under both locks and refresh
    // both copies.
    void SeeBothPositions() {
        m_nAppendSeen = Load(*m_pAppendPos);
        m_nGetSeen = Load(*m_pGetPos);
    }
    // Under the get lock: the stored count, from the copy unless it says empty.
    int StoredForGetSeen() {
        const int get = Load(*m_pGetPos, std::memory_order_relaxed);
        if (m_nAppendSeen == get) m_nAppendSeen = Load(*m_pAppendPos);
        const int stored = StoredBetween(get, m_nAppendSeen);
        return stored < 0 ? 0 : stored;
    }
    // Under the append lock: the free count, from the copy unless it says full.
    int FreeForAppendSeen() {
        const int append = Load(*m_pAppendPos, std::memory_order_relaxed);
        if (Next(append, 1) == m_nGetSeen || m_nSlots == 0) m_nGetSeen = Load(*m_pGetPos);
        const int stored = StoredBetween(m_nGetSeen, append);
        return stored < 0 ? 0 : m_nSlots - 1 - stored;
    }

    // Under the append lock: finds the slot for one append, growing an own
    // ring when allowed. false: full (nothing to do).
    bool PrepareAppendSlot(int grow, int& pos) {
        if (m_pFifoData == nullptr || FreeForAppendSeen() == 0) {
            if (!grow) return false;
            if (m_pFifoData != nullptr && !IsOwner()) return false;  // caller storage never grows
            MY_ASSERT(m_nSlots <= (INT_MAX - 2) / 2);
            ReallocateFifo(2 * m_nSlots + 2);
        }
        MY_ASSERT(m_pFifoData != nullptr);
        pos = Load(*m_pAppendPos, std::memory_order_relaxed);
        return true;
    }

    T* m_pFifoData = nullptr;                      // m_nSlots slots; owned exactly when IsOwner()
    CMyFifoBaseDataStruct* m_pFifoBase = nullptr;  // the record in use
    int* m_pGetPos = nullptr;     // the get position in use (own, or in the caller's record)
    int* m_pAppendPos = nullptr;  // the append position in use
    int* m_pGetCount = nullptr;     // the open in-place read count in use
    int* m_pAppendCount = nullptr;  // the open in-place append count in use
    // The FIFO's own record; its positions and counts are copied in by GetFifoBase().
    mutable CMyFifoBaseDataStruct m_cFifoBase{};
    // Slot count of m_pFifoData, kept here as well: indexes are checked against
    // this value, never against a record another process can write.
    int m_nSlots = 0;
    // Each end's lock and its count of open in-place accesses (each holds one
    // lock level; kept apart from the record, whose counts another process
    // shares) on a cache line of their own, so that the producer's and the
    // consumer's lock traffic do not invalidate each other's line.
    alignas(64) int m_nOwnGetPos = 0;  // the own ring's get position
    int m_nAppendSeen = 0;             // under m_hGetLock: the append position as last read
    int m_nOpenGets = 0;               // under m_hGetLock
    int m_nOwnGetCount = 0;            // the own ring's open in-place read count
    alignas(64) int m_nOwnAppendPos = 0;  // the own ring's append position
    int m_nGetSeen = 0;                   // under m_hAppendLock: the get position as last read
    int m_nOpenAppends = 0;               // under m_hAppendLock
    int m_nOwnAppendCount = 0;            // the own ring's open in-place append count
    alignas(64) CMyBiasedPiLock m_hGetLock;     // the taking end
    alignas(64) CMyBiasedPiLock m_hAppendLock;  // the appending end
    alignas(64) char m_gTailPad[1] = {};  // keeps the next object off the append lock's line
};
