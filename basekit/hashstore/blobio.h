// Little-endian writing into a CBuffer and bounded reading of stored forms.
// Internal to the serialize folder: every reader of bytes from outside checks
// each length against what is left before it touches the bytes.
#pragma once

#include <cstdint>
#include <cstring>

#include "basekit/buffers/buffer.h"

inline void BlobPutU32(CBuffer& out, uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    out.AppendBuffer(b, 4);
}

inline uint32_t BlobGetU32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Reads forward through n bytes; any read beyond the end fails and every
// later read fails too.
class CBlobReader {
public:
    CBlobReader(const unsigned char* p, uint32_t n) : m_p(p), m_n(n) {}
    bool U8(uint8_t& v) {
        if (!Need(1)) return false;
        v = m_p[m_pos++];
        return true;
    }
    bool U32(uint32_t& v) {
        if (!Need(4)) return false;
        v = BlobGetU32(m_p + m_pos);
        m_pos += 4;
        return true;
    }
    bool Bytes(const unsigned char*& q, uint32_t len) {
        if (!Need(len)) return false;
        q = m_p + m_pos;
        m_pos += len;
        return true;
    }
    uint32_t Left() const { return m_ok ? m_n - m_pos : 0; }
    bool AtEnd() const { return m_ok && m_pos == m_n; }

private:
    bool Need(uint32_t len) {
        if (!m_ok || len > m_n - m_pos) m_ok = false;
        return m_ok;
    }
    const unsigned char* m_p;
    uint32_t m_n;
    uint32_t m_pos = 0;
    bool m_ok = true;
};
