#include "axisplus/program/controller_stack.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "basekit/threads/autolock.h"
#include "basekit/locks/mycriticalsection.h"

// One row per controller thread: a bitmap of taken registers (scanned a word
// at a time, lowest first) and the owner of each taken register. Entries are
// taken and given back with one atomic operation each and no lock, so
// builders never wait for each other, on one controller thread or on several,
// and a real-time controller thread that builds programs is never held up by
// a normal thread (there is nothing to hold). A taker sets the entry's bit,
// then writes itself as the owner; a stack gives an entry back by clearing the
// owner, then the bit.
struct zr_stack_detail::OwnerRow {
    static constexpr int kWords = (ZR_Controller_Stack::kAreaSize + 63) / 64;
    std::atomic<uint64_t> taken[kWords] = {};
    std::atomic<const ZR_Controller_Stack*> owner[ZR_Controller_Stack::kAreaSize] = {};

    static uint64_t Bit(int j) { return uint64_t{1} << (j & 63); }
    bool IsTaken(int j) const { return taken[j >> 6].load(std::memory_order_relaxed) & Bit(j); }
    // Takes entry j for s; false when another taker has it.
    bool TryTake(int j, const ZR_Controller_Stack* s) {
        if (taken[j >> 6].fetch_or(Bit(j), std::memory_order_acq_rel) & Bit(j)) return false;
        owner[j].store(s, std::memory_order_relaxed);
        return true;
    }
    // Takes up to n (n >= 1) of the lowest free entries at or after j for s,
    // all of one word with one atomic operation, and appends their register
    // numbers to out in ascending order; returns how many it took (0 when
    // another taker was first) and moves j past every entry it tried, to
    // kAreaSize or beyond when the area has none left.
    int TakeLowest(int& j, int n, const ZR_Controller_Stack* s, int* out) {
        while (j < ZR_Controller_Stack::kAreaSize) {
            const int w = j >> 6, base = w << 6;
            uint64_t freeBits = ~taken[w].load(std::memory_order_relaxed) & (~uint64_t{0} << (j & 63)) & InArea(w);
            if (!freeBits) {
                j = base + 64;
                continue;
            }
            // The lowest n free entries: the n entries from the lowest one
            // when those are all free (the usual case in an area that fills
            // from below), all of them when there are no more, else bit by
            // bit. The run is tested first: it needs no bit count (without a
            // population-count instruction in the target, a call into the
            // compiler's runtime), and when both hold the run is every free
            // entry of the word, so the order changes nothing.
            uint64_t want = 0;
            const int lowest = std::countr_zero(freeBits);
            const uint64_t run = n >= 64 - lowest ? 0 : ((uint64_t{1} << n) - 1) << lowest;
            if (run && (freeBits & run) == run) {
                want = run;
            } else if (std::popcount(freeBits) <= n) {
                want = freeBits;
            } else {
                for (int k = 0; k < n && freeBits; ++k) {
                    const uint64_t low = freeBits & (~freeBits + 1);
                    want |= low;
                    freeBits ^= low;
                }
            }
            uint64_t mine = want & ~taken[w].fetch_or(want, std::memory_order_acq_rel);
            j = base + 64 - std::countl_zero(want);
            int got = 0;
            for (; mine; mine &= mine - 1) {
                const int e = base + std::countr_zero(mine);
                owner[e].store(s, std::memory_order_relaxed);
                out[got++] = ZR_Controller_Stack::kFirstReg + e;
            }
            return got;
        }
        return 0;
    }
    const ZR_Controller_Stack* OwnerOf(int j) const { return owner[j].load(std::memory_order_relaxed); }
    void Free(int j) {
        owner[j].store(nullptr, std::memory_order_relaxed);
        taken[j >> 6].fetch_and(~Bit(j), std::memory_order_release);
    }
    // Gives back the entries of mask in word w, their owners cleared first.
    void FreeWord(int w, uint64_t mask) {
        for (uint64_t m = mask; m; m &= m - 1)
            owner[(w << 6) + std::countr_zero(m)].store(nullptr, std::memory_order_relaxed);
        taken[w].fetch_and(~mask, std::memory_order_release);
    }
    // Marks entry j taken by s whoever holds it (damaging the table in tests).
    void Force(int j, const ZR_Controller_Stack* s) {
        taken[j >> 6].fetch_or(Bit(j), std::memory_order_acq_rel);
        owner[j].store(s, std::memory_order_relaxed);
    }
    int Count() const {
        int n = 0;
        for (const std::atomic<uint64_t>& w : taken) n += std::popcount(w.load(std::memory_order_acquire));
        return n;
    }

private:
    // The bits of word w that lie inside the area.
    static uint64_t InArea(int w) {
        const int left = ZR_Controller_Stack::kAreaSize - (w << 6);
        return left >= 64 ? ~uint64_t{0} : (uint64_t{1} << left) - 1;
    }
};

