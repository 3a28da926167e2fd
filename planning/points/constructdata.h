// The linear system of the sectioned polynomial fit of a point list: one
// polynomial per section in a local time of its own, neighbouring sections
// tied at each break in value and first three derivatives; its growth
// helpers; and its weighted, regularised solve.
//
// Record layout (internal; no file or peer sees it): point rows in point
// order, row = [T^p, …, T, 1] in its section's p + 1 columns (section s at
// columns (s − 1)(p + 1) + 1 … s(p + 1)), weight t(i + 1) − t(i − 1) and +Inf
// for the first and the last point; right after a break point the four
// continuity rows of the break (target 0, weight +Inf).
#pragma once

#include "planning/core/emxowned.h"
#include "planning/core/planningstate.h"

struct ConstructMData {
    CEmxReal iPoint_2_P_iRow;                    // N x 1
    CEmxReal iPoint_2_Pos;                       // N x D
    CEmxReal iPoint_2_PolyTime;                  // N x 1, local time in its section
    CEmxReal iPolySection_2_P_iColRange;         // S x 2
    CEmxReal iPolySection_2_iPointRange;         // S x 2
    CEmxReal iPoint_2_iPolySection;              // N x 1
    CEmxReal iBoundaryCondition_2_P_iRowRange;   // B x 2 (0 x 0 without breaks)
    CEmxReal iBoundaryCondition_2_P_iColRange1;  // B x 2
    CEmxReal iBoundaryCondition_2_P_iColRange2;  // B x 2
    CEmxReal iBoundaryCondition_2_iPolySection;  // B x 2
    double Reserved = 0;
    CEmxReal P;                                  // R x S(p + 1)
    double P_UsedSize[2] = {0, 0};               // rows, columns of P in use
    CEmxReal iRow_2_diagET;                      // 1 x R
    CEmxReal TP;                                 // R x D
    CEmxReal iPoint_2_AllTime;                   // 1 x N
    double PolyOrder = 4;
    CEmxReal iPoint_2_PolySectionBreak;          // 1 x N, ends 0
};

// Grows M in place to at least nRows x nCols, new entries 0, old ones kept
// at their positions.
void ExpandMatrix(CEmxReal& M, int nRows, int nCols);
// Grows M ahead (by ceil(max(1.2·size + 10, request)) in each dimension
// that is short) so that row nRows and column nCols exist, and raises
// UsedSize to cover them.
void ExpandMatrix_fast(CEmxReal& M, double UsedSize[2], int nRows, int nCols);

// Appends one point row in the last section of rec: nRow grows by one.
void AppendNowPoint_setp1(ConstructMData& rec, double& nRow, const double* NowPos, double NowPolyTime,
                          double NowWeight);

// Builds rec from PosList (D x N), the break flags (1 x N, or null / empty:
// no break; a flag exactly 1 at an inner point starts a section) and TList
// (1 x N). PolyOrder is 4 with breaks; a smaller order serves a single
// section. Fails with "Assertion failed." when PosList and TList (or the
// break list) differ in columns, or PosList has no rows; N = 0 with the
// index error.
void SmoothPos_CraeteNewPointDataStruct(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* PosList,
                                        const emxArray_real_T* isecPoint_2_PolySectionBreak,
                                        const emxArray_real_T* TList, ConstructMData& rec, int PolyOrder = 4);

struct SmoothEstimate {
    CEmxReal EstPosList;         // D x N
    CEmxReal PointRows;          // N x n, the point rows of P at the selected columns
    CEmxReal A;                  // n x D
    CEmxReal iPoint_2_iColrange; // N x 2
    CEmxReal iPoint_2_PolyTime;  // N x 1
};

// Solves rec's system with Linear_Solve (exact rows as constraints, the
// penalty SmoothFactor·w on each section's coefficients of τ^p … τ², w the
// smallest row weight or 1 when that is infinite) and evaluates every point.
void Smooth_GetEstPos(const ConstructMData& rec, double PolyOrder, double SmoothFactor, SmoothEstimate& out);
