// AxisPlus's binding of the GridPoly library (standins/gridpoly/
// polynomial2diminterp.h), loaded at run time on first use: AxisPlus does
// not link it, so it loads and starts without it; only the axis trim fit
// needs it.
//
// One process-wide module record serves both functions, and each entry is
// resolved once (std::call_once, so concurrent first calls are safe too). A
// library that cannot be loaded shows "无法加载模块 " + the module name; a
// missing entry shows "无法加载模块 " + name + " ! " + entry. An entry that
// could not be resolved stays null for the life of the process and every call
// of its function raises the assertion report.
#pragma once

#include "basekit/containers/mystringw.h"
#include "standins/gridpoly/polynomial2diminterp.h"

// A new fitting object of the library.
CPolynomial2DimInterp_Interface* New_CPolynomial2DimInterp();
// Gives an object of New_CPolynomial2DimInterp back to the library.
void Delete_CPolynomial2DimInterp(CPolynomial2DimInterp_Interface* p);

namespace GridPolyBinding {
// The module loaded: "GridPoly_x64.dll" (libGridPoly_x64.so beside the
// program, else where the dynamic loader looks).
CMyStringW ModuleName();
// Test seam: the module to load instead (a path or a library name); it takes
// effect only before the first load.
void SetModuleNameForTest(const CMyStringW& name);
// Test seam: how many times the library was loaded, entries resolved and
// objects asked for (New_CPolynomial2DimInterp calls).
int LoadCountForTest();
int ResolveCountForTest();
int NewCountForTest();
}  // namespace GridPolyBinding
