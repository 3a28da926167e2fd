// CMatrix: dense matrix of doubles, stored column by column, with element and
// range access, element-wise arithmetic, reductions, merging and tiling, the
// linear algebra (products, inverse, pseudo-inverse, divisions, determinant,
// singular value decomposition, norms; LAPACK and BLAS over the matrices' own
// buffers) and the diagonal-band conversions.
//
// Element (r, c) is m_pData[r + c * m_nRow]; column c is a contiguous run.
// Indices count from 0. Every operation checks its indices and its operands'
// shapes first and raises the assertion report (CMy_Assert_Exception) before
// anything changes. Copies are deep. One matrix may be read by several
// threads at once; a thread that changes it must be its only user.
#pragma once

#include <limits>
#include <vector>

#include "basekit/containers/myarray.h"
#include "basekit/containers/staticarray.h"

// Non-finite constants of the numeric routines (double and single precision).
namespace ZrMatrixConst {
inline constexpr double rtNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double rtInf = std::numeric_limits<double>::infinity();
inline constexpr double rtMinusInf = -std::numeric_limits<double>::infinity();
inline constexpr float rtNaNF = std::numeric_limits<float>::quiet_NaN();
inline constexpr float rtInfF = std::numeric_limits<float>::infinity();
inline constexpr float rtMinusInfF = -std::numeric_limits<float>::infinity();
// Double-precision machine epsilon.
inline constexpr double eps = 2.220446049250313e-16;
}  // namespace ZrMatrixConst

class CMatrix {
public:
    double* m_pData;  // rows x cols elements (new[]); null when never given storage or emptied by copy
    int m_nRow;
    int m_nCol;

    // ---- Construction and storage ----

    // 0 x 0 with a null buffer.
    CMatrix() : m_pData(nullptr), m_nRow(0), m_nCol(0) {}
    // rows x cols; the values are copied from data in storage order, or stay
    // undefined when data is null. Requires rows, cols >= 0 and a count that
    // fits an int.
    CMatrix(int rows, int cols, const double* data);
    // Same shape; a count of 0 gives a null buffer.
    CMatrix(const CMatrix& other);
    // Takes over other's buffer; other is left 0 x 0.
    CMatrix(CMatrix&& other) noexcept;
    ~CMatrix() { delete[] m_pData; }
    // Deep copy; a count of 0 leaves a null buffer; self-assignment changes nothing.
    CMatrix& operator=(const CMatrix& other);
    CMatrix& operator=(CMatrix&& other) noexcept;

    // Shapes the matrix rows x cols. With a buffer and an equal element count
    // only the shape changes (the values are read in storage order under the
    // new shape); otherwise a new buffer of undefined values replaces the old
    // one, non-null even for 0 elements. Requires rows, cols >= 0 and a count
    // that fits an int.
    void CreateMatrix(int rows, int cols);
    // Copies count values from data in storage order: 1, or 0 when the matrix
    // has no buffer or data is null.
    int SetData(const double* data);
    double* GetMatrixData() { return m_pData; }
    const double* GetMatrixData() const { return m_pData; }
    int GetMatrixRowCount() const { return m_nRow; }
    int GetMatrixColCount() const { return m_nCol; }
    // 1 when rows and columns are both equal.
    int IsEqualSize(const CMatrix& m) const { return m_nRow == m.m_nRow && m_nCol == m.m_nCol ? 1 : 0; }
    void SetZero();
    // Zeros with ones at (i, i), i < min(rows, cols).
    void SetOne();
    void SetValue(double x);
    // n x m after SetOne; m = -1 means m = n.
    static CMatrix eye(int n, int m = -1);
    // No NaN or infinity (true for an empty matrix).
    static bool IsAllFinite(const CMatrix& m);

    // ---- Element and range access ----

