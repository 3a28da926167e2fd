// Text conversion at the boundaries of the system.
//
// UTF-8 <-> UTF-16 is done by hand: it sits on every path, console and
// environment crossing and must be fast and allocation-light. GB18030 and GBK
// go through iconv, which carries the large mapping tables. Nothing here
// throws on bad input: undecodable bytes become U+FFFD, unencodable
// characters become '?'.
#include "platform/win/textconv.h"

#include "platform/win/utf8codec.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

constexpr char16_t kReplacement = utf8codec::kReplacement;

bool IsHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// One iconv descriptor per direction and charset, kept per thread so that a
// conversion costs no iconv_open; iconv descriptors must not be shared
// between threads.
class IconvCache {
public:
    ~IconvCache() {
        for (iconv_t& cd : cds_) {
            if (cd != kNone) iconv_close(cd);
        }
    }

    // Returns a descriptor in its initial state, or kNone when the charset
    // is not installed.
    iconv_t Get(int codePage, bool decode) {
        const size_t index = (codePage == CP_GBK ? 0 : 2) + (decode ? 0 : 1);
        iconv_t& cd = cds_[index];
        if (cd == kNone) {
            const char* charset = codePage == CP_GBK ? "GBK" : "GB18030";
            cd = decode ? iconv_open("UTF-16LE", charset) : iconv_open(charset, "UTF-16LE");
        } else {
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
        return cd;
    }

    static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);

private:
    iconv_t cds_[4] = {kNone, kNone, kNone, kNone};
};

iconv_t GetIconv(int codePage, bool decode) {
    thread_local IconvCache cache;
    return cache.Get(codePage, decode);
}

// Runs iconv over the whole input. On a byte (or unit) that cannot be
// converted, `onBad` appends a replacement and returns how many input bytes
// to skip; conversion then goes on after them.
template <typename OnBad>
void RunIconv(iconv_t cd, const char* in, size_t inLeft, std::string& outBytes, OnBad onBad) {
    outBytes.resize(inLeft * 2 + 16);
    size_t used = 0;
    char* inPtr = const_cast<char*>(in);
    for (;;) {
        char* outPtr = outBytes.data() + used;
        size_t outLeft = outBytes.size() - used;
        const size_t rc = iconv(cd, inLeft ? &inPtr : nullptr, inLeft ? &inLeft : nullptr, &outPtr, &outLeft);
        used = outBytes.size() - outLeft;
        if (rc != static_cast<size_t>(-1)) {
            if (inLeft == 0) break;  // input done and the state flushed
            continue;
        }
        if (errno == E2BIG) {
            outBytes.resize(outBytes.size() * 2);
            continue;
        }
        // EILSEQ: an invalid sequence; EINVAL: an incomplete one at the end.
        outBytes.resize(used);
        const size_t skip = onBad(outBytes, inPtr, inLeft, errno == EINVAL);
        used = outBytes.size();
        inPtr += skip;
        inLeft -= skip;
        if (outBytes.size() < used + inLeft * 2 + 16) outBytes.resize(used + inLeft * 2 + 16);
    }
    outBytes.resize(used);
}

void AppendUtf16LE(std::string& bytes, char16_t unit) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
}

