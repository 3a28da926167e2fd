// An owning two-dimensional emxArray_real_T record with 0-based element
// access, for planning routines that build matrices before handing them on.
#pragma once

#include <utility>

#include "planning/core/emxhelpers.h"

class EmxMat {
public:
    EmxMat() { emxInitArray_real_T(&rec_, 2); }
    EmxMat(int rows, int cols) : EmxMat() { Resize(rows, cols); }
    EmxMat(const EmxMat&) = delete;
    EmxMat& operator=(const EmxMat&) = delete;
    ~EmxMat() { emxFreeArray_real_T(&rec_); }

    // Resizes to rows x cols, every element 0.
    void Resize(int rows, int cols) {
        emxResize2D(&rec_, rows, cols);
        for (int i = 0; i < rows * cols; ++i) rec_.data[i] = 0.0;
    }
    int rows() const { return rec_.size[0]; }
    int cols() const { return rec_.size[1]; }
    double* data() { return rec_.data; }
    const double* data() const { return rec_.data; }
    double& operator()(int r, int c) { return rec_.data[r + rec_.size[0] * c]; }
    double operator()(int r, int c) const { return rec_.data[r + rec_.size[0] * c]; }
    emxArray_real_T* rec() { return &rec_; }
    const emxArray_real_T* rec() const { return &rec_; }
    void Swap(EmxMat& o) { std::swap(rec_, o.rec_); }

private:
    emxArray_real_T rec_;
};

// Copies the record src (2-D, any size) into dst.
inline void EmxCopy(const emxArray_real_T* src, emxArray_real_T* dst) {
    const int r = src->size[0], c = src->numDimensions > 1 ? src->size[1] : 1;
    emxResize2D(dst, r, c);
    for (int i = 0; i < r * c; ++i) dst->data[i] = src->data[i];
}
