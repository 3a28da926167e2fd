// CMyStringW: the text class of the whole system.
//
// Holds UTF-16 code units (WCHAR) in one CMyArray<WCHAR>: the characters
// followed by one terminating zero, which counts in the array's size
// (size = length + 1). A constructed string always has its terminator, so its
// storage pointer is never null, and the last element is zero after every
// member. Members that take text stop at the text's first zero; a zero inside
// the text arises only through raw access (operator[], GetBuffer,
// GetBufferSetLength). Capacity follows CMyArray: it only grows.
//
// Narrow text (char) is UTF-8 and is converted on entry (invalid bytes become
// U+FFFD). Comparisons work on code units; the checksums see each unit as two
// bytes, low byte first.
//
// Raw writing protocol: GetBufferSetLength(n) gives room for n units with a
// zero at n; the caller writes at most n units; then SetNull(-1) cuts at the
// first zero, or SetNull(k) sets the length to k.
//
// Failures: broken preconditions (bad index, null text with a count, broken
// terminator) raise the assertion report (MY_ASSERT); the string is unchanged.
// Text taken from the string itself is safe for SetString, Append,
// operator<<, operator+= and Insert.
//
// Numbers: every number the system writes into a file, a table or a message
// goes through FormatDouble/FormatDoubleEsp/FormatDoubleG (also when a number
// is appended with << or +=), and ToDouble/ToInterger read them back. The
// texts use '.' and 'e' and never depend on the process locale.
//
// Thread safety: none; const members may run concurrently on a string nobody
// modifies.
#pragma once

#include <concepts>
#include <cstdint>

#include "basekit/containers/myarray.h"
#include "platform/win/cstring.h"
#include "platform/win/wintypes.h"

class CBuffer;
class COleDateTime;
class CTime;

class CMyStringW {
public:
    // ---- Construction, assignment ----

    // The empty string (length 0, size 1).
    CMyStringW();
    // Up to the first zero of text; null gives the empty string.
    CMyStringW(const WCHAR* text);
    // Narrow (UTF-8) text, converted; null gives the empty string.
    CMyStringW(const char* text);
    CMyStringW(const CMyStringW& other);
    // Takes the other string's storage; the other string becomes empty (one small
    // allocation, so that it keeps its terminator).
    CMyStringW(CMyStringW&& other);
    CMyStringW(const CString& text);
    // The text of x: FormatDouble(x, 16).
    CMyStringW(double x);
    // The text of x with at most n fraction digits: FormatDouble(x, n).
    CMyStringW(double x, int n);
    ~CMyStringW();

    CMyStringW& operator=(const char* text);
    CMyStringW& operator=(const WCHAR* text);
    CMyStringW& operator=(const CMyStringW& other);
    // Exchanges the storage with the other string (no allocation).
    CMyStringW& operator=(CMyStringW&& other) noexcept;
    CMyStringW& operator=(const CString& text);

    // Replaces the content by the converted narrow (UTF-8) text; null gives empty.
    void SetString(const char* text);
    // Replaces the content by at most n units of p, stopping at its first zero;
    // n < 0 means up to the zero; p may be null (empty) and may point into this string.
    void SetString(const WCHAR* p, int n);

    // ---- Length and raw access ----

    // Number of units before the terminator (size - 1).
    int GetLength() const;
    // 1 when the length is 0, else 0.
    int IsEmpty() const { return GetLength() == 0 ? 1 : 0; }
    // Length 0; the storage is kept.
    void Empty() { SetString(static_cast<const WCHAR*>(nullptr), 0); }
    // The storage (never null). Valid until the string grows or is replaced.
    WCHAR* GetBuffer() { return m_aText.GetData(); }
    const WCHAR* GetBuffer() const { return m_aText.GetData(); }
    operator WCHAR*() { return m_aText.GetData(); }
    operator const WCHAR*() const { return m_aText.GetData(); }
    // Unit i, 0 <= i <= length (the terminator may be read). Bad index: report.
    WCHAR& GetAt(int i) { return m_aText.GetAt(i); }
    WCHAR GetAt(int i) const { return m_aText.GetAt(i); }
    // Any integer type, so that s[i] never competes with the pointer conversion.
    template <std::integral I>
    WCHAR& operator[](I i) {
        return m_aText.GetAt(static_cast<__int64>(i));
    }
    template <std::integral I>
    WCHAR operator[](I i) const {
        return m_aText.GetAt(static_cast<__int64>(i));
    }
    // Room for n units and a terminator (size n + 1 when smaller; never shrinks);
    // unit n becomes 0. Returns the storage. Requires n >= 0.
    WCHAR* GetBufferSetLength(int n);
    // n >= 0: length n (units between the old length and n are whatever the storage
    // held). n < 0: cuts at the first zero; returns null and changes nothing when the
    // storage holds no zero. Returns the storage.
    WCHAR* SetNull(int n);
    // Index of the first zero among p[0] .. p[max]; -1 when none.
    static int Str_Len(const WCHAR* p, int max);

