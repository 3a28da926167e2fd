// The spline interpolation behind the two spline exports: flat arrays in and
// out of the engine's sampled outline, inside a timing scope and the
// engine's call scope named name.
#pragma once

#include "platform/win/wintypes.h"

// Output sizes: at most (nPointCount - 1) * (nInsertCount + 1) + 1 points,
// vectors and line times; nPointCount indices. Optional outputs may be null;
// nOutCount is always written. The engine's result.
int SplineInterpolationExport(const WCHAR* name, int nPointCount, const double* pfPoints, int nInsertCount,
                              double* pfOutPoints, int& nOutCount, int* pnOutIndex, double* pfOutVectors,
                              double* pfOutLineTimes, double* pfStartLineTime, double* pfEndLineTime);
