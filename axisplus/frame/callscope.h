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
//
// This and the scopes' state below are the library's own (hidden): the
// scopes' code in line loads them straight, not through the symbol table.
#define ZR_CALLSCOPE_LOCAL __attribute__((visibility("hidden")))
extern ZR_CALLSCOPE_LOCAL std::atomic<ZR_VovoziVuzodoverExtend_Client_Internal*> g_pZRExtendEngine;

namespace zr_callscope_detail {

// The registry entry of one thread: the number of its open scopes, kept in
// two parts. `first` is 1 while the thread's outermost scope that opened
// without the lock is open; `open` counts every other scope (nested ones and
// those opened under the lock). A close takes one from `open` while it is
// above zero, else clears `first`: scopes close in reverse order, so the sum
// is right at every step. The common call, one scope and no other, stores
// only the constants 1 and 0 into `first`, with no read of the count ahead
// of the store. Only the owning thread writes
// the counts; Release_Engine and the test count read them. A slot is taken
// on the thread's first scope and given back when the thread ends, then
// reused by a later thread.
struct alignas(64) CScopeSlot {
    std::atomic<int> first{0};
    std::atomic<int> open{0};
    std::atomic<bool> taken{false};
    CScopeSlot* next = nullptr;  // the list of every slot (written under the lock)

    // The thread's open scopes.
    int Count(std::memory_order order) const { return first.load(order) + open.load(order); }
};

// The calling thread's slot, null before its first scope. (No thread-local
// object with a destructor lives in the library.) Initial-exec, one load and
// no call into the dynamic thread-storage resolver, whatever the linker
// makes of the general model. libAxisPlus.so is marked for static thread
// storage either way (16 bytes): a program that links it has them in its
// own; one that loads it with dlopen takes them from the surplus that glibc
// keeps for such libraries.
extern ZR_CALLSCOPE_LOCAL __thread CScopeSlot* t_pScopeSlot __attribute__((tls_model("initial-exec")));
// Set by Release_Engine while it reads the counts, under the call-scope lock.
extern ZR_CALLSCOPE_LOCAL std::atomic<bool> g_bScopeClosing;
// True where the process has no membarrier: a scope then fences itself.
extern ZR_CALLSCOPE_LOCAL std::atomic<bool> g_bScopeFence;
// The engine while a scope may open on its count with no fence of its own
// and nothing else to read: null while there is no engine, while
// Release_Engine is at work (it clears the gate before its barrier, as it
// sets its flag) and for ever where the process has no membarrier. Written
// under the call-scope lock.
extern ZR_CALLSCOPE_LOCAL std::atomic<ZR_VovoziVuzodoverExtend_Client_Internal*> g_pScopeGate;

}  // namespace zr_callscope_detail

class CLockImpUse {
public:
    // Opens a call scope for the calling thread, building the engine when
    // there is none (on this thread, under the lock). When the build throws,
    // nothing is recorded, the pointer stays null and the exception leaves.
    // The name is the export's; nothing reads it back.
    explicit CLockImpUse(const WCHAR* /*name*/) {
        if (!TryOpen()) [[unlikely]]
            OpenLocked();
    }
    // Closes one open scope of the calling thread. A thread without one
    // raises the report, except while an exception unwinds on it: the report
    // is then stored and traced, not thrown.
    ~CLockImpUse() noexcept(false) {
        using namespace zr_callscope_detail;
        CScopeSlot* slot = t_pScopeSlot;
        if (__builtin_expect(slot != nullptr, 1)) {
            const int n = slot->open.load(std::memory_order_relaxed);
            // Release: the scope's work happens before a deletion that reads
            // zero. The common close, the thread's first scope with none
            // nested in it, is one test of both parts.
            if (__builtin_expect((n == 0) & (slot->first.load(std::memory_order_relaxed) != 0), 1)) {
                slot->first.store(0, std::memory_order_release);
                return;
            }
            if (n != 0) {
                slot->open.store(n - 1, std::memory_order_release);
                return;
            }
        }
        CloseWithoutEntry();
    }
    // A scope lives exactly as long as its call.
    CLockImpUse(const CLockImpUse&) = delete;
    CLockImpUse& operator=(const CLockImpUse&) = delete;

