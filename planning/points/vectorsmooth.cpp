/*
 * Replaces an outline of directions by one fitted through few keys, each a time in estT with its
 * three components at the same place in estV. A single loop does the work: while some check time
 * is too far from the source it inserts a key and refits, otherwise it judges a normalised copy of
 * the fit and erases a random inner key. Every change to the keys must be followed by Build,
 * because the angles are measured on est. The two end keys are never drawn for removal.
 */
#include "planning/points/vectorsmooth.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "planning/core/emxmat.h"
#include "planning/core/rterror.h"
#include "planning/kinematics/forward.h"
#include "planning/outline/queries.h"
#include "planning/points/outlineinfo.h"

namespace {

// The unit direction of the outline at line time t.
void UnitAt(MatView o, double t, double* u) {
    double p[3];
    int cnt = 0;
    if (OutLineDims(o.rows) != 3) rtSizeMismatch(ZR_RT_HERE, 1, 3, OutLineDims(o.rows));
    GetPositionFromLenPos(o, t, p, &cnt);
    const double n = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    for (int i = 0; i < 3; ++i) u[i] = p[i] / n;
}

void Build(ArcInterSpaceFrom3PointStackData* SD, const std::vector<double>& times, const std::vector<double>& vecs,
           EmxMat& out) {
    const int K = static_cast<int>(times.size());
    EmxMat pos(3, K), t(1, K);
    std::copy(vecs.begin(), vecs.end(), pos.data());
    std::copy(times.begin(), times.end(), t.data());
    GetOutLineInformationFromPosAndTime(SD, pos.rec(), t.rec(), out.rec());
}

}  // namespace

