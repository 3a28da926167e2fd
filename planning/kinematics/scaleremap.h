// The per-input scale remap of a serial-axis connection and the 3-D affine
// coordinate remap.
//
// CInputAxisScaleRemapData turns a connection's raw input value into the
// value the kinematic model uses: an optional smooth correction fitted
// through control points (a sum of tanh bases plus a constant), plus the
// input itself when BeAddToOrgInputVal is non-zero, all divided by
// ScaleFactor(1). The forward transform maps every input through it.
// Failures are the planning library's run-time errors (core/rterror.h).
#pragma once

#include "planning/core/emxowned.h"

class CInputAxisScaleRemapData {
public:
    // The identity: ControlX 0 x 0; p, BasisList, XScaleList, YBasis 1 x 0;
    // BeAddToOrgInputVal [1]; ScaleFactor [1].
    CInputAxisScaleRemapData();

    // Sets target to the defaults, then copies source's BeAddToOrgInputVal
    // (shape and values). source may be target.
    static void ResetKeepBeAddToOrgInputVal(const CInputAxisScaleRemapData& source,
                                            CInputAxisScaleRemapData& target);

    CEmxReal ControlX;            // abscissas of the last fit's control points (the fit's X)
    CEmxReal p;                   // 1 x K weights of the bases
    CEmxReal BasisList;           // 1 x K centres
    CEmxReal XScaleList;          // 1 x K slopes
    CEmxReal YBasis;              // 1 x 1 constant term after a fit
    CEmxReal BeAddToOrgInputVal;  // 1 x 1; non-zero: the input is added to the curve
    CEmxReal ScaleFactor;         // first element: the divisor applied last
};

// Fits ControlX, p, BasisList, XScaleList and YBasis of rec to the control
// points (X(i), Y(i)); BeAddToOrgInputVal and ScaleFactor stay. X is a row or
// a column, Y a row (1 x n). An empty X resets rec (keeping
// BeAddToOrgInputVal). Fails (rec unchanged) when the lengths differ, for a
// single control point (size error), and when the fit has no finite solution
// (control abscissas all equal or repeated), which would make every later
// evaluation NaN.
void OneDemFitWithControlPoint(CInputAxisScaleRemapData& rec, const CEmxReal& X, const CEmxReal& Y);

// Maps one input value x through rec. Allocates nothing.
double AxisNoneLinearScalarMap(double x, const CInputAxisScaleRemapData& rec);

// out (3 x n) = RemapMatrix (3 x 3, column-major) * source (3 x n) + RemapOffset (3 values).
// Requires source to have 3 rows (an empty 3 x 0 source gives 3 x 0); out may be source.
void SpaceCoordinateRemap(const CEmxReal& source, const CEmxReal& RemapMatrix, const CEmxReal& RemapOffset,
                          CEmxReal& out);
