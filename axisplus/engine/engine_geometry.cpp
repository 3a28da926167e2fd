// Geometry services of the engine: blended space arcs through a polyline
// and the sampled outline of a point list. Neither touches the engine's
// data; the outline work runs on a controller borrowed from the process-wide
// calculation pool for the call.
#include <cmath>

#include "axisplus/coordconv/convertorpool.h"
#include "axisplus/engine/ringcnt.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/math/orvik.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

constexpr double kEps = 2.220446049250313e-16;      // 2^-52
constexpr double kNearlyOne = 0.9999999999999998;  // 1 - 2^-52

using Point = CMyPoint<3>;
using Vector = CMyVector<3>;

// 1 when the three points lie on one line (or two coincide): the cosine of
// the angle at a between a->b and a->c is +-1 or not a number.
bool IsCollinear(const Point& a, const Point& b, const Point& c) {
    const Vector u(a - b), v(a - c);
    const double product = u.GetLength() * v.GetLength();
    const double cosine = u.DotProduct(v) / (product < kEps ? 0.0 : product);
    return std::isnan(cosine) || cosine < -kNearlyOne || cosine > kNearlyOne;
}

int IsSamePoint(const Point& a, const Point& b) { return Point::NearlyEqualCoords(a, b); }

// One circle of the curve: its centre and the two arcs it covers (from the
// first to the second point and from the second to the third), n vectors
// each from the centre.
struct Circle {
    Point centre;
    CMyArray<Vector> first, second;
};

}  // namespace

int ZR_VovoziVuzodoverExtend_Client_Internal::PolyArc3D_InterSpace(CMyArray<CMyPoint<3>>& points, int N,
                                                                   CMyArray<CMyVector<3>>& vReserve,
                                                                   double fReserve) {
    (void)vReserve;
    (void)fReserve;
    const int M = points.GetSize();
    MY_ASSERT(M >= 3, "PolyArc3D_InterSpace: at least three points are needed");
    MY_ASSERT(N >= 0, "PolyArc3D_InterSpace: the step count must not be negative");
    const int n = N + 1;

    // A closed list gets the neighbours of its joint on both sides, so every
    // segment is covered by two circles.
    const bool closed = IsSamePoint(points[0], points[M - 1]) != 0;
    CMyArray<Point> Q;
    if (closed) Q.Add(points[M - 2]);
    Q.Append(points);
    if (closed) Q.Add(points[1]);
    const int L = Q.GetSize();

    // Every triple is checked before anything is drawn; the caller's
    // list changes only at the end.
    for (int i = 0; i + 2 < L; ++i) {
        if (IsCollinear(Q[i], Q[i + 1], Q[i + 2])) {
            ShowMessageBox(u"ZR_VovoziVuzodoverExtend_Client_Internal::PolyArc3D_InterSpace\n\n输入点共线 , 无解 .");
            return 0;
        }
    }
    // The circles are made as the output reaches them, two at a time; the
    // output goes to the caller's list only when it is complete.
    auto circleAt = [&Q, n](int i) {
        CMyArray<Point> triple;
        triple.Add(Q[i]);
        triple.Add(Q[i + 1]);
        triple.Add(Q[i + 2]);
        const Orvik::tSpaceLine axis = Orvik::Get_Circle_Center_3D(triple);
        Circle c;
        c.centre = axis.point;
        c.first = Vector::Angle_Divider(axis.direction, Vector(Q[i] - c.centre), Vector(Q[i + 1] - c.centre), n);
        c.second = Vector::Angle_Divider(axis.direction, Vector(Q[i + 1] - c.centre), Vector(Q[i + 2] - c.centre), n);
        MY_ASSERT(c.first.GetSize() == n && c.second.GetSize() == n);
        return c;
    };
    const bool bArcs = n >= 2;  // with N = 0 the output is the input points
    const int inner = bArcs ? n - 2 : 0;  // points strictly inside a segment
    CMyArray<Point> out;
    out.ExpandMem(1 + (M - 1) * (N > 0 ? N : 1));
    Circle prev, cur;
    if (bArcs) cur = circleAt(0);
    if (!closed) {
        out.Add(Q[0]);
        for (int j = 1; j <= inner; ++j) out.Add(Point(cur.centre + cur.first[j]));
    }
    out.Add(Q[1]);
    for (int k = 1; k <= L - 3; ++k) {
        if (bArcs) {
            prev = cur;
            cur = circleAt(k);
        }
        for (int l = 1; l <= inner; ++l) {
            const double x = static_cast<double>(l) / n;
            out.Add(Point((prev.centre + prev.second[l]) * Orvik::Cosine_Ramp(1.0 - x) +
                          (cur.centre + cur.first[l]) * Orvik::Cosine_Ramp(x)));
        }
        out.Add(Q[k + 1]);
    }
    if (!closed) {
        for (int m = 1; m <= inner; ++m) out.Add(Point(cur.centre + cur.second[m]));
        out.Add(Q[L - 1]);
    }
    points = out;
    return 1;
}

