// ZRCV::CImageMat: shaping, steps, continuity and deep copies.
#include "basekit/matrix/imagemat.h"

#include <climits>
#include <cstring>

#include "basekit/hooks/vcdumpmessage.h"

namespace ZRCV {

namespace {

// Element size of a type: channels << log2(bytes of the depth).
uint64_t ElemSizeOfType(int type) {
    // Only the low 12 bits are read, so a matrix's whole flags word may be passed as well as a
    // bare type. Type 21 has depth 5 and 3 channels; the table gives shift 2, hence 3 << 2 = 12
    // bytes.
    const int depth = type & 7, channels = ((type >> 3) & 0x1FF) + 1;
    return static_cast<uint64_t>(channels) << ((0xFA50 >> (2 * depth)) & 3);
}

// Bytes of a row-major block: element size times the product of the sizes,
// or -1 when a size is negative or the bytes exceed INT_MAX (the block's
// byte count is an int). Checked step by step, so no product can wrap.
int64_t BlockBytes(int dims, const int* sizes, int type) {
    int64_t total = static_cast<int64_t>(ElemSizeOfType(type));
    bool tooLarge = false;
    // The loop goes on after an excess because a later zero size still makes the block empty:
    // one-byte elements of sizes {0, 70000, 70000} set tooLarge and then return 0, not -1.
    for (int i = dims - 1; i >= 0; --i) {
        const int64_t s = sizes[i];
        if (s < 0) return -1;
        if (s == 0) total = 0;
        if (total != 0 && s > INT_MAX / total) tooLarge = true;
        else total *= s;
    }
    return total == 0 ? 0 : (tooLarge ? -1 : total);
}

}  // namespace

Size_<int> MatSize::operator()() const {
    MY_ASSERT(GetDims() <= 2, u"ZRCV::MatSize::operator(): more than two dimensions");
    // Sizes are stored rows first, while Size_ is built from the column count and then the row
    // count.
    return Size_<int>(p.GetAt(1), p.GetAt(0));
}

MatStep::MatStep(uint64_t s) {
    p.SetArraySize(2);
    p[0] = s;
    p[1] = 0;
}

MatStep& MatStep::operator=(uint64_t s) {
    p.GetAt(0) = s;
    return *this;
}

CImageMat::CImageMat() : flags(kMagic) {
    // No sizes and no steps until the matrix is shaped.
    step.p.SetArraySize(0);
}

// Starting from the empty state leaves data null, which CopyFrom relies on.
CImageMat::CImageMat(const CImageMat& source) : CImageMat() { CopyFrom(source); }

CImageMat& CImageMat::operator=(const CImageMat& source) {
    // Without this check Release would empty the source before it is copied.
    if (this == &source) return *this;
    Release();
    CopyFrom(source);
    return *this;
}

void CImageMat::CopyFrom(const CImageMat& source) {
    // Only the header is taken over and data is not touched, so the caller must have released any
    // earlier block.
    if (source.Empty()) {
        flags = source.flags;
        size = source.size;
        step = source.step;
        return;
    }
    // The elements are copied as one run of bytes, which is right only if the source has no gaps
    // between rows. Create gives the target gapless steps.
    MY_ASSERT(source.isContinuous(), u"ZRCV::CImageMat: copy from a matrix that is not continuous");
    Create(source.Dims(), source.size, source.Type());
    const uint64_t n = Total() * Channels() * elemSize1();
    MY_ASSERT(static_cast<uint64_t>(source.data.GetObjectCount()) >= n,
              u"ZRCV::CImageMat: the source's block is smaller than its shape");
    memcpy(data.GetPointer(), source.data.GetPointer(), n);
}

void CImageMat::Create(int rows, int cols, int type) {
    type &= 0xFFF;
    // An unchanged shape and type keeps the existing block with its old contents; nothing is
    // cleared.
    if (data != 0 && Dims() == 2 && size[0] == rows && size[1] == cols && Type() == type) return;
    const int sizes[2] = {rows, cols};
    Create(2, sizes, type);
}

void CImageMat::Create(Size_<int> sz, int type) { Create(sz.height, sz.width, type); }

void CImageMat::Create(int dims, const int* sizes, int type) {
    MY_ASSERT(dims >= 0 && dims <= kMaxDims && sizes != nullptr, u"ZRCV::CImageMat::Create: bad dimensions");
    type &= 0xFFF;
    // A one-dimensional request is stored as n x 1, so it may match a matrix that reports two
    // dimensions; size[1] must then be 1.
    if (data != 0 && (dims == Dims() || (dims == 1 && Dims() <= 2)) && type == Type()) {
        bool same = dims == 2 && size[0] == sizes[0] && size[1] == sizes[1];
        if (!same) {
            same = dims > 1 || size[1] == 1;
            for (int i = 0; i < dims && same; ++i) same = size[i] == sizes[i];
        }
        if (same) return;
    }
    // Every refusal happens here, before anything changes: a negative size,
    // or a block beyond INT_MAX bytes (its steps would address more memory
    // than a block of an int's bytes holds).
    const int oneDim[2] = {dims == 1 ? sizes[0] : 0, 1};
    const int64_t bytes = BlockBytes(dims == 1 ? 2 : dims, dims == 1 ? oneDim : sizes, type);
    MY_ASSERT(bytes >= 0, u"ZRCV::CImageMat::Create: a negative size or a block beyond INT_MAX bytes");
    // sizes may be this matrix's own size array, which Release empties.
    int copy[kMaxDims];
    memcpy(copy, sizes, sizeof(int) * dims);
    Release();
    if (dims == 0) return;
    // Must come before SetSize, which reads the element size from the flags.
    flags = kMagic + type;
    SetSize(*this, dims, copy, nullptr, true);
    // With a zero size the shape and type are kept but no block is allocated, so the matrix is
    // Empty.
    if (Total() != 0) {
        data = AllocateData(Dims(), size, type, nullptr, step.p.GetData());
        MY_ASSERT(step[Dims() - 1] == ElemSizeOfType(type), u"ZRCV::CImageMat::Create: the last step is not the element size");
    }
    // Runs last because it compares the final sizes and steps.
    updateContinuityFlag(*this);
}

void CImageMat::Release() {
    data = 0;
    size.p.SetArraySize(0);
    step.p.SetArraySize(0);
    flags = kMagic;
}

uint64_t CImageMat::elemSize() const { return Dims() > 0 ? step[Dims() - 1] : 0; }

// Both tests are needed: without dimensions Total is the empty product 1, and only the null block
// shows that there is nothing.
bool CImageMat::Empty() const { return data == 0 || Total() == 0; }

int CImageMat::GetDimSize(int i) const {
    MY_ASSERT(i >= 0 && i < Dims(), u"ZRCV::CImageMat::GetDimSize: index outside the dimensions");
    return size[i];
}

uint64_t CImageMat::Total() const {
    uint64_t total = 1;
    for (int i = 0; i < Dims(); ++i) total *= static_cast<uint64_t>(size[i]);
    return total;
}

// m.flags must already hold the type. With autoSteps each step is the byte size of everything
// after that dimension: 4 x 5 elements of 3 bytes get step[1] = 3 and step[0] = 15. Without sizes
// only the arrays' lengths are set.
void CImageMat::SetSize(CImageMat& m, int dims, const int* sizes, const uint64_t* steps, bool autoSteps) {
    MY_ASSERT(dims >= 0 && dims <= kMaxDims, u"ZRCV::CImageMat::SetSize: bad dimensions");
    m.size.p.SetArraySize(dims);
    m.step.p.SetArraySize(dims > 2 ? dims : 2);
    if (!sizes) return;
    const uint64_t esz = ElemSizeOfType(m.flags), esz1 = m.elemSize1();
    uint64_t total = esz;
    for (int i = dims - 1; i >= 0; --i) {
        const int s = sizes[i];
        MY_ASSERT(s >= 0, u"ZRCV::CImageMat::SetSize: negative size");
        m.size[i] = s;
        if (steps) {
            MY_ASSERT(steps[i] % esz1 == 0, u"ZRCV::CImageMat::SetSize: step not a multiple of the channel size");
            // The last step is the element size whatever the caller passed.
            m.step[i] = i < dims - 1 ? steps[i] : esz;
        } else if (autoSteps) {
            m.step[i] = total;
            total *= static_cast<uint64_t>(s);
        }
    }
    // One dimension becomes n x 1; step already has two entries, as it never gets fewer here.
    if (dims == 1) {
        m.size.p.SetArraySize(2);
        m.size[1] = 1;
        m.step[1] = esz;
    }
}

void CImageMat::updateContinuityFlag(CImageMat& m) {
    const int dims = m.Dims();
    int i = 0;
    while (i < dims && m.size[i] <= 1) ++i;
    bool gap = false;
    // Leading dimensions of size 0 or 1 were skipped, as their steps are never walked: a single
    // row is continuous whatever step[0] is. Otherwise two rows of 5 one-byte elements with step 8
    // have a gap, since 5 * 1 < 8.
    for (int j = dims - 1; j > i && !gap; --j) {
        gap = static_cast<uint64_t>(m.size[j]) * m.step[j] < m.step[j - 1];
    }
    if (gap) m.flags &= ~kContinuous;
    else m.flags |= kContinuous;
}

CSmartPointer<unsigned char, 0> CImageMat::AllocateData(int dims, const int* sizes, int type, void* external,
                                                        uint64_t* steps) {
    uint64_t total = ElemSizeOfType(type);
    for (int i = dims - 1; i >= 0; --i) {
        if (steps) {
            if (external && steps[i] != 0x7FFFFFFF) {
                MY_ASSERT(steps[i] >= total, u"ZRCV::CImageMat::AllocateData: step below the data it spans");
                total = steps[i];
            } else {
                // Without external memory the steps are outputs, written gapless from the last
                // dimension to the first.
                steps[i] = total;
            }
        }
        // Dividing instead of multiplying keeps the check itself from wrapping, and it guarantees
        // that the total fits the int passed on below.
        MY_ASSERT(sizes[i] >= 0 && (sizes[i] == 0 || total <= static_cast<uint64_t>(INT_MAX) / sizes[i]),
                  u"ZRCV::CImageMat::AllocateData: block beyond INT_MAX bytes");
        total *= static_cast<uint64_t>(sizes[i]);
    }
    MY_ASSERT(external == nullptr, u"ZRCV::CImageMat::AllocateData: external memory is not supported");
    return CSmartPointer<unsigned char, 0>(static_cast<int>(total));
}

}  // namespace ZRCV
