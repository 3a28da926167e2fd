// Slicing-by-16 register update of a bit-reflected CRC (internal to the
// checksum classes): sixteen bytes per step through sixteen tables derived
// from the byte table, with exactly the values of the byte-at-a-time update
// r = (r >> 8) ^ T[(r ^ b) & 0xFF]. Table k holds the register of a byte
// followed by k zero bytes, so the sixteen look-ups of a step are independent
// and only their XOR waits for the previous step.
#pragma once

#include <cstdint>
#include <cstring>

template <class Reg>
struct CCrcSlice {
    Reg t[16][256];

    explicit CCrcSlice(const Reg* byteTable) {
        for (int i = 0; i < 256; ++i) t[0][i] = byteTable[i];
        for (int k = 1; k < 16; ++k)
            for (int i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }

    Reg Update(Reg crc, const void* pData, int n) const {
        if (n <= 0) return crc;
        const uint8_t* p = static_cast<const uint8_t*>(pData);
        size_t left = static_cast<size_t>(n);
        while (left >= 16) {
            uint64_t a, b;
            std::memcpy(&a, p, 8);
            std::memcpy(&b, p + 8, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            a = __builtin_bswap64(a);
            b = __builtin_bswap64(b);
#endif
            a ^= static_cast<uint64_t>(crc);
            crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][(a >> 24) & 0xFF] ^
                  t[11][(a >> 32) & 0xFF] ^ t[10][(a >> 40) & 0xFF] ^ t[9][(a >> 48) & 0xFF] ^ t[8][a >> 56] ^
                  t[7][b & 0xFF] ^ t[6][(b >> 8) & 0xFF] ^ t[5][(b >> 16) & 0xFF] ^ t[4][(b >> 24) & 0xFF] ^
                  t[3][(b >> 32) & 0xFF] ^ t[2][(b >> 40) & 0xFF] ^ t[1][(b >> 48) & 0xFF] ^ t[0][b >> 56];
            p += 16;
            left -= 16;
        }
        while (left--) crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
        return crc;
    }
};
