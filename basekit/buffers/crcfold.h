// Carry-less-multiply folding of bit-reflected CRCs (internal to the
// checksum classes).
//
// A reflected CRC register after a message M equals the CRC of M with the
// initial register XORed into M's first bytes, and that CRC is M(x)·x^w mod
// P(x). Folding keeps a 128-bit value R congruent to the message read so far
// (mod P, at its position): with R = H·x^64 + L, the next 128 bits B follow
// as R·x^128 + B ≡ H·(x^192 mod P) + L·(x^128 mod P) + B, two 64 x 64-bit
// carry-less multiplies and XORs. Several accumulators run side by side over
// interleaved blocks (folding by their joint stride) and are folded into one
// at the end. The caller then reduces the 16 bytes of R with its own update
// (register 0) and continues with the bytes left over.
//
// The constants x^n mod P are computed by our own code from the polynomial.
// In the reflected bit order the product of two 64-bit operands comes out one
// bit off (a·b·x), so each multiplier holds x^(n-1) mod P.
#pragma once

#include <cstddef>
#include <cstdint>

struct CCrcFoldConstants {
    // Multiplier pairs {x^(D+63) mod P, x^(D-1) mod P} (bit-reflected) for a
    // distance of D bits: 128, 256, 384, 512, 1024, 1536, 2048.
    alignas(16) uint64_t k128[2], k256[2], k384[2], k512[2], k1024[2], k1536[2], k2048[2];

    // normalPoly: P without its x^width term, bit d = coefficient of x^d.
    CCrcFoldConstants(uint64_t normalPoly, int width);
};

// x^n mod P (normal form, bit d = coefficient of x^d) for a width-bit P.
uint64_t CrcXPowMod(uint64_t n, uint64_t normalPoly, int width);
// The 64 bits of v in reverse order (bit 0 becomes bit 63).
uint64_t CrcReverseBits64(uint64_t v);

// 0: no folding; 1: PCLMULQDQ on 128-bit registers; 2: VPCLMULQDQ on 512-bit
// registers as well (AVX-512). Decided once from the processor.
int CrcFoldLevel();

// Folds the whole 16-byte blocks of p[0, n) (n >= 64; level 2 needs n >= 256)
// with first XORed into the first 8 bytes (little-endian), leaving R in
// out[16]. Returns the bytes consumed (n rounded down to 16).
size_t CrcFoldBlocks(const CCrcFoldConstants& k, int level, uint64_t first, const uint8_t* p, size_t n,
                     unsigned char out[16]);
