/*
 * Plans the move from position 0, copies the plan's rows into a column-major matrix and evaluates
 * each cubic at its own duration to get the state where the segment ends. The last of these states
 * is then compared with the target, so a miss is raised after the outputs are written.
 */
#include "planning/scurve/relativemove.h"

#include <cmath>

#include "planning/core/rterror.h"
#include "planning/scurve/run2target.h"
#include "planning/scurve/segtable.h"

void Move2Target2PointOfPosAndVelAncAcc_SLine(ArcInterSpaceFrom3PointStackData* SD, double J, double A, double V,
                                              double v0, double v1, double p1, double allP[35], int allPSize[2],
                                              double allStatus[28], int allStatusSize[2]) {
    double PData[kPDataSize];
    int n = 0;
    // The planner takes p1 before v1, the reverse of this function's own order.
    Run2TargetPos3_SCurve_Relative(SD, J, A, V, v0, p1, v1, PData, &n);
    if (n == 0) {
        allPSize[0] = 0;
        allPSize[1] = 5;
        allStatusSize[0] = 4;
        allStatusSize[1] = 0;
        return;
    }
    SegRowsToMatrix(PData, n, allP);
    allPSize[0] = n;
    allPSize[1] = 5;
    allStatusSize[0] = 4;
    allStatusSize[1] = n;
    for (int i = 0; i < 4 * n; ++i) allStatus[i] = 0.0;
    for (int i = 0; i < n; ++i) {
        const double* row = PData + 5 * i;
        const double T = row[0], c3 = row[1], c2 = row[2], c1 = row[3], c0 = row[4];
        // With T = 2, c3 = 1 and the rest 0, the column is 6, 12, 12, 8.
        allStatus[4 * i] = 6.0 * c3;
        allStatus[4 * i + 1] = 6.0 * c3 * T + 2.0 * c2;
        allStatus[4 * i + 2] = 3.0 * c3 * T * T + 2.0 * c2 * T + c1;
        allStatus[4 * i + 3] = c3 * T * T * T + c2 * T * T + c1 * T + c0;
    }
    const double* last = allStatus + 4 * (n - 1);
    if (std::fabs(last[2] - v1) > 1e-5 || std::fabs(last[1]) > 1e-5 || std::fabs(last[3] - p1) > 1e-5)
        rtExplicitError(ZR_RT_HERE);
}
