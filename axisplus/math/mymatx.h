// CMyMatx: the general dense matrix of doubles of AxisPlus and ZR_DrawConv,
// stored row after row. A point set is one row per point and one column per
// dimension, so the element buffer is also the flat point array that
// AxisLink's outline slots take. Converts to and from CMatrix (column-major)
// for linear algebra, serializes itself, and writes the double data-file
// layout of CMatLab_Matrix_Data.
//
// Invariant: gfData holds exactly nRow * nCol doubles when that product is
// positive and is null otherwise (the counts may still be set: 0 x 5). Counts
// are checked in 64 bits before anything changes: negative counts or more
// than INT_MAX elements raise the assertion report.
//
// Broken preconditions (indices, ranges, null sources) raise the assertion
// report with an empty message. One matrix serves one thread at a time.
#pragma once

#include "basekit/containers/myarray.h"
#include "basekit/matrix/matrix.h"
#include "basekit/serialize/structserialize.h"
#include "platform/win/wintypes.h"

class CMyMatx : public CStructSerialize_Base {
public:
    double* gfData;  // nRow * nCol elements, element (i, j) at i * nCol + j; owned (new[])
    int nRow;
    int nCol;

    // 0 x 0, no elements.
    CMyMatx() : gfData(nullptr), nRow(0), nCol(0) {}
    CMyMatx(const CMyMatx& other);
    CMyMatx(CMyMatx&& other) noexcept;
    ~CMyMatx() override { delete[] gfData; }
    // Deep copy; self-assignment changes nothing.
    CMyMatx& operator=(const CMyMatx& other);
    CMyMatx& operator=(CMyMatx&& other) noexcept;

    // Frees the elements and sets the counts; with a positive product,
    // allocates that many doubles (values undefined). Requires counts >= 0
    // whose product fits an int (checked before anything changes).
    void CreateMatrix(int rows, int cols);
    int GetRowCount() const { return nRow; }
    int GetColCount() const { return nCol; }
    double* GetData() { return gfData; }
    const double* GetData() const { return gfData; }

    // First element of row i; requires 0 <= i < nRow.
    double* operator()(int i);
    const double* operator()(int i) const;
    // Element (i, j); requires 0 <= i < nRow and 0 <= j < nCol.
    double& operator()(int i, int j);
    const double& operator()(int i, int j) const;
    // The last row; requires a row.
    double* GetEndRow() { return operator()(nRow - 1); }
    const double* GetEndRow() const { return operator()(nRow - 1); }

    // Copies nRow * nCol values from src: 1, or 0 when there are no
    // elements or src is null.
    int SetData(const double* src);
    void SetAll(double v);
    // Row iRow, columns iFrom..iTo = src[0 .. iTo - iFrom]. Requires
    // 0 <= iFrom <= iTo < nCol and 0 <= iRow < nRow, then a non-null src.
    void RowAssign(int iRow, int iFrom, int iTo, const double* src);
    void RowFill(int iRow, int iFrom, int iTo, double v);
    // Column iCol, rows iFrom..iTo = src[0 .. iTo - iFrom]. Requires
    // 0 <= iFrom <= iTo < nRow and 0 <= iCol < nCol, then a non-null src.
    void ColAssign(int iCol, int iFrom, int iTo, const double* src);
    void ColFill(int iCol, int iFrom, int iTo, double v);
    // out = nRow x cols.count with out(i, k) = (i, cols[k]); repeats allowed.
    // out is resized first, then every entry is checked (0 <= c < nCol)
    // before anything is copied. out may be this matrix.
    void GetSubDem(const CMyArray<int>& cols, CMyMatx& out) const;
    // n rows (values undefined) before row i; requires 0 <= i <= nRow, n >= 0.
    // A matrix without columns cannot copy its rows: the report.
    void InsertRows(int i, int n);
    // n columns (values undefined) before column i; requires 0 <= i <= nCol, n >= 0.
    void InsertCols(int i, int n);
    // Removes rows i .. i+n-1; requires 0 <= i, 0 <= n, i + n <= nRow.
    void DeleteRows(int i, int n);

    // 1 when the counts are equal and every element compares equal (NaN never does).
    int operator==(const CMyMatx& other) const;
    // Every element times f.
    CMyMatx operator*(double f) const;
    // The same matrix as a CMatrix (column-major).
    CMatrix ToMatrix() const;
    // This matrix becomes m (rows and columns as m's).
    void FromMatrix(const CMatrix& m);

    // Lists "gfData" (row after row), "nRow", "nCol", then the base part,
    // under the scope "CMyMatx::PackStruct2Serializer". A read whose element
    // count disagrees with nRow * nCol (or whose counts are negative) keeps
    // the matrix and makes the read's result 0.
    void PackStruct2Serializer(CStructSerializeMethod_Base& m) override;

    // Writes the double data file (docs/arch/axisplus-math.md): the sizes
    // {nCol, nRow}, so a column-major reader sees the transpose. 1 written,
    // 0 when the file cannot be created or a write or the close fails.
    int Save2MatlabFile(const WCHAR* path) const;
    // Writes nDims, the nDims sizes and their product of values from data.
    // A relative path is taken against the program's folder. When the file
    // cannot be created the text is shown in a box inside the remote-call
    // host and traced elsewhere. Requires nDims >= 0, sizes >= 0 and data
    // (when there are values) non-null.
    static int Save2MatlabFile(const double* data, const int* dims, int nDims, const WCHAR* path);

private:
    static void CheckCounts(long long rows, long long cols);
};
