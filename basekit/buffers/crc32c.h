// CRC-32C (Castagnoli) checksums: the key of stored tables, records,
// enciphered blocks and wide strings.
//
// Both classes compute the raw register update of the bit-reflected CRC-32C
// (polynomial 0x1EDC6F41, reflected 0x82F63B78): for each byte b the register
// r becomes (r >> 8) ^ table[(r ^ b) & 0xFF]. No inversion is applied before
// or after, so a register started at 0 stays 0 over zero bytes, and feeding
// pieces one after the other (each call starting from the previous result)
// equals one pass over their concatenation. The standard CRC-32C value is
// ~Update(0xFFFFFFFF, ...).
//
// Use CCrc32_X86 everywhere: it takes the processor's CRC32 instruction
// (SSE4.2) when present, with carry-less-multiply folding of long inputs
// where the processor has it, and a table otherwise, with identical results.
// CCrc32_SoftWare_Reserve is the table-only form.
//
// Thread safety: the objects are immutable after construction; any number of
// threads may use one object.
#pragma once

#include <cstdint>

// Table-driven CRC-32C; the object holds its 256-entry table.
class CCrc32_SoftWare_Reserve {
public:
    // Builds the table of the reflected polynomial 0x82F63B78.
    CCrc32_SoftWare_Reserve();
    ~CCrc32_SoftWare_Reserve() {}

    // Returns the register after feeding nLength bytes at pData, starting from nStart.
    // nLength <= 0 returns nStart; pData may be null only when nLength <= 0.
    unsigned int UpdateCrc32Val(unsigned int nStart, const void* pData, int nLength) const;

    const uint32_t* GetTable() const { return m_Table; }

private:
    uint32_t m_Table[256];
};

// CRC-32C through the processor's instruction when available, else a table.
class CCrc32_X86 {
public:
    // Chooses the implementation once (the processor's SSE4.2 support).
    CCrc32_X86();
    ~CCrc32_X86();
    CCrc32_X86(const CCrc32_X86&) = delete;
    CCrc32_X86& operator=(const CCrc32_X86&) = delete;

    // Returns the register after feeding n bytes at pData, starting from crc.
    // n <= 0 returns crc; pData may be null only when n <= 0.
    unsigned int UpdateCrc32Val(unsigned int crc, const void* pData, int n) const {
        return m_pfnUpdate(crc, pData, n);
    }
    // 1 when this object uses the processor's instruction.
    int UsesHardware() const;

    // The two implementations, for tests and benchmarks. UpdateHardware requires
    // HardwareAvailable().
    static int HardwareAvailable();
    static unsigned int UpdateHardware(unsigned int crc, const void* pData, int n);
    // The carry-less-multiply folding the processor offers with the
    // instruction: 0 none, 1 128-bit (PCLMULQDQ), 2 512-bit (VPCLMULQDQ,
    // AVX-512). UpdateHardware uses the highest.
    static int FoldLevel();
    // UpdateHardware with folding up to level (0: the instruction's chains
    // only); a level above FoldLevel() is lowered to it. Requires
    // HardwareAvailable().
    static unsigned int UpdateHardwareAtLevel(int level, unsigned int crc, const void* pData, int n);
    static unsigned int UpdateTable(unsigned int crc, const void* pData, int n);

private:
    unsigned int (*m_pfnUpdate)(unsigned int, const void*, int);
};
