#include "drawconv/plt/hpglcmddecoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "basekit/system/debugcheck.h"
#include "basekit/system/tracewait.h"

namespace {

constexpr unsigned char kEsc = 0x1B;
constexpr int kCompactReadPos = 0x300000;
constexpr int kCompactWritePos = 0x400000;
constexpr int kCompactMinReadPos = 0x100000;
constexpr int kNeedMoreBelow = 1024;
constexpr unsigned int kStreamGrowth = 0xA00000;

// The mnemonics, command code = position + 1. Codes 11, 12 and 13 share
// ESC "."; the parameter parser picks the code by the form that follows.
constexpr unsigned char kMnemonics[26][2] = {
    {'I', 'N'}, {'S', 'C'}, {'I', 'P'}, {'I', 'W'}, {'V', 'S'}, {'S', 'P'}, {'L', 'T'},
    {'P', 'D'}, {'P', 'U'}, {'P', 'A'}, {kEsc, '.'}, {kEsc, '.'}, {kEsc, '.'}, {'P', 'G'},
    {'P', 'E'}, {'R', 'R'}, {'R', 'O'}, {'P', 'S'}, {'A', 'C'}, {'P', 'W'}, {'W', 'U'},
    {'P', 'P'}, {'F', 'T'}, {kEsc, '%'}, {'A', 'A'}, {'C', 'I'},
};
static_assert(sizeof(kMnemonics) / sizeof(kMnemonics[0]) == 26, "26 command codes");

// The code of the mnemonic c1 c2 (the first entry of the table that
// matches), 0 for none: one look-up in a table of all byte pairs.
int MnemonicCode(unsigned char c1, unsigned char c2) {
    static const std::array<uint8_t, 65536> table = [] {
        std::array<uint8_t, 65536> t{};
        for (int i = 25; i >= 0; --i) t[kMnemonics[i][0] * 256 + kMnemonics[i][1]] = static_cast<uint8_t>(i + 1);
        return t;
    }();
    return table[c1 * 256 + c2];
}

// Whether t[from, to) holds a '\r' or a '\n', eight bytes at a time.
bool HasLineEnd(const unsigned char* t, int from, int to) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    int i = from;
    for (; i + 8 <= to; i += 8) {
        uint64_t v;
        std::memcpy(&v, t + i, 8);
        const uint64_t cr = v ^ (kOnes * '\r');
        const uint64_t lf = v ^ (kOnes * '\n');
        // Exact test for a zero byte in each.
        if ((((cr - kOnes) & ~cr) | ((lf - kOnes) & ~lf)) & kHigh) return true;
    }
    for (; i < to; ++i)
        if (t[i] == '\r' || t[i] == '\n') return true;
    return false;
}

enum : int { kCodeIN = 1, kCodeEscDot = 11, kCodeEscDotI = 12, kCodeEscDotN = 13, kCodePE = 15, kCodeEscPercent = 24 };

bool IsUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// A byte inside a command that the scanner only counts.
bool IsPlainCmdByte(unsigned char c) { return c > 2 && !IsUpper(c) && c != ';' && c != ':'; }

// The first position in t[from, to) whose byte is not a plain command byte,
// or to. Sixteen bytes are tested at a time while that many remain.
int SkipPlainCmdBytes(const unsigned char* t, int from, int to) {
    int i = from;
#if defined(__SSE2__)
    const __m128i two = _mm_set1_epi8(2);
    const __m128i colon = _mm_set1_epi8(':');
    const __m128i one = _mm_set1_epi8(1);
    const __m128i upperA = _mm_set1_epi8('A');
    const __m128i upperSpan = _mm_set1_epi8('Z' - 'A');
    for (; i + 16 <= to; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
        // Unsigned x <= k as min(x, k) == x: bytes up to 2, ':' or ';'
        // (0x3A, 0x3B), and the capitals end the run.
        const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, two), v);
        const __m128i c = _mm_sub_epi8(v, colon);
        const __m128i sep = _mm_cmpeq_epi8(_mm_min_epu8(c, one), c);
        const __m128i u = _mm_sub_epi8(v, upperA);
        const __m128i upper = _mm_cmpeq_epi8(_mm_min_epu8(u, upperSpan), u);
        const int stop = _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(low, sep), upper));
        if (stop != 0) return i + __builtin_ctz(static_cast<unsigned>(stop));
    }
