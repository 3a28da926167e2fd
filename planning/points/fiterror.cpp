/*
 * Measures how far a fitted polynomial outline departs from the points it was fitted to. A record
 * is solved first; the estimate is then either sampled between neighbouring points and held
 * against their chords, or compared with the source as two polylines, once in each direction. The
 * section error puts this together for a range of a list: it cuts the range out, estimates times,
 * builds a record without breaks and returns the chord-sample error. Times of a section's leading
 * point windows stay in per-thread storage between calls, matched by the points themselves, so the
 * order of calls does not matter.
 */
#include "planning/points/fiterror.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "planning/core/rterror.h"
#include "planning/points/linedistance.h"
#include "planning/scurve/uniqinterp.h"

namespace {

double Dist2(const double* a, const double* b, int d) {
    double s = 0.0;
    for (int r = 0; r < d; ++r) s += (a[r] - b[r]) * (a[r] - b[r]);
    return s;
}

// Largest value, NaN skipped unless all are, the first of equal maxima;
// index 0-based (0 when all are NaN or the list is empty).
double MaxSkipNaN(const double* v, int n, int* index) {
    // NaN stands for "nothing found yet", so the first real number is taken whatever its sign.
    // {NaN, 2, 5, 5} gives 5 at index 2.
    double m = std::numeric_limits<double>::quiet_NaN();
    *index = 0;
    for (int i = 0; i < n; ++i)
        if (!std::isnan(v[i]) && (std::isnan(m) || v[i] > m)) {
            m = v[i];
            *index = i;
        }
    return m;
}

// The start value m lets calls be nested over several points; fmax passes over NaN coordinates.
double LargestMagnitude(const double* a, int d, double m) {
    for (int r = 0; r < d; ++r) m = std::fmax(m, std::fabs(a[r]));
    return m;
}

// How far two computations of one squared distance d2 between points whose
// coordinates reach magnitude M (d of them) may differ: tol, or the rounding
// of the coordinate differences when that is larger (coordinates near 1e12
// already round by 1e-4, so a fixed tolerance of 1e-8 would fail there).
double SquaredDistanceTolerance(double tol, double d2, double M, int d) {
    // u bounds the error of one coordinate difference. A length off by u changes its square by
    // u·(2·sqrt(d2) + u), taken d times. With M = 1e12, d = 2 and d2 = 1, u is about 0.0036 and
    // the result about 0.014, far above a tol of 1e-8.
    const double u = 16.0 * std::numeric_limits<double>::epsilon() * M;
    return std::fmax(tol, d * u * (2.0 * std::sqrt(std::fabs(d2)) + u));
}

// One direction of the two-way error with its self-check.
double OneWay(const emxArray_real_T* src, const emxArray_real_T* cmp, int* index) {
    CEmxReal del, pairs;
    GetErrorOfTowLine(src, cmp, del, pairs);
    const double mx = MaxSkipNaN(del.Data(), del.Numel(), index);
    const int d = src->size[0];
    std::vector<double> F(d);
    // The pairs are 1-based columns while *index is 0-based, hence the − 1 in the column offsets
    // alone.
    const int a = static_cast<int>(pairs.At(*index, 0)), b = static_cast<int>(pairs.At(*index, 1));
    const double* S = src->data + static_cast<size_t>(d) * *index;
    GetPointAndLineDistance(cmp->data + static_cast<size_t>(d) * (a - 1), cmp->data + static_cast<size_t>(d) * (b - 1), S,
                            d, F.data());
    const double M = LargestMagnitude(F.data(), d, LargestMagnitude(S, d, 0.0));
    if (!(Dist2(F.data(), S, d) - mx < SquaredDistanceTolerance(1e-8, mx, M, d))) rtAssertionFailed(ZR_RT_HERE);
    return mx;
}

}  // namespace

