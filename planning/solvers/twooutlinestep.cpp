#include "planning/solvers/twooutlinestep.h"

#include "planning/outline/nearest.h"
#include "planning/search/nodeexpand.h"

void GetMinimizeDistanceLineTimeOf2OutLine_parforprocess(MatView OutLine1, MatView OutLine2, const CEmxReal& CurX,
                                                         const CEmxReal& Optimizey, const CEmxReal& BreakCount,
                                                         const CEmxReal& GlobalCounter, CEmxReal& M,
                                                         CEmxReal& CurMIndex, const CEmxReal& PreGradientE, int32_t t,
                                                         std::vector<SearchNodeRecord>& NewNodeList) {
    SearchForm form;
    form.OpenListSize = 1;
    form.MaxBreakCount = kTwoOutLineMaxBreakCount;
    const SearchFunction f = [OutLine1, OutLine2](const double* x, int n, std::vector<double>& y) {
        GetMinimizeDistanceLineTimeOf2OutLine_GetYFun(x, n, OutLine1, OutLine2, y);
    };
    parforprocess(form, f, CurX, Optimizey, BreakCount, GlobalCounter, M, CurMIndex, PreGradientE,
                  kTwoOutLineMaxBreakCount, t, NewNodeList);
}
