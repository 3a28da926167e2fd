// The fiber scheduler thread; see fiberbindthread.h.
#include "basekit/threads/fiberbindthread.h"

#include "basekit/threads/basebindfiber.h"

#include <boost/context/fiber.hpp>
#include <boost/context/stack_context.hpp>
#include <boost/version.hpp>

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <exception>
#include <utility>
#include <memory>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

#include "basekit/hooks/systemhooks.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "platform/win/msgbox.h"
#include "platform/win/wprintf.h"

namespace ctx = boost::context;

namespace {
// A switch from fiber to fiber without Boost.Context's jump (x86-64). Its
// jump saves the registers on the stack it leaves, loads them from the one it
// enters and goes on with an indirect jump to the return address stored
// there: the return address that its call pushed on the processor's return
// predictor is never taken off, so every later return of the fiber it
// entered is predicted from an entry of the other fiber and goes wrong (with
// two fibers that switch to each other, three such misses per round trip
// cost more than the rest of it). This one keeps the same saved layout
// (floating-point control words, the six callee-saved registers, the return
// address), so a context either one left is entered by the other, and it
// ends with a return: the pushed entry is taken off, and as fibers switch
// from the one place (SwitchToFiber), it even names the right place. It
// hands over what Boost's does: the context left (rax) and the data word
// (rdx; rdi for a context entered the first time). Not in a build for
// shadow stacks (a return to another stack's address is refused there).
// The saved layout is that of the Boost.Context release we build against
// (1.74, checked against its jump_fcontext); later releases changed it (a
// stack-protector slot), so any other release keeps Boost's own jump.
#if defined(__x86_64__) && defined(__linux__) && !(defined(__CET__) && (__CET__ & 2)) && BOOST_VERSION == 107400
#define ZR_FIBER_OWN_JUMP 1
extern "C" ctx::detail::transfer_t zr_fiber_jump(ctx::detail::fcontext_t to, void* data);
asm(R"(
    .pushsection .text
    .p2align 4
    .globl zr_fiber_jump
    .hidden zr_fiber_jump
    .type zr_fiber_jump, @function
zr_fiber_jump:
    leaq -0x38(%rsp), %rsp
    stmxcsr (%rsp)
    fnstcw 0x4(%rsp)
    movq %r12, 0x8(%rsp)
    movq %r13, 0x10(%rsp)
    movq %r14, 0x18(%rsp)
    movq %r15, 0x20(%rsp)
    movq %rbx, 0x28(%rsp)
    movq %rbp, 0x30(%rsp)
    movq %rsp, %rax
    movq %rdi, %rsp
    ldmxcsr (%rsp)
    fldcw 0x4(%rsp)
    movq 0x8(%rsp), %r12
    movq 0x10(%rsp), %r13
    movq 0x18(%rsp), %r14
    movq 0x20(%rsp), %r15
    movq 0x28(%rsp), %rbx
    movq 0x30(%rsp), %rbp
    leaq 0x38(%rsp), %rsp
    movq %rsi, %rdx
    movq %rax, %rdi
    ret
    .size zr_fiber_jump, .-zr_fiber_jump
    .popsection
)");
// The context a ctx::fiber holds (its one member, private): named through an
// explicit instantiation, which may name private members.
using FiberContextMember = ctx::detail::fcontext_t ctx::fiber::*;
FiberContextMember FiberContextOf();
template <FiberContextMember M>
struct FiberContextAccess {
    friend FiberContextMember FiberContextOf() { return M; }
};
template struct FiberContextAccess<&ctx::fiber::fctx_>;
#endif

// Resumes target (emptied) and returns the context that resumes this side.
inline ctx::fiber JumpToFiber(ctx::fiber& target) {
#if defined(ZR_FIBER_OWN_JUMP)
    ctx::detail::fcontext_t& to = target.*FiberContextOf();
    const ctx::detail::transfer_t back = zr_fiber_jump(std::exchange(to, nullptr), nullptr);
    ctx::fiber from;
    from.*FiberContextOf() = back.fctx;
    return from;
#else
    return std::move(target).resume();
#endif
}

// The start record of the fiber running on this thread (initial-exec: the
// library is loaded with the program, so no look-up call per access).
__attribute__((tls_model("initial-exec"))) thread_local CFiberBindThread::FiberStartParam* t_runningFiber = nullptr;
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

// The address sanitizer's view: it keeps the bounds of the stack the thread
// runs on, and its no-return handler (an exception thrown, a failed check)
// clears the shadow of that stack up to the current frame. Run on a fiber's
// stack with the thread's bounds, it finds a frame outside the stack it knows
// and reports false overflows. So every switch is bracketed: the side that
// leaves says where it goes (start), the side that arrives takes over the
// bounds (finish) and learns where it came from. A fiber that ends says so
// (no fake stack to keep). Fibers switch to each other directly too, so each
// side names its target's stack, the scheduler's included (learned when the
// scheduler first switches to a fiber). Boost's first trip into a new fiber (its entry runs
// up to its first stop, no code of ours and no throw) cannot be bracketed
// from inside, and nothing there asks the sanitizer for bounds; the maker
// brackets it from outside (AsanFirstTrip), so that the entry's frame lies on
// the fiber's stack and not on the maker's fake stack (the check of stack use
// after return), where the fiber's end wrote its result after the maker's
// later calls, or its end, had freed that frame.
#if defined(__SANITIZE_ADDRESS__)
void AsanStartSwitch(void** fakeStackSave, const void* bottom, std::size_t size) {
    __sanitizer_start_switch_fiber(fakeStackSave, bottom, size);
}
void AsanFinishSwitch(void* fakeStackSave, const void** bottomOld, std::size_t* sizeOld) {
    __sanitizer_finish_switch_fiber(fakeStackSave, bottomOld, sizeOld);
}
void AsanUnpoison(const void* begin, std::size_t size) { __asan_unpoison_memory_region(begin, size); }
#else
inline void AsanStartSwitch(void**, const void*, std::size_t) {}
inline void AsanFinishSwitch(void*, const void**, std::size_t*) {}
inline void AsanUnpoison(const void*, std::size_t) {}
#endif

// Brackets the making of a fiber: while a switch is under way the sanitizer
// gives no fake frames, and its end gives the maker back its fake stack and
// the bounds of its own stack, unchanged.
class AsanFirstTrip {
public:
    AsanFirstTrip() { AsanStartSwitch(&m_pFakeStack, nullptr, 0); }
    ~AsanFirstTrip() {
        const void* bottom = nullptr;
        std::size_t size = 0;
        AsanFinishSwitch(m_pFakeStack, &bottom, &size);
        void* fakeStack = nullptr;
        AsanStartSwitch(&fakeStack, bottom, size);
        AsanFinishSwitch(fakeStack, nullptr, nullptr);
    }
    AsanFirstTrip(const AsanFirstTrip&) = delete;
    AsanFirstTrip& operator=(const AsanFirstTrip&) = delete;

private:
    void* m_pFakeStack = nullptr;
};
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

