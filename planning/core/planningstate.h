// The working state of the planning library: one record per caller (an
// outline slot of the math pack, one entry of the server's state table),
// passed first to every planning routine that needs it.
//
// It holds the library's random generator and the caches that routines keep
// between calls, each with its filled flag. A state is not locked: one state
// serves one thread at a time; calls on different states are independent.
// No result is carried from one call to the next through it, except that the
// caches depend on the draws made before they were filled.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "planning/core/planninggenerator.h"
#include "planning/core/refdata.h"

// Number of entries of the root finder's table of random unit complex numbers.
constexpr int kRootUnitTableSize = 1024;

// Working copies of the serial-axis forward transform, created on first use
// and reallocated only when a shape changes; every call refills them.
struct PlanningForwardHolders {
    CRefData Logical_RotateArcOrBasisLen{true};
    bool Logical_RotateArcOrBasisLenExists = false;
    CRefData Local_RotateVectorsOrBasisVector;
    CRefData Local_UserVectors;
    CRefData Local_RotatePointsOrNop;
    bool LocalForwardCopiesExist = false;
};

// The forward holders are the base part (their members by their own names).
struct PlanningState : PlanningForwardHolders {
    // MT19937 (planninggenerator.h), seeded by PlanningStateInitialize with 5489.
    PlanningGenerator generator;
    // Unit complex numbers (re, im) of the polynomial root finder, drawn on the
    // first root search after initialisation; valid while rootTableFilled is 1.
    double rootUnitTable[kRootUnitTableSize][2];
    uint8_t rootTableFilled;
    // Derivative factor rows of the time-line derivatives, by coefficient
    // count n (entry n - 1): the first, second and third derivative factors
    // of n coefficients one after the other (n - 1, n - 2, n - 3 values).
    // Empty entries are not filled yet. Only a cache: it changes no result.
    std::vector<std::vector<double>> iDem_2_fp_List;
};

// The work block that planning routines take first: it points at the state of
// its caller. The caller owns both and gives each thread its own.
struct ArcInterSpaceFrom3PointStackData {
    PlanningState* pd;
};

// Seeds the generator with 5489 and clears every cache flag. Call before the
// first use and whenever results must repeat from a known start.
void PlanningStateInitialize(PlanningState* state);

// Frees what the caches hold (nothing on the heap yet) and clears their flags.
void PlanningStateTerminate(PlanningState* state);

// One uniform double in the open interval (0, 1) from two successive 32-bit
// outputs a, b: ((a >> 5) * 2^26 + (b >> 6)) * 2^-53; an exact 0 is drawn again.
double PlanningRand(PlanningState* state);
