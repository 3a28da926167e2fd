// The fiber scheduler thread; see fiberbindthread.h.
#include "basekit/threads/fiberbindthread.h"

#include <boost/context/fiber.hpp>
#include <boost/context/protected_fixedsize_stack.hpp>

#include <exception>
#include <memory>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

#include "basekit/system/tracewait.h"
#include "basekit/system/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "platform/win/msgbox.h"

namespace ctx = boost::context;

namespace {
// The start record of the fiber running on this thread.
thread_local CFiberBindThread::FiberStartParam* t_runningFiber = nullptr;
// Below this a fiber could not even build an assertion report.
constexpr int kMinFiberStack = 64 * 1024;

// The thread sanitizer's view of the fibers. Boost.Context switches stacks
// behind its back: unannotated, it would keep one shadow call stack for the
// thread and all its fibers (its reports then show impossible stacks) and
// would take every fiber for the thread itself. So each fiber is a sanitizer
// fiber, and every stack switch is announced right before it happens; the
// announcement orders the two sides, as the real switch does. Every place
// that runs code on a fiber's stack is covered: its creation (Boost runs the
// entry up to its first stop), each resume and yield, its end, and the
// destruction of one never run (Boost unwinds it on its own stack). Empty in
// other builds.
#if defined(__SANITIZE_THREAD__)
void* TsanCurrentFiber() { return __tsan_get_current_fiber(); }
void* TsanCreateFiber() { return __tsan_create_fiber(0); }
void TsanDestroyFiber(void* fiber) { __tsan_destroy_fiber(fiber); }
void TsanSwitchTo(void* fiber) { __tsan_switch_to_fiber(fiber, 0); }
#else
inline void* TsanCurrentFiber() { return nullptr; }
inline void* TsanCreateFiber() { return nullptr; }
inline void TsanDestroyFiber(void*) {}
inline void TsanSwitchTo(void*) {}
#endif
// The scheduler's own sanitizer fiber (the thread's), for the fibers' yields.
thread_local void* t_schedulerTsanFiber = nullptr;

// The address sanitizer's view: it keeps the bounds of the stack the thread
// runs on, and its no-return handler (an exception thrown, a failed check)
// clears the shadow of that stack up to the current frame. Run on a fiber's
// stack with the thread's bounds, it finds a frame outside the stack it knows
// and reports false overflows. So every switch is bracketed: the side that
// leaves says where it goes (start), the side that arrives takes over the
// bounds (finish) and learns where it came from. A fiber that ends says so
// (no fake stack to keep). Boost's first trip into a new fiber (its entry runs
// up to its first stop, no code of ours and no throw) is left out: it cannot
// be bracketed from inside, and nothing there asks the sanitizer for bounds.
#if defined(__SANITIZE_ADDRESS__)
void AsanStartSwitch(void** fakeStackSave, const void* bottom, std::size_t size) {
    __sanitizer_start_switch_fiber(fakeStackSave, bottom, size);
}
void AsanFinishSwitch(void* fakeStackSave, const void** bottomOld, std::size_t* sizeOld) {
    __sanitizer_finish_switch_fiber(fakeStackSave, bottomOld, sizeOld);
}
#else
inline void AsanStartSwitch(void**, const void*, std::size_t) {}
inline void AsanFinishSwitch(void*, const void**, std::size_t*) {}
#endif
}  // namespace

// A fiber's suspended context. Owned by its table slot (hFiber) from
// AddFiber until the scheduler sees the fiber end.
class CFiberBindThread::CFiberContext {
public:
    // Frees a fiber that never ran (a refused slot). It is resumed once and
    // returns at its entry, before any of its code: the simpler release,
    // Boost's unwinding of a suspended fiber, throws on the fiber's stack, out
    // of reach of the address sanitizer's switch brackets.
    ~CFiberContext() {
        if (m_fiber) {
            m_bDiscard = true;
            void* self = TsanCurrentFiber();
            TsanSwitchTo(m_pTsanFiber);
            Resume();
            TsanSwitchTo(self);
        }
        if (m_pTsanFiber) TsanDestroyFiber(m_pTsanFiber);
    }

