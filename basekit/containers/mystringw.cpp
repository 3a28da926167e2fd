// CMyStringW: construction, appending, comparison, search and editing
// (see mystringw.h).
#include "basekit/containers/mystringw.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <string_view>

#include "basekit/buffers/crc32c.h"
#include "basekit/buffers/crc64.h"
#include "platform/win/textconv.h"

// The checksums see each unit as two bytes, low byte first: the storage order here.
static_assert(std::endian::native == std::endian::little, "checksums read the units' storage bytes");

namespace {

// Number of units of p to take: at most n, stopping at the first zero. When
// [p, end) is given (p lies in a string's own storage), the scan also stops at
// end, so it never reads outside that storage.
int CountUnits(const WCHAR* p, int n, const WCHAR* end = nullptr) {
    int k = 0;
    while (k < n && (end == nullptr || p + k < end) && p[k] != 0) ++k;
    return k;
}

WCHAR FoldCase(WCHAR c) { return (c >= u'A' && c <= u'Z') ? static_cast<WCHAR>(c - u'A' + u'a') : c; }

const CCrc32_X86& SharedCrc32() {
    static const CCrc32_X86 crc;
    return crc;
}

}  // namespace

// ---- Construction, assignment ----

CMyStringW::CMyStringW() { SetString(static_cast<const WCHAR*>(nullptr), 0); }

CMyStringW::CMyStringW(const WCHAR* text) { SetString(text, -1); }

CMyStringW::CMyStringW(const char* text) { SetString(text); }

CMyStringW::CMyStringW(const CMyStringW& other) : m_aText(other.m_aText) {}

CMyStringW::CMyStringW(CMyStringW&& other) {
    // The moved-from string gets its fresh terminator first, so a failed
    // allocation leaves both strings intact.
    CMyArray<WCHAR> empty(1);
    empty[0] = 0;
    m_aText = std::move(other.m_aText);
    other.m_aText = std::move(empty);
}

CMyStringW::CMyStringW(const CString& text) { SetString(text.GetString(), -1); }

CMyStringW::~CMyStringW() {}

CMyStringW& CMyStringW::operator=(const char* text) {
    SetString(text);
    return *this;
}

CMyStringW& CMyStringW::operator=(const WCHAR* text) {
    SetString(text, -1);
    return *this;
}

CMyStringW& CMyStringW::operator=(const CMyStringW& other) {
    m_aText = other.m_aText;
    return *this;
}

CMyStringW& CMyStringW::operator=(CMyStringW&& other) noexcept {
    CMyArray<WCHAR> mine(std::move(m_aText));
    m_aText = std::move(other.m_aText);
    other.m_aText = std::move(mine);
    return *this;
}

CMyStringW& CMyStringW::operator=(const CString& text) {
    SetString(text.GetString(), -1);
    return *this;
}

void CMyStringW::SetString(const char* text) {
    if (text == nullptr) {
        SetString(static_cast<const WCHAR*>(nullptr), 0);
        return;
    }
    CMyString_MultiChar<1>::ConvToWideChar2(*this, text, -1);
}

void CMyStringW::SetString(const WCHAR* p, int n) {
    if (n < 0) n = INT_MAX;
    WCHAR* data = m_aText.GetData();
    if (p != nullptr && data != nullptr && p >= data && p < data + m_aText.m_nMemSize) {
        // Text from this string's own storage lies at or after the first unit, so a
        // forward copy reads every unit before it is overwritten; no temporary needed.
        const int k = CountUnits(p, n, data + m_aText.m_nMemSize);
        for (int i = 0; i < k; ++i) data[i] = p[i];
        m_aText.SetArraySize(k + 1);  // k < capacity: no reallocation
        m_aText.GetData()[k] = 0;
        return;
    }
    m_aText.SetArraySize(1);
    m_aText.GetData()[0] = 0;
    if (p != nullptr) Append(p, n);
}

// ---- Length and raw access ----

int CMyStringW::GetLength() const {
    MY_ASSERT(m_aText.GetSize() >= 1);
    return m_aText.GetSize() - 1;
}

