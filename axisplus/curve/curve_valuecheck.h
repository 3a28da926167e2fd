// The value check shared by the curve editor, its planners and the set-up
// operations, and the process-wide switches of the curve editor.
//
// A double is usable when it lies in [-1e20, 1e20] and is exactly 0 or of
// magnitude above the smallest normal double; NaN, infinities and subnormal
// values fail (every comparison with NaN is false).
#pragma once

#include <atomic>
#include <cmath>

#include "axisplus/math/usablenumber.h"
#include "basekit/containers/mystringw.h"

inline bool CurveEdit_IsValidValue(double v) { return IsUsableDouble(v); }

// 1: the speed-parameter check shows no message box for a non-positive
// velocity (tests and replays). Starts at 0.
extern std::atomic<int> CurveEdit_TestMode;
// Number of single free-curve points after which a chain of them is broken
// into a new curve. Starts at 150.
extern std::atomic<int> g_nFreeCurvePoint_Breakout_Count;

// Shows text in a message box with an OK button.
void CurveEdit_ShowMessageBox(const CMyStringW& text);
