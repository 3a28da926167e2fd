// CZR_Matx<T,R,C>: a matrix of fixed size R x C held in one array of R * C
// values, row after row (element (r, c) is value r * C + c), with no heap and
// no virtual operations. Used as the 3 x 3 rotation matrices of the
// coordinate conversion and of the drawing translation and as the 3 x 1
// column they rotate: CZR_Matx<double,3,1> has the layout of a
// CPointND<double,3>, so a point's coordinates build one directly.
#pragma once

#include "basekit/hooks/vcdumpmessage.h"

template <typename T, int R, int C>
class CZR_Matx {
    static_assert(R >= 1 && C >= 1, "a matrix has at least one row and one column");

public:
    T m_Val[R * C];  // element (r, c) at r * C + c

    // Every element 0.
    CZR_Matx() : m_Val{} {}
    // Copies R * C values from p in storage order; a null p raises the report.
    explicit CZR_Matx(const T* p) {
        MY_ASSERT(p != nullptr);
        for (int i = 0; i < R * C; ++i) m_Val[i] = p[i];
    }

    // Element (r, c). Requires 0 <= r < R and 0 <= c < C (the indices are
    // compared as unsigned, so a negative one fails too); else the report.
    T& operator()(int r, int c) {
        if (static_cast<unsigned>(r) >= static_cast<unsigned>(R) || static_cast<unsigned>(c) >= static_cast<unsigned>(C))
            [[unlikely]] MY_ASSERT(false);
        return m_Val[r * C + c];
    }
    const T& operator()(int r, int c) const {
        if (static_cast<unsigned>(r) >= static_cast<unsigned>(R) || static_cast<unsigned>(c) >= static_cast<unsigned>(C))
            [[unlikely]] MY_ASSERT(false);
        return m_Val[r * C + c];
    }

    // The R x K product. Element (i, j) sums this(i, k) * b(k, j) from 0 in
    // ascending k: the order is part of the result (rotations are compared
    // bit for bit between AxisPlus and ZR_DrawConv).
    template <int K>
    CZR_Matx<T, R, K> operator*(const CZR_Matx<T, C, K>& b) const {
        CZR_Matx<T, R, K> out;
        for (int i = 0; i < R; ++i)
            for (int j = 0; j < K; ++j) {
                T s = T(0);
                for (int k = 0; k < C; ++k) s += m_Val[i * C + k] * b.m_Val[k * K + j];
                out.m_Val[i * K + j] = s;
            }
        return out;
    }
};

static_assert(sizeof(CZR_Matx<double, 3, 1>) == 3 * sizeof(double), "a 3 x 1 matrix has a point's layout");
