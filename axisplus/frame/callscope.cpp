#include "axisplus/frame/callscope.h"

#include <linux/membarrier.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <exception>

#include "axisplus/frame/calinterfacetime.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/controller_stack.h"
#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "basekit/threads/forkgeneration.h"
#include "basekit/locks/mycriticalsection.h"

std::atomic<ZR_VovoziVuzodoverExtend_Client_Internal*> g_pZRExtendEngine{nullptr};

namespace zr_callscope_detail {
__thread CScopeSlot* t_pScopeSlot __attribute__((tls_model("initial-exec"))) = nullptr;
std::atomic<bool> g_bScopeClosing{false};
std::atomic<bool> g_bScopeFence{true};  // until the barrier is chosen
std::atomic<ZR_VovoziVuzodoverExtend_Client_Internal*> g_pScopeGate{nullptr};
}  // namespace zr_callscope_detail

using namespace zr_callscope_detail;

namespace {

// How Release_Engine makes every thread's count visible to its look and the
// flag visible to every opening scope (a store-then-load on both sides).
enum class Barrier : int {
    Fence,           // both sides use a full fence (the scope's cost rises)
    ProcessPrivate,  // membarrier on the process's running threads; scopes need none
    Global,          // membarrier on every CPU (slower; no registration needed)
};
std::atomic<int> g_nBarrier{static_cast<int>(Barrier::Fence)};

Barrier ChooseBarrier() {
    const long cmds = syscall(__NR_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
    if (cmds < 0) return Barrier::Fence;
    if ((cmds & MEMBARRIER_CMD_PRIVATE_EXPEDITED) &&
        syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0)
        return Barrier::ProcessPrivate;
    if (cmds & MEMBARRIER_CMD_GLOBAL) return Barrier::Global;
    return Barrier::Fence;
}

// Release_Engine's side: between setting the flag and reading the counts.
void HeavyBarrier() {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    switch (static_cast<Barrier>(g_nBarrier.load(std::memory_order_relaxed))) {
    case Barrier::Fence:
        return;
    case Barrier::ProcessPrivate:
        if (syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0) return;
        [[fallthrough]];  // should it fail, the global command serves as well
    case Barrier::Global:
        MY_ASSERT(syscall(__NR_membarrier, MEMBARRIER_CMD_GLOBAL, 0, 0) == 0,
                  u"Release_Engine: the memory barrier across the process's threads failed");
        return;
    }
}

// Under the call-scope lock, Release_Engine not at work: the gate opens on
// the engine, if any, where the barrier lets scopes open without a fence.
void OpenScopeGate() {
    if (!g_bScopeFence.load(std::memory_order_relaxed))
        g_pScopeGate.store(g_pZRExtendEngine.load(std::memory_order_relaxed), std::memory_order_release);
}

// A thread ends: its slot goes back for reuse. A count above zero (a thread
// that ended inside a scope) keeps the slot, as an entry left behind would.
void GiveSlotBack(void* p) {
    CScopeSlot* slot = static_cast<CScopeSlot*>(p);
    t_pScopeSlot = nullptr;
    if (slot->Count(std::memory_order_relaxed) == 0) slot->taken.store(false, std::memory_order_release);
}

// The process-wide state of the call scopes: built on first use (the engine's
// code registers itself while the library loads, possibly before other
// statics of the library are built), destroyed at unload or process end.
struct CScopeState {
    CMyCriticalSection lock;
    CScopeSlot* slots = nullptr;  // every slot, taken or free
    pthread_key_t slotKey{};      // gives a thread's slot back when it ends
    bool hasKey = false;
    const int forkGeneration = ZR_ForkGeneration();  // of the process that built the state
    ZR_ExtendEngineCreate create = nullptr;
    ZR_ExtendEngineDelete destroy = nullptr;

    // The table of the register stacks and the default AxisLink port are
    // built first, so they are destroyed after this state: workers that the
    // engine's deletion below lets end release their stacks into the table,
    // and each pass until then calls the port (a port destroyed before them
    // would be called after its end).
    CScopeState() {
        ZR_Controller_Stack::BuildOwnerTable();
        AxisLinkPort();
        hasKey = pthread_key_create(&slotKey, &GiveSlotBack) == 0;
        const Barrier barrier = ChooseBarrier();
        g_nBarrier.store(static_cast<int>(barrier));
        g_bScopeFence.store(barrier == Barrier::Fence);
    }

    // At unload or process end the engine's workers must not run on in
    // unmapped code or against destroyed statics: an engine that no scope
    // uses is deleted (its destructor stops its workers). With a scope still
    // open it is left alone, and one trace line says so.
    //
    // In a child made by fork() the workers are the parent's threads, which
    // do not exist there, and a lock one of them held at the fork stays
    // held: the child's exit leaves the engine and the state as they are.
    ~CScopeState() {
        if (ZR_ForkGeneration() != forkGeneration) return;
        CAutoLock<CMyCriticalSection> guard(&lock);
        if (hasKey) pthread_key_delete(slotKey);
        const bool idle = OpenCount() == 0;
        ZR_VovoziVuzodoverExtend_Client_Internal* engine = g_pZRExtendEngine.load();
        if (engine && idle && destroy) {
            g_pScopeGate.store(nullptr, std::memory_order_seq_cst);
            destroy(engine);
            g_pZRExtendEngine.store(nullptr);
        } else if (engine) {
            TraceLog2File(__FILE__, __LINE__,
                          "AxisPlus unloads with a call scope still open: the extension engine is left alone");
        }
        if (!idle) return;  // a thread inside a scope still points at its slot
        while (slots) {
            CScopeSlot* next = slots->next;
            delete slots;
            slots = next;
        }
    }

    // Under the lock.
    int OpenCount() const {
        int n = 0;
        for (const CScopeSlot* s = slots; s; s = s->next) n += s->Count(std::memory_order_acquire);
        return n;
    }

    // The calling thread's slot, taken under the lock: a free one or a new one.
    CScopeSlot* TakeSlot() {
        CScopeSlot* slot = slots;
        while (slot && slot->taken.load(std::memory_order_acquire)) slot = slot->next;
        if (!slot) {
            slot = new CScopeSlot;
            slot->next = slots;
            slots = slot;
        }
        slot->taken.store(true, std::memory_order_relaxed);
        if (hasKey) pthread_setspecific(slotKey, slot);
        t_pScopeSlot = slot;
        return slot;
    }
};

CScopeState& State() {
    static CScopeState state;
    return state;
}

}  // namespace

void ZR_RegisterExtendEngine(ZR_ExtendEngineCreate create, ZR_ExtendEngineDelete destroy) {
    CScopeState& st = State();
    CAutoLock<CMyCriticalSection> lock(&st.lock);
    MY_ASSERT(g_pZRExtendEngine.load() == nullptr, u"ZR_RegisterExtendEngine: an engine is live");
    st.create = create;
    st.destroy = destroy;
}

void CLockImpUse::OpenLocked() {
    CScopeState& st = State();
    CAutoLock<CMyCriticalSection> lock(&st.lock);
    CScopeSlot* slot = t_pScopeSlot ? t_pScopeSlot : st.TakeSlot();
    if (g_pZRExtendEngine.load(std::memory_order_relaxed) == nullptr) {
        MY_ASSERT(st.create != nullptr,
                  u"CLockImpUse: no extension engine (ZR_VovoziVuzodoverExtend_Client_Internal) is registered");
        g_pZRExtendEngine.store(st.create());
        OpenScopeGate();
    }
    slot->open.store(slot->open.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void CLockImpUse::CloseWithoutEntry() {
    // A throw while an exception unwinds would end the process. (The scope
    // was not opened on this thread: the count of exceptions in flight when
    // it opened would say nothing about this one.)
    if (std::uncaught_exceptions() > 0) {
        try {
            MY_ASSERT(false);
        } catch (const CMy_Assert_Exception&) {
        }
        return;
    }
    MY_ASSERT(false);
}

int CLockImpUse::GetOpenScopeCount() {
    CScopeState& st = State();
    CAutoLock<CMyCriticalSection> lock(&st.lock);
    return st.OpenCount();
}

void Release_Engine() {
    for (;;) {
        {
            CScopeState& st = State();
            CAutoLock<CMyCriticalSection> lock(&st.lock);
            ZR_VovoziVuzodoverExtend_Client_Internal* engine = g_pZRExtendEngine.load();
            if (!engine) return;
            // Its own scope would keep the count from ever reaching zero.
            MY_ASSERT(!t_pScopeSlot || t_pScopeSlot->Count(std::memory_order_relaxed) == 0,
                      u"Release_Engine: called inside a call scope of the same thread");
            // The gate closes with the flag set, and both go back on every
            // way out (the deleter may throw): the gate opens again on the
            // engine that is left, none after a deletion.
            struct ClosingFlag {
                ClosingFlag() {
                    g_pScopeGate.store(nullptr, std::memory_order_seq_cst);
                    g_bScopeClosing.store(true, std::memory_order_seq_cst);
                }
                ~ClosingFlag() {
                    g_bScopeClosing.store(false, std::memory_order_release);
                    OpenScopeGate();
                }
            } closing;
            HeavyBarrier();
            // With the flag set no scope opens (they wait for the lock), so
            // the counts only fall: scopes in progress get a short while to
            // close, or a steady stream of short calls could keep the count
            // from ever reading zero at the instant it is read.
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
            while (st.OpenCount() != 0 && std::chrono::steady_clock::now() < until) sched_yield();
            if (st.OpenCount() == 0) {
                st.destroy(engine);
                g_pZRExtendEngine.store(nullptr, std::memory_order_release);
                return;
            }
        }
        usleep(1000);
    }
}

void ZR_Extend_Work::Stop_Buffer_Sync() {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Stop_Buffer_Sync", g_fInterfaceTimeThreshold);
    Release_Engine();
}
