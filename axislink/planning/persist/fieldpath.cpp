/*
 * Saves and loads real arrays in a hash store under a 32-bit key computed from a path of names and
 * indices. Both directions derive the key through the same function, so an array is found again
 * only under a path that gives the same key. The store receives the key alone, not the path.
 */
#include "axislink/planning/persist/fieldpath.h"

#include <cmath>
#include <cstring>

#include "axislink/planning/core/rterror.h"
#include "axislink/planning/persist/hashdata.h"
#include "basekit/buffers/crc32c.h"
#include "basekit/system/vcdumpmessage.h"

namespace {

constexpr int kMaxNameLength = 44;

const CCrc32_X86& Crc() {
    static const CCrc32_X86 crc;
    return crc;
}

}  // namespace

uint32_t GenHashKeyFromFieldPath(ArcInterSpaceFrom3PointStackData*, const FieldPathNode* path, int levels) {
    const CCrc32_X86& crc = Crc();
    unsigned int r = 0;
    for (int l = 0; l < levels; ++l) {
        const char* name = path[l].Name;
        const size_t n = strlen(name);
        // The upper bound also keeps the name inside wide, which has two bytes for each of 44
        // characters.
        MY_ASSERT(n >= 1 && n <= kMaxNameLength);
        unsigned char wide[2 * kMaxNameLength];
        for (size_t i = 0; i < n; ++i) {
            wide[2 * i] = static_cast<unsigned char>(name[i]);
            wide[2 * i + 1] = 0;
        }
        // The checksum so far seeds the next step, so the order of the levels changes the key.
        r = crc.UpdateCrc32Val(r, wide, static_cast<int>(2 * n));
        double x = path[l].Index;
        // Rounds halves away from zero: 2.5 becomes 3, -0.4 becomes 0, and -0.5 becomes -1, which
        // is refused below. From 2^52 up a double has no fraction left to round.
        if (std::fabs(x) < 4503599627370496.0) {
            if (x >= 0.5) x = std::floor(x + 0.5);
            else if (x > -0.5) x = 0;
            else x = std::ceil(x - 0.5);
        }
        // The negated form refuses not-a-number as well.
        if (!(x >= 0 && x <= 4294967295.0)) rtIntegerOverflowError(ZR_RT_HERE);
        const uint32_t index = static_cast<uint32_t>(x);
        const unsigned char le[4] = {static_cast<unsigned char>(index), static_cast<unsigned char>(index >> 8),
                                     static_cast<unsigned char>(index >> 16), static_cast<unsigned char>(index >> 24)};
        r = crc.UpdateCrc32Val(r, le, 4);
    }
    return r;
}

double LoadDataFromHash_FieldPath(ArcInterSpaceFrom3PointStackData* sd, const FieldPathNode* path, int levels,
                                  CHashData& store, emxArray_real_T* out) {
    const uint32_t key = GenHashKeyFromFieldPath(sd, path, levels);
    // Inverts the store's result: 1 becomes 0 and 0 becomes 1.
    return 1.0 - store.LoadFromHashObject(key, out);
}

void SaveDataToHash_FieldPath(ArcInterSpaceFrom3PointStackData* sd, const emxArray_real_T* array,
                              const FieldPathNode* path, int levels, CHashData& store) {
    store.SaveToHashObject(GenHashKeyFromFieldPath(sd, path, levels), array);
}
