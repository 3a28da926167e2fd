// Carry-less-multiply folding of reflected CRCs (see crcfold.h). The vector
// code is compiled only for the functions that use it (target attributes),
// so the library runs on any x86-64 and picks the path at run time.
#include "basekit/buffers/crcfold.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define ZR_CRC_FOLD_X86 1
#endif

// Starts from x^0 = 1 and multiplies by x once per pass, subtracting P by XOR whenever a
// coefficient reaches x^width, so r stays below x^width. For width 32 and 0x1EDC6F41, 31 steps
// bring the single bit to bit 31, and step 32 shifts it out and leaves 0x1EDC6F41, which is x^32
// mod P. The cost is linear in n, which suits building a few constants but not per-message work.
uint64_t CrcXPowMod(uint64_t n, uint64_t normalPoly, int width) {
    const uint64_t top = uint64_t(1) << (width - 1);
    // A 64-bit shift by 64 is undefined in C++, so width 64 needs its own all-ones mask.
    const uint64_t mask = width == 64 ? ~uint64_t(0) : (uint64_t(1) << width) - 1;
    uint64_t r = 1;
    for (uint64_t i = 0; i < n; ++i) {
        // The top bit is read before the shift, because at width 64 the shift drops it from the
        // register for good.
        const bool carry = (r & top) != 0;
        r = (r << 1) & mask;
        if (carry) r ^= normalPoly;
    }
    return r;
}

// Reverses over the full 64 bits whatever the CRC width: the coefficient of x^d lands in bit 63 -
// d, so a 32-bit remainder fills bits 32 to 63. The multiplier constants rely on this alignment,
// and reversing over the width alone would put them at the wrong power.
uint64_t CrcReverseBits64(uint64_t v) {
    uint64_t r = 0;
    for (int i = 0; i < 64; ++i) {
        r = (r << 1) | (v & 1);
        v >>= 1;
    }
    return r;
}

CCrcFoldConstants::CCrcFoldConstants(uint64_t normalPoly, int width) {
    auto pair = [&](uint64_t* k, uint64_t d) {
        // H stands 64 bits further from the target than L, hence the exponent D + 64, less one for
        // the reflected product. For D = 128 the pair is x^191 and x^127.
        k[0] = CrcReverseBits64(CrcXPowMod(d + 63, normalPoly, width));  // for H, the earlier 64 bits
        k[1] = CrcReverseBits64(CrcXPowMod(d - 1, normalPoly, width));   // for L
    };
    pair(k128, 128);
    pair(k256, 256);
    pair(k384, 384);
    pair(k512, 512);
    pair(k1024, 1024);
    pair(k1536, 1536);
    pair(k2048, 2048);
}

#ifdef ZR_CRC_FOLD_X86
namespace {

// Moves the 128-bit value r forward by the distance that k was built for. Selector 0x00 multiplies
// the two low halves and 0x11 the two high halves; in reflected order the low half holds the
// earlier bytes, so it is H and meets k[0]. Each product has at most 127 bits, so nothing is lost,
// and the caller XORs in the block found at the new position.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i r, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(r, k, 0x00), _mm_clmulepi64_si128(r, k, 0x11));
}

// An aligned load, which faults on an address that is not a multiple of 16; the alignas(16) on the
// constant pairs provides that.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Load(const uint64_t* k) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(k));
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i LoadU(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The 128-bit tail of the folding: one accumulator over the remaining whole blocks.
__attribute__((target("pclmul,sse4.1"))) size_t FinishBlocks(const CCrcFoldConstants& k, __m128i r, const uint8_t* p,
                                                            size_t n, unsigned char out[16]) {
    const __m128i k128 = Load(k.k128);
    size_t done = 0;
    // done never exceeds n, so the unsigned difference cannot wrap. With fewer than 16 bytes left
    // the loop is skipped and r is stored as it came.
    while (n - done >= 16) {
        r = _mm_xor_si128(Fold(r, k128), LoadU(p + done));
        done += 16;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), r);
    return done;
}

// Four 128-bit accumulators of consecutive blocks folded into one (a0 moves
// by 384 bits, a1 by 256, a2 by 128), then the remaining whole blocks.
__attribute__((target("pclmul,sse4.1"))) size_t FinishFour(const CCrcFoldConstants& k, __m128i a0, __m128i a1,
                                                          __m128i a2, __m128i a3, const uint8_t* p, size_t n,
                                                          unsigned char out[16]) {
    // a3 is the latest block and stays where it is; the others are moved onto its position. a0
    // lies three blocks earlier, 3 x 128 = 384 bits.
    const __m128i r = _mm_xor_si128(_mm_xor_si128(Fold(a0, Load(k.k384)), Fold(a1, Load(k.k256))),
                                    _mm_xor_si128(Fold(a2, Load(k.k128)), a3));
    return FinishBlocks(k, r, p, n, out);
}

// Four 128-bit accumulators over 64-byte strides.
__attribute__((target("pclmul,sse4.1"))) size_t Fold128(const CCrcFoldConstants& k, uint64_t first, const uint8_t* p,
                                                       size_t n, unsigned char out[16]) {
    // Only the low 8 bytes of the first block take the register, since the cvtsi64 load clears the
    // upper half. The four loads here read 64 bytes unconditionally, so n must be at least 64, and
    // a smaller n would also wrap n - done below. With n = 100 the loop does not run, FinishFour
    // folds two more blocks, and 96 is returned, leaving 4 bytes to the caller.
    __m128i a0 = _mm_xor_si128(LoadU(p), _mm_cvtsi64_si128(static_cast<long long>(first)));
    __m128i a1 = LoadU(p + 16), a2 = LoadU(p + 32), a3 = LoadU(p + 48);
    size_t done = 64;
    const __m128i k512 = Load(k.k512);
    while (n - done >= 64) {
        const uint8_t* q = p + done;
        // Each accumulator meets the block 64 bytes after its previous one, so all four use the
        // 512-bit constant and none waits for another within a pass.
        a0 = _mm_xor_si128(Fold(a0, k512), LoadU(q));
        a1 = _mm_xor_si128(Fold(a1, k512), LoadU(q + 16));
        a2 = _mm_xor_si128(Fold(a2, k512), LoadU(q + 32));
        a3 = _mm_xor_si128(Fold(a3, k512), LoadU(q + 48));
        done += 64;
    }
    return done + FinishFour(k, a0, a1, a2, a3, p + done, n - done, out);
}