    // Switches to the fiber until it yields or ends (on the resuming side).
    void Resume() {
        void* fakeStack = nullptr;
        AsanStartSwitch(&fakeStack, m_pStackBottom, m_nStackSize);
        m_fiber = std::move(m_fiber).resume();
        AsanFinishSwitch(fakeStack, nullptr, nullptr);
    }
    // Control has arrived on the fiber (on the fiber's side).
    void Arrived() { AsanFinishSwitch(m_pFakeStack, &m_pCallerBottom, &m_nCallerSize); }
    // The fiber hands control back to whoever resumed it; bEnding: for good.
    void Leaving(bool bEnding) {
        AsanStartSwitch(bEnding ? nullptr : &m_pFakeStack, m_pCallerBottom, m_nCallerSize);
    }

    ctx::fiber m_fiber;
    FiberStartParam* m_pStart = nullptr;
    void* m_pTsanFiber = nullptr;  // the sanitizer's fiber (thread-sanitizer builds only)
    bool m_bDiscard = false;       // resumed only to be freed: return at once
    // Address-sanitizer bookkeeping: the fiber's stack, the stack that
    // resumed it and the fiber's fake stack while it is suspended.
    const void* m_pStackBottom = nullptr;
    std::size_t m_nStackSize = 0;
    const void* m_pCallerBottom = nullptr;
    std::size_t m_nCallerSize = 0;
    void* m_pFakeStack = nullptr;
};

namespace {
// The fiber's stack allocator; it tells the context where the stack lies.
class CRecordedStack {
public:
    CRecordedStack(std::size_t size, const void** bottom, std::size_t* recordedSize)
        : m_stack(size), m_pBottom(bottom), m_pSize(recordedSize) {}
    ctx::stack_context allocate() {
        ctx::stack_context sctx = m_stack.allocate();
        *m_pBottom = static_cast<char*>(sctx.sp) - sctx.size;  // the stack grows down from sp
        *m_pSize = sctx.size;
        return sctx;
    }
    void deallocate(ctx::stack_context& sctx) noexcept { m_stack.deallocate(sctx); }

private:
    ctx::protected_fixedsize_stack m_stack;
    const void** m_pBottom;
    std::size_t* m_pSize;
};
// The context (CFiberContext) of the fiber running on this thread, for its yields.
thread_local void* t_runningContext = nullptr;
}  // namespace

CFiberBindThread::CFiberBindThread() = default;

CFiberBindThread::~CFiberBindThread() {
    ReleaseSubClass_CBaseBindThread();
    for (int i = 0; i < m_cFiberDataList.GetSize(); ++i) delete m_cFiberDataList[i];
}

void CFiberBindThread::SetClockSource(ClockSource source, void* context) {
    CAutoLock<CMyCriticalSection> guard(&m_hFiberDataMux);
    m_pClock = source;
    m_pClockContext = context;
}

__int64 CFiberBindThread::ReadClock() {
    if (m_pClock) return m_pClock(m_pClockContext);
    return m_cTimeBase.GetCurPerformanceTimeFromBeginTimeMs();
}

void CFiberBindThread::Init(int nPriority, int nThreadIndex, const WCHAR* pThreadName) {
    {
        CAutoLock<CMyCriticalSection> guard(&m_hFiberDataMux);
        if (beThreadInfactRun()) {
            guard.Unlock();
            MY_ASSERT(false, "a fiber thread is started once");
        }
        m_nThreadIndex = nThreadIndex;
    }
    BeginThread(nullptr, nPriority, 2, 300000, pThreadName);
}

CFiberBindThread::FiberStartParam* CFiberBindThread::GetCurrentFiberData() { return t_runningFiber; }

__int64 CFiberBindThread::GetCurTimeMs() {
    CAutoLock<CMyCriticalSection> guard(&m_hFiberDataMux);
    return m_nCurTimeMs;
}

int CFiberBindThread::IsPaused() {
    CAutoLock<CMyCriticalSection> guard(&m_hFiberDataMux);
    return m_bPaused;
}

int CFiberBindThread::GetFiberTableSize() {
    CAutoLock<CMyCriticalSection> guard(&m_hFiberDataMux);
    return m_cFiberDataList.GetSize();
}

