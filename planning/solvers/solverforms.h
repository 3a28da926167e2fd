// The constants of each form of the function solvers, in one table: the
// sampling step h of the derivative matrix and of the line fit, the mask and
// parallel choice of the derivative matrix, and the stop threshold, stall
// ratio, stall limit and bounds of the solve search.
#pragma once

#include <limits>

struct SolveSearchForm {
    double h;            // derivative step of the objective's derivative matrix
    double stop;         // stop when the best point's largest |residual| is below; NaN: no threshold
    double stallRatio;   // the stall reference counts as beaten when above norm · ratio
    int stallLimit;      // stop after limit + 1 non-beating iterations in a row
    double angleBound;   // bound of variables 1 to 3 (±); +Inf: no bounds
    int maxIterations = 0;  // stop after this many iterations; 0: no cap
};

// The two line forms below have squared distances as residuals, whose
// Jacobian vanishes where the lines meet: below the damping floor of the
// steps the norm then falls by ever smaller amounts (about 1/iterations),
// each of which restarts the stall count, so the stall test alone ends such
// a search only after ~1e6 iterations or never. Their routines therefore
// stop once every distance is below kMeetingDistanceRatio times the points'
// coordinate scale (LineSearchStop), and both forms carry an iteration cap
// of 100 stall limits for lines that nearly meet.
inline constexpr double kMeetingDistanceRatio = 1e-6;

// Plane intersection of lines: all variables unbounded, mask of zeros, plain loop.
inline constexpr SolveSearchForm kPlaneIntersectionSearch{1e-6, 1e-15, 1.001, 1000,
                                                          std::numeric_limits<double>::infinity(), 100000};
// Point of minimum distance to lines.
inline constexpr SolveSearchForm kMinimumDistanceSearch{1e-6, std::numeric_limits<double>::quiet_NaN(), 1.0, 500,
                                                        std::numeric_limits<double>::infinity(), 50000};
// The calibration remap's copy of the search (six variables, angles bounded).
inline constexpr SolveSearchForm kCalibrationSearch{1e-4, std::numeric_limits<double>::quiet_NaN(), 1.0000000001,
                                                    1000, 3.241592653589793};

// Sampling half-width of the one-dimensional line fit: 1e-4 for the
// calibration objective GenCurY, 1e-5 for every other objective.
inline constexpr double kLineFitStepGenCurY = 1e-4;
inline constexpr double kLineFitStep = 1e-5;

// Derivative steps of the other forms of the derivative matrix: the serial
// inverse and the node steps of the minimum searches (mask from the caller;
// the node step of the outline distance asks for the parallel loop).
inline constexpr double kDerivStepSerialInverse = 1e-5;
inline constexpr double kDerivStepNodeStep = 1e-5;
inline constexpr double kDerivStepGenCurY = 1e-4;