namespace {

using zr_stack_detail::OwnerRow;

// The rows themselves; the table's lock only guards making a row and finding
// a row beyond the known ones. Rows never go away, so a stack keeps a pointer
// to its row and works on the row alone.
struct OwnerTable {
    static constexpr int kKnownRows = 256;
    CMyCriticalSection lock;
    std::vector<std::unique_ptr<OwnerRow>> rows;  // index: thread number
    // Rows already made, for Init without the table's lock.
    std::atomic<OwnerRow*> known[kKnownRows] = {};
};

OwnerTable& Table() {
    static OwnerTable table;
    return table;
}

// The row of a thread; null when it has none.
OwnerRow* RowOf(int iThread) {
    if (iThread < 0) return nullptr;
    OwnerTable& t = Table();
    if (iThread < OwnerTable::kKnownRows) {
        if (OwnerRow* row = t.known[iThread].load(std::memory_order_acquire)) return row;
    }
    CAutoLock guard(&t.lock);
    if (static_cast<size_t>(iThread) >= t.rows.size()) return nullptr;
    return t.rows[static_cast<size_t>(iThread)].get();
}

}  // namespace

ZR_Controller_Stack::ZR_Controller_Stack() : m_nUncaught(std::uncaught_exceptions()) {}

ZR_Controller_Stack::ZR_Controller_Stack(int iThread) : ZR_Controller_Stack() { Init(iThread); }

ZR_Controller_Stack::ZR_Controller_Stack(int iThread, int nCount) : ZR_Controller_Stack() {
    Init(iThread);
    ReqArray(nCount);
}

ZR_Controller_Stack::~ZR_Controller_Stack() noexcept(false) {
    ReleaseImpl(true);
    m_iThread = -1;
}

// No storage is kept per PC thread between stacks: a thread_local object with
// a destructor holds the library loaded for as long as its thread lives, and
// the engine's workers live until the library unloads, so the library would
// never unload. Short lists live in the stack itself instead.
void ZR_Controller_Stack::Reserve(int n) {
    if (n <= m_nRoom) return;
    // Doubling, so that a stack growing one index at a time copies little.
    const int room = std::max(n, std::min(2 * m_nRoom, static_cast<int>(kAreaSize)));
    CMyArray<int> grown(room);
    std::copy(m_pRegs, m_pRegs + m_nRegs, grown.m_pArrayData);
    m_cSpill = std::move(grown);
    m_pRegs = m_cSpill.m_pArrayData;
    m_nRoom = room;
}

ZR_Controller_Stack& ZR_Controller_Stack::operator=(const ZR_Controller_Stack&) {
    MY_ASSERT(false);
    return *this;
}

void ZR_Controller_Stack::Init(int iThread) {
    MY_ASSERT(m_iThread == -1);
    MY_ASSERT(iThread >= 0 && iThread < kMaxThreads);  // the table is indexed by thread number
    OwnerTable& t = Table();
    if (iThread < OwnerTable::kKnownRows) {
        if (OwnerRow* row = t.known[iThread].load(std::memory_order_acquire)) {
            m_pRow = row;
            m_iThread = iThread;
            return;
        }
    }
    CAutoLock guard(&t.lock);
    if (t.rows.size() < static_cast<size_t>(iThread) + 1) t.rows.resize(static_cast<size_t>(iThread) + 1);
    std::unique_ptr<OwnerRow>& row = t.rows[static_cast<size_t>(iThread)];
    if (!row) row = std::make_unique<OwnerRow>();
    if (iThread < OwnerTable::kKnownRows) t.known[iThread].store(row.get(), std::memory_order_release);
    m_pRow = row.get();
    m_iThread = iThread;
}

void ZR_Controller_Stack::DeInit() {
    Release();
    m_iThread = -1;
    m_pRow = nullptr;
}

int ZR_Controller_Stack::TakeThrough(int index) {
    MY_ASSERT(m_bFixed == 0);
    MY_ASSERT(m_iThread >= 0);
    OwnerRow* row = m_pRow;
    MY_ASSERT(row != nullptr);
    if (index >= 0) Reserve(index < kAreaSize ? index + 1 : kAreaSize);
    for (int j = 0; m_nRegs <= index && j < kAreaSize;)
        m_nRegs += row->TakeLowest(j, index + 1 - m_nRegs, this, m_pRegs + m_nRegs);
    // The area is exhausted, or the index is negative; what was taken stays.
    MY_ASSERT(index >= 0 && index < m_nRegs);
    return m_pRegs[index];
}

const int* ZR_Controller_Stack::GetPointer(int index) const {
    MY_ASSERT(index >= 0 && index < m_nRegs);
    return m_pRegs + index;
}