    // ---- Appending (each returns the string) ----

    // Appends at most n units of p, stopping at its first zero; n < 0: up to the zero.
    // p null requires n <= 0 (nothing appended). p may point into this string.
    CMyStringW& Append(const WCHAR* p, int n);
    CMyStringW& Append(const WCHAR* p) { return Append(p, -1); }
    // Narrow (UTF-8) text, converted first.
    CMyStringW& Append(const char* text);
    // Another string (may be this string).
    CMyStringW& Append(const CMyStringW& other);
    CMyStringW& Append(const CString& text) { return Append(text.GetString(), -1); }

    CMyStringW& operator<<(const WCHAR* p) { return Append(p, -1); }
    CMyStringW& operator<<(const char* text) { return Append(text); }
    CMyStringW& operator<<(const CMyStringW& other) { return Append(other); }
    CMyStringW& operator<<(const CString& text) { return Append(text); }
    CMyStringW& operator+=(const WCHAR* p) { return Append(p, -1); }
    CMyStringW& operator+=(const char* text) { return Append(text); }
    CMyStringW& operator+=(const CMyStringW& other) { return Append(other); }
    CMyStringW& operator+=(const CString& text) { return Append(text); }

    // Numbers: appends FormatDoubleG(value, 16) of the value taken as a double (an
    // int as signed, an unsigned int and an 8-bit value as unsigned), so integers
    // below 10^16 append plain digits. No allocation beyond the string's growth.
    CMyStringW& operator<<(double x);
    CMyStringW& operator<<(float x) { return operator<<(static_cast<double>(x)); }
    CMyStringW& operator<<(int x) { return operator<<(static_cast<double>(x)); }
    CMyStringW& operator<<(unsigned int x) { return operator<<(static_cast<double>(x)); }
    CMyStringW& operator<<(unsigned char x) { return operator<<(static_cast<double>(x)); }
    CMyStringW& operator+=(double x) { return operator<<(x); }
    CMyStringW& operator+=(float x) { return operator<<(static_cast<double>(x)); }
    CMyStringW& operator+=(int x) { return operator<<(static_cast<double>(x)); }
    CMyStringW& operator+=(unsigned int x) { return operator<<(static_cast<double>(x)); }
    CMyStringW& operator+=(unsigned char x) { return operator<<(static_cast<double>(x)); }

    // A new string: this one with the operand appended; this one is unchanged.
    CMyStringW operator+(const WCHAR* p) const {
        CMyStringW result(*this);
        result.Append(p, -1);
        return result;
    }
    CMyStringW operator+(const CMyStringW& other) const {
        CMyStringW result(*this);
        result.Append(other);
        return result;
    }
    CMyStringW operator+(const CString& text) const {
        CMyStringW result(*this);
        result.Append(text);
        return result;
    }

    // ---- Comparison (1 true, 0 false) ----

    // Same size and equal units.
    int operator==(const CMyStringW& other) const { return m_aText == other.m_aText; }
    int operator==(const WCHAR* text) const;
    int operator==(const CString& text) const { return operator==(text.GetString()); }
    int operator!=(const CMyStringW& other) const { return 1 - operator==(other); }
    int operator!=(const WCHAR* text) const { return 1 - operator==(text); }
    int operator!=(const CString& text) const { return 1 - operator==(text); }
    // Code-unit order of the zero-terminated texts (unsigned, ending at the first zero).
    int operator<(const CMyStringW& other) const;
    int operator<=(const CMyStringW& other) const;
    int operator>(const CMyStringW& other) const;
    int operator>=(const CMyStringW& other) const;
    // Prefix test: 1 when all GetLength() units equal the first units of text.
    // The empty string gives 1. text must not be null unless this string is empty.
    int StrCmpW(const WCHAR* text) const;

    // ---- Search, checksums, matching ----