    // The brackets of a discarded fiber's one trip (the resumer is whoever
    // frees it, on any thread). Switches to the fiber until it returns.
    void Resume() {
        void* fakeStack = nullptr;
        AsanStartSwitch(&fakeStack, m_pStackBottom, m_nStackSize);
        m_fiber = std::move(m_fiber).resume();
        AsanFinishSwitch(fakeStack, nullptr, nullptr);
    }
    // Control has arrived on the discarded fiber, which returns at once.
    void Arrived() { AsanFinishSwitch(m_pFakeStack, &m_pCallerBottom, &m_nCallerSize); }
    void Leaving() { AsanStartSwitch(nullptr, m_pCallerBottom, m_nCallerSize); }

    ctx::fiber m_fiber;
    FiberStartParam* m_pStart = nullptr;
    void* m_pTsanFiber = nullptr;  // the sanitizer's fiber (thread-sanitizer builds only)
    bool m_bDiscard = false;       // resumed only to be freed: return at once
    // Address-sanitizer bookkeeping: the fiber's stack, the stack that
    // resumed a discarded fiber and the fiber's fake stack while it is suspended.
    const void* m_pStackBottom = nullptr;
    std::size_t m_nStackSize = 0;
    const void* m_pCallerBottom = nullptr;
    std::size_t m_nCallerSize = 0;
    void* m_pFakeStack = nullptr;
};