namespace {

// The line time of every input point and the copy of the outline samples.
void CopySamples(const double* pDir, const double* pPos, const double* pTimes, int count,
                 CMyArray<CMyPoint<3>>& outPoints, CMyArray<CMyVector<3>>& directions, CMyArray<double>& lineTimes) {
    outPoints.SetArraySize(count);
    directions.SetArraySize(count);
    lineTimes.SetArraySize(count);
    for (int i = 0; i < count; ++i) {
        outPoints[i] = CMyPoint<3>(pPos + 3 * i);
        directions[i] = CMyVector<3>(pDir[3 * i], pDir[3 * i + 1], pDir[3 * i + 2]);
        lineTimes[i] = pTimes[i];
    }
}

// The sample index of every point of the outline, as the outline services
// left it in the data slot (they count from 1).
CMyArray<int> SampleIndexes(DEZUvavevUzavurodu& c, int iDataSlot) {
    double* pData = nullptr;
    int nDem = 0, nCount = 0;
    c.GetDataList(iDataSlot, pData, nDem, nCount);
    MY_ASSERT(nDem == 1);
    CMyArray<int> result;
    result.SetArraySize(nCount);
    for (int i = 0; i < nCount; ++i) result[i] = static_cast<int>(pData[i]) - 1;
    return result;
}

}  // namespace