    // Open scopes now (tests).
    static int GetOpenScopeCount();

    // The short form of a scope, for work that neither throws nor opens a
    // scope of its own (a read of the engine's mirror): the thread's first
    // scope, opened on its own count as TryOpen opens it. The thread's slot,
    // or null when the thread has a scope open, has no slot yet, or finds no
    // engine or Release_Engine at work: nothing is open then, and the caller
    // opens an ordinary scope. With a slot, engine is the engine to work on.
    // CloseFirst closes it on the same thread.
    static zr_callscope_detail::CScopeSlot* TryOpenFirst(ZR_VovoziVuzodoverExtend_Client_Internal*& engine) {
        using namespace zr_callscope_detail;
        CScopeSlot* slot = t_pScopeSlot;
        if (__builtin_expect(slot == nullptr || slot->first.load(std::memory_order_relaxed) != 0, 0)) return nullptr;
        return OpenFirst(slot, engine) ? slot : nullptr;
    }
    static void CloseFirst(zr_callscope_detail::CScopeSlot* slot) {
        slot->first.store(0, std::memory_order_release);
    }

private:
    // With an engine and Release_Engine not at work, the scope opens on the
    // thread's own count, without the lock. Release_Engine closes the gate
    // and sets its flag before it reads the counts, a scope stores its count
    // before it reads the gate (the flag, where it fences itself), with a
    // barrier on each side: one of the two sees the other, so an engine is
    // never deleted under a scope opened this way.
    static bool TryOpen() {
        using namespace zr_callscope_detail;
        CScopeSlot* slot = t_pScopeSlot;
        if (!slot) [[unlikely]]
            return false;
        ZR_VovoziVuzodoverExtend_Client_Internal* engine;
        if (slot->first.load(std::memory_order_relaxed) == 0) [[likely]]
            return OpenFirst(slot, engine);
        const int n = slot->open.load(std::memory_order_relaxed);
        slot->open.store(n + 1, std::memory_order_relaxed);
        if (EngineOpenToScopes(engine)) return true;
        slot->open.store(n, std::memory_order_release);
        return false;
    }
    // The thread's first scope, its flag clear: true when it opened.
    static bool OpenFirst(zr_callscope_detail::CScopeSlot* slot, ZR_VovoziVuzodoverExtend_Client_Internal*& engine) {
        slot->first.store(1, std::memory_order_relaxed);
        if (EngineOpenToScopes(engine)) [[likely]]
            return true;
        slot->first.store(0, std::memory_order_release);
        return false;
    }
    // After the count's store: true with an engine (read into engine) and
    // Release_Engine not at work. The common case is one read of the gate;
    // a closed gate leaves the rest to EngineOpenFenced.
    static bool EngineOpenToScopes(ZR_VovoziVuzodoverExtend_Client_Internal*& found) {
        using namespace zr_callscope_detail;
        std::atomic_signal_fence(std::memory_order_seq_cst);  // Release_Engine's membarrier is the other half
        found = g_pScopeGate.load(std::memory_order_acquire);
        if (found != nullptr) [[likely]]
            return true;
        return EngineOpenFenced(found);
    }
    // The gate read closed: with a membarrier there is no engine or
    // Release_Engine is at work (false); without one the scope fences
    // itself and reads the flag and the engine.
    static bool EngineOpenFenced(ZR_VovoziVuzodoverExtend_Client_Internal*& found) {
        using namespace zr_callscope_detail;
        if (!g_bScopeFence.load(std::memory_order_relaxed)) return false;
        std::atomic_thread_fence(std::memory_order_seq_cst);
        const bool closing = g_bScopeClosing.load(std::memory_order_acquire);
        found = g_pZRExtendEngine.load(std::memory_order_acquire);
        return !closing & (found != nullptr);
    }
    // The first scope of a thread, no engine, or Release_Engine at work: under the lock.
    // (Both cold: the call sites' common paths are laid out straight.)
    [[gnu::cold]] static void OpenLocked();
    [[gnu::cold]] static void CloseWithoutEntry();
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