namespace {
// The inaccessible region below every fiber's stack. A frame is entered by
// moving the stack pointer down by its whole size, and this compiler adds no
// probes of the pages in between: a frame larger than a single guard page
// (a 64 KiB buffer, say) near the end of the stack would step over it and
// write silently into the mapping below, often the stack of the fiber made
// next. Frames smaller than this region fault on it instead. It is address
// space only: never accessible, it takes no memory.
constexpr std::size_t kFiberGuardBytes = 1024 * 1024;

// The fiber's stack allocator; it tells the context where the stack lies.
// One mapping: the guard region at its low end, the stack above it.
class CRecordedStack {
public:
    CRecordedStack(std::size_t size, const void** bottom, std::size_t* recordedSize)
        : m_nSize(size), m_pBottom(bottom), m_pSize(recordedSize) {}
    ctx::stack_context allocate() {
        const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        const std::size_t usable = (m_nSize + page - 1) / page * page;
        const std::size_t guard = (kFiberGuardBytes + page - 1) / page * page;
        void* base = ::mmap(nullptr, guard + usable, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                            -1, 0);
        if (base == MAP_FAILED) throw std::bad_alloc();
        char* const stack = static_cast<char*>(base) + guard;
        if (::mprotect(stack, usable, PROT_READ | PROT_WRITE) != 0) {
            ::munmap(base, guard + usable);
            throw std::bad_alloc();
        }
        ctx::stack_context sctx;
        sctx.size = guard + usable;  // the whole mapping, as deallocate takes it back
        sctx.sp = stack + usable;    // the stack grows down from sp
        *m_pBottom = stack;
        *m_pSize = usable;
        return sctx;
    }
    // Every fiber leaves poisoned redzones at the top of its stack: Boost's
    // entry frame never returns (it leaves by a jump that frees the stack),
    // so its epilogue never clears them. The address sanitizer of this
    // compiler keeps a range's shadow when the range is unmapped, and memory
    // mapped there later (a shared-memory ring, say) was then taken for a
    // stack frame: valid copies into it were reported as stack-buffer
    // underflows. The whole mapping, guard region included, is cleared first.
    void deallocate(ctx::stack_context& sctx) noexcept {
        char* const base = static_cast<char*>(sctx.sp) - sctx.size;
        AsanUnpoison(base, sctx.size);
        ::munmap(base, sctx.size);
    }

private:
    std::size_t m_nSize;
    const void** m_pBottom;
    std::size_t* m_pSize;
};
// Whether the time-stamp counter runs at one rate in every power state
// (invariant), so that it can tell when the clock's millisecond may have changed.
bool InvariantTsc() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(0x80000000u, &a, &b, &c, &d) || a < 0x80000007u) return false;
    if (!__get_cpuid(0x80000007u, &a, &b, &c, &d)) return false;
    return (d & (1u << 8)) != 0;
#else
    return false;
#endif
}
unsigned long long ReadTsc() {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return 0;
#endif
}
const bool g_bInvariantTsc = InvariantTsc();
// The last rate measured by any scheduler (time-stamp counts per counter
// tick, lowered), so that a new scheduler starts with one.
std::atomic<double> g_dTscPerTick{0};
}  // namespace

CFiberBindThread::CFiberBindThread() = default;

CFiberBindThread::~CFiberBindThread() {
    ReleaseSubClass_CBaseBindThread();
    for (int i = 0; i < m_cFiberDataList.GetSize(); ++i) delete m_cFiberDataList[i];
}

void CFiberBindThread::SetClockSource(ClockSource source, void* context) {
    CAutoLock<CMyLeanPiLock> guard(&m_hFiberDataMux);
    m_pClock = source;
    m_pClockContext = context;
}

// The scheduler reads the clock at the end of every pass that ran a fiber,
// which with one busy fiber is every yield, and a clock read costs more than
// the rest of the turn. The millisecond it returns can only change at the
// next whole millisecond of the counter, so each real read also works out
// the time-stamp count before which that cannot have happened (from a rate
// measured against the counter and lowered by 1 %, so it errs early), and
// reads before it return the same millisecond without the clock. A count
// that went backwards, an uncalibrated rate or a stepped test clock always
// read the clock. Only the scheduler's thread calls this. The check against
// the count is inlined into the turn; the real read is not.
__int64 CFiberBindThread::ReadClock() {
    if (!m_pClock && g_bInvariantTsc) {
        const unsigned long long tsc = ReadTsc();
        if (tsc < m_nTscValidUntil && tsc >= m_nTscLast) [[likely]] {
            m_nTscLast = tsc;
            return m_nClockMs;
        }
        return ReadClockSlow(tsc);
    }
    return ReadClockSlow(0);
}

