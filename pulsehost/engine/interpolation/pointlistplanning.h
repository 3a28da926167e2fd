// Planning of a point list for an interpolation line, off the main loop.
//
// The outline through the points (the planning library's
// GetOutLineParFromPosList over the combined-velocity dimensions), then the
// S-curve speed plan of that outline from rest to rest within the per-axis
// and combined limits (PlaningInterpolationSLine, with the line-time bounds
// at 1e20 and start and end line speeds 0, which a pause requires).
#pragma once

#include <vector>

struct ArcInterSpaceFrom3PointStackData;

struct PointListPlan {
    std::vector<double> mainLine;  // 7 x nMain, column-major {end, c0..c5}
    std::vector<double> outLine;   // (1 + 6 dim) x nOut
    std::vector<double> secVel, secAcc, secJert;  // dim x nOut each
    int nMain = 0, nOut = 0;
    int closer[2] = {-1, -1};      // 0-based indexes of two consecutive points closer than 1e-4
};

// points: count points of dim doubles each (point after point). combineDims:
// 32 slots, slot k holds k + 1 when dimension k counts in the combined
// velocity, -1 when not. Returns 1 with the plan; 0 when two consecutive
// points lie closer than 1e-4 in the combined dimensions (plan.closer).
// Planning-library errors raise CMy_Assert_Exception.
int NormUnit_Pre_PlaningInterpolationSLine(ArcInterSpaceFrom3PointStackData* SD, const double* points, int dim,
                                           int count, const double* axisVel, const double* axisAcc,
                                           const double* axisJerk, double combVel, double combAcc, double combJerk,
                                           const int* combineDims, PointListPlan& plan);
