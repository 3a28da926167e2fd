// CMatLab_Matrix_Data: matrix data files and buffers, the one-call savers
// and loaders, and the text files.
//
// A file is outside input: the reader checks the whole layout (counts, sizes
// and the file's exact length) before it allocates or changes anything, so a
// cut or damaged file never loads undefined values or asks for any amount of
// memory.
#include <bit>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "basekit/matrix/elementcount.h"
#include "basekit/matrix/matlabmatrixdata.h"
#include "platform/win/filereplace.h"
#include "basekit/system/platform/linux/purecpp_platform.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"
#include "platform/win/textconv.h"
#include "platform/win/winerror.h"
#include "platform/win/wprintf.h"

static_assert(std::endian::native == std::endian::little, "matrix data files hold the host's doubles unchanged");

namespace {

constexpr int kMaxDimensions = 32;
constexpr uint64_t kChunk = 1u << 30;  // the file layer moves at most an int of bytes per call

// Closes the file when the scope ends.
struct FileCloser {
    HANDLE file;
    ~FileCloser() {
        if (file) PureCpp_CloseFile(file);
    }
};

void WriteAll(HANDLE file, const void* data, uint64_t bytes) {
    const char* p = static_cast<const char*>(data);
    for (uint64_t done = 0; done < bytes;) {
        const uint64_t n = bytes - done < kChunk ? bytes - done : kChunk;
        PureCpp_WriteFile(file, p + done, static_cast<int>(n));
        done += n;
    }
}

void ReadAll(HANDLE file, void* data, uint64_t bytes) {
    char* p = static_cast<char*>(data);
    for (uint64_t done = 0; done < bytes;) {
        const uint64_t n = bytes - done < kChunk ? bytes - done : kChunk;
        PureCpp_ReadFile(file, p + done, static_cast<int>(n));
        done += n;
    }
}

// A count or size read from a file or buffer: accepted only as a whole,
// non-negative number up to limit.
bool WholeCount(double v, double limit, int& out) {
    if (!(v >= 0 && v <= limit) || v != std::trunc(v)) return false;
    out = static_cast<int>(v);
    return true;
}

// Truncates toward zero; a value outside int (or NaN) gives INT_MIN, the
// x86 conversion's "indefinite" result, instead of undefined behaviour.
int TruncToInt(double v) {
    return (v > -2147483649.0 && v < 2147483648.0) ? static_cast<int>(v) : INT_MIN;
}

// The checked header of a file or buffer holding `available` doubles:
// n, its n sizes and the element count N (0 when n is 0).
struct Layout {
    int n = 0;
    double sizes[kMaxDimensions] = {};
    int64_t elements = 0;
};

// Reads and checks the count and the sizes through read(index) (double
// index of the layout). Returns false for a malformed header.
template <typename Read>
bool ReadLayout(uint64_t available, Read read, Layout& out) {
    if (available < 1) return false;
    if (!WholeCount(read(0), kMaxDimensions, out.n)) return false;
    if (available < 1 + static_cast<uint64_t>(out.n)) return false;
    int sizes[kMaxDimensions];
    for (int i = 0; i < out.n; ++i) {
        out.sizes[i] = read(1 + i);
        if (!WholeCount(out.sizes[i], INT_MAX, sizes[i])) return false;
    }
    out.elements = out.n == 0 ? 0 : ZrElementCount(out.n, sizes);
    return out.elements >= 0;
}

}  // namespace

std::u16string CMatLab_Matrix_Data::FullPath(const WCHAR* name) {
    std::u16string path = m_cBaseSaveFileDir.GetUnicodeStr();
    if (name) path += name;
    return path;
}

int CMatLab_Matrix_Data::WriteDoubleToFile(const WCHAR* path) {
    const int n = GetMatrixDemCount();
    const int64_t N = n == 0 ? 0 : GetAllDoubleDataCount();
    const double count = n;
    const size_t dimBytes = n > 0 ? sizeof(double) * n : 0;
    const size_t dataBytes = N > 0 ? sizeof(double) * static_cast<uint64_t>(N) : 0;
    // The whole file goes beside the old one and then replaces it, so a
    // failed write (a full disk) keeps the last good save. Where that would
    // change what the path is, the file is emptied and written in place.
    const zrfile::ReplaceResult replaced =
        path ? zrfile::ReplaceWhole(Utf16ToUtf8(path), {{&count, sizeof(double)}, {m_pfDems, dimBytes}, {m_pfData, dataBytes}})
             : zrfile::ReplaceResult::InPlace;
    bool written = replaced == zrfile::ReplaceResult::Replaced;
    if (replaced == zrfile::ReplaceResult::Failed) SetLastErrorFromErrno();
    HANDLE file = replaced == zrfile::ReplaceResult::InPlace ? PureCpp_OpenFile(path, 1, 1) : nullptr;
    if (file) {
        FileCloser closer{file};
        WriteAll(file, &count, sizeof(double));
        if (dimBytes) WriteAll(file, m_pfDems, dimBytes);
        if (dataBytes) WriteAll(file, m_pfData, dataBytes);
        // The file layer only traces a failed or short write; the file's
        // length tells whether every byte arrived (a full disk stops early).
        written = PureCpp_GetFileSize64(file) == static_cast<int64_t>(sizeof(double) * (1 + n + N));
        closer.file = nullptr;
        written = PureCpp_CloseFile(file) && written;
    }
    if (!written) {
        CString text;
        text.Format(u"CMatLab_Matrix_Data::WriteDoubleToFile 无法创建文件 %s, ErrorCode:%d ", path ? path : u"",
                    static_cast<int>(GetLastError()));
        AfxMessageBox(text.GetString());
        MY_ASSERT(false, text);
    }
    return 1;
}

