// The run-time binding of the GridPoly library (see gridpoly_binding.h).
#include "axisplus/program/gridpoly_binding.h"

#include <atomic>
#include <mutex>

#include "basekit/system/dllbinding.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

struct GridPolyModule {
    std::mutex lock;  // the module record and the name
    CModule_Dll module;
    CMyStringW name{u"GridPoly_x64.dll"};
    std::atomic<int> loads{0};
    std::atomic<int> resolves{0};
    std::atomic<int> news{0};
};

GridPolyModule& Module() {
    static GridPolyModule m;
    return m;
}

// The entry of the library, loading it first when it is not loaded; null
// (after the message box) when the library or the entry is missing. The
// entry comes back as void(*)(), the form any function pointer converts from
// and back to.
using AnyEntry = void (*)();
AnyEntry Resolve(const char* entry) {
    GridPolyModule& m = Module();
    std::lock_guard<std::mutex> hold(m.lock);
    if (!m.module.m_bLoaded) {
        m.loads.fetch_add(1);
        MyLoadLibrary(m.name, m.module);
        if (!m.module.m_bLoaded) {
            CMyStringW text(u"无法加载模块 ");
            text += m.name;
            text.Message_Box(0);
            return nullptr;
        }
    }
    m.resolves.fetch_add(1);
    auto fn = MyGetProcAddress(m.module, entry);
    if (!fn) {
        CMyStringW text(u"无法加载模块 ");
        text += m.name;
        text += u" ! ";
        text += CMyStringW(entry);
        text.Message_Box(0);
    }
    return reinterpret_cast<AnyEntry>(fn);
}

std::once_flag g_NewOnce, g_DeleteOnce;
GridPoly_New_Entry g_pNew = nullptr;
GridPoly_Delete_Entry g_pDelete = nullptr;

}  // namespace

CPolynomial2DimInterp_Interface* New_CPolynomial2DimInterp() {
    Module().news.fetch_add(1);
    std::call_once(g_NewOnce, [] { g_pNew = reinterpret_cast<GridPoly_New_Entry>(Resolve(GRIDPOLY_NEW_ENTRY)); });
    MY_ASSERT(g_pNew != nullptr, "GridPoly: " GRIDPOLY_NEW_ENTRY " is not available");
    return g_pNew();
}

void Delete_CPolynomial2DimInterp(CPolynomial2DimInterp_Interface* p) {
    std::call_once(g_DeleteOnce,
                   [] { g_pDelete = reinterpret_cast<GridPoly_Delete_Entry>(Resolve(GRIDPOLY_DELETE_ENTRY)); });
    MY_ASSERT(g_pDelete != nullptr, "GridPoly: " GRIDPOLY_DELETE_ENTRY " is not available");
    g_pDelete(p);
}

namespace GridPolyBinding {

CMyStringW ModuleName() {
    GridPolyModule& m = Module();
    std::lock_guard<std::mutex> hold(m.lock);
    return m.name;
}

void SetModuleNameForTest(const CMyStringW& name) {
    GridPolyModule& m = Module();
    std::lock_guard<std::mutex> hold(m.lock);
    m.name = name;
}

int LoadCountForTest() { return Module().loads.load(); }
int ResolveCountForTest() { return Module().resolves.load(); }
int NewCountForTest() { return Module().news.load(); }

}  // namespace GridPolyBinding
