// The one test of a usable double, shared by the argument checks, the
// engine's predicates, the math pack and the curve editors.
#pragma once

#include <cfloat>
#include <cmath>

// A double is usable when it lies in [-1e20, 1e20] and is exactly 0 or of
// magnitude above the smallest normal double; NaN (every comparison with it
// is false), infinities and subnormal values are not.
inline bool IsUsableDouble(double v) { return v >= -1e20 && v <= 1e20 && (v == 0 || std::fabs(v) > DBL_MIN); }