    // First element of column c; requires 0 <= c < cols.
    double* operator()(int c);
    const double* operator()(int c) const;
    // Element (r, c); checks the row, then the column.
    double& operator()(int r, int c);
    const double& operator()(int r, int c) const;
    // Rows r0..r1 and columns c0..c1, inclusive. Checks 0 <= r0 < rows,
    // 0 <= r1 < rows, r1 >= r0, then the same for the columns.
    CMatrix operator()(int r0, int r1, int c0, int c1) const;
    CMatrix rowRange(int r0, int r1) const;
    CMatrix colRange(int c0, int c1) const;

    // Elements (r0..r1, c) = values[0 .. r1 - r0]. Requires r0 <= r1, 0 <= r0,
    // r1 < rows, 0 <= c < cols.
    void ColAssign(int c, int r0, int r1, const double* values);
    // Elements (r, c0..c1) = values[0 .. c1 - c0]. Requires c0 <= c1, 0 <= c0,
    // c1 < cols, 0 <= r < rows.
    void RowAssign(int r, int c0, int c1, const double* values);
    // The block rows r0..r1, columns c0..c1 = sub; requires the block inside
    // the matrix and sub of exactly its shape.
    void SubMatrixAssign(int r0, int r1, int c0, int c1, const CMatrix& sub);

    // ---- Conversions and shape ----

    // All values in storage order.
    operator std::vector<double>() const;
    operator CMyArray<double>() const;
    // (rows x cols) x 1 with the values in storage order.
    CMatrix ConvertToColVector() const;
    static CMatrix& ConvertToColVector(CMatrix& m);
    CMatrix GetTransPos() const;
    // m replaced by its transpose, in its own buffer.
    static CMatrix& GetTransPos(CMatrix& m);
    // New shape over the same values in storage order. -1 for one count
    // derives it from the element count (which it must divide); -1 for both
    // changes nothing; otherwise rows x cols must equal the element count.
    static void reshape(CMatrix& m, int rows, int cols);
    CMatrix& reshape(int rows, int cols);

    // ---- Comparison and element-wise arithmetic ----

    // 1 when the shapes are equal and every element compares equal (NaN never does).
    int operator==(const CMatrix& m) const;
    CMatrix operator*(double x) const;
    // Element-wise; check equal rows, then equal columns.
    CMatrix operator+(const CMatrix& m) const;
    CMatrix operator-(const CMatrix& m) const;
    // Element-wise product and quotient (IEEE division); require IsEqualSize.
    CMatrix DotProduct(const CMatrix& m) const;
    CMatrix DotDivision(const CMatrix& m) const;
    // Every element raised to p; p = 2 multiplies each element by itself.
    CMatrix dotOpPow(double p) const;
    static CMatrix& dotOpPow(CMatrix& m, double p);
    CMatrix Abs() const;
    static CMatrix& Abs(CMatrix& m);

    // ---- Reductions ----

    // dim 0 sums down the columns (1 x cols), dim 1 across the rows
    // (rows x 1), dim -1 down the columns unless the matrix is one row, whose
    // values it totals; any other dim acts as 0. A matrix of fewer than two
    // rows (columns for dim 1) is left as it is, except the -1 row total.
    CMatrix Sum(int dim) const;
    static CMatrix& Sum(CMatrix& m, int dim);
    // Largest absolute value, -1 for an empty matrix; NaN is passed over.
    double GetMaxAbsVal() const;
    // Largest element, minus infinity for an empty matrix; NaN is passed over.
    double GetMaxVal() const;
    // Smallest element, plus infinity for an empty matrix; NaN is passed over.
    double GetMinVal() const;

    // ---- Merging and tiling ----

    // dir 1: a's columns then b's (equal rows required); any other dir: a's
    // rows above b's (equal columns required).
    static CMatrix Merge(const CMatrix& a, const CMatrix& b, int dir);
    // out = m x n tiles of src. Requires m, n >= 0 and out another object than src.
    static void repmat(const CMatrix& src, int m, int n, CMatrix& out);

    // ---- Linear algebra (LAPACK and BLAS) ----