int CMatLab_Matrix_Data::ReadDoubleFromFile(const WCHAR* path) {
    HANDLE file = PureCpp_OpenFile(path, 0, 0);
    if (!file) return 0;
    FileCloser closer{file};
    const int64_t bytes = PureCpp_GetFileSize64(file);
    if (bytes < 0 || bytes % sizeof(double) != 0) return 0;
    const uint64_t available = static_cast<uint64_t>(bytes) / sizeof(double);
    // The header is at most 1 + 32 doubles: read what the file has of it once.
    double head[1 + kMaxDimensions] = {};
    const uint64_t headCount = available < 1 + kMaxDimensions ? available : 1 + kMaxDimensions;
    ReadAll(file, head, headCount * sizeof(double));
    Layout layout;
    if (!ReadLayout(headCount, [&head](uint64_t i) { return head[i]; }, layout)) return 0;
    if (available != 1 + static_cast<uint64_t>(layout.n) + static_cast<uint64_t>(layout.elements)) return 0;

    // The layout is sound: build the new arrays, then replace the held ones.
    std::unique_ptr<double[]> dems(new double[layout.n > 0 ? layout.n : 1]);
    std::unique_ptr<double[]> data(new double[layout.elements > 0 ? layout.elements : 1]);
    memcpy(dems.get(), layout.sizes, sizeof(double) * layout.n);
    data[0] = 0;
    if (layout.elements > 0) {
        PureCpp_SeekFile(file, static_cast<int64_t>(sizeof(double)) * (1 + layout.n));
        ReadAll(file, data.get(), sizeof(double) * static_cast<uint64_t>(layout.elements));
    }
    FreeMatrixData();
    m_fDemCount = layout.n;
    m_pfDems = dems.release();
    m_pfData = data.release();
    return 1;
}

int CMatLab_Matrix_Data::WriteDoubleToBuffer(CBuffer& buffer) {
    const int n = GetMatrixDemCount();
    const int64_t N = n == 0 ? 0 : GetAllDoubleDataCount();
    buffer.AllocateBuffer(sizeof(double) * (1 + n + N), 0);
    unsigned char* p = buffer.GetBuffer();
    const double count = n;
    memcpy(p, &count, sizeof(double));
    if (n > 0) memcpy(p + sizeof(double), m_pfDems, sizeof(double) * n);
    if (N > 0) memcpy(p + sizeof(double) * (1 + n), m_pfData, sizeof(double) * N);
    return 1;
}

int CMatLab_Matrix_Data::ReadDoubleFromBuffer(CBuffer& buffer) {
    const uint64_t m = buffer.GetLogicalBufferSize64() / sizeof(double);  // a partial last double is ignored
    const unsigned char* p = buffer.GetBuffer();
    auto read = [p](uint64_t i) {
        double v;
        memcpy(&v, p + i * sizeof(double), sizeof(double));
        return v;
    };
    MY_ASSERT(m >= 1, u"CMatLab_Matrix_Data::ReadDoubleFromBuffer: the buffer holds no count");
    Layout layout;
    MY_ASSERT(ReadLayout(m, read, layout),
              u"CMatLab_Matrix_Data::ReadDoubleFromBuffer: bad dimension count or sizes, or the sizes are missing");
    MY_ASSERT(m - 1 - layout.n >= static_cast<uint64_t>(layout.elements),
              u"CMatLab_Matrix_Data::ReadDoubleFromBuffer: the elements are missing");
    std::unique_ptr<double[]> dems(new double[layout.n > 0 ? layout.n : 1]);
    std::unique_ptr<double[]> data(new double[layout.elements > 0 ? layout.elements : 1]);
    memcpy(dems.get(), layout.sizes, sizeof(double) * layout.n);
    data[0] = 0;
    if (layout.elements > 0)
        memcpy(data.get(), p + sizeof(double) * (1 + layout.n), sizeof(double) * static_cast<uint64_t>(layout.elements));
    FreeMatrixData();
    m_fDemCount = layout.n;
    m_pfDems = dems.release();
    m_pfData = data.release();
    return 1;
}

