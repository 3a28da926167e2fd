// The thread base and its run protocol; see basebindthread.h.
#include "basekit/threads/basebindthread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <string>

#include "basekit/hooks/systemhooks.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "platform/win/threadaltstack.h"
#include "basekit/threads/waitableevent.h"
#include "platform/ui/displaypower.h"
#include "platform/win/debugout.h"
#include "platform/win/handle.h"
#include "platform/win/textconv.h"
#include "platform/win/threadprio.h"
#include "platform/win/threadsignalmask.h"
#include "platform/win/wprintf.h"

namespace {
constexpr DWORD kStillActive = 259;
constexpr DWORD kEndedAbnormally = 1;
// See CBaseBindThread::SetThreadProbeHookForTest.
std::atomic<void (*)()> g_pfnThreadProbeHook{nullptr};
}  // namespace

// One run of a worker: the pthread, its id, its start gate ("created
// suspended") and its requests. The handle of the run points at it; waiting
// on it waits for the thread's end. Shared by the worker (until it has joined
// the thread), the thread itself (until its very last step) and any caller
// waiting for the run's end: the thread's last steps touch only the record, so
// a waiter that sees it ended knows the thread is done with the worker.
class CThreadRunRecord : public CWaitableObject {
public:
    int Wait(DWORD milliseconds) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        auto ended = [this] { return m_bEnded; };
        if (milliseconds == INFINITE)
            m_cond.wait(lock, ended);
        else if (!m_cond.wait_for(lock, std::chrono::milliseconds(milliseconds), ended))
            return WAIT_TIMEOUT;
        return WAIT_OBJECT_0;
    }

    void AddRef() { m_nRefs.fetch_add(1, std::memory_order_relaxed); }
    void Release() {
        if (m_nRefs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }

    CBaseBindThread* m_pOwner = nullptr;
    pthread_t m_thread{};
    std::atomic<bool> m_bJoinable{false};  // taken by the one caller that joins or detaches
    // The thread ended its own run (EndThread on itself): nobody is bound to
    // wait for it, so unless a waiter joins first it detaches at its end.
    std::atomic<bool> m_bEndedByItself{false};
    std::atomic<DWORD> m_nExitCode{kStillActive};
    std::mutex m_mutex;
    std::condition_variable m_cond;
    DWORD m_nTid = 0;          // set by the thread before it waits at the gate
    bool m_bResumed = false;   // the gate
    bool m_bEnded = false;     // the thread has made its last access to the worker
    int m_nPauseCount = 0;
    int m_nPriority = 0;       // applied by the thread itself
    bool m_bPriorityPending = true;

    // On the thread itself, m_mutex held: applies a pending priority, the
    // start's or a request's, even when it is the one recorded: a new thread
    // has its creator's policy, and a request puts back one lost since.
    void TakePriority() {
        if (!m_bPriorityPending) return;
        m_bPriorityPending = false;
        ApplyCurrentThreadPriority(m_nPriority);
    }
    std::atomic<int> m_nRefs{2};  // the worker's and the thread's

    // True when the thread is gone from this process without having ended
    // its run: after fork() in the child, or killed from outside. Its id no
    // longer names a thread of this process.
    bool Vanished() {
        DWORD tid;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_bEnded || m_nTid == 0) return false;
            tid = m_nTid;
        }
        if (void (*hook)() = g_pfnThreadProbeHook.load()) hook();
        if (!(::syscall(SYS_tgkill, ::getpid(), tid, 0) == -1 && errno == ESRCH)) return false;
        // Gone: but a thread that ended normally since the look above (one
        // that ended its own run is detached and leaves at once) is gone too.
        // It marked its end before leaving, and the lock makes that, and all
        // the thread did before it, visible here; only a thread that left
        // without its end has vanished. Taken for vanished, its waiters would
        // go on without having seen its last access to the worker, and the
        // record would lose the reference the thread has already dropped.
        std::lock_guard<std::mutex> lock(m_mutex);
        return !m_bEnded;
    }

    // Waits until the thread has made its last access to the worker, then
    // joins it unless another caller has (so its thread-local destructors
    // have run too, and a thread that nobody restarts or destroys is not left
    // unjoined). False when the thread vanished instead (its end never comes).
    bool WaitEnded() {
        while (Wait(10) == WAIT_TIMEOUT)
            if (Vanished()) return false;
        if (m_bJoinable.exchange(false)) ::pthread_join(m_thread, nullptr);
        return true;
    }
};

