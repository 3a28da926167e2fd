// Distances between points and lines, the bulge of fitted sections from their
// chords, and the continuity check of a cubic speed-plan list.
#pragma once

#include <vector>

struct emxArray_real_T;

// Foot of the perpendicular from C onto the line through A1 and A2 (all of
// length n) into F (n values). A1 = A2 gives not-a-number.
void GetPointAndLineDistance(const double* A1, const double* A2, const double* C, int n, double* F);
// Distance of P from the infinite line through A and B (n values each); A = B
// gives |P - A|.
double GetDistanceFormPointAndLine(const double* A, const double* B, const double* P, int n);
// The same distance for many points from one line: the line's direction is
// computed once, each distance is bit for bit GetDistanceFormPointAndLine's.
// A must outlive the object.
class PointLineDistance {
public:
    PointLineDistance(const double* A, const double* B, int n);
    PointLineDistance(const PointLineDistance&) = delete;
    PointLineDistance& operator=(const PointLineDistance&) = delete;
    double operator()(const double* P) const;
    // The square of the distance before its root: the root of the largest
    // of several squares is bit for bit the largest of their roots.
    double Squared(const double* P) const;

private:
    const double* a_;
    int n_;
    bool equal_;
    double fixed_[8];
    std::vector<double> more_;  // the direction of more than 8 coordinates
    double* unit_;
};
// For each of the m sections (UniqToptList 1 x m, UniqParList D x 6 x m with
// D >= the rows of PosList), the largest distance of the section at 0.1 T ...
// 0.9 T from the chord between points s and s + 1 of PosList (rows x (m + 1)).
void GetLineMaxErrorDistance(const double* UniqToptList, int m, const double* UniqParList, int D,
                             const double* PosList, int rows, int cols, double* out);
// Least squared distance of point from the lines through vertex x and its
// neighbours in EstPosList (D x m); pair receives the two vertex numbers
// (1-based, increasing). A tie goes to the line before x.
double GetMinDisLenWithCloseLine(double x, const double* EstPosList, int D, int m, const double* point,
                                 double pair[2]);
// Refuses (explicit error) the first join of the cubic list ParList (5 x m)
// whose position jumps by more than 0.001, whose velocity jumps by more than
// 0.01, or whose next start velocity is below -0.01, in that order.
void CheckLineContinued(const double* ParList, int m);

// The per-section distance of a fitted outline from its chords: the quintic
// sections through all N points of PosList (D x N, times estimated over the
// rows of idx), and for each section the largest distance over the rows of
// idx between its curve and the chord of its two points, into out
// (1 x (N - 1)). A row of idx outside 1 ... D fails with the index error.
struct ArcInterSpaceFrom3PointStackData;
struct DimIndexList;
void GetOutLineMaxDistanceOfPosSection(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* PosList,
                                       DimIndexList idx, emxArray_real_T* out);
