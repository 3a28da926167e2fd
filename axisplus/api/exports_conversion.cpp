// Conversions between axis positions and tool coordinates through the curve
// editor's inverse-kinematics configuration: forward (a pose to its tool
// point and tool vectors) and inverse (a tool point and vectors to a pose,
// from a start pose), each for one pose or a batch.
//
// Layouts: a pose is n doubles in the configuration's physical-axis order
// (user units); the v tool vectors of a pose are 3v doubles, vector j at 3j;
// a point is 3 doubles. Batches are pose-major: pose i at i*n, its vector j
// at 3(i*v + j), its point at 3i. n and v come from the configuration at
// every call; without one (n = 0) a box says so and the inverse exports
// answer 0, the forward ones write NaN points.
//
// The bodies copy the caller's arrays before the editor runs and write the
// results back only when the editor succeeded. None opens the call scope.
#include "axisplus/api/axisplus_api.h"
#include "axisplus/curve/conversion_work.h"

void ZR_Controler_Extend::Curve_Axis2Coord(int iCurve, const double* pfAxisPos, double* pfOutVector,
                                           double* pfOutPoint) {
    ZR_Extend_Work::Curve_Axis2Coord(iCurve, pfAxisPos, pfOutVector, pfOutPoint);
}

void ZR_Controler_Extend::Curve_Axis2Coord_2Log(int iCurve, const double* pfAxisPos, double* pfOutVector,
                                                double* pfOutPoint) {
    ZR_Extend_Work::Curve_Axis2Coord_2Log(iCurve, pfAxisPos, pfOutVector, pfOutPoint);
}

// The result: 1 when converted (or when the NaN points of a missing
// configuration were written), else the editor's answer.
int ZR_Controler_Extend::Curve_BatchAxis2Coord(int iCurve, int nPointCount, const double* pfAxisPos,
                                               double* pfOutVector, double* pfOutPoint) {
    return ZR_Extend_Work::Curve_BatchAxis2Coord(iCurve, nPointCount, pfAxisPos, pfOutVector, pfOutPoint);
}

int ZR_Controler_Extend::Curve_Coord2Axis(int iCurve, const double* pfInitAxisPos, const double* pfTargetVector,
                                          const double* pfTargetPoint, double* pfOutAxisPos) {
    return ZR_Extend_Work::Curve_Coord2Axis(iCurve, pfInitAxisPos, pfTargetVector, pfTargetPoint, pfOutAxisPos);
}

int ZR_Controler_Extend::Curve_Coord2Axis_2Log(int iCurve, const double* pfInitAxisPos, const double* pfTargetVector,
                                               const double* pfTargetPoint, double* pfOutAxisPos) {
    return ZR_Extend_Work::Curve_Coord2Axis_2Log(iCurve, pfInitAxisPos, pfTargetVector, pfTargetPoint, pfOutAxisPos);
}

int ZR_Controler_Extend::Curve_BatchCoord2Axis(int iCurve, const double* pfInitAxisPos, int nPointCount,
                                               const double* pfTargetVector, const double* pfTargetPoint,
                                               double* pfOutAxisPos) {
    return ZR_Extend_Work::Curve_BatchCoord2Axis(iCurve, pfInitAxisPos, nPointCount, pfTargetVector, pfTargetPoint,
                                                 pfOutAxisPos);
}
