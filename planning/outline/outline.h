// The outline matrix OutLinePar ((1 + 6 D) x N, column major): row 1 the line
// time at the end of each section (section 1 starts at 0), then the six
// coefficients c1 ... c6 of each dimension in the section-local line time,
// highest power first. Lookups, evaluation, sampling, run time <-> line time
// through the main line MainLinePar, line lengths and pieces of outlines.
//
// Each query has its own boundary rule: the section lookup gives a boundary
// line time to the later section (backing over equal starts), the
// acceleration to the later section passing zero-length ones, the sampling to
// the earlier section; pieces and plan cuts use the plain "last start <= t".
#pragma once

#include <vector>

#include "planning/core/planningstate.h"

struct emxArray_real_T;

// A read-only view of a column-major matrix.
struct MatView {
    const double* data;
    int rows;
    int cols;
    double operator()(int r, int c) const { return data[r + static_cast<size_t>(rows) * c]; }
};
MatView View(const emxArray_real_T* m);

// The whole number of dimensions of an outline of R rows; a fractional or
// negative (R - 1) / 6 fails with the integer-expected error.
int OutLineDims(int R);

struct OutLineIndex {
    int section;  // 1-based; 0 before the outline
    double tau;   // local line time
    double dims;  // (R - 1) / 6
};
OutLineIndex GetOutLineIndexAndBaseT(MatView o, double t);

// The section lookup's steps over any form of the section starts:
// starts(0) = 0 and starts(i) the end of section i (i = 1 ... N). A form
// that keeps them side by side gives the lookup's sections bit for bit.
//
// The bisection's 1-based section for a t within [starts(0), starts(N)).
template <typename Starts>
inline int BisectOutLineSection(const Starts& starts, int N, double t) {
    int low = 1, high = N + 1;
    do {
        const int mid = (low + high + 1) / 2;
        if (t >= starts(mid - 1)) low = mid;
        else high = mid;
    } while (high > low + 1);
    return low;
}
// The located f (0 before the start, N + 1 from the end on, else the
// bisection's) to the section, backed over equal starts, and its local t.
template <typename Starts>
inline OutLineIndex OutLineIndexFromSection(const Starts& starts, int N, double t, int f, double dims) {
    for (int i = f; i >= 2; --i) {
        if (starts(i - 2) == starts(i - 1)) f = i - 1;
        else break;
    }
    if (f > N) f = N;
    return {f, f > 1 ? t - starts(f - 1) : t, dims};
}
// A section's position in one dimension: its six coefficients c, highest
// power first, at local line time t.
inline double OutLineHorner6(const double* c, double t) {
    return ((((c[0] * t + c[1]) * t + c[2]) * t + c[3]) * t + c[4]) * t + c[5];
}
// Total line time T_N.
double GetAllOutLineLineTime(MatView o);
// Position (D values) at line time t; Dir (D values, may be null) the first derivative.
void GetOutLineDirAndPosFromLineTime(MatView o, double t, double* Dir, double* Pos);
std::vector<double> GetPositionFromLenPos(MatView o, double t);
// Into caller storage: positions receives D values, count the dimension D.
void GetPositionFromLenPos(MatView o, double t, double* positions, int* count);
// Second derivatives (3 x M) of a 3-dimensional outline at M line times.
void GetOutLineAccFromLineTime(MatView o, const double* LineTimes, int M, double* AxisAccList);
// n line times evenly over [0, T_N] and the positions there (D x n).
void GetOutLinePoints(MatView o, int n, std::vector<double>* CheckPosList, std::vector<double>* CheckTList);

// Run time -> line time on MainLinePar (row 1 the run time at each piece's
// end, rows 2 ... R the line time polynomial of the local run time). r
// outside [0, U_N] fails with "Assertion failed."; negative values give 0.
double GetLineTimeFromRunTime(MatView mainLine, double r);
// Line time -> run time for M line times.
void GetRunTimeFromLineTime(ArcInterSpaceFrom3PointStackData* SD, MatView mainLine, const double* L, int M,
                            double* RunTimes);
// The same path with its total line time rescaled to Tn.
void ScalingOutLineLineTime(MatView o, double Tn, emxArray_real_T* Res);

// Length of the piece [0, E] of section k (0-based) of the outline.
double SectionPieceLength(MatView o, int k, double E);
// Cumulative line length at the end of every section (N values).
std::vector<double> GetEverySectionLineLneOfOutLine(MatView o);
// The record form: out becomes 1 x N.
void GetEverySectionLineLneOfOutLine(const emxArray_real_T* OutLinePar, emxArray_real_T* out);
// Line lengths at M line times within [0, T_N] (otherwise "Assertion failed.").
void GetLineLenFromLineTimeAndSectionOutLineLen(MatView o, const double* t, int M, const double* iLine2LineLen,
                                                double* out);
// The record form: fLineTimeList 1 x M, iLine2LineLen 1 x N; out becomes 1 x M.
void GetLineLenFromLineTimeAndSectionOutLineLen(const emxArray_real_T* OutLinePar,
                                                const emxArray_real_T* fLineTimeList,
                                                const emxArray_real_T* iLine2LineLen, emxArray_real_T* out);

// The piece between line times ta and tb as an outline from line time 0,
// reversed when ta > tb.
void GetSectionLineOfOutLine(MatView o, double ta, double tb, emxArray_real_T* Out);
// Reverses the outline in place.
void OutLineTurnTailMove(emxArray_real_T* o);
// The outline of the chosen dimensions (1-based, in list order).
void GetSectionDemOutLine(MatView o, const int* SelectIndexList, int K, emxArray_real_T* y);
// Cuts the run-time plan ParList (5 x M, durations in row 1) to the part
// between positions pa <= pb, in place.
void GetSectionParListFromPos(ArcInterSpaceFrom3PointStackData* SD, emxArray_real_T* ParList, double pa, double pb);
// The same on a 5-row list held as a vector (5 doubles per piece).
void GetSectionParListFromPos(ArcInterSpaceFrom3PointStackData* SD, std::vector<double>* ParList, double pa,
                              double pb);
