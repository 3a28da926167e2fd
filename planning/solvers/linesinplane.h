// Lines in space that should meet in one point: the check that each line
// meets the next and the search for their common point, and the move of the
// lines' points so that each line meets the one before it.
//
// VectorsList and PointsList are 3 x N (one direction, one point a column);
// line i is PointsList(:, i) + t·VectorsList(:, i).
#pragma once

#include "planning/core/planningstate.h"
#include "basekit/matrix/emxarray.h"

struct IntersectionResult {
    double pfRetIntersectionPoint[3] = {0, 0, 0};
    double fMaxError = 0;       // largest distance of the point from a line's point at its parameter
    int iSuccess = 0;           // 1 when every neighbouring pair meets
    double fPairDistance = 0;   // gap of the failing pair
    int iPairIndex = -1;        // 1-based first line of the failing pair, -1 when none failed
};

// Checks each neighbouring pair (gap above 1e-8 fails, reported and
// returned at once); then searches the common point from N + 3 zeros with
// the plane-intersection form of the solve search. Parallel lines (no
// finite closest approach) are measured by the distance of the next line's
// point from the line before, so lines apart are reported and coincident
// lines pass. N = 0 fails with the negative-size error; a PointsList with
// fewer columns than VectorsList with the index error; lists of other than 3
// rows with the size-mismatch error.
IntersectionResult GetIntersectinoPointOfVectorsInPlane(ArcInterSpaceFrom3PointStackData* SD,
                                                        const emxArray_real_T* VectorsList,
                                                        const emxArray_real_T* PointsList);

// The objective: Y(i) = |KList(i)·V(:, i) + P(:, i) − c|², KList = X(1 … N),
// c the last three entries of X (N values written to Y).
void GetYFun(const double* X, int nX, const emxArray_real_T* VectorsList, const emxArray_real_T* PointsList,
             double* Y);

// The size-mismatch error (dimension 1, expected 3) for a list whose rows are
// not 3: the routines here and GetPointOfMinimizeVectorsDistance read three
// values a column.
void CheckLineListRows(const emxArray_real_T* VectorsList, const emxArray_real_T* PointsList);

// ResPointsList (3 x N): the first point kept, each later point moved so
// that its line meets the line before it at the closest approach. Differing
// column counts fail with "Assertion failed.". A zero direction gives NaN
// points from the next line on.
void NormalizeVectorsInPlane(const emxArray_real_T* VectorsList, const emxArray_real_T* PointsList,
                             emxArray_real_T* ResPointsList);