std::u16string DecodeWithIconv(int codePage, std::string_view text) {
    iconv_t cd = GetIconv(codePage, true);
    if (cd == IconvCache::kNone) {
        // Without the charset only ASCII can be trusted.
        std::u16string out;
        out.reserve(text.size());
        for (unsigned char c : text) out.push_back(c < 0x80 ? c : kReplacement);
        return out;
    }
    std::string bytes;
    RunIconv(cd, text.data(), text.size(), bytes,
             [](std::string& out, const char*, size_t left, bool incomplete) -> size_t {
                 AppendUtf16LE(out, kReplacement);
                 // An incomplete sequence at the end is one bad character.
                 return incomplete ? left : 1;
             });
    std::u16string out(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
    return out;
}

std::string EncodeWithIconv(int codePage, std::u16string_view text) {
    std::string in;
    in.reserve(text.size() * 2);
    for (char16_t unit : text) AppendUtf16LE(in, unit);

    iconv_t cd = GetIconv(codePage, false);
    if (cd == IconvCache::kNone) {
        std::string out;
        out.reserve(text.size());
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] < 0x80) {
                out.push_back(static_cast<char>(text[i]));
            } else {
                out.push_back('?');
                if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) ++i;
            }
        }
        return out;
    }
    std::string out;
    RunIconv(cd, in.data(), in.size(), out, [](std::string& o, const char* at, size_t left, bool) -> size_t {
        o.push_back('?');
        if (left < 2) return left;
        // A surrogate pair that the charset lacks is one character: one '?'.
        const uint32_t unit = static_cast<unsigned char>(at[0]) | (static_cast<unsigned char>(at[1]) << 8);
        if (IsHighSurrogate(unit) && left >= 4) {
            const uint32_t next = static_cast<unsigned char>(at[2]) | (static_cast<unsigned char>(at[3]) << 8);
            if (IsLowSurrogate(next)) return 4;
        }
        return 2;
    });
    return out;
}

bool IsUtf8CodePage(int codePage) {
    return codePage != CP_GBK && codePage != CP_GB18030;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    utf8codec::Decode(p, p + text.size(), [&](char16_t unit) { out.push_back(unit); });
    return out;
}

std::u16string Utf8PathToUtf16(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    utf8codec::DecodeEscaped(p, p + bytes.size(), [&](char16_t unit) { out.push_back(unit); });
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    utf8codec::Encode(text.data(), text.data() + text.size(), [&](char byte) { out.push_back(byte); });
    return out;
}

std::string Utf16ToValidUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    utf8codec::EncodeValid(text.data(), text.data() + text.size(), [&](char byte) { out.push_back(byte); });
    return out;
}

std::u16string CodePageToUtf16(int codePage, std::string_view text) {
    // Unknown code pages are read as UTF-8, the system's narrow text.
    if (IsUtf8CodePage(codePage)) return Utf8ToUtf16(text);
    return DecodeWithIconv(codePage, text);
}

std::string Utf16ToCodePage(int codePage, std::u16string_view text) {
    if (IsUtf8CodePage(codePage)) return Utf16ToUtf8(text);
    return EncodeWithIconv(codePage, text);
}

void PrepareCodePageConversions() {
    for (const int codePage : {CP_GBK, CP_GB18030})
        for (const bool decode : {true, false}) GetIconv(codePage, decode);
}

size_t WStrLen(const WCHAR* text) {
    if (!text) return 0;
    const WCHAR* p = text;
    while (*p) ++p;
    return static_cast<size_t>(p - text);
}

int WStrCmp(const WCHAR* a, const WCHAR* b) {
    if (!a) a = u"";
    if (!b) b = u"";
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return (*a > *b) - (*a < *b);
}

int WStrICmp(const WCHAR* a, const WCHAR* b) {
    if (!a) a = u"";
    if (!b) b = u"";
    auto lower = [](WCHAR c) -> WCHAR { return (c >= u'A' && c <= u'Z') ? static_cast<WCHAR>(c + 32) : c; };
    for (;; ++a, ++b) {
        const WCHAR ca = lower(*a);
        const WCHAR cb = lower(*b);
        if (ca != cb || ca == 0) return (ca > cb) - (ca < cb);
    }
}

int WStrCpy(WCHAR* dest, size_t destUnits, const WCHAR* src) {
    if (!dest || destUnits == 0) return 22;  // EINVAL: nowhere to write
    if (!src) src = u"";
    size_t i = 0;
    for (; i + 1 < destUnits && src[i]; ++i) dest[i] = src[i];
    if (src[i] == 0) {
        dest[i] = 0;
        return 0;
    }
    // Cut: never leave the first half of a surrogate pair at the end.
    if (i > 0 && IsHighSurrogate(dest[i - 1])) --i;
    dest[i] = 0;
    return 34;  // ERANGE
}