#endif
    while (i < to && IsPlainCmdByte(t[i])) ++i;
    return i;
}

int SkipSpaces(const unsigned char* t, int pos, int end) {
    while (pos < end && t[pos] == ' ') ++pos;
    return pos;
}

// Whether count parameters are accepted for the code (the IN value is checked apart).
bool CountAccepted(int code, int count) {
    switch (code) {
        case 1: return count == 0 || count == 1;
        case 2: return count == 0 || count == 4 || count == 5 || count == 7;
        case 3: return count == 0 || count == 2 || count == 4;
        case 4: return count == 0 || count == 4;
        case 5: return count <= 2;
        case 6: return count <= 1;
        case 7: return count <= 3;
        case 8:
        case 9:
        case 10: return count == 0 || (count >= 2 && count % 2 == 0);
        case 11: return count == 0;
        case 12: return count == 3;
        case 13: return count == 2;
        case 14: return count <= 1;
        case 15: return true;
        case 16: return count == 2;
        case 17: return count <= 1;
        case 18: return count <= 2;
        case 19: return count == 0 || count == 2;
        case 20: return count <= 2;
        case 21:
        case 22: return count <= 1;
        case 23: return count <= 3;
        case 24: return count <= 1;
        case 25: return count == 3 || count == 4;
        case 26: return count == 1 || count == 2;
        default: return false;
    }
}

void SaturatingIncrement(int32_t& n) {
    if (n < std::numeric_limits<int32_t>::max()) ++n;
}

void AddSkipped(uint32_t& skipped, int64_t count) {
    const uint64_t sum = static_cast<uint64_t>(skipped) + static_cast<uint64_t>(count);
    skipped = sum > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(sum);
}

}  // namespace

std::atomic<int> CHPGLCmdDecoder::s_nEmptyReads{0};

namespace {

// ParseHpglNumber, inlined into the parameter lists' loops.
[[gnu::always_inline]] inline int ParseNumber(const unsigned char* t, int pos, int end, float& fValue, int& nNext) {
    pos = SkipSpaces(t, pos, end);
    if (pos >= end) return 2;
    unsigned char c = t[pos];
    if (!IsDigit(c) && c != '+' && c != '-') return 1;
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        ++pos;
    }
    // Every intermediate is stored as float, so the result is the same with
    // any floating-point unit (the build keeps contraction off).
    //
    // The leading digits are gathered in an integer as long as it stays at
    // most 2^24: up to there each float step value * 10 + digit is exact, so
    // the integer converts to the very float those steps give. Past it the
    // float steps go on from that value.
    uint32_t whole = 0;
    while (pos < end && IsDigit(t[pos])) {
        const uint32_t next = whole * 10u + static_cast<uint32_t>(t[pos] - '0');
        if (next > (1u << 24)) break;
        whole = next;
        ++pos;
    }
    float value = static_cast<float>(whole);
    while (pos < end && IsDigit(t[pos])) {
        value = value * 10.0f + static_cast<float>(t[pos] - '0');
        ++pos;
    }
    if (pos < end && t[pos] == '.') {
        ++pos;
        float weight = 1.0f;
        while (pos < end && IsDigit(t[pos])) {
            weight = weight * 0.1f;
            const float digit = static_cast<float>(t[pos] - '0') * weight;
            value = value + digit;
            ++pos;
        }
    }
    if (pos < end && (t[pos] == 'e' || t[pos] == 'E' || t[pos] == 'd' || t[pos] == 'D')) {
        ++pos;
        float base = 10.0f;
        if (pos < end && (t[pos] == '+' || t[pos] == '-')) {
            if (t[pos] == '-') base = 0.1f;
            ++pos;
        }
        uint32_t count = 0;
        while (pos < end && IsDigit(t[pos])) {
            const uint64_t next = static_cast<uint64_t>(count) * 10u + static_cast<uint64_t>(t[pos] - '0');
            count = next > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(next);
            ++pos;
        }
        // The exponent runs to the end of the command text.
        if (pos < end) return 3;
        float factor = 1.0f;
        while (count != 0) {
            if (count & 1u) factor = factor * base;
            base = base * base;
            count >>= 1;
        }
        value = value * factor;
    }
    fValue = negative ? -value : value;
    nNext = pos;
    return 0;
}

}  // namespace

