// Atomic thread-instruction sections: a recursive, per-controller-thread
// writer lock on the PC side, and PulseHost's shadow FIFO on the controller
// side, switched on by the outermost hold and flushed then switched off by the
// outermost release.
#include <atomic>
#include <exception>

#include "axisplus/program/axislinkport.h"
#include "axisplus/program/extend_cmd.h"
#include "basekit/threads/autolock.h"
#include "basekit/locks/mycriticalsection.h"
#include "basekit/threads/mycriticalsection_rw.h"

namespace ZR_Controller_Extend_Cmd {

namespace {

struct LockTable {
    CMyCriticalSection initLock;
    CMyArray<CMyCriticalSection_RW> locks;  // sized once, never re-sized
    std::atomic<int> size{0};
};

LockTable& Table() {
    static LockTable table;
    return table;
}

// The lock of a thread whose number was checked by AtomThreadIns_Lock; a
// flush or release of a thread that was never locked raises the report.
CMyCriticalSection_RW& LockOf(int iThread) {
    LockTable& t = Table();
    MY_ASSERT(iThread >= 0 && iThread < t.size.load(std::memory_order_acquire));
    return t.locks.m_pArrayData[iThread];
}

}  // namespace

namespace {

// Sizes an empty table from the controller's thread count; returns the size.
[[gnu::noinline]] int SizeLockTable(LockTable& t) {
    CAutoLock guard(&t.initLock);
    if (t.locks.GetSize() == 0) {
        tController_Prop prop;
        MY_ASSERT(Get_Controller_Prop(prop) == 1, "CLock_AtomThreadIns: the controller's properties cannot be read");
        t.locks.SetArraySize(prop.nThreadCount);
        t.size.store(t.locks.GetSize(), std::memory_order_release);
    }
    return t.size.load(std::memory_order_acquire);
}

// The table's size, sizing it first on the first use.
int SizedLockTable(LockTable& t) {
    const int size = t.size.load(std::memory_order_acquire);
    return size > 0 ? size : SizeLockTable(t);
}

}  // namespace

void CLock_AtomThreadIns::InitLocker() { SizedLockTable(Table()); }

int CLock_AtomThreadIns::LockTableSizeForTest() { return Table().size.load(std::memory_order_acquire); }

void CLock_AtomThreadIns::ResetLockerForTest() {
    LockTable& t = Table();
    CAutoLock guard(&t.initLock);
    for (int i = 0; i < t.locks.GetSize(); ++i)
        MY_ASSERT(t.locks.m_pArrayData[i].Get_Lock_Count() == 0, "ResetLockerForTest: a section is still held");
    t.size.store(0, std::memory_order_release);
    t.locks.ReleaseMem();
}

int AtomThreadIns_Lock(int iThread, int nTimeOutMs) {
    LockTable& t = Table();
    const int size = SizedLockTable(t);
    if (iThread < 0 || iThread > size - 1) {
        CString text;
        text.Format(u"输入的线程编号 %d 超出可用线程范围 [ 0 , %d ]", iThread, size - 1);
        MY_ASSERT(false, text);
    }
    CMyCriticalSection_RW& lock = t.locks.m_pArrayData[iThread];
    if (lock.Lock_Write(nTimeOutMs) != 1) {
        CString text;
        text.Format(u"ThreadInsCriticalSection_Enter 执行后 %dms 内没有执行 ThreadInsCriticalSection_Exit , "
                    u"需要确保配对执行且不超过 %dms .",
                    nTimeOutMs, nTimeOutMs);
        MY_ASSERT(false, text);
    }
    if (lock.Get_Lock_Count() == 1) {
        try {
            AxisLinkPort().SetThreadInsAppendToShadowFifoMode(iThread, 1);
        } catch (...) {
            // The section was never entered: no lock stays held behind the caller's back.
            lock.Unlock_Write();
            throw;
        }
    }
    return 1;
}

int AtomThreadIns_Flush(int iThread) {
    if (LockOf(iThread).Get_Lock_Count() > 0) AxisLinkPort().UpdateInsFromShadowFifo(iThread);
    return 1;
}

int AtomThreadIns_Unlock(int iThread) {
    CMyCriticalSection_RW& lock = LockOf(iThread);
    if (lock.Get_Lock_Count() == 1) {
        // Flush first: switching the mode off drops what the shadow list still holds.
        struct Release {
            CMyCriticalSection_RW& lock;
            ~Release() { lock.Unlock_Write(); }
        } release{lock};
        CAxisLinkPort& port = AxisLinkPort();
        try {
            port.UpdateInsFromShadowFifo(iThread);
        } catch (...) {
            port.SetThreadInsAppendToShadowFifoMode(iThread, 0);
            throw;
        }
        port.SetThreadInsAppendToShadowFifoMode(iThread, 0);
        return 1;
    }
    lock.Unlock_Write();
    return 1;
}

CLock_AtomThreadIns::CLock_AtomThreadIns(int iThread) : m_nUncaught(std::uncaught_exceptions()) {
    MY_ASSERT(AtomThreadIns_Lock(iThread, 1000) == 1);
    m_bHeld = 1;
    m_iThread = iThread;
}

CLock_AtomThreadIns::~CLock_AtomThreadIns() noexcept(false) {
    if (!m_bHeld) return;
    // The section is released on every way out of Unlock. The exception count
    // (a thread-local look-up) is asked only when the release failed: while
    // another exception unwinds, the failure is traced, never thrown.
    try {
        Unlock();
    } catch (...) {
        if (std::uncaught_exceptions() <= m_nUncaught) throw;
        MY_TRACE0("CLock_AtomThreadIns: releasing the section failed while an exception unwinds\n");
    }
}

CLock_AtomThreadIns& CLock_AtomThreadIns::operator=(const CLock_AtomThreadIns&) {
    MY_ASSERT(false);
    return *this;
}

void CLock_AtomThreadIns::FlushCmd() {
    MY_ASSERT(m_bHeld == 1);
    AtomThreadIns_Flush(m_iThread);
}

void CLock_AtomThreadIns::Unlock() {
    MY_ASSERT(m_bHeld == 1);
    m_bHeld = 0;  // the lock is released on every way out of the call below
    AtomThreadIns_Unlock(m_iThread);
}

}  // namespace ZR_Controller_Extend_Cmd
