// The UTF-8 <-> UTF-16 codec of the system, as templates over an output
// callback, so the same rules serve allocating conversions (textconv.cpp),
// counting and in-place conversions (the portable platform layer) and the
// crash handler, which must not allocate.
//
// Replacement rules: bad UTF-8 is replaced per maximal ill-formed subsequence
// (the Unicode recommendation: a valid but cut prefix is one U+FFFD, a byte
// that can never start or continue the sequence is another); an unpaired
// surrogate in UTF-16 becomes U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win/wintypes.h"

namespace utf8codec {

inline constexpr char16_t kReplacement = 0xFFFD;

// Decodes the bytes [p, end) and hands each UTF-16 unit to put(char16_t).
template <typename Put>
void Decode(const unsigned char* p, const unsigned char* end, Put&& put) {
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
            put(kReplacement);  // C0, C1, F5..FF or a stray continuation
            ++p;
            continue;
        }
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
            put(kReplacement);
        } else if (cp < 0x10000) {
            put(static_cast<char16_t>(cp));
        } else {
            cp -= 0x10000;
            put(static_cast<char16_t>(0xD800 | (cp >> 10)));
            put(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
        }
    }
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

// Encodes the units [p, end) and hands each UTF-8 byte to put(char).
template <typename Put>
void Encode(const WCHAR* p, const WCHAR* end, Put&& put) {
    for (; p < end; ++p) {
        uint32_t unit = *p;
        if (unit >= 0xD800 && unit <= 0xDBFF && p + 1 < end && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            unit = kReplacement;
        }
        EncodeCodePoint(unit, put);
    }
}

}  // namespace utf8codec
