#include "axisplus/api/frame/callscope.h"

#include <unistd.h>

#include <exception>

#include "axisplus/program/controller_stack.h"
#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "basekit/system/tracelog.h"
#include "basekit/system/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "basekit/threads/mycriticalsection.h"

std::atomic<ZR_VovoziVuzodoverExtend_Client_Internal*> g_pZRExtendEngine{nullptr};

namespace {

// The process-wide state of the call scopes: built on first use (the engine's
// code registers itself while the library loads, possibly before other
// statics of the library are built), destroyed at unload or process end.
struct CScopeState {
    CMyCriticalSection lock;
    CMyArray<int> threads;         // kernel thread id of each open scope
    CMyArray<CMyStringW> names;    // its name; position i belongs to thread entry i
    ZR_ExtendEngineCreate create = nullptr;
    ZR_ExtendEngineDelete destroy = nullptr;

    // The table of the register stacks is built first, so it is destroyed
    // after this state: workers that the engine's deletion below lets end
    // release their stacks into it.
    CScopeState() { ZR_Controller_Stack::BuildOwnerTable(); }

    // At unload or process end the engine's workers must not run on in
    // unmapped code or against destroyed statics: an engine that no scope
    // uses is deleted (its destructor stops its workers). With a scope still
    // open it is left alone, and one trace line says so.
    ~CScopeState() {
        CAutoLock<CMyCriticalSection> guard(&lock);
        ZR_VovoziVuzodoverExtend_Client_Internal* engine = g_pZRExtendEngine.load();
        if (!engine) return;
        if (threads.GetSize() == 0 && destroy) {
            destroy(engine);
            g_pZRExtendEngine.store(nullptr);
            return;
        }
        TraceLog2File(__FILE__, __LINE__, "AxisPlus unloads with a call scope still open: the extension engine is left alone");
    }
};

CScopeState& State() {
    static CScopeState state;
    return state;
}

// The kernel id, read once per thread (gettid is a system call).
int CurrentThreadId() {
    static thread_local const int tid = static_cast<int>(gettid());
    return tid;
}

}  // namespace

void ZR_RegisterExtendEngine(ZR_ExtendEngineCreate create, ZR_ExtendEngineDelete destroy) {
    CScopeState& st = State();
    CAutoLock<CMyCriticalSection> lock(&st.lock);
    MY_ASSERT(g_pZRExtendEngine.load() == nullptr, u"ZR_RegisterExtendEngine: an engine is live");
    st.create = create;
    st.destroy = destroy;
}

CLockImpUse::CLockImpUse(const WCHAR* name) : m_nUncaught(std::uncaught_exceptions()) {
    CScopeState& st = State();
    CAutoLock<CMyCriticalSection> lock(&st.lock);
    if (g_pZRExtendEngine.load(std::memory_order_relaxed) == nullptr) {
        MY_ASSERT(st.create != nullptr,
                  u"CLockImpUse: no extension engine (ZR_VovoziVuzodoverExtend_Client_Internal) is registered");
        g_pZRExtendEngine.store(st.create());
    }
    st.threads.Add(CurrentThreadId());
    // Assigned into the array's spare element: its text buffer is reused, so
    // a steady stream of calls allocates nothing here.
    const int n = st.names.GetSize();
    st.names.SetArraySize(n + 1);
    st.names[n] = name ? name : u"";
}

CLockImpUse::~CLockImpUse() noexcept(false) {
    CScopeState& st = State();
    CAutoLock<CMyCriticalSection> lock(&st.lock);
    const int index = st.threads.Find(CurrentThreadId());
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
    st.threads.RemoveData(index, 1);
    st.names.RemoveData(index, 1);
}

int CLockImpUse::GetOpenScopeCount() {
    CScopeState& st = State();
    CAutoLock<CMyCriticalSection> lock(&st.lock);
    return st.threads.GetSize();
}

void Release_Engine() {
    for (;;) {
        {
            CScopeState& st = State();
            CAutoLock<CMyCriticalSection> lock(&st.lock);
            ZR_VovoziVuzodoverExtend_Client_Internal* engine = g_pZRExtendEngine.load();
            if (!engine) return;
            // Its own entry would keep the registry from ever emptying.
            MY_ASSERT(st.threads.Find(CurrentThreadId()) < 0,
                      u"Release_Engine: called inside a call scope of the same thread");
            if (st.threads.GetSize() == 0) {
                st.destroy(engine);
                g_pZRExtendEngine.store(nullptr);
                return;
            }
        }
        usleep(1000);
    }
}
