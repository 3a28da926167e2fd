// Parallel loop templates: Parfor_OOE_Param runs a body once for every index
// of an inclusive range on worker threads and returns when every index has
// run; C_OOE_Group::AddFun2List registers a typed body with a loop group.
// Included by parfor.h.
//
// Parfor_OOE_Param2 builds a local fork-run queue of n slots (n from
// Parfor_GetThread), queues the first n indices, and each finished index
// hands out the next, so at most n indices are queued or running at once and
// the loop's memory does not grow with the range. Indices start in ascending
// order and finish in any order. The body's call operator must be safe to
// run on several threads at once: every call goes to the one copy.
//
// Early end: a body that sets ctrl.m_bStop = 1 stops the hand-out; indices
// already started finish, the rest never run, and the loop returns normally.
//
// A body that throws (an assertion report raised on a worker) stops the
// hand-out the same way; once the indices already started have finished, the
// loop throws the first body's exception again on the calling thread, as if
// the body had run there. Left on the worker, it would end the process.
#pragma once

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>

#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "basekit/threads/forkrun_queue.h"
#include "basekit/threads/parfor.h"

// Holds a body by address and runs it for one index.
template <typename F>
class C_OOE_Fun : public C_OOE_FunBase {
public:
    F* m_pFun = nullptr;  // not owned
    void Run(int index, C_OOE_Ctrl& ctrl) override { (*m_pFun)(index, ctrl); }
};

template <typename F>
void C_OOE_Group::AddFun2List_Iterate(CMyArray<CSmartPointer<C_OOE_FunBase>>& list, int index, F& fun) {
    auto* holder = new C_OOE_Fun<F>;
    holder->m_pFun = &fun;
    CSmartPointer<C_OOE_FunBase> p;
    p.LoadFromOutsidePointer(holder, 1, 0);  // a new registration, owned by p
    MY_ASSERT(index >= 0 && index <= list.GetSize() - 1);
    list[index] = p;
}

template <typename F>
int C_OOE_Group::AddFun2List(int first, int last, F& fun) {
    m_arrFun.SetArraySize(1);
    AddFun2List_Iterate(m_arrFun, 0, fun);
    if (m_arrFun.GetSize() > 0) {
        MY_ASSERT(first <= last);
        m_nFirst = first;
        CAutoLock<CMyCriticalSection> g(&m_cLock);
        m_arrFunState.SetArraySize(last - first + 1);
        m_arrFunState.Fill(tFunState());
    }
    return m_arrFun.GetSize();
}

// The loop closure bound to the local queue: one task per worker, each
// taking chunks of indices from a shared counter until the range is used up
// or a stop was asked. A chunk is a slice of what is left divided among the
// workers several times over (at least one index, at most kMaxChunk), so a
// long range of short bodies costs one atomic step per chunk, and the last
// indices still spread one by one over the workers.
template <typename F>
struct CParfor_LoopClosure {
    static constexpr int kMaxChunk = 256;
    const F* pBody;
    std::atomic<int>* pStop;
    std::atomic<int>* pThrown;        // 1 once a body has thrown
    std::exception_ptr* pFirstThrow;  // the first body's exception, written by its thrower only
    std::atomic<long long>* pNext;  // the next index not yet handed out
    long long nLast;
    int nWorkers;

    // The next chunk [first, end); false when nothing is left.
    bool TakeChunk(long long& first, long long& end) const {
        long long next = pNext->load(std::memory_order_relaxed);
        for (;;) {
            if (next > nLast) return false;
            const long long left = nLast - next + 1;
            long long chunk = left / (8LL * nWorkers);
            if (chunk < 1) chunk = 1;
            if (chunk > kMaxChunk) chunk = kMaxChunk;
            if (pNext->compare_exchange_weak(next, next + chunk, std::memory_order_relaxed)) {
                first = next;
                end = next + chunk;
                return true;
            }
        }
    }

    void operator()(C_OOE_Ctrl& ctrl, int&) const {
        long long first, end;
        while (pStop->load(std::memory_order_relaxed) == 0 && TakeChunk(first, end)) {
            for (long long i = first; i < end; ++i) {
                // A stop asked by any body ends the hand-out: indices taken
                // but not yet started never run.
                if (pStop->load(std::memory_order_relaxed) != 0) return;
                C_OOE_Ctrl c;
                c.m_nThread = ctrl.m_nThread;
                try {
                    (*pBody)(static_cast<int>(i), c);
                } catch (...) {
                    int none = 0;
                    if (pThrown->compare_exchange_strong(none, 1)) *pFirstThrow = std::current_exception();
                    pStop->store(1, std::memory_order_relaxed);
                    return;
                }
                MY_ASSERT(c.m_nDelay == 0, "a parallel-loop body cannot ask for its index to run again");
                if (c.m_bStop == 1) {
                    pStop->store(1, std::memory_order_relaxed);
                    return;
                }
            }
        }
    }
};

// Runs body(index, ctrl) once for every index of [first, last] on
// Parfor_GetThread(first, last, threads) threads; param is not used.
// Returns 0 for an empty range (first > last; nothing is called), else the
// thread count.
template <typename T1, typename T2, typename F>
int Parfor_OOE_Param2(C_OOE_Param& param, T1 first, T2 last, double threads, F body) {
    (void)param;
    const int nFirst = static_cast<int>(first), nLast = static_cast<int>(last);
    if (nFirst > nLast) return 0;
    const int n = CThreadManage_OOE::Parfor_GetThread(nFirst, nLast, threads);
    // The workers share no lock: each takes its chunks from this counter.
    std::atomic<long long> next{nFirst};
    std::atomic<int> stop{0};
    std::atomic<int> thrown{0};
    std::exception_ptr firstThrow;
    {
        CForkRun_Queue queue(n);
        CParfor_LoopClosure<F> closure{&body, &stop, &thrown, &firstThrow, &next, nLast, n};
        queue.SetFun(closure, nFirst, 0);
        const long long workers = std::min<long long>(n, static_cast<long long>(nLast) - nFirst + 1);
        for (long long w = 0; w < workers; ++w) queue.AppendTask_Seq(nFirst, 0);
        queue.WaitFinish();
    }
    // Every worker has ended its task: the thrower's store is ordered before
    // the queue's finish.
    if (thrown.load() == 1) std::rethrow_exception(firstThrow);
    // After a stop the hand-out ended early by request: not every index was
    // handed out, and that is no error.
    if (stop.load() == 0) MY_ASSERT(next.load() > nLast);
    return n;
}

// Copies the body and runs Parfor_OOE_Param2.
template <typename T1, typename T2, typename F>
int Parfor_OOE_Param(C_OOE_Param& param, T1 first, T2 last, double threads, F body) {
    return Parfor_OOE_Param2(param, first, last, threads, body);
}
