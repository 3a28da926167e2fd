#include "axisplus/math/mymatx.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "basekit/containers/mystringw.h"
#include "basekit/system/myfilecopy.h"
#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/parfor.h"
#include "platform/win/cstring.h"
#include "platform/win/filereplace.h"
#include "platform/win/msgbox.h"
#include "platform/win/textconv.h"
#include "platform/win/winerror.h"

void CMyMatx::CheckCounts(long long rows, long long cols) {
    // In 64 bits: two int counts multiply past INT_MAX (70,000 x 70,000 wraps
    // to a small positive count, and two negatives give a positive one).
    MY_ASSERT(rows >= 0 && cols >= 0);
    MY_ASSERT(rows * cols <= INT_MAX);
}

CMyMatx::CMyMatx(const CMyMatx& other) : CStructSerialize_Base(other), gfData(nullptr), nRow(0), nCol(0) {
    *this = other;
}

CMyMatx::CMyMatx(CMyMatx&& other) noexcept : gfData(other.gfData), nRow(other.nRow), nCol(other.nCol) {
    other.gfData = nullptr;
    other.nRow = other.nCol = 0;
}

CMyMatx& CMyMatx::operator=(const CMyMatx& other) {
    if (this == &other) return *this;
    const long long n = static_cast<long long>(other.nRow) * other.nCol;
    double* data = nullptr;
    if (n > 0) {
        data = new (std::nothrow) double[n];
        MY_ASSERT(data != nullptr);
        memcpy(data, other.gfData, sizeof(double) * n);
    }
    delete[] gfData;
    gfData = data;
    nRow = other.nRow;
    nCol = other.nCol;
    return *this;
}

CMyMatx& CMyMatx::operator=(CMyMatx&& other) noexcept {
    if (this == &other) return *this;
    delete[] gfData;
    gfData = std::exchange(other.gfData, nullptr);
    nRow = std::exchange(other.nRow, 0);
    nCol = std::exchange(other.nCol, 0);
    return *this;
}

void CMyMatx::CreateMatrix(int rows, int cols) {
    CheckCounts(rows, cols);
    const int n = rows * cols;
    double* data = nullptr;
    if (n > 0) {
        data = new (std::nothrow) double[n];
        MY_ASSERT(data != nullptr);
    }
    delete[] gfData;
    gfData = data;
    nRow = rows;
    nCol = cols;
}

double* CMyMatx::operator()(int i) {
    MY_ASSERT(i >= 0 && i < nRow);
    return gfData + static_cast<long long>(i) * nCol;
}

const double* CMyMatx::operator()(int i) const {
    MY_ASSERT(i >= 0 && i < nRow);
    return gfData + static_cast<long long>(i) * nCol;
}

double& CMyMatx::operator()(int i, int j) {
    MY_ASSERT(i >= 0 && i < nRow && j >= 0 && j < nCol);
    return gfData[static_cast<long long>(i) * nCol + j];
}

const double& CMyMatx::operator()(int i, int j) const {
    MY_ASSERT(i >= 0 && i < nRow && j >= 0 && j < nCol);
    return gfData[static_cast<long long>(i) * nCol + j];
}

int CMyMatx::SetData(const double* src) {
    if (gfData == nullptr || src == nullptr) return 0;
    memmove(gfData, src, sizeof(double) * static_cast<size_t>(nRow) * nCol);
    return 1;
}

void CMyMatx::SetAll(double v) {
    const long long n = static_cast<long long>(nRow) * nCol;
    for (long long k = 0; k < n; ++k) gfData[k] = v;
}

void CMyMatx::RowAssign(int iRow, int iFrom, int iTo, const double* src) {
    MY_ASSERT(iFrom >= 0 && iFrom <= iTo && iTo < nCol && iRow >= 0 && iRow < nRow);
    MY_ASSERT(src != nullptr);
    memmove(gfData + static_cast<long long>(iRow) * nCol + iFrom, src, sizeof(double) * (iTo - iFrom + 1));
}

void CMyMatx::RowFill(int iRow, int iFrom, int iTo, double v) {
    // A bad range is refused by RowAssign before it reads the source.
    if (!(iFrom >= 0 && iFrom <= iTo && iTo < nCol)) RowAssign(iRow, iFrom, iTo, &v);
    CMyArray<double> copies(iTo - iFrom + 1);
    copies.Fill(v);
    RowAssign(iRow, iFrom, iTo, copies.GetData());
}

void CMyMatx::ColAssign(int iCol, int iFrom, int iTo, const double* src) {
    MY_ASSERT(iFrom >= 0 && iFrom <= iTo && iTo < nRow && iCol >= 0 && iCol < nCol);
    MY_ASSERT(src != nullptr);
    for (int i = iFrom; i <= iTo; ++i) (*this)(i, iCol) = src[i - iFrom];
}

