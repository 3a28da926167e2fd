// Signals; see threadsignal.h.
#include "basekit/threads/threadsignal.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "basekit/hooks/vcdumpmessage.h"

class CSignal::CSignal_Internal {
public:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    int m_nCount = 0;  // 0 or 1
    std::atomic<int> m_nRefs{1};
};

CSignal::CSignal() : m_pInternal(new CSignal_Internal) {}

CSignal::CSignal(const CSignal& src) : m_pInternal(src.m_pInternal) {
    m_pInternal->m_nRefs.fetch_add(1, std::memory_order_relaxed);
}

CSignal& CSignal::operator=(const CSignal& src) {
    // Take the new reference first, so self-assignment keeps the semaphore.
    src.m_pInternal->m_nRefs.fetch_add(1, std::memory_order_relaxed);
    CSignal_Internal* old = m_pInternal;
    m_pInternal = src.m_pInternal;
    if (old->m_nRefs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete old;
    return *this;
}

CSignal::~CSignal() {
    if (m_pInternal->m_nRefs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete m_pInternal;
}

int CSignal::Create(int n) {
    MY_ASSERT(n >= 1);
    // A waiter may destroy the signal (often a local of its own) as soon as
    // its wait returns. So nothing here touches the object after the lock is
    // released: the notification is made under the lock, where the waiter
    // cannot have returned yet, and the state is reached through a local.
    CSignal_Internal* p = m_pInternal;
    std::lock_guard<std::mutex> lock(p->m_mutex);
    // Beyond the maximum count: nothing is released (too many posts is
    // not an error for a signal).
    if (p->m_nCount + n > 1) return 0;
    p->m_nCount += n;
    p->m_cond.notify_one();
    return 0;  // the count before a successful release is always 0
}

int CSignal::Wait(int milliseconds) {
    std::unique_lock<std::mutex> lock(m_pInternal->m_mutex);
    auto ready = [this] { return m_pInternal->m_nCount > 0; };
    if (milliseconds < 0) {
        m_pInternal->m_cond.wait(lock, ready);
    } else if (!m_pInternal->m_cond.wait_for(lock, std::chrono::milliseconds(milliseconds), ready)) {
        return 0;
    }
    --m_pInternal->m_nCount;
    return 1;
}