namespace {

struct NameRegistry {
    std::mutex mutex;
    std::map<DWORD, std::string> names;
};
// Never destroyed: threads still start and end while the program's exit
// runs the static destructors (a server's links, a detached worker).
NameRegistry& Registry() {
    static auto& registry = *new NameRegistry;
    return registry;
}

std::atomic<DWORD> g_executionState{0};

}  // namespace

CBaseBindThread::CBaseBindThread()
    : m_hThreadStartEvent(new CWaitableEvent(true, true)),
      // Set while no thread function runs, so waiting for the end of a worker
      // that never ran returns at once.
      m_hThreadExitEvent(new CWaitableEvent(true, true)) {}

CBaseBindThread::~CBaseBindThread() {
    // Without the release the thread may still call slots of a destroyed
    // derived object: the report ends the process before anything here or
    // in the members is undone.
    MY_ASSERT_IN_DESTRUCTOR(m_bReleaseSubClass == 1 && m_bThreadRun.load() == 0,
                            "CBaseBindThread destroyed without its release: call ReleaseSubClass_CBaseBindThread first");
    CheckAndClearThreadResource();
    m_hThreadStartEvent->Release();
    m_hThreadExitEvent->Release();
}

void CBaseBindThread::ReleaseSubClass_CBaseBindThread() {
    m_bReleaseSubClass = 1;
    EndThread(0, 1);
}

void CBaseBindThread::CheckAndClearThreadResource() {
    CThreadRunRecord* record;
    {
        CAutoLock<CMyCriticalSection> guard(&m_hRecordMux);
        record = m_hThread;
        m_hThread = nullptr;
    }
    if (!record) return;
    // A vanished thread cannot be joined (its end is never announced), and
    // it never drops its reference to the record.
    if (record->Vanished()) {
        record->m_bJoinable = false;
        record->Release();
    } else if (record->m_bJoinable.exchange(false)) {
        if (pthread_equal(record->m_thread, ::pthread_self()))
            ::pthread_detach(record->m_thread);  // a worker releasing itself cannot join itself
        else
            ::pthread_join(record->m_thread, nullptr);
    }
    record->Release();
}

int CBaseBindThread::BeginThread(void* pParam, int nPriority, int nProcessTypeWhenThreadRun, int nStackSize,
                                 const WCHAR* pThreadName) {
    int error = 0;
    const int started = TryBeginThread(pParam, nPriority, nProcessTypeWhenThreadRun, nStackSize, pThreadName, &error);
    MY_ASSERT(error == 0, AFormat("CBaseBindThread::BeginThread error = %d", error).c_str());
    return started;
}