    // First index >= nStart (0 <= nStart <= length) whose unit is ch, the terminator
    // included (ch 0 gives the length); -1 when none.
    int Find(WCHAR ch, int nStart = 0) const;
    // First index >= nStart where text occurs; -1 when none. A negative start acts
    // as 0; an empty text is found at nStart when 0 <= nStart <= length.
    int Find(const WCHAR* text, int nStart = 0) const;
    // Last index of ch in the zero-terminated text; -1 when none; ch 0 gives the length.
    int ReverseFind(WCHAR ch) const;
    // Last index i, 0 <= i <= nPos, whose unit is ch; -1 when none or nPos < 0.
    // nPos above the length: report.
    int ReverseFind(WCHAR ch, int nPos) const;
    // 1 when the whole string matches the wildcard pattern ('*', '?', sets "[a-c]",
    // negated sets "[^a]", backslash escapes); nocase folds ASCII letters.
    int Match(const WCHAR* pattern, int nocase = 0) const;
    // The matcher behind Match: P pattern units against T text units.
    static int MatchWildcard(const WCHAR* pattern, int P, const WCHAR* text, int T, int nocase);
    // CRC-32C register over the units (two bytes each, low first), from init; no inversion.
    int CRC32(int init) const;
    // CRC-64 register (reflected, P = 0x42F0E1EBA9EA3693, no final XOR) from init.
    uint64_t CRC64(uint64_t init) const;

    // ---- Editing ----

    // Replaces every unit from by to among the text; returns the count (0 when equal).
    int Replace(WCHAR from, WCHAR to);
    // Replaces every occurrence of from by to, left to right without overlap; null
    // counts as empty (an empty from inserts to before every unit). Returns the count.
    int Replace(const WCHAR* from, const WCHAR* to);
    // Replaces the first occurrence at an index >= nStart; returns that index or -1.
    int Replace1(const WCHAR* from, const WCHAR* to, int nStart);
    // Inserts ch before nIndex (0 <= nIndex <= length); returns the new length.
    int Insert(int nIndex, WCHAR ch);
    // Inserts text before nIndex (text may lie in this string); returns the new length.
    int Insert(int nIndex, const WCHAR* text);
    // Removes n units from nIndex (the terminator is never removed); returns the new length.
    int Delete(int nIndex, int n = 1);
    // Removes every unit ch (ch != 0); returns how many were removed.
    int Remove(WCHAR ch);
    // The first n units (n >= 1); the whole string when n > length.
    CMyStringW Left(int n) const;
    // The last n units (n >= 1); the whole string when n > length.
    CMyStringW Right(int n) const;
    // Units from nIndex (0 <= nIndex <= length) to the end.
    CMyStringW Mid(int nIndex) const;
    // At most n units from nIndex (n < 0: to the end).
    CMyStringW Mid(int nIndex, int n) const;
    // ASCII case changes; other units are unchanged.
    CMyStringW& MakeUpper();
    CMyStringW& MakeLower();
    // Reverses the order of the units.
    CMyStringW& MakeReverse();

    // ---- Formatting (each replaces the content) ----

    // printf-style formatting with the system's conventions (platform/win/wprintf.h:
    // %s is wide, %I64d ...). Arguments may point into this string. The text may be
    // at most the format's length + 9,998 units long; a longer one raises the report
    // and leaves the string unchanged. A null format raises the report.
    void Format(const WCHAR* format, ...);
    // Two upper-case hexadecimal digits per byte of the buffer's logical bytes;
    // reverse != 0 takes the bytes last to first (a little-endian value prints most
    // significant byte first). An empty buffer gives the empty string.
    void FormatHex(const CBuffer& buffer, int reverse);
    // FormatHex of the 4 bytes at p (p must not be null).
    void FormatHex32(const void* p, int reverse);
    // Fixed-point text of x with at most n fraction digits (0 <= n <= 16, two
    // reports): '-' for negative values, the integer part in full (at least "0"),
    // then the fraction with its trailing zeros removed and no '.' when none remains.
    // The digits are those of the shortest text that reads back as x; the cut to n
    // digits rounds halves of that text away from zero (2.675, 2 gives "2.68").
    // A value that rounds to zero gives "0" without a sign. Infinities give "1.#INF"
    // and "-1.#INF", NaN gives "NaN".
    void FormatDouble(double x, int n);
    // Mantissa and decimal exponent: "0" for 0; otherwise FormatDouble(m, n) of the
    // mantissa 1 <= |m| < 10, then 'e' and the exponent when it is not 0 ("1.23e4",
    // "1.2e-4"); "#DeN" follows for subnormal values and +-DBL_MIN. Infinities give
    // "1.#INF"/"-1.#INF", NaN "NaN". Requires 0 <= n <= 16 (reports).
    void FormatDoubleEsp(double x, int n);
    // FormatDouble when 0.0001 < |x| < 10^n (strict bounds), else FormatDoubleEsp.
    // Requires 0 <= n <= 16 (two reports).
    void FormatDoubleG(double x, int n);

    // New strings from the forms above.
    static CMyStringW Double2String(double x, int n);
    static CMyStringW DoubleEsp2String(double x, int n);
    static CMyStringW DoubleG2String(double x, int n);
    static CMyStringW Hex32ToString(const void* p, int reverse);

