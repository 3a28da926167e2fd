// Point layouts, vector arithmetic and offset bookkeeping of
// C_MathTool_OnController: no controller involved.
#include <cfloat>
#include <climits>
#include <cmath>

#include "axisplus/math/mathtool_oncontroller.h"
#include "basekit/matrix/computergraphicfunctions.h"

namespace {

// The square root of DBL_EPSILON, used as the length below which two vectors count as equal and a
// line counts as having no direction.
constexpr double kSqrtEpsilon = 1.4901161193847656e-08;

// A subnormal value (nonzero, |v| <= the smallest normal double) becomes 0.
inline double FlushSubnormal(double v) { return (v != 0 && std::fabs(v) <= DBL_MIN) ? 0.0 : v; }
// NaN fails both comparisons, so the assertions built on this refuse it along with values that are
// too large.
inline bool InValueRange(double v) { return v >= -1e20 && v <= 1e20; }

}  // namespace

// Writes the points one after another: (1, 2) and (3, 4) become 1, 2, 3, 4. The first point sets
// the dimension that the others must match.
void C_MathTool_OnController::Conv_2d_1d(const PointList& points, CMyArray<double>& flat) {
    flat.SetArraySize(0);
    if (points.GetSize() == 0) return;
    const int nDem = points[0].GetSize();
    // Multiplied in 64 bits, so that the int product used for the size on the next line cannot
    // overflow.
    MY_ASSERT(static_cast<long long>(nDem) * points.GetSize() <= INT_MAX);
    flat.SetArraySize(nDem * points.GetSize());
    double* out = flat.GetData();
    for (int i = 0; i < points.GetSize(); ++i) {
        const CMyArray<double>& p = points[i];
        MY_ASSERT(p.GetSize() == nDem);
        for (int k = 0; k < nDem; ++k) {
            const double v = FlushSubnormal(p.GetData()[k]);
            MY_ASSERT(InValueRange(v));
            *out++ = v;
        }
    }
}

void C_MathTool_OnController::Conv_1d_2d(const CMyArray<double>& flat, int nDem, int nPoint, PointList& points) {
    MY_ASSERT(static_cast<long long>(nDem) * nPoint == flat.GetSize());
    // Filled aside and moved over at the end, so a value refused halfway leaves the caller's list
    // as it was.
    PointList out(nPoint);
    for (int i = 0; i < nPoint; ++i) {
        CMyArray<double>& p = out[i];
        p.SetArraySize(nDem);
        for (int k = 0; k < nDem; ++k) {
            const double v = FlushSubnormal(flat.GetData()[nDem * i + k]);
            MY_ASSERT(InValueRange(v));
            p.GetData()[k] = v;
        }
    }
    points = std::move(out);
}

CMyArray<double> C_MathTool_OnController::Get_Vector_Add(const CMyArray<double>& a, const CMyArray<double>& b) {
    MY_ASSERT(a.GetSize() == b.GetSize());
    CMyArray<double> r(a.GetSize());
    for (int i = 0; i < a.GetSize(); ++i) r.GetData()[i] = a.GetData()[i] + b.GetData()[i];
    return r;
}

CMyArray<double> C_MathTool_OnController::Get_Vector_Sub(const CMyArray<double>& a, const CMyArray<double>& b) {
    MY_ASSERT(a.GetSize() == b.GetSize());
    CMyArray<double> r(a.GetSize());
    for (int i = 0; i < a.GetSize(); ++i) r.GetData()[i] = a.GetData()[i] - b.GetData()[i];
    return r;
}

CMyArray<double> C_MathTool_OnController::Get_Vector_Mul(const CMyArray<double>& v, double k) {
    CMyArray<double> r(v.GetSize());
    for (int i = 0; i < v.GetSize(); ++i) r.GetData()[i] = v.GetData()[i] * k;
    return r;
}

double C_MathTool_OnController::Get_Vector_Length(const CMyArray<double>& v) {
    double s = 0;
    for (int i = 0; i < v.GetSize(); ++i) s += v.GetData()[i] * v.GetData()[i];
    return std::sqrt(s);
}

double C_MathTool_OnController::Get_Vector_DotProduct(const CMyArray<double>& a, const CMyArray<double>& b) {
    MY_ASSERT(a.GetSize() == b.GetSize());
    double s = 0;
    for (int i = 0; i < a.GetSize(); ++i) s += a.GetData()[i] * b.GetData()[i];
    return s;
}

double C_MathTool_OnController::Get_Vector_Cosine(const CMyArray<double>& a, const CMyArray<double>& b) {
    MY_ASSERT(a.GetSize() == b.GetSize());
    double d = Get_Vector_Length(a) * Get_Vector_Length(b);
    if (d < DBL_EPSILON) d = 0;
    return Get_Vector_DotProduct(a, b) / d;
}

int C_MathTool_OnController::Get_Vector_Equal(const CMyArray<double>& a, const CMyArray<double>& b) {
    // Must come before the subtraction, which asserts equal sizes: vectors of different length are
    // simply unequal here.
    if (a.GetSize() != b.GetSize()) return 0;
    return Get_Vector_Length(Get_Vector_Sub(a, b)) > kSqrtEpsilon ? 0 : 1;
}