void CFiberBindThread::User_InitRun(void*) {
    MY_ASSERT(m_pMainFiber == nullptr, "a fiber thread runs its scheduler once");
    ctx::fiber mainContext;  // filled by each fiber when it hands control back
    m_pMainFiber = &mainContext;
    t_schedulerTsanFiber = TsanCurrentFiber();
    m_cTimeBase.InitBeginTime(0);
    // The table lock is held from the end of a pass that ran a fiber into
    // the next pass (one lock fewer per pass); it is let go before every
    // fiber runs and while the scheduler sleeps.
    m_hFiberDataMux.Lock();
    m_nCurTimeMs = 0;

    while (!beThreadClose()) {
        const int n = m_cFiberDataList.GetSize();
        if (n == 0) m_bPaused = 1;
        int visits = 0, skipped = 0;
        for (int i = 0; i < n; ++i) {
            while (m_bPauseRequest) {
                m_bPaused = 1;
                m_hFiberDataMux.Unlock();
                My_Sleep(1);
                m_hFiberDataMux.Lock();
            }
            m_bPaused = 0;
            ++visits;
            int slot;
            FiberDataStruct* data;
            if (m_nNextSwitchFiber == -1) {
                slot = i;
                data = m_cFiberDataList[i];
                if (!data->hFiber || m_nCurTimeMs < data->nWakeTimeMs) {
                    ++skipped;
                    continue;
                }
            } else {
                slot = m_nNextSwitchFiber;
                if (slot != i) --i;  // slot i is visited after the chosen fiber
                m_nNextSwitchFiber = -1;
                data = m_cFiberDataList[slot];
                if (!data->hFiber) {
                    m_hFiberDataMux.Unlock();
                    MY_ASSERT(false, "the next fiber chosen holds no fiber");
                }
            }
            if (m_nCurTimeMs - data->nWakeTimeMs > 1000) data->nWakeTimeMs = m_nCurTimeMs;
            m_nCurRunFiberIndex = slot;
            m_bCurFiberExit = 0;
            auto* context = static_cast<CFiberContext*>(data->hFiber);
            m_hFiberDataMux.Unlock();

            t_runningFiber = context->m_pStart;
            t_runningContext = context;
            TsanSwitchTo(context->m_pTsanFiber);
            context->Resume();
            // A fiber that yielded announced its switch back itself; one that
            // ended did not (see AddFiber), so it is announced here.
            if (m_bCurFiberExit) TsanSwitchTo(t_schedulerTsanFiber);
            t_runningFiber = nullptr;
            t_runningContext = nullptr;

            m_hFiberDataMux.Lock();
            if (m_bCurFiberExit) {
                delete context;  // its stack was released when the fiber returned
                data->hFiber = nullptr;
                m_cFreeFiberIndex.Add(slot);
            }
        }
        if (visits != skipped) {
            // A fiber ran: the tick jumps to the clock (read under the lock
            // this pass already holds, which the next pass keeps).
            m_nCurTimeMs = ReadClock();
        } else {
            __int64 tick = ++m_nCurTimeMs;
            m_hFiberDataMux.Unlock();
            __int64 now = ReadClock();
            while (now < tick && !beThreadClose()) {
                My_Sleep(1);
                now = ReadClock();
            }
            m_hFiberDataMux.Lock();
            if (now - tick > 1000) m_nCurTimeMs = now - 1000;
        }
    }

    for (int i = 0; i < m_cFiberDataList.GetSize(); ++i) {
        if (m_cFiberDataList[i]->hFiber) {
            m_hFiberDataMux.Unlock();
            m_pMainFiber = nullptr;
            MY_ASSERT(false,
                      u"调用 DeleteFiberBindThread 删除纤尘绑定的线程时，发现还有纤尘正在运行，请确保在调用此函数的时候，"
                      u"确保纤尘已经结束");
        }
    }
    m_hFiberDataMux.Unlock();
    m_pMainFiber = nullptr;
}

