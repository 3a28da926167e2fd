// Slicing-by-8 register update of a bit-reflected CRC (internal to the
// checksum classes): eight bytes per step through eight tables derived from
// the byte table, with exactly the values of the byte-at-a-time update
// r = (r >> 8) ^ T[(r ^ b) & 0xFF].
#pragma once

#include <cstdint>
#include <cstring>

template <class Reg>
struct CCrcSlice8 {
    Reg t[8][256];

    explicit CCrcSlice8(const Reg* byteTable) {
        for (int i = 0; i < 256; ++i) t[0][i] = byteTable[i];
        for (int k = 1; k < 8; ++k)
            for (int i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }

    Reg Update(Reg crc, const void* pData, int n) const {
        if (n <= 0) return crc;
        const uint8_t* p = static_cast<const uint8_t*>(pData);
        size_t left = static_cast<size_t>(n);
        while (left >= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            w = __builtin_bswap64(w);
#endif
            w ^= static_cast<uint64_t>(crc);
            crc = t[7][w & 0xFF] ^ t[6][(w >> 8) & 0xFF] ^ t[5][(w >> 16) & 0xFF] ^ t[4][(w >> 24) & 0xFF] ^
                  t[3][(w >> 32) & 0xFF] ^ t[2][(w >> 40) & 0xFF] ^ t[1][(w >> 48) & 0xFF] ^ t[0][w >> 56];
            p += 8;
            left -= 8;
        }
        while (left--) crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
        return crc;
    }
};