WCHAR* CMyStringW::GetBufferSetLength(int n) {
    MY_ASSERT(n >= 0);
    m_aText.EnsureSize(n);
    m_aText.GetData()[n] = 0;
    return m_aText.GetData();
}

WCHAR* CMyStringW::SetNull(int n) {
    if (n >= 0) {
        MY_ASSERT(n < INT_MAX);  // the terminator's place n + 1 must fit an int
        m_aText.SetArraySize(n + 1);
        m_aText.GetData()[n] = 0;
        return m_aText.GetData();
    }
    const int z = Str_Len(m_aText.GetData(), m_aText.GetSize() - 1);
    if (z < 0) return nullptr;
    m_aText.SetArraySize(z + 1);
    return m_aText.GetData();
}

int CMyStringW::Str_Len(const WCHAR* p, int max) {
    for (int i = 0; i <= max; ++i) {
        if (p[i] == 0) return i;
    }
    return -1;
}

// ---- Appending ----

CMyStringW& CMyStringW::Append(const WCHAR* p, int n) {
    if (p == nullptr) {
        MY_ASSERT(n <= 0);
        return *this;
    }
    if (n < 0) n = INT_MAX;
    MY_ASSERT(m_aText.GetEndData() == 0);
    const int s = m_aText.GetSize();
    const WCHAR* data = m_aText.GetData();
    const bool own = p >= data && p < data + m_aText.m_nMemSize;
    const int k = CountUnits(p, n, own ? data + m_aText.m_nMemSize : nullptr);
    if (k == 0) return *this;
    if (!own) {
        // Room for the units and the terminator in one growth, then a plain copy.
        m_aText.SetArraySize(s + k);
        WCHAR* out = m_aText.GetData() + s - 1;
        for (int i = 0; i < k; ++i) out[i] = p[i];
        out[k] = 0;
        return *this;
    }
    // Text from our own storage goes through the array's Append, which reads it
    // before releasing the old storage.
    m_aText.DelEndData();
    m_aText.Append(p, k);
    m_aText.Add(0);
    return *this;
}

CMyStringW& CMyStringW::Append(const char* text) {
    if (text == nullptr) return *this;
    // Plain ASCII (the usual case) is appended unit for unit; other text goes
    // through a converted temporary string.
    size_t n = 0;
    while (text[n] != 0 && static_cast<unsigned char>(text[n]) < 0x80) ++n;
    if (text[n] != 0) {
        const CMyStringW converted(text);
        return Append(converted);
    }
    MY_ASSERT(m_aText.GetEndData() == 0);
    const int s = m_aText.GetSize();
    MY_ASSERT(n <= static_cast<size_t>(INT_MAX - s));
    m_aText.SetArraySize(s + static_cast<int>(n));
    WCHAR* out = m_aText.GetData() + s - 1;
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<WCHAR>(text[i]);
    out[n] = 0;
    return *this;
}

CMyStringW& CMyStringW::Append(const CMyStringW& other) {
    MY_ASSERT(m_aText.GetSize() >= 1);
    MY_ASSERT(m_aText.GetEndData() == 0);
    if (&other == this) {
        // Grow first, then copy the units from the (new) storage into the second half.
        const int len = m_aText.GetSize() - 1;
        m_aText.ExpandMem(2 * len + 1);
        m_aText.DelEndData();
        m_aText.Append(m_aText.GetData(), len);
        m_aText.Add(0);
    } else {
        m_aText.ExpandMem(m_aText.GetSize() + other.m_aText.GetSize() - 1);
        m_aText.DelEndData();
        m_aText.Append(other.m_aText);  // the other's units and its terminator
    }
    MY_ASSERT(m_aText.GetEndData() == 0);
    return *this;
}

// ---- Comparison ----

int CMyStringW::operator==(const WCHAR* text) const {
    // Equal to comparing with a temporary string of text, without building one.
    const size_t n = WStrLen(text);
    if (n != static_cast<size_t>(GetLength())) return 0;
    return n == 0 || std::memcmp(m_aText.GetData(), text, n * sizeof(WCHAR)) == 0 ? 1 : 0;
}

