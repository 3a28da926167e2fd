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
#pragma once

#include <atomic>
#include <mutex>

#include "basekit/system/vcdumpmessage.h"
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

// The loop closure bound to the local queue: calls the body, then hands out
// the next index unless a stop was asked.
template <typename F>
struct CParfor_LoopClosure {
    const F* pBody;
    std::atomic<int>* pStop;
    std::mutex* pLock;  // guards *pNext; taken before the task lock
    int* pNext;
    int nLast;
    CForkRun_Queue* pQueue;

    void operator()(C_OOE_Ctrl& ctrl, int& index) const {
        (*pBody)(index, ctrl);
        MY_ASSERT(ctrl.m_nDelay == 0, "a parallel-loop body cannot ask for its index to run again");
        if (ctrl.m_bStop == 1) pStop->store(1, std::memory_order_relaxed);
        if (pStop->load(std::memory_order_relaxed) != 0) return;
        std::lock_guard<std::mutex> g(*pLock);
        if (*pNext <= nLast) {
            pQueue->AppendTask_Seq(*pNext, 0);
            ++*pNext;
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
    int next = nFirst;
    std::atomic<int> stop{0};
    // A plain mutex, not the priority-inheriting critical section: the loop
    // lock is taken once per index by every worker, and contended priority-
    // inheritance locks go through the kernel each time (microseconds per
    // index). No real-time thread shares it.
    std::mutex lock;
    CForkRun_Queue queue(n);
    CParfor_LoopClosure<F> closure{&body, &stop, &lock, &next, nLast, &queue};
    queue.SetFun(closure, nFirst, 0);
    {
        std::lock_guard<std::mutex> g(lock);
        for (int i = 0; i < n && next <= nLast; ++i) {
            queue.AppendTask_Seq(next, 0);
            ++next;
        }
    }
    queue.WaitFinish();
    // After a stop the hand-out ended early by request: not every index was
    // handed out, and that is no error.
    if (stop.load() == 0) {
        MY_ASSERT(next > nLast);
        MY_ASSERT(next <= nLast + 1);
    }
    return n;
}

// Copies the body and runs Parfor_OOE_Param2.
template <typename T1, typename T2, typename F>
int Parfor_OOE_Param(C_OOE_Param& param, T1 first, T2 last, double threads, F body) {
    return Parfor_OOE_Param2(param, first, last, threads, body);
}
