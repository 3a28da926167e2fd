// AES-256 encipherment: the block cipher (CAES256) and enciphered blocks with
// a checked header (CAES256Ext).
//
// Use CAES256Ext to keep bytes unreadable without the key and to detect a
// wrong key or a damaged block. Keys never live in the program: they come from
// the caller (raw 32 bytes, or Gen_Key over any bytes: SHA-256).
//
// Enciphered block (the same bytes in files, caches and cells; see
// docs/arch/buffers.md, "Enciphered block"):
//   bytes 0..15   header, enciphered as one AES block:
//                 {u32 plain length, u32 plain length, u32 CRC-32C of the plain
//                  bytes (register from 0), u32 random word}, little-endian;
//   bytes 16..    body: the plain bytes in counter mode; the 128-bit counter
//                 block starts at the enciphered header (a fresh, random value
//                 per block) and its low 64 bits count up per 16 bytes.
// A block read from outside is checked before anything is written: a short
// block, differing length fields or a length beyond the block are refused.
//
// Thread safety: none per object; distinct objects are independent.
#pragma once

#include <cstddef>
#include <cstdint>

template <typename T>
class CMyArray;
class CBuffer;

class CAES256 {
public:
    CAES256();
    virtual ~CAES256();
    // Sets the 32 bytes at key as the AES-256 key (the key schedule is built
    // at once). Requires key != null.
    void InitKey(const unsigned char* key);
    // Enciphers / deciphers one 16-byte block (in and out may be the same).
    // Requires a key.
    void EncryptBlock(const unsigned char in[16], unsigned char out[16]) const;
    void DecryptBlock(const unsigned char in[16], unsigned char out[16]) const;
    // 1 once InitKey was called.
    int HasKey() const { return m_bKey; }

protected:
    uint8_t m_gRoundKey[240];  // 15 round keys of 16 bytes
    int m_bKey = 0;
};

class CAES256Ext : public CAES256 {
public:
    CAES256Ext();
    ~CAES256Ext() override;

    // Enciphers inLen bytes; returns inLen + 16, the size of the block. Writes
    // only when out is given with outLen >= inLen + 16; in and out may overlap.
    // Requires inLen >= 0 and a key.
    int Encrypt(const void* in, int inLen, void* out, int outLen);
    // Deciphers a block of inLen bytes. Returns the plain length when out is
    // null (a size query); -1 when the block is refused: shorter than 16
    // bytes, differing length fields (wrong key or damaged header), a length
    // beyond the block, an out buffer smaller than the plain length, or a
    // CRC-32C mismatch (out is then zeroed). Otherwise writes the plain bytes
    // to out and returns their length. in and out may overlap.
    // Requires inLen >= 0 and a key.
    int Decrypt(const void* in, int inLen, void* out, int outLen);

    // Derives the key from any bytes (SHA-256 of the bytes) and sets it.
    // The CMyArray forms are defined beside the arrays
    // (basekit/containers/aes256_myarray.cpp).
    void Gen_Key(const CMyArray<char>& keyBytes);
    void Gen_Key(const CBuffer& keyBytes);
    // out := the block of in (16 bytes longer). in and out may be the same.
    void Encrypt2(const CMyArray<char>& in, CMyArray<char>& out);
    void Encrypt2(const CBuffer& in, CBuffer& out);
    // out := the plain bytes of block in and 1; 0 with out empty when the block
    // is refused (see Decrypt). in and out may be the same.
    int Decrypt2(const CMyArray<char>& in, CMyArray<char>& out);
    int Decrypt2(const CBuffer& in, CBuffer& out);

private:
    // XORs n bytes at data with the key stream of counter block counter0.
    void CounterMode(const unsigned char counter0[16], unsigned char* data, size_t n) const;
};

// SHA-256 of n bytes at data into digest (32 bytes).
void ZR_Sha256(const void* data, size_t n, unsigned char digest[32]);

// SHA-256 of bytes given in pieces (a file read in chunks): Update with each
// piece in order, then Final; the digest equals ZR_Sha256 of all the pieces
// joined. Final ends the use of the object.
class CSha256 {
public:
    CSha256();
    void Update(const void* data, size_t n);
    void Final(unsigned char digest[32]);

private:
    uint32_t m_h[8];
    unsigned char m_gBlock[64];  // bytes of the block not yet complete
    size_t m_nBlock = 0;         // how many of them
    uint64_t m_nTotal = 0;       // bytes given so far
};
