// CMatrix: storage, access, element-wise arithmetic, reductions, merging.
#include "basekit/matrix/matrix.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "basekit/hooks/vcdumpmessage.h"

void CMatrix::CheckCount(int64_t rows, int64_t cols) {
    // Counts are formed in 64 bits: in 32 bits a large product wraps into a
    // small or negative count and the buffer would be smaller than its shape.
    MY_ASSERT(rows >= 0 && cols >= 0);
    // Dividing avoids forming the product at all. For 65536 x 65536 the limit is 2147483647 /
    // 65536 = 32767, so 65536 columns are refused. The test for 0 rows keeps the division valid
    // and lets any column count through.
    MY_ASSERT(rows == 0 || cols <= INT_MAX / rows);
}

// Delegating to the default constructor makes the object complete before the body runs, so the
// destructor still cleans up if CreateMatrix or its check throws. SetData's 0 for null data is
// ignored on purpose of the contract: the values then stay undefined.
CMatrix::CMatrix(int rows, int cols, const double* data) : CMatrix() {
    CreateMatrix(rows, cols);
    SetData(data);
}

CMatrix::CMatrix(const CMatrix& other) : CMatrix() {
    const int n = other.Count();
    // The shape is copied even when there are no elements, so a 0 x 5 source gives a 0 x 5 copy
    // with a null buffer.
    m_nRow = other.m_nRow;
    m_nCol = other.m_nCol;
    if (n > 0) {
        m_pData = new double[n];
        memcpy(m_pData, other.m_pData, sizeof(double) * n);
    }
}

CMatrix::CMatrix(CMatrix&& other) noexcept : m_pData(other.m_pData), m_nRow(other.m_nRow), m_nCol(other.m_nCol) {
    // The source must give up its pointer, or both destructors would delete the same buffer. Its
    // counts go to 0 with it, so Count() never promises elements behind a null pointer.
    other.m_pData = nullptr;
    other.m_nRow = other.m_nCol = 0;
}

CMatrix& CMatrix::operator=(const CMatrix& other) {
    if (this == &other) return *this;
    const int n = other.Count();
    if (n == 0) {
        delete[] m_pData;
        m_pData = nullptr;
    } else if (n != Count() || !m_pData) {
        // Allocate before releasing, so a failed allocation leaves this matrix as it was.
        double* p = new double[n];
        delete[] m_pData;
        m_pData = p;
    }
    // The shape changes only after the allocation has succeeded. Equal counts reuse the buffer, so
    // pointers into a 2 x 3 matrix stay valid when a 3 x 2 one is assigned.
    m_nRow = other.m_nRow;
    m_nCol = other.m_nCol;
    if (n > 0) memcpy(m_pData, other.m_pData, sizeof(double) * n);
    return *this;
}

CMatrix& CMatrix::operator=(CMatrix&& other) noexcept {
    // Without this test a self-move would delete the buffer and then keep the dangling pointer.
    if (this == &other) return *this;
    delete[] m_pData;
    m_pData = other.m_pData;
    m_nRow = other.m_nRow;
    m_nCol = other.m_nCol;
    other.m_pData = nullptr;
    other.m_nRow = other.m_nCol = 0;
    return *this;
}

void CMatrix::CreateMatrix(int rows, int cols) {
    CheckCount(rows, cols);
    const int n = rows * cols;
    // The null test matters for zero counts: a default matrix already has Count() 0, so shaping it
    // 0 x 5 would otherwise leave the pointer null. The new buffer is obtained before the old one
    // goes, so a failed allocation changes nothing.
    if (!m_pData || n != Count()) {
        double* p = new double[n];
        delete[] m_pData;
        m_pData = p;
    }
    m_nRow = rows;
    m_nCol = cols;
}

int CMatrix::SetData(const double* data) {
    if (!m_pData || !data) return 0;
    // Reads Count() doubles, so the caller's block must be at least that long. memmove allows data
    // to point into this matrix's own buffer.
    memmove(m_pData, data, sizeof(double) * Count());
    return 1;
}

void CMatrix::SetZero() { SetValue(0.0); }

void CMatrix::SetOne() {
    SetZero();
    const int k = m_nRow < m_nCol ? m_nRow : m_nCol;
    // The diagonal steps by m_nRow + 1. In a 2 x 3 matrix k is 2 and the ones land at offsets 0
    // and 3.
    for (int i = 0; i < k; ++i) m_pData[i + i * m_nRow] = 1.0;
}