int ZR_VovoziVuzodoverExtend_Client_Internal::Spline_Interpolation(
    CMyArray<CMyPoint<3>>& points, int N, CMyArray<CMyPoint<3>>& outPoints, CMyArray<int>& indexMap,
    CMyArray<CMyVector<3>>& directions, CMyArray<double>& lineTimes, double* pStartLineTime, double* pEndLineTime) {
    CPooledController borrowed;
    DEZUvavevUzavurodu& c = borrowed.Get();
    int F[3] = {1, 1, 1};
    const int M = points.GetSize();
    c.SetPositionPoints(0, reinterpret_cast<double*>(points.GetData()), 3, M);
    c.ReduceClosePoint(0, 1, 0, F);

    double* pKeep = nullptr;
    int nDem = 0, nCount = 0;
    c.GetDataList(0, pKeep, nDem, nCount);
    MY_ASSERT(nDem == 1 && nCount == M);
    CMyArray<int> map;
    map.SetArraySize(M);
    if (M > 0) map[0] = 0;
    for (int p = 1; p < M; ++p) map[p] = map[p - 1] + (pKeep[p] == 1.0 ? 1 : 0);

    const long long nMaxCount = static_cast<long long>(M > 0 ? M - 1 : 0) * (N + 1) + 1;
    auto sample = [&]() {
        double *pDir = nullptr, *pPos = nullptr, *pTimes = nullptr;
        int nOutDem = 0, nOut = 0;
        c.GetOutLineInformation(1, N, 0.001, pDir, pPos, pTimes, nOutDem, nOut, 1);
        MY_ASSERT(nOutDem == 3 && nOut >= 0 && nOut <= nMaxCount);
        CopySamples(pDir, pPos, pTimes, nOut, outPoints, directions, lineTimes);
    };
    c.GetOutLineParameterFromPoints(1, F, 0);
    sample();

    const CMyArray<int> keptIndex = map;  // per input point: its kept point among outline 1's
    const CMyArray<int> kept = SampleIndexes(c, 1);
    CMyArray<double> T;
    T.SetArraySize(M);
    for (int i = 0; i < M; ++i) {
        MY_ASSERT(map[i] >= 0 && map[i] <= kept.GetSize() - 1);
        map[i] = kept[map[i]];
        MY_ASSERT(map[i] >= 0 && map[i] < lineTimes.GetSize());
        T[i] = lineTimes[map[i]];
    }
    indexMap = map;
    if (pStartLineTime == nullptr && pEndLineTime == nullptr) return 1;

    MY_ASSERT(M > 0 && lineTimes.GetSize() > 0);
    double ts = pStartLineTime != nullptr ? *pStartLineTime : lineTimes[0];
    double te = pEndLineTime != nullptr ? *pEndLineTime : lineTimes[lineTimes.GetSize() - 1];
    const double tLast = T[M - 1];
    MY_ASSERT(tLast >= 0);
    auto clamp = [tLast](double t) { return t > tLast ? tLast : (t < 0 ? 0.0 : t); };
    ts = clamp(ts);
    te = clamp(te);

    c.CopyOutLineParameterToOtherOutLineSlot(1, 0);
    c.GetSectionOutLine(0, 1, ts, te);
    sample();
    const CMyArray<int> section = SampleIndexes(c, 1);
    const int nOut = outPoints.GetSize();

    int is = T.FindTargetValLocationInSortArrayFast(ts);
    int ie = T.FindTargetValLocationInSortArrayFast(te);
    MY_ASSERT(is >= 0 && ie >= 0);
    // The section holds outline 1's kept points between the two line times
    // (plus inserted points where a bound falls between points), so it is
    // counted and indexed by kept points: an input point dropped as close
    // shares its kept neighbour's index here too.
    if (te >= ts) {
        int offset = 0;
        if (ts > T[is]) {
            ++is;  // the section starts at an inserted point
            offset = 1;
        }
        const int tail = te > T[ie] ? 1 : 0;  // ... and ends at one
        const int inner = is <= ie ? keptIndex[ie] - keptIndex[is] + 1 : 0;
        MY_ASSERT(section.GetSize() == inner + offset + tail);
        for (int j = 0; j < M; ++j) {
            if (j < is) {
                map[j] = -1;
            } else if (j <= ie) {
                map[j] = section[keptIndex[j] - keptIndex[is] + offset];
            } else {
                map[j] = nOut;
            }
        }
    } else {
        // The stretch runs backwards from ts down to te: input point `is`
        // (or an inserted point at ts) comes first, the lowest input point at
        // or after te last (or an inserted point at te after it).
        const int hi = is;
        const int offset = ts > T[hi] ? 1 : 0;
        int lo = ie, tail = 0;
        if (te > T[ie]) {
            ++lo;
            tail = 1;
        }
        const int inner = lo <= hi ? keptIndex[hi] - keptIndex[lo] + 1 : 0;
        MY_ASSERT(section.GetSize() == inner + offset + tail);
        for (int j = 0; j < M; ++j) {
            if (j > hi) {
                map[j] = -1;
            } else if (j >= lo) {
                map[j] = section[keptIndex[hi] - keptIndex[j] + offset];
            } else {
                map[j] = nOut;
            }
        }
    }
    indexMap = map;
    if (pStartLineTime != nullptr) *pStartLineTime = ts;
    if (pEndLineTime != nullptr) *pEndLineTime = te;
    return 1;
}

