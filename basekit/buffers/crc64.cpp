// CRC-64 table and register update (see crc64.h).
#include "basekit/buffers/crc64.h"

#include "basekit/buffers/crcfold.h"
#include "basekit/buffers/crcslice.h"

CCrc64_SoftWare_Reserve::CCrc64_SoftWare_Reserve() {
    const uint64_t poly = CrcReverseBits64(0xC96C5795D7870F42ull);  // 0x42F0E1EBA9EA3693
    for (uint64_t i = 0; i < 256; ++i) {
        uint64_t x = i;
        for (int k = 0; k < 8; ++k) x = (x & 1) ? (poly ^ (x >> 1)) : (x >> 1);
        m_Table[i] = x;
    }
}

uint64_t CCrc64_SoftWare_Reserve::UpdateCrcVal(uint64_t crc, const void* pData, int n) const {
    return UpdateAtLevel(CrcFoldLevel(), crc, pData, n);
}

int CCrc64_SoftWare_Reserve::FoldLevel() { return CrcFoldLevel(); }

uint64_t CCrc64_SoftWare_Reserve::UpdateAtLevel(int level, uint64_t crc, const void* pData, int n) const {
    // Every object's table is the same (one polynomial): the sixteen-byte
    // tables are built once for the process.
    static const CCrcSlice<uint64_t> slices(m_Table);
    if (level > CrcFoldLevel()) level = CrcFoldLevel();
    if (level > 0 && n >= 64) {
        // Carry-less-multiply folding of the whole 16-byte blocks into 16
        // bytes, which the table reduces from register 0; then the rest.
        static const CCrcFoldConstants constants(0xC96C5795D7870F42ull, 64);
        const uint8_t* p = static_cast<const uint8_t*>(pData);
        unsigned char r[16];
        const size_t done = CrcFoldBlocks(constants, level, crc, p, static_cast<size_t>(n), r);
        crc = slices.Update(0, r, 16);
        return slices.Update(crc, p + done, n - static_cast<int>(done));
    }
    return slices.Update(crc, pData, n);
}

const CCrc64_SoftWare_Reserve& CCrc64_SoftWare_Reserve::Shared() {
    static const CCrc64_SoftWare_Reserve instance;
    return instance;
}
