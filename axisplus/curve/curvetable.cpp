// The process-wide curve table of the library.
#include "axisplus/curve/curvetable.h"

std::atomic<int>& CurveTable_MaxIndex() {
    static std::atomic<int> bound{1023};
    return bound;
}

namespace {

// Built during the library's static initialisation, destroyed at unload:
// every holder releases its reference and an editor goes with its last one.
CCurveTable<CCurveTable_Object> g_cCurveTable;

}  // namespace

CSmartPointer<CCurveTable_Object, 0> Get_Curve_Object(int n) { return g_cCurveTable.Get(n); }
