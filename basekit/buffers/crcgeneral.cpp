// Parametrised CRC (see crcgeneral.h).
#include "basekit/buffers/crcgeneral.h"

#include "basekit/hooks/vcdumpmessage.h"

namespace {

// Reverses only the low width bits, unlike CrcReverseBits64: 110 over three bits gives 011, and
// 0x1EDC6F41 over 32 gives 0x82F63B78.
uint64_t Reflect(uint64_t v, int width) {
    uint64_t r = 0;
    for (int i = 0; i < width; ++i) {
        r = (r << 1) | (v & 1);
        v >>= 1;
    }
    return r;
}

uint64_t WidthMask(int width) { return width >= 64 ? ~0ull : ((1ull << width) - 1); }

}  // namespace

CCRC_Soft_General::CCRC_Soft_General(uint64_t nPoly, int nWidth, int nMode, uint64_t nInit, uint64_t nFinalXor) {
    Init(nPoly, nWidth, nMode, nInit, nFinalXor);
}

CCRC_Soft_General::CCRC_Soft_General() { Init(0x1EDC6F41u, 32, 0, 0, 0); }

void CCRC_Soft_General::Init(uint64_t nPoly, int nWidth, int nMode, uint64_t nInit, uint64_t nFinalXor) {
    MY_ASSERT(nWidth >= 1 && nWidth <= 64);
    m_nWidth = nWidth;
    m_nMode = nMode;
    m_nMask = WidthMask(nWidth);
    m_nInit = nInit & m_nMask;
    // Kept unmasked, since GetResult masks after the XOR.
    m_nFinalXor = nFinalXor;
    m_nPoly = nMode == 0 ? Reflect(nPoly & m_nMask, nWidth) : (nPoly & m_nMask);
    for (uint64_t i = 0; i < 256; ++i) {
        uint64_t x;
        if (nMode == 0) {
            x = i;
            for (int k = 0; k < 8; ++k) x = (x & 1) ? (m_nPoly ^ (x >> 1)) : (x >> 1);
        } else if (nWidth >= 8) {
            const uint64_t top = 1ull << (nWidth - 1);
            // Puts the byte at the top of the register, where the left-shifting update takes bits
            // out. At width 8 the shift is 0.
            x = i << (nWidth - 8);
            for (int k = 0; k < 8; ++k) x = ((x & top) ? ((x << 1) ^ m_nPoly) : (x << 1)) & m_nMask;
        } else {
            x = 0;  // widths below 8 in normal mode go bit by bit (see Cal)
        }
        m_Table[i] = x;
    }
    Reset();
}

void CCRC_Soft_General::Reset() { m_nReg = m_nInit; }

void CCRC_Soft_General::Cal(const void* p, int n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    uint64_t r = m_nReg;
    // The mode 0 table step also serves widths below 8: the register then lies entirely inside the
    // index byte and r >> 8 is 0.
    if (m_nMode == 0) {
        for (int i = 0; i < n; ++i) r = (r >> 8) ^ m_Table[(r ^ b[i]) & 0xFF];
    } else if (m_nWidth >= 8) {
        const int shift = m_nWidth - 8;
        // The register is kept masked, so r >> shift is at most 0xFF. At width 8 the shifted
        // register is masked away and the table entry alone remains.
        for (int i = 0; i < n; ++i) r = ((r << 8) ^ m_Table[((r >> shift) ^ b[i]) & 0xFF]) & m_nMask;
    } else {
        const uint64_t top = 1ull << (m_nWidth - 1);
        for (int i = 0; i < n; ++i) {
            for (int k = 7; k >= 0; --k) {
                const bool bit = ((b[i] >> k) & 1) != 0;
                const bool msb = (r & top) != 0;
                r = (r << 1) & m_nMask;
                // The polynomial is applied when the incoming bit differs from the outgoing top
                // bit, which equals XORing the input into the top of the register first.
                if (bit != msb) r ^= m_nPoly;
            }
        }
    }
    // Storing the register back lets a message be split over several calls with the same result.
    m_nReg = r;
}

uint64_t CCRC_Soft_General::GetResult() const { return (m_nReg ^ m_nFinalXor) & m_nMask; }

uint64_t CCRC_Soft_General::GetResult(uint64_t& out) const {
    out = GetResult();
    return out;
}

unsigned int CCRC_Soft_General::GetResult(unsigned int& out) const {
    // Widths above 32 lose their upper bits here; the 64-bit overloads return them all.
    out = static_cast<unsigned int>(GetResult());
    return out;
}
