// Point-list planning; see pointlistplanning.h.
#include "pulsehost/engine/interpolation/pointlistplanning.h"

#include <cstring>

#include "planning/core/emxmat.h"
#include "planning/points/outlinefrompos.h"
#include "planning/scurve/speedplan.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {
// Copies the elements in storage order, so the plan stays valid after the local matrices are gone.
std::vector<double> Values(const EmxMat& m) { return std::vector<double>(m.data(), m.data() + m.rows() * m.cols()); }
}  // namespace

// The results are copied into the plan after both library calls and the shape check, so a return
// of 0 leaves the vectors empty.
int NormUnit_Pre_PlaningInterpolationSLine(ArcInterSpaceFrom3PointStackData* SD, const double* points, int dim,
                                           int count, const double* axisVel, const double* axisAcc,
                                           const double* axisJerk, double combVel, double combAcc, double combJerk,
                                           const int* combineDims, PointListPlan& plan) {
    MY_ASSERT(dim >= 1 && dim <= 32 && count >= 1, "a point list without points or dimensions");
    // Clears a reused plan, so sections of an earlier call cannot remain beside a return of 0.
    plan = PointListPlan();
    EmxMat pos(dim, count);
    // One column per point: with dim 3, the point at index 2 starts at offset 6.
    std::memcpy(pos.data(), points, sizeof(double) * dim * count);
    int idx[32];
    int n = 0;
    for (int k = 0; k < dim; ++k)
        if (combineDims[k] != -1) idx[n++] = combineDims[k];
    MY_ASSERT(n >= 1, "a point list without a combined-velocity dimension");
    const DimIndexList il{idx, n};
    EmxMat outline, mainLine, vel, acc, jert;
    int closer[2] = {-1, -1};
    GetOutLineParFromPosList(SD, pos.rec(), il, outline.rec(), closer);
    // Still -1 means that no close pair was found. The library counts points from 1, so a pair 3
    // and 4 is stored as 2 and 3.
    if (closer[0] != -1) {
        plan.closer[0] = closer[0] - 1;
        plan.closer[1] = closer[1] - 1;
        return 0;
    }
    const PlanRequest req{axisVel, axisAcc, axisJerk, dim, combVel, combAcc, combJerk, 1e20, 1e20, 0, 0.0, 0.0};
    PlaningInterpolationSLine(SD, req, outline.rec(), il, mainLine.rec(), vel.rec(), acc.rec(), jert.rec());
    // Readers of the flat vectors depend on these row counts; for dim 2 an outline column has 13
    // values. The limits must have one column per outline section.
    MY_ASSERT(mainLine.rows() == 7 && outline.rows() == 1 + 6 * dim && vel.rows() == dim && acc.rows() == dim &&
                  jert.rows() == dim && vel.cols() == outline.cols() && acc.cols() == outline.cols() &&
                  jert.cols() == outline.cols(),
              "a point-list plan of unexpected shape");
    plan.mainLine = Values(mainLine);
    plan.outLine = Values(outline);
    plan.secVel = Values(vel);
    plan.secAcc = Values(acc);
    plan.secJert = Values(jert);
    plan.nMain = mainLine.cols();
    plan.nOut = outline.cols();
    return 1;
}
