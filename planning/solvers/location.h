// Bisection searches that place a value in an increasing sequence.
#pragma once

#include <cmath>
#include <limits>

#include "planning/core/rterror.h"

// Location of val in the non-decreasing list of n doubles: 0 below the first
// element, n at or above the last, otherwise the 1-based a with
// list[a] <= val < list[a + 1]; with repeated elements the last index whose
// element is at or below val. Unsorted lists give whatever the bisection
// reaches. An empty list fails with the index error naming 'ValVector'.
double FastLocationFromIncValList(const double* list, int n, double val);
// The same over n elements lying stride doubles apart (a row of a matrix).
double FastLocationFromIncValListStrided(const double* list, int n, int stride, double val);

// Result of the function search: the found index and the objective there.
struct FunctionLocation {
    double index;
    double value;  // minus infinity when no index qualifies
};

// Largest index i in [a, b] (doubles holding integers, a < b) with F(i) <= c
// for an objective F that is non-decreasing in the index, or a - 1 with value
// minus infinity when F(a) > c already. F is evaluated only at bisection
// points and the untested ends (about log2(b - a) + 2 times).
//
// evaluate(i) evaluates the objective at i and returns its value, holding its
// result data as the candidate's; keep() copies the candidate's result data
// into the caller's output. A high end not above the low end (NaN included)
// fails with "Assertion failed." before anything is evaluated.
template <typename Evaluate, typename Keep>
FunctionLocation FastLocationFromIncFunctionVal(Evaluate&& evaluate, Keep&& keep, double a, double b, double c) {
    if (!(b > a)) rtAssertionFailed(ZR_RT_HERE);
    double m = std::ceil((a + b) / 2.0);
    double fm = evaluate(m);
    keep();
    double low = a, high = b;
    double v = -std::numeric_limits<double>::infinity();
    bool first = true;
    do {
        if (!first) {
            m = std::ceil((low + high) / 2.0);
            fm = evaluate(m);
        }
        first = false;
        if (fm <= c) {
            low = m;
            v = fm;
            keep();
        } else {
            high = m;
        }
    } while (low + 1.0 < high);
    if (low == a) {
        const double fa = evaluate(a);
        keep();
        if (fa > c) return {a - 1.0, -std::numeric_limits<double>::infinity()};
        return {a, fa};
    }
    if (high == b) {
        const double fb = evaluate(b);
        if (fb <= c) {
            keep();
            return {b, fb};
        }
    }
    return {low, v};
}

struct emxArray_real_T;
// The form on a record: the list is a row, its length the second size.
double FastLocationFromIncValList(const emxArray_real_T* ValVector, double Val);
