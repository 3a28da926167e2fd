/*
 * Defines the option record and quiet flag, and refuses planner versions other than 0 and 1.
 */
#include "axisplus/curve/curveoption.h"

constinit tCurveEdit_Option CurveEdit_Option;
constinit std::atomic<int> g_bCurveQuiet{0};

int tCurveEdit_Option::SetCurveVersion(int nVersion) {
    if (nVersion != 0 && nVersion != 1) return 0;
    m_nCurveVersion.store(nVersion, std::memory_order_relaxed);
    return 1;
}