int CBaseBindThread::TryBeginThread(void* pParam, int nPriority, int nProcessTypeWhenThreadRun, int nStackSize,
                                    const WCHAR* pThreadName, int* pError) {
    *pError = 0;
    m_hThreadOptMux.Lock();
    if (m_bThreadRun.load()) {
        if (nProcessTypeWhenThreadRun == 0) {
            m_hThreadOptMux.Unlock();
            return 0;
        }
        if (nProcessTypeWhenThreadRun == 2) {
            m_hThreadOptMux.Unlock();
            MY_ASSERT(false,
                      u"执行 CBaseBindThread::BeginThread 函数的时候，发现线程正在开启，请在之前调用 "
                      u"CBaseBindThread::EndThread ,确保线程结束后，再调用此函数，或者 nProcessTypeWhenThreadRun "
                      u"设置为其其它值（这样不容易差错）");
        }
    }
    while (m_bThreadInfactRun.load()) {
        m_hThreadOptMux.Unlock();
        My_Sleep(1);
        m_hThreadOptMux.Lock();
    }
    m_hThreadExitEvent->Reset();
    m_hThreadStartEvent->Reset();
    m_pThreadParam = pParam;
    m_bThreadRun = 1;
    m_bThreadInfactRun = 1;
    ++m_nStartedRuns;
    m_hThreadOptMux.Unlock();

    CheckAndClearThreadResource();
    m_bThreadCreateFinish = 0;

    // The record is allocated without throwing: a refusal leaves the worker
    // idle as a refused thread does.
    auto* record = new (std::nothrow) CThreadRunRecord;
    int rc = ENOMEM;
    if (record != nullptr) {
        record->m_pOwner = this;
        record->m_nPriority = nPriority;
        record->m_nPauseCount = m_bNextRunStartsPaused;  // the thread honours it before its first slot
        m_bNextRunStartsPaused = 0;
        pthread_attr_t attr;
        ::pthread_attr_init(&attr);
        if (nStackSize > 0) {
            // The thread's alternate signal stack is carved from this stack
            // (ThreadEntry), on top of what the caller asked for.
            size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
            size_t size = (static_cast<size_t>(nStackSize) + page - 1) / page * page;
            if (size < static_cast<size_t>(PTHREAD_STACK_MIN)) size = PTHREAD_STACK_MIN;
            ::pthread_attr_setstacksize(&attr, ThreadStackWithAltStack(size));
        }
        {
            // The worker starts with the asynchronous signals blocked.
            CThreadStartSignalMask mask;
            rc = ::pthread_create(&record->m_thread, &attr, &CBaseBindThread::ThreadEntry, record);
        }
        ::pthread_attr_destroy(&attr);
    }
    if (rc != 0) {
        delete record;
        // Leave the worker idle: flags left set would make every later
        // EndThread or release wait for a start that never comes.
        m_hThreadOptMux.Lock();
        m_bThreadRun = 0;
        m_bThreadInfactRun = 0;
        m_hThreadExitEvent->Set();
        m_hThreadStartEvent->Set();
        m_hThreadOptMux.Unlock();
        *pError = rc;
        return 0;
    }
    record->m_bJoinable = true;
    DWORD tid;
    {
        std::unique_lock<std::mutex> lock(record->m_mutex);
        record->m_cond.wait(lock, [&] { return record->m_nTid != 0; });
        tid = record->m_nTid;
    }
    {
        CAutoLock<CMyCriticalSection> guard(&m_hRecordMux);
        m_hThread = record;
    }
    m_nThreadID = static_cast<int>(tid);
    if (pThreadName) {
        std::string name = Utf16ToUtf8(pThreadName);
        SetThreadName(tid, name.c_str());
        ::pthread_setname_np(record->m_thread, name.substr(0, 15).c_str());
    }
    {
        std::lock_guard<std::mutex> lock(record->m_mutex);
        record->m_bResumed = true;
    }
    record->m_cond.notify_all();
    m_hThreadStartEvent->Set();
    MY_ASSERT(m_bReleaseSubClass == 0, "a released worker was started again");
    return 1;
}

void* CBaseBindThread::ThreadEntry(void* p) {
    // First, so that every frame of the run lies below it: a thread or fiber
    // that runs its stack out still ends in the crash report and dump.
    CThreadAltStack altStack;
    auto* record = static_cast<CThreadRunRecord*>(p);
    {
        std::unique_lock<std::mutex> lock(record->m_mutex);
        record->m_nTid = GetCurrentThreadId();
        record->m_cond.notify_all();
        record->m_cond.wait(lock, [&] { return record->m_bResumed; });
    }
    CBaseBindThread* self = record->m_pOwner;
    // Ends the run's bookkeeping also when the thread is ended from inside
    // (pthread_exit unwinds through here). Any other exception is not caught
    // anywhere: it reaches the end of the thread's stack and the crash handler
    // reports it at the place it was thrown.
    struct EndGuard {
        CBaseBindThread* self;
        CThreadRunRecord* record;
        bool normal = false;
        ~EndGuard() {
            self->EndOfThreadFunction(record, normal);
            // A run the thread ended itself (a link's dispatch thread after
            // its peer closed) may be joined only when the worker is next
            // started or destroyed, which a process ending through _exit
            // never does: such a thread detaches unless a waiter took it.
            if (record->m_bEndedByItself.load(std::memory_order_relaxed) && record->m_bJoinable.exchange(false))
                ::pthread_detach(::pthread_self());
            record->Release();  // the thread's reference: its very last step
        }
    } guard{self, record};
    self->Main_Thread(record);
    guard.normal = true;
    return nullptr;
}

