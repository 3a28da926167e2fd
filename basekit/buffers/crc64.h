// CRC-64 of the system's stored keys (the table serializer finds its rows by
// the CRC-64 of their key text).
//
// The register update is the reflected one, r = (r >> 8) ^ table[(r ^ b) & 0xFF],
// with no final XOR, over a table built from P = 0x42F0E1EBA9EA3693 (the bits
// of 0xC96C5795D7870F42 reversed) in the reflected step. This is deliberately
// not CRC-64/XZ: the values are stored keys, so the table must stay as it is.
//
// Thread safety: immutable after construction.
#pragma once

#include <cstdint>

class CCrc64_SoftWare_Reserve {
public:
    // Builds the 256-entry table (see above).
    CCrc64_SoftWare_Reserve();
    ~CCrc64_SoftWare_Reserve() {}

    // Returns the register after feeding n bytes at pData, starting from crc.
    // n <= 0 returns crc; pData may be null only when n <= 0.
    // From 64 bytes on, where the processor has carry-less multiplies, the
    // whole 16-byte blocks are folded with them (identical values).
    uint64_t UpdateCrcVal(uint64_t crc, const void* pData, int n) const;
    // UpdateCrcVal with folding up to level (0: the table only; 1: 128-bit,
    // 2: 512-bit registers), lowered to what the processor has (FoldLevel()).
    uint64_t UpdateAtLevel(int level, uint64_t crc, const void* pData, int n) const;
    static int FoldLevel();

    const uint64_t* GetTable() const { return m_Table; }

    // The process-wide instance, built on first use.
    static const CCrc64_SoftWare_Reserve& Shared();

private:
    uint64_t m_Table[256];
};