int ParseHpglNumber(const unsigned char* t, int pos, int end, float& fValue, int& nNext) {
    return ParseNumber(t, pos, end, fValue, nNext);
}

CHPGLCmdDecoder::CHPGLCmdDecoder() : m_pStreamBuf(new CMyMemFile(kStreamGrowth)) { m_pStreamBuf->SetLength(0); }

CHPGLCmdDecoder::~CHPGLCmdDecoder() { delete m_pStreamBuf; }

int CHPGLCmdDecoder::EmptyReadCount() { return s_nEmptyReads.load(std::memory_order_relaxed); }

void CHPGLCmdDecoder::ResetEmptyReadCount() { s_nEmptyReads.store(0, std::memory_order_relaxed); }

void CHPGLCmdDecoder::IdlePause(int milliseconds) { My_Sleep(milliseconds); }

int CHPGLCmdDecoder::DecodeNextCommand() {
    m_bDataArrived = false;
    unsigned char chunk[kReadChunk];
    unsigned long nRead = 0;
    if (m_bMayRead && m_bNeedMore) {
        if (s_nEmptyReads.load(std::memory_order_relaxed) >= kIdleReads) IdlePause(kIdlePauseMs);
        GetData(chunk, kReadChunk, nRead);
        // A source that claims more than it was given room for delivered nothing usable.
        ZR_DEBUG_CHECK(nRead <= kReadChunk);
        if (nRead > kReadChunk) nRead = 0;
        if (nRead > 0) {
            m_bDataArrived = true;
            s_nEmptyReads.store(0, std::memory_order_relaxed);
        } else {
            const int count = s_nEmptyReads.load(std::memory_order_relaxed);
            s_nEmptyReads.store(std::min(count + 1, kIdleReads), std::memory_order_relaxed);
        }
    } else {
        m_bDataArrived = true;
    }

    SplitResult split;
    if (!SplitNextCommand(chunk, static_cast<int>(nRead), split)) return 0;
    m_bBufferFull = split.bBufferFull ? 1 : 0;
    m_dCmdTotalBytes = m_dTotalBytes;
    m_nCmdStreamEnd = m_nStreamRead - static_cast<uint64_t>(m_nWritePos - m_nReadPos);

    DecodeCommand(const_cast<unsigned char*>(split.pText), split.nLen, split.bBufferFull);
    if (split.bOverlong) {
        // The dropped text counts as one command that failed its syntax.
        SaturatingIncrement(m_nCmdsSeen);
        m_nCmdSeenCount = m_nCmdsSeen;
        m_bCmdNonEmpty = true;
        m_bCmdValid = false;
        m_nCmdError = 2;
    }
    m_bMayRead = !split.bBufferFull;
    m_bNeedMore = split.bNeedMore;
    return 1;
}

