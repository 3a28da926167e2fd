// Program structures held between exported calls by handle, and the ring
// range on the PC.
#include <cmath>

#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "basekit/hooks/vcdumpmessage.h"

// Keeps program structures alive between separate calls: each lives in a slot of m_cJmpSlots, and
// the slot's index is the handle the caller holds. An opening call takes the lowest free slot and
// returns its index, later calls reach the structure through JmpAt, and END_IF or END_WHILE frees
// the slot. The lock m_csJmpSlots guards the array, while the structures' opening, branch and end
// methods run outside it. Cal_Ring_Range stands apart and uses no state.
int ZR_VovoziVuzodoverExtend_Client_Internal::TakeJmpSlot(CSmartPointer<ZR_Controller_Jmp>& jmp) {
    m_csJmpSlots.Lock();
    // With slots 0 and 2 busy and 1 free the search stops at 1; the array grows only when no slot
    // is free.
    int slot = 0;
    while (slot < m_cJmpSlots.GetSize() && m_cJmpSlots[slot].GetPointer() != nullptr) ++slot;
    if (slot == m_cJmpSlots.GetSize()) m_cJmpSlots.Add(CSmartPointer<ZR_Controller_Jmp>());
    m_cJmpSlots[slot] = CSmartPointer<ZR_Controller_Jmp>(1);
    jmp = m_cJmpSlots[slot];
    m_csJmpSlots.Unlock();
    return slot;
}

// The returned pointer is a holder of its own, so the structure outlives the lock even if another
// call frees the slot meanwhile.
CSmartPointer<ZR_Controller_Jmp> ZR_VovoziVuzodoverExtend_Client_Internal::JmpAt(int nHandle) {
    CSmartPointer<ZR_Controller_Jmp> jmp;
    m_csJmpSlots.Lock();
    const bool inside = nHandle >= 0 && nHandle < m_cJmpSlots.GetSize();
    if (inside) jmp = m_cJmpSlots[nHandle];
    m_csJmpSlots.Unlock();
    // Checked after the unlock, because a failed assert throws and would leave the lock held.
    MY_ASSERT(inside, u"no program structure has this handle");
    MY_ASSERT(jmp.GetPointer() != nullptr, u"the program structure of this handle was closed");
    return jmp;
}

// The index is not checked here: callers pass a handle that TakeJmpSlot returned or JmpAt has just
// accepted.
void ZR_VovoziVuzodoverExtend_Client_Internal::FreeJmpSlot(int nHandle) {
    CSmartPointer<ZR_Controller_Jmp> last;
    m_csJmpSlots.Lock();
    // The object goes with its last holder, outside the lock: its
    // destructor may raise.
    last = m_cJmpSlots[nHandle];
    // The slot is emptied, not removed, so the handles of other open structures keep their
    // indexes.
    m_cJmpSlots[nHandle] = CSmartPointer<ZR_Controller_Jmp>();
    m_csJmpSlots.Unlock();
}

// Returns 1 for an open structure, 0 for a free slot and -1 for a handle outside the array,
// without raising a report.
int ZR_VovoziVuzodoverExtend_Client_Internal::Controller_JmpState(int nHandle) {
    m_csJmpSlots.Lock();
    int state = -1;
    if (nHandle >= 0 && nHandle < m_cJmpSlots.GetSize()) state = m_cJmpSlots[nHandle].GetPointer() != nullptr ? 1 : 0;
    m_csJmpSlots.Unlock();
    return state;
}

void ZR_VovoziVuzodoverExtend_Client_Internal::DiscardOpenJmpSlots() {
    m_csJmpSlots.Lock();
    int open = 0;
    for (int i = 0; i < m_cJmpSlots.GetSize(); ++i) {
        if (m_cJmpSlots[i].GetPointer() == nullptr) continue;
        m_cJmpSlots[i]->Discard();
        m_cJmpSlots[i] = CSmartPointer<ZR_Controller_Jmp>();
        ++open;
    }
    // With the array empty, an old handle counts as out of range, so Controller_JmpState gives -1
    // for it and no longer 0.
    m_cJmpSlots.SetArraySize(0);
    m_csJmpSlots.Unlock();
    if (open == 0) return;
    CMyStringW text;
    // One report carries the count for all the slots, and it is raised only after the lock is
    // released.
    text.Format(u"ZR_Controller_Jmp: %d program structures left open when the extension engine was deleted", open);
    try {
        MY_ASSERT(false, text.GetBuffer());
    } catch (const CMy_Assert_Exception&) {
        // Stored and traced by the report; the engine goes on ending.
    }
}

