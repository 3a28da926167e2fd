// The process-wide curve table of the library.
#include "axisplus/curve/curvetable.h"

#include "axisplus/program/controller_stack.h"

std::atomic<int>& CurveTable_MaxIndex() {
    static std::atomic<int> bound{1023};
    return bound;
}

namespace {

// An editor holds the registers of its last pause or resume program until
// its end, so the register stacks' table is built before the curve table
// and is destroyed after it.
const bool g_bStackTableFirst = (ZR_Controller_Stack::BuildOwnerTable(), true);

// Built during the library's static initialisation, destroyed at unload:
// every holder releases its reference and an editor goes with its last one.
CCurveTable<CCurveTable_Object> g_cCurveTable;

}  // namespace

CSmartPointer<CCurveTable_Object, 0> Get_Curve_Object(int n) { return g_cCurveTable.Get(n); }