int CMyStringW::operator<(const CMyStringW& other) const { return WStrCmp(GetBuffer(), other.GetBuffer()) < 0; }
int CMyStringW::operator<=(const CMyStringW& other) const { return WStrCmp(GetBuffer(), other.GetBuffer()) <= 0; }
int CMyStringW::operator>(const CMyStringW& other) const { return WStrCmp(GetBuffer(), other.GetBuffer()) > 0; }
int CMyStringW::operator>=(const CMyStringW& other) const { return WStrCmp(GetBuffer(), other.GetBuffer()) >= 0; }

int CMyStringW::StrCmpW(const WCHAR* text) const {
    const int len = GetLength();
    if (len == 0) return 1;
    if (text == nullptr) return 0;
    const WCHAR* data = m_aText.GetData();
    for (int i = 0; i < len; ++i) {
        // A shorter text ends at its zero; reading on would leave the text.
        if (text[i] == 0 || text[i] != data[i]) return 0;
    }
    return 1;
}

// ---- Search, checksums, matching ----

int CMyStringW::Find(WCHAR ch, int nStart) const { return m_aText.Find(ch, nStart); }

int CMyStringW::Find(const WCHAR* text, int nStart) const {
    const std::u16string_view self(m_aText.GetData(), static_cast<size_t>(GetLength()));
    const std::u16string_view sub(text ? text : u"", WStrLen(text));
    if (nStart < 0) nStart = 0;
    const size_t pos = self.find(sub, static_cast<size_t>(nStart));
    return pos == std::u16string_view::npos ? -1 : static_cast<int>(pos);
}

int CMyStringW::ReverseFind(WCHAR ch) const {
    const WCHAR* data = m_aText.GetData();
    const int z = Str_Len(data, GetLength());  // the end of the zero-terminated text
    if (ch == 0) return z;
    for (int i = z - 1; i >= 0; --i) {
        if (data[i] == ch) return i;
    }
    return -1;
}

int CMyStringW::ReverseFind(WCHAR ch, int nPos) const {
    if (nPos < 0) return -1;
    MY_ASSERT(nPos <= GetLength());
    const WCHAR* data = m_aText.GetData();
    for (int i = nPos; i >= 0; --i) {
        if (data[i] == ch) return i;
    }
    return -1;
}

int CMyStringW::Match(const WCHAR* pattern, int nocase) const {
    const int P = pattern ? static_cast<int>(WStrLen(pattern)) : 0;
    return MatchWildcard(pattern ? pattern : u"", P, m_aText.GetData(), GetLength(), nocase);
}

int CMyStringW::MatchWildcard(const WCHAR* pat, int P, const WCHAR* txt, int T, int nocase) {
    auto same = [nocase](WCHAR a, WCHAR b) { return nocase ? FoldCase(a) == FoldCase(b) : a == b; };
    while (P > 0) {
        switch (*pat) {
            case u'*': {
                while (P > 1 && pat[1] == u'*') {
                    ++pat;
                    --P;
                }
                if (P == 1) return 1;
                // Try every remaining suffix of the text; the empty suffix is not tried here.
                while (T > 0) {
                    if (MatchWildcard(pat + 1, P - 1, txt, T, nocase)) return 1;
                    ++txt;
                    --T;
                }
                return 0;
            }
            case u'?':
                if (T == 0) return 0;
                ++txt;
                --T;
                break;
            case u'[': {
                if (T == 0) return 0;
                ++pat;
                --P;
                bool negate = false;
                if (P > 0 && *pat == u'^') {
                    negate = true;
                    ++pat;
                    --P;
                }
                bool matched = false;
                for (;;) {
                    if (P == 0) {
                        // The set runs past the pattern's end: step back so that the
                        // common advance below ends exactly at the end.
                        --pat;
                        ++P;
                        break;
                    }
                    if (P >= 2 && *pat == u'\\') {
                        ++pat;
                        --P;
                        if (*pat == *txt) matched = true;  // escaped: exact, never folded
                    } else if (*pat == u']') {
                        break;
                    } else if (P >= 3 && pat[1] == u'-') {
                        WCHAR lo = pat[0], hi = pat[2], c = *txt;
                        if (lo > hi) std::swap(lo, hi);
                        if (nocase) {
                            lo = FoldCase(lo);
                            hi = FoldCase(hi);
                            c = FoldCase(c);
                        }
                        if (c >= lo && c <= hi) matched = true;
                        pat += 2;
                        P -= 2;
                    } else if (same(*pat, *txt)) {
                        matched = true;
                    }
                    ++pat;
                    --P;
                }
                if (negate) matched = !matched;
                if (!matched) return 0;
                ++txt;
                --T;
                break;
            }
            case u'\\':
                if (P >= 2) {
                    ++pat;
                    --P;
                }
                [[fallthrough]];
            default:
                // A used-up text meets the terminator here, which no pattern unit equals.
                if (T == 0 || !same(*pat, *txt)) return 0;
                ++txt;
                --T;
                break;
        }
        ++pat;
        --P;
        if (T == 0) {
            while (P > 0 && *pat == u'*') {
                ++pat;
                --P;
            }
            break;
        }
    }
    return P == 0 && T == 0 ? 1 : 0;
}

