// CPointND<T,N>: N values of type T (x, y and, for N = 3, z) and nothing
// else, copied by value, with checked element access and component-wise
// arithmetic. double points carry the plane geometry of
// CComputerGraphicFunctions; float points the canvas and views.
//
// Default construction leaves the values unset (as a plain array would);
// write CPointND<double,2> p{} for zeros.
#pragma once

#include <cmath>
#include <type_traits>

// Raises the assertion report for an element index outside 0..count-1.
[[noreturn]] void ZrPointNDIndexFault(int index, int count);
// Raises the assertion report for a null value pointer.
[[noreturn]] void ZrPointNDNullFault();
// Raises the assertion report for normalising a vector of length 0 (or NaN).
[[noreturn]] void ZrPointNDZeroLengthFault();

template <typename T, int N>
class CPointND {
    static_assert(N >= 1, "a point has at least one value");

public:
    T m_Val[N];  // value i is coordinate i (0 = x, 1 = y, 2 = z)

    CPointND() = default;
    // From exactly N values: CPointND<double,2>(x, y), CPointND<double,3>(x, y, z).
    template <typename... A>
        requires(sizeof...(A) == N && (std::is_arithmetic_v<A> && ...))
    CPointND(A... values) : m_Val{static_cast<T>(values)...} {}
    // From N values at values; a null pointer raises the assertion report.
    template <typename U>
    explicit CPointND(const U* values) { SetData(values); }

    // Copies N values; a null pointer raises the assertion report.
    template <typename U>
    void SetData(const U* values) {
        if (!values) ZrPointNDNullFault();
        for (int i = 0; i < N; ++i) m_Val[i] = static_cast<T>(values[i]);
    }

    // Value i; requires 0 <= i < N (else the assertion report).
    T& operator[](int i) {
        if (i < 0 || i >= N) ZrPointNDIndexFault(i, N);
        return m_Val[i];
    }
    const T& operator[](int i) const {
        if (i < 0 || i >= N) ZrPointNDIndexFault(i, N);
        return m_Val[i];
    }

    CPointND operator+(const CPointND& o) const {
        CPointND r;
        for (int i = 0; i < N; ++i) r.m_Val[i] = m_Val[i] + o.m_Val[i];
        return r;
    }
    // This point minus o.
    CPointND operator-(const CPointND& o) const {
        CPointND r;
        for (int i = 0; i < N; ++i) r.m_Val[i] = m_Val[i] - o.m_Val[i];
        return r;
    }
    CPointND operator*(double factor) const {
        CPointND r;
        for (int i = 0; i < N; ++i) r.m_Val[i] = static_cast<T>(m_Val[i] * factor);
        return r;
    }
    CPointND operator/(double divisor) const {
        CPointND r;
        for (int i = 0; i < N; ++i) r.m_Val[i] = static_cast<T>(m_Val[i] / divisor);
        return r;
    }
    // Sum of the component products.
    T DotProduct(const CPointND& o) const {
        T s = 0;
        for (int i = 0; i < N; ++i) s += m_Val[i] * o.m_Val[i];
        return s;
    }
    T GetSquaredLength() const { return DotProduct(*this); }
    T GetLength() const { return static_cast<T>(std::sqrt(GetSquaredLength())); }

    // 3-D cross product; two-value points are taken as (x, y, 0), so their
    // product is (0, 0, x y' - y x').
    CPointND<T, 3> CrossProduct(const CPointND& o) const
        requires(N == 2 || N == 3)
    {
        if constexpr (N == 2) {
            return CPointND<T, 3>(T(0), T(0), m_Val[0] * o.m_Val[1] - m_Val[1] * o.m_Val[0]);
        } else {
            return CPointND<T, 3>(m_Val[1] * o.m_Val[2] - m_Val[2] * o.m_Val[1],
                                  m_Val[2] * o.m_Val[0] - m_Val[0] * o.m_Val[2],
                                  m_Val[0] * o.m_Val[1] - m_Val[1] * o.m_Val[0]);
        }
    }

    // Divides the values by the length in place; requires a length > 0.
    void Norm() {
        const T len = GetLength();
        if (!(len > 0)) ZrPointNDZeroLengthFault();
        for (int i = 0; i < N; ++i) m_Val[i] /= len;
    }
    // The unit-length copy; requires a length > 0.
    CPointND GetNormVector() const {
        CPointND r = *this;
        r.Norm();
        return r;
    }
};