void CBaseBindThread::Main_Thread(CThreadRunRecord* record) {
    m_bThreadCreateFinish = 1;
    auto honourRequests = [&] {
        std::unique_lock<std::mutex> lock(record->m_mutex);
        record->TakePriority();
        record->m_cond.wait(lock, [&] { return record->m_nPauseCount == 0 || m_bThreadRun.load() == 0; });
    };
    honourRequests();
    User_InitRun(m_pThreadParam);
    for (;;) {
        m_hThreadOptMux.Lock();
        if (!m_bThreadRun.load()) {
            m_hThreadOptMux.Unlock();
            break;
        }
        m_hThreadOptMux.Unlock();
        honourRequests();
        if (!m_bThreadRun.load()) break;
        User_WhileLoop(m_pThreadParam);
    }
    User_FinishRun(m_pThreadParam);
}

void CBaseBindThread::EndOfThreadFunction(CThreadRunRecord* record, bool normal) {
    record->m_nExitCode = normal ? kNormalExitCode : kEndedAbnormally;
    // The exit event is set before the in-progress flag is cleared: a
    // BeginThread that sees the flag cleared resets the event for its own run,
    // and a set after that would announce the end of the new run. The thread
    // holds its own reference to the event across the set, whose wake-up may
    // let the owner destroy the worker (and drop the worker's reference).
    CWaitableEvent* exitEvent = m_hThreadExitEvent;
    exitEvent->AddRef();
    exitEvent->Set();
    // The thread's last access to the worker: from here on an owner that
    // sees the run ended may destroy it, and only the record (shared with
    // the waiters) and the event's own reference are touched.
    m_bThreadInfactRun.store(0);
    exitEvent->Release();
    {
        std::lock_guard<std::mutex> lock(record->m_mutex);
        record->m_bEnded = true;
    }
    record->m_cond.notify_all();
}

