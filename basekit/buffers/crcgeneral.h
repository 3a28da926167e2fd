// CCRC_Soft_General: a CRC of any width (1 to 64 bits) and polynomial, for
// the framing checks of serial protocols.
//
// Parameters: the polynomial in its normal (MSB-first) form, the width in
// bits, the memory mode, the initial register value and the final XOR.
//   - mode 0, reflected: the polynomial is bit-reversed over the width, the
//     register shifts right and input bytes are fed least significant bit
//     first; the result is not reflected again (the usual model's
//     refin = refout = true).
//   - any other mode, normal: the register shifts left, bytes are fed most
//     significant bit first (refin = refout = false).
// The register starts at the initial value exactly as given. The result is
// the register XOR the final XOR, masked to the width.
//
// Use: construct (or Init), Cal over the bytes (any number of calls), then
// GetResult; Reset starts a new message with the same parameters.
// Thread safety: none; one object per thread.
#pragma once

#include <cstdint>

class CCRC_Soft_General {
public:
    // Parameters as in Init.
    CCRC_Soft_General(uint64_t nPoly, int nWidth, int nMode, uint64_t nInit, uint64_t nFinalXor);
    // A CRC-32C (reflected 0x1EDC6F41, initial 0, no final XOR) until Init is called.
    CCRC_Soft_General();
    ~CCRC_Soft_General() {}

    // Sets the parameters and resets the register. Requires 1 <= nWidth <= 64 (report).
    void Init(uint64_t nPoly, int nWidth, int nMode, uint64_t nInit, uint64_t nFinalXor);
    // Restarts from the initial value.
    void Reset();
    // Feeds n bytes at p (n <= 0 feeds nothing; p may be null only then).
    void Cal(const void* p, int n);
    // The CRC of the bytes fed since the last reset; also stored in out.
    uint64_t GetResult(uint64_t& out) const;
    unsigned int GetResult(unsigned int& out) const;
    uint64_t GetResult() const;

private:
    uint64_t m_nPoly;      // reflected over the width in mode 0, else as given
    uint64_t m_nMask;      // the width's bits
    uint64_t m_nInit;
    uint64_t m_nFinalXor;
    uint64_t m_nReg;       // the register
    int m_nWidth;
    int m_nMode;
    uint64_t m_Table[256];  // byte step (reflected, or normal for widths of 8 and more)
};