namespace {

// The tool-vector keys: every vector with a squared length above 0, its
// index and line time. A missing first or last vector shows its box and
// gives false; nothing is written.
struct VectorKeys {
    CMyArray<int> index;
    CMyArray<double> time;
    CMyArray<CMyVector<3>> vector;
};

bool FindVectorKeys(const CMyArray<CMyVector<3>>& vectors, const CMyArray<double>& t, VectorKeys& keys) {
    const int M = vectors.GetSize();
    for (int j = 0; j < M; ++j) {
        if (vectors[j].GetSquaredLength() > 0) {
            keys.index.Add(j);
            keys.time.Add(t[j]);
            keys.vector.Add(vectors[j]);
        } else if (j == 0) {
            ZR_VovoziVuzodoverExtend_Client_Internal::ShowMessageBox(
                u"Vector3D_Interpolation 首点向量必须指定 , 但传入了零向量 .");
            return false;
        } else if (j == M - 1) {
            ZR_VovoziVuzodoverExtend_Client_Internal::ShowMessageBox(
                u"Vector3D_Interpolation 末点向量必须指定 , 但传入了零向量 .");
            return false;
        }
    }
    return true;
}

// The line times of the slot's own points (nothing inserted); the
// dimension must be nDem.
CMyArray<double> OwnLineTimes(DEZUvavevUzavurodu& c, int iSlot, int nDem) {
    double *pDir = nullptr, *pPos = nullptr, *pTimes = nullptr;
    int nOutDem = 0, nOut = 0;
    c.GetOutLineInformation(iSlot, 0, 0, pDir, pPos, pTimes, nOutDem, nOut, -1);
    MY_ASSERT(nOutDem == nDem && nOut >= 0);
    CMyArray<double> t;
    t.Append(pTimes, nOut);
    return t;
}

// A curve through the key vectors (taken as points) at the key times, in slot 1.
void FitKeyCurve(DEZUvavevUzavurodu& c, VectorKeys& keys) {
    c.SetPositionPoints(1, reinterpret_cast<double*>(keys.vector.GetData()), 3, keys.vector.GetSize());
    c.GetOutLineParameterFromPointsAndSectionTimes(1, keys.time.GetData());
    (void)OwnLineTimes(c, 1, 3);
}

CMyVector<3> KeyCurveAt(DEZUvavevUzavurodu& c, double t) {
    CMyVector<3> v;
    int nDem = 3;  // room for three values; the outline's dimension comes back
    c.GetPositionFromLineTime(1, t, v.m_Val, nDem);
    MY_ASSERT(nDem == 3);
    return v;
}

// When every line time is 0 (all points coincide) the point index serves
// as line time.
void IndexWhenAllZero(CMyArray<double>& t) {
    if (t.GetSize() > 0 && t[t.GetSize() - 1] == 0)
        for (int i = 0; i < t.GetSize(); ++i) t[i] = i;
}

}  // namespace

int ZR_VovoziVuzodoverExtend_Client_Internal::Vector3D_Interpolation(CMyArray<CMyPoint<3>>& points,
                                                                    CMyArray<CMyVector<3>>& vectors) {
    const int M = points.GetSize();
    MY_ASSERT(vectors.GetSize() == M);
    CPooledController borrowed;
    DEZUvavevUzavurodu& c = borrowed.Get();
    int F[3] = {1, 1, 1};
    c.SetPositionPoints(0, reinterpret_cast<double*>(points.GetData()), 3, M);
    c.ReduceClosePoint(0, 1, 0, F);
    c.GetOutLineParameterFromPoints(1, F, 0);
    c.CopyOutLineParameterToOtherOutLineSlot(1, 0);
    CMyArray<double> t = OwnLineTimes(c, 0, 3);

    double* pKeep = nullptr;
    int nDem = 0, nCount = 0;
    c.GetDataList(0, pKeep, nDem, nCount);
    MY_ASSERT(nDem == 1 && nCount == M);
    for (int p = 0; p < M; ++p) {
        if (pKeep[p] == 0.0) {
            MY_ASSERT(p >= 1 && p <= t.GetSize());
            t.InsertData(t[p - 1], p);
        }
    }
    MY_ASSERT(t.GetSize() == M);
    IndexWhenAllZero(t);

    VectorKeys keys;
    if (!FindVectorKeys(vectors, t, keys)) return 0;
    FitKeyCurve(c, keys);
    for (int j = 0; j < M; ++j) {
        if (vectors[j].GetSquaredLength() > 0) continue;
        CMyVector<3> v = KeyCurveAt(c, t[j]);
        v.Norm();
        vectors[j] = v;
    }
    return 1;
}

