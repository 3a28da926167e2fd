// How far a fitted outline lies from the points it replaces. All errors are
// squared lengths in the units of the point coordinates.
#pragma once

#include "planning/points/constructdata.h"

// Per point of SourcePosList (d x n) the squared distance to the polyline of
// ComparePosList (d x m), measured from the nearest vertex found by walking
// from the proportionally mapped index; a walk past either end measures the
// unbounded line through the two end points. delPosLen2 1 x n, pairs n x 2
// (1-based, increasing). Differing row counts fail with the size check; a
// one-point source with the integer check.
void GetErrorOfTowLine(const emxArray_real_T* SourcePosList, const emxArray_real_T* ComparePosList,
                       CEmxReal& delPosLen2, CEmxReal& iPoint_2_minCloseLineIndexs);

enum class FitErrorMethod {
    ChordSamples,  // A: five samples between neighbouring points against their chord (weight 0.25), fitted points against theirs
    TwoWay,        // B: fitted points against the source polyline and back
};

struct FitErrorResult {
    double maxError = 0;
    double index = 0;          // B: ceil(i1 / 6) or i2
    SmoothEstimate est;        // the solve of the record
    CEmxReal test_EstPosList;  // A: d x (6(n − 1) + 1)
};

// Solves rec with SmoothFactor and measures it against PosList (d x n, the
// list it was built from) by the method. Lists with fewer than two rows fail
// with the index error; the self-checks with "Assertion failed.".
void GetConstructMDataMaxError(const ConstructMData& rec, FitErrorMethod method, double SmoothFactor,
                               const emxArray_real_T* PosList, FitErrorResult& out);

// The error of the section iStartIndex … iEndIndex (1-based) of PosList by
// method A of a single polynomial of order min(4, n − 1) over the estimated
// times. TList (1 x n) receives those times.
double GetErrorOfSectionPosList(ArcInterSpaceFrom3PointStackData* SD, double iEndIndex, const emxArray_real_T* PosList,
                                double iStartIndex, CEmxReal* test_EstPosList, CEmxReal* TList);
