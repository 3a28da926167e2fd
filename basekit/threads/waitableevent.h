// CWaitableEvent: the in-process event object that HANDLEs of events point at.
//
// One atomic word (signalled, closed, pulse count) that waiters sleep on as a
// futex. It is what CEventObject, the thread base and the task queues wait
// on, and it derives CWaitableObject so that WaitForSingleObject /
// My_WaitForSingleObject work on it with the Windows results. A Set, Pulse or
// Close enters the kernel only when a waiter sleeps; a waiter spins briefly
// before it sleeps, so a signal that comes at once costs no system call.
//
// Three ways to wake waiters:
//   Set()   - signals; an auto-reset event lets exactly one wait pass and
//             clears itself, a manual-reset event stays signalled until Reset();
//   Pulse() - wakes every waiter that is blocked now (each returns 0) without
//             leaving the event signalled;
//   Close() - wakes every waiter, present and future, with WAIT_FAILED (-1).
// Close() is a state, not a signal: a waiter that has been counted but has not
// yet begun to block still sees it, so a deletion can never be missed.
//
// Lifetime: reference counted (AddRef/Release), so a waiter can keep the
// object alive while its owner drops it. CloseHandle() on it is not allowed.
#pragma once

#include <atomic>

#include "platform/win/handle.h"

// The event interface that CEventObject holds: in-process events and named
// events between processes implement it.
class CEventHandleObject : public CWaitableObject {
public:
    CEventHandleObject() = default;
    CEventHandleObject(const CEventHandleObject&) = delete;  // waiters hold references
    CEventHandleObject& operator=(const CEventHandleObject&) = delete;

    virtual void Set() = 0;
    virtual void Reset() = 0;
    // Wakes every waiter now with WAIT_FAILED, and every later wait at once.
    virtual void Close() = 0;

    void AddRef() { m_nRefs.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; the last one deletes the object.
    void Release() {
        if (m_nRefs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }

protected:
    ~CEventHandleObject() override = default;

private:
    std::atomic<int> m_nRefs{1};
};

class CWaitableEvent : public CEventHandleObject {
public:
    // A new event with one reference held by the caller.
    CWaitableEvent(bool manualReset, bool initialState);

    // Waits until signalled, pulsed or closed, or until milliseconds pass
    // (INFINITE: no limit). Returns WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED
    // (closed).
    int Wait(DWORD milliseconds) override;
    void Set() override;
    void Reset() override;
    void Pulse();
    void Close() override;
    // True when signalled now (tests and polls).
    bool IsSet();

protected:
    ~CWaitableEvent() override = default;

private:
    // The state word: kSignalled, kClosed, and the count of Pulse() calls in
    // the bits above them (a waiter compares its copy).
    static constexpr unsigned kSignalled = 1u;
    static constexpr unsigned kClosed = 2u;
    static constexpr unsigned kPulseStep = 4u;
    // Wakes sleepers (all, or one) when any are counted.
    void WakeSleepers(bool all);
    // After a wait that spun: a longer spin next time when the signal came
    // during it, a shorter one when the waiter had to sleep.
    void AdaptSpin(int budget, bool slept);

    std::atomic<unsigned> m_nState;
    // Waiters about to sleep or asleep on m_nState; a changer reads it after
    // its change, a waiter counts itself before the kernel compares the word,
    // so one of the two always sees the other.
    std::atomic<unsigned> m_nSleepers{0};
    std::atomic<int> m_nSpinBudget{16};  // pauses before a waiter sleeps (adapts)
    const bool m_bManualReset;
};