int ZR_VovoziVuzodoverExtend_Client_Internal::Vector3D_Transition(CMyArray<CMyPoint<3>>& points,
                                                                 CMyArray<CMyVector<3>>& vectors) {
    const int M = points.GetSize();
    MY_ASSERT(vectors.GetSize() == M);
    CPooledController borrowed;
    DEZUvavevUzavurodu& c = borrowed.Get();
    int F[3] = {1, 1, 1};
    c.SetPositionPoints(0, reinterpret_cast<double*>(points.GetData()), 3, M);
    c.GetOutLineParameterFromPoints(0, F, 0);
    CMyArray<double> t = OwnLineTimes(c, 0, 3);
    MY_ASSERT(t.GetSize() == M);
    IndexWhenAllZero(t);

    VectorKeys keys;
    if (!FindVectorKeys(vectors, t, keys)) return 0;
    const int K = keys.index.GetSize();
    MY_ASSERT(K >= 2);
    const double T = t[M - 1];
    const CMyVector<3> V0 = keys.vector[0], VE = keys.vector[K - 1];
    auto ramp = [](const CMyVector<3>& from, const CMyVector<3>& to, double u) {
        return CMyVector<3>(from * Orvik::Cosine_Ramp(1.0 - u) + to * Orvik::Cosine_Ramp(u));
    };
    if (K == 2) {
        for (int i = 1; i <= M - 2; ++i) vectors[i] = ramp(V0, VE, t[i] / T);
        return 1;
    }
    FitKeyCurve(c, keys);
    const int s1 = keys.index[1], sLast = keys.index[K - 2];
    for (int j = 1; j < s1; ++j) vectors[j] = ramp(V0, KeyCurveAt(c, t[j]), t[j] / t[s1]);
    for (int k = s1; k < sLast; ++k) {
        if (vectors[k].GetSquaredLength() > 0) continue;
        CMyVector<3> v = KeyCurveAt(c, t[k]);
        v.Norm();
        vectors[k] = v;
    }
    for (int l = sLast + 1; l < M - 1; ++l)
        vectors[l] = ramp(KeyCurveAt(c, t[l]), VE, (t[l] - t[sLast]) / (T - t[sLast]));
    return 1;
}

int ZR_VovoziVuzodoverExtend_Client_Internal::DualCurve_Transition(CMyMatx& cSrc1, CMyMatx& cSrc2,
                                                                  CMyArray<int>& gnWeightIndex,
                                                                  CMyArray<double>& gfWeight, CMyMatx& cResult) {
    const int R = cSrc1.GetRowCount(), D = cSrc1.GetColCount();
    MY_ASSERT(cSrc2.GetRowCount() == R);
    MY_ASSERT(cSrc2.GetColCount() == D);
    const int m = gnWeightIndex.GetSize();
    MY_ASSERT(gfWeight.GetSize() == m);
    // The inputs are read whole before the result is written, so a result
    // that is one of the inputs is still blended from the original values.
    const CMyMatx A = cSrc1, B = cSrc2;
    const CMyArray<int> x = gnWeightIndex;
    const CMyArray<double> w = gfWeight;
    if (R == 0) {
        cResult.CreateMatrix(R, D);
        return 1;
    }
    MY_ASSERT(m >= 1);
    MY_ASSERT(x[0] == 0, "权重索引[0] 必须是 0 指定数据首点");
    MY_ASSERT(x[m - 1] == R - 1, "权重索引终点必须指定数据终点");
    for (int i = 1; i < m; ++i) MY_ASSERT(x[i - 1] <= x[i]);

    CPooledController borrowed;
    DEZUvavevUzavurodu& c = borrowed.Get();
    CMyArray<int> F;
    F.SetArraySize(D);
    F.Fill(1);
    c.SetPositionPoints(0, const_cast<double*>(A.GetData()), D, R);
    c.GetOutLineParameterFromPoints(0, F.GetData(), 0);
    const CMyArray<double> t = OwnLineTimes(c, 0, D);
    MY_ASSERT(t.GetSize() == R);

    CMyMatx result;
    result.CreateMatrix(R, D);
    for (int i = 1; i < m; ++i) {
        const int a = x[i - 1], b = x[i];
        const double t0 = t[a], span = t[b] - t0;
        for (int j = a; j <= b; ++j) {
            // A span without line time takes the blend of its end weight.
            const double c1 = span > 0 ? Orvik::Cosine_Ramp(1.0 - (t[j] - t0) / span) : 0.0;
            for (int k = 0; k < D; ++k) {
                const double P = A(j, k) * (1 - w[i - 1]) + B(j, k) * w[i - 1];
                const double Q = A(j, k) * (1 - w[i]) + B(j, k) * w[i];
                result(j, k) = P * c1 + Q * (1 - c1);
            }
        }
    }
    if (m == 1) {
        // A single index 0 that is also the last row: the one row at its weight.
        for (int k = 0; k < D; ++k) result(0, k) = A(0, k) * (1 - w[0]) + B(0, k) * w[0];
    }
    cResult = result;
    return 1;
}