int ZR_VovoziVuzodoverExtend_Client_Internal::JmpSlotCountForTest() {
    m_csJmpSlots.Lock();
    const int n = m_cJmpSlots.GetSize();
    m_csJmpSlots.Unlock();
    return n;
}

// An opening call that the structure refuses frees its slot again: the
// structure stays idle and nobody holds the handle.
#define ZR_OPEN_STRUCTURE(call)                 \
    CSmartPointer<ZR_Controller_Jmp> jmp;       \
    const int handle = TakeJmpSlot(jmp);        \
    try {                                       \
        jmp->call;                              \
    } catch (...) {                             \
        FreeJmpSlot(handle);                    \
        throw;                                  \
    }                                           \
    return handle

int ZR_VovoziVuzodoverExtend_Client_Internal::Controller_IF_EQUAL(int iThread, int nReg, double fVal) {
    ZR_OPEN_STRUCTURE(IF_EQUAL(iThread, nReg, fVal));
}

int ZR_VovoziVuzodoverExtend_Client_Internal::Controller_IF_NOT_EQUAL(int iThread, int nReg, double fVal) {
    ZR_OPEN_STRUCTURE(IF_NOT_EQUAL(iThread, nReg, fVal));
}

int ZR_VovoziVuzodoverExtend_Client_Internal::Controller_WHILE(int iThread) {
    ZR_OPEN_STRUCTURE(WHILE(iThread));
}

#undef ZR_OPEN_STRUCTURE

void ZR_VovoziVuzodoverExtend_Client_Internal::Controller_ELSE_IF_EQUAL(int nHandle, int nReg, double fVal) {
    JmpAt(nHandle)->ELSE_IF_EQUAL(nReg, fVal);
}

void ZR_VovoziVuzodoverExtend_Client_Internal::Controller_ELSE_IF_NOT_EQUAL(int nHandle, int nReg, double fVal) {
    JmpAt(nHandle)->ELSE_IF_NOT_EQUAL(nReg, fVal);
}

void ZR_VovoziVuzodoverExtend_Client_Internal::Controller_ELSE(int nHandle) { JmpAt(nHandle)->ELSE(); }

// The slot is freed only once END_IF has returned. If the structure refuses, the exception skips
// the release and the handle stays usable.
void ZR_VovoziVuzodoverExtend_Client_Internal::Controller_END_IF(int nHandle) {
    JmpAt(nHandle)->END_IF();
    FreeJmpSlot(nHandle);
}

void ZR_VovoziVuzodoverExtend_Client_Internal::Controller_CONTINUE(int nHandle) { JmpAt(nHandle)->CONTINUE(); }

void ZR_VovoziVuzodoverExtend_Client_Internal::Controller_BREAK(int nHandle) { JmpAt(nHandle)->BREAK(); }

void ZR_VovoziVuzodoverExtend_Client_Internal::Controller_END_WHILE(int nHandle) {
    JmpAt(nHandle)->END_WHILE();
    FreeJmpSlot(nHandle);
}

// Folds x into [lo, hi), which needs hi > lo. fmod keeps the sign of its first argument, hence the
// correction: for -181 in -180 to 180, x - lo is -1, plus 360 is 359, and adding lo gives 179. The
// upper bound itself folds to lo.
double ZR_VovoziVuzodoverExtend_Client_Internal::Cal_Ring_Range(double x, double lo, double hi) {
    const double range = hi - lo;
    double d = std::fmod(x - lo, range);
    if (d < 0) d += range;
    return d + lo;
}
