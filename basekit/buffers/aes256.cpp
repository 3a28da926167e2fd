/*
 * Implements AES-256 and SHA-256 and combines them into enciphered blocks that carry a checked
 * header. A key enters through InitKey directly or through Gen_Key, which hashes arbitrary bytes
 * down to 32, and the resulting schedule is shared by both block directions. Encrypt builds a
 * header, enciphers it as one block and uses that result as the starting counter for the body;
 * Decrypt reverses the header first and rejects the block before or after the body, depending on
 * which check fails. Encrypt2 and Decrypt2 add CBuffer sizing around those two. A key must be set
 * before anything is enciphered or deciphered.
 */
#include "basekit/buffers/aes256.h"

#include <sys/random.h>

#include <atomic>
#include <climits>
#include <cstring>

#include "basekit/buffers/buffer.h"
#include "basekit/buffers/crc32c.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/wprintf.h"

namespace {

const uint8_t kSbox[256] = {
    0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76, 0xca, 0x82, 0xc9,
    0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0, 0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f,
    0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15, 0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07,
    0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75, 0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6, 0xb3,
    0x29, 0xe3, 0x2f, 0x84, 0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb, 0xbe, 0x39, 0x4a, 0x4c, 0x58,
    0xcf, 0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8, 0x51, 0xa3,
    0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2, 0xcd, 0x0c, 0x13, 0xec, 0x5f,
    0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73, 0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88,
    0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb, 0xe0, 0x32, 0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac,
    0x62, 0x91, 0x95, 0xe4, 0x79, 0xe7, 0xc8, 0x37, 0x6d, 0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a,
    0xae, 0x08, 0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a, 0x70,
    0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e, 0xe1, 0xf8, 0x98, 0x11,
    0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf, 0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42,
    0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16};

struct InverseSbox {
    uint8_t t[256];
    // Inverts kSbox by swapping index and value: kSbox[0] is 0x63, so t[0x63] becomes 0. The table
    // is a permutation, so no entry of t stays unset.
    InverseSbox() {
        for (int i = 0; i < 256; ++i) t[kSbox[i]] = static_cast<uint8_t>(i);
    }
};
const InverseSbox kInvSbox;

// Doubles x in the AES field: a bit shifted out of the top is folded back as 0x1b, so 0x80 gives
// 0x1b while 0x57 simply gives 0xae.
inline uint8_t XTime(uint8_t x) { return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1b : 0)); }

// Shift-and-add multiplication in the same field, where adding is XOR. For y = 9 (binary 1001) the
// result is x XOR x doubled three times.
inline uint8_t Mul(uint8_t x, uint8_t y) {
    uint8_t r = 0;
    while (y) {
        if (y & 1) r ^= x;
        x = XTime(x);
        y >>= 1;
    }
    return r;
}

// Fourteen rounds plus the initial key addition use 15 round keys, which is exactly the 240 bytes
// of m_gRoundKey.
constexpr int kRounds = 14;

void AddRoundKey(uint8_t s[16], const uint8_t* rk) {
    for (int i = 0; i < 16; ++i) s[i] ^= rk[i];
}

// The state is column-major as the standard lays it out: s[4c + r].
void ShiftRows(uint8_t s[16]) {
    // A separate copy is needed because cells are read after their place has been refilled: t[1]
    // takes s[5], and later t[13] takes s[1].
    uint8_t t[16];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) t[4 * c + r] = s[4 * ((c + r) % 4) + r];
    std::memcpy(s, t, 16);
}

// Uses the index pairs of ShiftRows with source and target exchanged, so s[1] goes back to t[5].
void InvShiftRows(uint8_t s[16]) {
    uint8_t t[16];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) t[4 * ((c + r) % 4) + r] = s[4 * c + r];
    std::memcpy(s, t, 16);
}

