// Queries and constructions on outline matrices (see outline.h for the
// format): straight point lists and list joining, the sampling of an outline
// with its move directions, unit-vector outlines, axis rates at a line speed,
// exact extents, and end-to-end and side-by-side combination.
#pragma once

#include <vector>

#include "planning/outline/outline.h"
#include "planning/scurve/sectionbounds.h"

struct emxArray_real_T;

// n points evenly spaced from Start to End (D = nStart values; End needs at
// least D), into Out as D x n. The first point is exactly Start, the last
// exactly End; a symmetric range of odd n has an exact 0 in the middle.
void LineInterSpace(const double* Start, int nStart, const double* End, int nEnd, int n, emxArray_real_T* Out);
// C = [A, B]: the columns of A then those of B; an operand without rows or
// columns counts as empty.
void CopyMatrixColumns(const emxArray_real_T* A, const emxArray_real_T* B, emxArray_real_T* C);

// The sampling of an outline: every section start, InsertNum interior samples
// per section (fewer where the step would fall below MinLineTimeStep) and the
// end. DirList and PosList are D x P column major; OrgPosPointIndex (N + 1
// entries) counts from 0.
struct OutLineSamples {
    int D = 0, P = 0;
    std::vector<double> DirList, PosList, OutLineTimes;
    std::vector<int> OrgPosPointIndex;
};
void GetAllOutLineMoveDirection(MatView OutLinePar, int InsertNum, double MinLineTimeStep, OutLineSamples* out);

// Replaces a 3-D vector outline by the outline through its normalised samples
// (6 interior samples per section) at the same line times. On failure the
// outline is left as it was.
void NormOutLine(ArcInterSpaceFrom3PointStackData* SD, emxArray_real_T* OutLinePar);

// The axis velocity, acceleration and jerk bounds of every section at the
// constant line speed LineSpeed (topCombineVel is left empty).
void GetAxisVelAccJerkFromOutLineAndTargetLineSpeed(MatView OutLinePar, double LineSpeed, DimIndexList idx,
                                                    SectionBounds* out);

// Exact extents per dimension: minima, maxima and the line times where they
// are reached (D values each). Ties go to an interior turning point before
// the section start before the section end, and to the earliest section.
struct OutLineExtents {
    std::vector<double> minPos, maxPos, minTime, maxTime;
};
void GetMinAndMaxPosFromOutLineInformation(ArcInterSpaceFrom3PointStackData* SD, MatView OutLinePar,
                                           OutLineExtents* out);

// End-to-end combination codes.
enum CombineOutLineCode { kCombined = 0, kCombineGap = 1, kCombineFirstEmpty = 2, kCombineSecondEmpty = 3 };
// The second outline after the first, its line times shifted by T1. A refusal
// (code 1 to 3) leaves Out 0 x 0.
int CombineOutLine(MatView OutLinePar1, MatView OutLinePar2, emxArray_real_T* Out);
// Two outlines of equal total line time side by side: the dimensions of the
// first followed by those of the second, one section per interval between
// break times of either. Unequal totals fail with "Assertion failed."; a step
// that cannot be joined (an input with a jump at a break time) fails with the
// explicit error rather than returning an empty outline.
void CombineOutLineInDimension(MatView OutLinePar1, MatView OutLinePar2, emxArray_real_T* Out);
