// The argument rules of AxisPlus's exported functions: one named predicate
// per rule, for CCheckUserVar::Check. Every real rule refuses NaN (its
// comparisons are false).
#pragma once

#include <cfloat>
#include <cmath>

#include "axisplus/math/usablenumber.h"

// 1 or -1 (a direction of an endless move).
struct ArgRuleDirection {
    bool operator()(int v) const { return v == 1 || v == -1; }
};
// 0 to 3 (a trigger target or output pin).
struct ArgRuleIndex0To3 {
    bool operator()(int v) const { return v >= 0 && v <= 3; }
};
// 0 or 1 (an edge).
struct ArgRuleIndex0To1 {
    bool operator()(int v) const { return v == 0 || v == 1; }
};
// 20 to 23 (an encoder channel).
struct ArgRuleChannel20To23 {
    bool operator()(int v) const { return v >= 20 && v <= 23; }
};
// A count: an int above 0.
struct ArgRuleCount {
    bool operator()(int v) const { return v > 0; }
};
// A pointer that is not null.
struct ArgRulePresent {
    template <typename T>
    bool operator()(T* p) const { return p != nullptr; }
};
// 0 or more (an int, or a double).
struct ArgRuleNonNegative {
    bool operator()(int v) const { return v >= 0; }
    bool operator()(double v) const { return v >= 0; }
};
// A 0/1 flag.
struct ArgRuleUnit {
    bool operator()(int v) const { return v == 0 || v == 1; }
};
// A double above 0.
struct ArgRulePositive {
    bool operator()(double v) const { return v > 0; }
};
// A usable double: 0 (either sign), or finite with DBL_MIN < |v| <= 1e20.
struct ArgRuleFinite {
    bool operator()(double v) const { return IsUsableDouble(v); }
};
// An index below a count the caller owns (read at each test).
struct ArgRuleWeightIndex {
    const int& n;
    bool operator()(int v) const { return v >= 0 && v < n; }
};
