// CRC-32C register update: table and SSE4.2 forms (see crc32c.h).
#include "basekit/buffers/crc32c.h"

#include <cstring>

#include "basekit/buffers/crcfold.h"
#include "basekit/buffers/crcslice.h"

#if defined(__x86_64__) || defined(__i386__)
#include <nmmintrin.h>
#define ZR_CRC32C_X86 1
#endif

namespace {

constexpr uint32_t kReflectedPoly = 0x82F63B78u;  // 0x1EDC6F41 with its 32 bits reversed

void BuildTable(uint32_t* table) {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t x = i;
        for (int k = 0; k < 8; ++k) x = (x & 1) ? (kReflectedPoly ^ (x >> 1)) : (x >> 1);
        table[i] = x;
    }
}

// The process-wide table of the fallback path, built once.
const uint32_t* SharedTable() {
    static const CCrc32_SoftWare_Reserve table;
    return table.GetTable();
}

// Every table of the class is the same (one polynomial): the sixteen-byte
// tables are built once for the process.
uint32_t UpdateWithTable(const uint32_t* table, uint32_t crc, const void* pData, int n) {
    static const CCrcSlice<uint32_t> slices(table);
    return slices.Update(crc, pData, n);
}

#ifdef ZR_CRC32C_X86
// One chain of the instruction over n bytes (the short inputs and the tails).
__attribute__((target("sse4.2"))) uint32_t UpdateOneStream(uint32_t crc, const uint8_t* p, size_t left) {
#ifdef __x86_64__
    uint64_t r = crc;
    while (left >= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);  // unaligned load
        r = _mm_crc32_u64(r, word);
        p += 8;
        left -= 8;
    }
    crc = static_cast<uint32_t>(r);
#endif
    while (left > 0) {
        crc = _mm_crc32_u8(crc, *p++);
        --left;
    }
    return crc;
}

#ifdef __x86_64__
// The register r after nBytes zero bytes (nBytes a multiple of 8).
__attribute__((target("sse4.2"))) uint32_t ThroughZeros(uint32_t r, size_t nBytes) {
    uint64_t x = r;
    for (size_t k = 0; k < nBytes; k += 8) x = _mm_crc32_u64(x, 0);
    return static_cast<uint32_t>(x);
}

// The register after nBytes zero bytes, as four byte tables: the update is
// linear, so shifting a register through zeros is the XOR of the shifts of its
// bytes. Built from the 32 shifted unit registers.
struct ZeroShift {
    uint32_t t[4][256];
    explicit ZeroShift(size_t nBytes) {
        uint32_t unit[32];
        for (int i = 0; i < 32; ++i) unit[i] = ThroughZeros(1u << i, nBytes);
        for (int k = 0; k < 4; ++k) {
            for (uint32_t b = 0; b < 256; ++b) {
                uint32_t v = 0;
                for (int i = 0; i < 8; ++i) {
                    if (b & (1u << i)) v ^= unit[8 * k + i];
                }
                t[k][b] = v;
            }
        }
    }
    uint32_t Apply(uint32_t r) const {
        return t[0][r & 0xFF] ^ t[1][(r >> 8) & 0xFF] ^ t[2][(r >> 16) & 0xFF] ^ t[3][r >> 24];
    }
};

// Three independent chains over three adjacent blocks of nBlock bytes each
// keep the instruction's pipeline full (one result per cycle against three
// cycles of latency); the second and third registers start at 0 and are folded
// in by shifting the earlier register through one block of zeros.
__attribute__((target("sse4.2"))) uint32_t UpdateThreeBlocks(uint32_t crc, const uint8_t*& p, size_t& left,
                                                             size_t nBlock, const ZeroShift& shift) {
    while (left >= 3 * nBlock) {
        uint64_t r0 = crc, r1 = 0, r2 = 0;
        const uint8_t* end = p + nBlock;
        do {
            uint64_t w0, w1, w2;
            std::memcpy(&w0, p, 8);
            std::memcpy(&w1, p + nBlock, 8);
            std::memcpy(&w2, p + 2 * nBlock, 8);
            r0 = _mm_crc32_u64(r0, w0);
            r1 = _mm_crc32_u64(r1, w1);
            r2 = _mm_crc32_u64(r2, w2);
            p += 8;
        } while (p < end);
        crc = shift.Apply(static_cast<uint32_t>(r0)) ^ static_cast<uint32_t>(r1);
        crc = shift.Apply(crc) ^ static_cast<uint32_t>(r2);
        p += 2 * nBlock;
        left -= 3 * nBlock;
    }
    return crc;
}

