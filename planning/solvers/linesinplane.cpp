/*
 * Measures the gap between consecutive lines of a 3 x N list and acts on it in two ways.
 * GetIntersectinoPointOfVectorsInPlane stops at the first pair that lies apart and otherwise gives
 * GetYFun to the solve search as its objective, while NormalizeVectorsInPlane shifts points to
 * close the gaps. Both weigh the closest approach of two lines against the distance of the next
 * line's point. The search variables are N line parameters followed by the three coordinates of
 * the point, an order that GetYFun and the reading of the result must share.
 */
#include "planning/solvers/linesinplane.h"

#include <cmath>
#include <vector>

#include "planning/core/emxhelpers.h"
#include "planning/core/rterror.h"
#include "planning/solvers/solvesearch.h"

namespace {

struct Approach {
    double Q1[3], Q2[3], g, D;
};

double Dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Closest approach of P1 + s·a and P2 + t·b; no guard for D = 0.
Approach ClosestApproach(const double* P1, const double* a, const double* P2, const double* b) {
    Approach r;
    const double d[3] = {P1[0] - P2[0], P1[1] - P2[1], P1[2] - P2[2]};
    const double ax = a[0], ay = a[1], az = a[2], bx = b[0], by = b[1], bz = b[2];
    // D is the squared length of the cross product of a and b written out, so it is 0 for parallel
    // directions or a zero one. For a = (1, 0, 0) and b = (0, 2, 0) only the first term remains
    // and D = 4.
    r.D = ax * ax * by * by + ax * ax * bz * bz + ay * ay * bx * bx + ay * ay * bz * bz + az * az * bx * bx +
          az * az * by * by - 2 * ax * bx * ay * by - 2 * ax * bx * az * bz - 2 * ay * by * az * bz;
    const double ab = Dot(a, b), bd = Dot(b, d), ad = Dot(a, d), aa = Dot(a, a), bb = Dot(b, b);
    // These parameters make the gap perpendicular to both directions. With P1 = (0, 0, 0), a = (1,
    // 0, 0), P2 = (3, 1, 5) and b = (0, 1, 0): D = 1, ab = 0, bd = -1 and ad = -3, so s = 3 and t
    // = -1, the feet are (3, 0, 0) and (3, 0, 5), and g = 5.
    const double s = (ab * bd - bb * ad) / r.D, t = (aa * bd - ab * ad) / r.D;
    double diff[3];
    for (int k = 0; k < 3; ++k) {
        r.Q1[k] = P1[k] + s * a[k];
        r.Q2[k] = P2[k] + t * b[k];
        diff[k] = r.Q1[k] - r.Q2[k];
    }
    r.g = PlanningNorm2Scaled(diff, 3);
    return r;
}

// Nearest point F of the line L1 + u·a to P and its distance.
double NearestPoint(const double* L1, const double* a, const double* P, double* F) {
    const double L2[3] = {L1[0] + a[0], L1[1] + a[1], L1[2] + a[2]};
    double diff[3];
    // The test uses the rounded sum, so a direction too small to change L1 counts as zero too.
    // Without this branch the division by len would be 0 / 0.
    if (L2[0] == L1[0] && L2[1] == L1[1] && L2[2] == L1[2]) {
        for (int k = 0; k < 3; ++k) {
            F[k] = L1[k];
            diff[k] = P[k] - L1[k];
        }
        return PlanningNorm2Scaled(diff, 3);
    }
    double e[3] = {L2[0] - L1[0], L2[1] - L1[1], L2[2] - L1[2]};
    const double len = PlanningNorm2Scaled(e, 3);
    for (double& v : e) v /= len;
    const double w[3] = {P[0] - L1[0], P[1] - L1[1], P[2] - L1[2]};
    // Since e has unit length, proj is a length along the line and not the parameter u.
    const double proj = Dot(e, w);
    for (int k = 0; k < 3; ++k) {
        F[k] = L1[k] + e[k] * proj;
        diff[k] = P[k] - F[k];
    }
    return PlanningNorm2Scaled(diff, 3);
}

const double* Col(const emxArray_real_T* m, int i) { return m->data + 3 * static_cast<size_t>(i); }

}  // namespace

// Vectors and points are read as 3 x N lists, three values a column.
void CheckLineListRows(const emxArray_real_T* VectorsList, const emxArray_real_T* PointsList) {
    for (const emxArray_real_T* m : {VectorsList, PointsList})
        if (m->size[0] != 3) rtSizeMismatch(ZR_RT_HERE, 1, 3, m->size[0]);
}

namespace {

}  // namespace

void GetYFun(const double* X, int nX, const emxArray_real_T* VectorsList, const emxArray_real_T* PointsList,
             double* Y) {
    const int N = VectorsList->size[1];
    if (PointsList->size[1] < N) rtIndexError(ZR_RT_HERE, N, 1, PointsList->size[1], "PointsList");
    if (nX < N + 3) rtIndexError(ZR_RT_HERE, N + 3, 1, nX, "X");
    // The point is taken from the end of X, while the parameters are taken from its start; the two
    // parts touch when nX is exactly N + 3.
    const double* c = X + nX - 3;
    for (int i = 0; i < N; ++i) {
        double s = 0.0;
        for (int r = 0; r < 3; ++r) {
            const double d = X[i] * Col(VectorsList, i)[r] + Col(PointsList, i)[r] - c[r];
            s += d * d;
        }
        Y[i] = s;
    }
}

