// All complex roots of a real quadratic or quartic in closed form, each root
// then polished by Newton steps on the whole polynomial (not on a deflated
// one), so a simple root is accurate to a few units in the last place of its
// magnitude. Fixed sizes, no heap memory, no state: the move planner's case
// solvers call these many times in each control period.
//
// Coefficients are highest power first. The quadratic's roots come in the
// order of the search of roots.h (the root of smaller modulus first); the
// quartic's sorted by real part, then by imaginary part.
// A leading coefficient of 0, or a non-finite coefficient, gives roots that
// are all not a number (callers reject those candidates).
#pragma once

#include <limits>

#include "planning/core/complexvalue.h"

void QuadraticRootsClosed(const double (&c)[3], creal_T (&y)[2]);
// polishFrom: roots whose closed-form real part lies below it by more than
// 1e-6 of the largest root's modulus are left unpolished (a caller that
// rejects them saves the steps); the closed form alone is accurate to about
// 1e-8 of that modulus. polishComplex false leaves the complex roots
// unpolished too (a caller that uses only their real parts as estimates).
void QuarticRootsClosed(const double (&c)[5], creal_T (&y)[4],
                        double polishFrom = -std::numeric_limits<double>::infinity(), bool polishComplex = true);
