// Fork_Anti_Catch: runs the body of a forked export on a worker thread and
// returns when it has finished.
//
// The body captures the export's arguments and result by reference; the
// caller waits (no time limit) on a signal that the worker releases after the
// body. A failure report raised in the body (a refused argument, any
// assertion report) stays on the worker: the box, the stored and traced
// report and the dump have happened there; the worker releases the caller,
// whose handlers never see the exception, and the export returns its result
// slot's initial (failure) value. Any other exception ends the process.
// Each body type has its own pool of threads (one per forked export).
#pragma once

#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/forkrunthread.h"
#include "basekit/threads/threadsignal.h"

// Stack bytes of a forked body.
inline constexpr int kForkAntiCatchStack = 300000;

template <typename Body>
struct CForkAntiCatchRun {
    Body* m_pBody;
    CSignal* m_pDone;
    void operator()() const {
        try {
            (*m_pBody)();
        } catch (const CMy_Assert_Exception&) {
            // Reported on this thread already; the caller gets its failure value.
        }
        m_pDone->Create(1);
    }
};

template <typename Body>
void Fork_Anti_Catch(Body& body) {
    CSignal done;
    fork(CForkAntiCatchRun<Body>{&body, &done}, 0, kForkAntiCatchStack);
    MY_ASSERT(done.Wait(-1) == 1);
}

// The pool of one body type (tests).
template <typename Body>
int ForkAntiCatchPoolSize() {
    return ForkRunPoolOf<CForkAntiCatchRun<Body>>().GetPoolSize();
}
