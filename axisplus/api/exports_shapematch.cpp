// The export of the 2-D shape match: a face over its work in
// axisplus/curve/shapematch.h.
#include "axisplus/api/axisplus_api.h"
#include "axisplus/curve/shapematch.h"

int ZR_Controler_Extend::Curve2D_MatchShape(int nSrcCount, double* gfPoint_Src, int nTargetCount,
                                            double* gfPoint_Target, int nLineTimeCount, double* gfMatchLineTime,
                                            double* pfMaxDistanceError, int* pnMainWhileLoopCount, double fMaxCalTime) {
    return ZR_Extend_Work::Curve2D_MatchShape(nSrcCount, gfPoint_Src, nTargetCount, gfPoint_Target, nLineTimeCount,
                                              gfMatchLineTime, pfMaxDistanceError, pnMainWhileLoopCount, fMaxCalTime);
}