// Each source point starts at the vertex q0 that lies proportionally as far along the other list.
// The nearest of q0 and its two neighbours decides whether to measure there or to walk in that
// neighbour's direction until the distance grows or the list ends.
void GetErrorOfTowLine(const emxArray_real_T* SourcePosList, const emxArray_real_T* ComparePosList,
                       CEmxReal& delPosLen2, CEmxReal& iPoint_2_minCloseLineIndexs) {
    const int d = SourcePosList->size[0], n = SourcePosList->size[1], m = ComparePosList->size[1];
    if (ComparePosList->size[0] != d) rtSizeMismatch(ZR_RT_HERE, 1, d, ComparePosList->size[0]);
    delPosLen2.Resize(1, n);
    iPoint_2_minCloseLineIndexs.Resize(n, 2);
    // [1 1; n 1]·[a; b] = [1; m] by LU with partial pivoting.
    double a, b;
    if (std::fabs(static_cast<double>(n)) > 1.0) {
        // The larger n is the pivot. For n = 5, m = 9: l = 0.2, u22 = 0.8, y2 = −0.8, so b = −1
        // and a = 2, which maps 1, 3, 5 to 1, 5, 9.
        const double l = 1.0 / n, u22 = 1.0 - l * 1.0, y2 = 1.0 - l * m;
        b = y2 / u22;
        a = (m - b) / n;
    } else {
        // n = 1 makes u22 zero, so a·1 + b becomes NaN and the integer check in the loop refuses
        // it. n = 0 divides by 1 and skips the loop.
        const double l = static_cast<double>(n), u22 = 1.0 - l, y2 = m - l * 1.0;
        b = y2 / u22;
        a = 1.0 - b;
    }
    const double* C = ComparePosList->data;
    auto col = [&](int q) { return C + static_cast<size_t>(d) * (q - 1); };
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> F(d);
    for (int i = 1; i <= n; ++i) {
        const double* S = SourcePosList->data + static_cast<size_t>(d) * (i - 1);
        const double qd = std::round(a * i + b);
        if (qd != std::floor(qd) || std::isnan(qd)) rtIntegerExpectedError(ZR_RT_HERE, qd);
        if (qd < 1 || qd > m) rtIndexError(ZR_RT_HERE, static_cast<int>(qd), 1, m, "ComparePosList");
        const int q0 = static_cast<int>(qd);
        // A neighbour beyond the list counts as infinitely far, which also keeps col() within the
        // data.
        const double e[3] = {q0 == 1 ? inf : Dist2(col(q0 - 1), S, d), Dist2(col(q0), S, d),
                             q0 == m ? inf : Dist2(col(q0 + 1), S, d)};
        int which = -1;
        double Fm = std::numeric_limits<double>::quiet_NaN();
        // The strict comparison settles ties in favour of the lower vertex, so an equally near
        // predecessor of q0 starts a backward walk.
        for (int k = 0; k < 3; ++k)
            if (!std::isnan(e[k]) && (which < 0 || e[k] < Fm)) {
                Fm = e[k];
                which = k;
            }
        double pair[2];
        if (which == 1) {
            delPosLen2[i - 1] = GetMinDisLenWithCloseLine(q0, C, d, m, S, pair);
        } else {
            const int step = which == 2 ? 1 : -1;
            int q = q0, best = q0;
            for (;;) {
                q += step;
                if (q < 1 || q > m) {
                    // The walk ran off the list, so the line through the last two vertices on that
                    // side is measured. With vertices at x = 0 … 4, a point at x = 6 and q0 = 3, q
                    // passes 4 and 5 and stops at 6: lo = 4, pair (4, 5).
                    const int lo = q < 1 ? 1 : m - 1;
                    if (lo < 1 || lo + 1 > m) rtIndexError(ZR_RT_HERE, 2, 1, m, "ComparePosList");
                    GetPointAndLineDistance(col(lo), col(lo + 1), S, d, F.data());
                    delPosLen2[i - 1] = Dist2(F.data(), S, d);
                    pair[0] = lo;
                    pair[1] = lo + 1;
                    break;
                }
                const double U = Dist2(S, col(q), d);
                // The first step meets the neighbour chosen above again, where U equals Fm; <= is
                // needed to make it best. It also carries the walk across repeated vertices.
                if (U <= Fm) {
                    Fm = U;
                    best = q;
                    continue;
                }
                const double L = GetMinDisLenWithCloseLine(best, C, d, m, S, pair);
                const double M = LargestMagnitude(col(best), d, LargestMagnitude(S, d, 0.0));
                // The polyline passes through vertex best, so L may exceed that vertex's distance
                // Fm by rounding only. A NaN on either side fails too.
                if (!(Fm + SquaredDistanceTolerance(1e-10, Fm, M, d) >= L)) rtAssertionFailed(ZR_RT_HERE);
                delPosLen2[i - 1] = L;
                break;
            }
        }
        iPoint_2_minCloseLineIndexs.At(i - 1, 0) = pair[0];
        iPoint_2_minCloseLineIndexs.At(i - 1, 1) = pair[1];
    }
}