void MixColumns(uint8_t s[16]) {
    for (int c = 0; c < 4; ++c) {
        uint8_t* p = s + 4 * c;
        // All four bytes are saved first, since p[3] still needs the old a0 after p[0] has
        // changed.
        const uint8_t a0 = p[0], a1 = p[1], a2 = p[2], a3 = p[3];
        const uint8_t all = a0 ^ a1 ^ a2 ^ a3;
        // Expands to 2*a0 ^ 3*a1 ^ a2 ^ a3: the a0 already in p[0] cancels the one in all, and
        // XTime supplies the doubled pair.
        p[0] ^= all ^ XTime(a0 ^ a1);
        p[1] ^= all ^ XTime(a1 ^ a2);
        p[2] ^= all ^ XTime(a2 ^ a3);
        p[3] ^= all ^ XTime(a3 ^ a0);
    }
}

void InvMixColumns(uint8_t s[16]) {
    for (int c = 0; c < 4; ++c) {
        uint8_t* p = s + 4 * c;
        const uint8_t a0 = p[0], a1 = p[1], a2 = p[2], a3 = p[3];
        // The factors 14, 11, 13, 9 rotate one place per row and form the inverse of the
        // MixColumns matrix; changing one breaks deciphering.
        p[0] = Mul(a0, 14) ^ Mul(a1, 11) ^ Mul(a2, 13) ^ Mul(a3, 9);
        p[1] = Mul(a0, 9) ^ Mul(a1, 14) ^ Mul(a2, 11) ^ Mul(a3, 13);
        p[2] = Mul(a0, 13) ^ Mul(a1, 9) ^ Mul(a2, 14) ^ Mul(a3, 11);
        p[3] = Mul(a0, 11) ^ Mul(a1, 13) ^ Mul(a2, 9) ^ Mul(a3, 14);
    }
}

// Writes the low byte first whatever the host byte order, so 0x01020304 is stored as 04 03 02 01.
// GetU32 must mirror this.
inline void PutU32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

inline uint32_t GetU32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint32_t Crc32c(const void* p, size_t n) {
    static const CCrc32_X86 crc;
    // The narrowing to int loses nothing, because both callers pass lengths that came from a
    // non-negative int.
    return crc.UpdateCrc32Val(0, p, static_cast<int>(n));
}

// The header's varying word: random, so that two blocks of the same text and
// key never share a counter block.
uint32_t RandomWord() {
    uint32_t w = 0;
    // Only a full four-byte read counts; an error or a short read goes on to the counter below.
    if (getrandom(&w, sizeof w, 0) == static_cast<ssize_t>(sizeof w)) return w;
    static std::atomic<uint32_t> fallback{0x9E3779B9u};
    return fallback.fetch_add(0x9E3779B9u) ^ static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&w));
}

// ---- SHA-256 ----
const uint32_t kSha[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5, 0xd807aa98,
    0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786,
    0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8,
    0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13,
    0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819,
    0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a,
    0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
    0xc67178f2};

// n must be 1 to 31, as a shift by 32 is undefined for a 32-bit value.
inline uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Mixes one 64-byte block into the running state h. Blocks must arrive in message order, since
// each result feeds the next.
void ShaBlock(uint32_t h[8], const unsigned char* b) {
    uint32_t w[64];
    // SHA-256 reads its words big-endian, the opposite of PutU32 and GetU32.
    for (int i = 0; i < 16; ++i)
        w[i] = static_cast<uint32_t>(b[4 * i]) << 24 | static_cast<uint32_t>(b[4 * i + 1]) << 16 |
               static_cast<uint32_t>(b[4 * i + 2]) << 8 | b[4 * i + 3];
    for (int i = 16; i < 64; ++i) {
        const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], bb = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
        const uint32_t t1 = hh + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kSha[i] + w[i];
        const uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & bb) ^ (a & c) ^ (bb & c));
        // The working variables move down one place starting from the last, so each one is copied
        // before it is overwritten.
        hh = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = bb;
        bb = a;
        a = t1 + t2;
    }
    h[0] += a;
    h[1] += bb;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += hh;
}

}  // namespace

