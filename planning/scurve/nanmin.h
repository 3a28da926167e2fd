// Minimum of doubles passing over not-a-number values (not a number only when
// every value is), as the speed planner's limit minima take it.
#pragma once

#include <cmath>
#include <initializer_list>
#include <limits>

inline double MinSkipNaN(const double* v, int n) {
    double m = std::numeric_limits<double>::quiet_NaN();
    for (int i = 0; i < n; ++i)
        if (!std::isnan(v[i]) && (std::isnan(m) || v[i] < m)) m = v[i];
    return m;
}
inline double MinSkipNaN(std::initializer_list<double> l) { return MinSkipNaN(l.begin(), static_cast<int>(l.size())); }
