// Run-time binding of libraries that AxisPlus never links: the remote-call
// host library ("Vireo_x64.dll") and ZR_DrawConv ("ZR_DrawConv.dll"), both
// named as on Windows (the library naming rule gives the Linux file).
//
// MyBindDllFunction(file, holder, placeholder, name):
//   1. loads file into holder when it holds nothing yet; a failed load shows
//      "无法加载模块 " + file when a name is given and returns null, and
//      leaves the holder empty so the next binding tries again;
//   2. with a name, returns the export, or shows "无法加载模块 " + file +
//      " ! " + name and returns null when it is missing;
//   3. without a name, returns the placeholder: non-null says "loaded".
// The load step runs under one process-wide lock, so two threads binding
// their first entry at once load the library once. The lookup takes no lock.
#pragma once

#include "basekit/system/dllbinding.h"
#include "platform/win/wintypes.h"

namespace zrremote {
// The export of name in the library file, loading it into holder first; null
// on failure after the box (see above). Without a name: 1 when loaded.
void* BindExport(const WCHAR* file, CModule_Dll& holder, const char* name, int& loaded);
}  // namespace zrremote

template <class F>
F MyBindDllFunction(const WCHAR* file, CModule_Dll& holder, F placeholder, const char* exportName) {
    int loaded = 0;
    void* entry = zrremote::BindExport(file, holder, exportName, loaded);
    if (exportName == nullptr) return loaded ? placeholder : nullptr;
    return reinterpret_cast<F>(entry);
}

// The host library's file name ("Vireo_x64.dll") and its one module holder,
// shared by every connector operation. SetVireoHostFile names another file
// (a path or a bare name; null restores the default) and frees the holder:
// tests point the binding at stand-in libraries this way, while no binding
// or host call runs.
const WCHAR* VireoHostFile();
CModule_Dll& VireoHostModule();
void SetVireoHostFile(const WCHAR* file);