void ZR_Sha256(const void* data, size_t n, unsigned char digest[32]) {
    CSha256 sha;
    sha.Update(data, n);
    sha.Final(digest);
}

CSha256::CSha256() {
    // These are the fixed SHA-256 starting values; the two byte counters start at 0 through their
    // member initialisers.
    static const uint32_t kStart[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::memcpy(m_h, kStart, sizeof m_h);
}

void CSha256::Update(const void* data, size_t n) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    m_nTotal += n;
    // Tops up a pending partial block first. With 10 bytes pending and 70 given, 54 complete the
    // block and the other 16 become the new remainder.
    if (m_nBlock) {
        const size_t take = n < 64 - m_nBlock ? n : 64 - m_nBlock;
        std::memcpy(m_gBlock + m_nBlock, p, take);
        m_nBlock += take;
        p += take;
        n -= take;
        if (m_nBlock < 64) return;
        ShaBlock(m_h, m_gBlock);
        m_nBlock = 0;
    }
    // Whole blocks are hashed straight from the caller's memory, leaving n below 64, so the
    // remainder fits m_gBlock.
    for (; n >= 64; p += 64, n -= 64) ShaBlock(m_h, p);
    if (n) std::memcpy(m_gBlock, p, n);
    m_nBlock = n;
}

