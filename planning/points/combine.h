// Fewer polynomial sections within an error limit: removal of section
// breaks in passes (each break rated by a local fit without it, then as many
// of the best-rated removed at once as the limit allows), and the fit of
// level-2 sections piece by piece.
#pragma once

#include <vector>

#include "planning/points/fiterror.h"

// Clears breaks of isecPoint_2_PolySectionBreak (1 x n, updated in place) in
// at most nMaxIterate passes while the two-way error of the whole fit stays
// within fMaxErrorLimit, then returns the final fit's two-way error in out
// (out.est holds its points and solve). nMaxIterate = INT_MAX fails with the
// loop-counter overflow error.
void Combine_DivPoly_SectionLine(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* PosList,
                                 CEmxReal& isecPoint_2_PolySectionBreak, const emxArray_real_T* TList,
                                 double fMaxErrorLimit, int nMaxIterate, FitErrorResult& out);

// Fits each level-2 section [s, e] (rows of Level2) with TryCombineLine, or
// where that fails each piece between [s, the section's initial breaks, e];
// CombinedPosList gets every fitted piece without its last point, then the
// last point of PosList. For each failing piece the section's boundaries,
// translated from BreakPointIndexList to orgBreakPointIndexList (each must
// occur exactly once, else "Assertion failed."), are appended as one row of
// failDivIndexList.
void Combine_Poly_SectinLine(ArcInterSpaceFrom3PointStackData* SD, const CEmxReal& Level2,
                             const std::vector<std::vector<double>>& Level2InitBreaks, const emxArray_real_T* PosList,
                             const emxArray_real_T* TList, double fMaxErrorLimit, int nMaxIterate,
                             const std::vector<double>& orgBreakPointIndexList,
                             const std::vector<double>& BreakPointIndexList, CEmxReal& CombinedPosList,
                             std::vector<std::vector<double>>& failDivIndexList);
