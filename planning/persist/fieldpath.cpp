#include "planning/persist/fieldpath.h"

#include <cstring>
#include <memory>

#include "planning/core/rterror.h"
#include "planning/persist/hashdata.h"
#include "basekit/buffers/crc32c.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

constexpr int kMaxNameLength = 44;

const CCrc32_X86& Crc() {
    static const CCrc32_X86 crc;
    return crc;
}

}  // namespace

uint32_t GenHashKeyFromFieldPath(ArcInterSpaceFrom3PointStackData*, const FieldPathNode* path, int levels) {
    return ContinueHashKeyFromFieldPath(0, path, levels);
}

uint32_t ContinueHashKeyFromFieldPath(uint32_t prefixKey, const FieldPathNode* path, int levels) {
    // The whole path is laid out once and fed to the CRC in one call: one
    // call per node costs more than the bytes themselves on these short paths.
    static_assert(FieldPathNode::kMaxName == kMaxNameLength, "one name limit");
    constexpr int kNodeBytes = 2 * kMaxNameLength + 4;
    unsigned char stack[8 * kNodeBytes];
    std::unique_ptr<unsigned char[]> heap;
    unsigned char* bytes = stack;
    if (levels > 8) {
        heap.reset(new unsigned char[static_cast<size_t>(levels) * kNodeBytes]);
        bytes = heap.get();
    }
    int n = 0;
    for (int l = 0; l < levels; ++l) {
        // The name's units are already 16-bit; the system runs little-endian,
        // so their bytes are the UTF-16LE form.
        const int len = path[l].NameLength;
        MY_ASSERT(len >= 1 && len <= kMaxNameLength);
        // A fixed-size copy of the whole name block (a few vector moves; a
        // copy of the exact length becomes a string instruction with a long
        // start-up); the bytes past the name are overwritten next.
        memcpy(bytes + n, path[l].Name, sizeof path[l].Name);
        n += 2 * len;
        // Nearest whole number, halves away from zero; it must lie in 0..2^32 - 1
        // (NaN fails too). Negative results only come from x <= -0.5, and for
        // x >= 0.5 truncating x + 0.5 is its floor.
        const double x = path[l].Index;
        uint32_t index = 0;
        if (x >= 0.5 && x + 0.5 < 4294967296.0) index = static_cast<uint32_t>(x + 0.5);
        else if (!(x > -0.5 && x < 0.5)) rtIntegerOverflowError(ZR_RT_HERE);
        for (int i = 0; i < 4; ++i) bytes[n++] = static_cast<unsigned char>(index >> (8 * i));
    }
    return Crc().UpdateCrc32Val(prefixKey, bytes, n);
}

double LoadDataFromHash_FieldPath(ArcInterSpaceFrom3PointStackData* sd, const FieldPathNode* path, int levels,
                                  CHashData& store, emxArray_real_T* out) {
    const uint32_t key = GenHashKeyFromFieldPath(sd, path, levels);
    return 1.0 - store.LoadFromHashObject(key, out);
}

void SaveDataToHash_FieldPath(ArcInterSpaceFrom3PointStackData* sd, const emxArray_real_T* array,
                              const FieldPathNode* path, int levels, CHashData& store) {
    store.SaveToHashObject(GenHashKeyFromFieldPath(sd, path, levels), array);
}
