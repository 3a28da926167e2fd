// Test helper: gives damaged bytes of a hash-store blob a consistent head, so
// a load gets past the blob check and reaches the records behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "basekit/buffers/crc32c.h"
#include "basekit/hashstore/hashcode2.h"

// Writes the total length and the checksum of bytes 16 .. end into the head
// of the n bytes at b; with withMark also the format mark and version (else
// they stay as they are, damaged or not). Fewer than 16 bytes stay as they are.
inline void MakeHashBlobHeadConsistent(unsigned char* b, size_t n, bool withMark = true) {
    if (n < 16) return;
    if (withMark) {
        const uint32_t mark = CHashCode2::kFormatMark, version = CHashCode2::kFormatVersion;
        std::memcpy(b, &mark, 4);
        std::memcpy(b + 4, &version, 4);
    }
    const uint32_t total = static_cast<uint32_t>(n);
    std::memcpy(b + 8, &total, 4);
    static const CCrc32_X86 crc;
    const uint32_t sum = crc.UpdateCrc32Val(0, b + 16, static_cast<int>(n - 16));
    std::memcpy(b + 12, &sum, 4);
}
