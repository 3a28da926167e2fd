// CStringA: the platform's narrow string class (CStringT over char), as far
// as the system's interfaces name it: class names of the class registry and
// the narrow texts of the class-data stores. Narrow text is UTF-8 here.
#pragma once

#include <string>
#include <string_view>

// Wraps a standard string of any character type, so that each object owns its text and copies are
// independent. Null text is treated as empty on construction from a lone pointer, on assignment
// and in comparison, through one shared empty text, and appending it changes nothing. Pointers
// handed out stay valid only until the string is changed or destroyed.
template <typename CharT>
class CStringT {
public:
    CStringT() = default;
    CStringT(const CharT* text) : m_str(text ? text : EmptyText()) {}
    // Takes exactly length units, zeros included, whereas the constructor from a lone pointer
    // stops at the first zero.
    CStringT(const CharT* text, int length) : m_str(text, static_cast<size_t>(length)) {}
    CStringT(std::basic_string<CharT> text) : m_str(std::move(text)) {}
    CStringT(std::basic_string_view<CharT> text) : m_str(text) {}

    // Counts units, not characters: in UTF-8 an "é" counts as 2.
    int GetLength() const { return static_cast<int>(m_str.size()); }
    bool IsEmpty() const { return m_str.empty(); }
    void Empty() { m_str.clear(); }
    const CharT* GetString() const { return m_str.c_str(); }
    operator const CharT*() const { return m_str.c_str(); }
    // Throws std::out_of_range for a negative index and for one equal to the length.
    CharT GetAt(int index) const { return m_str.at(static_cast<size_t>(index)); }

    CStringT& operator=(const CharT* text) {
        m_str = text ? text : EmptyText();
        return *this;
    }
    CStringT& operator+=(const CStringT& other) {
        m_str += other.m_str;
        return *this;
    }
    CStringT& operator+=(const CharT* text) {
        if (text) m_str += text;
        return *this;
    }
    friend CStringT operator+(CStringT a, const CStringT& b) { return a += b; }
    friend CStringT operator+(CStringT a, const CharT* b) { return a += b; }
    friend bool operator==(const CStringT& a, const CStringT& b) { return a.m_str == b.m_str; }
    friend bool operator==(const CStringT& a, const CharT* b) { return a.m_str == (b ? b : EmptyText()); }
    friend bool operator<(const CStringT& a, const CStringT& b) { return a.m_str < b.m_str; }

    const std::basic_string<CharT>& str() const { return m_str; }
    std::basic_string<CharT>& str() { return m_str; }

private:
    // A plain "" literal would fit only char, so a static zero of type CharT serves as the empty
    // text.
    static const CharT* EmptyText() {
        static const CharT zero = 0;
        return &zero;
    }
    std::basic_string<CharT> m_str;
};

typedef CStringT<char> CStringA;
