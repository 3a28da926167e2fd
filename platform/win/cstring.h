// CString: the platform's wide string class, as far as the system's
// interfaces name it (paths, process names, report texts).
//
// A value type over UTF-16 code units. The system's containers and files use
// CMyStringW; CString serves the path, process and report services.
#pragma once

#include <string>
#include <string_view>

#include "platform/win/wintypes.h"

class CString {
public:
    CString() = default;
    CString(const WCHAR* text) : m_str(text ? text : u"") {}
    CString(const WCHAR* text, int length) : m_str(text, static_cast<size_t>(length)) {}
    CString(std::u16string text) : m_str(std::move(text)) {}
    CString(std::u16string_view text) : m_str(text) {}
    // Narrow text is UTF-8 (the "ANSI" code page of this platform).
    explicit CString(const char* utf8);

    int GetLength() const { return static_cast<int>(m_str.size()); }
    bool IsEmpty() const { return m_str.empty(); }
    void Empty() { m_str.clear(); }
    const WCHAR* GetString() const { return m_str.c_str(); }
    operator const WCHAR*() const { return m_str.c_str(); }
    WCHAR GetAt(int index) const { return m_str.at(static_cast<size_t>(index)); }
    WCHAR operator[](int index) const { return GetAt(index); }

    CString& operator=(const WCHAR* text) { m_str = text ? text : u""; return *this; }
    CString& operator+=(const CString& other) { m_str += other.m_str; return *this; }
    CString& operator+=(const WCHAR* text) { if (text) m_str += text; return *this; }
    CString& operator+=(WCHAR ch) { m_str += ch; return *this; }
    friend CString operator+(CString a, const CString& b) { a += b; return a; }
    friend CString operator+(CString a, const WCHAR* b) { a += b; return a; }
    friend CString operator+(const WCHAR* a, const CString& b) { CString r(a); r += b; return r; }
    friend bool operator==(const CString& a, const CString& b) { return a.m_str == b.m_str; }
    friend bool operator==(const CString& a, const WCHAR* b) { return a.m_str == (b ? b : u""); }
    friend bool operator<(const CString& a, const CString& b) { return a.m_str < b.m_str; }

    int Compare(const WCHAR* text) const;
    int CompareNoCase(const WCHAR* text) const;
    // Returns the index of the first match at or after start, or -1.
    int Find(const WCHAR* sub, int start = 0) const;
    int Find(WCHAR ch, int start = 0) const;
    // Returns the index of the last occurrence of ch, or -1.
    int ReverseFind(WCHAR ch) const;
    CString Left(int count) const;
    CString Right(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    // Replaces every occurrence of from by to; returns the number replaced.
    int Replace(const WCHAR* from, const WCHAR* to);
    void MakeUpper();
    void MakeLower();

    // Formats with the system's printf conventions (platform/win/wprintf.h).
    void Format(const WCHAR* format, ...);
    void AppendFormat(const WCHAR* format, ...);

    // Reserves room for at least n characters and returns the text's storage.
    // Strings never share storage between copies, so later assignments that
    // fit copy the characters into place.
    WCHAR* GetBuffer(int n) {
        if (n > 0 && m_str.capacity() < static_cast<size_t>(n)) m_str.reserve(static_cast<size_t>(n));
        return m_str.data();
    }
    // The storage stays where it is while assignments fit the reserve.
    WCHAR* LockBuffer() { return m_str.data(); }
    size_t GetAllocLength() const { return m_str.capacity(); }

    // The text as UTF-8, for the operating system's interfaces.
    std::string ToUtf8() const;
    const std::u16string& str() const { return m_str; }
    std::u16string& str() { return m_str; }

private:
    std::u16string m_str;
};
