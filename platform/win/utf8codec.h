// The UTF-8 <-> UTF-16 codec of the system, as templates over an output
// callback, so the same rules serve allocating conversions (textconv.cpp),
// counting and in-place conversions (the portable platform layer) and the
// crash handler, which must not allocate.
//
// Replacement rules: bad UTF-8 is replaced per maximal ill-formed subsequence
// (the Unicode recommendation: a valid but cut prefix is one U+FFFD, a byte
// that can never start or continue the sequence is another); an unpaired
// surrogate in UTF-16 becomes U+FFFD.
//
// Names from the operating system are bytes and need not be UTF-8 (a name
// written in GBK on another machine). DecodeEscaped keeps them: each byte of
// an ill-formed subsequence becomes the lone low surrogate U+DC80..U+DCFF
// (0xDC00 + byte; such bytes are always 0x80..0xFF). Encode turns a lone
// U+DC80..U+DCFF back into its byte, so a name read and written again is the
// same bytes. EncodeValid always gives valid UTF-8 (every unpaired surrogate
// is U+FFFD), for text that a reader checks (drawing, widgets, documents).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win/wintypes.h"

namespace utf8codec {

inline constexpr char16_t kReplacement = 0xFFFD;

inline constexpr char16_t kEscapeFirst = 0xDC80;  // the byte 0x80
inline constexpr char16_t kEscapeLast = 0xDCFF;   // the byte 0xFF

// Decodes the bytes [p, end) and hands each UTF-16 unit to put(char16_t); an
// ill-formed subsequence [from, to) goes to bad(from, to).
template <typename Put, typename Bad>
void DecodeWith(const unsigned char* p, const unsigned char* end, Put&& put, Bad&& bad) {
    while (p < end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            put(static_cast<char16_t>(lead));
            ++p;
            continue;
        }
        int extra;
        uint32_t cp;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            cp = lead & 0x0F;
            if (lead == 0xE0) lo = 0xA0;  // overlong
            if (lead == 0xED) hi = 0x9F;  // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            cp = lead & 0x07;
            if (lead == 0xF0) lo = 0x90;  // overlong
            if (lead == 0xF4) hi = 0x8F;  // above U+10FFFF
        } else {
            bad(p, p + 1);  // C0, C1, F5..FF or a stray continuation
            ++p;
            continue;
        }
        const unsigned char* const from = p;
        ++p;
        bool ok = true;
        for (int i = 0; i < extra; ++i, ++p) {
            if (p == end || *p < lo || *p > hi) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (*p & 0x3F);
            lo = 0x80;
            hi = 0xBF;
        }
        if (!ok) {
            bad(from, p);
        } else if (cp < 0x10000) {
            put(static_cast<char16_t>(cp));
        } else {
            cp -= 0x10000;
            put(static_cast<char16_t>(0xD800 | (cp >> 10)));
            put(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
        }
    }
}

// Decodes with the replacement rule: one U+FFFD per ill-formed subsequence.
template <typename Put>
void Decode(const unsigned char* p, const unsigned char* end, Put&& put) {
    DecodeWith(p, end, put, [&put](const unsigned char*, const unsigned char*) { put(kReplacement); });
}

// Decodes a name from the operating system: each byte of an ill-formed
// subsequence becomes U+DC00 + byte, so no two names decode alike.
template <typename Put>
void DecodeEscaped(const unsigned char* p, const unsigned char* end, Put&& put) {
    DecodeWith(p, end, put, [&put](const unsigned char* from, const unsigned char* to) {
        for (; from < to; ++from) put(static_cast<char16_t>(0xDC00 | *from));
    });
}

// Hands the UTF-8 bytes of one code point to put(char).
template <typename Put>
void EncodeCodePoint(uint32_t cp, Put&& put) {
    if (cp < 0x80) {
        put(static_cast<char>(cp));
    } else if (cp < 0x800) {
        put(static_cast<char>(0xC0 | (cp >> 6)));
        put(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        put(static_cast<char>(0xE0 | (cp >> 12)));
        put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        put(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        put(static_cast<char>(0xF0 | (cp >> 18)));
        put(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        put(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Encodes the units [p, end) and hands each UTF-8 byte to put(char). With
// escapes, a lone U+DC80..U+DCFF is the byte it stands for; other unpaired
// surrogates are U+FFFD.
template <bool kEscapes, typename Put>
void EncodeWith(const WCHAR* p, const WCHAR* end, Put&& put) {
    for (; p < end; ++p) {
        uint32_t unit = *p;
        if (unit >= 0xD800 && unit <= 0xDBFF && p + 1 < end && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        } else if (kEscapes && unit >= kEscapeFirst && unit <= kEscapeLast) {
            put(static_cast<char>(unit & 0xFF));
            continue;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            unit = kReplacement;
        }
        EncodeCodePoint(unit, put);
    }
}

// The operating system's form: escaped bytes are written back as bytes.
template <typename Put>
void Encode(const WCHAR* p, const WCHAR* end, Put&& put) {
    EncodeWith<true>(p, end, put);
}

// Always valid UTF-8.
template <typename Put>
void EncodeValid(const WCHAR* p, const WCHAR* end, Put&& put) {
    EncodeWith<false>(p, end, put);
}

}  // namespace utf8codec
