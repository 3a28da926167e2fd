// Typed fork-run tasks: the task object of a CForkRun_Queue over one callable
// type F and one argument type Arg, and the queue's binding and appending
// templates. Included by forkrun_queue.h.
//
// Entries are kept by value in two containers under the task's lock: the
// priority list (ascending priority, equal ones in arrival order) and the
// sequence ring (arrival order). A worker takes the first ready priority
// entry, else the oldest sequence entry; every finished call counts one
// scheduling pass, which lowers the remaining delay of the delayed priority
// entries at the front of the list. Values are moved, never copied again,
// and the containers only grow, so a steady stream of appends allocates
// nothing.
//
// The argument type check of an append is a dynamic_cast to the typed
// interface ITypedTask<T>; it holds across the system's shared libraries
// (type identity by name for classes of external linkage).
#pragma once

#include <atomic>
#include <utility>

#include "basekit/containers/myarray.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/forkrun_queue.h"
#include "basekit/threads/ooectrl.h"

void ZR_ForkRun_ShowAbortBox();  // the refusal box of an append during Abort
void ZR_ForkRun_Sleep1ms();

// One queued argument.
template <typename T>
struct CForkRun_Arg_Int {
    int m_nUnused = -1;
    int m_nPriority = 0;   // among priority entries, smaller first
    int m_nDelay = 0;      // delay in passes as queued (handed to the call's ctrl)
    int m_nDelayLeft = 0;  // passes still to wait; ready at 0
    T m_Value{};
};

template <typename Arg>
class CForkRun_Queue::ITypedTask : public CForkRun_Queue::ICTask {
public:
    // 1 queued (or dropped as a duplicate priority), 0 refused (abort set).
    virtual int AppendTask_Sequence(const Arg& value, CAppendVar& var) = 0;
    virtual int AppendTask_Priority(const Arg& value, int nPriority, int nDelay, CAppendVar& var) = 0;
};

template <typename F, typename Arg>
class CForkRun_Queue::CTask final : public CForkRun_Queue::ITypedTask<Arg> {
public:
    using Entry = CForkRun_Arg_Int<Arg>;

    CTask() = default;
    ~CTask() override = default;
    CTask(const CTask&) = delete;
    CTask& operator=(const CTask&) = delete;

    // Binds the callable once (a second bind raises the report).
    void SetFun(F& fun) {
        std::lock_guard<std::recursive_mutex> g(m_hTaskLock);
        MY_ASSERT(m_pFun == nullptr);
        m_pFun = &fun;
        m_arrSeq.SetArraySize(2);
    }
    F* GetFun() const { return m_pFun; }

    void SetMaxTaskCount(int n) override { m_nMaxTaskCount = n; }

    int AppendTask_Sequence(const Arg& value, CAppendVar& var) override {
        std::unique_lock<std::recursive_mutex> g(m_hTaskLock);
        if (!WaitAppendTaskSpace(var.m_bNoWait, g)) return 0;
        if (m_nSeqCount + 1 > m_arrSeq.GetSize()) GrowRing();
        Entry& e = m_arrSeq[(m_nSeqHead + m_nSeqCount) % m_arrSeq.GetSize()];
        e.m_nPriority = e.m_nDelay = e.m_nDelayLeft = 0;
        e.m_Value = value;
        ++m_nSeqCount;
        PublishCount();
        return 1;
    }

    int AppendTask_Priority(const Arg& value, int nPriority, int nDelay, CAppendVar& var) override {
        std::unique_lock<std::recursive_mutex> g(m_hTaskLock);
        if (!WaitAppendTaskSpace(var.m_bNoWait, g)) return 0;
        // Binary search for the last waiting entry whose priority is not above ours.
        int lo = 0, hi = m_arrPrio.GetSize();
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (m_arrPrio[mid].m_nPriority <= nPriority) lo = mid + 1;
            else hi = mid;
        }
        if (var.m_bUnique == 1 && lo > 0 && m_arrPrio[lo - 1].m_nPriority == nPriority) return 1;
        Entry e;
        e.m_nPriority = nPriority;
        e.m_nDelay = e.m_nDelayLeft = nDelay;
        e.m_Value = value;
        m_arrPrio.InsertData(std::move(e), lo);
        PublishCount();
        return 1;
    }

    void RunTask(int nSlot) override {
        C_OOE_Ctrl ctrl;
        bool took = false;
        Entry e;
        std::unique_lock<std::recursive_mutex> g(m_hTaskLock);
        for (;;) {
            if (!PickEntry(e)) break;
            if (!took) {
                took = true;
                ++m_nRunThread;
            }
            PublishCount();
            g.unlock();
            ctrl.m_nThread = nSlot;
            ctrl.m_nDelay = e.m_nDelay;
            (*m_pFun)(ctrl, e.m_Value);
            e.m_Value = Arg{};  // drop what the value holds before the lock is taken
            g.lock();
            CountPass();
        }
        if (took) --m_nRunThread;
        PublishCount();
    }

    // Read without the task lock: a caller that polls the count (waiting for
    // its tasks) would otherwise keep taking the lock the workers need between
    // two calls, and a worker that finds it taken sleeps until it is woken.
    int GetTaskCount() override { return m_nTaskCount.load(std::memory_order_acquire); }
    int GetWaitingCount() override {
        std::lock_guard<std::recursive_mutex> g(m_hTaskLock);
        return m_arrPrio.GetSize() + m_nSeqCount;
    }
    void WaitFinish() override {
        while (GetTaskCount() != 0) ZR_ForkRun_Sleep1ms();
    }
    void Abort(int bAbort, int bWait) override {
        m_bAbort = bAbort;
        if (bAbort == 0) return;
        {
            std::lock_guard<std::recursive_mutex> g(m_hTaskLock);
            // Waiting entries are released here and never called.
            for (int i = 0; i < m_nSeqCount; ++i) m_arrSeq[(m_nSeqHead + i) % m_arrSeq.GetSize()].m_Value = Arg{};
            m_nSeqHead = m_nSeqCount = 0;
            m_arrPrio.ReleaseMem();
            PublishCount();
        }
        if (bWait == 1) WaitFinish();
    }
    int GetAbortState() override { return m_bAbort; }