void CMatrix::SetValue(double x) {
    const int n = Count();
    for (int i = 0; i < n; ++i) m_pData[i] = x;
}

CMatrix CMatrix::eye(int n, int m) {
    // Only -1 stands for a square result; other negative counts reach CreateMatrix and are refused
    // there.
    if (m == -1) m = n;
    CMatrix r;
    r.CreateMatrix(n, m);
    r.SetOne();
    return r;
}

bool CMatrix::IsAllFinite(const CMatrix& m) {
    const int n = m.Count();
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(m.m_pData[i])) return false;
    }
    return true;
}

double* CMatrix::operator()(int c) {
    MY_ASSERT(c >= 0 && c < m_nCol);
    // The pointer stays valid only until the buffer is replaced, for example by CreateMatrix with
    // another count. Nothing checks how far the caller walks, so it must stop after m_nRow
    // elements.
    return m_pData + static_cast<int64_t>(c) * m_nRow;
}

const double* CMatrix::operator()(int c) const {
    MY_ASSERT(c >= 0 && c < m_nCol);
    return m_pData + static_cast<int64_t>(c) * m_nRow;
}

double& CMatrix::operator()(int r, int c) {
    MY_ASSERT(r >= 0 && r < m_nRow);
    MY_ASSERT(c >= 0 && c < m_nCol);
    // The int offset cannot overflow: both indices are in range, so it is below the element count,
    // which itself fits an int.
    return m_pData[r + c * m_nRow];
}

const double& CMatrix::operator()(int r, int c) const {
    MY_ASSERT(r >= 0 && r < m_nRow);
    MY_ASSERT(c >= 0 && c < m_nCol);
    return m_pData[r + c * m_nRow];
}

CMatrix CMatrix::operator()(int r0, int r1, int c0, int c1) const {
    MY_ASSERT(r0 >= 0 && r0 < m_nRow);
    MY_ASSERT(r1 >= 0 && r1 < m_nRow);
    MY_ASSERT(r1 >= r0);
    MY_ASSERT(c0 >= 0 && c0 < m_nCol);
    MY_ASSERT(c1 >= 0 && c1 < m_nCol);
    MY_ASSERT(c1 >= c0);
    const int rows = r1 - r0 + 1, cols = c1 - c0 + 1;
    CMatrix out;
    out.CreateMatrix(rows, cols);
    for (int c = 0; c < cols; ++c) {
        // One contiguous run per column. With 4 source rows, r0 = 1 and c0 = 2, the first run
        // starts at offset 1 + 2 * 4 = 9, while the output advances by its own row count.
        memcpy(out.m_pData + c * rows, m_pData + r0 + (c0 + c) * m_nRow, sizeof(double) * rows);
    }
    return out;
}

CMatrix CMatrix::rowRange(int r0, int r1) const {
    MY_ASSERT(r0 >= 0 && r0 < m_nRow);
    MY_ASSERT(r1 >= 0 && r1 < m_nRow);
    MY_ASSERT(r1 >= r0);
    const int rows = r1 - r0 + 1;
    CMatrix out;
    out.CreateMatrix(rows, m_nCol);
    for (int c = 0; c < m_nCol; ++c) {
        memcpy(out.m_pData + c * rows, m_pData + r0 + c * m_nRow, sizeof(double) * rows);
    }
    return out;
}

CMatrix CMatrix::colRange(int c0, int c1) const {
    MY_ASSERT(c0 >= 0 && c0 < m_nCol);
    MY_ASSERT(c1 >= 0 && c1 < m_nCol);
    MY_ASSERT(c1 >= c0);
    CMatrix out;
    out.CreateMatrix(m_nRow, c1 - c0 + 1);
    // Whole columns are one contiguous run.
    if (out.Count() > 0) memcpy(out.m_pData, m_pData + c0 * m_nRow, sizeof(double) * out.Count());
    return out;
}

void CMatrix::ColAssign(int c, int r0, int r1, const double* values) {
    MY_ASSERT(r0 <= r1 && r0 >= 0 && r1 < m_nRow && c >= 0 && c < m_nCol);
    // values may lie inside this matrix, even overlapping the target run, hence memmove.
    memmove(m_pData + r0 + c * m_nRow, values, sizeof(double) * (r1 - r0 + 1));
}

