// The small helpers through which planning routines size and free the array
// records of basekit/matrix/emxarray.h: make empty, ensure capacity, resize,
// free. Storage is malloc/free (the one process heap every deliverable
// shares); element counts are formed in 64 bits and a count beyond INT_MAX
// fails with the integer-overflow error of the run-time error path.
#pragma once

#include <cstddef>

#include "planning/core/complexvalue.h"
#include "basekit/matrix/emxarray.h"

// A dynamic array of complex values: the record layout with (re, im) elements.
struct emxArray_creal_T {
    creal_T* data;
    int* size;
    int allocatedSize;
    int numDimensions;
    bool canFreeData;
};

// Byte and 16-bit character arrays (blobs, file names): the same five fields.
struct emxArray_uint8_T {
    unsigned char* data;
    int* size;
    int allocatedSize;
    int numDimensions;
    bool canFreeData;
};
struct emxArray_char16_T {
    char16_t* data;
    int* size;
    int allocatedSize;
    int numDimensions;
    bool canFreeData;
};

#define ZR_EMX_RECORD_LAYOUT(T)                                                                 \
    static_assert(offsetof(T, data) == 0 && offsetof(T, size) == 8 && offsetof(T, allocatedSize) == 16 && \
                      offsetof(T, numDimensions) == 20 && offsetof(T, canFreeData) == 24 && sizeof(T) == 32, \
                  #T " must keep the record layout")
ZR_EMX_RECORD_LAYOUT(emxArray_uint8_T);
ZR_EMX_RECORD_LAYOUT(emxArray_char16_T);
#undef ZR_EMX_RECORD_LAYOUT

// Makes rec an empty record of numDimensions (>= 1) dimensions, all of size
// 0, with no data. rec's previous contents are not freed.
void emxInitArray_real_T(emxArray_real_T* rec, int numDimensions);
void emxInitArray_creal_T(emxArray_creal_T* rec, int numDimensions);

// Number of elements (product of the sizes).
int emxNumel(const emxArray_real_T* rec);
int emxNumel(const emxArray_creal_T* rec);

// Sets the sizes to (rows, cols) (a 2-D record) or (count) (a 1-D record;
// other dimensions of a record with more are 1) and grows the data block so
// it holds them, keeping the elements already there. A negative size fails
// with the negative-size error.
void emxResize2D(emxArray_real_T* rec, int rows, int cols);
void emxResize1D(emxArray_creal_T* rec, int count);
void emxResize2D(emxArray_uint8_T* rec, int rows, int cols);
void emxResize2D(emxArray_int32_T* rec, int rows, int cols);
void emxResize2D(emxArray_char16_T* rec, int rows, int cols);

// Frees data (when canFreeData) and size; the record is left empty.
void emxFreeArray_real_T(emxArray_real_T* rec);
void emxFreeArray_creal_T(emxArray_creal_T* rec);