private:
    // Task lock held: makes the count of waiting and running calls readable
    // without the lock (stored after the change it reports; a count of 0
    // is seen with the effects of every call that ran).
    void PublishCount() {
        m_nTaskCount.store(m_arrPrio.GetSize() + m_nSeqCount + m_nRunThread, std::memory_order_release);
    }

    // The admission check of both appends; the lock is held on entry and exit.
    int WaitAppendTaskSpace(int bNoWait, std::unique_lock<std::recursive_mutex>& g) {
        if (m_bAbort == 1) {
            if (bNoWait != 1) ZR_ForkRun_ShowAbortBox();
            return 0;
        }
        if (bNoWait == 1) return 1;
        if (m_arrPrio.GetSize() + m_nSeqCount + m_nRunThread >= m_nMaxTaskCount) {
            g.unlock();
            while (GetTaskCount() >= m_nMaxTaskCount && m_bAbort != 1) ZR_ForkRun_Sleep1ms();
            g.lock();
        }
        return m_bAbort == 1 ? 0 : 1;
    }

    // Takes the next entry into e; false when nothing is waiting. Only
    // delayed priority entries waiting: counts passes until one is ready.
    bool PickEntry(Entry& e) {
        for (;;) {
            for (int i = 0; i < m_arrPrio.GetSize(); ++i) {
                if (m_arrPrio[i].m_nDelayLeft == 0) {
                    e = std::move(m_arrPrio[i]);
                    m_arrPrio.RemoveData(i, 1);
                    return true;
                }
            }
            if (m_nSeqCount > 0) {
                Entry& s = m_arrSeq[m_nSeqHead];
                e = std::move(s);
                s.m_Value = Arg{};
                m_nSeqHead = (m_nSeqHead + 1) % m_arrSeq.GetSize();
                --m_nSeqCount;
                return true;
            }
            if (m_arrPrio.GetSize() == 0) return false;
            CountPass();
        }
    }

    // One scheduling pass: lowers the delays at the front of the priority list
    // up to the first entry that is ready already.
    void CountPass() {
        for (int i = 0; i < m_arrPrio.GetSize(); ++i) {
            if (m_arrPrio[i].m_nDelayLeft == 0) break;
            --m_arrPrio[i].m_nDelayLeft;
        }
    }

    // Doubles the ring, laying the waiting entries out from slot 0.
    void GrowRing() {
        const int n = m_arrSeq.GetSize();
        CMyArray<Entry> next(n < 2 ? 4 : 2 * n);
        for (int i = 0; i < m_nSeqCount; ++i) next[i] = std::move(m_arrSeq[(m_nSeqHead + i) % n]);
        m_arrSeq = std::move(next);
        m_nSeqHead = 0;
    }

    std::recursive_mutex m_hTaskLock;  // guards everything below
    F* m_pFun = nullptr;               // not owned
    int m_nRunThread = 0;              // workers inside RunTask that took an entry
    std::atomic<int> m_bAbort{0};      // appends are refused while 1
    int m_nMaxTaskCount = 2147483647;
    CMyArray<Entry> m_arrPrio;         // waiting priority entries
    CMyArray<Entry> m_arrSeq;          // ring of waiting sequence entries
    int m_nSeqHead = 0;
    int m_nSeqCount = 0;
    std::atomic<int> m_nTaskCount{0};  // waiting + running, as last published under the lock
};

template <typename F, typename Arg>
void CForkRun_Queue::SetFun(F& fun, const Arg&, int bReplace) {
    CAutoLock<CMyLeanPiLock> g(&m_cLock);
    if (m_pTask) {
        if (bReplace == 0) {
            auto* task = dynamic_cast<CTask<F, Arg>*>(m_pTask);
            MY_ASSERT(task != nullptr);
            MY_ASSERT(task->GetFun() == &fun);
            return;
        }
        m_pTaskView.store(nullptr, std::memory_order_release);
        delete m_pTask;
        m_pTask = nullptr;
    }
    auto* task = new CTask<F, Arg>;
    CheckTaskCreated(task);
    task->SetFun(fun);
    task->SetMaxTaskCount(m_nMaxTaskCount);
    m_pTask = task;
    m_pTaskView.store(task, std::memory_order_release);
}

template <typename T>
int CForkRun_Queue::AppendTask_Seq(const T& arg, int bNoWait) {
    CheckAppend(0);
    auto* task = dynamic_cast<ITypedTask<T>*>(m_pTask);
    if (!task) ReportTypeMismatch();
    CAppendVar var;
    var.m_bNoWait = bNoWait;
    if (task->AppendTask_Sequence(arg, var) == 0) return 0;
    InvokeThread();
    return 1;
}

template <typename T>
int CForkRun_Queue::AppendTask_Prio(const T& arg, int nPriority, int nDelay, int bNoWait, int bUnique) {
    CheckAppend(nDelay);
    auto* task = dynamic_cast<ITypedTask<T>*>(m_pTask);
    if (!task) ReportTypeMismatch();
    CAppendVar var;
    var.m_bNoWait = bNoWait;
    var.m_bUnique = bUnique;
    if (task->AppendTask_Priority(arg, nPriority, nDelay, var) == 0) return 0;
    InvokeThread();
    return 1;
}
