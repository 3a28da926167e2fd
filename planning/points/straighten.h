// Straightening of a position list at its section junctions: each final
// section keeps its own outline up to the junction, where points sampled on
// it close to the section's ends are added.
#pragma once

#include <vector>

#include "planning/core/emxowned.h"
#include "planning/core/planningstate.h"
#include "planning/scurve/uniqinterp.h"

// NewPosList (D x M): per final section its head samples (the first point
// for the first section), its inner points, its tail samples (the last point
// for the last section); a junction point appears once. A section whose
// head or tail list is empty contributes its own first or last point there,
// so no junction or inner point is lost. Refused with "Assertion failed.":
// a Straight_Curve_Tune_MaxError that is not at least 0.001 (NaN included)
// and an entry of magnitude above 1e20. N <= 2 returns a copy; D < 2 fails
// with the index error.
void StraightenPosListFromError(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* PosList,
                                double MaxLineErrorDis, double Straight_Curve_Tune_MaxError,
                                DimIndexList CombineVUseIndex, CEmxReal& NewPosList);

// a, a + d, … not passing b (a last value within 2^-51·max(|a|, |b|) of b is
// b); a NaN bound gives [NaN].
std::vector<double> EvenlySpaced(double a, double d, double b);
