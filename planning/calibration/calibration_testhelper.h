// Test helper: planar outlines for the calibration tests.
#pragma once

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "planning/core/emxowned.h"
#include "planning/outline/outline.h"

// A straight planar outline through pts with sections ending at ends.
inline CEmxReal PlanarPolyline(const std::vector<double>& ends, const std::vector<std::array<double, 2>>& pts) {
    CEmxReal o(13, static_cast<int>(ends.size()));
    for (size_t k = 0; k < ends.size(); ++k) {
        o.At(0, k) = ends[k];
        const double L = ends[k] - (k ? ends[k - 1] : 0);
        for (int d = 0; d < 2; ++d) {
            o.At(1 + 6 * d + 4, k) = L > 0 ? (pts[k + 1][d] - pts[k][d]) / L : 0;
            o.At(1 + 6 * d + 5, k) = pts[k][d];
        }
    }
    return o;
}

// A planar quintic outline of n sections of random coefficients (each
// section starts where the previous ends), line times 1, 2, ... n.
inline CEmxReal RandomPlanarOutline(int n, unsigned seed) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    CEmxReal o(13, n);
    double start[2] = {u(g), u(g)};
    for (int k = 0; k < n; ++k) {
        o.At(0, k) = k + 1.0;
        for (int d = 0; d < 2; ++d) {
            double end = 0;
            for (int c = 0; c < 5; ++c) end += (o.At(1 + 6 * d + c, k) = u(g));
            o.At(1 + 6 * d + 5, k) = start[d];
            start[d] += end;
        }
    }
    return o;
}

inline std::array<double, 2> PlanarAt(const CEmxReal& o, double t) {
    const std::vector<double> p = GetPositionFromLenPos(MatView{o.Data(), o.Rows(), o.Cols()}, t);
    return {p[0], p[1]};
}
