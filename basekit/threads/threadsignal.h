// CSignal: a one-shot wake-up between threads.
//
// One thread waits, another signals; each signal wakes exactly one wait, and
// signals do not accumulate (a semaphore with a maximum count of 1). Copies
// share one semaphore, so a record copied into containers can be signalled
// through any copy; the last copy frees it.
#pragma once

class CSignal {
public:
    // The shared owner of the semaphore (reference counted).
    class CSignal_Internal;

    // A new, unsignalled semaphore held by this signal alone.
    CSignal();
    // Share the other signal's semaphore; an assigned signal lets go of its own first.
    CSignal(const CSignal& src);
    CSignal& operator=(const CSignal& src);
    ~CSignal();

    // Releases the semaphore n (>= 1) times. Returns the count before the
    // call, or 0 when nothing was released: a release that would take the
    // count above 1 releases nothing (so Create(2) never signals).
    int Create(int n);
    // Takes the signal: 1 when taken, 0 when milliseconds (-1: no limit) pass first.
    int Wait(int milliseconds);

private:
    CSignal_Internal* m_pInternal;
};