void CMatLab_Matrix_Data::SetBaseSaveFileDir(const WCHAR* folder) { m_cBaseSaveFileDir = folder ? folder : u""; }

void CMatLab_Matrix_Data::SetBaseSaveFileDir_SubDir(const WCHAR* subFolder, int useProgramFolder) {
    std::u16string path;
    if (useProgramFolder) {
        path = PureCpp_GetExeFolder();
    } else {
        WCHAR* cwd = PureCpp_GetCwd();
        MY_ASSERT(cwd != nullptr, u"CMatLab_Matrix_Data::SetBaseSaveFileDir_SubDir: no working folder");
        path = cwd;
        PureCpp_Free(cwd);
    }
    path += u'/';
    if (subFolder) {
        path += subFolder;
        path += u'/';
    }
    if (!PureCpp_IsFolder(path.c_str())) {
        MY_ASSERT(PureCpp_CreateFolder(path.c_str()) != 0, CString(path.c_str()));
    }
    SetBaseSaveFileDir(path.c_str());
}

void CMatLab_Matrix_Data::SaveDouble2D(const double* data, const int* size, int numDimensions, const WCHAR* name) {
    MY_ASSERT(numDimensions == 2 && size != nullptr, u"CMatLab_Matrix_Data::Save_emxArray_Data_2D: not a 2-D record");
    const int sizes[2] = {size[0], size[1]};
    AllocateMatrixData(2, sizes);
    const int n = GetAllDoubleDataCount();
    MY_ASSERT(n == 0 || data != nullptr, u"CMatLab_Matrix_Data::Save_emxArray_Data_2D: the record has no elements");
    if (n > 0) memcpy(m_pfData, data, sizeof(double) * n);
    WriteDoubleToFile(FullPath(name).c_str());
}

void CMatLab_Matrix_Data::Save_Double_Data(double value, const WCHAR* name) {
    const int one[2] = {1, 1};
    SaveDouble2D(&value, one, 2, name);
}

void CMatLab_Matrix_Data::Save_Int32_Data(int value, const WCHAR* name) { Save_Double_Data(value, name); }

void CMatLab_Matrix_Data::Save_Double_Vector(const double* values, int count, const WCHAR* name) {
    MY_ASSERT(count >= 0, u"CMatLab_Matrix_Data::Save_Double_Vector: negative count");
    const int sizes[2] = {count, 1};
    SaveDouble2D(values, sizes, 2, name);
}

void CMatLab_Matrix_Data::Save_int32_Vector(const int* values, int count, const WCHAR* name) {
    MY_ASSERT(count >= 0 && (count == 0 || values != nullptr), u"CMatLab_Matrix_Data::Save_int32_Vector: bad values");
    const int sizes[2] = {count, 1};
    AllocateMatrixData(2, sizes);
    for (int i = 0; i < count; ++i) m_pfData[i] = values[i];
    WriteDoubleToFile(FullPath(name).c_str());
}

void CMatLab_Matrix_Data::LoadOrReport(const WCHAR* name) {
    const std::u16string path = FullPath(name);
    MY_ASSERT(ReadDoubleFromFile(path.c_str()) == 1, CString(path.c_str()));
}

void CMatLab_Matrix_Data::Load_Double_Data(double& value, const WCHAR* name) {
    LoadOrReport(name);
    MY_ASSERT(m_fDemCount == 2);
    MY_ASSERT(m_pfDems[0] == 1.0);
    MY_ASSERT(m_pfDems[1] == 1.0);
    value = m_pfData[0];
}

void CMatLab_Matrix_Data::Load_Int32_Data(int& value, const WCHAR* name) {
    double v = 0;
    Load_Double_Data(v, name);
    value = TruncToInt(v);
}

void CMatLab_Matrix_Data::Load_Double_Vector(double*& values, int& count, const WCHAR* name) {
    LoadOrReport(name);
    MY_ASSERT(m_fDemCount == 2);
    MY_ASSERT(m_pfDems[1] == 1.0);
    const int k = static_cast<int>(m_pfDems[0]);
    double* out = new double[k > 0 ? k : 1];
    if (k > 0) memcpy(out, m_pfData, sizeof(double) * k);
    count = k;
    values = out;
}