void CFiberBindThread::RunFiber(FiberStartParam* start) {
    m_hFiberDataMux.Lock();
    FiberDataStruct* data = m_cFiberDataList[m_nCurRunFiberIndex];
    m_hFiberDataMux.Unlock();
    ICBaseBindFiber* fiber = data->pFiber;
    fiber->User_InitRun_Fiber();
    // The run flag is read without the table lock (CloseFiber writes it under
    // the lock from any thread); this test runs once per control period.
    while (__atomic_load_n(&data->bRun, __ATOMIC_ACQUIRE)) fiber->User_WhileLoop_Fiber();
    fiber->User_FinishRun_Fiber();
    m_bCurFiberExit = 1;
    delete start;
}

void CFiberBindThread::YieldToScheduler() {
    auto* main = static_cast<ctx::fiber*>(m_pMainFiber);
    FiberStartParam* self = t_runningFiber;
    auto* context = static_cast<CFiberContext*>(t_runningContext);
    TsanSwitchTo(t_schedulerTsanFiber);
    context->Leaving(false);
    *main = std::move(*main).resume();
    context->Arrived();
    t_runningFiber = self;
    t_runningContext = context;
}

int CFiberBindThread::AddFiber(ICBaseBindFiber* pFiber, int nStackSize, void* pUserData, int nFiberIndex) {
    auto* start = new FiberStartParam{this, pUserData};
    auto* context = new CFiberContext;
    context->m_pStart = start;
    context->m_pTsanFiber = TsanCreateFiber();
    // Creating the fiber runs its entry up to its first stop on the new stack.
    void* creator = TsanCurrentFiber();
    TsanSwitchTo(context->m_pTsanFiber);
    try {
        CRecordedStack stack(static_cast<std::size_t>(nStackSize < kMinFiberStack ? kMinFiberStack : nStackSize),
                             &context->m_pStackBottom, &context->m_nStackSize);
        // When the body returns, the code that ends the fiber (epilogues on
        // its stack, then freeing the stack) still counts as the fiber's: the
        // scheduler announces the switch back once control has arrived.
        context->m_fiber = ctx::fiber(std::allocator_arg, stack, [this, context, start](ctx::fiber&& main) {
            context->Arrived();
            if (context->m_bDiscard) {
                context->Leaving(true);
                return std::move(main);
            }
            *static_cast<ctx::fiber*>(m_pMainFiber) = std::move(main);
            try {
                RunFiber(start);
            } catch (const ctx::detail::forced_unwind&) {
                throw;  // the fiber is being destroyed: let Boost.Context unwind it
            } catch (...) {
                // Never unwind across the switch: the crash handler reports
                // the exception that is current here and ends the process.
                std::terminate();
            }
            context->Leaving(true);
            return std::move(*static_cast<ctx::fiber*>(m_pMainFiber));
        });
        TsanSwitchTo(creator);
    } catch (const std::bad_alloc&) {
        TsanSwitchTo(creator);
        delete context;
        delete start;
        CString text(AFormat("CFiberBindThread::AddFiber： %d , 内存不足", 8).c_str());
        AfxMessageBox(text.GetString(), MB_OK);
        MY_ASSERT(false, text);
    }

    m_hFiberDataMux.Lock();
    int slot;
    int freeAt = -1;
    if (m_cFreeFiberIndex.GetSize() == 0) {
        slot = m_cFiberDataList.GetSize();
    } else if (nFiberIndex == -1) {
        freeAt = m_cFreeFiberIndex.GetSize() - 1;  // the most recently freed slot
        slot = m_cFreeFiberIndex[freeAt];
    } else {
        freeAt = m_cFreeFiberIndex.Find(nFiberIndex);
        if (freeAt >= 0 && m_cFreeFiberIndex.Find(nFiberIndex, freeAt + 1) >= 0) freeAt = -1;
        slot = freeAt >= 0 ? nFiberIndex : -1;
    }
    // A requested slot that cannot be had is refused before anything is
    // placed: a fiber placed elsewhere would run for an object that never
    // learns its slot.
    if (nFiberIndex != -1 && nFiberIndex != slot) {
        m_hFiberDataMux.Unlock();
        delete context;  // never resumed: nothing of it ran
        delete start;
        MY_ASSERT(false, AFormat("AddFiber: requested slot %d is neither free nor the next new slot", nFiberIndex)
                             .c_str());
    }
    if (freeAt >= 0)
        m_cFreeFiberIndex.RemoveData(freeAt, 1);
    else
        m_cFiberDataList.Add(new FiberDataStruct);
    FiberDataStruct* data = m_cFiberDataList[slot];
    data->pFiber = pFiber;
    data->hFiber = context;
    data->pUserData = pUserData;
    data->nWakeTimeMs = 0;
    data->bRun = 1;
    m_hFiberDataMux.Unlock();
    return slot;
}

