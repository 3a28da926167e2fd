// CMatLab_Matrix_Data: the held n-dimensional array and the record creators.
#include "basekit/matrix/matlabmatrixdata.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "basekit/matrix/elementcount.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

// Releases the record's arrays (malloc'd, possibly by another library) and
// zeroes every field.
template <typename Rec>
void EmptyRecord(Rec& rec) {
    if (rec.data) free(rec.data);
    if (rec.size) free(rec.size);
    rec.data = nullptr;
    rec.size = nullptr;
    rec.allocatedSize = 0;
    rec.numDimensions = 0;
    rec.canFreeData = false;
}

// Shapes the (already emptied) record with count dimensions and copies n
// elements from src through convert. Throws std::bad_alloc with the record
// empty when a size is negative, the count exceeds INT_MAX or malloc fails
// (malloc returns null instead of throwing).
template <typename Rec, typename Src, typename Convert>
void FillRecord(Rec& rec, const Src* src, int count, const int* sizes, Convert convert) {
    using Elem = std::remove_pointer_t<decltype(rec.data)>;
    MY_ASSERT(sizes != nullptr, u"emxArray creator: sizes is null");
    const int64_t n = ZrElementCount(count, sizes);
    if (n < 0) throw std::bad_alloc();
    // A zero-length element array is still an array: ask for one byte so that
    // data is present whatever malloc(0) returns.
    Elem* data = static_cast<Elem*>(malloc(n > 0 ? static_cast<size_t>(n) * sizeof(Elem) : 1));
    if (!data) throw std::bad_alloc();
    int* size = static_cast<int*>(malloc(static_cast<size_t>(count) * sizeof(int)));
    if (!size) {
        free(data);
        throw std::bad_alloc();
    }
    memcpy(size, sizes, static_cast<size_t>(count) * sizeof(int));
    if (src) {
        for (int64_t i = 0; i < n; ++i) data[i] = convert(src[i]);
    }
    rec.data = data;
    rec.size = size;
    rec.allocatedSize = static_cast<int>(n);
    rec.numDimensions = count;
    rec.canFreeData = true;
}

template <typename T>
T Same(T v) { return v; }

}  // namespace

CMatLab_Matrix_Data::CMatLab_Matrix_Data(const CMatLab_Matrix_Data& other) : m_cBaseSaveFileDir(other.m_cBaseSaveFileDir) {
    *this = other;
}

CMatLab_Matrix_Data& CMatLab_Matrix_Data::operator=(const CMatLab_Matrix_Data& other) {
    if (this == &other) return *this;
    m_cBaseSaveFileDir = other.m_cBaseSaveFileDir;
    if (!other.m_pfDems) {
        FreeMatrixData();
        m_fDemCount = other.m_fDemCount;
        return *this;
    }
    // Copy into fresh arrays first, so a failed allocation leaves this object as it was.
    const int count = other.GetMatrixDemCount();
    const int n = other.GetAllDoubleDataCount();
    double* dems = new double[count > 0 ? count : 1];
    double* data = nullptr;
    if (other.m_pfData) {
        try {
            data = new double[n > 0 ? n : 1];
        } catch (...) {
            delete[] dems;
            throw;
        }
        memcpy(data, other.m_pfData, static_cast<size_t>(n) * sizeof(double));
    }
    memcpy(dems, other.m_pfDems, static_cast<size_t>(count) * sizeof(double));
    FreeMatrixData();
    m_fDemCount = other.m_fDemCount;
    m_pfDems = dems;
    m_pfData = data;
    return *this;
}

void CMatLab_Matrix_Data::AllocateMatrixData(int count, const int* sizes) {
    MY_ASSERT(count == 0 || sizes != nullptr, u"AllocateMatrixData: sizes is null");
    const int64_t n = count < 0 ? -1 : ZrElementCount(count, sizes);
    if (n < 0) throw std::bad_alloc();
    double* dems = new double[count > 0 ? count : 1];
    double* data;
    try {
        data = new double[n > 0 ? n : 1];
    } catch (...) {
        delete[] dems;
        throw;
    }
    for (int i = 0; i < count; ++i) dems[i] = sizes[i];
    FreeMatrixData();
    m_fDemCount = count;
    m_pfDems = dems;
    m_pfData = data;
}

