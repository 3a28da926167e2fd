// In-process events; see waitableevent.h.
#include "basekit/threads/waitableevent.h"

#include <chrono>

CWaitableEvent::CWaitableEvent(bool manualReset, bool initialState)
    : m_bManualReset(manualReset), m_bSignalled(initialState) {}

int CWaitableEvent::Wait(DWORD milliseconds) {
    std::unique_lock<std::mutex> lock(m_mutex);
    const unsigned pulse = m_nPulse;
    auto ready = [&] { return m_bClosed || m_bSignalled || m_nPulse != pulse; };
    if (milliseconds == INFINITE) {
        m_cond.wait(lock, ready);
    } else if (!m_cond.wait_for(lock, std::chrono::milliseconds(milliseconds), ready)) {
        return WAIT_TIMEOUT;
    }
    if (m_bClosed) return WAIT_FAILED;
    if (m_bSignalled) {
        if (!m_bManualReset) m_bSignalled = false;
        return WAIT_OBJECT_0;
    }
    return WAIT_OBJECT_0;  // pulsed
}

void CWaitableEvent::Set() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bSignalled) return;
        m_bSignalled = true;
    }
    // An auto-reset event lets one waiter pass; waking all of them and letting
    // the losers block again would cost a thundering herd on every Set.
    if (m_bManualReset)
        m_cond.notify_all();
    else
        m_cond.notify_one();
}

void CWaitableEvent::Reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bSignalled = false;
}

void CWaitableEvent::Pulse() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_nPulse;
    }
    m_cond.notify_all();
}

void CWaitableEvent::Close() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bClosed = true;
    }
    m_cond.notify_all();
}

bool CWaitableEvent::IsSet() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bSignalled;
}
