// The small helpers through which planning routines size and free the array
// records of basekit/matrix/emxarray.h: make empty, ensure capacity, resize,
// free. Storage is malloc/free (the one process heap every deliverable
// shares); element counts are formed in 64 bits and a count beyond INT_MAX
// fails with the integer-overflow error of the run-time error path.
#pragma once

#include "axislink/planning/core/complexvalue.h"
#include "basekit/matrix/emxarray.h"

// A dynamic array of complex values: the record layout with (re, im) elements.
struct emxArray_creal_T {
    creal_T* data;
    int* size;
    int allocatedSize;
    int numDimensions;
    bool canFreeData;
};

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

// Frees data (when canFreeData) and size; the record is left empty.
void emxFreeArray_real_T(emxArray_real_T* rec);
void emxFreeArray_creal_T(emxArray_creal_T* rec);