// The solve always lands in out.est. test_EstPosList is filled by the chord method alone, which
// reports index 0 rather than a position.
void GetConstructMDataMaxError(const ConstructMData& rec, FitErrorMethod method, double SmoothFactor,
                               const emxArray_real_T* PosList, FitErrorResult& out) {
    Smooth_GetEstPos(rec, rec.PolyOrder, SmoothFactor, out.est);
    const CEmxReal& est = out.est.EstPosList;
    const int d = est.Rows(), n = est.Cols();
    if (n < 1) rtIndexError(ZR_RT_HERE, 1, 1, 0, "EstPosList");
    if (PosList->size[0] < 2) rtIndexError(ZR_RT_HERE, 2, 1, PosList->size[0], "PosList");
    if (d < 2) rtIndexError(ZR_RT_HERE, 2, 1, d, "EstPosList");
    if (method == FitErrorMethod::TwoWay) {
        int i1, i2;
        const double max1 = OneWay(est.Get(), PosList, &i1);
        const double max2 = OneWay(PosList, est.Get(), &i2);
        // Equal errors count for the fitted-to-source direction. The two indexes differ in unit:
        // fitted point 7 (i1 = 6) is reported as ceil(7 / 6) = 2, a source point by its own
        // number.
        if (max1 >= max2 || std::isnan(max2)) {
            out.maxError = max1;
            out.index = std::ceil((i1 + 1) / 6.0);
        } else {
            out.maxError = max2;
            out.index = i2 + 1;
        }
        return;
    }
    const int w = static_cast<int>(rec.PolyOrder) + 1;
    CEmxReal& test = out.test_EstPosList;
    // One column per fitted point and five between neighbours: n = 3 gives 13, with the fitted
    // points at 0-based columns 0, 6 and 12.
    test.Resize(d, 6 * (n - 1) + 1);
    for (int r = 0; r < d; ++r) test.At(r, 0) = est.At(r, 0);
    int col = 1;
    for (int i = 0; i + 1 < n; ++i) {
        // Samples up to the next point use the section of point i, even when point i + 1 starts a
        // new one whose local time begins again at 0.
        const double dT = (rec.iPoint_2_AllTime[i + 1] - rec.iPoint_2_AllTime[i]) / 6.0;
        const double ps = out.est.iPoint_2_PolyTime[i];
        const int c1 = static_cast<int>(out.est.iPoint_2_iColrange.At(i, 0));
        for (int k = 1; k <= 5; ++k, ++col) {
            const double t = ps + k * dT;
            for (int r = 0; r < d; ++r) {
                double v = 0.0;
                // Horner's scheme: the coefficients of a section stand in w successive rows of A,
                // highest power first.
                for (int c = 0; c < w; ++c) v = v * t + out.est.A.At(c1 - 1 + c, r);
                test.At(r, col) = v;
            }
        }
        for (int r = 0; r < d; ++r) test.At(r, col) = est.At(r, i + 1);
        ++col;
    }
    if (test.Cols() - 1 != 6 * (n - 1)) rtAssertionFailed(ZR_RT_HERE);
    std::vector<double> dis(test.Cols());
    const double* P = PosList->data;
    for (int j = 1; j <= test.Cols(); ++j) {
        // Columns j = 1, 7, 13 are fitted points q = 1, 2, 3; j = 2 … 6 all give q = 1, the chord
        // from point 1 to 2. The last column is a fitted point, so no chord reads past point n.
        if (j % 6 != 1) {
            const int q = (j + 5) / 6;
            const double D = GetDistanceFormPointAndLine(P + static_cast<size_t>(d) * (q - 1), P + static_cast<size_t>(d) * q,
                                                         &test.At(0, j - 1), d);
            // D is a plain length and is squared here. A sample 2 away from its chord counts
            // 0.25·4 = 1, as much as a fitted point 1 away from its own.
            dis[j - 1] = 0.25 * D * D;
        } else {
            const int q = (j + 5) / 6;
            dis[j - 1] = Dist2(&test.At(0, j - 1), P + static_cast<size_t>(d) * (q - 1), d);
        }
    }
    int idx;
    out.maxError = MaxSkipNaN(dis.data(), static_cast<int>(dis.size()), &idx);
    out.index = 0;
}

