/*
 * Fills, changes and serialises the buffer and text objects of a store. Text is held as UTF-8 in a
 * string that can be longer than its text, since GetBuffer hands out raw space to write into.
 * Reading stops at the first zero byte, while appending and loading cut the string there through
 * TrimToText.
 */
#include "basekit/hashstore/hashobject.h"

#include <cstdarg>
#include <cstring>

#include "platform/win/textconv.h"
#include "platform/win/wprintf.h"

int CHashObject_Buffer::SaveHashObject(CBuffer& out) const {
    out.AppendBuffer(m_cBuffer);
    return 1;
}

int CHashObject_Buffer::LoadHashObject(const unsigned char* p, uint32_t n) {
    // The stored form is the bare bytes, with no header to check.
    m_cBuffer.SetBuffer(p, n);
    return 1;
}

CHashObject_String& CHashObject_String::operator=(const CHashObject_String& other) {
    if (this != &other) m_strText = other.GetText();
    return *this;
}

CHashObject_String& CHashObject_String::operator=(const char* text) {
    m_strText = text ? text : "";
    return *this;
}

CHashObject_String& CHashObject_String::operator=(const WCHAR* text) {
    m_strText = text ? Utf16ToUtf8(std::u16string_view(text, WStrLen(text))) : std::string();
    return *this;
}

int CHashObject_String::operator==(const char* text) const {
    return std::strcmp(GetText(), text ? text : "") == 0 ? 1 : 0;
}

char* CHashObject_String::GetBuffer(size_t n) {
    // Growth fills with zeros: after "abc", GetBuffer(10) makes the string 10 bytes long while
    // GetLength still returns 3. Resizing may move the storage, so pointers from earlier calls
    // must not be kept.
    if (n) m_strText.resize(n);  // std::string keeps a terminator at [n]: n + 1 bytes
    return m_strText.data();
}

int CHashObject_String::GetLength() const { return static_cast<int>(std::strlen(GetText())); }

void CHashObject_String::TrimToText() { m_strText.resize(std::strlen(m_strText.c_str())); }

const WCHAR* CHashObject_String::GetUnicodeStr() {
    m_strWide = Utf8ToUtf16(GetText());
    return m_strWide.c_str();
}

void CHashObject_String::AppendStr(const char* text) {
    if (!text) return;
    // Without the trim, text added after a GetBuffer(8) that received only "ab" would land at byte
    // 8, behind the zeros, where GetText never reaches.
    TrimToText();
    m_strText += text;
}

void CHashObject_String::AppendStr(const WCHAR* text) {
    if (!text) return;
    TrimToText();
    m_strText += Utf16ToUtf8(std::u16string_view(text, WStrLen(text)));
}

void CHashObject_String::AppendFormat(const char* format, ...) {
    if (!format) return;
    va_list args;
    va_start(args, format);
    std::string text = AFormatV(format, args);
    va_end(args);
    // The formatting scratch area is 1 MiB: longer output is cut there
    // instead of running past it.
    if (text.size() > kMaxFormatBytes - 1) text.resize(kMaxFormatBytes - 1);
    TrimToText();
    m_strText += text;
}

void CHashObject_String::AppendFormat(const WCHAR* format, const WCHAR* text1, const WCHAR* text2) {
    if (!format) return;
    // The limit below counts bytes after conversion to UTF-8, not wide characters.
    std::string text = Utf16ToUtf8(WFormat(format, text1 ? text1 : u"", text2 ? text2 : u""));
    if (text.size() > kMaxFormatBytes - 1) text.resize(kMaxFormatBytes - 1);
    TrimToText();
    m_strText += text;
}

int CHashObject_String::SaveHashObject(CBuffer& out) const {
    // Neither terminator nor length is written, so loading relies on the n it is given.
    out.AppendBuffer(GetText(), GetLength());
    return 1;
}

int CHashObject_String::LoadHashObject(const unsigned char* p, uint32_t n) {
    m_strText.assign(reinterpret_cast<const char*>(p), n);
    TrimToText();
    return 1;
}
