// CString over std::u16string; see cstring.h.
#include "platform/win/cstring.h"

#include <algorithm>
#include <cstdarg>

#include "platform/win/textconv.h"
#include "platform/win/wprintf.h"

// Searches, cuts, edits and formats UTF-16 text held in one string, with all positions and lengths
// counted in code units. Searches answer -1 when nothing is found, and the cutting methods clamp
// their arguments and return new strings. Replacing, changing case and formatting work on the
// string itself. Null text counts as empty when constructing or comparing.
CString::CString(const char* utf8) : m_str(Utf8ToUtf16(utf8 ? utf8 : "")) {}

int CString::Compare(const WCHAR* text) const { return WStrCmp(m_str.c_str(), text ? text : u""); }

int CString::CompareNoCase(const WCHAR* text) const { return WStrICmp(m_str.c_str(), text ? text : u""); }

int CString::Find(const WCHAR* sub, int start) const {
    if (start < 0 || static_cast<size_t>(start) > m_str.size() || !sub) return -1;
    size_t pos = m_str.find(sub, static_cast<size_t>(start));
    return pos == std::u16string::npos ? -1 : static_cast<int>(pos);
}

int CString::Find(WCHAR ch, int start) const {
    if (start < 0 || static_cast<size_t>(start) > m_str.size()) return -1;
    size_t pos = m_str.find(ch, static_cast<size_t>(start));
    return pos == std::u16string::npos ? -1 : static_cast<int>(pos);
}

int CString::ReverseFind(WCHAR ch) const {
    size_t pos = m_str.rfind(ch);
    return pos == std::u16string::npos ? -1 : static_cast<int>(pos);
}

CString CString::Left(int count) const {
    count = std::clamp(count, 0, GetLength());
    return CString(m_str.substr(0, static_cast<size_t>(count)));
}

CString CString::Right(int count) const {
    count = std::clamp(count, 0, GetLength());
    return CString(m_str.substr(m_str.size() - static_cast<size_t>(count)));
}

// The whole length is a deliberate overestimate; the other overload cuts it to what remains after
// first.
CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int count) const {
    first = std::clamp(first, 0, GetLength());
    // Clamping first beforehand keeps this upper bound from going negative. For "abcab", Mid(3,
    // 10) has 2 units left and gives "ab", while Mid(-2, 3) starts at 0 and still takes 3.
    count = std::clamp(count, 0, GetLength() - first);
    return CString(m_str.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

int CString::Replace(const WCHAR* from, const WCHAR* to) {
    // An empty from would match at every position, and the loop below would never end.
    if (!from || !*from) return 0;
    std::u16string_view f(from), t(to ? to : u"");
    int n = 0;
    // The search resumes behind the inserted text, so a replacement containing from is not
    // replaced again: "a" by "aa" turns "aba" into "aabaa" and counts 2.
    for (size_t pos = m_str.find(f); pos != std::u16string::npos; pos = m_str.find(f, pos + t.size())) {
        m_str.replace(pos, f.size(), t);
        ++n;
    }
    return n;
}

// Only ASCII letters change; accented and other letters keep their case.
void CString::MakeUpper() {
    for (auto& c : m_str)
        if (c >= u'a' && c <= u'z') c = static_cast<WCHAR>(c - u'a' + u'A');
}

void CString::MakeLower() {
    for (auto& c : m_str)
        if (c >= u'A' && c <= u'Z') c = static_cast<WCHAR>(c - u'A' + u'a');
}

void CString::Format(const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    // The result is complete before it is assigned, so an argument may point to this string's own
    // text.
    m_str = WFormatV(format, args);
    va_end(args);
}

void CString::AppendFormat(const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    m_str += WFormatV(format, args);
    va_end(args);
}

std::string CString::ToUtf8() const { return Utf16ToUtf8(m_str); }