CMyArray<double> C_MathTool_OnController::Get_Line_Projection(const CMyArray<double>& P, const CMyArray<double>& A,
                                                              const CMyArray<double>& B) {
    // u runs from B to A, and s below is the signed length of P - A along it. For A (0, 0), B (2,
    // 0), P (1, 1): u is (-2, 0), s is -1, the factor -0.5 and the result (1, 0). The factor is
    // not limited, so the foot may lie outside the segment.
    const CMyArray<double> u = Get_Vector_Sub(A, B);
    const double lu = Get_Vector_Length(u);
    MY_ASSERT(lu > kSqrtEpsilon);
    const CMyArray<double> w = Get_Vector_Sub(P, A);
    const double lw = Get_Vector_Length(w);
    // P coincides with A. Going on with a zero vector would make the cosine 0 / 0, a NaN.
    if (lw < DBL_EPSILON) return A;
    const double s = lw * Get_Vector_Cosine(w, u);
    return Get_Vector_Add(A, Get_Vector_Mul(u, s / lu));
}

double C_MathTool_OnController::Get_Point_Line_Distance(const CMyArray<double>& P, const CMyArray<double>& A,
                                                       const CMyArray<double>& B) {
    return Get_Vector_Length(Get_Vector_Sub(Get_Line_Projection(P, A, B), P));
}

void C_MathTool_OnController::LineInterSpace(const CMyArray<double>& start, const CMyArray<double>& end, int n,
                                             double ratio, PointList& points) {
    MY_ASSERT(n >= 2);
    MY_ASSERT(start.GetSize() == end.GetSize());
    // Holds the n - 1 gaps, symmetric about the middle. An odd n has an even number of gaps and
    // starts with two of size 1, an even n with one.
    CMyArray<double> g;
    g.Add(1.0);
    if (n % 2 != 0) g.Add(1.0);
    double v = 1;
    // Each pass adds one gap at both ends, which keeps the parity and so lands exactly on n - 1.
    // For n = 5 and ratio 0.5 the gaps become 0.5, 1, 1, 0.5.
    while (g.GetSize() < n - 1) {
        v *= ratio;
        g.InsertData(v, 0);
        g.Add(v);
    }
    MY_ASSERT(g.GetSize() == n - 1);
    // Turns gaps into distances from the start, with the total last. The example gives 0.5, 1.5,
    // 2.5, 3, so the inner points lie at 1/6, 1/2 and 5/6 of the way.
    for (int j = 1; j < g.GetSize(); ++j) g[j] += g[j - 1];
    const CMyArray<double> d = Get_Vector_Mul(Get_Vector_Sub(end, start), 1.0 / g[g.GetSize() - 1]);
    PointList out(n);
    out[0] = start;
    for (int j = 1; j <= n - 2; ++j) out[j] = Get_Vector_Add(start, Get_Vector_Mul(d, g[j - 1]));
    // Both ends are copied and not computed, so they carry no rounding error.
    out[n - 1] = end;
    points = std::move(out);
}

int C_MathTool_OnController::Is_Poly_CounterClockwise(const CMyArray<CMyPoint<2>>& polygon) {
    CMyArray<CPointND<double, 2>> pts(polygon.GetSize());
    for (int i = 0; i < polygon.GetSize(); ++i) pts[i] = CPointND<double, 2>(polygon[i].m_Val[0], polygon[i].m_Val[1]);
    return CComputerGraphicFunctions::bePolyAreaCounterClockwise(pts);
}

void C_MathTool_OnController::ReOrder_PointOffset_ConvOutline(const CMyArray<double>& keys,
                                                              const CMyArray<int>& offsets,
                                                              const CMyArray<double>& newKeys,
                                                              CMyArray<int>& newOffsets) {
    newOffsets.SetArraySize(offsets.GetSize());
    // Not reset between offsets: both lists are walked once, which is why the offsets must not
    // decrease. With keys 0, 1, 2, offsets 0 and 2, and new keys 0, 0.5, 1, 1.5, 2, the result is
    // 0 and 4.
    int j = 0;
    int previous = -1;
    for (int i = 0; i < offsets.GetSize(); ++i) {
        const int o = offsets[i];
        MY_ASSERT(o >= previous);
        previous = o;
        const double target = keys[o];
        // Means that no key below the target has been seen for this offset, so the "just below"
        // test cannot succeed by accident.
        double last = DBL_MAX;
        bool matched = false;
        for (; j < newKeys.GetSize(); ++j) {
            const double d = newKeys[j] - target;
            if (d >= 0) {
                if (d <= 1e-8) {
                    matched = true;
                } else if (last >= -1e-8 && last <= 1e-8) {
                    // The key before this one lay within 1e-8 below the target, so step back to
                    // it. For target 1 and new keys 0.999999995 and 2, the scan stops at index 1
                    // and returns to 0.
                    --j;
                    matched = true;
                }
                MY_ASSERT(matched);
                break;
            }
            last = d;  // below the target, or NaN
        }
        if (!matched) {
            // Ran past the end: the last key matches when it lay just below.
            MY_ASSERT(newKeys.GetSize() > 0 && last >= -1e-8 && last <= 1e-8);
            // The scan left j one past the end; it goes back to the last key, where the next
            // offset also resumes.
            j = newKeys.GetSize() - 1;
        }
        newOffsets[i] = j;
    }
}

void C_MathTool_OnController::ReOrder_PointOffset_Range(const CMyArray<double>& keys, const CMyArray<int>& offsets,
                                                        double from, double to, CMyArray<int>& rangeOffsets) {
    rangeOffsets.SetArraySize(offsets.GetSize());
    const int iFrom = keys.FindTargetValLocationInSortArrayFast(from);
    const int iTo = keys.FindTargetValLocationInSortArrayFast(to);
    for (int i = 0; i < offsets.GetSize(); ++i) {
        const int o = offsets[i];
        // Keeps one entry per offset, counted from the start of the range, with -1 for those
        // outside. With iFrom 2 and iTo 5, offset 2 becomes 0, 6 becomes 4 because iTo + 1 is
        // still included, and 1 and 7 become -1.
        rangeOffsets[i] = (iFrom <= o && o <= iTo + 1) ? o - iFrom : -1;
    }
}
