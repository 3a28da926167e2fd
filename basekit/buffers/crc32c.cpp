// CRC-32C register update: table and SSE4.2 forms (see crc32c.h).
#include "basekit/buffers/crc32c.h"

#include <cstring>

#include "basekit/buffers/crcslice8.h"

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

// Every table of the class is the same (one polynomial): the eight-byte
// tables are built once for the process.
uint32_t UpdateWithTable(const uint32_t* table, uint32_t crc, const void* pData, int n) {
    static const CCrcSlice8<uint32_t> slices(table);
    return slices.Update(crc, pData, n);
}

#ifdef ZR_CRC32C_X86
__attribute__((target("sse4.2"))) uint32_t UpdateWithInstruction(uint32_t crc, const void* pData, int n) {
    if (n <= 0) return crc;
    const uint8_t* p = static_cast<const uint8_t*>(pData);
    size_t left = static_cast<size_t>(n);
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
    return UpdateWithInstruction(crc, pData, n);
#else
    return UpdateTable(crc, pData, n);
#endif
}

unsigned int CCrc32_X86::UpdateTable(unsigned int crc, const void* pData, int n) {
    return UpdateWithTable(SharedTable(), crc, pData, n);
}