int CBaseBindThread::EndThread(int bCheckForThreadCurRun, int bWaitForThreadEnd) {
    int ended = 0;
    CThreadRunRecord* waitFor = nullptr;
    {
        CAutoLock<CMyCriticalSection> guard(&m_hThreadOptMux);
        if (bCheckForThreadCurRun && !m_bThreadInfactRun.load()) {
            guard.Unlock();
            MY_ASSERT(false,
                      u"执行 CBaseBindThread::EndThread 的时候，检测到线程没有运行， 如果要忽略次异常报错， 可以设置参数 "
                      u"bCheckForThreadCurRun = 0 , 或者执行 EndThread 函数前调用 beThreadInfactRun() "
                      u"函数判断线程是否运行，选择性判断是否执行 EndThread");
        }
        CThreadRunRecord* record;
        if (m_bThreadRun.load()) {
            // BeginThread may still be creating the thread; it needs the lock no more.
            m_hThreadStartEvent->Wait(INFINITE);
            User_PreEndThread(m_pThreadParam);
            m_bThreadRun = 0;
            m_nThreadID = -1;
            ended = 1;
            {
                CAutoLock<CMyCriticalSection> records(&m_hRecordMux);
                record = m_hThread;
            }
            if (record && pthread_equal(record->m_thread, ::pthread_self()))
                record->m_bEndedByItself.store(true, std::memory_order_relaxed);
            // A paused worker wakes and ends. The empty lock orders the flag
            // before the wake-up.
            if (record) {
                { std::lock_guard<std::mutex> lock(record->m_mutex); }
                record->m_cond.notify_all();
            }
        } else {
            // A run that an earlier EndThread (or the worker itself) already
            // ended is not ended twice; its thread may still be finishing, and
            // a caller that asked to wait (a release) must not go on before it
            // has (the slots may still use what the caller takes down next).
            if (!m_bThreadInfactRun.load()) return 0;
            CAutoLock<CMyCriticalSection> records(&m_hRecordMux);
            record = m_hThread;
        }
        // The record is taken only here, under the run lock: no new run can
        // replace it meanwhile (BeginThread needs this lock first). The
        // reference keeps it while a BeginThread on another thread joins the
        // ended run and drops the worker's reference.
        if (bWaitForThreadEnd && record && !pthread_equal(record->m_thread, ::pthread_self())) {
            record->AddRef();
            waitFor = record;
        }
    }
    if (waitFor) {
        // Waits for this run's record, not for the exit event: a BeginThread
        // on another thread may start the next run (and reset the event)
        // before this wait has seen the end of the run it ended.
        if (!waitFor->WaitEnded()) m_hThreadExitEvent->Set();
        waitFor->Release();
    }
    return ended;
}

void CBaseBindThread::WaitForThreadCreateFinishInOperationSystem() {
    // A started thread reaches its function within microseconds: yielding
    // first keeps a caller that starts many workers (a server taking links)
    // from paying a whole millisecond each time.
    for (int i = 0; i < 200 && m_bThreadInfactRun.load() && !m_bThreadCreateFinish.load(); ++i) sched_yield();
    while (m_bThreadInfactRun.load() && !m_bThreadCreateFinish.load()) My_Sleep(1);
}

int CBaseBindThread::WaitForThreadExist(int bCheck) {
    if (CheckBeThreadTerminateInDllRelease()) return 1;
    unsigned run;
    {
        CAutoLock<CMyCriticalSection> guard(&m_hThreadOptMux);
        // The flag is the thread's last access to the worker: seen cleared,
        // the run is over entirely (the exit event is set by then).
        if (!m_bThreadInfactRun.load()) return bCheck ? 0 : 1;
        run = m_nStartedRuns;
    }
    m_hThreadExitEvent->Wait(INFINITE);
    // The event is set just before the thread's last access to the worker;
    // the caller may destroy the worker on return, so wait for that access
    // too, through the run's record.
    CThreadRunRecord* record = nullptr;
    {
        CAutoLock<CMyCriticalSection> guard(&m_hThreadOptMux);
        // Cleared, or a next run begun: the run has left the worker.
        if (!m_bThreadInfactRun.load() || m_nStartedRuns != run) return 1;
        CAutoLock<CMyCriticalSection> records(&m_hRecordMux);
        record = m_hThread;
        if (!record || pthread_equal(record->m_thread, ::pthread_self())) return 1;
        record->AddRef();
    }
    record->WaitEnded();
    record->Release();
    return 1;
}

void CBaseBindThread::SetThreadProbeHookForTest(void (*hook)()) { g_pfnThreadProbeHook.store(hook); }

int CBaseBindThread::GetCurrentRunThreadID(int& nID) const {
    int id = m_nThreadID.load();
    if (id == -1) return 0;
    nID = id;
    return 1;
}

int CBaseBindThread::GetCurrentRunThreadHandle(void*& hThread) const {
    if (m_nThreadID.load() == -1) return 0;
    CAutoLock<CMyCriticalSection> guard(&m_hRecordMux);
    hThread = static_cast<CWaitableObject*>(m_hThread);
    return 1;
}

int CBaseBindThread::CheckBeThreadTerminateInDllRelease() const {
    CAutoLock<CMyCriticalSection> guard(&m_hRecordMux);
    CThreadRunRecord* record = m_hThread;
    if (!record) return 0;
    DWORD code = record->m_nExitCode.load();
    if (code == kStillActive) return record->Vanished() ? 1 : 0;
    return code == kNormalExitCode ? 0 : 1;
}