    // The product A * m; requires m's rows = cols. An inner dimension of 0 gives zeros.
    CMatrix operator*(const CMatrix& m) const;
    // A * v with v a column; requires v.size() = cols.
    CMatrix operator*(std::vector<double>& v) const;
    // out[i] = A * in[i]; out gets in's count first, each element is checked
    // (rows = cols of A) just before its product, so earlier products stay
    // when one fails. in and out must be different arrays.
    void MulArray(const CMyArray<CMatrix>& in, CMyArray<CMatrix>& out) const;
    // out[i] = in[i] * A; as MulArray, with in[i]'s columns = rows of A.
    void ArrayMul(const CMyArray<CMatrix>& in, CMyArray<CMatrix>& out) const;
    // The inverse (LU with partial pivoting); requires a square, non-empty
    // matrix. A singular matrix gives infinities or NaN.
    CMatrix GetInvertMatrix() const;
    // The Moore-Penrose pseudo-inverse (cols x rows) through the SVD;
    // requires a non-empty matrix of finite values.
    CMatrix GetPInv() const;
    // X with m * X = A: LU for a square m (singular: infinities or NaN),
    // otherwise the basic least-squares solution (QR with column pivoting,
    // components beyond the effective rank 0). Requires m's rows = rows and
    // no empty operand.
    CMatrix LeftDiv(const CMatrix& m) const;
    // X with X * m = A, as LeftDiv on the transposes. Requires m's cols = cols
    // and no empty operand.
    CMatrix RightDiv(const CMatrix& m) const;
    // The determinant (LU with partial pivoting; 1 for 0 x 0); requires a square matrix.
    double GetDet() const;
    // A = U S V^T: element 0 U (rows x rows), 1 S (rows x cols, singular
    // values descending on its diagonal), 2 V (cols x cols). Requires a
    // non-empty matrix of finite values.
    CStaticArray<CMatrix, 3> GetSvd() const;
    // Vector p-norm (p > 0, or plus or minus infinity); matrix norms p = 1,
    // 2, plus infinity, and -1 for the squared Frobenius norm. 0 when empty.
    double Norm(double p) const;

    // ---- Diagonals and bands ----

    // Diagonal k (0 main, > 0 above, < 0 below) in order of increasing row;
    // empty when it does not exist.
    CMyArray<double> diag(int k) const;
    // One row or one column (1 x 1 included; 0 x 0 is not).
    bool isvector() const;
    // diag(k), refusing a matrix for which isvector() holds.
    CMyArray<double> diagk(int k) const;
    // The m x n matrix whose diagonal d[k] holds band column B[k], zero
    // elsewhere; a tall or square matrix places element (i, j) at band
    // position j, a wide one at position i. A later repeat of an offset overwrites.
    static CMatrix spdiags(const CMyArray<CMyArray<double>>& B, const CMyArray<int>& d, int m, int n);
    // Takes A apart: d (empty on entry) receives the ascending offsets of the
    // diagonals holding a non-zero element (NaN counts), B their band columns
    // of min(m, n) values. A matrix without a non-zero element is refused.
    static void spdiags(const CMatrix& A, CMyArray<CMyArray<double>>& B, CMyArray<int>& d);

private:
    // Raises the report unless 0 <= rows, cols and rows * cols fits an int.
    static void CheckCount(int64_t rows, int64_t cols);
    int Count() const { return m_nRow * m_nCol; }
};

// Differences v[i + 1] - v[i]; requires at least 2 elements.
template <typename T>
CMyArray<T> Diff(const CMyArray<T>& v);
// Element-wise maximum; requires equal sizes.
template <typename T>
CMyArray<T> Max(const CMyArray<T>& a, const CMyArray<T>& b);
// count values from first, stepping (last - first) / (count - 1) in T, the
// last one set to last; count 1 gives [last], count 0 nothing.
template <typename T>
void linspace(CMyArray<T>& out, T first, T last, int count);
