// The dynamic array records through which the planning library takes and
// returns every array: doubles, 32-bit integers and one-byte flags.
//
// The five fields, their order and their widths are the interface with the
// planning library; nothing may be added, removed or reordered (checked below
// for the x86-64 layout). Elements lie first index fastest: (i1, i2, ...) at
// i1 + size[0] * (i2 + size[1] * (...)).
//
// Both arrays come from malloc and go back with free: the one process heap
// that the planning library's own record code uses, so a record filled by
// one library can be released by another. The creators are
// CMatLab_Matrix_Data's static members (matlabmatrixdata.h).
#pragma once

#include <cstddef>

struct emxArray_real_T {
    double* data;        // the elements; null when the record holds none
    int* size;           // numDimensions sizes; null when unset
    int allocatedSize;   // number of elements data can hold
    int numDimensions;   // number of entries in size
    bool canFreeData;    // true: the planning library may release data
};

struct emxArray_int32_T {
    int* data;
    int* size;
    int allocatedSize;
    int numDimensions;
    bool canFreeData;
};

// Elements are one byte holding 0 or 1.
struct emxArray_boolean_T {
    bool* data;
    int* size;
    int allocatedSize;
    int numDimensions;
    bool canFreeData;
};

#define ZR_EMX_LAYOUT_CHECK(T)                                                              \
    static_assert(offsetof(T, data) == 0 && offsetof(T, size) == 8 &&                      \
                      offsetof(T, allocatedSize) == 16 && offsetof(T, numDimensions) == 20 && \
                      offsetof(T, canFreeData) == 24 && sizeof(T) == 32 && sizeof(bool) == 1, \
                  #T " must keep the planning library's layout")
ZR_EMX_LAYOUT_CHECK(emxArray_real_T);
ZR_EMX_LAYOUT_CHECK(emxArray_int32_T);
ZR_EMX_LAYOUT_CHECK(emxArray_boolean_T);
#undef ZR_EMX_LAYOUT_CHECK
