// CMatLab_Matrix_Data: holder of one n-dimensional array of doubles (number
// of dimensions, size of each dimension, flat element block), and the static
// creators that fill the planning library's dynamic array records.
//
// Use the creators to hand point and time lists to the planning library:
//     emxArray_real_T times{};
//     CMatLab_Matrix_Data::Create_emxArray_real_T_Struct2D(times, t, 1, n);
// The record then owns fresh malloc'd arrays (canFreeData = 1); its owner
// releases both with free.
//
// The held array also goes to and comes from matrix data files and buffers
// (docs/arch/matrix.md, "Matrix data file"): little-endian doubles n, the n
// sizes, then the elements. Every file name is appended to the base folder
// m_cBaseSaveFileDir without a separator (a folder ends in '/'). Savers and
// loaders of numbers and records use the held array as their working copy;
// their failures raise the assertion report, except where stated.
#pragma once

#include <string>

#include "basekit/matrix/emxarray.h"
#include "basekit/hashstore/hashobject.h"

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

    // ---- Matrix data files and buffers ----

    // Writes the held array to path (no base folder), replacing the file.
    // Returns 1; a file that cannot be created or is written short (a full
    // disk) shows a message and raises the assertion report.
    int WriteDoubleToFile(const WCHAR* path);
    // Replaces the held array with the file's. Returns 0, with the object
    // unchanged, when the file cannot be opened or does not hold exactly one
    // array of at most 32 dimensions with whole, non-negative sizes whose
    // element count fits an int.
    int ReadDoubleFromFile(const WCHAR* path);
    // The buffer becomes exactly the file layout. Returns 1.
    int WriteDoubleToBuffer(CBuffer& buffer);
    // Replaces the held array with the buffer's (bytes beyond it are
    // ignored). A buffer too short or with bad counts raises the assertion
    // report before anything changes. Returns 1.
    int ReadDoubleFromBuffer(CBuffer& buffer);
    // The base folder becomes folder, unchanged (null: empty).
    void SetBaseSaveFileDir(const WCHAR* folder);
    // Base folder = the program's folder (useProgramFolder != 0) or the working
    // folder, then "/", then subFolder + "/" when given; created (one level)
    // when missing, else the assertion report.
    void SetBaseSaveFileDir_SubDir(const WCHAR* subFolder, int useProgramFolder);

    // A 1 x 1 array holding value.
    void Save_Double_Data(double value, const WCHAR* name);
    void Save_Int32_Data(int value, const WCHAR* name);
    // Require a 1 x 1 array in the file; ints are truncated toward zero.
    void Load_Double_Data(double& value, const WCHAR* name);
    void Load_Int32_Data(int& value, const WCHAR* name);
    // A count x 1 array.
    void Save_Double_Vector(const double* values, int count, const WCHAR* name);
    void Save_int32_Vector(const int* values, int count, const WCHAR* name);
    // Require a k x 1 array; values receives a new[] array of k elements
    // (the caller releases it with delete[]), count receives k.
    void Load_Double_Vector(double*& values, int& count, const WCHAR* name);
    void Load_int32_Vector(int*& values, int& count, const WCHAR* name);
    // Fills record from a two-dimensional file: malloc'd arrays, canFreeData
    // = 0 (the record's owner releases both). With ok: *ok = 1, or 0 and the
    // record untouched when the file cannot be read; without ok such a
    // failure raises the assertion report.
    void Load_emxArray_real_T_Data(emxArray_real_T& record, const WCHAR* name, int* ok = nullptr);
    void Load_emxArray_Int32_T_Data(emxArray_int32_T& record, const WCHAR* name);
    // Writes a two-dimensional double record (or a holder derived from one).
    template <typename T>
    void Save_emxArray_Data_2D(T& record, const WCHAR* name) {
        SaveDouble2D(record.data, record.size, record.numDimensions, name);
    }
    // Writes the UTF-16LE units of text and one zero unit from the start of
    // the file, without emptying it (a longer old content stays behind the zero).
    void Save_String(const WCHAR* text, const WCHAR* name);
    // Reads the text up to the first zero unit.
    void Load_String(CHashObject_String& text, const WCHAR* name);

private:
    void SaveDouble2D(const double* data, const int* size, int numDimensions, const WCHAR* name);
    // Reads base folder + name, raising the report when that fails.
    void LoadOrReport(const WCHAR* name);
    std::u16string FullPath(const WCHAR* name);
};
