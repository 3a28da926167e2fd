// The polynomial fit of an axis trim: the taught points (ideal input-axis
// position, coupled-axis position, measured output-axis position) become the
// polynomial that the loop program evaluates every cycle, through the
// GridPoly library (axisplus/program/gridpoly_binding.h).
//
// The trim record's fit member calls Axis_Trim_Polynomial2DimFit with its own
// members; the function fills the five derived lists: the coefficients
// ((m + 1)(k + 1), the coupled power outermost, both powers descending), the
// centre and the scale pair (v = (x - centre) * scale) and the minimum and
// maximum pairs of the accepted points (input axis first), which the loop
// clamps the variables to. Nothing fitted leaves all five empty (an empty
// coefficient list: the axis runs without trim).
#pragma once

#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "basekit/serialize/structserialize.h"

// Largest accepted difference of a taught point's ideal and actual value
// (greater rejects the point set; equal is accepted).
constexpr double kTrimMaxDeviation = 1.0;
// The file the trim record is written to when a point is rejected (relative:
// the working folder).
constexpr const WCHAR* kTrimErrorFile = u"Trim_Axis_Err.log";

// The fit of the trim record `record` (written whole to the error file when a
// point is rejected) from its orders and point lists. Returns the second value
// GridPoly reports (its largest absolute residual), or 0.0 when nothing was
// fitted.
//
// A point that deviates by more than kTrimMaxDeviation: the record goes to
// kTrimErrorFile, the message box names the point (counted from 0), and the
// trim is cleared.
//
// pLoadKeyPath null (a service sets the trim): lists of unequal lengths,
// orders outside 0 ... 63 and a fit GridPoly refuses (a non-finite value)
// raise the assertion report. pLoadKeyPath set (a serializer is loading the
// record found at that key path): such a trim is cleared instead, the cause
// traced with the key path, and the load goes on, so a damaged file never
// ends its reader.
double Axis_Trim_Polynomial2DimFit(CStructSerialize_Base& record, int nInputOrder, int nCoupledOrder,
                                   const CMyArray<double>& input, const CMyArray<double>& coupled,
                                   const CMyArray<double>& output, CMyArray<double>& coef, CMyArray<double>& centre,
                                   CMyArray<double>& scale, CMyArray<double>& minimum, CMyArray<double>& maximum,
                                   const CMyStringW* pLoadKeyPath = nullptr);