double GetErrorOfSectionPosList(ArcInterSpaceFrom3PointStackData* SD, double iEndIndex, const emxArray_real_T* PosList,
                                double iStartIndex, CEmxReal* test_EstPosList, CEmxReal* TList) {
    const int D = PosList->size[0], N = PosList->size[1];
    CEmxReal sec(D, 0);
    // An end below the start skips the range checks and leaves the section without columns.
    if (iEndIndex >= iStartIndex) {
        for (double v : {iStartIndex, iEndIndex}) {
            if (v != std::floor(v)) rtIntegerExpectedError(ZR_RT_HERE, v);
            if (v < 1 || v > N) rtIndexError(ZR_RT_HERE, static_cast<int>(v), 1, N, "PosList");
        }
        const int s = static_cast<int>(iStartIndex), e = static_cast<int>(iEndIndex);
        sec.Assign(D, e - s + 1, PosList->data + static_cast<size_t>(D) * (s - 1));
    }
    const int n = sec.Cols();
    std::vector<int> rows(D);
    for (int r = 0; r < D; ++r) rows[r] = r + 1;
    // A single point has the time 0 and no arc to estimate.
    // The first-level search measures many sections of one start: the
    // times of the three-point windows from the start are kept per thread
    // with the points they came from, and a section whose first points are
    // those (the same bits) takes them instead of fitting them again.
    struct StartTimes {
        // A window has two values in triples, hence the factors of 2 below. D belongs to the match
        // because the same numbers under another row count are other points.
        std::vector<double> points, triples;
        int D = 0;
    };
    thread_local StartTimes kept;
    std::vector<double> T;
    if (n == 1) {
        T = {0.0};
    } else {
        const size_t common = std::min(kept.points.size(), static_cast<size_t>(D) * n);
        size_t same = 0;
        if (kept.D == D)
            while (same < common && std::memcmp(&kept.points[same], sec.Data() + same, sizeof(double)) == 0) ++same;
        // Rounds down to whole points, so a point that agrees in some coordinates only counts as
        // changed.
        const int samePoints = static_cast<int>(same / D);
        // Triple t covers the points 2t + 1 … 2t + 3.
        const int known = std::min(samePoints >= 3 ? (samePoints - 1) / 2 : 0, static_cast<int>(kept.triples.size() / 2));
        // A shorter section of the same start leaves the longer list in place for later calls:
        // with 12 points kept, one of 7 changes nothing, while one of 30 replaces the points but
        // keeps the windows already known.
        if (static_cast<size_t>(D) * n > kept.points.size() || static_cast<size_t>(samePoints) * D < common) {
            // A longer or another list: it is kept from here on (before the
            // estimate, so a failure inside leaves times of these points).
            kept.triples.resize(2 * static_cast<size_t>(known));
            kept.points.assign(sec.Data(), sec.Data() + static_cast<size_t>(D) * n);
            kept.D = D;
        }
        T = EstimateTFormPos(sec.Data(), D, n, DimIndexList{rows.data(), D}, kept.triples, known);
    }
    CEmxReal Tl(1, n);
    for (int i = 0; i < n; ++i) Tl[i] = T[i];
    ConstructMData rec;
    // n points determine order n − 1, so a short section is interpolated: three points get a
    // parabola, a single one a constant.
    SmoothPos_CraeteNewPointDataStruct(SD, sec.Get(), nullptr, Tl.Get(), rec, n > 4 ? 4 : n - 1);
    FitErrorResult r;
    GetConstructMDataMaxError(rec, FitErrorMethod::ChordSamples, 0.01, sec.Get(), r);
    // Either output may be null. The moves come last because the measurement and the record still
    // read these matrices before.
    if (test_EstPosList) *test_EstPosList = std::move(r.test_EstPosList);
    if (TList) *TList = std::move(Tl);
    return r.maxError;
}