bool CHPGLCmdDecoder::SplitNextCommand(const unsigned char* pNew, int nNew, SplitResult& result) {
    if (!CompactStreamBuffer()) return false;
    if (nNew > 0) {
        m_pStreamBuf->SeekToEnd();
        m_pStreamBuf->Write(pNew, static_cast<unsigned int>(nNew));
        m_dTotalBytes += nNew;
        m_nStreamRead += static_cast<uint64_t>(nNew);
        m_nWritePos += nNew;
    }
    const int unread = m_nWritePos - m_nReadPos;
    if (unread < 0 || m_pStreamBuf->GetLength() != static_cast<ULONGLONG>(m_nWritePos)) {
        ZR_DEBUG_CHECK(unread >= 0 && m_pStreamBuf->GetLength() == static_cast<ULONGLONG>(m_nWritePos));
        return false;
    }

    const unsigned char* buf = m_pStreamBuf->GetPtr();
    const int end = m_nWritePos;
    bool ended = false;
    int cmdLen = 0;
    int cmdStart = m_nReadPos;
    int p = std::max(m_nScanPos, m_nReadPos);
    for (; p < end && !ended; ++p) {
        if (m_nCmdChars >= 3 || (m_nCmdChars == 2 && m_cScanMode != 'D')) {
            // Past a command's opening bytes, a byte that is no capital,
            // no ';' or ':' and above 2 (digits, signs, commas, blanks)
            // changes nothing but the count: the run of them is passed at
            // once.
            const int q = SkipPlainCmdBytes(buf, p, end);
            m_nCmdChars += q - p;
            p = q;
            if (p >= end) break;
        }
        const unsigned char b1 = m_nReadPos < end ? buf[m_nReadPos] : 0;
        const unsigned char b2 = m_nReadPos + 1 < end ? buf[m_nReadPos + 1] : 0;
        const unsigned char c = buf[p];
        ++m_nCmdChars;
        bool discard = false;
        bool endBefore = false;
        bool endAfter = false;
        if (m_nCmdChars == 1) {
            if (IsUpper(c)) {
                m_cScanMode = 'H';
            } else if (c == kEsc) {
                m_cScanMode = 'D';
            } else {
                discard = true;
            }
        } else if (m_nCmdChars == 2) {
            discard = !(IsUpper(c) || c == '.' || c == '%');
        } else if (m_nCmdChars == 3 && m_cScanMode == 'D') {
            if (b2 == '%') {
                m_cScanMode = c == 'B' ? 'H' : 'S';
            } else if (IsUpper(c)) {
                m_cScanMode = 'S';
            } else if (c == '(' || c == 'Y') {
                m_cScanMode = 'H';
            } else {
                discard = true;
            }
        } else if (c <= 2) {
            // belongs to the command
        } else if (IsUpper(c) && (m_cScanMode == 'S' || m_cScanMode == 'H')) {
            if (b1 == 'P' && b2 == 'E' && m_cScanMode == 'H') {
                // encoded polyline data
            } else if (b1 == kEsc && m_cScanMode == 'H') {
                if (b2 == '%' || b2 == '.') {
                    endBefore = true;
                } else {
                    discard = true;
                }
            } else if (b1 == kEsc && b2 == '%' && c == 'B') {
                m_cScanMode = 'H';
            } else {
                endBefore = true;
                m_cScanMode = 'H';
            }
        } else if (c == ';') {
            if (m_cScanMode == 'H') {
                endAfter = true;
            } else if (m_cScanMode == 'S') {
                m_cScanMode = 'M';
            } else if (m_cScanMode != 'M') {
                discard = true;
            }
        } else if (c == ':' && m_cScanMode == 'M') {
            endAfter = true;
        }

        if (discard) {
            // Every byte of the dropped text is counted, the unfinished
            // command's bytes with the one that broke it.
            AddSkipped(m_nSkippedBytes, static_cast<int64_t>(p) + 1 - m_nReadPos);
            m_nCmdChars = 0;
            m_nReadPos = p + 1;
        } else if (endBefore || endAfter) {
            cmdStart = m_nReadPos;
            cmdLen = endBefore ? p - m_nReadPos : p - m_nReadPos + 1;
            m_nReadPos = endBefore ? p : p + 1;
            m_nCmdChars = 0;
            ended = true;
        }
    }
    // Without an end the scan resumes at p with the count and mode it has.
    m_nScanPos = ended ? m_nReadPos : p;

    result = SplitResult{};
    result.bBufferFull = m_pStreamBuf->GetLength() > static_cast<ULONGLONG>(kMaxBufferedBytes);
    if (ended) {
        if (cmdLen < 0 || cmdStart >= end) {
            ZR_DEBUG_CHECK(cmdLen >= 0 && cmdStart < end);
            return false;
        }
        result.pText = buf + cmdStart;
        result.nLen = cmdLen;
        result.bNeedMore = false;
    } else {
        result.bNeedMore = true;
        if (result.bBufferFull && m_nReadPos < m_nWritePos) {
            // No more bytes can arrive while the buffer is full, so this
            // command could never end: drop it and scan on after it.
            AddSkipped(m_nSkippedBytes, m_nWritePos - m_nReadPos);
            m_nReadPos = m_nWritePos;
            m_nScanPos = m_nWritePos;
            m_nCmdChars = 0;
            result.bOverlong = true;
        }
    }
    if (m_nWritePos - m_nReadPos < kNeedMoreBelow) result.bNeedMore = true;
    return true;
}