ZR_Controller_Stack::operator int() {
    MY_ASSERT(m_nRegs <= 1);
    return (*this)[0];
}

ZR_Controller_Stack::operator CMyArray<int>() const {
    MY_ASSERT(m_bFixed == 1);
    CMyArray<int> list(m_nRegs);
    std::copy(m_pRegs, m_pRegs + m_nRegs, list.m_pArrayData);
    return list;
}

const int* ZR_Controller_Stack::ReqArray(int nCount) {
    MY_ASSERT(nCount >= 1);
    if (m_nRegs == 0) {
        (*this)[nCount - 1];
        m_bFixed = 1;
    }
    MY_ASSERT(m_nRegs == nCount);
    return m_pRegs;
}

void ZR_Controller_Stack::Alloc(int nCount) {
    MY_ASSERT(m_iThread >= 0);
    OwnerRow* row = m_pRow;
    MY_ASSERT(row != nullptr);
    Reserve(nCount < 1 ? 1 : nCount < kAreaSize ? nCount : kAreaSize);
    Release();
    for (int j = 0; j < kAreaSize; ++j) {
        if (!row->IsTaken(j) && row->TryTake(j, this)) {
            Append(kFirstReg + j);
            if (m_nRegs >= nCount) break;
        } else if (m_nRegs > 0) {
            Release();  // the run is broken: start again after it
        }
    }
    m_bFixed = 1;
}

void ZR_Controller_Stack::Release() { ReleaseImpl(false); }

void ZR_Controller_Stack::ReleaseImpl(bool bEnding) {
    if (m_iThread != -1) {
        // Asked only on a fault: the exception count is a thread-local look-up.
        auto quiet = [&] { return bEnding && std::uncaught_exceptions() > m_nUncaught; };
        OwnerRow* row = m_pRow;
        if (!row) {
            MY_ASSERT(quiet());
            MY_TRACE0("ZR_Controller_Stack::Release: no owner row for the thread while unwinding\n");
        } else {
            auto mine = [&](int j) { return j >= 0 && j < kAreaSize && row->OwnerOf(j) == this; };
            // Checked first, so that a damaged table is refused before anything is given back.
            bool all = true;
            for (int i = 0; i < m_nRegs; ++i) {
                if (mine(m_pRegs[i] - kFirstReg)) continue;
                all = false;
                MY_ASSERT(quiet());
                MY_TRACE0("ZR_Controller_Stack::Release: a register of the stack is not its own while unwinding\n");
            }
            // One atomic operation per word of the table. Only a stack that
            // found a register not its own (while unwinding) asks again.
            int word = -1;
            uint64_t bits = 0;
            for (int i = 0; i < m_nRegs; ++i) {
                const int j = m_pRegs[i] - kFirstReg;
                if (!all && !mine(j)) continue;
                if ((j >> 6) != word) {
                    if (bits) row->FreeWord(word, bits);
                    word = j >> 6;
                    bits = 0;
                }
                bits |= OwnerRow::Bit(j);
            }
            if (bits) row->FreeWord(word, bits);
        }
        m_nRegs = 0;
    }
    m_bFixed = 0;
}

CMyArray<int> ZR_Controller_Stack::GetTailArray() const {
    CMyArray<int> tail(m_nRegs);
    for (int i = 0; i < tail.GetSize(); ++i) tail.m_pArrayData[i] = kTailFirstReg + i;
    return tail;
}

void ZR_Controller_Stack::BuildOwnerTable() { Table(); }

const ZR_Controller_Stack* ZR_Controller_Stack::OwnerOfForTest(int iThread, int nReg) {
    OwnerRow* row = RowOf(iThread);
    const int j = nReg - kFirstReg;
    return row && j >= 0 && j < kAreaSize ? row->OwnerOf(j) : nullptr;
}

int ZR_Controller_Stack::OwnedCountForTest(int iThread) {
    OwnerRow* row = RowOf(iThread);
    return row ? row->Count() : 0;
}

bool ZR_Controller_Stack::OwnsAllForTest(const ZR_Controller_Stack& stack) {
    OwnerRow* row = RowOf(stack.m_iThread);
    if (!row) return stack.m_nRegs == 0;
    for (int i = 0; i < stack.m_nRegs; ++i) {
        const int j = stack.m_pRegs[i] - kFirstReg;
        if (j < 0 || j >= kAreaSize || row->OwnerOf(j) != &stack) return false;
    }
    return true;
}

void ZR_Controller_Stack::SetOwnerForTest(int iThread, int nReg, const ZR_Controller_Stack* pOwner) {
    if (OwnerRow* row = RowOf(iThread)) {
        if (pOwner)
            row->Force(nReg - kFirstReg, pOwner);
        else
            row->Free(nReg - kFirstReg);
    }
}