int SmoothVectorOutLine(ArcInterSpaceFrom3PointStackData* SD, MatView src, double MaxArcError, int top,
                        emxArray_real_T* EstVectorOutLinePar) {
    SD->pd->generator.seed(1);
    if (src.rows < 1 || src.cols < 1) rtIndexError(ZR_RT_HERE, 1, 1, 0, "VectorOutLinePar");
    const double T = src(0, src.cols - 1);
    std::vector<double> estT = {0.0, T}, estV(6);
    UnitAt(src, 0.0, &estV[0]);
    UnitAt(src, T, &estV[3]);
    EmxMat est, best, norm;
    Build(SD, estT, estV, est);
    double bestA = std::numeric_limits<double>::infinity();
    int count = 0;

    OutLineSamples chk;
    GetAllOutLineMoveDirection(src, 3, 0.0, &chk);
    const int M = chk.P;
    std::vector<double> org(3 * static_cast<size_t>(M)), cur(3 * static_cast<size_t>(M)), acc;
    for (int k = 0; k < M; ++k) UnitAt(src, chk.OutLineTimes[k], &org[3 * k]);

    for (;;) {
        // The largest angle between source and estimate at the check times.
        double m = -1;
        int iMax = -1;
        for (int k = 0; k < M; ++k) {
            double* e = &cur[3 * k];
            int cnt = 0;
            GetPositionFromLenPos(View(est.rec()), chk.OutLineTimes[k], e, &cnt);
            const double* o = &org[3 * k];
            const double ne = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
            // o already has unit length, so only the length of e is divided out. Rounding can
            // carry the cosine of equal directions just past 1, where acos gives NaN, hence the
            // clamp.
            const double x = std::clamp((o[0] * e[0] + o[1] * e[1] + o[2] * e[2]) / ne, -1.0, 1.0);
            const double ang = std::acos(x);
            // The first angle that is a number is taken whatever its size. NaN angles, as from a
            // source direction of zero length, are passed over.
            if (!std::isnan(ang) && (iMax < 0 || ang > m)) {
                m = ang;
                iMax = k;
            }
        }
        // A key is placed MaxArcError away from the source, but only an angle above 1.1 times that
        // asks for one, so a fresh key does not trigger itself again: with 0.1 it reads about 0.1,
        // under the limit of 0.11.
        if (iMax >= 0 && m > 1.1 * MaxArcError) {
            const double* o = &org[3 * iMax];
            const double* e = &cur[3 * iMax];
            double ax[3] = {o[1] * e[2] - o[2] * e[1], o[2] * e[0] - o[0] * e[2], o[0] * e[1] - o[1] * e[0]};
            double n = std::sqrt(ax[0] * ax[0] + ax[1] * ax[1] + ax[2] * ax[2]);
            if (n == 0) {
                // An estimate opposite to the source: turn about any axis
                // perpendicular to it, from the coordinate axis least aligned.
                int j = 0;
                // For o = (-1, 0, 0) this picks j = 1 and the axis becomes (0, 0, -1). The
                // smallest component of a unit vector is at most 0.58 in size, so n cannot be zero
                // again.
                for (int i = 1; i < 3; ++i)
                    if (std::fabs(o[i]) < std::fabs(o[j])) j = i;
                double uj[3] = {0, 0, 0};
                uj[j] = 1;
                ax[0] = o[1] * uj[2] - o[2] * uj[1];
                ax[1] = o[2] * uj[0] - o[0] * uj[2];
                ax[2] = o[0] * uj[1] - o[1] * uj[0];
                n = std::sqrt(ax[0] * ax[0] + ax[1] * ax[1] + ax[2] * ax[2]);
            }
            double R[9];
            GetRotationMatrixFromAxisAngle(MaxArcError, ax[0] / n, ax[1] / n, ax[2] / n, R);
            const double t = chk.OutLineTimes[iMax];
            // Keeps the times ascending: t = 2 between keys at 0 and 4 gives at = 1, and its
            // components go in at index 3 of estV.
            const size_t at = std::upper_bound(estT.begin(), estT.end(), t) - estT.begin();
            double key[3];
            for (int i = 0; i < 3; ++i) key[i] = R[i] * o[0] + R[i + 3] * o[1] + R[i + 6] * o[2];
            estT.insert(estT.begin() + at, t);
            estV.insert(estV.begin() + 3 * at, key, key + 3);
            Build(SD, estT, estV, est);
            continue;
        }
        // Judge the normalised result by its largest second derivative.
        EmxCopy(est.rec(), norm.rec());
        NormOutLine(SD, norm.rec());
        OutLineSamples s;
        GetAllOutLineMoveDirection(View(norm.rec()), 3, 0.0, &s);
        acc.assign(3 * static_cast<size_t>(s.P), 0.0);
        GetOutLineAccFromLineTime(View(norm.rec()), s.OutLineTimes.data(), s.P, acc.data());
        double a = -std::numeric_limits<double>::infinity();
        for (int k = 0; k < s.P; ++k) {
            const double v = std::sqrt(acc[3 * k] * acc[3 * k] + acc[3 * k + 1] * acc[3 * k + 1] +
                                       acc[3 * k + 2] * acc[3 * k + 2]);
            if (!std::isnan(v)) a = std::max(a, v);
        }
        if (a < bestA) {
            bestA = a;
            best.Swap(norm);
            count = 0;
        } else {
            if (count == INT_MAX) rtIntegerOverflowError(ZR_RT_HERE);
            ++count;
        }
        if (estT.size() == 2) {
            if (top == INT_MAX) rtIntegerOverflowError(ZR_RT_HERE);
            count = top + 1;
        }
        if (count > top) break;
        const int K = static_cast<int>(estT.size());
        // For a draw inside (0, 1) the 1-based j spares both end keys: K = 5 and a draw of 0.5
        // give ceil(1.5) + 1 = 3, the middle key.
        const int j = static_cast<int>(std::ceil((K - 2) * PlanningRand(SD->pd))) + 1;  // 2 ... K - 1
        estT.erase(estT.begin() + (j - 1));
        estV.erase(estV.begin() + 3 * (j - 1), estV.begin() + 3 * j);
        // A removal is not undone when the result is worse. If it breaks the angle limit, the next
        // rounds insert keys again until the limit holds.
        Build(SD, estT, estV, est);
    }
    // The first judgement always improves on +Inf unless every value was NaN.
    if (best.rows() == 0) best.Swap(norm);
    EmxCopy(best.rec(), EstVectorOutLinePar);
    return count;
}
