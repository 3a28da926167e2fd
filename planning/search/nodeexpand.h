// The two steps below the minimum-search driver: the expansion of one open
// node into candidate nodes, and the linear-estimate step it takes.
#pragma once

#include <cstdint>
#include <vector>

#include "planning/core/emxowned.h"
#include "planning/core/matlabarray.h"
#include "planning/search/minsearch.h"

// What one linear-estimate step tried (for inspection).
struct LinearEstTrace {
    double PowList[10];  // damping exponents, the first -Inf
    double Lambda[10];   // 2^PowList(i) * m / n
    double ErrList[10];  // 2-norm of each trial's outputs
    int Winner;          // 0-based index of the trial returned
};

// Tries ten damped Gauss-Newton steps from CurX (n x 1) with the sensitivity
// matrix HM (m x n) and the outputs Y0 (m x 1), in parallel, and returns the
// trial of smallest output norm (the first of equal ones; all NaN: trial 1):
// NewX, NewY and NewErr = its squared norm, also the result. Ten exponents
// are drawn first from the calling thread's generator (60u - 20, sorted, the
// smallest replaced by -Inf: trial 1 is the undamped step). HM with another
// row count than Y0 is the dimension error, after the draws.
double LinearEstSearch(const SearchFunction& f, const CEmxReal& CurX, const CEmxReal& HM, const CEmxReal& Y0,
                       CEmxReal& NewX, CEmxReal& NewY, double& NewErr, LinearEstTrace* trace = nullptr);

// Expands one open node: sensitivity matrix and descent vector at CurX,
// update of the memory M (working copies M and CurMIndex are changed), then
// one linear-estimate step, or in iterations whose MainLoopCount is a
// multiple of 5 (nodes that are not fresh) a line search on both sides along
// a random direction. NewNodes is reset and receives 0, 1 or 2 nodes: every
// candidate with a finite error whose branch has not broken off.
void parforprocess(const SearchForm& form, const SearchFunction& f, const CEmxReal& CurX, const CEmxReal& Optimizey,
                   const CEmxReal& BreakCount, const CEmxReal& GlobalCounter, CEmxReal& M, CEmxReal& CurMIndex,
                   const CEmxReal& PreGradientE, int32_t MaxBreakCount, int32_t MainLoopCount,
                   std::vector<SearchNodeRecord>& NewNodes);

// The driver's choice of the next open list from an iteration's candidates
// (0-based indices, in key order): around the best candidate, the best of
// each of N distance shells, filled up by key, at most N.
std::vector<int> SearchSelectOpenList(const std::vector<SearchNodeRecord>& nodes, int N);
