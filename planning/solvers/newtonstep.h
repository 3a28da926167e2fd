// One damped Gauss–Newton step of a least-squares search, kept inside the
// bounds of the variables.
//
// The caller gives its problem in normal-equation form, Mᵀ·M and Mᵀ·dY (M
// the first-derivative matrix of its values, dY the residual). The step dX
// solves (Mᵀ·M + diag(kList))·dX = Mᵀ·dY with one damping value per
// variable. A variable that would pass one of its bounds in its direction of
// motion gets ten times the damping in passes 2 to 4; from pass 4 on it is
// frozen (step 0) and the others are solved without it; at most 100 passes.
#pragma once

#include <vector>

#include "planning/core/complexvalue.h"
#include "planning/core/planningstate.h"
#include "basekit/matrix/emxarray.h"

// The bounds of the variables (real parts only): lower and upper, n each.
// Null pointers stand for no bounds at all.
struct StepBounds {
    const double* lower;
    const double* upper;
};

// The step from the starting damping kList (n values, one per variable) for
// the point x (n values), MT_Mul_M (at least n x n, only its leading n x n
// block read) and the first column of MT_Mul_dY (at least n rows). dX gets n
// values. Checks: MT_Mul_M with other than n columns (size check), fewer
// than n rows (index error 'MT_Mul_M'), MT_Mul_dY with fewer than n rows or
// no column (index error 'MT_Mul_dY').
void GetdXWithDamping(const double* x, int n, StepBounds bounds, const emxArray_real_T* MT_Mul_M,
                      const emxArray_real_T* MT_Mul_dY, std::vector<double> kList, double* dX);
// The same with the damping in place: kList (n values) is changed where the
// bounds push the step back.
void GetdXWithDamping(const double* x, int n, StepBounds bounds, const emxArray_real_T* MT_Mul_M,
                      const emxArray_real_T* MT_Mul_dY, double* kList, double* dX);

// The starting damping of the random forms: n draws u of the state's
// generator, all made first, then k·10^(4u − 2) each.
std::vector<double> RandomStartDamping(ArcInterSpaceFrom3PointStackData* SD, int n, double k);

// Random damping: kList(j) = k·10^(4u − 2) from n draws of the state's
// generator, all made first. XRange is n x 2 complex (column-major, lower
// bounds first); other shapes fail with the size check (rows) or the index
// error 'XRange' (columns). dX becomes n x 1.
void GetdXWith_HM_dY_XRange(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* CurX, const creal_T* XRange,
                            int rangeRows, int rangeCols, const emxArray_real_T* MT_Mul_M,
                            const emxArray_real_T* MT_Mul_dY, double k, emxArray_real_T* dX);
// Constant damping k for every variable, complex bounds.
void GetdXWith_HM_dY_XRange(const emxArray_real_T* CurX, const creal_T* XRange, int rangeRows, int rangeCols,
                            const emxArray_real_T* MT_Mul_M, const emxArray_real_T* MT_Mul_dY, double k,
                            emxArray_real_T* dX);
// Constant damping k, real bounds XRange (n x 2 record; fewer than two
// columns: the index error 'XRange_real').
void GetdXWith_HM_dY_XRange(const emxArray_real_T* CurX, const emxArray_real_T* XRange,
                            const emxArray_real_T* MT_Mul_M, const emxArray_real_T* MT_Mul_dY, double k,
                            emxArray_real_T* dX);
// Random damping with six variables and real bounds (6 x 2, column-major).
void GetdXWith_HM_dY_XRange(ArcInterSpaceFrom3PointStackData* SD, const double CurX[6], const double XRange[12],
                            const double MT_Mul_M[36], const double MT_Mul_dY[6], double k, double dX[6]);

// The inner solve: adds seckList to the diagonal of the s x s matrix T
// (column-major, changed in place) and solves T·x = rhs; pinv(T)·rhs when
// |det(T)| < 1e-12. seckList shorter than s fails with the index error
// 'seckList'. x gets s values.
void GetDX(const double* seckList, int seckCount, double* T, int s, const double* rhs, double* x);
