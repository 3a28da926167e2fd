// Field path keys: the 32-bit key under which one leaf of a nested structure
// is stored in a CHashData. The key is the CRC-32C register (reflected
// polynomial 0x82F63B78, register from 0, no final inversion) fed, node by
// node from the root, with the name as UTF-16LE and the index rounded half
// away from zero as a u32 LE. Example: the one node (abc, 1) gives 0x0FAF6C1F.
#pragma once

#include <cstdint>

#include "basekit/matrix/emxarray.h"

struct ArcInterSpaceFrom3PointStackData;
class CHashData;

// One level of a field path: a name of 1 to 44 ASCII characters and the
// 1-based element index at that level. The node keeps the name in the form
// the key is computed over (each character widened to a 16-bit unit), so a
// constant path is widened once, when it is built (at compile time for a
// constexpr path).
struct FieldPathNode {
    static constexpr int kMaxName = 44;
    char16_t Name[kMaxName] = {};
    int NameLength = 0;  // characters of the name (its 1 x n size)
    double Index = 0;

    constexpr FieldPathNode() = default;
    // From a zero-terminated text; a longer name than 44 characters keeps
    // NameLength beyond the limit, which the key routine refuses.
    constexpr FieldPathNode(const char* name, double index) : Index(index) {
        while (name[NameLength] != 0) {
            if (NameLength < kMaxName) Name[NameLength] = static_cast<unsigned char>(name[NameLength]);
            ++NameLength;
        }
    }
};

// The key of the path (levels nodes, root first). An index whose rounded
// value is negative, 2^32 or more, or NaN fails with the integer-overflow
// error before anything is stored. sd is the caller's work block (unused:
// the CRC table is process-wide).
uint32_t GenHashKeyFromFieldPath(ArcInterSpaceFrom3PointStackData* sd, const FieldPathNode* path, int levels);

// The key of a longer path from the key of its first levels: the CRC
// register carries over, so ContinueHashKey(GenHashKey(a), b) is the key of
// a followed by b. Fails as GenHashKeyFromFieldPath.
uint32_t ContinueHashKeyFromFieldPath(uint32_t prefixKey, const FieldPathNode* path, int levels);

// Reads the leaf of path from store into out: 0 when found (out holds the
// stored rows, columns and elements), 1 when missing (out untouched).
double LoadDataFromHash_FieldPath(ArcInterSpaceFrom3PointStackData* sd, const FieldPathNode* path, int levels,
                                  CHashData& store, emxArray_real_T* out);
// Stores array (any size, empty included) as the leaf of path.
void SaveDataToHash_FieldPath(ArcInterSpaceFrom3PointStackData* sd, const emxArray_real_T* array,
                              const FieldPathNode* path, int levels, CHashData& store);
