// Pooled controller objects left with an earlier borrower's outline, for
// tests that an outline saved from a pooled object does not depend on it.
#pragma once

#include <memory>
#include <vector>

#include "axisplus/coordconv/convertorpool.h"
#include "axislink/client/interface/dezuvavevuzavurodu.h"

namespace pooldirt_test {

// Leaves a speed-planned outline in slot 0 of n pooled objects at once.
inline void DirtyPool(int n) {
    std::vector<std::unique_ptr<CPooledController>> held;
    for (int i = 0; i < n; ++i) {
        held.push_back(std::make_unique<CPooledController>());
        DEZUvavevUzavurodu& c = held.back()->Get();
        double points[4] = {0, 0, 1.0 + i, 2.0};
        c.SetPositionPoints(0, points, 2, 2);
        double times[2] = {0, 1.0 + i};
        c.GetOutLineParameterFromPointsAndSectionTimes(0, times);
        double limit = 10.0 + i;
        c.SetDataList(0, &limit, 1, 1);
        double vel[2] = {100.0 + i, 50}, acc[2] = {1000, 900.0 + i}, jerk[2] = {10000, 10000};
        c.PlanningOutLineSCurveSpeedWithUserDefineMotionParameter(0, vel, acc, jerk, 1e9, 1e9, 1e9, 1e9, 1e9, -1, -1,
                                                                  -1, 0, -1, -1, 1, 0, 0, 1);
    }
}

}  // namespace pooldirt_test
