// Per-section limits of an outline's speed plan: the derivative bounds of
// each section at unit line speed, the top line speed, acceleration and jerk
// of each section under the request's limits, and the choice of at most 200
// key sections through a tree of speed valleys.
#pragma once

#include <vector>

#include "planning/outline/outline.h"
#include "planning/scurve/uniqinterp.h"

// Signed velocity, acceleration and jerk of largest magnitude over [0, x] of
// K quintic rows (row i: the six coefficients at coeffs + 6 i). The velocity
// is sampled at 30 line times, acceleration and jerk extremes are solved.
void GetMaxMovementParameterFromOutLinePar_fast(const double* coeffs, int K, double x, double* VelF, double* AccF,
                                                double* JertF);

// The derivative bounds of every section of OutLinePar at unit line speed
// (nDem x nSeg each, column major) and the top combined velocity of each
// section over the axes of idx. Zero-time sections take the bounds of a
// neighbour (the first non-zero section before them, or after them at the start).
struct SectionBounds {
    int nDem = 0, nSeg = 0;
    std::vector<double> vel, acc, jert, topCombineVel;
};
void GetUniqMovementParameterFromOutLinePar(MatView OutLinePar, DimIndexList idx, SectionBounds* out);

// Per-section limit tables of the user (any may be empty: rows or cols 0).
struct UserLimitTables {
    MatView axisV{nullptr, 0, 0}, axisA{nullptr, 0, 0}, axisJ{nullptr, 0, 0};
    MatView combV{nullptr, 0, 0}, combA{nullptr, 0, 0}, combJ{nullptr, 0, 0};
};
struct RequestLimits {
    const double* axisV;
    const double* axisA;
    const double* axisJ;
    int nAxis;  // entries of each axis list
    double combV, combA, combJ;
};
struct TopLineSpeeds {
    std::vector<double> vel, acc, jert, velTimesAcc;
};
// Top line speed, acceleration, jerk and speed x acceleration of every section
// from the bounds b. user null: the plain form (every section the same limits).
void PlanTopLineSpeedOfInterp2(const SectionBounds& b, const RequestLimits& lim, DimIndexList idx,
                               int beCombineVelMeanOutLineLineTimeSpeed, const UserLimitTables* user,
                               TopLineSpeeds* out);

// At most 200 key sections (1-based, ascending) of the top line speeds v
// (nSec values) over the section boundaries PosList (nSec + 1 values), and the
// estimated run time of the choice.
std::vector<double> ReduceSCurvePlainingPoints(const std::vector<double>& v, const std::vector<double>& PosList,
                                               double* estimatedTime);
