/*
 * Implements the owning array over the record helpers: construction makes an empty two-dimensional
 * record and then sizes it, copies go through Assign into storage of their own, and moves pass the
 * record itself along. The destructor frees whatever record the object holds at the end.
 */
#include "axislink/planning/core/emxowned.h"

#include <cstring>
#include <utility>

#include "axislink/planning/core/emxhelpers.h"

CEmxReal::CEmxReal(int rows, int cols) {
    emxInitArray_real_T(&r, 2);
    emxResize2D(&r, rows, cols);
}

CEmxReal::CEmxReal(int rows, int cols, std::initializer_list<double> values) : CEmxReal(rows, cols) {
    int k = 0;
    for (double v : values) {
        // Surplus values are dropped: a 1 x 2 array given {1, 2, 3} holds 1 and 2.
        if (k >= Numel()) break;
        r.data[k++] = v;
    }
}

// Delegating first gives Assign a valid record to resize, and lets the destructor free it should
// Assign throw.
CEmxReal::CEmxReal(const CEmxReal& other) : CEmxReal(0, 0) { Assign(other.Rows(), other.Cols(), other.Data()); }

CEmxReal::CEmxReal(CEmxReal&& other) noexcept : r(other.r) {
    // Leave the source a valid 0 x 0 array without allocating (noexcept):
    // it keeps a size block of its own only if one can be had.
    other.r.data = nullptr;
    other.r.allocatedSize = 0;
    other.r.size = nullptr;
    other.r.numDimensions = 0;
    try {
        emxInitArray_real_T(&other.r, 2);
    } catch (...) {
    }
}

CEmxReal& CEmxReal::operator=(const CEmxReal& other) {
    if (this != &other) Assign(other.Rows(), other.Cols(), other.Data());
    return *this;
}

CEmxReal& CEmxReal::operator=(CEmxReal&& other) noexcept {
    // The source receives this array's old storage, which lives on until the source is destroyed
    // or reused.
    if (this != &other) std::swap(r, other.r);
    return *this;
}

CEmxReal::~CEmxReal() { emxFreeArray_real_T(&r); }

void CEmxReal::Resize(int rows, int cols) {
    // The size block is null in a moved-from array that could not get a new one; it counts as
    // having no elements.
    const int old = r.size ? Numel() : 0;
    emxResize2D(&r, rows, cols);
    // Only elements past the old count are zeroed. Growing 2 x 2 values 1, 2, 3, 4 to 3 x 2 gives
    // 1, 2, 3, 4, 0, 0, so At(0, 1) changes from 3 to 4.
    if (Numel() > old) memset(r.data + old, 0, sizeof(double) * static_cast<size_t>(Numel() - old));
}

void CEmxReal::Assign(int rows, int cols, const double* src) {
    emxResize2D(&r, rows, cols);
    const size_t n = static_cast<size_t>(rows) * cols;
    if (n == 0) return;
    if (src) memmove(r.data, src, sizeof(double) * n);
    else memset(r.data, 0, sizeof(double) * n);
}

// The comparison is by bytes, so 0.0 and -0.0 count as different.
bool CEmxReal::SameAs(const CEmxReal& o) const {
    return Rows() == o.Rows() && Cols() == o.Cols() &&
           (Numel() == 0 || memcmp(Data(), o.Data(), sizeof(double) * static_cast<size_t>(Numel())) == 0);
}