void CMatrix::RowAssign(int r, int c0, int c1, const double* values) {
    MY_ASSERT(c0 <= c1 && c0 >= 0 && c1 < m_nCol && r >= 0 && r < m_nRow);
    // A row is not contiguous: values is read element by element while the target advances by
    // m_nRow each time.
    for (int c = c0; c <= c1; ++c) (*this)(r, c) = values[c - c0];
}

void CMatrix::SubMatrixAssign(int r0, int r1, int c0, int c1, const CMatrix& sub) {
    MY_ASSERT(r0 >= 0 && r0 <= r1 && r1 < m_nRow && c0 >= 0 && c0 <= c1 && c1 < m_nCol &&
              r1 - r0 + 1 == sub.m_nRow && c1 - c0 + 1 == sub.m_nCol);
    const int rows = sub.m_nRow;
    for (int c = 0; c < sub.m_nCol; ++c) {
        // Passing this matrix as sub is possible only when the block covers it entirely; source
        // and target then coincide, which memmove permits.
        memmove(m_pData + r0 + (c0 + c) * m_nRow, sub.m_pData + c * rows, sizeof(double) * rows);
    }
}

CMatrix::operator std::vector<double>() const {
    const int n = Count();
    return n > 0 ? std::vector<double>(m_pData, m_pData + n) : std::vector<double>();
}

CMatrix::operator CMyArray<double>() const {
    CMyArray<double> a;
    const int n = Count();
    if (n > 0) a.SetData(m_pData, n);
    return a;
}

CMatrix CMatrix::ConvertToColVector() const {
    CMatrix out(*this);
    ConvertToColVector(out);
    return out;
}

CMatrix& CMatrix::ConvertToColVector(CMatrix& m) {
    // Rows must be set first, since Count() reads both fields. For 2 x 3 this gives 6; with the
    // column count already 1 it would give 2.
    m.m_nRow = m.Count();
    m.m_nCol = 1;
    return m;
}

CMatrix CMatrix::GetTransPos() const {
    CMatrix out;
    out.CreateMatrix(m_nCol, m_nRow);
    for (int c = 0; c < m_nCol; ++c) {
        // Element (r, c) moves to (c, r) with the output's stride m_nCol. In a 2 x 3 matrix, (0,
        // 1) goes from offset 2 to offset 1 + 0 * 3 = 1.
        for (int r = 0; r < m_nRow; ++r) out.m_pData[c + r * m_nCol] = m_pData[r + c * m_nRow];
    }
    return out;
}

CMatrix& CMatrix::GetTransPos(CMatrix& m) {
    // The copy is needed because writes land on elements not yet read. The element count is
    // unchanged, so m keeps its buffer and pointers to it stay valid.
    const CMatrix copy(m);
    m.m_nRow = copy.m_nCol;
    m.m_nCol = copy.m_nRow;
    for (int c = 0; c < copy.m_nCol; ++c) {
        for (int r = 0; r < copy.m_nRow; ++r) m.m_pData[c + r * copy.m_nCol] = copy.m_pData[r + c * copy.m_nRow];
    }
    return m;
}

void CMatrix::reshape(CMatrix& m, int rows, int cols) {
    if (rows == -1 && cols == -1) return;
    const int n = m.Count();
    if (rows == -1) {
        // The divisor must be positive before the remainder is taken. Six elements with cols = 3
        // give 2 rows; cols = 4 is refused because it leaves a remainder.
        MY_ASSERT(cols > 0 && n % cols == 0);
        rows = n / cols;
    } else if (cols == -1) {
        MY_ASSERT(rows > 0 && n % rows == 0);
        cols = n / rows;
    }
    // Also covers the case where both counts were given. The product is taken in 64 bits so that a
    // wrapped value cannot match n by chance, and the shape is written only after this check.
    MY_ASSERT(rows >= 0 && cols >= 0 && static_cast<int64_t>(rows) * cols == n);
    m.m_nRow = rows;
    m.m_nCol = cols;
}

CMatrix& CMatrix::reshape(int rows, int cols) {
    reshape(*this, rows, cols);
    return *this;
}

int CMatrix::operator==(const CMatrix& m) const {
    // Equal shapes also guarantee that index i is valid in both buffers. A 2 x 3 and a 3 x 2
    // matrix with identical storage are unequal.
    if (!IsEqualSize(m)) return 0;
    const int n = Count();
    for (int i = 0; i < n; ++i) {
        if (!(m_pData[i] == m.m_pData[i])) return 0;
    }
    return 1;
}

