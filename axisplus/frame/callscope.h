// The call scope of AxisPlus's exported functions and the lifetime of the
// one extension engine of the process.
//
// An export that works on the engine opens a CLockImpUse on its stack, named
// with the export's name text. The first scope of the process (or the first
// after Stop_Buffer_Sync) builds the engine under the call-scope lock; every
// scope counts itself in its thread's entry of the call registry until it
// closes. Release_Engine, the engine's only deletion path, waits until every
// count is zero and deletes the engine under the lock.
//
// The engine type is declared here only: its code registers how to build and
// delete it (ZR_RegisterExtendEngine) when the library loads. A scope opened
// with no engine registered raises the assertion report.
#pragma once

#include <atomic>

#include "platform/win/wintypes.h"

class ZR_VovoziVuzodoverExtend_Client_Internal;

// Builds a new engine (may throw; nothing is recorded then) and deletes one.
using ZR_ExtendEngineCreate = ZR_VovoziVuzodoverExtend_Client_Internal* (*)();
using ZR_ExtendEngineDelete = void (*)(ZR_VovoziVuzodoverExtend_Client_Internal*);
// Registers the engine's builder and deleter (null, null: none). Changed only
// while there is no engine.
void ZR_RegisterExtendEngine(ZR_ExtendEngineCreate create, ZR_ExtendEngineDelete destroy);

// The one engine; never null while a call scope is open.
extern std::atomic<ZR_VovoziVuzodoverExtend_Client_Internal*> g_pZRExtendEngine;

namespace zr_callscope_detail {

// The registry entry of one thread: the number of its open scopes. Only the
// owning thread writes the count; Release_Engine and the test count read it.
// A slot is taken on the thread's first scope and given back when the thread
// ends, then reused by a later thread.
struct alignas(64) CScopeSlot {
    std::atomic<int> open{0};
    std::atomic<bool> taken{false};
    CScopeSlot* next = nullptr;  // the list of every slot (written under the lock)
};

// The calling thread's slot, null before its first scope. (No thread-local
// object with a destructor lives in the library.)
extern __thread CScopeSlot* t_pScopeSlot;
// Set by Release_Engine while it reads the counts, under the call-scope lock.
extern std::atomic<bool> g_bScopeClosing;
// True where the process has no membarrier: a scope then fences itself.
extern std::atomic<bool> g_bScopeFence;

}  // namespace zr_callscope_detail

class CLockImpUse {
public:
    // Opens a call scope for the calling thread, building the engine when
    // there is none (on this thread, under the lock). When the build throws,
    // nothing is recorded, the pointer stays null and the exception leaves.
    // The name is the export's; nothing reads it back.
    explicit CLockImpUse(const WCHAR* /*name*/) {
        if (!TryOpen()) OpenLocked();
    }
    // Closes one open scope of the calling thread. A thread without one
    // raises the report, except while an exception unwinds on it: the report
    // is then stored and traced, not thrown.
    ~CLockImpUse() noexcept(false) {
        using namespace zr_callscope_detail;
        CScopeSlot* slot = t_pScopeSlot;
        const int n = slot ? slot->open.load(std::memory_order_relaxed) : 0;
        if (n == 0) {
            CloseWithoutEntry();
            return;
        }
        // Release: the scope's work happens before a deletion that reads zero.
        slot->open.store(n - 1, std::memory_order_release);
    }
    // A scope lives exactly as long as its call.
    CLockImpUse(const CLockImpUse&) = delete;
    CLockImpUse& operator=(const CLockImpUse&) = delete;

    // Open scopes now (tests).
    static int GetOpenScopeCount();

private:
    // With an engine and Release_Engine not at work, the scope opens on the
    // thread's own count, without the lock. Release_Engine sets its flag
    // before it reads the counts, a scope stores its count before it reads
    // the flag, with a barrier on each side: one of the two sees the other,
    // so an engine is never deleted under a scope opened this way.
    static bool TryOpen() {
        using namespace zr_callscope_detail;
        CScopeSlot* slot = t_pScopeSlot;
        if (!slot) return false;
        const int n = slot->open.load(std::memory_order_relaxed);
        slot->open.store(n + 1, std::memory_order_relaxed);
        if (g_bScopeFence.load(std::memory_order_relaxed))
            std::atomic_thread_fence(std::memory_order_seq_cst);
        else
            std::atomic_signal_fence(std::memory_order_seq_cst);  // Release_Engine's membarrier is the other half
        if (!g_bScopeClosing.load(std::memory_order_acquire) && g_pZRExtendEngine.load(std::memory_order_acquire))
            return true;
        slot->open.store(n, std::memory_order_release);
        return false;
    }
    // The first scope of a thread, no engine, or Release_Engine at work: under the lock.
    static void OpenLocked();
    static void CloseWithoutEntry();
};

// Deletes the engine once no call scope is open: returns at once without an
// engine, otherwise waits (1 ms steps, no limit) for the registry to empty.
// Called on a thread that holds a scope it would wait for ever: the report.
void Release_Engine();

namespace ZR_Extend_Work {
// Stop_Buffer_Sync's work, for the export and for the library's own callers:
// Release_Engine inside the export's timing scope.
void Stop_Buffer_Sync();
}  // namespace ZR_Extend_Work
