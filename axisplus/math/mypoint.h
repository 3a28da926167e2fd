// CMyPoint<N> and CMyVector<N>: a position and a direction in N-dimensional
// space. Both are CPointND<double,N> (basekit/matrix/pointnd.h), which
// carries all their arithmetic; the two names say which role a value plays
// in a signature (a space line is a CMyVector<3> direction through a
// CMyPoint<3> point). Neither adds a member, so an array of points is a flat
// array of coordinates (checked below).
//
// Equality compares coordinate by coordinate with IsNearlyEqual, the first
// operand's coordinate deciding between the absolute and the relative test.
#pragma once

#include "axisplus/math/nearlyequal.h"
#include "basekit/containers/myarray.h"
#include "basekit/matrix/pointnd.h"
#include "basekit/serialize/structserialize.h"
#include "basekit/hooks/vcdumpmessage.h"

template <int N>
class CMyPoint : public CPointND<double, N> {
public:
    // Every coordinate 0.
    CMyPoint() : CPointND<double, N>() {
        for (int i = 0; i < N; ++i) this->m_Val[i] = 0.0;
    }
    CMyPoint(double x, double y)
        requires(N == 2)
        : CPointND<double, N>(x, y) {}
    CMyPoint(double x, double y, double z)
        requires(N == 3)
        : CPointND<double, N>(x, y, z) {}
    // Copies p[0] ... p[N-1]; a null p raises the assertion report.
    explicit CMyPoint(const double* p) {
        MY_ASSERT(p != nullptr);
        this->SetData(p);
    }
    // The results of the base's arithmetic (sums, differences, scaled
    // values, cross products) turn back into points.
    CMyPoint(const CPointND<double, N>& p) : CPointND<double, N>(p) {}

    int operator==(const CMyPoint& o) const { return NearlyEqualCoords(*this, o); }
    int operator!=(const CMyPoint& o) const { return 1 - NearlyEqualCoords(*this, o); }

    // 1 when every coordinate of a is near-equal to b's (a's coordinate decides).
    static int NearlyEqualCoords(const CPointND<double, N>& a, const CPointND<double, N>& b) {
        for (int i = 0; i < N; ++i)
            if (!IsNearlyEqual(a.m_Val[i], b.m_Val[i])) return 0;
        return 1;
    }
};

template <int N>
class CMyVector : public CPointND<double, N> {
public:
    // Every coordinate 0 (callers assign before they read, but a vector that
    // is never set must not read as indeterminate values).
    CMyVector() : CPointND<double, N>() {
        for (int i = 0; i < N; ++i) this->m_Val[i] = 0.0;
    }
    CMyVector(double x, double y)
        requires(N == 2)
        : CPointND<double, N>(x, y) {}
    CMyVector(double x, double y, double z)
        requires(N == 3)
        : CPointND<double, N>(x, y, z) {}
    CMyVector(const CPointND<double, N>& p) : CPointND<double, N>(p) {}

    int operator==(const CMyVector& o) const { return CMyPoint<N>::NearlyEqualCoords(*this, o); }
    int operator!=(const CMyVector& o) const { return 1 - CMyPoint<N>::NearlyEqualCoords(*this, o); }

    // Angles of 3-D vectors (defined for N = 3 in AxisPlus, not in the math
    // library). The angle in (-pi, pi] that turns from into to about axis,
    // positive by the right-hand rule; a zero vector, or from or to parallel
    // to axis, raises the assertion report.
    static double Get_Vector_Angle(CMyVector axis, CMyVector from, CMyVector to)
        requires(N == 3);
    // count vectors (2 when count < 2) from `from` to `to`: the turn about
    // axis (taken the positive way), the remaining turn about from x axis
    // and the length each in even steps; the first is from, the last to.
    static CMyArray<CMyVector> Angle_Divider(CMyVector axis, CMyVector from, CMyVector to, int count)
        requires(N == 3);
};

static_assert(sizeof(CMyPoint<2>) == 2 * sizeof(double) && sizeof(CMyPoint<3>) == 3 * sizeof(double) &&
                  sizeof(CMyPoint<6>) == 6 * sizeof(double),
              "an array of points is a flat array of coordinates");
static_assert(sizeof(CMyVector<2>) == 2 * sizeof(double) && sizeof(CMyVector<3>) == 3 * sizeof(double),
              "an array of vectors is a flat array of coordinates");

// The serializers store a point or a vector as a list of its numbers; it reads
// back only from a list of exactly that many.
template <int Dim>
struct CSerializeFixedArray<CMyPoint<Dim>> {
    static constexpr bool kIsFixed = true;
    static constexpr int N = Dim;
    static double* Data(CMyPoint<Dim>& p) { return p.m_Val; }
};
template <int Dim>
struct CSerializeFixedArray<CMyVector<Dim>> {
    static constexpr bool kIsFixed = true;
    static constexpr int N = Dim;
    static double* Data(CMyVector<Dim>& p) { return p.m_Val; }
};