void CMatLab_Matrix_Data::FreeMatrixData() {
    delete[] m_pfDems;
    delete[] m_pfData;
    m_pfDems = nullptr;
    m_pfData = nullptr;
    m_fDemCount = 0;
}

int CMatLab_Matrix_Data::GetMatrixDem(int index) const {
    MY_ASSERT(index >= 0 && index < m_fDemCount, u"CMatLab_Matrix_Data::GetMatrixDem: index outside the dimensions");
    return static_cast<int>(m_pfDems[index]);
}

void CMatLab_Matrix_Data::GetMatrixDems(int* out) const {
    const int count = GetMatrixDemCount();
    for (int i = 0; i < count; ++i) out[i] = static_cast<int>(m_pfDems[i]);
}

int CMatLab_Matrix_Data::GetAllDoubleDataCount() const {
    // Every way of filling the object checks that the product fits an int.
    int64_t n = 1;
    const int count = GetMatrixDemCount();
    for (int i = 0; i < count; ++i) n *= static_cast<int64_t>(static_cast<int>(m_pfDems[i]));
    return static_cast<int>(n);
}

void CMatLab_Matrix_Data::Create_emxArray_real_T_Struct2D(emxArray_real_T& rec, const double* src, int rows, int cols) {
    EmptyRecord(rec);
    const int sizes[2] = {rows, cols};
    FillRecord(rec, src, 2, sizes, Same<double>);
}

void CMatLab_Matrix_Data::Create_emxArray_real_T_Struct(emxArray_real_T& rec, const double* src, int count,
                                                        const int* sizes) {
    EmptyRecord(rec);
    MY_ASSERT(count >= 1, u"Create_emxArray_real_T_Struct: the record needs at least one dimension");
    FillRecord(rec, src, count, sizes, Same<double>);
}

void CMatLab_Matrix_Data::Create_emxArray_boolean_T_Struct(emxArray_boolean_T& rec, const unsigned char* src, int rows,
                                                           int cols) {
    EmptyRecord(rec);
    const int sizes[2] = {rows, cols};
    FillRecord(rec, src, 2, sizes, [](unsigned char v) { return v != 0; });
}

void CMatLab_Matrix_Data::Create_emxArray_boolean_T_Struct(emxArray_boolean_T& rec, const unsigned char* src, int count,
                                                           const int* sizes) {
    EmptyRecord(rec);
    MY_ASSERT(count >= 1, u"Create_emxArray_boolean_T_Struct: the record needs at least one dimension");
    FillRecord(rec, src, count, sizes, [](unsigned char v) { return v != 0; });
}

void CMatLab_Matrix_Data::Create_emxArray_int32_T_Struct2D(emxArray_int32_T& rec, const int* src, int rows, int cols) {
    EmptyRecord(rec);
    const int sizes[2] = {rows, cols};
    FillRecord(rec, src, 2, sizes, Same<int>);
}

void CMatLab_Matrix_Data::Create_emxArray_real_T_Struct_From_Int32Data(emxArray_real_T& rec, const int* src, int rows,
                                                                       int cols) {
    EmptyRecord(rec);
    const int sizes[2] = {rows, cols};
    FillRecord(rec, src, 2, sizes, [](int v) { return static_cast<double>(v); });
}

void CMatLab_Matrix_Data::Copy_emxArray_real_T(emxArray_real_T& source, emxArray_real_T& destination) {
    MY_ASSERT(source.numDimensions == 2 && source.size != nullptr,
              u"Copy_emxArray_real_T: the source must be a two-dimensional record");
    // A creator releases the destination's arrays before it reads the source,
    // so copying a record onto itself would read freed memory: it already is
    // its own copy.
    if (&source == &destination) return;
    Create_emxArray_real_T_Struct2D(destination, source.data, source.size[0], source.size[1]);
}
