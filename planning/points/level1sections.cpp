#include "planning/points/level1sections.h"

#include <cmath>
#include <cstdio>

#include "planning/core/rterror.h"
#include "planning/points/fiterror.h"
#include "planning/solvers/location.h"

namespace {

DivInfoData Evaluate(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* PosList, int c, int e) {
    DivInfoData r;
    r.secError2 = GetErrorOfSectionPosList(SD, e, PosList, c, &r.InterPointEstPosList, &r.secTList);
    return r;
}

// The refusal when not even the section of the next two points stays within
// the limit. A straight stretch between two points has no error of its own:
// what is measured is rounding, which grows with the coordinates' magnitude
// (doubles near 1e18 lie 128 apart).
[[noreturn]] void RefuseSection(RtLocation where, ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* PosList,
                                int c, double MaxError2) {
    const int D = PosList->size[0], n = PosList->size[1];
    const int last = c + 1 <= n ? c + 1 : c;
    double largest = 0.0;
    for (int j = c; j <= last; ++j)
        for (int r = 0; r < D; ++r)
            largest = std::fmax(largest, std::fabs(PosList->data[r + static_cast<size_t>(D) * (j - 1)]));
    const double err2 = Evaluate(SD, PosList, c, last).secError2;
    // A limit below 0 or points that are not finite: nothing to explain.
    if (!(MaxError2 >= 0.0) || !std::isfinite(err2) || !std::isfinite(largest)) rtExplicitError(where);
    rtRefusedErrorF(where,
                    "Point smoothing refused: points %d to %d cannot be kept within the deviation %.6g. The straight "
                    "section between them deviates by %.6g: the rounding of coordinates of magnitude %.6g, where "
                    "doubles lie %.6g apart. Smooth with a larger deviation or smaller coordinates.",
                    c, last, std::sqrt(MaxError2), std::sqrt(err2), largest,
                    std::nextafter(largest, HUGE_VAL) - largest);
}

}  // namespace

void GetLevel1BreakPointSectionIndexList(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* PosList,
                                         double MaxError2, bool capAt2000, CEmxReal& list,
                                         std::vector<DivInfoData>& info) {
    const int n = PosList->size[1];
    std::vector<double> rows;
    info.clear();
    int c = 1, d = 0;
    for (;;) {
        int e;
        DivInfoData last;
        if (d != 0) {
            last = Evaluate(SD, PosList, c, d);
            e = d;
            d = 0;
        } else {
            const int lo = c + 4 >= n ? c : c + 1;
            DivInfoData cand;
            auto evaluate = [&](double end) {
                cand = Evaluate(SD, PosList, c, static_cast<int>(end));
                return cand.secError2;
            };
            auto keep = [&] { last = cand; };
            const FunctionLocation loc = FastLocationFromIncFunctionVal(evaluate, keep, lo, n, MaxError2);
            e = static_cast<int>(loc.index);
            // No end beyond the start: the next pass would start here again.
            if (e <= c) RefuseSection(ZR_RT_HERE, SD, PosList, c, MaxError2);
            if (e - c > 3) {
                const int g = c + static_cast<int>(std::round((e - c) / 2.0));
                last = Evaluate(SD, PosList, c, g);
                d = e;
                e = g;
            }
        }
        if (capAt2000 && e - c + 1 > 2000) {
            e = c + 1999;
            last = Evaluate(SD, PosList, c, e);
        }
        rows.push_back(c);
        rows.push_back(e);
        info.push_back(std::move(last));
        if (e == n) break;
        c = e;
    }
    const int s = static_cast<int>(rows.size() / 2);
    list.Resize(s, 2);
    for (int r = 0; r < s; ++r) {
        list.At(r, 0) = rows[2 * r];
        list.At(r, 1) = rows[2 * r + 1];
    }
}
