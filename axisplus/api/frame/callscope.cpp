#include "axisplus/api/frame/callscope.h"

#include <unistd.h>

#include <exception>

#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "basekit/system/tracelog.h"
#include "basekit/system/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "basekit/threads/mycriticalsection.h"

std::atomic<ZR_VovoziVuzodoverExtend_Client_Internal*> g_pZRExtendEngine{nullptr};

namespace {

// The process-wide state of the call scopes, in construction order; the
// guard last, so that it is destroyed first (library unload, process end).
CMyCriticalSection g_cScopeLock;
CMyArray<int> g_aScopeThread;          // kernel thread id of each open scope
CMyArray<CMyStringW> g_aScopeName;     // its name; position i belongs to thread entry i
ZR_ExtendEngineCreate g_pfnCreate = nullptr;
ZR_ExtendEngineDelete g_pfnDelete = nullptr;

int CurrentThreadId() { return static_cast<int>(gettid()); }

// At unload or process end the engine's workers must not run on in unmapped
// code or against destroyed statics: an engine that no scope uses is deleted
// (its destructor stops its workers). With a scope still open it is left
// alone, and one trace line says so.
struct CFrameGuard {
    ~CFrameGuard() {
        CAutoLock<CMyCriticalSection> lock(&g_cScopeLock);
        ZR_VovoziVuzodoverExtend_Client_Internal* engine = g_pZRExtendEngine.load();
        if (!engine) return;
        if (g_aScopeThread.GetSize() == 0 && g_pfnDelete) {
            g_pfnDelete(engine);
            g_pZRExtendEngine.store(nullptr);
            return;
        }
        TraceLog2File(__FILE__, __LINE__, "AxisPlus unloads with a call scope still open: the extension engine is left alone");
    }
} g_cFrameGuard;

}  // namespace

void ZR_RegisterExtendEngine(ZR_ExtendEngineCreate create, ZR_ExtendEngineDelete destroy) {
    CAutoLock<CMyCriticalSection> lock(&g_cScopeLock);
    MY_ASSERT(g_pZRExtendEngine.load() == nullptr, u"ZR_RegisterExtendEngine: an engine is live");
    g_pfnCreate = create;
    g_pfnDelete = destroy;
}

CLockImpUse::CLockImpUse(const WCHAR* name) : m_nUncaught(std::uncaught_exceptions()) {
    CAutoLock<CMyCriticalSection> lock(&g_cScopeLock);
    if (g_pZRExtendEngine.load(std::memory_order_relaxed) == nullptr) {
        MY_ASSERT(g_pfnCreate != nullptr,
                  u"CLockImpUse: no extension engine (ZR_VovoziVuzodoverExtend_Client_Internal) is registered");
        g_pZRExtendEngine.store(g_pfnCreate());
    }
    g_aScopeThread.Add(CurrentThreadId());
    g_aScopeName.Add(CMyStringW(name ? name : u""));
}

CLockImpUse::~CLockImpUse() noexcept(false) {
    CAutoLock<CMyCriticalSection> lock(&g_cScopeLock);
    const int index = g_aScopeThread.Find(CurrentThreadId());
    if (index < 0) {
        // A throw while another exception unwinds would end the process.
        if (std::uncaught_exceptions() > m_nUncaught) {
            try {
                MY_ASSERT(false);
            } catch (const CMy_Assert_Exception&) {
            }
            return;
        }
        MY_ASSERT(false);
    }
    g_aScopeThread.RemoveData(index, 1);
    g_aScopeName.RemoveData(index, 1);
}

int CLockImpUse::GetOpenScopeCount() {
    CAutoLock<CMyCriticalSection> lock(&g_cScopeLock);
    return g_aScopeThread.GetSize();
}

void Release_Engine() {
    for (;;) {
        {
            CAutoLock<CMyCriticalSection> lock(&g_cScopeLock);
            ZR_VovoziVuzodoverExtend_Client_Internal* engine = g_pZRExtendEngine.load();
            if (!engine) return;
            // Its own entry would keep the registry from ever emptying.
            MY_ASSERT(g_aScopeThread.Find(CurrentThreadId()) < 0,
                      u"Release_Engine: called inside a call scope of the same thread");
            if (g_aScopeThread.GetSize() == 0) {
                g_pfnDelete(engine);
                g_pZRExtendEngine.store(nullptr);
                return;
            }
        }
        usleep(1000);
    }
}
