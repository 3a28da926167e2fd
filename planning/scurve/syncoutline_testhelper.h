// Test helper: evaluation of an outline matrix at a line time (position and
// its first three derivatives per axis) and the record form of small lists.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <vector>

#include "planning/core/emxowned.h"

namespace sync_test {

inline CEmxReal Row(const std::vector<double>& v) {
    CEmxReal r(1, static_cast<int>(v.size()));
    for (size_t i = 0; i < v.size(); ++i) r[static_cast<int>(i)] = v[i];
    return r;
}

// Derivatives 0..3 of axis d in section k (0-based) at section-local time tau.
struct AxisValue {
    double p, v, a, j;
};
inline AxisValue EvalSection(const CEmxReal& O, int k, int d, double tau) {
    const double* c = O.Data() + static_cast<size_t>(O.Rows()) * k + 1 + 6 * d;  // c5 .. c0
    AxisValue r{0, 0, 0, 0};
    for (int i = 0; i < 6; ++i) r.p = r.p * tau + c[i];
    for (int i = 0; i < 5; ++i) r.v = r.v * tau + (5 - i) * c[i];
    for (int i = 0; i < 4; ++i) r.a = r.a * tau + (5 - i) * (4 - i) * c[i];
    for (int i = 0; i < 3; ++i) r.j = r.j * tau + (5 - i) * (4 - i) * (3 - i) * c[i];
    return r;
}
// Section of line time t: the first whose end is at or after t (the last one
// beyond the end).
inline int SectionOf(const CEmxReal& O, double t) {
    int k = 0;
    while (k + 1 < O.Cols() && O.At(0, k) < t) ++k;
    return k;
}
inline AxisValue EvalAt(const CEmxReal& O, int d, double t) {
    const int k = SectionOf(O, t);
    return EvalSection(O, k, d, t - (k == 0 ? 0.0 : O.At(0, k - 1)));
}

}  // namespace sync_test
