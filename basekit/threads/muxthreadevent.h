// CMuxThreadEvent: a baton passed among a fixed set of threads 0 .. n-1, so
// that exactly one of them runs at a time.
//
// Thread k works while it holds the baton, then calls SwitchToThread(k, next),
// which hands the baton to next and blocks until the baton comes back. When
// SwitchToThread returns 0 the thread has been released (ReleaseThread, or the
// destructor): it leaves its loop and reports with OnReleaseThread(k). The
// destructor releases every thread and returns only when all n have reported.
// A thread that does not hold the baton at its start waits for its first turn
// with SwitchToThread(k, j) for any other valid j.
//
// A release is never lost: the flag is set and the thread's event signalled
// under the lock, and SwitchToThread tests the flag again under the lock
// before it waits.
#pragma once

#include <condition_variable>
#include <mutex>

#include "basekit/containers/myarray.h"
#include "basekit/threads/eventobject.h"
#include "basekit/locks/mycriticalsection.h"

class CMuxThreadEvent {
public:
    CMuxThreadEvent() {}
    // Copying an initialised object raises the assertion report (its threads
    // and events belong to it alone); an uninitialised one copies as new.
    CMuxThreadEvent(const CMuxThreadEvent& src);
    CMuxThreadEvent& operator=(const CMuxThreadEvent& src);
    // Releases every thread and waits, without limit, until each has called
    // OnReleaseThread. Returns at once for an object never initialised.
    ~CMuxThreadEvent();

    // Sets up nThreadCount (>= 1) threads with the baton at nInitThread
    // (< nThreadCount; a negative index gives it to nobody, so every thread
    // waits until released). Once per object. Returns 1.
    int InitThreadEvent(int nThreadCount, int nInitThread);
    // Called by thread nCurThread: hands the baton to nNextThread when the
    // caller holds it, then blocks until the baton is the caller's again.
    // Requires an initialised object, nCurThread != nNextThread, both in
    // 0 .. n-1. Returns 1 when the caller holds the baton, 0 when it has been
    // released.
    int SwitchToThread(int nCurThread, int nNextThread);
    // Releases thread nThread and wakes it. Returns 1 when released now, 0
    // when it was already released.
    int ReleaseThread(int nThread);
    // A released thread reports that it has finished. Returns 1 when counted,
    // 0 when the thread was not released or has reported already (nothing counted).
    int OnReleaseThread(int nThread);

    // The thread that holds the baton (tests).
    int GetCurrentHolder();

private:
    int m_nThreadCount = 0;
    CMyArray<CEventObject> m_arrEvent;  // one auto-reset event per thread; a thread waits on its own
    CMyArray<unsigned char> m_arrReleased;  // 0 running, 1 released, 2 released and reported
    // The all-released hand-shake. A mutex and condition variable rather than
    // an event: the last reporter notifies while holding m_hDone, so the
    // destructor (which needs m_hDone to see the count) cannot free the
    // object while a reporter still touches it.
    std::mutex m_hDone;
    std::condition_variable m_cAllReleased;
    int m_nReleasedCount = 0;  // guarded by m_hDone
    int m_nCurThread = -1;
    CMyCriticalSection m_hLock;  // guards the flags, the count and the holder; never held while waiting
};