void CSha256::Final(unsigned char digest[32]) {
    unsigned char tail[128] = {};
    if (m_nBlock) std::memcpy(tail, m_gBlock, m_nBlock);
    tail[m_nBlock] = 0x80;
    // The 0x80 marker and the 8-byte length need 9 bytes: 55 pending bytes still fit one block,
    // while 56 need a second.
    const size_t total = m_nBlock + 9 <= 64 ? 64 : 128;
    const uint64_t bits = m_nTotal * 8;
    // The message length in bits goes big-endian into the last eight bytes of the padding.
    for (int i = 0; i < 8; ++i) tail[total - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
    ShaBlock(m_h, tail);
    if (total == 128) ShaBlock(m_h, tail + 64);
    for (int i = 0; i < 8; ++i) {
        digest[4 * i] = static_cast<unsigned char>(m_h[i] >> 24);
        digest[4 * i + 1] = static_cast<unsigned char>(m_h[i] >> 16);
        digest[4 * i + 2] = static_cast<unsigned char>(m_h[i] >> 8);
        digest[4 * i + 3] = static_cast<unsigned char>(m_h[i]);
    }
}

CAES256::CAES256() { std::memset(m_gRoundKey, 0, sizeof m_gRoundKey); }

CAES256::~CAES256() {
    // Do not leave the key schedule behind in freed memory.
    volatile uint8_t* p = m_gRoundKey;
    // Writing through a volatile pointer keeps the compiler from dropping these stores as dead.
    for (size_t i = 0; i < sizeof m_gRoundKey; ++i) p[i] = 0;
}

void CAES256::InitKey(const unsigned char* key) {
    MY_ASSERT(key != nullptr, "CAES256::InitKey: no key");
    std::memcpy(m_gRoundKey, key, 32);
    uint8_t rcon = 1;
    // i counts 4-byte words: the key itself is words 0 to 7, and words 8 to 59 are derived from
    // earlier ones.
    for (int i = 8; i < 60; ++i) {
        uint8_t t[4];
        std::memcpy(t, m_gRoundKey + 4 * (i - 1), 4);
        if (i % 8 == 0) {
            // t[0] is overwritten before t[3] needs its old value, so it is saved for the
            // rotation.
            const uint8_t first = t[0];
            t[0] = static_cast<uint8_t>(kSbox[t[1]] ^ rcon);
            t[1] = kSbox[t[2]];
            t[2] = kSbox[t[3]];
            t[3] = kSbox[first];
            // Used for i = 8, 16 up to 56, so the constant runs from 1 to 0x40.
            rcon = XTime(rcon);
        } else if (i % 8 == 4) {
            // A 256-bit key has this extra substitution halfway through each group of eight words,
            // without rotation or constant.
            for (uint8_t& b : t) b = kSbox[b];
        }
        for (int j = 0; j < 4; ++j) m_gRoundKey[4 * i + j] = m_gRoundKey[4 * (i - 8) + j] ^ t[j];
    }
    m_bKey = 1;
}

void CAES256::EncryptBlock(const unsigned char in[16], unsigned char out[16]) const {
    MY_ASSERT(m_bKey, "CAES256: no key set");
    uint8_t s[16];
    // Working on a local copy lets in and out be the same block.
    std::memcpy(s, in, 16);
    AddRoundKey(s, m_gRoundKey);
    for (int round = 1; round <= kRounds; ++round) {
        for (uint8_t& b : s) b = kSbox[b];
        ShiftRows(s);
        // The last round has no column mixing, and DecryptBlock relies on that.
        if (round != kRounds) MixColumns(s);
        AddRoundKey(s, m_gRoundKey + 16 * round);
    }
    std::memcpy(out, s, 16);
}

void CAES256::DecryptBlock(const unsigned char in[16], unsigned char out[16]) const {
    MY_ASSERT(m_bKey, "CAES256: no key set");
    uint8_t s[16];
    std::memcpy(s, in, 16);
    AddRoundKey(s, m_gRoundKey + 16 * kRounds);
    for (int round = kRounds - 1; round >= 0; --round) {
        // Each pass undoes the shift and substitution of round + 1, then the key and mixing of
        // this round. Round 0 was only a key addition, so it has no mixing to undo.
        InvShiftRows(s);
        for (uint8_t& b : s) b = kInvSbox.t[b];
        AddRoundKey(s, m_gRoundKey + 16 * round);
        if (round != 0) InvMixColumns(s);
    }
    std::memcpy(out, s, 16);
}

CAES256Ext::CAES256Ext() = default;
CAES256Ext::~CAES256Ext() = default;

// XOR with the same stream undoes itself, so Encrypt and Decrypt share this method. For n = 20 the
// second pass uses only 4 stream bytes. A carry stops at counter[8], leaving the upper half fixed.
void CAES256Ext::CounterMode(const unsigned char counter0[16], unsigned char* data, size_t n) const {
    unsigned char counter[16], stream[16];
    std::memcpy(counter, counter0, 16);
    for (size_t done = 0; done < n; done += 16) {
        EncryptBlock(counter, stream);
        const size_t k = n - done < 16 ? n - done : 16;
        for (size_t i = 0; i < k; ++i) data[done + i] ^= stream[i];
        // Count up the low 64 bits, big-endian, as counter mode usually does.
        for (int i = 15; i >= 8; --i)
            if (++counter[i] != 0) break;
    }
}

int CAES256Ext::Encrypt(const void* in, int inLen, void* out, int outLen) {
    // The upper limit keeps inLen + 16 within int.
    MY_ASSERT(inLen >= 0 && inLen <= INT_MAX - 16, AFormat("CAES256Ext::Encrypt: bad length %d", inLen).c_str());
    const int total = inLen + 16;
    if (!out || outLen < total) return total;
    MY_ASSERT(in != nullptr || inLen == 0);
    unsigned char header[16];
    PutU32(header, static_cast<uint32_t>(inLen));
    PutU32(header + 4, static_cast<uint32_t>(inLen));
    // Must be taken while the plain bytes are intact, because the steps below may overwrite them
    // when the buffers overlap.
    PutU32(header + 8, inLen ? Crc32c(in, static_cast<size_t>(inLen)) : 0u);
    PutU32(header + 12, RandomWord());
    unsigned char* o = static_cast<unsigned char*>(out);
    // Move the plain bytes first: in and out may overlap (in-place use).
    if (inLen) std::memmove(o + 16, in, static_cast<size_t>(inLen));
    EncryptBlock(header, o);
    // Needs the enciphered header already at o, as that is its starting counter.
    CounterMode(o, o + 16, static_cast<size_t>(inLen));
    return total;
}

int CAES256Ext::Decrypt(const void* in, int inLen, void* out, int outLen) {
    MY_ASSERT(inLen >= 0, AFormat("CAES256Ext::Decrypt: bad length %d", inLen).c_str());
    // A block is input from outside (a file, a cache, a cell): a short one is
    // refused rather than treated as the program's own error.
    if (inLen < 16 || !in) return -1;
    unsigned char cipherHeader[16], header[16];
    std::memcpy(cipherHeader, in, 16);  // kept: out may overwrite in
    DecryptBlock(cipherHeader, header);
    const uint32_t len = GetU32(header);
    if (len != GetU32(header + 4)) return -1;
    // inLen is at least 16 here, so the subtraction cannot go negative; passing also proves that
    // len fits an int. Bytes after the body are ignored.
    if (len > static_cast<uint32_t>(inLen - 16)) return -1;  // never read past the block
    const int plain = static_cast<int>(len);
    // A size query ends before the checksum, so a length returned here vouches for the header
    // fields only.
    if (!out) return plain;
    // A too small buffer is a failure, not a length that looks like success.
    if (outLen < plain) return -1;
    unsigned char* o = static_cast<unsigned char*>(out);
    if (plain) std::memmove(o, static_cast<const unsigned char*>(in) + 16, len);
    CounterMode(cipherHeader, o, len);
    // The checksum covers plain bytes, so it can be tested only after out has been written; hence
    // the wipe on a mismatch.
    if ((plain ? Crc32c(o, len) : 0u) != GetU32(header + 8)) {
        std::memset(o, 0, len);
        return -1;
    }
    return plain;
}

void CAES256Ext::Gen_Key(const CBuffer& keyBytes) {
    unsigned char key[32];
    // Hashing gives exactly 32 bytes for key material of any length, including none.
    ZR_Sha256(keyBytes.GetBuffer(), static_cast<size_t>(keyBytes.GetLogicalBufferSize64()), key);
    InitKey(key);
    std::memset(key, 0, sizeof key);
}

void CAES256Ext::Encrypt2(const CBuffer& in, CBuffer& out) {
    const int n = in.GetLogicalBufferSize();
    if (&in != &out) {
        out.AllocateBuffer(static_cast<ULONGLONG>(n) + 16, 0);
        Encrypt(in.GetBuffer(), n, out.GetBuffer(), n + 16);
    } else {
        // Keeps the plain bytes while growing. The pointers are fetched afterwards, because
        // growing may move the storage.
        out.AllocateBuffer(static_cast<ULONGLONG>(n) + 16, 1);
        Encrypt(out.GetBuffer(), n, out.GetBuffer(), n + 16);
    }
}

int CAES256Ext::Decrypt2(const CBuffer& in, CBuffer& out) {
    const int n = in.GetLogicalBufferSize();
    // Learns the plain length without writing, so a bad header empties out before any space is
    // allocated.
    const int len = Decrypt(in.GetBuffer(), n, nullptr, 0);
    if (len < 0) {
        out.AllocateBuffer(0, 0);
        return 0;
    }
    if (&in == &out) {
        // Deciphers before shrinking, since the full block must stay readable until the body has
        // been moved down over the header.
        const int got = Decrypt(out.GetBuffer(), n, out.GetBuffer(), len);
        if (got != len) {
            out.AllocateBuffer(0, 0);
            return 0;
        }
        out.AllocateBuffer(static_cast<ULONGLONG>(len), 1);  // shrink the logical size
        return 1;
    }
    out.AllocateBuffer(static_cast<ULONGLONG>(len), 0);
    const int got = Decrypt(in.GetBuffer(), n, out.GetBuffer(), len);
    if (got != len) out.AllocateBuffer(0, 0);
    return got == len ? 1 : 0;
}
