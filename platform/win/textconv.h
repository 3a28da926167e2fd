// Text conversion at the boundaries of the system.
//
// The system's own text is UTF-16 (WCHAR). Narrow text is UTF-8 for the
// operating system (paths, console, environment) and for the Windows "ANSI"
// and "OEM" code pages; code page 54936 is GB18030 and 936 is GBK.
// Conversions never throw: bytes or units that cannot be converted are
// replaced (U+FFFD when decoding, '?' when encoding to GB18030/GBK); names
// from the operating system alone keep their bytes (Utf8PathToUtf16).
#pragma once

#include <string>
#include <string_view>

#include "platform/win/wintypes.h"

// Code page numbers that cross the system's interfaces.
enum : int {
    CP_ACP = 0,        // "ANSI": UTF-8 here
    CP_OEMCP = 1,      // "OEM": UTF-8 here
    CP_GBK = 936,
    CP_GB18030 = 54936,
    CP_UTF8 = 65001,
};

typedef std::u16string CWideText;

// UTF-8 -> UTF-16. Invalid sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
// A name from the operating system (a path, a listed name, the working
// folder) -> UTF-16 without loss. A Linux name is bytes and need not be
// UTF-8 (GBK names from another machine): each byte of an invalid sequence
// becomes the lone low surrogate U+DC80..U+DCFF (0xDC00 + byte), which
// Utf16ToUtf8 turns back into that byte, so a path built from the name names
// the same file and no two names read alike. Valid UTF-8 reads as
// Utf8ToUtf16 reads it.
std::u16string Utf8PathToUtf16(std::string_view bytes);
// UTF-16 -> UTF-8 for the operating system (paths, console, environment). A
// lone U+DC80..U+DCFF is the byte it stands for (see Utf8PathToUtf16); other
// unpaired surrogates become U+FFFD. The result is valid UTF-8 unless the
// text holds such an escaped byte.
std::string Utf16ToUtf8(std::u16string_view text);
// UTF-16 -> always valid UTF-8: every unpaired surrogate, escaped bytes
// included, becomes U+FFFD. For text that a reader checks: drawn or shown
// text (pango, GTK), documents and wire formats.
std::string Utf16ToValidUtf8(std::u16string_view text);

// Any supported code page -> UTF-16 (CP_ACP, CP_OEMCP, CP_UTF8, CP_GBK, CP_GB18030).
std::u16string CodePageToUtf16(int codePage, std::string_view text);
// UTF-16 -> any supported code page.
std::string Utf16ToCodePage(int codePage, std::u16string_view text);
// Opens the calling thread's code-page converters ahead (both charsets, both
// directions): its later conversions then need neither the thread-exit
// registration nor a load of the converter modules, both of which wait for
// the dynamic loader's lock.
void PrepareCodePageConversions();

// Length of a zero-terminated UTF-16 text in units; 0 for nullptr.
size_t WStrLen(const WCHAR* text);
// Three-way compare of two zero-terminated UTF-16 texts by code unit.
int WStrCmp(const WCHAR* a, const WCHAR* b);
// Compare ignoring ASCII case (A-Z == a-z); other units compare as they are.
int WStrICmp(const WCHAR* a, const WCHAR* b);
// Copies at most destUnits-1 units and always terminates (destUnits > 0).
// Returns 0, or 34 (ERANGE) when the source was cut.
int WStrCpy(WCHAR* dest, size_t destUnits, const WCHAR* src);