int CMyStringW::CRC32(int init) const {
    // One process-wide checksum object: choosing the implementation and building a
    // table on every call would cost more than checksumming a short text.
    return static_cast<int>(
        SharedCrc32().UpdateCrc32Val(static_cast<unsigned int>(init), m_aText.GetData(), 2 * GetLength()));
}

uint64_t CMyStringW::CRC64(uint64_t init) const {
    return CCrc64_SoftWare_Reserve::Shared().UpdateCrcVal(init, m_aText.GetData(), 2 * GetLength());
}

// ---- Editing ----

int CMyStringW::Replace(WCHAR from, WCHAR to) {
    if (from == to) return 0;
    WCHAR* data = m_aText.GetData();
    const int len = GetLength();
    int count = 0;
    for (int i = 0; i < len; ++i) {
        if (data[i] == from) {
            data[i] = to;
            ++count;
        }
    }
    return count;
}

int CMyStringW::Replace(const WCHAR* from, const WCHAR* to) {
    const int L = GetLength();
    const int m = static_cast<int>(WStrLen(from));
    const int t = static_cast<int>(WStrLen(to));
    const WCHAR* data = m_aText.GetData();
    auto occursAt = [&](int i) { return m == 0 || (i + m <= L && std::memcmp(data + i, from, m * sizeof(WCHAR)) == 0); };
    // First pass counts, so a text without occurrences is left alone and the
    // result is built with one allocation.
    int count = 0;
    for (int i = 0; i < L;) {
        if (occursAt(i)) {
            ++count;
            i += std::max(m, 1);
        } else {
            ++i;
        }
    }
    if (count == 0) return 0;
    CMyStringW result;
    result.m_aText.ExpandMem(L + count * (t - m) + 1);
    int prev = 0;
    for (int i = 0; i < L;) {
        if (occursAt(i)) {
            result.Append(data + prev, i - prev);
            result.Append(to, t);
            prev = i + m;
            i += std::max(m, 1);
        } else {
            ++i;
        }
    }
    if (prev < L) result.Append(data + prev, L - prev);
    *this = std::move(result);
    return count;
}

int CMyStringW::Replace1(const WCHAR* from, const WCHAR* to, int nStart) {
    const int L = GetLength();
    const int m = static_cast<int>(WStrLen(from));
    const WCHAR* data = m_aText.GetData();
    for (int i = nStart < 0 ? 0 : nStart; i < L; ++i) {
        if (m == 0 || (i + m <= L && std::memcmp(data + i, from, m * sizeof(WCHAR)) == 0)) {
            CMyStringW result;
            result.Append(data, i);
            result.Append(to, -1);
            result.Append(data + i + m, L - i - m);
            *this = std::move(result);
            return i;
        }
    }
    return -1;
}

int CMyStringW::Insert(int nIndex, WCHAR ch) {
    // An index past the terminator would leave the text unterminated.
    MY_ASSERT(nIndex <= GetLength());
    m_aText.InsertData(ch, nIndex);
    return GetLength();
}

