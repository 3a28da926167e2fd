/*
 * Cuts a position list by walking along it, estimating times just ahead of the current point and
 * building one line per step from velocities and accelerations. When a recent line strays too far,
 * a complete outline is fitted to the points around there and its end is pulled back until it is
 * within the limit. That end closes the section and becomes the first point of the next. The
 * per-point arrays are then reused from their start, so their indices count from the current
 * section, not from the whole list.
 */
#include "planning/points/sectioning.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "planning/core/emxhelpers.h"
#include "planning/core/rterror.h"
#include "planning/points/linedistance.h"
#include "planning/solvers/polyfit.h"

bool BeExceedMaxError(const double* e, int n, double MaxLineErrorDis) {
    for (int i = 0; i < n; ++i)
        if (e[i] > MaxLineErrorDis) return true;
    return false;
}

void DivPositionPointSectionWithOutLineError(ArcInterSpaceFrom3PointStackData* SD, const emxArray_real_T* PosList,
                                             double MaxLineErrorDis, DimIndexList idx,
                                             emxArray_real_T* PositionPointSectionList) {
    // A NaN tolerance is refused too: it would pass a plain "below 0.001"
    // test and then cut nothing.
    if (!(MaxLineErrorDis >= 0.001)) rtAssertionFailed(ZR_RT_HERE);
    const int D = PosList->size[0], N = PosList->size[1];
    for (int k = 0; k < D * N; ++k)
        if (std::fabs(PosList->data[k]) > 1e20) rtAssertionFailed(ZR_RT_HERE);
    for (int a = 0; a < idx.count; ++a)
        if (idx.index[a] < 1 || idx.index[a] > D) rtIndexError(ZR_RT_HERE, idx.index[a], 1, D, "PosList");
    std::vector<double> out;
    if (N <= 2) {
        out = {1.0, static_cast<double>(N)};
    } else {
        const int k = idx.count;
        const double* base = PosList->data;
        int offset = 0;  // 0-based index in PosList of the working list's first point
        auto pt = [&](int i) { return base + static_cast<size_t>(D) * (offset + i - 1); };  // 1-based in the working list
        // The error buffer needs at most six entries: the walking test looks at up to three lines,
        // the cut test at up to seven points and so six lines.
        std::vector<double> eT(N, 0.0), Vel(static_cast<size_t>(D) * N), Acc(static_cast<size_t>(D) * N),
            Topt(N, 0.0), Par(static_cast<size_t>(D) * 6 * N, 0.0), err(8), P3(static_cast<size_t>(3) * k), t3(3),
            secTopt, secPar, secParK, secPosK;
        int i = 1, iStart = 1, iEst = 1;
        for (;;) {
            const int n = N - offset;
            // One point left means the last cut ended exactly at N. Two points left, or a walk
            // past the end, close the final section without another test.
            if (n == 1) break;
            if (i > n || n == 2) {
                out.push_back(iStart);
                out.push_back(iStart + n - 1);
                break;
            }
            int U, S;
            GetVelAndAcc_GenStartAndEndIndex(i, 7, n, &U, &S);
            if (S - U > 6) rtAssertionFailed(ZR_RT_HERE);
            if (iEst < S) {
                // Times are filled two at a time, so iEst, the last point with a known time, stays
                // odd. S = 6 is rounded up to V = 7, while S = 7 stays.
                const int V = 2 * (S / 2) + 1;
                if (V < S || iEst % 2 != 1) rtAssertionFailed(ZR_RT_HERE);
                for (int x = iEst; x <= V - 2; x += 2) {
                    // When n is even the last triple would run past the end, so it is moved back
                    // by one and just its second step is used. For n = 4 and x = 3 it covers
                    // points 2 to 4 and sets the time of point 4 alone.
                    const int first = x + 2 <= n ? x : x - 1;
                    for (int c = 0; c < 3; ++c)
                        for (int a = 0; a < k; ++a) P3[static_cast<size_t>(k) * c + a] = pt(first + c)[idx.index[a] - 1];
                    GetPolyTFromPos(P3.data(), k, 3, t3.data());
                    if (x + 2 <= n) {
                        eT[x] = eT[x - 1] + (t3[1] - t3[0]);
                        eT[x + 1] = eT[x] + (t3[2] - t3[1]);
                    } else {
                        eT[x] = eT[x - 1] + (t3[2] - t3[1]);
                    }
                }
                iEst = V;
            }
            GetVelAndAcc(SD, i, n, eT.data(), n, pt(1), D, idx, WindowRule::Chord, &Vel[static_cast<size_t>(D) * (i - 1)],
                         &Acc[static_cast<size_t>(D) * (i - 1)]);
            // A line needs the state at both ends, so the first point only stores its velocity and
            // acceleration.
            if (i < 2) {
                ++i;
                continue;
            }
            const size_t c0 = static_cast<size_t>(D) * (i - 2), c1 = static_cast<size_t>(D) * (i - 1);
            const double T = eT[i - 1] - eT[i - 2];
            Get5TimesTimeLineFromBeginAndEndStatus_And_Time(pt(i - 1), pt(i), &Vel[c0], &Vel[c1], &Acc[c0], &Acc[c1], D, T,
                                                            &Par[static_cast<size_t>(D) * 6 * (i - 2)]);
            Topt[i - 2] = T;
            // Tests the lines that end at i, at most three: i = 5 gives j0 = 2 and the lines from
            // point 2 to point 5. All D rows are passed here, whereas the cut test below uses the
            // rows of idx.
            const int j0 = std::max(i - 3, 1);
            GetLineMaxErrorDistance(&Topt[j0 - 1], i - j0, &Par[static_cast<size_t>(D) * 6 * (j0 - 1)], D, pt(j0), D,
                                    i - j0 + 1, err.data());
            if (!BeExceedMaxError(err.data(), i - j0, MaxLineErrorDis)) {
                ++i;
                continue;
            }
            // The search starts up to two points beyond i and moves back one point at a time. If
            // even a single line between two points exceeds the limit, iEnd drops to 1 and the
            // assertion stops the loop.
            int iEnd = i + 2 <= n ? i + 2 : n;
            for (;;) {
                if (iEnd < 2) rtAssertionFailed(ZR_RT_HERE);
                // Only the last seven points are fitted again: iEnd = 10 gives j1 = 4 and six
                // lines.
                const int j1 = std::max(iEnd - 6, 1);
                const int cnt = iEnd - j1 + 1;
                GenUniqVelInterpolation2(SD, pt(j1), D, cnt, idx, &eT[j1 - 1], cnt, &secTopt, &secPar);
                const int m = cnt - 1;
                // The fit returns coefficients for all D rows; they are packed down to the rows of
                // idx so that they line up with the packed points.
                secParK.assign(static_cast<size_t>(k) * 6 * m, 0.0);
                secPosK.assign(static_cast<size_t>(k) * cnt, 0.0);
                for (int s = 0; s < m; ++s)
                    for (int c = 0; c < 6; ++c)
                        for (int a = 0; a < k; ++a)
                            secParK[static_cast<size_t>(k) * (6 * s + c) + a] =
                                secPar[static_cast<size_t>(D) * (6 * s + c) + idx.index[a] - 1];
                for (int q = 0; q < cnt; ++q)
                    for (int a = 0; a < k; ++a) secPosK[static_cast<size_t>(k) * q + a] = pt(j1 + q)[idx.index[a] - 1];
                GetLineMaxErrorDistance(secTopt.data(), m, secParK.data(), k, secPosK.data(), k, cnt, err.data());
                if (BeExceedMaxError(err.data(), m, MaxLineErrorDis)) {
                    --iEnd;
                    continue;
                }
                break;
            }
            // With iStart = 1 and iEnd = 5 the section is (1, 5), and offset becomes 4, so that
            // pt(1) is point 5, shared by both sections. As iEnd is at least 2 here, the offset
            // grows with each cut and the outer loop ends.
            out.push_back(iStart);
            out.push_back(iStart + iEnd - 1);
            iStart = iStart + iEnd - 1;
            offset += iEnd - 1;
            // The tail's times start as zeros. Only the entries below iEst
            // were written since the last restart (the estimate never runs
            // past it), so clearing those leaves the whole row zero at the
            // cost of the points passed, not of the tail left.
            std::fill(eT.begin(), eT.begin() + std::min(iEst, N), 0.0);
            iEst = 1;
            i = 1;
        }
        if (out.empty() || out.back() != N) rtAssertionFailed(ZR_RT_HERE);
    }
    const int m = static_cast<int>(out.size() / 2);
    emxResize2D(PositionPointSectionList, 2, m);
    // The pairs were pushed as first, last, which is already the column order of a 2 x m matrix.
    for (size_t q = 0; q < out.size(); ++q) PositionPointSectionList->data[q] = out[q];
}