__int64 CFiberBindThread::ReadClockSlow(unsigned long long tsc) {
    if (m_pClock) return m_pClock(m_pClockContext);
    if (!g_bInvariantTsc) return m_cTimeBase.GetCurPerformanceTimeFromBeginTimeMs();
    const __int64 ticks = m_cTimeBase.GetCurPerformanceTicksFromBegin();
    const unsigned long long after = ReadTsc();
    m_nClockMs = m_cTimeBase.TicksToMs(ticks);
    m_nTscLast = tsc;
    m_nTscValidUntil = 0;
    // A pair read without an interruption between (a few microseconds at
    // most) measures the rate; a new rate at least 10 ms after the last (the
    // pairs' error is then below 0.1 %).
    constexpr unsigned long long kTightPair = 20000;
    if (after >= tsc && after - tsc < kTightPair) {
        const __int64 frequency = m_cTimeBase.GetFrequency();
        if (m_nCalibTsc == 0 || tsc < m_nCalibTsc || ticks < m_nCalibTicks) {
            // First pair, or the count went backwards: start measuring again.
            m_dTscPerTick = m_nCalibTsc == 0 ? g_dTscPerTick.load(std::memory_order_relaxed) : 0;
            m_nCalibTsc = tsc;
            m_nCalibTicks = ticks;
        } else if (ticks - m_nCalibTicks >= frequency / 100) {
            const double rate = static_cast<double>(tsc - m_nCalibTsc) / static_cast<double>(ticks - m_nCalibTicks);
            m_dTscPerTick = rate > 0 ? rate * 0.99 : 0;
            g_dTscPerTick.store(m_dTscPerTick, std::memory_order_relaxed);
            m_nCalibTsc = tsc;
            m_nCalibTicks = ticks;
        }
    }
    if (m_dTscPerTick > 0 && ticks >= 0) {
        // The first counter value of the next millisecond; one tick less is
        // left, as the counter truncates.
        const __int64 frequency = m_cTimeBase.GetFrequency();
        const __int64 next = ((m_nClockMs + 1) * frequency + 999) / 1000;
        const __int64 left = next - ticks - 1;
        if (left > 0) m_nTscValidUntil = tsc + static_cast<unsigned long long>(static_cast<double>(left) * m_dTscPerTick);
    }
    return m_nClockMs;
}