namespace {

// out = op(a[i], b[i]) over n elements, into a fresh matrix shaped as a.
template <typename Op>
CMatrix ElementWise(const CMatrix& a, const CMatrix& b, Op op) {
    // Only a's shape is consulted and b is indexed by a's count, so callers must check the shapes
    // before calling.
    CMatrix out;
    out.CreateMatrix(a.m_nRow, a.m_nCol);
    const int n = a.m_nRow * a.m_nCol;
    for (int i = 0; i < n; ++i) out.m_pData[i] = op(a.m_pData[i], b.m_pData[i]);
    return out;
}

// Replaces each element by op of itself and returns the same object, which lets the static
// overloads pass the reference straight on.
template <typename Op>
CMatrix& InPlace(CMatrix& m, Op op) {
    const int n = m.m_nRow * m.m_nCol;
    for (int i = 0; i < n; ++i) m.m_pData[i] = op(m.m_pData[i]);
    return m;
}

}  // namespace

CMatrix CMatrix::operator*(double x) const {
    CMatrix out(*this);
    InPlace(out, [x](double v) { return v * x; });
    return out;
}

CMatrix CMatrix::operator+(const CMatrix& m) const {
    MY_ASSERT(m_nRow == m.m_nRow);
    MY_ASSERT(m_nCol == m.m_nCol);
    return ElementWise(*this, m, [](double a, double b) { return a + b; });
}

CMatrix CMatrix::operator-(const CMatrix& m) const {
    MY_ASSERT(m_nRow == m.m_nRow);
    MY_ASSERT(m_nCol == m.m_nCol);
    return ElementWise(*this, m, [](double a, double b) { return a - b; });
}

CMatrix CMatrix::DotProduct(const CMatrix& m) const {
    MY_ASSERT(IsEqualSize(m));
    return ElementWise(*this, m, [](double a, double b) { return a * b; });
}

CMatrix CMatrix::DotDivision(const CMatrix& m) const {
    MY_ASSERT(IsEqualSize(m));
    return ElementWise(*this, m, [](double a, double b) { return a / b; });
}

CMatrix CMatrix::dotOpPow(double p) const {
    CMatrix out(*this);
    dotOpPow(out, p);
    return out;
}

CMatrix& CMatrix::dotOpPow(CMatrix& m, double p) {
    // The double just below 2 differs from it by exactly eps, which the strict comparison
    // excludes, so only p = 2 takes the product. Other exponents follow std::pow, where a negative
    // element with a fractional exponent gives NaN.
    if (std::fabs(p - 2) < ZrMatrixConst::eps) return InPlace(m, [](double v) { return v * v; });
    return InPlace(m, [p](double v) { return std::pow(v, p); });
}

CMatrix CMatrix::Abs() const {
    CMatrix out(*this);
    Abs(out);
    return out;
}

CMatrix& CMatrix::Abs(CMatrix& m) {
    return InPlace(m, [](double v) { return std::fabs(v); });
}

CMatrix CMatrix::Sum(int dim) const {
    CMatrix out(*this);
    Sum(out, dim);
    return out;
}

CMatrix& CMatrix::Sum(CMatrix& m, int dim) {
    const int R = m.m_nRow, C = m.m_nCol;
    // Must come before the early returns below, which would hand a single row back unsummed. The
    // total is finished before CreateMatrix, because that call may replace the buffer being read.
    // A 1 x 0 matrix becomes 1 x 1 holding 0.
    if (R == 1 && dim == -1) {
        double s = 0;
        for (int c = 0; c < C; ++c) s += m.m_pData[c];
        m.CreateMatrix(1, 1);
        m.m_pData[0] = s;
        return m;
    }
    if (dim == 1 && C < 2) return m;
    if ((dim == 0 || dim == -1) && R < 2) return m;
    CMatrix out;
    if (dim == 1) {
        out.CreateMatrix(R, 1);
        // Starts from column 0, which exists because fewer than two columns returned above. The
        // rest is added column by column, following storage order: buffer {1, 2, 3, 4} as 2 x 2
        // gives {4, 6} here and {3, 7} in the other branch.
        for (int r = 0; r < R; ++r) out.m_pData[r] = m.m_pData[r];
        for (int c = 1; c < C; ++c) {
            for (int r = 0; r < R; ++r) out.m_pData[r] += m.m_pData[r + c * R];
        }
    } else {
        out.CreateMatrix(1, C);
        for (int c = 0; c < C; ++c) {
            double s = 0;
            for (int r = 0; r < R; ++r) s += m.m_pData[r + c * R];
            out.m_pData[c] = s;
        }
    }
    // Results are built in a separate matrix since m is still being read; the move then hands over
    // the buffer without another copy.
    m = std::move(out);
    return m;
}

