// S-curve speed planning along the line parameter: atoms over stretches of
// sections, their splicing into the working parameter list, the check that
// the plan never runs backwards, and the divide-and-conquer planner.
//
// Parameter lists are 5-row column-major lists held as vectors (5 doubles per
// piece: T, c3, c2, c1, c0; parlist.h).
#pragma once

#include <vector>

#include "planning/core/planningstate.h"

// Per-section limits of the line (one value per section).
struct LineLimits {
    const double* vel;
    const double* acc;
    const double* jerk;
    int count;
};

// True when a piece of the n-piece list PData dips below -1e-10 in velocity
// (at its ends or at its stationary point inside).
bool AtomRunsBackwards(const double* PData, int n);

struct AtomResult {
    std::vector<double> PData;  // 5 x n working form
    bool rejected = false;      // the atom ran backwards: no plan (0 x 0)
    double VelBreakIndex = -1, AccLimitIndex = -1, JerkLimitIndex = -1;
    double beVelLimited = -1, beAccLimited = -1;
    bool cruiseFound = false;  // a piece at the velocity limit was found
    double cruiseStart = -1, cruiseEnd = -1;
};
// The atom from PosList(StartIdx) to PosList(EndIdx) (1-based, StartIdx <
// EndIdx) with the stretch's lowest limits and the given end states.
AtomResult PlanAtomSCurveFromPosIndexRange(ArcInterSpaceFrom3PointStackData* SD, double StartIdx, double EndIdx,
                                           const LineLimits& lim, double fLineMaxAcc, double fLineMaxJerk,
                                           const std::vector<double>& PosList, double StartVel, double StartAcc,
                                           double EndVel, double EndAcc);

// Replaces the part of ParList between StartPos and EndPos by the atom PData;
// an atom that runs backwards (below -1e-5) leaves the old plan in place.
void ReplacePDataInParList(ArcInterSpaceFrom3PointStackData* SD, double StartPos, double EndPos,
                           std::vector<double> PData, std::vector<double>* ParList, double EndVel);

// Refuses (explicit error) a list whose velocity falls below -1e-5 anywhere.
void MakeSureAllVelGreaterZero(const std::vector<double>& ParList);

// The plan over org_PosList (n + 1 ascending positions from 0) with the n
// sections' limits, final form (row 1 the running run time). CalVel/CalAcc
// (may be null) receive the velocity and acceleration at every position of
// the extended list. The run-up and run-down searches give up with the
// explicit error after 16 tries (s = -1 ... -1e15).
std::vector<double> PlanSCurveLineFormPossAndMaxVels_sec(ArcInterSpaceFrom3PointStackData* SD,
                                                         const std::vector<double>& org_PosList, const LineLimits& lim,
                                                         double fLineMaxAcc, double fLineMaxJerk,
                                                         double fStartMaxLineVel, double fEndMaxLineVel,
                                                         std::vector<double>* CalVel = nullptr,
                                                         std::vector<double>* CalAcc = nullptr);