bool CHPGLCmdDecoder::CompactStreamBuffer() {
    if (!(m_nReadPos > kCompactReadPos || m_nWritePos > kCompactWritePos) || m_nReadPos < kCompactMinReadPos) return true;
    const int unread = m_nWritePos - m_nReadPos;
    if (unread < 0) {
        ZR_DEBUG_CHECK(unread >= 0);
        return false;
    }
    // With everything consumed the buffer is simply emptied: keeping it would
    // leave a full buffer behind a dropped overlong command, and reading
    // would never resume.
    std::unique_ptr<unsigned char[]> copy(new (std::nothrow) unsigned char[unread > 0 ? unread : 1]);
    if (!copy) {
        ZR_DEBUG_CHECK(copy != nullptr);
        return false;
    }
    unsigned char* buf = m_pStreamBuf->GetPtr();
    if (unread > 0) std::memcpy(copy.get(), buf + m_nReadPos, static_cast<size_t>(unread));
    const int shift = m_nReadPos;
    m_nReadPos = 0;
    m_nWritePos = unread;
    m_nScanPos = std::max(0, m_nScanPos - shift);
    m_pStreamBuf->SetLength(static_cast<ULONGLONG>(unread));
    ZR_DEBUG_CHECK(m_pStreamBuf->GetLength() == static_cast<ULONGLONG>(m_nWritePos));
    buf = m_pStreamBuf->GetPtr();
    if (unread > 0) {
        std::memcpy(buf, copy.get(), static_cast<size_t>(unread));
        if (std::memcmp(buf, copy.get(), static_cast<size_t>(unread)) != 0) {
            ZR_DEBUG_CHECK(!"compacted stream differs from its copy");
            return false;
        }
    }
    return true;
}

void CHPGLCmdDecoder::DecodeCommand(unsigned char* pText, int nLen, bool bBufferFull) {
    if (nLen > 0) {
        SaturatingIncrement(m_nCmdsSeen);
        m_bCmdCandidate = 1;
    } else {
        m_bCmdCandidate = 0;
    }
    m_bCmdNonEmpty = m_bCmdCandidate != 0;
    m_bCmdMayRead = !bBufferFull;

    m_Params.ExpandMem(std::max(nLen / 4, 5));
    m_Params.SetArraySize(0);

    int code = 0;
    int error = 0;
    int parsed = 0;
    if (nLen > 0) {
        int s = 0;
        while (s < nLen && pText[s] == ' ') ++s;
        if (s + 1 < nLen) code = MnemonicCode(pText[s], pText[s + 1]);
        if (code == 0) {
            error = 1;
        } else {
            if (HasLineEnd(pText, s + 2, nLen - 1)) {
                for (int i = s + 2; i < nLen - 1; ++i) {
                    if (pText[i] == '\r' || pText[i] == '\n') pText[i] = ' ';
                }
            }
            error = ParseParameters(pText, nLen, s, code);
            if (error == 0) {
                parsed = m_Params.GetSize();
                if (!CountAccepted(code, parsed)) {
                    error = 3;
                } else if (code == kCodeIN && parsed == 1 && m_Params[0] != 1.0) {
                    error = 3;
                }
            }
        }
        if (error != 0) m_bCmdCandidate = 0;
    }
    if (m_bCmdCandidate) SaturatingIncrement(m_nCmdsValid);

    m_bCmdValid = m_bCmdCandidate != 0;
    m_nCmdCode = code;
    m_pCmdParams = m_Params.GetData();
    m_nCmdParamCount = m_Params.GetSize();
    m_nCmdParsedCount = error == 0 ? parsed : 0;
    m_nCmdValidCount = m_nCmdsValid;
    m_pCmdText = pText;
    m_nCmdSeenCount = m_nCmdsSeen;
    m_nCmdError = error;
    m_nCmdLen = nLen;
}