constexpr size_t kLongBlock = 8192;  // multiples of 8
constexpr size_t kShortBlock = 256;
#endif

// The instruction alone: one chain, or three interleaved chains from 768 bytes on.
__attribute__((target("sse4.2"))) uint32_t UpdateWithInstruction(uint32_t crc, const uint8_t* p, size_t left) {
#ifdef __x86_64__
    if (left >= 3 * kShortBlock) {
        static const ZeroShift longShift(kLongBlock);
        static const ZeroShift shortShift(kShortBlock);
        crc = UpdateThreeBlocks(crc, p, left, kLongBlock, longShift);
        crc = UpdateThreeBlocks(crc, p, left, kShortBlock, shortShift);
    }
#endif
    return UpdateOneStream(crc, p, left);
}

// From 64 bytes on with carry-less multiplies (level 1: 128-bit, 2: 512-bit
// registers) folding the whole 16-byte blocks into 16 bytes, which the
// instruction then reduces from register 0; the rest by the instruction.
__attribute__((target("sse4.2"))) uint32_t UpdateAtLevel(int level, uint32_t crc, const void* pData, int n) {
    if (n <= 0) return crc;
    const uint8_t* p = static_cast<const uint8_t*>(pData);
    size_t left = static_cast<size_t>(n);
    if (level > 0 && left >= 64) {
        static const CCrcFoldConstants constants(0x1EDC6F41u, 32);
        unsigned char r[16];
        const size_t done = CrcFoldBlocks(constants, level, crc, p, left, r);
        crc = UpdateOneStream(0, r, 16);
        p += done;
        left -= done;
        return UpdateOneStream(crc, p, left);
    }
    return UpdateWithInstruction(crc, p, left);
}
#endif

}  // namespace

CCrc32_SoftWare_Reserve::CCrc32_SoftWare_Reserve() { BuildTable(m_Table); }

unsigned int CCrc32_SoftWare_Reserve::UpdateCrc32Val(unsigned int nStart, const void* pData, int nLength) const {
    return UpdateWithTable(m_Table, nStart, pData, nLength);
}

CCrc32_X86::CCrc32_X86() : m_pfnUpdate(HardwareAvailable() ? &UpdateHardware : &UpdateTable) {}

CCrc32_X86::~CCrc32_X86() {}

int CCrc32_X86::UsesHardware() const { return m_pfnUpdate == &UpdateHardware ? 1 : 0; }

int CCrc32_X86::HardwareAvailable() {
#ifdef ZR_CRC32C_X86
    static const int available = __builtin_cpu_supports("sse4.2") ? 1 : 0;
    return available;
#else
    return 0;
#endif
}

unsigned int CCrc32_X86::UpdateHardware(unsigned int crc, const void* pData, int n) {
#ifdef ZR_CRC32C_X86
    return UpdateAtLevel(CrcFoldLevel(), crc, pData, n);
#else
    return UpdateTable(crc, pData, n);
#endif
}

int CCrc32_X86::FoldLevel() { return HardwareAvailable() ? CrcFoldLevel() : 0; }

unsigned int CCrc32_X86::UpdateHardwareAtLevel(int level, unsigned int crc, const void* pData, int n) {
#ifdef ZR_CRC32C_X86
    return UpdateAtLevel(level < FoldLevel() ? level : FoldLevel(), crc, pData, n);
#else
    (void)level;
    return UpdateTable(crc, pData, n);
#endif
}

unsigned int CCrc32_X86::UpdateTable(unsigned int crc, const void* pData, int n) {
    return UpdateWithTable(SharedTable(), crc, pData, n);
}