IntersectionResult GetIntersectinoPointOfVectorsInPlane(ArcInterSpaceFrom3PointStackData* SD,
                                                        const emxArray_real_T* VectorsList,
                                                        const emxArray_real_T* PointsList) {
    IntersectionResult r;
    const int N = VectorsList->size[1];
    if (N < 1) rtNegativeSizeError(ZR_RT_HERE, N - 1.0);
    if (PointsList->size[1] < N) rtIndexError(ZR_RT_HERE, N, 1, PointsList->size[1], "PointsList");
    CheckLineListRows(VectorsList, PointsList);
    // A single line has no pair to test and goes straight to the search.
    for (int u = 0; u + 1 < N; ++u) {
        const Approach a = ClosestApproach(Col(PointsList, u), Col(VectorsList, u), Col(PointsList, u + 1),
                                           Col(VectorsList, u + 1));
        double F[3];
        const double dist = NearestPoint(Col(PointsList, u), Col(VectorsList, u), Col(PointsList, u + 1), F);
        // Parallel lines (or a zero direction) have no finite closest
        // approach; taken as it comes, the NaN gap would let lines any
        // distance apart pass. Their gap is the point's distance instead.
        const double g = (a.D == 0.0 || !std::isfinite(a.g)) ? dist : a.g;
        if (dist < g) continue;
        if (g > 1e-8) {
            // The remaining fields keep their defaults, so a failed check returns the point (0, 0,
            // 0) and an fMaxError of 0. A gap between the first two lines gives index 1.
            r.iSuccess = 0;
            r.fPairDistance = g;
            r.iPairIndex = u + 1;
            return r;
        }
    }
    r.iSuccess = 1;
    auto f = [VectorsList, PointsList, N](const double* x, int n, std::vector<double>& y) {
        y.resize(N);
        GetYFun(x, n, VectorsList, PointsList, y.data());
    };
    SolveSearchForm form = kPlaneIntersectionSearch;
    // The stop is set on a local copy of the form, so what is derived from these points does not
    // reach other searches.
    form.stop = LineSearchStop(form, PointsList, N);
    const SolveSearchResult s =
        GeneralFunctionSolveSearch(SD, f, form, std::vector<double>(N + 3, 0.0), {}, {}, {}, N + 3);
    // Entries N to N + 2 are the common point; the N line parameters before them are not returned.
    for (int k = 0; k < 3; ++k) r.pfRetIntersectionPoint[k] = s.OptimizeX[N + k];
    // The objective values are squared distances, so 4 and 9 give an fMaxError of 3. A NaN fails
    // the comparison and is passed over.
    double mx = -std::numeric_limits<double>::infinity();
    for (int i = 0; i < s.BestY.Numel(); ++i) {
        if (s.BestY[i] < 0) rtDomainError(ZR_RT_HERE, "sqrt");
        const double v = std::sqrt(s.BestY[i]);
        if (v > mx || std::isnan(mx)) mx = v;
    }
    r.fMaxError = mx;
    return r;
}

void NormalizeVectorsInPlane(const emxArray_real_T* VectorsList, const emxArray_real_T* PointsList,
                             emxArray_real_T* ResPointsList) {
    const int N = VectorsList->size[1];
    if (PointsList->size[1] != N) rtAssertionFailed(ZR_RT_HERE);
    if (N > 0) CheckLineListRows(VectorsList, PointsList);
    // All moves happen in a copy, which lets ResPointsList be the same record as PointsList.
    std::vector<double> res(PointsList->data, PointsList->data + 3 * static_cast<size_t>(N));
    // The order matters: R1 is the point as the previous round left it, so each shift carries on
    // down the chain.
    for (int i = 0; i + 1 < N; ++i) {
        const double* R1 = res.data() + 3 * i;
        double* R2 = res.data() + 3 * (i + 1);
        const Approach a = ClosestApproach(R1, Col(VectorsList, i), R2, Col(VectorsList, i + 1));
        double F[3], Q1[3], Q2[3];
        const double dist = NearestPoint(R1, Col(VectorsList, i), R2, F);
        for (int k = 0; k < 3; ++k) {
            // When the foot F is nearer than the computed approach, the shift becomes F - R2 and
            // the point lands on the line before it.
            Q1[k] = dist < a.g ? F[k] : a.Q1[k];
            Q2[k] = dist < a.g ? R2[k] : a.Q2[k];
        }
        // Only the point moves, the direction stays. With R1 = (0, 0, 0), R2 = (3, 1, 5) and
        // directions along x and y, the feet (3, 0, 0) and (3, 0, 5) shift R2 by (0, 0, -5) to (3,
        // 1, 0).
        for (int k = 0; k < 3; ++k) R2[k] = (Q1[k] - Q2[k]) + R2[k];
    }
    emxResize2D(ResPointsList, 3, N);
    for (size_t k = 0; k < res.size(); ++k) ResPointsList->data[k] = res[k];
}
