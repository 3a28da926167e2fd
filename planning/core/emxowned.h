// CEmxOwned: an owning two-dimensional array record for the planning
// library's structures (chain records, remap records, class data, blobs and
// file names): one 2-D record whose size pair is kept inside the object.
// Copies own their elements; a moved-from array is 0 x 0.
//   CEmxReal  - doubles (emxArray_real_T)
//   CEmxBytes - bytes (emxArray_uint8_T)
//   CEmxInt32 - 32-bit integers (emxArray_int32_T)
//   CEmxText  - 16-bit code units (emxArray_char16_T)
#pragma once

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <type_traits>
#include <utility>

#include "planning/core/emxhelpers.h"

template <typename Rec>
class CEmxOwned {
public:
    using Elem = std::remove_pointer_t<decltype(Rec::data)>;

    // A rows x cols array of zeros (0 x 0 by default).
    explicit CEmxOwned(int rows = 0, int cols = 0) {
        // The size pair lives in the object itself: a structure of many
        // arrays then costs one allocation per non-empty array, not two.
        r.data = nullptr;
        r.size = m_size;
        r.allocatedSize = 0;
        r.numDimensions = 2;
        r.canFreeData = true;
        m_size[0] = m_size[1] = 0;
        Resize(rows, cols);
    }
    // A rows x cols array with the column-major values (fewer values: the rest 0).
    CEmxOwned(int rows, int cols, std::initializer_list<Elem> values) : CEmxOwned(rows, cols) {
        int k = 0;
        for (Elem v : values) {
            if (k >= Numel()) break;
            r.data[k++] = v;
        }
    }
    CEmxOwned(const CEmxOwned& other) : CEmxOwned() { Assign(other.Rows(), other.Cols(), other.Data()); }
    CEmxOwned(CEmxOwned&& other) noexcept : CEmxOwned() { Swap(other); }
    CEmxOwned& operator=(const CEmxOwned& other) {
        if (this != &other) Assign(other.Rows(), other.Cols(), other.Data());
        return *this;
    }
    CEmxOwned& operator=(CEmxOwned&& other) noexcept {
        CEmxOwned taken(std::move(other));  // other is left 0 x 0, our old storage goes with taken
        Swap(taken);
        return *this;
    }
    ~CEmxOwned() {
        if (r.data != nullptr && r.canFreeData) free(r.data);
    }

    int Rows() const { return r.size[0]; }
    int Cols() const { return r.size[1]; }
    int Numel() const { return r.size[0] * r.size[1]; }
    bool IsEmpty() const { return Numel() == 0; }
    // The largest dimension, 0 when either dimension is 0.
    int Length() const { return IsEmpty() ? 0 : (Rows() > Cols() ? Rows() : Cols()); }
    // Reshapes to rows x cols; the elements are kept in linear order, new ones 0.
    void Resize(int rows, int cols) {
        if (Shaped(rows, cols)) return;
        const int old = Numel();
        emxResize2D(&r, rows, cols);
        if (Numel() > old) memset(static_cast<void*>(r.data + old), 0, sizeof(Elem) * static_cast<size_t>(Numel() - old));
    }
    // Copies rows x cols column-major values from src (null: zeros). src must
    // not point into this array.
    void Assign(int rows, int cols, const Elem* src) {
        if (!Shaped(rows, cols)) emxResize2D(&r, rows, cols);
        const size_t n = static_cast<size_t>(rows) * cols;
        if (n == 0) return;
        if (src) memcpy(static_cast<void*>(r.data), src, sizeof(Elem) * n);
        else memset(static_cast<void*>(r.data), 0, sizeof(Elem) * n);
    }

    Elem* Data() { return r.data; }
    const Elem* Data() const { return r.data; }
    Elem& operator[](int k) { return r.data[k]; }
    Elem operator[](int k) const { return r.data[k]; }
    Elem& At(int i, int j) { return r.data[i + r.size[0] * j]; }
    Elem At(int i, int j) const { return r.data[i + r.size[0] * j]; }
    // The record, for planning routines: they may grow or free its data but
    // must keep its two dimensions (the size pair is not a heap block).
    Rec* Get() { return &r; }
    const Rec* Get() const { return &r; }

    // Exact equality of shape and element bytes.
    bool SameAs(const CEmxOwned& o) const {
        return Rows() == o.Rows() && Cols() == o.Cols() &&
               (Numel() == 0 || memcmp(Data(), o.Data(), sizeof(Elem) * static_cast<size_t>(Numel())) == 0);
    }

private:
    // Already a two-dimensional rows x cols array of doubles within its
    // storage: the real records' resize leaves it as it is, so the call (most
    // of a small node array's writes) is not made.
    bool Shaped(int rows, int cols) const {
        if constexpr (std::is_same_v<Rec, emxArray_real_T>)
            return r.size != nullptr && r.numDimensions == 2 && r.size[0] == rows && r.size[1] == cols && rows >= 0 &&
                   cols >= 0 && static_cast<long long>(rows) * cols <= r.allocatedSize;
        return false;
    }

    // Exchanges the storage; each object keeps its own size pair.
    void Swap(CEmxOwned& o) noexcept {
        std::swap(r.data, o.r.data);
        std::swap(r.allocatedSize, o.r.allocatedSize);
        std::swap(r.canFreeData, o.r.canFreeData);
        std::swap(m_size[0], o.m_size[0]);
        std::swap(m_size[1], o.m_size[1]);
    }

    Rec r;
    int m_size[2];
};

using CEmxReal = CEmxOwned<emxArray_real_T>;
using CEmxBytes = CEmxOwned<emxArray_uint8_T>;
using CEmxInt32 = CEmxOwned<emxArray_int32_T>;
using CEmxText = CEmxOwned<emxArray_char16_T>;