void CFiberBindThread::My_SleepFiber(int nSleepMs, int nFiberIndex) {
    {
        CAutoLock<CMyCriticalSection> guard(&m_hFiberDataMux);
        m_nNextSwitchFiber = -1;
        FiberDataStruct* data = m_cFiberDataList[nFiberIndex];
        if (!data->hFiber) {
            guard.Unlock();
            MY_ASSERT(false, "My_SleepFiber for a slot without fiber");
        }
        data->nWakeTimeMs = m_nCurTimeMs + (nSleepMs > 0 ? nSleepMs : 0);
    }
    YieldToScheduler();
}

int CFiberBindThread::CheckTarget(int nTargetFiber, int bNoAssert) {
    int result;
    {
        CAutoLock<CMyCriticalSection> guard(&m_hFiberDataMux);
        FiberDataStruct* data = m_cFiberDataList[nTargetFiber];
        // A slot without fiber is reported as such even when its last fiber
        // had gone to sleep.
        result = !data->hFiber ? 2 : (m_nCurTimeMs < data->nWakeTimeMs ? 1 : 0);
        if (result == 0) m_nNextSwitchFiber = nTargetFiber;
    }
    if (result != 0 && !bNoAssert)
        MY_ASSERT(false, AFormat(result == 1 ? "target fiber %d sleeps" : "target slot %d holds no fiber",
                                 nTargetFiber).c_str());
    return result;
}

int CFiberBindThread::SwitchTargetFiber(int nTargetFiber, int bNoAssert) {
    int result = CheckTarget(nTargetFiber, bNoAssert);
    if (result == 0) YieldToScheduler();
    return result;
}

int CFiberBindThread::SetNextSwitchFiberAfterFIberExist(int nTargetFiber, int bNoAssert) {
    return CheckTarget(nTargetFiber, bNoAssert);
}

void CFiberBindThread::WakeFiber(int nFiberIndex) {
    CAutoLock<CMyCriticalSection> guard(&m_hFiberDataMux);
    if (nFiberIndex < 0 || nFiberIndex >= m_cFiberDataList.GetSize()) return;
    FiberDataStruct* data = m_cFiberDataList[nFiberIndex];
    if (data && data->hFiber && data->nWakeTimeMs > m_nCurTimeMs) data->nWakeTimeMs = m_nCurTimeMs;
}

void CFiberBindThread::SetPause(int bPause, int nNextFiber) {
    m_hFiberDataMux.Lock();
    m_bPauseRequest = bPause;
    if (bPause) {
        m_bPaused = 0;
        while (!m_bPaused && beThreadInfactRun() && !CheckBeThreadTerminateInDllRelease()) {
            m_hFiberDataMux.Unlock();
            My_Sleep(1);
            m_hFiberDataMux.Lock();
        }
    } else {
        m_nNextSwitchFiber = nNextFiber;
    }
    m_hFiberDataMux.Unlock();
}

int CFiberBindThread::beFiberClose(int nFiberIndex) {
    CAutoLock<CMyCriticalSection> guard(&m_hFiberDataMux);
    return m_cFiberDataList[nFiberIndex]->bRun == 0 ? 1 : 0;
}

int CFiberBindThread::beFiberInfactRun(int nFiberIndex) {
    CAutoLock<CMyCriticalSection> guard(&m_hFiberDataMux);
    return m_cFiberDataList[nFiberIndex]->hFiber ? 1 : 0;
}

void CFiberBindThread::CloseFiber(int nFiberIndex) {
    CAutoLock<CMyCriticalSection> guard(&m_hFiberDataMux);
    __atomic_store_n(&m_cFiberDataList[nFiberIndex]->bRun, 0, __ATOMIC_RELEASE);
}
