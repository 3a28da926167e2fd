// C_Small_Math: static numeric operations on series of doubles: a centred
// moving average, the correlation and regression of two series (tCC), an
// estimate of one value from several regressions, linear least squares over
// equation rows, a constrained linear solve, and four small element-wise
// operations. No state; every operation runs on the caller's thread.
//
// Broken preconditions raise the assertion report with an empty message.
#pragma once

#include "basekit/containers/myarray.h"
#include "basekit/matrix/emxarray.h"
#include "basekit/matrix/matrix.h"

class C_Small_Math {
public:
    C_Small_Math() = delete;

    // The regression of a second series on a first.
    struct tCC {
        double fMeanX = 0;       // mean of the first series
        double fMeanY = 0;       // mean of the second series
        double fSigmaRatio = 0;  // population deviation of y over that of x; 0 when either is 0
        double fCorr = 0;        // correlation coefficient; 0 when either deviation is 0

        // The regression estimate of y at x: ((x - fMeanX) * fCorr) * fSigmaRatio + fMeanY.
        double Get_Y(double x) const { return ((x - fMeanX) * fCorr) * fSigmaRatio + fMeanY; }
    };

    // 1 when -1e20 <= v <= 1e20 and v is 0 or a normal double above the
    // smallest normal in size (NaN, infinities, subnormals and the smallest
    // normal itself are not usable).
    static int IsUsableNumber(double v);

    // Centred moving average over an odd window n >= 1 that shrinks at the
    // ends; the first and last elements stay. Every average reads the input.
    static void Smooth(CMyArray<double>& data, int n);
    // Means, deviation ratio and correlation of y on x; requires equal counts.
    static tCC Correlation_Coefficient(const CMyArray<double>& x, const CMyArray<double>& y);
    // The correlation-weighted mean of the fits' deviations at xs plus the
    // weighted mean of their y means; fits with fSigmaRatio 0 are skipped.
    // Requires fits, xs of the same count and weights empty (all 1) or of that
    // count; each running sum must stay usable.
    static double Spec_Y(const CMyArray<tCC>& fits, const CMyArray<double>& xs, CMyArray<double> weights);
    // Least squares of rows * u = b by the normal equations; weights empty
    // (all 1) or one positive weight per row (multiplying the row). Fewer
    // rows than unknowns: a box "输入方程数量不足 , 无解 ." and an empty result,
    // the outputs unwritten. pRms and pMaxErr (may be null) receive the RMS
    // and the largest absolute residual of the unweighted rows.
    static CMyArray<double> Least_Square(const CMyArray<CMyArray<double>>& rows, const CMyArray<double>& b,
                                         CMyArray<double> weights, double* pRms, double* pMaxErr);
    // data[i - 1] = data[i] - data[i - 1], then the last element is dropped;
    // requires a non-empty array.
    static void Diff(CMyArray<double>& data);
    // Every i with data[i - 1] <= level < data[i], ascending.
    static CMyArray<int> Get_Rise_Cross_Index(const CMyArray<double>& data, double level);
    // Each element e becomes x - e.
    static void Reflect(CMyArray<double>& data, double x);
    // The start index of the first dip (with hysteresis), its length in
    // samples and its depth below the starting high; -1 when there is none
    // (fewer than 3 values write nothing). pLength and pDepth also serve as
    // working values; neither may be null.
    static int Find_First_Dip(const CMyArray<double>& data, double hysteresis, double* pLength, double* pDepth);

    // Weighted least squares with equality rows and per-variable penalties:
    // minimises sum ET(i) (A(i,:) X - Y(i,:))^2 + sum EX(j) X(j)^2 over the
    // rows of finite weight, subject to the rows of weight +infinity holding
    // exactly. A is m x n, Y m x k; ET m values (empty: the first row alone,
    // weight 1); EX n values (empty: no penalty); X must hold n * k elements
    // and receives the solution (column-major, n x k). L is a copy: the
    // multipliers do not come back. Sizes are checked before anything is read.
    static void Liner_Solve(CMatrix& A, CMatrix& Y, CMatrix& ET, CMatrix& EX, CMatrix& X, CMatrix L);
};

// The solve of C_Small_Math::Liner_Solve on the planning library's arrays.
namespace MyMathFunction_Linear_Solve {
using ::emxArray_real_T;
// A, Y, ET, EX as above; an empty ET or EX is given its default in place.
// X (n x k) and L (mc x k, mc the equality rows) are resized to their
// results: in place when their storage holds them, otherwise in new malloc
// storage that the array then owns (canFreeData true).
void Linear_Solve(const emxArray_real_T* A, const emxArray_real_T* Y, emxArray_real_T* ET, emxArray_real_T* EX,
                  emxArray_real_T* X, emxArray_real_T* L);
}  // namespace MyMathFunction_Linear_Solve
