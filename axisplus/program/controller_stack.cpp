#include "axisplus/program/controller_stack.h"

#include <atomic>
#include <bit>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "basekit/threads/autolock.h"
#include "basekit/threads/mycriticalsection.h"

namespace {

// One row per controller thread: a bitmap of taken registers (scanned a word
// at a time, lowest first) and the owner of each taken register.
struct OwnerRow {
    static constexpr int kWords = (ZR_Controller_Stack::kAreaSize + 63) / 64;
    uint64_t taken[kWords] = {};
    const ZR_Controller_Stack* owner[ZR_Controller_Stack::kAreaSize] = {};

    bool IsTaken(int j) const { return (taken[j >> 6] >> (j & 63)) & 1u; }
    void Take(int j, const ZR_Controller_Stack* s) {
        taken[j >> 6] |= uint64_t{1} << (j & 63);
        owner[j] = s;
    }
    void Free(int j) {
        taken[j >> 6] &= ~(uint64_t{1} << (j & 63));
        owner[j] = nullptr;
    }
    // The lowest free entry at or after j; kAreaSize when none.
    int NextFree(int j) const {
        while (j < ZR_Controller_Stack::kAreaSize) {
            const uint64_t freeBits = ~taken[j >> 6] >> (j & 63);
            if (freeBits) {
                j += std::countr_zero(freeBits);
                return j < ZR_Controller_Stack::kAreaSize ? j : ZR_Controller_Stack::kAreaSize;
            }
            j = (j | 63) + 1;
        }
        return ZR_Controller_Stack::kAreaSize;
    }
};

struct OwnerTable {
    static constexpr int kKnownRows = 256;
    CMyCriticalSection lock;
    std::vector<std::unique_ptr<OwnerRow>> rows;  // index: thread number; rows never go away
    // Rows already made, for Init without the lock (rows are never removed).
    std::atomic<bool> known[kKnownRows] = {};
};

OwnerTable& Table() {
    static OwnerTable table;
    return table;
}

// The row of a thread; null when it has none. Lock held.
OwnerRow* RowOf(OwnerTable& t, int iThread) {
    if (iThread < 0 || static_cast<size_t>(iThread) >= t.rows.size()) return nullptr;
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
    ReleaseImpl(std::uncaught_exceptions() > m_nUncaught);
    m_iThread = -1;
}

ZR_Controller_Stack& ZR_Controller_Stack::operator=(const ZR_Controller_Stack&) {
    MY_ASSERT(false);
    return *this;
}

void ZR_Controller_Stack::Init(int iThread) {
    MY_ASSERT(m_iThread == -1);
    MY_ASSERT(iThread >= 0);  // the table is indexed by thread number
    m_iThread = iThread;
    OwnerTable& t = Table();
    if (iThread < OwnerTable::kKnownRows && t.known[iThread].load(std::memory_order_acquire)) return;
    CAutoLock guard(&t.lock);
    if (t.rows.size() < static_cast<size_t>(iThread) + 1) t.rows.resize(static_cast<size_t>(iThread) + 1);
    if (!t.rows[static_cast<size_t>(iThread)]) t.rows[static_cast<size_t>(iThread)] = std::make_unique<OwnerRow>();
    if (iThread < OwnerTable::kKnownRows) t.known[iThread].store(true, std::memory_order_release);
}

void ZR_Controller_Stack::DeInit() {
    Release();
    m_iThread = -1;
}

int ZR_Controller_Stack::operator[](int index) {
    if (index >= 0 && index < m_cRegList.GetSize()) return m_cRegList.m_pArrayData[index];
    MY_ASSERT(m_bFixed == 0);
    MY_ASSERT(m_iThread >= 0);
    {
        OwnerTable& t = Table();
        CAutoLock guard(&t.lock);
        OwnerRow* row = RowOf(t, m_iThread);
        MY_ASSERT(row != nullptr);
        for (int j = row->NextFree(0); j < kAreaSize && m_cRegList.GetSize() <= index; j = row->NextFree(j + 1)) {
            m_cRegList.Add(kFirstReg + j);
            row->Take(j, this);
        }
    }
    // The area is exhausted, or the index is negative; what was taken stays.
    MY_ASSERT(index >= 0 && index < m_cRegList.GetSize());
    return m_cRegList.m_pArrayData[index];
}

const int* ZR_Controller_Stack::GetPointer(int index) const {
    MY_ASSERT(index >= 0 && index < m_cRegList.GetSize());
    return m_cRegList.m_pArrayData + index;
}

ZR_Controller_Stack::operator int() {
    MY_ASSERT(m_cRegList.GetSize() <= 1);
    return (*this)[0];
}

ZR_Controller_Stack::operator CMyArray<int>() const {
    MY_ASSERT(m_bFixed == 1);
    return m_cRegList;
}

const CMyArray<int>& ZR_Controller_Stack::ReqArray(int nCount) {
    MY_ASSERT(nCount >= 1);
    if (m_cRegList.GetSize() == 0) {
        (*this)[nCount - 1];
        m_bFixed = 1;
    }
    MY_ASSERT(m_cRegList.GetSize() == nCount);
    return m_cRegList;
}

void ZR_Controller_Stack::Alloc(int nCount) {
    MY_ASSERT(m_iThread >= 0);
    OwnerTable& t = Table();
    {
        CAutoLock guard(&t.lock);  // Release re-enters it
        Release();
        OwnerRow* row = RowOf(t, m_iThread);
        MY_ASSERT(row != nullptr);
        for (int j = 0; j < kAreaSize; ++j) {
            if (!row->IsTaken(j)) {
                m_cRegList.Add(kFirstReg + j);
                row->Take(j, this);
                if (m_cRegList.GetSize() >= nCount) break;
            } else if (m_cRegList.GetSize() > 0) {
                Release();  // the run is broken: start again after it
            }
        }
    }
    m_bFixed = 1;
}

void ZR_Controller_Stack::Release() { ReleaseImpl(false); }

void ZR_Controller_Stack::ReleaseImpl(bool bQuiet) {
    if (m_iThread != -1) {
        OwnerTable& t = Table();
        CAutoLock guard(&t.lock);
        OwnerRow* row = RowOf(t, m_iThread);
        if (!row) {
            MY_ASSERT(bQuiet || row != nullptr);
            MY_TRACE0("ZR_Controller_Stack::Release: no owner row for the thread while unwinding\n");
        } else {
            for (int i = 0; i < m_cRegList.GetSize(); ++i) {
                const int j = m_cRegList.m_pArrayData[i] - kFirstReg;
                const bool mine = j >= 0 && j < kAreaSize && row->owner[j] == this;
                if (!mine) {
                    MY_ASSERT(bQuiet);
                    MY_TRACE0("ZR_Controller_Stack::Release: a register of the stack is not its own while unwinding\n");
                    continue;
                }
                row->Free(j);
            }
        }
        m_cRegList.SetArraySize(0);
    }
    m_bFixed = 0;
}

CMyArray<int> ZR_Controller_Stack::GetTailArray() const {
    CMyArray<int> tail(m_cRegList.GetSize());
    for (int i = 0; i < tail.GetSize(); ++i) tail.m_pArrayData[i] = kTailFirstReg + i;
    return tail;
}

const ZR_Controller_Stack* ZR_Controller_Stack::OwnerOfForTest(int iThread, int nReg) {
    OwnerTable& t = Table();
    CAutoLock guard(&t.lock);
    OwnerRow* row = RowOf(t, iThread);
    const int j = nReg - kFirstReg;
    return row && j >= 0 && j < kAreaSize ? row->owner[j] : nullptr;
}

int ZR_Controller_Stack::OwnedCountForTest(int iThread) {
    OwnerTable& t = Table();
    CAutoLock guard(&t.lock);
    OwnerRow* row = RowOf(t, iThread);
    int n = 0;
    if (row)
        for (uint64_t w : row->taken) n += std::popcount(w);
    return n;
}

bool ZR_Controller_Stack::OwnsAllForTest(const ZR_Controller_Stack& stack) {
    OwnerTable& t = Table();
    CAutoLock guard(&t.lock);
    OwnerRow* row = RowOf(t, stack.m_iThread);
    if (!row) return stack.m_cRegList.GetSize() == 0;
    for (int i = 0; i < stack.m_cRegList.GetSize(); ++i) {
        const int j = stack.m_cRegList.m_pArrayData[i] - kFirstReg;
        if (j < 0 || j >= kAreaSize || row->owner[j] != &stack) return false;
    }
    return true;
}

void ZR_Controller_Stack::SetOwnerForTest(int iThread, int nReg, const ZR_Controller_Stack* pOwner) {
    OwnerTable& t = Table();
    CAutoLock guard(&t.lock);
    if (OwnerRow* row = RowOf(t, iThread)) {
        if (pOwner)
            row->Take(nReg - kFirstReg, pOwner);
        else
            row->Free(nReg - kFirstReg);
    }
}