    // ---- Parsing ----

    // Reads a decimal number at the start of text: an optional '-', then digits
    // with at most one '.' anywhere ('.5', '5.'), then optionally 'e' or 'E' and a
    // second number read the same way as the decimal exponent. No '+' and no
    // leading spaces. Returns the position after what was read. Nothing read gives
    // NaN at text; a lone '-' gives -0; an 'e' without a number is an exponent 0
    // (the position stays right after it, so "1e+3" gives 1 at '+'). The value is
    // the double nearest to the decimal text ("0.3" reads as 0.3 exactly as printed).
    // A second '.' in the number or in its exponent raises the report.
    static const WCHAR* ToDouble(const WCHAR* text, double& value);
    static WCHAR* ToDouble(WCHAR* text, double& value) {
        return const_cast<WCHAR*>(ToDouble(static_cast<const WCHAR*>(text), value));
    }
    // An optional '-', then at most 9 digits (at most 18 for the 64-bit form); a
    // further digit is left unread, so the value never overflows. Returns the
    // position after the last digit read (after the '-' when no digit follows).
    static const WCHAR* ToInterger(const WCHAR* text, int& value);
    static const WCHAR* ToInterger(const WCHAR* text, __int64& value);
    static WCHAR* ToInterger(WCHAR* text, int& value) {
        return const_cast<WCHAR*>(ToInterger(static_cast<const WCHAR*>(text), value));
    }
    static WCHAR* ToInterger(WCHAR* text, __int64& value) {
        return const_cast<WCHAR*>(ToInterger(static_cast<const WCHAR*>(text), value));
    }
    // The static forms on the text from index start (0 <= start < length, two
    // reports); returns the index after what was read.
    int ToDouble(int start, double& value) const;
    int ToInterger(int start, int& value) const;
    // Reads pairs of hexadecimal digits (either case) into buffer, pair i to byte i
    // or, with reverse != 0, to byte n-1-i. Returns 1; an odd length returns 0 and
    // leaves the buffer untouched. A character that is not a hexadecimal digit
    // raises the report before the buffer is touched.
    int ToHex(CBuffer& buffer, int reverse) const;

    // ---- Escapes, filters, service ----

    // mode 1: puts a backslash before '\' and '"' and writes CR, LF, BS, FF and TAB
    // as \r \n \b \f \t. Any other mode undoes exactly these seven escapes; a
    // backslash followed by anything else (or by the end) raises the report and
    // leaves the string unchanged.
    void Escape_CPP(int mode);
    // 0 for control and text-direction code units (C0, DEL and C1, U+061C,
    // U+200E/F, U+2028..202E, U+2066..2069, U+2400..243F, U+FFF9..FFFB), else 1.
    static int IsPrintable(WCHAR c);
    // Removes every unit for which IsPrintable gives 0.
    void MaskPrintable();
    // Keeps the tail from the n-th line feed counted from the end; unchanged when
    // there are fewer than n line feeds; n <= 0 empties the string.
    void Trim2Cmd(int n);
    // "%Y%m%d-%H%M%S" of the date (20210305-070809); the CTime form in local time;
    // the double form is an OLE date. An invalid date gives the empty text.
    static CMyStringW Format_Time_String(const COleDateTime& time);
    static CMyStringW Format_Time_String(const CTime& time);
    static CMyStringW Format_Time_String(double oleDate);
    // "GetLastError=<code>:<text>" with the system text of the Windows error number
    // followed by CR LF; nothing after ':' when the number has no text.
    static CMyStringW GetLastErrorString(DWORD code);
    // Shows the text in the application's message box with the style flags;
    // returns the button chosen (headless: the default answer).
    int Message_Box(UINT style) const;
    // Sends the text to the debugger output (MY_TRACE0).
    void Trace2Output() const;

private:
    CMyArray<WCHAR> m_aText;  // the units and the terminating zero
};

// A new string: the CString's characters followed by the string.
inline CMyStringW operator+(const CString& left, const CMyStringW& right) {
    CMyStringW result;
    result.Append(left);
    result.Append(right);
    return result;
}

// Converts zero-terminated multi-byte text to the wide string. Only code page 1
// (the OEM page, UTF-8 here) is used.
template <int CodePage>
class CMyString_MultiChar;

template <>
class CMyString_MultiChar<1> {
public:
    // Replaces target's text by the converted text. nLength counts bytes, -1 for
    // zero-terminated; the text must carry its zero within nLength. Invalid bytes
    // become U+FFFD. A null text, or no zero within the text: report.
    static void ConvToWideChar2(CMyStringW& target, const char* text, int nLength);
};