void CMatLab_Matrix_Data::Load_int32_Vector(int*& values, int& count, const WCHAR* name) {
    LoadOrReport(name);
    MY_ASSERT(m_fDemCount == 2);
    MY_ASSERT(m_pfDems[1] == 1.0);
    const int k = static_cast<int>(m_pfDems[0]);
    int* out = new int[k > 0 ? k : 1];
    for (int i = 0; i < k; ++i) out[i] = TruncToInt(m_pfData[i]);
    count = k;
    values = out;
}

namespace {

// Loader steps shared by the double and int32 records: replaces size and
// numDimensions (before the two-dimension check, as the record's owner
// expects), then data from the held array through convert.
template <typename Rec, typename Convert>
void FillRecordFromHeld(Rec& record, int demCount, const double* dems, const double* held, Convert convert) {
    using Elem = std::remove_pointer_t<decltype(record.data)>;
    record.numDimensions = demCount;
    record.canFreeData = false;
    if (record.size) free(record.size);
    record.size = static_cast<int*>(malloc(sizeof(int) * (demCount > 0 ? demCount : 1)));
    if (!record.size) {
        record.numDimensions = 0;
        throw std::bad_alloc();
    }
    for (int i = 0; i < demCount; ++i) record.size[i] = static_cast<int>(dems[i]);
    MY_ASSERT(demCount == 2, u"CMatLab_Matrix_Data: the file does not hold a two-dimensional array");
    // Both sizes are whole and their product fits an int (checked on reading).
    const int n = record.size[0] * record.size[1];
    if (record.data) free(record.data);
    record.allocatedSize = 0;
    record.data = static_cast<Elem*>(malloc(sizeof(Elem) * (n > 0 ? n : 1)));
    if (!record.data) throw std::bad_alloc();
    record.allocatedSize = n;
    for (int i = 0; i < n; ++i) record.data[i] = convert(held[i]);
}

}  // namespace

void CMatLab_Matrix_Data::Load_emxArray_real_T_Data(emxArray_real_T& record, const WCHAR* name, int* ok) {
    const std::u16string path = FullPath(name);
    const int read = ReadDoubleFromFile(path.c_str());
    if (ok) {
        *ok = read;
        if (!read) return;
    }
    MY_ASSERT(read == 1, CString(path.c_str()));
    FillRecordFromHeld(record, GetMatrixDemCount(), m_pfDems, m_pfData, [](double v) { return v; });
}

void CMatLab_Matrix_Data::Load_emxArray_Int32_T_Data(emxArray_int32_T& record, const WCHAR* name) {
    LoadOrReport(name);
    FillRecordFromHeld(record, GetMatrixDemCount(), m_pfDems, m_pfData, TruncToInt);
}

void CMatLab_Matrix_Data::Save_String(const WCHAR* text, const WCHAR* name) {
    const std::u16string path = FullPath(name);
    const size_t units = text ? PureCpp_WcsLen(text) : 0;
    const WCHAR zero = 0;
    // Replaced whole like the matrix files, so a failed write of a longer
    // text keeps the earlier one instead of leaving a mix of both; the tail
    // of a longer earlier text goes with it (loading stops at the zero unit
    // and never read it).
    const zrfile::ReplaceResult replaced =
        zrfile::ReplaceWhole(Utf16ToUtf8(path), {{text, units * sizeof(WCHAR)}, {&zero, sizeof(zero)}});
    if (replaced == zrfile::ReplaceResult::Failed) SetLastErrorFromErrno();
    MY_ASSERT(replaced != zrfile::ReplaceResult::Failed, CString(path.c_str()));
    if (replaced == zrfile::ReplaceResult::Replaced) return;
    HANDLE file = PureCpp_OpenFile(path.c_str(), 1, 0);  // in place: an existing file is not emptied
    MY_ASSERT(file != nullptr, CString(path.c_str()));
    FileCloser closer{file};
    PureCpp_SeekFile(file, 0);
    if (units > 0) WriteAll(file, text, units * sizeof(WCHAR));
    WriteAll(file, &zero, sizeof(zero));
}

void CMatLab_Matrix_Data::Load_String(CHashObject_String& text, const WCHAR* name) {
    const std::u16string path = FullPath(name);
    HANDLE file = PureCpp_OpenFile(path.c_str(), 0, 0);
    MY_ASSERT(file != nullptr, CString(path.c_str()));
    FileCloser closer{file};
    const int64_t bytes = PureCpp_GetFileSize64(file);
    MY_ASSERT(bytes >= 0 && bytes < INT_MAX, CString(path.c_str()));
    // Zero-filled, one unit longer than the file: the text always ends.
    // An odd last byte lands in the low half of the last unit and is cut off below.
    std::unique_ptr<WCHAR[]> units(new WCHAR[bytes / 2 + 1]());
    ReadAll(file, units.get(), static_cast<uint64_t>(bytes));
    units[bytes / 2] = 0;
    text = units.get();
}
