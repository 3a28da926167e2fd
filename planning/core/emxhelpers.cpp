#include "planning/core/emxhelpers.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "planning/core/rterror.h"
#include "basekit/matrix/elementcount.h"

namespace {

template <typename Rec>
void InitArray(Rec* rec, int numDimensions) {
    if (numDimensions < 1) numDimensions = 1;
    rec->data = nullptr;
    rec->numDimensions = numDimensions;
    rec->size = static_cast<int*>(std::malloc(sizeof(int) * static_cast<size_t>(numDimensions)));
    if (rec->size == nullptr) throw std::bad_alloc();
    for (int i = 0; i < numDimensions; ++i) rec->size[i] = 0;
    rec->allocatedSize = 0;
    rec->canFreeData = true;
}

template <typename Rec>
int Numel(const Rec* rec) {
    const int64_t n = ZrElementCount(rec->numDimensions, rec->size);
    return n < 0 ? 0 : static_cast<int>(n);
}

// Grows the data block to hold the record's current sizes.
template <typename Rec>
void EnsureCapacity(Rec* rec, int64_t oldNumel) {
    using Elem = std::remove_pointer_t<decltype(rec->data)>;
    const int64_t n = ZrElementCount(rec->numDimensions, rec->size);
    if (n < 0) rtIntegerOverflowError(ZR_RT_HERE);
    if (n <= rec->allocatedSize) return;
    int64_t cap = rec->allocatedSize < 16 ? 16 : rec->allocatedSize;
    while (cap < n) cap = cap > INT_MAX / 2 ? INT_MAX : cap * 2;
    // Zeroed storage. glibc's calloc never takes a block from the thread's
    // cache of small freed blocks, and the planning records are mostly small
    // and short-lived (a search makes and frees hundreds a pass): a small
    // block is taken by malloc and cleared here; a large one still comes from
    // calloc, which gets fresh pages already zero.
    const size_t bytes = static_cast<size_t>(cap) * sizeof(Elem);
    constexpr size_t kClearedHere = 4096;
    Elem* data;
    if (bytes <= kClearedHere) {
        data = static_cast<Elem*>(std::malloc(bytes));
        // The compiler would merge malloc and the clearing back into calloc.
        asm volatile("" : : "r"(data) : "memory");
        if (data != nullptr) std::memset(static_cast<void*>(data), 0, bytes);
    } else {
        data = static_cast<Elem*>(std::calloc(static_cast<size_t>(cap), sizeof(Elem)));
    }
    if (data == nullptr) throw std::bad_alloc();
    if (rec->data != nullptr) {
        if (oldNumel > 0) std::memcpy(data, rec->data, sizeof(Elem) * static_cast<size_t>(oldNumel));
        if (rec->canFreeData) std::free(rec->data);
    }
    rec->data = data;
    rec->allocatedSize = static_cast<int>(cap);
    rec->canFreeData = true;
}

template <typename Rec>
void FreeArray(Rec* rec) {
    if (rec->data != nullptr && rec->canFreeData) std::free(rec->data);
    std::free(rec->size);
    rec->data = nullptr;
    rec->size = nullptr;
    rec->allocatedSize = 0;
    rec->numDimensions = 0;
}

}  // namespace

void emxInitArray_real_T(emxArray_real_T* rec, int numDimensions) { InitArray(rec, numDimensions); }
void emxInitArray_creal_T(emxArray_creal_T* rec, int numDimensions) { InitArray(rec, numDimensions); }
int emxNumel(const emxArray_real_T* rec) { return Numel(rec); }
int emxNumel(const emxArray_creal_T* rec) { return Numel(rec); }

namespace {

// Sets the first `count` sizes (the others 1), making the size array hold at
// least `count` dimensions, and grows the data to match.
template <typename Rec>
void Resize(Rec* rec, int count, const int* sizes) {
    for (int i = 0; i < count; ++i)
        if (sizes[i] < 0) rtNegativeSizeError(ZR_RT_HERE, sizes[i]);
    const int old = rec->size != nullptr ? Numel(rec) : 0;
    if (rec->size == nullptr || rec->numDimensions < count) {
        std::free(rec->size);
        rec->numDimensions = count;
        rec->size = static_cast<int*>(std::calloc(static_cast<size_t>(count), sizeof(int)));
        if (rec->size == nullptr) throw std::bad_alloc();
    }
    for (int i = 0; i < rec->numDimensions; ++i) rec->size[i] = i < count ? sizes[i] : 1;
    EnsureCapacity(rec, old);
}

}  // namespace

void emxResize2D(emxArray_real_T* rec, int rows, int cols) {
    // Already rows x cols (two dimensions): nothing to change.
    if (rec->size != nullptr && rec->numDimensions == 2 && rec->size[0] == rows && rec->size[1] == cols &&
        rows >= 0 && cols >= 0 && static_cast<int64_t>(rows) * cols <= rec->allocatedSize)
        return;
    const int sizes[2] = {rows, cols};
    Resize(rec, 2, sizes);
}

void emxResize1D(emxArray_creal_T* rec, int count) { Resize(rec, 1, &count); }

void emxFreeArray_real_T(emxArray_real_T* rec) { FreeArray(rec); }
void emxFreeArray_creal_T(emxArray_creal_T* rec) { FreeArray(rec); }
void emxResize2D(emxArray_uint8_T* rec, int rows, int cols) {
    const int sizes[2] = {rows, cols};
    Resize(rec, 2, sizes);
}
void emxResize2D(emxArray_char16_T* rec, int rows, int cols) {
    const int sizes[2] = {rows, cols};
    Resize(rec, 2, sizes);
}
void emxResize2D(emxArray_int32_T* rec, int rows, int cols) {
    const int sizes[2] = {rows, cols};
    Resize(rec, 2, sizes);
}