int CBaseBindThread::SetPriority(int nPriority) {
    CAutoLock<CMyCriticalSection> guard(&m_hRecordMux);
    if (!m_bThreadInfactRun.load() || !m_hThread) return 0;
    if (nPriority < THREAD_PRIORITY_IDLE || nPriority > THREAD_PRIORITY_TIME_CRITICAL) {
        guard.Unlock();
        MY_ASSERT(false, AFormat("SetPriority: %d is no thread priority", nPriority).c_str());
    }
    {
        std::lock_guard<std::mutex> lock(m_hThread->m_mutex);
        m_hThread->m_nPriority = nPriority;
        m_hThread->m_bPriorityPending = true;
    }
    guard.Unlock();
    OnPriorityRequested();
    return 1;
}

void CBaseBindThread::ApplyRequestedPriority() {
    CAutoLock<CMyCriticalSection> guard(&m_hRecordMux);
    CThreadRunRecord* record = m_hThread;
    MY_ASSERT(record && ::pthread_equal(record->m_thread, ::pthread_self()),
              "ApplyRequestedPriority off the worker's own thread");
    std::lock_guard<std::mutex> lock(record->m_mutex);
    record->TakePriority();
}

int CBaseBindThread::PauseThread() {
    CAutoLock<CMyCriticalSection> guard(&m_hRecordMux);
    if (!m_bThreadInfactRun.load() || !m_hThread) return 0;
    OutputDebugStringW(WFormat(u"PauseThread: ID :  %d\n", m_nThreadID.load()).c_str());
    std::lock_guard<std::mutex> lock(m_hThread->m_mutex);
    ++m_hThread->m_nPauseCount;
    return 1;
}

int CBaseBindThread::ResumeThread() {
    CAutoLock<CMyCriticalSection> guard(&m_hRecordMux);
    if (!m_bThreadInfactRun.load() || !m_hThread) return 0;
    {
        std::lock_guard<std::mutex> lock(m_hThread->m_mutex);
        if (m_hThread->m_nPauseCount > 0) --m_hThread->m_nPauseCount;
    }
    m_hThread->m_cond.notify_all();
    return 1;
}

void CBaseBindThread::SetThreadName(DWORD nThreadID, const char* pName) {
    NameRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.names[nThreadID] = pName ? pName : "";
}

const char* CBaseBindThread::GetCurThreadName() {
    NameRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto it = registry.names.find(GetCurrentThreadId());
    return it == registry.names.end() ? nullptr : it->second.c_str();
}

void CBaseBindThread::SetCurrentThreadName(const char* pName) {
    int id = 0;
    MY_ASSERT(GetCurrentRunThreadID(id) == 1);
    SetThreadName(static_cast<DWORD>(id), pName);
}

void CBaseBindThread::SetThreadStandByAndDisplayCloseStatus(int bSystem, int bDisplay, int bAwayMode) {
    DWORD state = ES_CONTINUOUS;
    if (bSystem) state |= ES_SYSTEM_REQUIRED;
    if (bDisplay) state |= ES_DISPLAY_REQUIRED;
    if (bAwayMode) state |= ES_AWAYMODE_REQUIRED;
    g_executionState = state;
    TraceLog2File(__PRETTY_FUNCTION__, __LINE__, AFormat("execution state requested: 0x%x", state).c_str());
}

DWORD CBaseBindThread::GetRequestedExecutionState() { return g_executionState.load(); }

void CBaseBindThread::SetDisplayClose() {
    // The monitors of the X display go off through DPMS; without an X display
    // or without DPMS there is nothing to switch, and the trace says why.
    std::string why;
    if (!UiSwitchMonitorsOff(why))
        TraceLog2File(__PRETTY_FUNCTION__, __LINE__, ("the monitors were not switched off: " + why).c_str());
}
