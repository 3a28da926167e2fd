// Test helper: straight outlines through given points.
#pragma once

#include <vector>

#include "planning/core/emxmat.h"

// A straight outline of D dimensions through pts (D values each) with
// sections ending at the line times ends; a section of zero length sits at
// its own start point.
inline void Polyline(EmxMat& o, int D, const std::vector<double>& ends, const std::vector<std::vector<double>>& pts) {
    o.Resize(1 + 6 * D, static_cast<int>(ends.size()));
    for (size_t k = 0; k < ends.size(); ++k) {
        o(0, k) = ends[k];
        const double L = ends[k] - (k ? ends[k - 1] : 0);
        for (int d = 0; d < D; ++d) {
            o(1 + 6 * d + 4, k) = L > 0 ? (pts[k + 1][d] - pts[k][d]) / L : 0;
            o(1 + 6 * d + 5, k) = pts[k][d];
        }
    }
}
