// Speed planning of an outline: the pipeline from section bounds to the
// stored main line MainLinePar (7 x K: row 1 the run time at each piece's
// end, rows 2 and 3 zero, rows 4 to 7 the cubic of the line time over the
// piece's local run time in the outline's own units), its two entries with
// the unit normalisation, and the read-back of movement parameters at run
// times.
#pragma once

#include <vector>

#include "planning/scurve/sectionbounds.h"

struct emxArray_real_T;

// The limits of one planning request (speeds in outline units per second).
struct PlanRequest {
    const double* axisV;
    const double* axisA;
    const double* axisJ;
    int nAxis;
    double combV, combA, combJ;
    double lineMaxAcc, lineMaxJerk;
    int beCombineVelMeanOutLineLineTimeSpeed;
    double startMaxLineVel, endMaxLineVel;
};

// The merged sections between consecutive key sections (1-based section
// numbers, ascending): their lowest limits and their bounds along the line.
struct MergedSections {
    std::vector<double> vel, acc, jert, pos;
};
void MergeSectionsBetweenKeys(const std::vector<double>& keys, const std::vector<double>& vel,
                              const std::vector<double>& acc, const std::vector<double>& jert,
                              const std::vector<double>& AllUniqToptPosList, MergedSections* out);

// Section limits, key sections, merged sections and the S-curve plan of the
// sections bounded by AllUniqToptPosList (0 then the section ends); user null:
// the plain form. Rows 2 to 7 of MainLinePar are divided by NormScale.
void PlaningSpeedParameter(ArcInterSpaceFrom3PointStackData* SD, const SectionBounds& b, const PlanRequest& req,
                           const std::vector<double>& AllUniqToptPosList, DimIndexList idx,
                           const UserLimitTables* user, double NormScale, emxArray_real_T* MainLinePar);

// The unit scale of an outline: 100 / the largest spread of an axis over the
// section starts when that is above 100, else 1.
double NormScaleOfOutLine(MatView OutLinePar);

// The plain entry: normalises, measures the outline (secUniq* as the planning
// saw it) and plans. Any of the three bound outputs may be null.
void PlaningInterpolationSLine(ArcInterSpaceFrom3PointStackData* SD, const PlanRequest& req,
                               const emxArray_real_T* OutLinePar, DimIndexList idx, emxArray_real_T* MainLinePar,
                               emxArray_real_T* secUniqVel, emxArray_real_T* secUniqAcc, emxArray_real_T* secUniqJert);
// The entry with the user's per-section tables (each nDem x nSeg or
// 1 x nSeg, or empty); nVersion 0 plans without normalisation.
void PlaningInterpolationSLineWithUserDefineMotionParameter(
    ArcInterSpaceFrom3PointStackData* SD, const PlanRequest& req, const emxArray_real_T* OutLinePar,
    DimIndexList idx, const UserLimitTables& user, int nVersion, emxArray_real_T* MainLinePar,
    emxArray_real_T* secUniqVel, emxArray_real_T* secUniqAcc, emxArray_real_T* secUniqJert);

// Velocity, acceleration and jerk of every axis, their norms and the first
// two line-time derivatives at n run times.
struct MovementParameters {
    int nAxis = 0, n = 0;
    std::vector<double> axisVel, axisAcc, axisJerk;  // nAxis x n
    std::vector<double> combineVel, combineAcc, combineJerk, lineVel, lineAcc;
};
void GetMovementParameterFromTime(MatView OutLinePar, MatView MainLinePar, const double* times, int n,
                                  MovementParameters* out);
