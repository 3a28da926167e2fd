/*
 * Rebuilds a point list so that the joints between its smooth stretches are resampled from fitted
 * outlines. The points are divided into first-level sections, those with a continued junction are
 * joined, and each joined section gets its own outline. At an inner joint the section's end point
 * gives way to a short run of evenly spaced positions on that outline, while the points between
 * are copied. The result can therefore hold more points than the input.
 */
#include "planning/points/straighten.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "planning/core/rterror.h"
#include "planning/outline/outline.h"
#include "planning/points/level1joins.h"
#include "planning/points/level1sections.h"
#include "planning/points/outlinefrompos.h"

// Gives a, a + d and so on up to b, for falling steps too. A NaN argument gives a single NaN; a
// zero step, or one that leads away from b, gives an empty list.
std::vector<double> EvenlySpaced(double a, double d, double b) {
    if (std::isnan(a) || std::isnan(b) || std::isnan(d)) return {std::numeric_limits<double>::quiet_NaN()};
    std::vector<double> r;
    if (d == 0 || (d > 0 && b < a) || (d < 0 && b > a)) return r;
    const double tol = std::ldexp(1.0, -51) * std::max(std::fabs(a), std::fabs(b));
    double n;
    bool snap = false;
    if (d == std::floor(d) && a == std::floor(a)) {
        n = std::floor((b - a) / d);
    } else {
        // Rounding to the nearest count keeps a last value that rounding error left just short of
        // b, and an overshoot is taken back. From 0 by 0.3 to 0.8, n is first 3, but 0.9 passes b,
        // so the list ends at 0.6.
        n = std::floor((b - a) / d + 0.5);
        const double last = a + n * d;
        if (std::fabs(last - b) < tol) snap = true;
        else if (d > 0 ? last > b : last < b) n -= 1;
    }
    for (int k = 0; k <= static_cast<int>(n); ++k) r.push_back(a + k * d);
    if (snap && !r.empty()) r.back() = b;
    return r;
}

void StraightenPosListFromError(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* PosList,
                                double MaxLineErrorDis, double tune, DimIndexList CombineVUseIndex,
                                CEmxReal& NewPosList) {
    // A NaN tuning error would pass a plain "below 0.001" test and put NaN
    // points into the result through its NaN step.
    if (!(tune >= 0.001)) rtAssertionFailed(ZR_RT_HERE);
    const int D = PosList->size[0], N = PosList->size[1];
    for (int k = 0; k < D * N; ++k)
        if (std::fabs(PosList->data[k]) > 1e20) rtAssertionFailed(ZR_RT_HERE);
    if (N <= 2) {
        NewPosList.Assign(D, N, PosList->data);
        return;
    }
    if (D < 2) rtIndexError(ZR_RT_HERE, 2, 1, D, "PosList");
    std::vector<int> rows(D);
    for (int r = 0; r < D; ++r) rows[r] = r + 1;
    const std::vector<double> t = EstimateTFormPos(PosList->data, D, N, DimIndexList{rows.data(), D});
    CEmxReal TList(1, N);
    for (int i = 0; i < N; ++i) TList[i] = t[i];
    const double limit2 = MaxLineErrorDis * MaxLineErrorDis;
    CEmxReal L1, flags, L2;
    std::vector<DivInfoData> info;
    GetLevel1BreakPointSectionIndexList(SD, PosList, limit2, false, L1, info);
    // The empty list names no break point that may move, so L1 still holds for the join below.
    Get_BeLevel1BreakPointContinueList(SD, L1, PosList, TList.Get(), limit2, {}, flags);
    std::vector<std::vector<double>> init;
    Get_Combine_DivMaxPolyLine_Index(flags, L1, L2, init);
    const int F = L2.Rows();
    const double h = 8 * tune;
    std::vector<double> out;
    for (int i = 1; i <= F; ++i) {
        const int s = static_cast<int>(L2.At(i - 1, 0)), e = static_cast<int>(L2.At(i - 1, 1));
        const int n = e >= s ? e - s + 1 : 0;
        CEmxReal sec(D, n), L;
        if (n > 0) sec.Assign(D, n, PosList->data + static_cast<size_t>(D) * (s - 1));
        int closer[2];
        GetOutLineParFromPosList(SD, sec.Get(), CombineVUseIndex, L.Get(), closer);
        if (L.Cols() < 1) rtIndexError(ZR_RT_HERE, 1, 1, 0, "OutLinePar");
        const MatView o = View(L.Get());
        const double AllT = GetAllOutLineLineTime(o), T1 = L.At(0, 0);
        const double Tprev = L.Cols() > 1 ? L.At(0, L.Cols() - 2) : 0.0;
        auto sample = [&](const std::vector<double>& ts) {
            for (double tt : ts) {
                const std::vector<double> p = GetPositionFromLenPos(o, tt);
                if (static_cast<int>(p.size()) != D) rtSizeMismatch(ZR_RT_HERE, 1, D, static_cast<int>(p.size()));
                out.insert(out.end(), p.begin(), p.end());
            }
        };
        auto point = [&](int q) { out.insert(out.end(), &sec.At(0, q), &sec.At(0, q) + D); };
        // Allows at most six samples, 0 to 5h, ending at least h before the middle and before the
        // end of the first outline section. With h = 0.008 and AllT = 0.01 the end is negative,
        // the list is empty and the input point is used.
        const double headEnd = std::fmin(std::fmin(AllT / 2, T1) - h, 5 * h);
        const std::vector<double> head = EvenlySpaced(0, h, headEnd);
        // The first section has no joint before it, so its start is copied from the input.
        if (i > 1 && !head.empty()) sample(head);
        else point(0);
        for (int q = 1; q + 1 < n; ++q) point(q);
        const double tailStart = std::fmax(std::fmax(AllT / 2, Tprev) + h, AllT - 5 * h);
        // Runs backwards from AllT so that a nonempty list contains the outline's end itself; the
        // reversal restores the order along the line.
        std::vector<double> tail = EvenlySpaced(AllT, -h, tailStart);
        std::reverse(tail.begin(), tail.end());
        if (i < F && !tail.empty()) sample(tail);
        else point(n - 1);
        // The next section supplies the junction again as its first point.
        if (i < F) out.resize(out.size() - D);
    }
    NewPosList.Assign(D, static_cast<int>(out.size() / D), out.data());
}
