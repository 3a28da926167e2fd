// The 2-D expansion of a plane outline: the outline alongside it at the
// distance fBasis (right of the direction of travel for fBasis > 0, left for
// fBasis < 0), with the loops that the offset path forms where it crosses
// itself cut out; and the mapping of line times of the source outline to
// line times of the expanded one.
//
// The offset is the base point of a chain of two translations (x, y) and a
// rotation about z that carries the target point (0, fBasis, 0) and the
// target vector (1, 0, 0): with the target point on the outline and the
// target vector along its motion, the inverse transform of the chain traces
// the offset path ("raw" outline, before the loops are cut).
#pragma once

#include "planning/core/emxowned.h"
#include "planning/kinematics/serialaxis.h"
#include "planning/outline/outline.h"

struct ArcInterSpaceFrom3PointStackData;

// The chain described above, prepared for the inverse (no input limits, no
// constraint groups).
CSerialAxisConnectInvertTransformData ExternOutLineChain(double fBasis);

// ExternOutLinePar: the expanded outline of OutLinePar (13 rows) with its
// loops cut out. With a non-empty OrgLineTimeList (one row, else "Assertion
// failed.") ExternLineTimeList and ExternLineTimeBeInTrapList receive the
// mapped line times (1 x M); otherwise both are 1 x 0. A failed inverse
// transform fails with "Assertion failed."; a section of zero line time
// fails in the interpolation of the directions. The candidate crossings are
// confirmed in a parallel loop, each by the closest-line-time search on the
// running thread's record; of two equal confirmed loops one is cut.
void ExternOutLine2D(ArcInterSpaceFrom3PointStackData* SD, const CEmxReal& OutLinePar, double fBasis,
                     const CEmxReal& OrgLineTimeList, CEmxReal& ExternOutLinePar, CEmxReal& ExternLineTimeList,
                     CEmxReal& ExternLineTimeBeInTrapList);

// For every source line time of OrgLineTimeList (1 x M): the line time on
// the expanded outline with the loops CrossPointLineTimeRangeList (2 x R,
// column r = [s_r; e_r] on the raw outline) cut out, and 1 where the
// expanded point falls inside a cut loop (its line time is then that of the
// loop's junction). The expanded points come from the chain's inverse (a
// parallel loop, one chain copy per iteration), their line times on the raw
// outline from the plane nearest-point batch.
void GetExternOutLineLineTimeFromOrgOutLineLineTime(ArcInterSpaceFrom3PointStackData* SD, const CEmxReal& RawOutLine,
                                                    const CEmxReal& CrossPointLineTimeRangeList, double fBasis,
                                                    const CEmxReal& OutLinePar, const CEmxReal& OrgLineTimeList,
                                                    CEmxReal& ExternLineTimeList, CEmxReal& ExternLineTimeBeInTrapList);

// Drops every loop (column [s; e] of Ranges, 2 x R) that lies within
// another one, ends included; of two equal loops the first stays, so that
// loop is still cut once.
void RemoveNestedCrossRanges(CEmxReal& Ranges);

// The last steps of the mapping: line times RawLineTimes (M values) on the
// raw outline of total line time RawEnd to line times with the loops cut
// out, with their trap flags. Loops that overlap or leave [0, RawEnd] fail
// with "Assertion failed.", a line time below 0 with the index error.
void MapRawLineTimesPastLoops(const double* RawLineTimes, int M, const CEmxReal& CrossPointLineTimeRangeList,
                              double RawEnd, CEmxReal& ExternLineTimeList, CEmxReal& ExternLineTimeBeInTrapList);