void CFiberBindThread::Init(int nPriority, int nThreadIndex, const WCHAR* pThreadName) {
    {
        CAutoLock<CMyLeanPiLock> guard(&m_hFiberDataMux);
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
    if (OnOwnThread()) return Tick();
    return __atomic_load_n(&m_nCurTimeMs, __ATOMIC_RELAXED);
}

// The tick after a pass that ran a fiber is the clock at the pass end. With
// the real clock (which never goes back) the read is put off until a
// decision needs it: every decision compares the tick with a wake time
// ("due when tick >= wake"), and a tick not yet brought up to the clock is
// never above it, so when it already shows a fiber due, the clock would
// too. Only when it does not (a sleeper), for a sleep's wake time, and when
// the scheduler has to act is the clock read. A counter read costs about as
// much as the rest of a switch between two fibers, and fibers that switch
// to each other end a pass on every round trip. A stepped test clock (which
// may go back) is read at every pass end as before; so is the real one
// after kMaxStalePasses passes, which bounds how far the tick that other
// threads read (GetCurTimeMs) lags.
void CFiberBindThread::EndPassTick() {
    m_bTickStale = 1;
    if (m_pClock || ++m_nStalePasses >= kMaxStalePasses) Tick();
}

__int64 CFiberBindThread::Tick() {
    if (m_bTickStale) [[unlikely]] {
        __atomic_store_n(&m_nCurTimeMs, ReadClock(), __ATOMIC_RELAXED);
        m_bTickStale = 0;
        m_nStalePasses = 0;
    }
    return m_nCurTimeMs;
}

bool CFiberBindThread::Sleeps(__int64 nWakeTimeMs) { return m_nCurTimeMs < nWakeTimeMs && Tick() < nWakeTimeMs; }

int CFiberBindThread::IsPaused() { return __atomic_load_n(&m_bPaused, __ATOMIC_RELAXED); }

int CFiberBindThread::GetFiberTableSize() {
    CAutoLock<CMyLeanPiLock> guard(&m_hFiberDataMux);
    return m_cFiberDataList.GetSize();
}

void CFiberBindThread::User_InitRun(void*) {
    MY_ASSERT(m_pMainFiber == nullptr, "a fiber thread runs its scheduler once");
    ctx::fiber mainContext;  // filled by each fiber when it hands control back
    m_pMainFiber = &mainContext;
    m_pSchedulerTsanFiber = TsanCurrentFiber();
    m_cTimeBase.InitBeginTime(0);
    m_nTscValidUntil = 0;
    // The table lock is held between fibers and let go before every fiber
    // runs and while the scheduler sleeps.
    m_hFiberDataMux.Lock();
    __atomic_store_n(&m_nCurTimeMs, 0, __ATOMIC_RELAXED);
    m_bTickStale = 0;
    m_nStalePasses = 0;
    m_bInPass = 0;

    for (;;) {
        const int slot = NextTurn();
        if (slot < 0) Tick();  // the scheduler acts on (and others see) the clock's tick
        if (slot >= 0) {
            CFiberContext* context = m_cView[slot].pContext;
            m_hFiberDataMux.Unlock();

            m_pSwitchFrom = nullptr;
            m_pRunning = context;
            t_runningFiber = context->m_pStart;
            TsanSwitchTo(context->m_pTsanFiber);
            void* fakeStack = nullptr;
            AsanStartSwitch(&fakeStack, context->m_pStackBottom, context->m_nStackSize);
            ctx::fiber back = std::move(context->m_fiber).resume();
            AsanFinishSwitch(fakeStack, nullptr, nullptr);
            // Back from the fiber that ran last (fibers switch to each other),
            // which announced its switch itself unless it ended (see AddFiber).
            if (m_bCurFiberExit) TsanSwitchTo(m_pSchedulerTsanFiber);
            CFiberContext* last = m_pSwitchFrom;
            last->m_fiber = std::move(back);  // empty when it ended
            t_runningFiber = nullptr;
            m_pRunning = nullptr;

            m_hFiberDataMux.Lock();
            if (m_bCurFiberExit) {
                delete last;  // its stack was released when the fiber returned
                m_cFiberDataList[m_nCurRunFiberIndex]->hFiber = nullptr;
                m_cView[m_nCurRunFiberIndex].pContext = nullptr;
                m_cFreeFiberIndex.Add(m_nCurRunFiberIndex);
            }
            continue;
        }
        if (slot == kTurnPause) {
            __atomic_store_n(&m_bPaused, 1, __ATOMIC_RELAXED);
            m_hFiberDataMux.Unlock();
            My_Sleep(1);
            m_hFiberDataMux.Lock();
            continue;
        }
        if (slot == kTurnNoFiber) {
            m_hFiberDataMux.Unlock();
            MY_ASSERT(false, "the next fiber chosen holds no fiber");
        }
        if (slot == kTurnClose) break;
        // kTurnIdle: nothing was due in the pass: the tick advances by 1 and
        // the scheduler waits for the clock to reach it.
        const __int64 tick = m_nCurTimeMs + 1;
        __atomic_store_n(&m_nCurTimeMs, tick, __ATOMIC_RELAXED);
        m_hFiberDataMux.Unlock();
        __int64 now = ReadClock();
        while (now < tick && !beThreadClose()) {
            My_Sleep(1);
            now = ReadClock();
        }
        m_hFiberDataMux.Lock();
        if (now - tick > 1000) __atomic_store_n(&m_nCurTimeMs, now - 1000, __ATOMIC_RELAXED);
        m_bInPass = 0;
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

// A pass visits the slots that existed when it began, in order. A visit runs
// the slot's fiber when it holds one that is due, else counts as skipped. A
// chosen next fiber (SwitchTargetFiber, a resume) runs out of turn; the slot
// due next is visited after it, unless the chosen fiber is that slot.
int CFiberBindThread::NextTurn() {
    TakeChanges();
    return NextTurnTaken();
}

int CFiberBindThread::NextTurnTaken() {
    // The view does not change in the step (only TakeChanges grows it).
    SlotView* const views = m_cView.GetData();
    const int size = m_cView.GetSize();
    for (;;) {
        if (!m_bInPass) {
            if (beThreadClose()) return kTurnClose;
            m_nPassSize = size;
            if (m_nPassSize == 0) __atomic_store_n(&m_bPaused, 1, __ATOMIC_RELAXED);
            m_nPassNext = 0;
            m_nPassVisits = 0;
            m_nPassSkipped = 0;
            m_bInPass = 1;
        }
        if (m_nPassNext >= m_nPassSize) {
            if (m_nPassVisits == m_nPassSkipped) return kTurnIdle;
            EndPassTick();  // a fiber ran: the tick jumps to the clock
            m_bInPass = 0;
            continue;
        }
        if (m_bPauseSeen) return kTurnPause;
        const int chosen = m_nNextSwitchFiber;
        if (chosen != -1) {
            // A chosen slot outside the table raises the array's report.
            if (static_cast<unsigned>(chosen) >= static_cast<unsigned>(size)) (void)m_cView[chosen];
            if (!views[chosen].pContext) return kTurnNoFiber;
        }
        if (__atomic_load_n(&m_bPaused, __ATOMIC_RELAXED)) __atomic_store_n(&m_bPaused, 0, __ATOMIC_RELAXED);
        ++m_nPassVisits;
        int slot;
        if (chosen == -1) {
            slot = m_nPassNext++;
            const SlotView& view = views[slot];
            if (!view.pContext || Sleeps(view.nWakeTimeMs)) {
                ++m_nPassSkipped;
                continue;
            }
        } else {
            slot = chosen;
            if (slot == m_nPassNext) ++m_nPassNext;
            m_nNextSwitchFiber = -1;
        }
        SlotView& view = views[slot];
        // A wake time far behind is brought up (a tick not yet read can only
        // be below the clock; with the real clock this changes no decision).
        if (m_nCurTimeMs - view.nWakeTimeMs > 1000) view.nWakeTimeMs = m_nCurTimeMs;
        m_nCurRunFiberIndex = slot;
        m_bCurFiberExit = 0;
        return slot;
    }
}

void CFiberBindThread::EndTurn() {
    TakeChanges();
    EndTurnTaken();
}

void CFiberBindThread::EndTurnTaken() {
    const int slot = NextTurnTaken();
    if (slot < 0) {
        YieldToScheduler();
        return;
    }
    CFiberContext* next = m_cView.GetData()[slot].pContext;
    if (next != m_pRunning) SwitchToFiber(next);  // else the caller's own turn again
}

// Other threads change the shared table under the lock and then set
// m_bChanged (still under the lock). The fiber thread reads the flag once per
// turn; only when it is set does it take the lock and bring its view up to
// date. A change thus takes effect at the fiber thread's next turn, as if it
// had been made just before it.
void CFiberBindThread::TakeChanges() {
    if (!__atomic_load_n(&m_bChanged, __ATOMIC_ACQUIRE)) return;
    m_hFiberDataMux.Lock();  // recursive: the scheduler's loop holds it already
    ApplyChanges();
    m_hFiberDataMux.Unlock();
}

void CFiberBindThread::ApplyChanges() {
    __atomic_store_n(&m_bChanged, 0, __ATOMIC_RELAXED);
    if (m_bPriorityRequest) {
        m_bPriorityRequest = 0;
        ApplyRequestedPriority();
    }
    m_bPauseSeen = m_bPauseRequest;
    if (m_bNextRequest) {
        m_nNextSwitchFiber = m_nNextRequest;
        m_bNextRequest = 0;
    }
    while (m_cView.GetSize() < m_cFiberDataList.GetSize()) m_cView.Add(SlotView());
    for (int i = 0; i < m_cFiberDataList.GetSize(); ++i) {
        FiberDataStruct* data = m_cFiberDataList[i];
        SlotView& view = m_cView[i];
        if (view.nAddCount != data->nAddCount) {  // a new fiber in the slot: due at once
            view.nAddCount = data->nAddCount;
            view.pContext = static_cast<CFiberContext*>(data->hFiber);
            view.nWakeTimeMs = 0;
        }
        if (data->bWakeRequest) {
            data->bWakeRequest = 0;
            if (view.pContext && view.nWakeTimeMs > Tick()) view.nWakeTimeMs = m_nCurTimeMs;
        }
    }
}

bool CFiberBindThread::OnOwnThread() const { return t_runningFiber && t_runningFiber->pOwner == this; }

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

void CFiberBindThread::SwitchToFiber(CFiberContext* target) {
    CFiberContext* self = m_pRunning;
    m_pSwitchFrom = self;
    m_pRunning = target;
    t_runningFiber = target->m_pStart;
    TsanSwitchTo(target->m_pTsanFiber);
    AsanStartSwitch(&self->m_pFakeStack, target->m_pStackBottom, target->m_nStackSize);
    ctx::fiber from = JumpToFiber(target->m_fiber);
    ArriveOnFiber(self, &from);
}

void CFiberBindThread::YieldToScheduler() {
    CFiberContext* self = m_pRunning;
    m_pSwitchFrom = self;
    TsanSwitchTo(m_pSchedulerTsanFiber);
    AsanStartSwitch(&self->m_pFakeStack, m_pSchedulerStackBottom, m_nSchedulerStackSize);
    auto* main = static_cast<ctx::fiber*>(m_pMainFiber);
    ctx::fiber from = std::move(*main).resume();
    ArriveOnFiber(self, &from);
}

// On a fiber that control has just reached: the context it came from is kept
// where that side resumes from (the scheduler's, or the fiber's own record).
void CFiberBindThread::ArriveOnFiber(CFiberContext* self, void* from) {
    const void* bottom = nullptr;
    std::size_t size = 0;
    AsanFinishSwitch(self->m_pFakeStack, &bottom, &size);
    auto& source = *static_cast<ctx::fiber*>(from);
    if (m_pSwitchFrom) {
        m_pSwitchFrom->m_fiber = std::move(source);
    } else {
        *static_cast<ctx::fiber*>(m_pMainFiber) = std::move(source);
        m_pSchedulerStackBottom = bottom;
        m_nSchedulerStackSize = size;
    }
    m_pRunning = self;
    t_runningFiber = self->m_pStart;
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
        AsanFirstTrip firstTrip;
        // When the body returns, the code that ends the fiber (epilogues on
        // its stack, then freeing the stack) still counts as the fiber's: the
        // scheduler announces the switch back once control has arrived.
        context->m_fiber = ctx::fiber(std::allocator_arg, stack, [this, context, start](ctx::fiber&& from) {
            if (context->m_bDiscard) {
                context->Arrived();
                context->Leaving();
                return std::move(from);
            }
            ArriveOnFiber(context, &from);
            try {
                RunFiber(start);
            } catch (const ctx::detail::forced_unwind&) {
                throw;  // the fiber is being destroyed: let Boost.Context unwind it
            } catch (...) {
                // Never unwind across the switch: the crash handler reports
                // the exception that is current here and ends the process.
                std::terminate();
            }
            // An ended fiber always returns to the scheduler, which frees it.
            m_pSwitchFrom = context;
            AsanStartSwitch(nullptr, m_pSchedulerStackBottom, m_nSchedulerStackSize);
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
    data->bRun = 1;
    ++data->nAddCount;
    __atomic_store_n(&m_bChanged, 1, __ATOMIC_RELEASE);
    m_hFiberDataMux.Unlock();
    return slot;
}

void CFiberBindThread::My_SleepFiber(int nSleepMs, int nFiberIndex) { SleepTurn(nSleepMs, nFiberIndex); }

int CFiberBindThread::SwitchTargetFiber(int nTargetFiber, int bNoAssert) { return SwitchTurn(nTargetFiber, bNoAssert); }

// The fiber's own calls, defined here so that the whole turn is inlined into
// them: a switch returns through one frame of ours.
void CBaseBindFiber::FiberMy_Sleep(int nSleepMs) {
    MY_ASSERT(m_pThread != nullptr, "FiberMy_Sleep on a fiber never begun");
    m_pThread->SleepTurn(nSleepMs, m_nFiberIndex);
}

int CBaseBindFiber::SwitchToTargetFiber(int nTargetFiber, int bNoAssert) {
    MY_ASSERT(m_pThread != nullptr, "SwitchToTargetFiber on a fiber never begun");
    return m_pThread->SwitchTurn(nTargetFiber, bNoAssert);
}

void CFiberBindThread::SleepTurn(int nSleepMs, int nFiberIndex) {
    MY_ASSERT(OnOwnThread(), "My_SleepFiber off a fiber of its thread");
    m_nNextSwitchFiber = -1;
    SlotView& view = m_cView[nFiberIndex];
    MY_ASSERT(view.pContext != nullptr, "My_SleepFiber for a slot without fiber");
    // A sleep of 0 is due at any later tick, so the tick not yet read serves.
    view.nWakeTimeMs = nSleepMs > 0 ? Tick() + nSleepMs : m_nCurTimeMs;
    EndTurn();
}

int CFiberBindThread::CheckTarget(int nTargetFiber, int bNoAssert) {
    TakeChanges();
    const SlotView& view = m_cView[nTargetFiber];
    // A slot without fiber is reported as such even when its last fiber
    // had gone to sleep.
    const int result = !view.pContext ? 2 : (Sleeps(view.nWakeTimeMs) ? 1 : 0);
    if (result == 0) {
        m_nNextSwitchFiber = nTargetFiber;
        return 0;
    }
    if (!bNoAssert)
        MY_ASSERT(false, AFormat(result == 1 ? "target fiber %d sleeps" : "target slot %d holds no fiber",
                                 nTargetFiber).c_str());
    return result;
}

int CFiberBindThread::SwitchTurn(int nTargetFiber, int bNoAssert) {
    MY_ASSERT(OnOwnThread(), "SwitchTargetFiber off a fiber of its thread");
    const int result = CheckTarget(nTargetFiber, bNoAssert);  // takes the changes over
    if (result == 0) EndTurnTaken();
    return result;
}

int CFiberBindThread::SetNextSwitchFiberAfterFIberExist(int nTargetFiber, int bNoAssert) {
    MY_ASSERT(OnOwnThread(), "SetNextSwitchFiberAfterFIberExist off a fiber of its thread");
    return CheckTarget(nTargetFiber, bNoAssert);
}

void CFiberBindThread::WakeFiber(int nFiberIndex) {
    if (OnOwnThread()) {  // the fiber thread's own view: no lock
        TakeChanges();
        if (nFiberIndex < 0 || nFiberIndex >= m_cView.GetSize()) return;
        SlotView& view = m_cView[nFiberIndex];
        if (view.pContext && view.nWakeTimeMs > Tick()) view.nWakeTimeMs = m_nCurTimeMs;
        return;
    }
    CAutoLock<CMyLeanPiLock> guard(&m_hFiberDataMux);
    if (nFiberIndex < 0 || nFiberIndex >= m_cFiberDataList.GetSize()) return;
    m_cFiberDataList[nFiberIndex]->bWakeRequest = 1;
    __atomic_store_n(&m_bChanged, 1, __ATOMIC_RELEASE);
}

void CFiberBindThread::OnPriorityRequested() {
    CAutoLock<CMyLeanPiLock> guard(&m_hFiberDataMux);
    m_bPriorityRequest = 1;
    __atomic_store_n(&m_bChanged, 1, __ATOMIC_RELEASE);
}

void CFiberBindThread::SetPause(int bPause, int nNextFiber) {
    m_hFiberDataMux.Lock();
    m_bPauseRequest = bPause;
    if (bPause) {
        __atomic_store_n(&m_bPaused, 0, __ATOMIC_RELAXED);
    } else {
        m_bNextRequest = 1;
        m_nNextRequest = nNextFiber;
    }
    __atomic_store_n(&m_bChanged, 1, __ATOMIC_RELEASE);
    if (bPause) {
        while (!__atomic_load_n(&m_bPaused, __ATOMIC_RELAXED) && beThreadInfactRun() &&
               !CheckBeThreadTerminateInDllRelease()) {
            m_hFiberDataMux.Unlock();
            My_Sleep(1);
            m_hFiberDataMux.Lock();
        }
    }
    m_hFiberDataMux.Unlock();
}

int CFiberBindThread::beFiberClose(int nFiberIndex) {
    CAutoLock<CMyLeanPiLock> guard(&m_hFiberDataMux);
    return m_cFiberDataList[nFiberIndex]->bRun == 0 ? 1 : 0;
}

int CFiberBindThread::beFiberInfactRun(int nFiberIndex) {
    CAutoLock<CMyLeanPiLock> guard(&m_hFiberDataMux);
    return m_cFiberDataList[nFiberIndex]->hFiber ? 1 : 0;
}

int CFiberBindThread::beFiberOf(int nFiberIndex, const ICBaseBindFiber* pFiber) {
    CAutoLock<CMyLeanPiLock> guard(&m_hFiberDataMux);
    const FiberDataStruct* data = m_cFiberDataList[nFiberIndex];
    return data->hFiber && data->pFiber == pFiber ? 1 : 0;
}

void CFiberBindThread::CloseFiber(int nFiberIndex) {
    CAutoLock<CMyLeanPiLock> guard(&m_hFiberDataMux);
    __atomic_store_n(&m_cFiberDataList[nFiberIndex]->bRun, 0, __ATOMIC_RELEASE);
}
