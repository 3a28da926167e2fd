// ZRCV::CImageMat: dense n-dimensional array of pixels or matrix cells with
// 1 to 512 channels of one of eight depths, over a reference-counted byte
// block, with its companions MatSize (sizes), MatStep (byte steps) and
// Size_<int> (width, height).
//
// Flags word: depth code in bits 0-2, channels - 1 in bits 3-11 (the type is
// bits 0-11), continuity in bit 14 (0x4000), tag 0x42FF in bits 16-31; a
// matrix without type has flags 0x42FF0000. Bytes of one channel value by
// depth d: (0x88442211 >> 4d) & 15; element size: channels << ((0xFA50 >> 2d) & 3).
// Steps are row-major (last index fastest); the byte offset of element
// (i0, i1, ...) is i0 step[0] + i1 step[1] + ... A one-dimensional size n
// becomes {n, 1}; at most 32 dimensions. Blocks are at most INT_MAX bytes.
// One thread uses a matrix at a time.
#pragma once

#include <cstdint>

#include "basekit/containers/myarray.h"
#include "basekit/containers/smartpointer.h"

namespace ZRCV {

template <typename T>
class Size_ {
public:
    T width;
    T height;
    Size_() : width(0), height(0) {}
    Size_(T w, T h) : width(w), height(h) {}
};

// The size of each dimension; the entry count is the number of dimensions.
class MatSize {
public:
    CMyArray<int> p;

    // Entry i; an index outside the entries raises the assertion report.
    int& operator[](int i) { return p.GetAt(i); }
    const int& operator[](int i) const { return p.GetAt(i); }
    // 1 when the entry counts and all entries are equal.
    bool operator==(const MatSize& o) const { return p == o.p; }
    bool operator!=(const MatSize& o) const { return !(*this == o); }
    // Address of the first entry (null without entries).
    operator const int*() const { return p.GetData(); }
    int GetDims() const { return p.GetSize(); }
    int Rows() const { return p.GetAt(0); }
    int Cols() const { return p.GetAt(1); }
    // (width = cols, height = rows); requires at most 2 dimensions.
    Size_<int> operator()() const;
};

// The byte step of each dimension; two entries when built.
class MatStep {
public:
    CMyArray<uint64_t> p;

    MatStep() : MatStep(0) {}
    // {s, 0}.
    explicit MatStep(uint64_t s);
    // Sets entry 0 only.
    MatStep& operator=(uint64_t s);
    // Entry i; an index outside the entries raises the assertion report.
    uint64_t& operator[](int i) { return p.GetAt(i); }
    const uint64_t& operator[](int i) const { return p.GetAt(i); }
    // Entry 0.
    operator uint64_t() const { return p.GetAt(0); }
};

class CImageMat {
public:
    int flags;                           // type, continuity bit and tag
    CSmartPointer<unsigned char, 0> data;  // element bytes; empty without elements
    MatSize size;
    MatStep step;

    static constexpr int kMagic = 0x42FF0000;
    static constexpr int kContinuous = 0x4000;
    static constexpr int kMaxDims = 32;

    // flags 0x42FF0000, no data, no sizes, no steps.
    CImageMat();
    // Deep copies: the copy has a block of its own with equal bytes. The
    // source must be continuous.
    CImageMat(const CImageMat& source);
    CImageMat& operator=(const CImageMat& source);
    ~CImageMat() = default;

    // Two-dimensional form; nothing happens with data of this shape and type.
    void Create(int rows, int cols, int type);
    // Create(size.height, size.width, type).
    void Create(Size_<int> sz, int type);
    // Shapes the matrix with dims sizes and type & 0xFFF. Keeps the block when
    // shape and type are those it has; otherwise allocates a new block (not
    // initialised; none when a size is 0). Requires 0 <= dims <= 32, sizes
    // present and non-negative, and a block of at most INT_MAX bytes, all
    // checked before anything changes.
    void Create(int dims, const int* sizes, int type);
    // No data, no sizes, no steps, flags 0x42FF0000.
    void Release();

    bool isContinuous() const { return (flags & kContinuous) != 0; }
    // Step of the last dimension; 0 with no dimensions.
    uint64_t elemSize() const;
    // Bytes of one channel value.
    uint64_t elemSize1() const { return (0x88442211u >> (4 * Depth())) & 15; }
    int Type() const { return flags & 0xFFF; }
    int Depth() const { return flags & 7; }
    int Channels() const { return ((flags >> 3) & 0x1FF) + 1; }
    // step[i] in channel values.
    uint64_t Step1(int i) const { return step[i] / elemSize1(); }
    // No data, or no elements.
    bool Empty() const;
    int Dims() const { return size.GetDims(); }
    // Size of dimension i; requires 0 <= i < Dims().
    int GetDimSize(int i) const;
    // Product of the sizes (1 with no dimensions).
    uint64_t Total() const;

private:
    static void SetSize(CImageMat& m, int dims, const int* sizes, const uint64_t* steps, bool autoSteps);
    static void updateContinuityFlag(CImageMat& m);
    CSmartPointer<unsigned char, 0> AllocateData(int dims, const int* sizes, int type, void* external,
                                                 uint64_t* steps);
    void CopyFrom(const CImageMat& source);
};

}  // namespace ZRCV