double CMatrix::GetMaxAbsVal() const {
    // Below every possible absolute value, so the first number always replaces it. A NaN fails the
    // comparison, so a matrix of nothing but NaN also returns -1.
    double best = -1;
    const int n = Count();
    for (int i = 0; i < n; ++i) {
        if (std::fabs(m_pData[i]) > best) best = std::fabs(m_pData[i]);
    }
    return best;
}

double CMatrix::GetMaxVal() const {
    double best = ZrMatrixConst::rtMinusInf;
    const int n = Count();
    for (int i = 0; i < n; ++i) {
        if (m_pData[i] > best) best = m_pData[i];
    }
    return best;
}

double CMatrix::GetMinVal() const {
    double best = ZrMatrixConst::rtInf;
    const int n = Count();
    for (int i = 0; i < n; ++i) {
        if (m_pData[i] < best) best = m_pData[i];
    }
    return best;
}

CMatrix CMatrix::Merge(const CMatrix& a, const CMatrix& b, int dir) {
    CMatrix out;
    if (dir == 1) {
        MY_ASSERT(a.m_nRow == b.m_nRow);
        // The column sum is formed in 64 bits so the check sees the true total before the int
        // addition in the next call.
        CheckCount(a.m_nRow, static_cast<int64_t>(a.m_nCol) + b.m_nCol);
        out.CreateMatrix(a.m_nRow, a.m_nCol + b.m_nCol);
        // Side by side in column order: a's buffer, then b's.
        if (a.Count() > 0) memcpy(out.m_pData, a.m_pData, sizeof(double) * a.Count());
        if (b.Count() > 0) memcpy(out.m_pData + a.Count(), b.m_pData, sizeof(double) * b.Count());
    } else {
        MY_ASSERT(a.m_nCol == b.m_nCol);
        CheckCount(static_cast<int64_t>(a.m_nRow) + b.m_nRow, a.m_nCol);
        const int rows = a.m_nRow + b.m_nRow;
        out.CreateMatrix(rows, a.m_nCol);
        // Each output column is a's run followed by b's. With 2 rows above 1 row, rows is 3, so
        // column 1 takes a's values from offset 3 and b's value at offset 5. The guards skip
        // operands without rows, whose buffer may be null.
        for (int c = 0; c < a.m_nCol; ++c) {
            if (a.m_nRow > 0) memcpy(out.m_pData + c * rows, a.m_pData + c * a.m_nRow, sizeof(double) * a.m_nRow);
            if (b.m_nRow > 0)
                memcpy(out.m_pData + c * rows + a.m_nRow, b.m_pData + c * b.m_nRow, sizeof(double) * b.m_nRow);
        }
    }
    return out;
}

void CMatrix::repmat(const CMatrix& src, int m, int n, CMatrix& out) {
    // out is reshaped before src is read: one object as both would read a
    // released or reshaped buffer.
    MY_ASSERT(&out != &src);
    MY_ASSERT(m >= 0 && n >= 0);
    const int64_t rows = static_cast<int64_t>(m) * src.m_nRow, cols = static_cast<int64_t>(n) * src.m_nCol;
    // CheckCount accepts any column count when there are 0 rows, so each extent is bounded on its
    // own before the casts to int.
    MY_ASSERT(rows <= INT_MAX && cols <= INT_MAX);
    CheckCount(rows, cols);
    out.CreateMatrix(static_cast<int>(rows), static_cast<int>(cols));
    const int R = src.m_nRow, C = src.m_nCol;
    if (R == 0) return;
    for (int i = 0; i < m; ++i) {
        for (int j = 0; j < n; ++j) {
            for (int c = 0; c < C; ++c) {
                // Tile (i, j) starts at row i * R and column j * C. For a 2 x 3 source tiled 2 x
                // 2, rows is 4 and tile (1, 1) begins at offset 2 + 3 * 4 = 14.
                memcpy(out.m_pData + i * R + (static_cast<int64_t>(j) * C + c) * rows, src.m_pData + c * R,
                       sizeof(double) * R);
            }
        }
    }
}