int CMyStringW::Insert(int nIndex, const WCHAR* text) {
    MY_ASSERT(nIndex <= GetLength());
    const int n = static_cast<int>(WStrLen(text));
    if (n == 0) return GetLength();
    m_aText.InsertData(text, nIndex, n);  // copies text first when it lies in our storage
    return GetLength();
}

int CMyStringW::Delete(int nIndex, int n) {
    if (n != 0) {
        // The terminator is never removed (64 bits: nIndex + n may pass INT_MAX).
        MY_ASSERT(static_cast<int64_t>(nIndex) + n <= GetLength());
    }
    m_aText.RemoveData(nIndex, n);
    return GetLength();
}

int CMyStringW::Remove(WCHAR ch) {
    // Only the text is searched, so removing the zero unit keeps the terminator.
    WCHAR* data = m_aText.GetData();
    const int len = GetLength();
    int d = 0;
    for (int i = 0; i < len; ++i) {
        if (data[i] != ch) data[d++] = data[i];
    }
    const int removed = len - d;
    data[d] = 0;
    m_aText.SetArraySize(d + 1);
    return removed;
}

CMyStringW CMyStringW::Left(int n) const {
    MY_ASSERT(n >= 1);
    const int len = GetLength();
    if (n > len) return *this;
    CMyStringW result;
    result.SetString(m_aText.GetData(), n);
    return result;
}

CMyStringW CMyStringW::Right(int n) const {
    MY_ASSERT(n >= 1);
    const int len = GetLength();
    if (n > len) return *this;
    CMyStringW result;
    result.SetString(m_aText.GetData() + len - n, n);
    return result;
}

CMyStringW CMyStringW::Mid(int nIndex) const {
    const WCHAR* p = m_aText + nIndex;
    CMyStringW result;
    result.SetString(p, -1);
    return result;
}

CMyStringW CMyStringW::Mid(int nIndex, int n) const {
    const WCHAR* p = m_aText + nIndex;
    CMyStringW result;
    result.SetString(p, n);
    return result;
}

CMyStringW& CMyStringW::MakeUpper() {
    WCHAR* data = m_aText.GetData();
    const int len = GetLength();
    for (int i = 0; i < len; ++i) {
        if (data[i] >= u'a' && data[i] <= u'z') data[i] = static_cast<WCHAR>(data[i] - u'a' + u'A');
    }
    return *this;
}

CMyStringW& CMyStringW::MakeLower() {
    WCHAR* data = m_aText.GetData();
    const int len = GetLength();
    for (int i = 0; i < len; ++i) data[i] = FoldCase(data[i]);
    return *this;
}

CMyStringW& CMyStringW::MakeReverse() {
    MY_ASSERT(m_aText.GetEndData() == 0);
    std::reverse(m_aText.GetData(), m_aText.GetData() + GetLength());
    return *this;
}

// ---- Narrow text ----

void CMyString_MultiChar<1>::ConvToWideChar2(CMyStringW& target, const char* text, int nLength) {
    MY_ASSERT(text != nullptr);
    const size_t bytes = nLength < 0 ? std::strlen(text) + 1 : static_cast<size_t>(nLength);
    // Plain ASCII (the usual case) converts unit for unit without a temporary.
    size_t ascii = 0;
    while (ascii < bytes && static_cast<unsigned char>(text[ascii]) < 0x80) ++ascii;
    if (ascii == bytes) {
        MY_ASSERT(bytes > 0);
        WCHAR* out = target.GetBufferSetLength(static_cast<int>(bytes - 1));
        for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<WCHAR>(text[i]);
    } else {
        const std::u16string wide = CodePageToUtf16(CP_OEMCP, std::string_view(text, bytes));
        MY_ASSERT(!wide.empty());
        WCHAR* out = target.GetBufferSetLength(static_cast<int>(wide.size() - 1));
        std::memcpy(out, wide.data(), wide.size() * sizeof(WCHAR));
    }
    MY_ASSERT(target.SetNull(-1) != nullptr);
}
