// CMatrix diagonals and the band form: offsets plus one band column per offset.
//
// Band layout: in a tall or square matrix (m >= n) element (i, j) sits at
// position j of its band column, in a wide one at position i. Both
// directions use it, so taking a matrix apart and building it again gives
// the matrix back.
#include <algorithm>
#include <cstdint>

#include "basekit/matrix/matrix.h"
#include "basekit/hooks/vcdumpmessage.h"

CMyArray<double> CMatrix::diag(int k) const {
    CMyArray<double> out;
    const int m = m_nRow, n = m_nCol;
    if (!(k > -m && k < n)) return out;
    int r = k < 0 ? -k : 0;
    int c = k < 0 ? 0 : k;
    for (; r < m && c < n; ++r, ++c) out.Add(m_pData[r + static_cast<int64_t>(c) * m]);
    return out;
}

bool CMatrix::isvector() const { return m_nCol == 1 || m_nRow == 1; }

CMyArray<double> CMatrix::diagk(int k) const {
    MY_ASSERT(!isvector(), u"CMatrix::diagk: the matrix is a vector");
    return diag(k);
}

CMatrix CMatrix::spdiags(const CMyArray<CMyArray<double>>& B, const CMyArray<int>& d, int m, int n) {
    const int p = d.GetSize();
    const int64_t nB = B.GetSize() > 0 ? B.GetData()[0].GetSize() : 0;
    // Every check before any value is read: offsets are taken in 64 bits, so
    // an extreme offset cannot wrap the bounds.
    bool fits = p <= B.GetSize();
    for (int k = 0; k < p && fits; ++k) {
        const int64_t dk = d.GetData()[k];
        const int64_t lo = std::max<int64_t>(1, 1 - dk), hi = std::min<int64_t>(m, n - dk);
        const int64_t need = lo > hi ? 0 : (m >= n ? hi + dk : hi);
        fits = need <= nB;
    }
    MY_ASSERT(fits, u"CMatrix::spdiags: too few or too short band columns for the offsets");
    CMatrix out;
    out.CreateMatrix(m, n);
    out.SetZero();
    for (int k = 0; k < p; ++k) {
        const int64_t dk = d.GetData()[k];
        const int64_t first = std::max<int64_t>(0, -dk), last = std::min<int64_t>(m - 1, n - 1 - dk);
        const CMyArray<double>& band = B.GetData()[k];
        for (int64_t i = first; i <= last; ++i) {
            // A later repeat of an offset overwrites the earlier values.
            out.m_pData[i + (i + dk) * m] = band.GetAt(m >= n ? i + dk : i);
        }
    }
    return out;
}

void CMatrix::spdiags(const CMatrix& A, CMyArray<CMyArray<double>>& B, CMyArray<int>& d) {
    MY_ASSERT(d.GetSize() == 0, u"CMatrix::spdiags: the offset array must be empty on entry");
    const int m = A.m_nRow, n = A.m_nCol;
    // One flag per possible offset (-(m-1) .. n-1) instead of one record per
    // non-zero element: the distinct offsets come out ascending.
    CMyArray<char> present;
    const int64_t span = static_cast<int64_t>(m) + n - 1;
    if (span > 0) {
        present.SetArraySize(static_cast<int>(span));
        present.Fill(0);
    }
    int distinct = 0;
    for (int r = 0; r < m; ++r) {
        for (int c = 0; c < n; ++c) {
            // NaN counts as non-zero.
            if (!(A.m_pData[r + static_cast<int64_t>(c) * m] == 0)) {
                char& flag = present.GetData()[c - r + m - 1];
                distinct += flag == 0;
                flag = 1;
            }
        }
    }
    MY_ASSERT(distinct > 0, u"CMatrix::spdiags: the matrix has no non-zero element");
    for (int i = 0; i < span; ++i) {
        if (present.GetData()[i]) d.Add(i - (m - 1));
    }
    const int len = std::min(m, n);
    B.ReleaseMem();
    B.SetArraySize(distinct);
    for (int k = 0; k < distinct; ++k) {
        B.GetData()[k].SetArraySize(len);
        B.GetData()[k].Fill(0.0);
    }
    for (int k = 0; k < distinct; ++k) {
        const int dk = d.GetData()[k];
        const int from = m >= n ? std::max(0, dk) : std::max(0, -dk);
        const int to = m >= n ? std::min(n - 1, m - 1 + dk) : std::min(m - 1, n - 1 - dk);
        const CMyArray<double> values = A.diagk(dk);
        MY_ASSERT(values.GetSize() == to - from + 1, u"CMatrix::spdiags: diagonal length differs from its band");
        for (int i = 0; i < values.GetSize(); ++i) B.GetData()[k].GetData()[from + i] = values.GetData()[i];
    }
}

template <typename T>
CMyArray<T> Diff(const CMyArray<T>& v) {
    MY_ASSERT(v.GetSize() >= 2, u"Diff: fewer than 2 elements");
    CMyArray<T> out;
    out.SetArraySize(v.GetSize() - 1);
    for (int i = 0; i + 1 < v.GetSize(); ++i) out.GetData()[i] = v.GetData()[i + 1] - v.GetData()[i];
    return out;
}

template <typename T>
CMyArray<T> Max(const CMyArray<T>& a, const CMyArray<T>& b) {
    MY_ASSERT(a.GetSize() == b.GetSize(), u"Max: the arrays differ in size");
    CMyArray<T> out;
    out.SetArraySize(a.GetSize());
    for (int i = 0; i < a.GetSize(); ++i) out.GetData()[i] = std::max(a.GetData()[i], b.GetData()[i]);
    return out;
}

template <typename T>
void linspace(CMyArray<T>& out, T first, T last, int count) {
    if (count == 1) {
        out.SetArraySize(1);
        out.GetData()[0] = last;
        return;
    }
    if (count == 0) {
        out.SetArraySize(0);
        return;
    }
    out.SetArraySize(count);  // a negative count is refused by the array's size check
    const T step = (last - first) / static_cast<T>(count - 1);
    out.GetData()[0] = first;
    for (int i = 1; i < count; ++i) out.GetData()[i] = out.GetData()[i - 1] + step;
    out.GetData()[count - 1] = last;
}

template CMyArray<int> Diff(const CMyArray<int>&);
template CMyArray<int> Max(const CMyArray<int>&, const CMyArray<int>&);
template void linspace(CMyArray<int>&, int, int, int);
template CMyArray<double> Diff(const CMyArray<double>&);
template CMyArray<double> Max(const CMyArray<double>&, const CMyArray<double>&);
template void linspace(CMyArray<double>&, double, double, int);
