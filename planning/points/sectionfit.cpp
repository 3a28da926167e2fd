/*
 * Fits one section of a point list by repeated attempts, each with a set of break flags and a
 * smoothing weight. The flags split the section into nearly equal parts, and the parts are doubled
 * before the weight is lowered. The first attempt within the error limit supplies the points,
 * which a combination pass may then replace.
 */
#include "planning/points/sectionfit.h"

#include <cmath>

#include "planning/core/rterror.h"
#include "planning/points/combine.h"

void SectionBreakFlags(int n, int iDiv, CEmxReal& flags) {
    flags.Resize(1, n);
    for (int i = 0; i < n; ++i) flags[i] = 0;
    for (int z = 1; z < iDiv; ++z) {
        // For n = 10 and iDiv = 4 the values 2.5, 5 and 7.5 round to 3, 5 and 8, which become the
        // flagged points.
        const int k = static_cast<int>(std::round(static_cast<double>(n) * z / iDiv));
        if (k < 1 || k > n) rtIndexError(ZR_RT_HERE, k, 1, n, "isecPoint_2_PolySectionBreak");
        flags[k - 1] = 1;
    }
    // Short parts can round to point 1: n = 5 with iDiv = 4 gives 1.25, hence 1.
    if (n > 0) flags[0] = 0;
}

double TryCombineLine(ArcInterSpaceFrom3PointStackData* SD, double MaxErr2, int nCombineLevel,
                      const emxArray_real_T* PosList, const emxArray_real_T* TList, const double range[2],
                      CEmxReal& EstPosList, int* attempts) {
    const int D = PosList->size[0], N = PosList->size[1];
    for (int k = 0; k < 2; ++k) {
        if (range[k] != std::floor(range[k])) rtIntegerExpectedError(ZR_RT_HERE, range[k]);
        if (range[k] < 1 || range[k] > N) rtIndexError(ZR_RT_HERE, static_cast<int>(range[k]), 1, N, "PosList");
    }
    if (D < 2) rtIndexError(ZR_RT_HERE, 2, 1, D, "PosList");
    const int first = static_cast<int>(range[0]), last = static_cast<int>(range[1]);
    const int n = last - first + 1;
    CEmxReal secPos(D, 0), secT(1, n > 0 ? n : 0), flags;
    if (n > 0) secPos.Assign(D, n, PosList->data + static_cast<size_t>(D) * (first - 1));
    for (int i = 0; i < n; ++i) secT[i] = TList->data[first - 1 + i] - TList->data[first - 1];
    // Emptied up front so that giving up leaves no points behind.
    EstPosList.Resize(0, 0);
    int iDiv = 1, count = 0;
    double smooth = 0.01;
    for (;;) {
        ++count;
        SectionBreakFlags(n, iDiv, flags);
        ConstructMData rec;
        SmoothPos_CraeteNewPointDataStruct(SD, secPos.Get(), flags.Get(), secT.Get(), rec);
        FitErrorResult r;
        GetConstructMDataMaxError(rec, FitErrorMethod::TwoWay, smooth, secPos.Get(), r);
        if (MaxErr2 >= r.maxError) {
            EstPosList.Assign(D, n, r.est.EstPosList.Data());
            if (nCombineLevel > 0) {
                // The combination refits with its own weight, which can lie
                // above the one this attempt needed: its points replace the
                // accepted ones only when they stay within the limit too.
                FitErrorResult c;
                Combine_DivPoly_SectionLine(SD, secPos.Get(), flags, secT.Get(), MaxErr2, nCombineLevel, c);
                if (c.maxError <= MaxErr2) EstPosList.Assign(D, n, c.est.EstPosList.Data());
            }
            if (attempts) *attempts = count;
            return 1;
        }
        iDiv *= 2;
        // For n = 10 the divisions tried are 1, 2, 4 and 8; 16 is too many, so the weight is
        // halved and the division starts again at 1. The weight falls below 1e-20 after 60
        // halvings, which bounds this case at 240 attempts.
        if (iDiv >= n) {
            iDiv = 1;
            smooth *= 0.5;
            if (smooth < 1e-20) {
                if (attempts) *attempts = count;
                return 0;
            }
        }
    }
}
