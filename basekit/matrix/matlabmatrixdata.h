// CMatLab_Matrix_Data: holder of one n-dimensional array of doubles (number
// of dimensions, size of each dimension, flat element block), and the static
// creators that fill the planning library's dynamic array records.
//
// Use the creators to hand point and time lists to the planning library:
//     emxArray_real_T times{};
//     CMatLab_Matrix_Data::Create_emxArray_real_T_Struct2D(times, t, 1, n);
// The record then owns fresh malloc'd arrays (canFreeData = 1); its owner
// releases both with free.
#pragma once

#include "basekit/matrix/emxarray.h"
#include "basekit/serialize/hashobject.h"

class CMatLab_Matrix_Data {
public:
    double m_fDemCount = 0;        // number of dimensions, a whole number
    double* m_pfDems = nullptr;    // m_fDemCount sizes (whole numbers); owned, new[]
    double* m_pfData = nullptr;    // product-of-sizes elements; owned, new[]
    CHashObject_String m_cBaseSaveFileDir;  // put in front of every data-file name

    // 0 dimensions, no arrays, empty base folder.
    CMatLab_Matrix_Data() = default;
    // A copy owns arrays of its own (and copies the base folder text).
    CMatLab_Matrix_Data(const CMatLab_Matrix_Data& other);
    CMatLab_Matrix_Data& operator=(const CMatLab_Matrix_Data& other);
    ~CMatLab_Matrix_Data() { FreeMatrixData(); }

    // Sets count dimensions with the given sizes and allocates the element
    // block uninitialised (fill it through GetMatrixData). Replaces both
    // arrays. A negative count or size, or more than INT_MAX elements, throws
    // std::bad_alloc and leaves the object unchanged.
    void AllocateMatrixData(int count, const int* sizes);
    // Releases both arrays: 0 dimensions, no arrays; the base folder stays.
    void FreeMatrixData();
    // The element block, read or filled in place; null when there is none.
    double* GetMatrixData() { return m_pfData; }
    int GetMatrixDemCount() const { return static_cast<int>(m_fDemCount); }
    // Size of dimension index. Requires 0 <= index < GetMatrixDemCount().
    int GetMatrixDem(int index) const;
    // Writes every size into out (room for GetMatrixDemCount() entries).
    void GetMatrixDems(int* out) const;
    // Product of the sizes; 1 with no dimensions.
    int GetAllDoubleDataCount() const;

    // Creators. Each releases the record's arrays, zeroes the record, then
    // allocates data and size afresh (canFreeData = 1) and copies src in
    // order when src is present (otherwise the elements are unspecified).
    // src must not lie in the record's own arrays. A negative dimension or
    // more than INT_MAX elements throws std::bad_alloc with the record empty;
    // so does a failed allocation.
    static void Create_emxArray_real_T_Struct2D(emxArray_real_T& rec, const double* src, int rows, int cols);
    // Requires count >= 1 (the record is left empty otherwise).
    static void Create_emxArray_real_T_Struct(emxArray_real_T& rec, const double* src, int count, const int* sizes);
    static void Create_emxArray_boolean_T_Struct(emxArray_boolean_T& rec, const unsigned char* src, int rows, int cols);
    // Requires count >= 1 (the record is left empty otherwise).
    static void Create_emxArray_boolean_T_Struct(emxArray_boolean_T& rec, const unsigned char* src, int count,
                                                 const int* sizes);
    static void Create_emxArray_int32_T_Struct2D(emxArray_int32_T& rec, const int* src, int rows, int cols);
    // rows x cols doubles, each converted from the int at the same index.
    static void Create_emxArray_real_T_Struct_From_Int32Data(emxArray_real_T& rec, const int* src, int rows, int cols);
    // destination becomes a copy of the two-dimensional source (source first).
    // Requires source.numDimensions == 2; one record as both stays unchanged.
    static void Copy_emxArray_real_T(emxArray_real_T& source, emxArray_real_T& destination);
};
