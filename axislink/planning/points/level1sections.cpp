/*
 * Splits a point list into consecutive sections by searching, from each start, for an end judged
 * against MaxError2, and keeps the evaluation of each section in step with its index pair.
 * Neighbouring sections share a point, since the end of one is the start of the next. A longer
 * find is cut in two, and its far end waits in d for the next pass.
 */
#include "axislink/planning/points/level1sections.h"

#include <cmath>

#include "axislink/planning/core/rterror.h"
#include "axislink/planning/points/fiterror.h"
#include "axislink/planning/solvers/location.h"

namespace {

DivInfoData Evaluate(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* PosList, int c, int e) {
    DivInfoData r;
    r.secError2 = GetErrorOfSectionPosList(SD, e, PosList, c, &r.InterPointEstPosList, &r.secTList);
    return r;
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
            // The pass uses last as the evaluation of the returned end without computing it again,
            // so the search has to call keep for the end it settles on.
            auto keep = [&] { last = cand; };
            const FunctionLocation loc = FastLocationFromIncFunctionVal(evaluate, keep, lo, n, MaxError2);
            e = static_cast<int>(loc.index);
            // No end beyond the start: the next pass would start here again.
            if (e <= c) rtExplicitError(ZR_RT_HERE);
            if (e - c > 3) {
                // With c = 1 and e = 12, round(5.5) is 6: this section is 1..7, and the next pass
                // takes 7..12 without a search.
                const int g = c + static_cast<int>(std::round((e - c) / 2.0));
                last = Evaluate(SD, PosList, c, g);
                d = e;
                e = g;
            }
        }
        // The cap counts both ends, so from c = 1 the section stops at 2000. It is evaluated again
        // because info must describe the shortened range.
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
