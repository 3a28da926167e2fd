#include "planning/outline/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "planning/core/emxhelpers.h"
#include "planning/core/rterror.h"
#include "planning/kinematics/forward.h"
#include "planning/outline/queries.h"

namespace {

double Dot(const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0;
    for (size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
    return s;
}
double Norm(const std::vector<double>& a) { return std::sqrt(Dot(a, a)); }

}  // namespace

void GenArcPointsOf2Lines(const double* p1, int n1, const double* cp, int n2, const double* p3, int n3,
                          double MaxArcR, double MaxReserveLen, int beReserveHalfLenOfSide,
                          emxArray_real_T* ArcPosList) {
    if (n2 != n1) rtSizeMismatch(ZR_RT_HERE, 2, n1, n2);
    if (n3 != n1) rtSizeMismatch(ZR_RT_HERE, 2, n1, n3);
    // A negative limit makes the radius negative: the centre would lie on the
    // far side of the corner and the arc off both lines. A NaN limit is left
    // out of the minimum below.
    if (MaxArcR < 0 || MaxReserveLen < 0)
        rtRefusedErrorF(ZR_RT_HERE,
                        "Corner arc refused: the largest radius %.6g and the reserved length %.6g must not be below 0.",
                        MaxArcR, MaxReserveLen);
    const int D = n1;
    std::vector<double> u1(D), u2(D), w(D), C(D), rf1(D), rf2(D), r(D);
    for (int i = 0; i < D; ++i) {
        u1[i] = cp[i] - p1[i];
        u2[i] = p3[i] - cp[i];
    }
    double L1 = Norm(u1), L2 = Norm(u2);
    const double l1 = L1, l2 = L2;
    if (beReserveHalfLenOfSide != 0) {
        L1 *= 0.5;
        L2 *= 0.5;
    }
    for (int i = 0; i < D; ++i) {
        u1[i] /= l1;
        u2[i] /= l2;
    }
    const double cosT = Dot(u1, u2);
    if (cosT < -1 || cosT > 1) rtDomainError(ZR_RT_HERE, "acos");
    const double theta = std::acos(cosT);
    const double h = (M_PI - theta) * 0.5, t = std::tan(h);
    const double ReserveLen = std::fmin(std::fmin(L1, L2), MaxReserveLen);
    const double R = std::fmin(ReserveLen * t, MaxArcR);
    const double d = R / t;
    for (int i = 0; i < D; ++i) w[i] = u2[i] - u1[i];
    const double wn = Norm(w);
    for (int i = 0; i < D; ++i) C[i] = cp[i] + w[i] / wn * (d / std::cos(h));
    for (int i = 0; i < D; ++i) {
        rf1[i] = cp[i] - u1[i] * d - C[i];
        rf2[i] = cp[i] + u2[i] * d - C[i];
    }
    const double R1 = Norm(rf1), R2 = Norm(rf2);
    if (std::fabs(R1 - R2) > 1e-10) rtExplicitError(ZR_RT_HERE);
    for (int i = 0; i < D; ++i) {
        rf1[i] /= R1;
        rf2[i] /= R2;
    }
    const int n = static_cast<int>(std::ceil(theta * 0.5 / M_PI * 100)) + 3;
    if (D < 1 || std::isnan(rf1[0])) rtAssertionFailed(ZR_RT_HERE);
    const double k = Dot(rf1, rf2), s1 = Dot(rf1, rf1), s2 = Dot(rf2, rf2);
    emxResize2D(ArcPosList, D, n);
    for (int j = 0; j < n; ++j) {
        const double phi = j == n - 1 ? theta : j * theta / (n - 1);
        const double c = std::cos(phi);
        const double Q = k * k * c * c - 2 * k * k - s1 * s2 * c * c + k * k * s1 + s2;
        const double q = std::sqrt(std::max(0.0, Q));
        const double b = (q - k * c + c * s1 * k) / (k * k * s1 - 2 * k * k + s2);
        const double a = c - k * b;
        for (int i = 0; i < D; ++i)
            ArcPosList->data[i + static_cast<size_t>(D) * j] = R1 * (a * rf1[i] + b * rf2[i]) + C[i];
    }
}

void ArcInterSpaceFrom3Point(const double P1[3], const double P2[3], const double P3[3], int N,
                             emxArray_real_T* ArcPointList, double Centre[3], double Normal[3]) {
    auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    auto crossv = [](const double* a, const double* b, double* c) {
        c[0] = a[1] * b[2] - a[2] * b[1];
        c[1] = a[2] * b[0] - a[0] * b[2];
        c[2] = a[0] * b[1] - a[1] * b[0];
    };
    double v[3], w[3], e[3];  // P3 - P2, P1 - P2, P1 - P3
    for (int i = 0; i < 3; ++i) {
        v[i] = P3[i] - P2[i];
        w[i] = P1[i] - P2[i];
        e[i] = P1[i] - P3[i];
    }
    const double lv = std::sqrt(dot(v, v)), lw = std::sqrt(dot(w, w));
    if (lw == 0 || lv == 0 || std::sqrt(dot(e, e)) == 0) rtAssertionFailed(ZR_RT_HERE);
    double u[3], uw[3], nrm[3];
    for (int i = 0; i < 3; ++i) {
        u[i] = v[i] / lv;
        uw[i] = w[i] / lw;
    }
    crossv(u, uw, nrm);
    for (int i = 0; i < 3; ++i) Normal[i] = nrm[i];
    const double ln = std::sqrt(dot(nrm, nrm));
    if (!(ln > 1e-8)) rtAssertionFailed(ZR_RT_HERE);
    double n[3] = {nrm[0] / ln, nrm[1] / ln, nrm[2] / ln};
    // The axis point a v + b w equidistant from the three points:
    // 2 C.(P2 - P1) = |P2|^2 - |P1|^2 and 2 C.(P2 - P3) = |P2|^2 - |P3|^2.
    const double q2 = dot(P2, P2), r1 = q2 - dot(P1, P1), r3 = q2 - dot(P3, P3);
    const double vw = dot(v, w), ww = dot(w, w), vv = dot(v, v);
    // -2 a vw - 2 b ww = r1 ; -2 a vv - 2 b vw = r3
    const double det = 4 * (vw * vw - ww * vv);
    const double a = (-2 * r1 * vw + 2 * ww * r3) / det, b = (-2 * vw * r3 + 2 * vv * r1) / det;
    double C[3];
    for (int i = 0; i < 3; ++i) C[i] = a * v[i] + b * w[i];
    // The circle's centre: the axis point in the plane of the three points.
    double d1[3] = {P1[0] - C[0], P1[1] - C[1], P1[2] - C[2]};
    const double off = dot(d1, n);
    for (int i = 0; i < 3; ++i) C[i] += off * n[i];
    for (int i = 0; i < 3; ++i) Centre[i] = C[i];
    double r1v[3], r2v[3], r3v[3];
    for (int i = 0; i < 3; ++i) {
        r1v[i] = P1[i] - C[i];
        r2v[i] = P2[i] - C[i];
        r3v[i] = P3[i] - C[i];
    }
    const double r = std::sqrt(dot(r1v, r1v));
    if (!(std::fabs(std::sqrt(dot(r2v, r2v)) - r) < 1e-8)) rtAssertionFailed(ZR_RT_HERE);
    const double l3 = std::sqrt(dot(r3v, r3v));
    if (!(std::fabs(l3 - r) < 1e-8)) rtAssertionFailed(ZR_RT_HERE);
    double e1[3], e3[3], x[3];
    for (int i = 0; i < 3; ++i) {
        e1[i] = r1v[i] / r;
        e3[i] = r3v[i] / l3;
    }
    crossv(e1, e3, x);
    double phi = std::atan2(dot(x, n), dot(e1, e3));
    if (phi < 0) phi += 6.283185307179586;
    if (N < 0) rtNegativeSizeError(ZR_RT_HERE, N);
    emxResize2D(ArcPointList, 3, N);
    double theta = 0, R[9];
    for (int j = 0; j < N; ++j) {
        GetRotationMatrixFromAxisAngle(theta, n[0], n[1], n[2], R);
        for (int i = 0; i < 3; ++i)
            ArcPointList->data[i + 3 * j] = R[i] * r1v[0] + R[i + 3] * r1v[1] + R[i + 6] * r1v[2] + C[i];
        theta += phi / (N - 1);
    }
}

void GetCrossPointLineTimeRangeOfOutLine(MatView o, emxArray_real_T* List1, emxArray_real_T* List2) {
    OutLineSamples s;
    GetAllOutLineMoveDirection(o, 5, 0.0, &s);
    if (s.D != 2) rtSizeMismatch(ZR_RT_HERE, 1, 2, s.D);
    const int P = s.P;
    const std::vector<double>& X = s.PosList;
    const std::vector<double>& T = s.OutLineTimes;
    std::vector<double> l1, l2;
    auto cross = [](double ux, double uy, double vx, double vy) { return ux * vy - uy * vx; };
    // Segment boxes, widened by a fiftieth of the segment's length plus a
    // rounding margin: a pair is a candidate only within 0.01 of the shorter
    // segment's length, so segments whose widened boxes do not meet are no
    // candidates and are passed over before the intersection is computed.
    // A box with a NaN never meets (its pairs have NaN parameters).
    const int S = P > 1 ? P - 1 : 0;
    std::vector<double> box(4 * static_cast<size_t>(S));
    for (int m = 0; m < S; ++m) {
        const double x0 = X[2 * m], y0 = X[2 * m + 1], x1 = X[2 * m + 2], y1 = X[2 * m + 3];
        const double w = 0.02 * std::hypot(x1 - x0, y1 - y0) +
                         1e-9 * (1.0 + std::fmax(std::fmax(std::fabs(x0), std::fabs(x1)),
                                                 std::fmax(std::fabs(y0), std::fabs(y1))));
        double* b = &box[4 * static_cast<size_t>(m)];
        b[0] = std::fmin(x0, x1) - w;
        b[1] = std::fmax(x0, x1) + w;
        b[2] = std::fmin(y0, y1) - w;
        b[3] = std::fmax(y0, y1) + w;
    }
    // Runs of kBlock consecutive segments share the box around their boxes:
    // a run whose box does not meet a segment's box holds no candidate for
    // it and is passed over whole. The pairs that remain are tested in the
    // same order as one by one.
    constexpr int kBlock = 16;
    const int blocks = (S + kBlock - 1) / kBlock;
    std::vector<double> blockBox(4 * static_cast<size_t>(blocks));
    for (int g = 0; g < blocks; ++g) {
        double* bb = &blockBox[4 * static_cast<size_t>(g)];
        bb[0] = bb[2] = std::numeric_limits<double>::infinity();
        bb[1] = bb[3] = -std::numeric_limits<double>::infinity();
        // fmin and fmax pass over a NaN: a member box with one meets nothing.
        for (int m = g * kBlock; m < std::min(S, (g + 1) * kBlock); ++m) {
            const double* b = &box[4 * static_cast<size_t>(m)];
            bb[0] = std::fmin(bb[0], b[0]);
            bb[1] = std::fmax(bb[1], b[1]);
            bb[2] = std::fmin(bb[2], b[2]);
            bb[3] = std::fmax(bb[3], b[3]);
        }
    }
    // Segment m (0-based) runs from sample m to m + 1.
    for (int i = 2; i + 1 < P; ++i) {
        const double a0x = X[2 * i], a0y = X[2 * i + 1];
        const double dax = X[2 * i + 2] - a0x, day = X[2 * i + 3] - a0y;
        const double* bi = &box[4 * static_cast<size_t>(i)];
        for (int j = 0; j + 1 < i; ++j) {
            if (j % kBlock == 0) {
                const double* bb = &blockBox[4 * static_cast<size_t>(j / kBlock)];
                if (!(bb[0] <= bi[1] && bi[0] <= bb[1] && bb[2] <= bi[3] && bi[2] <= bb[3])) {
                    j += kBlock - 1;
                    continue;
                }
            }
            const double* bj = &box[4 * static_cast<size_t>(j)];
            if (!(bj[0] <= bi[1] && bi[0] <= bj[1] && bj[2] <= bi[3] && bi[2] <= bj[3])) continue;
            const double b0x = X[2 * j], b0y = X[2 * j + 1];
            const double dbx = X[2 * j + 2] - b0x, dby = X[2 * j + 3] - b0y;
            const double den = cross(dax, day, dbx, dby);
            const double ex = b0x - a0x, ey = b0y - a0y;
            const double O = cross(ex, ey, dbx, dby) / den, U = cross(ex, ey, dax, day) / den;
            if (O < 0 || O > 1 || U < 0 || U > 1) continue;
            if (std::isnan(O) || std::isnan(U)) continue;
            const double dist = std::hypot(a0x + O * dax - (b0x + U * dbx), a0y + O * day - (b0y + U * dby));
            const double lim = 0.01 * std::fmin(std::hypot(dax, day), std::hypot(dbx, dby));
            if (std::isnan(dist) || dist > lim) continue;
            const double t1 = T[std::max(j - 1, 0)], t2 = T[j + 2];
            if (!(t2 > t1)) rtAssertionFailed(ZR_RT_HERE);
            const double t3 = T[i - 1], t4 = T[std::min(i + 2, P - 1)];
            if (!(t4 > t3)) rtAssertionFailed(ZR_RT_HERE);
            l1.insert(l1.end(), {t1, t2});
            l2.insert(l2.end(), {t3, t4});
        }
    }
    const int K = static_cast<int>(l1.size() / 2);
    emxResize2D(List1, 2, K);
    emxResize2D(List2, 2, K);
    std::copy(l1.begin(), l1.end(), List1->data);
    std::copy(l2.begin(), l2.end(), List2->data);
}
