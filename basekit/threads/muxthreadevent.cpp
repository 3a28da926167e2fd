#include "basekit/threads/muxthreadevent.h"

#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"

CMuxThreadEvent::CMuxThreadEvent(const CMuxThreadEvent& src) { MY_ASSERT(src.m_nThreadCount == 0); }

CMuxThreadEvent& CMuxThreadEvent::operator=(const CMuxThreadEvent& src) {
    MY_ASSERT(m_nThreadCount == 0);
    MY_ASSERT(src.m_nThreadCount == 0);
    return *this;
}

CMuxThreadEvent::~CMuxThreadEvent() {
    if (m_nThreadCount == 0) return;
    for (int i = 0; i < m_nThreadCount; ++i) ReleaseThread(i);
    std::unique_lock<std::mutex> done(m_hDone);
    m_cAllReleased.wait(done, [this] { return m_nReleasedCount >= m_nThreadCount; });
}

int CMuxThreadEvent::InitThreadEvent(int nThreadCount, int nInitThread) {
    MY_ASSERT(nThreadCount >= 1);
    MY_ASSERT(nInitThread < nThreadCount);
    MY_ASSERT(m_nThreadCount == 0, "the baton is set up once per object");
    m_arrEvent.CreateArray(nThreadCount);  // each a new unnamed, auto-reset, unsignalled event
    m_arrReleased.SetArraySize(nThreadCount);
    m_arrReleased.Fill(0);
    m_nReleasedCount = 0;
    m_nCurThread = nInitThread;
    m_nThreadCount = nThreadCount;
    return 1;
}

int CMuxThreadEvent::SwitchToThread(int me, int next) {
    MY_ASSERT(m_nThreadCount != 0);
    MY_ASSERT(me != next);
    MY_ASSERT(me >= 0 && me < m_nThreadCount);
    MY_ASSERT(next >= 0 && next < m_nThreadCount);
    CEventObject& mine = m_arrEvent[me];
    {
        CAutoLock<CMyCriticalSection> guard(&m_hLock);
        if (m_arrReleased[me]) return 0;
        if (m_nCurThread == me) {
            // Cleared before the hand-over: an old signal must not wake us.
            mine.ResetEvent();
            m_nCurThread = next;
            m_arrEvent[next].SetEvent();
        }
    }
    mine.WaitForEvent(-1);
    CAutoLock<CMyCriticalSection> guard(&m_hLock);
    if (m_arrReleased[me]) return 0;
    MY_ASSERT(m_nCurThread == me);
    return 1;
}

int CMuxThreadEvent::ReleaseThread(int nThread) {
    MY_ASSERT(m_nThreadCount != 0);
    MY_ASSERT(nThread >= 0 && nThread < m_nThreadCount);
    CAutoLock<CMyCriticalSection> guard(&m_hLock);
    if (m_arrReleased[nThread]) return 0;
    m_arrReleased[nThread] = 1;
    m_arrEvent[nThread].SetEvent();
    return 1;
}

int CMuxThreadEvent::OnReleaseThread(int nThread) {
    {
        CAutoLock<CMyCriticalSection> guard(&m_hLock);
        // 2 marks a thread that has reported: a second report must not count
        // again, or the destructor could return while another thread still runs.
        if (m_arrReleased[nThread] != 1) return 0;
        m_arrReleased[nThread] = 2;
    }
    // Last touch of the object by this thread: counted and notified under
    // m_hDone, which the destructor must take before it goes on.
    std::lock_guard<std::mutex> done(m_hDone);
    ++m_nReleasedCount;
    m_cAllReleased.notify_all();
    return 1;
}

int CMuxThreadEvent::GetCurrentHolder() {
    CAutoLock<CMyCriticalSection> guard(&m_hLock);
    return m_nCurThread;
}
