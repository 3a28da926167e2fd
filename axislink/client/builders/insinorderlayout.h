// The layout rule of fixed instruction blocks, computed at compile time.
//
// The values of a fixed block follow one another from offset 0 in the order
// given: a 4-byte int at the next multiple of 4, a BYTE at the next byte, an
// 8-byte value (double, 64-bit int) at the next multiple of 8. The block's
// length is rounded up to a multiple of 8 when it holds an 8-byte value, of 4
// otherwise. Padding bytes are zero. The server reads the same layouts from
// its own structures (protocol/record/insblocks.h); every builder row
// pins its length with a static_assert.
#pragma once

#include <array>
#include <cstring>

template <typename... A>
struct InsInOrderLayout {
    static constexpr int kCount = static_cast<int>(sizeof...(A));
    static constexpr std::array<int, sizeof...(A)> Offsets() {
        std::array<int, sizeof...(A)> out{};
        const int sizes[] = {static_cast<int>(sizeof(A))..., 0};
        int at = 0;
        for (int i = 0; i < kCount; ++i) {
            at = (at + sizes[i] - 1) / sizes[i] * sizes[i];
            out[i] = at;
            at += sizes[i];
        }
        return out;
    }
    static constexpr int Length() {
        const int sizes[] = {static_cast<int>(sizeof(A))..., 0};
        int at = 0, align = 4;
        for (int i = 0; i < kCount; ++i) {
            at = (at + sizes[i] - 1) / sizes[i] * sizes[i] + sizes[i];
            if (sizes[i] == 8) align = 8;
        }
        return (at + align - 1) / align * align;
    }
    // Writes the values at their offsets into a zeroed block of Length() bytes.
    static void Write(unsigned char* pBlock, const A&... values) {
        constexpr auto offsets = Offsets();
        int i = 0;
        ((std::memcpy(pBlock + offsets[i++], &values, sizeof(A))), ...);
    }
};
