// Conversions that hold axes, and the transfer of a tool-fixed point and
// direction between poses, through the curve editor's inverse-kinematics
// configuration: the tool point reached with every rotary axis at its start
// position; the tool point and vectors reached with the axes the caller
// flags held at their start positions; a point and a vector fixed to the
// last link carried from pose A to pose B; and the rotate-vector exchange
// file.
//
// The held-rotation inverse writes one value per linear axis, in user
// units, in user-axis order.
//
// Layouts as for the other conversion exports: a pose is n doubles in the
// configuration's physical-axis order, hold flags one int per pose entry
// (1 holds, any other value leaves the axis free), tool vectors 3 doubles
// each, a point 3 doubles. The bodies copy the caller's arrays and write
// back only when the editor succeeded; none opens the call scope.
#include "axisplus/api/axisplus_api.h"
#include "axisplus/curve/conversion_work.h"

int ZR_Controler_Extend::Curve_Coord2Axis_LockRotate(int iCurve, const double* pfInitAxisPos,
                                                     const double* pfTargetPoint, double* pfOutAxisPos) {
    return ZR_Extend_Work::Curve_Coord2Axis_LockRotate(iCurve, pfInitAxisPos, pfTargetPoint, pfOutAxisPos);
}

int ZR_Controler_Extend::Curve_Coord2Axis_LockAxis(int iCurve, const double* pfInitAxisPos, const int* pbLockAxis,
                                                   const double* pfTargetVector, const double* pfTargetPoint,
                                                   double* pfOutAxisPos) {
    return ZR_Extend_Work::Curve_Coord2Axis_LockAxis(iCurve, pfInitAxisPos, pbLockAxis, pfTargetVector, pfTargetPoint,
                                                     pfOutAxisPos);
}

int ZR_Controler_Extend::Curve_TargetTransfer(int iCurve, const double* pfAxisPosA, const double* pfAxisPosB,
                                              double* pfPoint, double* pfVector) {
    return ZR_Extend_Work::Curve_TargetTransfer(iCurve, pfAxisPosA, pfAxisPosB, pfPoint, pfVector);
}

// The rotate-vector exchange on the calling thread: the editor reads the
// record at path, converts its plane poses forward and writes the record to
// its output path (a template of two zero poses when the file does not
// read). Without a configuration the box says so and the answer is 0.
int ZR_Controler_Extend::Curve_CalRotateVector(int iCurve, WCHAR* path) {
    return ZR_Extend_Work::Curve_CalRotateVector(iCurve, path);
}