#define ZR_FOLD512_TARGET __attribute__((target("avx512f,avx512vl,avx512bw,vpclmulqdq,pclmul,sse4.1")))

// Does the work of Fold in four separate 128-bit lanes; no bits cross between lanes, so k must
// hold the same pair in each of them.
ZR_FOLD512_TARGET inline __m512i Fold512(__m512i r, __m512i k) {
    return _mm512_xor_si512(_mm512_clmulepi64_epi128(r, k, 0x00), _mm512_clmulepi64_epi128(r, k, 0x11));
}

ZR_FOLD512_TARGET inline __m512i Broadcast(const uint64_t* k) {
    // The arguments run from the highest element to the lowest, so k[0] ends up in the low half of
    // each lane, where selector 0x00 expects it.
    return _mm512_set_epi64(static_cast<long long>(k[1]), static_cast<long long>(k[0]), static_cast<long long>(k[1]),
                            static_cast<long long>(k[0]), static_cast<long long>(k[1]), static_cast<long long>(k[0]),
                            static_cast<long long>(k[1]), static_cast<long long>(k[0]));
}

// Four 512-bit accumulators (sixteen 128-bit lanes) over 256-byte strides.
ZR_FOLD512_TARGET size_t Fold512Blocks(const CCrcFoldConstants& k, uint64_t first, const uint8_t* p, size_t n,
                                       unsigned char out[16]) {
    // The zero-extending conversion matters: a plain cast would leave the upper 384 bits undefined
    // and could corrupt the other three lanes. The opening loads read 256 bytes, so n must be at
    // least that.
    __m512i z0 = _mm512_xor_si512(_mm512_loadu_si512(p), _mm512_zextsi128_si512(_mm_cvtsi64_si128(static_cast<long long>(first))));
    __m512i z1 = _mm512_loadu_si512(p + 64), z2 = _mm512_loadu_si512(p + 128), z3 = _mm512_loadu_si512(p + 192);
    size_t done = 256;
    const __m512i k2048 = Broadcast(k.k2048);
    while (n - done >= 256) {
        const uint8_t* q = p + done;
        z0 = _mm512_xor_si512(Fold512(z0, k2048), _mm512_loadu_si512(q));
        z1 = _mm512_xor_si512(Fold512(z1, k2048), _mm512_loadu_si512(q + 64));
        z2 = _mm512_xor_si512(Fold512(z2, k2048), _mm512_loadu_si512(q + 128));
        z3 = _mm512_xor_si512(Fold512(z3, k2048), _mm512_loadu_si512(q + 192));
        done += 256;
    }
    // The four accumulators into one (each lane moves by 1536, 1024, 512 bits) ...
    const __m512i z = _mm512_ternarylogic_epi64(Fold512(z0, Broadcast(k.k1536)), Fold512(z1, Broadcast(k.k1024)),
                                                _mm512_xor_si512(Fold512(z2, Broadcast(k.k512)), z3), 0x96);
    // ... and its four lanes into one 128-bit value.
    alignas(64) unsigned char lanes[64];
    // Lane 0 holds the earliest bytes, so the lanes go to FinishFour in memory order as a0 to a3.
    // For n = 1000 the strides cover 768 bytes, FinishFour adds 14 blocks, and 992 is returned.
    _mm512_store_si512(lanes, z);
    return done + FinishFour(k, LoadU(lanes), LoadU(lanes + 16), LoadU(lanes + 32), LoadU(lanes + 48), p + done,
                             n - done, out);
}

}  // namespace
#endif

int CrcFoldLevel() {
#ifdef ZR_CRC_FOLD_X86
    // Initialised on the first call; C++ makes concurrent first callers wait for it, so all of
    // them see the same level.
    static const int level = [] {
        __builtin_cpu_init();
        if (!__builtin_cpu_supports("pclmul") || !__builtin_cpu_supports("sse4.1")) return 0;
        // Level 2 needs all four features, because the 512-bit functions are compiled for the
        // whole set and a missing one could raise an illegal instruction.
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
            __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("vpclmulqdq"))
            return 2;
        return 1;
    }();
    return level;
#else
    return 0;
#endif
}

size_t CrcFoldBlocks(const CCrcFoldConstants& k, int level, uint64_t first, const uint8_t* p, size_t n,
                     unsigned char out[16]) {
#ifdef ZR_CRC_FOLD_X86
    // Inputs under 256 bytes take the 128-bit path even at level 2. The level is not tested for 0
    // here, so callers must check it first: on x86-64 level 0 would still reach the PCLMULQDQ
    // code.
    if (level >= 2 && n >= 256) return Fold512Blocks(k, first, p, n, out);
    return Fold128(k, first, p, n, out);
#else
    (void)k, (void)level, (void)first, (void)p, (void)n, (void)out;
    // Zero bytes consumed and out left unwritten, so the caller must not reduce out in this case.
    return 0;
#endif
}
