// The call scope of AxisPlus's exported functions and the lifetime of the
// one extension engine of the process.
//
// An export that works on the engine opens a CLockImpUse on its stack, named
// with the export's name text. The first scope of the process (or the first
// after Stop_Buffer_Sync) builds the engine under the call-scope lock; every
// scope records the calling thread (kernel id) and its name in the call
// registry until it closes. Release_Engine, the engine's only deletion path,
// waits until the registry is empty and deletes the engine under the lock.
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

class CLockImpUse {
public:
    // Opens a call scope for the calling thread, building the engine when
    // there is none (on this thread, under the lock). When the build throws,
    // nothing is recorded, the pointer stays null and the exception leaves.
    explicit CLockImpUse(const WCHAR* name);
    // Closes the calling thread's oldest open scope. A thread without one
    // raises the report, except while another exception unwinds: the report
    // is then stored and traced, not thrown.
    ~CLockImpUse() noexcept(false);
    // A scope lives exactly as long as its call.
    CLockImpUse(const CLockImpUse&) = delete;
    CLockImpUse& operator=(const CLockImpUse&) = delete;

    // Open scopes now (tests).
    static int GetOpenScopeCount();

private:
    int m_nUncaught;  // exceptions unwinding when the scope opened
};

// Deletes the engine once no call scope is open: returns at once without an
// engine, otherwise waits (1 ms steps, no limit) for the registry to empty.
// Called on a thread that holds a scope it would wait for ever: the report.
void Release_Engine();
