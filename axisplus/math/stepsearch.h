// C_Seek (also named C_StepSearch): a one-dimensional step search. Each move
// goes up (direction +1) or down (-1) towards a bound; the step halves when
// the direction changes, doubles once nSpeedUpAfter moves in one direction
// have been made, and never takes the position more than half-way to the
// bound. Callers stop when the step has become small enough.
#pragma once

#include <algorithm>

class C_Seek {
public:
    // The smallest step a move uses, 2^-52.
    static constexpr double kMinStep = 2.220446049250313e-16;

    double fValue = 0.0;    // position
    double fStep = 1.0;     // step of the next move
    int nSpeedUpAfter = 4;  // moves in one direction after which the step doubles
    int nRun = 0;           // moves in a row: > 0 upward, < 0 downward

    // One move towards bound; returns the new position. A direction other
    // than +1 or -1 changes nothing.
    double Next(int direction, double bound) {
        if (direction != 1 && direction != -1) return fValue;
        fStep = std::max(fStep, kMinStep);
        if (direction == 1) {
            if (nRun < 0) {
                fStep /= 2;
                nRun = 0;
            } else if (nRun >= nSpeedUpAfter) {
                fStep *= 2;
            }
            fStep = std::min(fStep, (bound - fValue) / 2);
            fValue += fStep;
            ++nRun;
        } else {
            if (nRun > 0) {
                fStep /= 2;
                nRun = 0;
            } else if (nRun <= -nSpeedUpAfter) {
                fStep *= 2;
            }
            fStep = std::min(fStep, (fValue - bound) / 2);
            fValue -= fStep;
            --nRun;
        }
        return fValue;
    }
    // The same move under the names other callers use.
    double Step(int direction, double bound) { return Next(direction, bound); }
    double next(int direction, double bound) { return Next(direction, bound); }
};

using C_StepSearch = C_Seek;