void CMyMatx::ColFill(int iCol, int iFrom, int iTo, double v) {
    if (!(iFrom >= 0 && iFrom <= iTo && iTo < nRow)) ColAssign(iCol, iFrom, iTo, &v);
    CMyArray<double> copies(iTo - iFrom + 1);
    copies.Fill(v);
    ColAssign(iCol, iFrom, iTo, copies.GetData());
}

void CMyMatx::GetSubDem(const CMyArray<int>& cols, CMyMatx& out) const {
    if (&out == this) {
        // Resizing out would free the columns it is to take.
        CMyMatx result;
        GetSubDem(cols, result);
        out = std::move(result);
        return;
    }
    const int k = cols.GetSize();
    out.CreateMatrix(nRow, k);
    for (int c = 0; c < k; ++c) MY_ASSERT(cols[c] >= 0 && cols[c] < nCol);
    const int* pc = cols.GetData();
    for (int i = 0; i < nRow; ++i) {
        const double* src = gfData + static_cast<long long>(i) * nCol;
        double* dst = out.gfData + static_cast<long long>(i) * k;
        for (int c = 0; c < k; ++c) dst[c] = src[pc[c]];
    }
}

void CMyMatx::InsertRows(int i, int n) {
    MY_ASSERT(i >= 0 && i <= nRow && n >= 0);
    CheckCounts(static_cast<long long>(nRow) + n, nCol);
    CMyMatx grown;
    grown.CreateMatrix(nRow + n, nCol);
    for (int j = 0; j < i; ++j) grown.RowAssign(j, 0, nCol - 1, (*this)(j));
    for (int j = i + n; j < nRow + n; ++j) grown.RowAssign(j, 0, nCol - 1, (*this)(j - n));
    *this = std::move(grown);
}

void CMyMatx::InsertCols(int i, int n) {
    MY_ASSERT(i >= 0 && i <= nCol && n >= 0);
    CheckCounts(nRow, static_cast<long long>(nCol) + n);
    CMyMatx grown;
    grown.CreateMatrix(nRow, nCol + n);
    for (int r = 0; r < nRow; ++r) {
        const double* old = (*this)(r);
        if (i >= 1) grown.RowAssign(r, 0, i - 1, old);
        if (i < nCol) grown.RowAssign(r, i + n, nCol + n - 1, old + i);
    }
    *this = std::move(grown);
}

void CMyMatx::DeleteRows(int i, int n) {
    MY_ASSERT(i >= 0 && n >= 0 && static_cast<long long>(i) + n <= nRow);
    CMyMatx kept;
    kept.CreateMatrix(nRow - n, nCol);
    for (int j = 0; j < nRow - n; ++j) kept.RowAssign(j, 0, nCol - 1, (*this)(j < i ? j : j + n));
    *this = std::move(kept);
}

int CMyMatx::operator==(const CMyMatx& other) const {
    if (nRow != other.nRow || nCol != other.nCol) return 0;
    const long long n = static_cast<long long>(nRow) * nCol;
    for (long long k = 0; k < n; ++k)
        if (!(gfData[k] == other.gfData[k])) return 0;
    return 1;
}

CMyMatx CMyMatx::operator*(double f) const {
    CMyMatx out;
    out.CreateMatrix(nRow, nCol);
    const long long n = static_cast<long long>(nRow) * nCol;
    for (long long k = 0; k < n; ++k) out.gfData[k] = gfData[k] * f;
    return out;
}

CMatrix CMyMatx::ToMatrix() const {
    CMatrix m(nRow, nCol, nullptr);
    double* dst = m.GetMatrixData();
    // Column by column: the writes run through the destination in order.
    for (int j = 0; j < nCol; ++j) {
        double* col = dst + static_cast<long long>(j) * nRow;
        for (int i = 0; i < nRow; ++i) col[i] = gfData[j + static_cast<long long>(i) * nCol];
    }
    return m;
}

void CMyMatx::FromMatrix(const CMatrix& m) {
    const int rows = m.GetMatrixRowCount(), cols = m.GetMatrixColCount();
    CreateMatrix(rows, cols);
    const double* src = m.GetMatrixData();
    for (int i = 0; i < rows; ++i) {
        double* row = gfData + static_cast<long long>(i) * cols;
        for (int j = 0; j < cols; ++j) row[j] = src[i + static_cast<long long>(j) * rows];
    }
}

