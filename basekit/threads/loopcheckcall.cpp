/*
 * Keeps the timers in one array and walks it on each tick, adding the cycle to every timer's count
 * and calling back those that are due. Adding, deleting, ticking and releasing all take the same
 * lock, so other threads' changes wait until a running tick ends. The release flag set at the end
 * is what the destructor checks.
 */
#include "basekit/threads/loopcheckcall.h"

#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"

// The flag is copied too, so a copy of an unreleased object needs its own OnReleaseSubClass.
CLoopCheckCountAndCall::CLoopCheckCountAndCall(const CLoopCheckCountAndCall& src)
    : m_arrTimer(src.m_arrTimer), m_nCycle(src.m_nCycle), m_bReleased(src.m_bReleased) {}

CLoopCheckCountAndCall& CLoopCheckCountAndCall::operator=(const CLoopCheckCountAndCall& src) {
    if (this != &src) {
        CAutoLock<CMyCriticalSection> guard(&m_hLock);
        m_arrTimer = src.m_arrTimer;
        m_nCycle = src.m_nCycle;
        m_bReleased = src.m_bReleased;
    }
    return *this;
}

// noexcept(false) lets the assertion's exception leave the destructor; otherwise it would end the
// program.
CLoopCheckCountAndCall::~CLoopCheckCountAndCall() noexcept(false) { MY_ASSERT(m_bReleased == 1); }

void CLoopCheckCountAndCall::InitCycleCall(int nCycle) {
    MY_ASSERT(nCycle >= 1);
    m_nCycle = nCycle;
}

void CLoopCheckCountAndCall::SetLocalCycleCall(int nTimerID, int nPeriod, ICLoopCheckCountAndCallEvent* pCallback,
                                               void* pData) {
    // Without a cycle no period can be tested against it.
    MY_ASSERT(m_nCycle >= 1, "InitCycleCall must set a cycle of at least 1 first");
    MY_ASSERT(nPeriod % m_nCycle == 0);
    // Not covered by the line above: 0 % 10 is 0, so a zero period passes it.
    MY_ASSERT(nPeriod >= 1);
    CAutoLock<CMyCriticalSection> guard(&m_hLock);
    // Checked under the lock that also covers Add, so two threads cannot both add the same id.
    for (int i = 0; i < m_arrTimer.GetSize(); ++i) MY_ASSERT(m_arrTimer[i].nTimerID != nTimerID);
    MY_ASSERT(pCallback != nullptr);
    LocalTimerStruct t;
    t.nTimerID = nTimerID;
    t.nPeriod = nPeriod;
    t.pData = pData;
    t.pCallback = pCallback;
    m_arrTimer.Add(t);
}

void CLoopCheckCountAndCall::DeleteLocalTimer(int nTimerID) {
    int found = 0;
    {
        CAutoLock<CMyCriticalSection> guard(&m_hLock);
        for (int i = 0; i < m_arrTimer.GetSize(); ++i) {
            if (m_arrTimer[i].nTimerID == nTimerID) {
                m_arrTimer.RemoveData(i, 1);
                found = 1;
                break;
            }
        }
    }
    // Raised after the lock's scope has ended.
    MY_ASSERT(found == 1);
}

void CLoopCheckCountAndCall::C_CycleCallTriger() {
    CAutoLock<CMyCriticalSection> guard(&m_hLock);
    // The length is read again at every step: a callback may add (served in
    // this tick already) or delete timers.
    for (int i = 0; i < m_arrTimer.GetSize(); ++i) {
        LocalTimerStruct& t = m_arrTimer[i];
        // With cycle 10 and period 30 the count goes 10, 20, 30, so the third tick fires.
        t.nAccumulated += m_nCycle;
        if (t.nAccumulated >= t.nPeriod) {
            // Restarted before the callback, after which t may no longer refer to this timer.
            t.nAccumulated = 0;
            // Copied out: the callback may grow the array and move t.
            ICLoopCheckCountAndCallEvent* callback = t.pCallback;
            const int id = t.nTimerID;
            void* data = t.pData;
            callback->OnCycleTriger(id, data);
        }
    }
}

void CLoopCheckCountAndCall::OnReleaseSubClass() {
    {
        CAutoLock<CMyCriticalSection> guard(&m_hLock);
        m_arrTimer.ReleaseMem();
    }
    m_bReleased = 1;
}

int CLoopCheckCountAndCall::GetTimerCount() {
    CAutoLock<CMyCriticalSection> guard(&m_hLock);
    return m_arrTimer.GetSize();
}