int CHPGLCmdDecoder::ParseParameters(unsigned char* t, int n, int s, int& code) {
    const int pos = s + 2;
    if (code == kCodeEscDot) {
        int q = SkipSpaces(t, pos, n);
        const bool paren = q < n && t[q] == '(';
        if (paren) ++q;
        if (paren && q < n && t[q] == ';') return 0;  // plotter on, code 11
        q = SkipSpaces(t, q, n);
        if (paren || q >= n) return 2;
        if (t[q] == 'I') {
            code = kCodeEscDotI;
        } else if (t[q] == 'N') {
            code = kCodeEscDotN;
        } else {
            return IsUpper(t[q]) ? 1 : 2;
        }
        return ParseDeviceList(t, q + 1, n);
    }
    if (code == kCodeEscPercent) {
        const int q = SkipSpaces(t, pos, n);
        if (q < n && (t[q] == 'A' || t[q] == 'B')) return 0;
        int stop = q;
        while (stop < n && t[stop] != 'A' && t[stop] != 'B') ++stop;
        if (stop >= n) stop = n - 1;
        if (stop <= q) return 2;
        return ParseGeneralList(t, q, stop);
    }
    if (code == kCodePE) return ParseEncodedPolyline(t, pos, n);
    return ParseGeneralList(t, pos, n);
}

int CHPGLCmdDecoder::ParseGeneralList(const unsigned char* t, int pos, int end) {
    pos = SkipSpaces(t, pos, end);
    if (end > pos && t[end - 1] == ',') --end;
    if (pos >= end) return 0;
    if (t[pos] == ';' || t[pos] == '\r' || t[pos] == '\n') return 0;
    for (;;) {
        float value = 0;
        int next = pos;
        const int kind = ParseNumber(t, pos, end, value, next);
        if (kind != 0) {
            const int at = SkipSpaces(t, pos, end);
            if (kind == 1 && t[at] == ';' && m_Params.GetSize() == 0) return 0;
            return 2;
        }
        // A value beyond single precision would carry inf or NaN into the
        // machine path: refuse it as a bad number.
        if (!std::isfinite(value)) return 2;
        m_Params.Add(static_cast<double>(value));
        pos = next;
        if (pos >= end) return 0;
        pos = SkipSpaces(t, pos, end);
        if (pos >= end) return 0;
        unsigned char c = t[pos];
        if (c == ',') {
            if (pos == end - 1) return 2;
            ++pos;
            continue;
        }
        if (c == '\r' && pos + 1 < end) {
            ++pos;
            c = t[pos];
        }
        if (c == ';' || c == '\r' || c == '\n') return pos == end - 1 ? 0 : 2;
        // Any other byte starts the next number directly ("10 20", "10-20").
    }
}

int CHPGLCmdDecoder::ParseDeviceList(const unsigned char* t, int pos, int end) {
    for (;;) {
        pos = SkipSpaces(t, pos, end);
        if (pos >= end) return 0;
        if (t[pos] != ';' && t[pos] != ':') {
            float value = 0;
            int next = pos;
            if (ParseNumber(t, pos, end, value, next) != 0 || !std::isfinite(value)) return 2;
            m_Params.Add(static_cast<double>(value));
            pos = SkipSpaces(t, next, end);
            if (pos >= end) return 0;
        } else {
            // An empty parameter counts as 0.
            m_Params.Add(0.0);
        }
        if (t[pos] == ':') return pos == end - 1 ? 0 : 2;
        if (t[pos] != ';' || pos == end - 1) return 2;
        ++pos;
    }
}

int CHPGLCmdDecoder::ParseEncodedPolyline(const unsigned char* t, int pos, int end) {
    pos = SkipSpaces(t, pos, end);
    for (; pos < end; ++pos) {
        const unsigned char c = t[pos];
        if (c == ':' || c == '<' || c == '>' || c == '=' || (c >= 63 && c <= 126) || (c >= 191 && c <= 254)) {
            m_Params.Add(static_cast<double>(c));
        } else if (c == ' ' || c == ';') {
            return SkipSpaces(t, pos + 1, end) == end ? 0 : 2;
        } else {
            return 2;
        }
    }
    return 0;
}