void CMyMatx::PackStruct2Serializer(CStructSerializeMethod_Base& m) {
    CMyArray<double> data;
    data.SetData(gfData, gfData ? nRow * nCol : 0);
    int rows = nRow, cols = nCol;
    if (m.PrePack_Struct("CMyMatx::PackStruct2Serializer")) {
        m.PushPackLevel();
        m.Pack_Var("gfData", data);
        m.Pack_Var("nRow", rows);
        m.Pack_Var("nCol", cols);
        m.RaisePackLevel();
        CStructSerialize_Base::PackStruct2Serializer(m);
        m.LowerPackLevel();
        m.CheckAndPopPackLevel();
        m.PostPack_Struct(nullptr);
    }
    if (m.BeSerialize()) return;
    // Stored data is outside input: a shape that does not fit its elements
    // is refused, and the matrix keeps its value.
    if (rows < 0 || cols < 0 || static_cast<long long>(rows) * cols != data.GetSize()) {
        m.RefuseReadValue("CMyMatx: gfData does not hold nRow x nCol values");
        return;
    }
    CreateMatrix(rows, cols);
    SetData(data.GetData());
}

int CMyMatx::Save2MatlabFile(const WCHAR* path) const {
    const int dims[2] = {nCol, nRow};
    return Save2MatlabFile(gfData, dims, 2, path);
}

namespace {

// Writes all bytes; false on a failed or stopped write (errno set).
bool WriteFully(int fd, const void* data, size_t bytes) {
    const char* p = static_cast<const char*>(data);
    while (bytes > 0) {
        const ssize_t n = write(fd, p, bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        p += n;
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

int CMyMatx::Save2MatlabFile(const double* data, const int* dims, int nDims, const WCHAR* path) {
    MY_ASSERT(nDims >= 0 && (nDims == 0 || dims != nullptr) && path != nullptr);
    long long count = nDims == 0 ? 0 : 1;
    for (int k = 0; k < nDims; ++k) {
        MY_ASSERT(dims[k] >= 0);
        count *= dims[k];
        MY_ASSERT(count <= INT_MAX);
    }
    MY_ASSERT(count == 0 || data != nullptr);

    const CMyStringW full = CMyFileCopy::GetAbsPath(CMyStringW(path));
    const std::string native = Utf16ToUtf8(std::u16string_view(full.GetBuffer() ? full.GetBuffer() : u"", full.GetLength()));
    // Doubles are written in the machine's order, which is little-endian here.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the data file is little-endian");
    std::vector<double> head(1 + static_cast<size_t>(nDims));
    head[0] = nDims;
    for (int k = 0; k < nDims; ++k) head[1 + static_cast<size_t>(k)] = dims[k];
    const size_t dataBytes = sizeof(double) * static_cast<size_t>(count);
    // The whole file goes beside the old one and then replaces it, so a save
    // killed part-way or a full disk keeps the last good file. Where that
    // would change what the path is (a device, a second hard link), the file
    // is written in place.
    const zrfile::ReplaceResult replaced =
        zrfile::ReplaceWhole(native, {{head.data(), sizeof(double) * head.size()}, {data, dataBytes}});
    if (replaced == zrfile::ReplaceResult::Replaced) return 1;
    const int fd = replaced == zrfile::ReplaceResult::InPlace
                       ? open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)
                       : -1;
    // A replace that failed for want of room wrote nothing in the end: the
    // old file stays.
    if (fd < 0 && replaced == zrfile::ReplaceResult::Failed &&
        (errno == ENOSPC || errno == EDQUOT || errno == EIO || errno == EFBIG)) {
        CString text;
        text.Format(u"CMyMatx::Save2MatlabFile: writing %s failed, ErrorCode:%d", path, static_cast<int>(ErrnoToWinError(errno)));
        TraceLog2File(__FILE__, __LINE__, text.GetString());
        return 0;
    }
    if (fd < 0) {
        const int code = static_cast<int>(ErrnoToWinFileCreateError(errno));
        CString text;
        text.Format(u"CMyMatx::Save2MatlabFile 无法创建文件 %s, ErrorCode:%d ", path, code);
        if (CThreadManage_OOE::BeInsideRemoteCallHost()) AfxMessageBox(text.GetString());
        else TraceLog2File(__FILE__, __LINE__, text.GetString());
        return 0;
    }
    bool ok = WriteFully(fd, head.data(), sizeof(double) * head.size());
    if (ok && count > 0) ok = WriteFully(fd, data, dataBytes);
    int err = ok ? 0 : errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        // A cut file would read as data; the caller learns it was not written.
        CString text;
        text.Format(u"CMyMatx::Save2MatlabFile: writing %s failed, ErrorCode:%d", path, static_cast<int>(ErrnoToWinError(err)));
        TraceLog2File(__FILE__, __LINE__, text.GetString());
        return 0;
    }
    return 1;
}
