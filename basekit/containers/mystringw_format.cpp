// CMyStringW: formatting, number texts, parsing, escapes and service members
// (see mystringw.h).
//
// Number texts are built here from the shortest decimal digits that read back
// as the double (std::to_chars), never through printf or the C locale, so the
// decimal point is always '.' whatever LC_NUMERIC says. Rounding to n fraction
// digits works on those decimal digits and rounds a half away from zero:
// 0.125 with 2 digits gives "0.13", although the stored double lies a little
// below 0.125. Cutting the shortest digits (instead of the exact binary
// expansion) keeps values such as 0.1 short at 16 digits.
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <string>

#include "basekit/buffers/buffer.h"
#include "basekit/containers/mystringw.h"
#include "platform/win/ctime.h"
#include "platform/win/msgbox.h"
#include "platform/win/oledatetime.h"
#include "platform/win/winerror.h"
#include "platform/win/wprintf.h"

namespace {

// Longest number text: sign, 309 integer digits, '.', 16 fraction digits,
// 'e', a 4-character exponent and "#DeN".
constexpr int kNumberTextUnits = 400;

// |x| = 0.d[0]d[1]...d[n-1] x 10^p, with no trailing zero digit (n 0 for zero).
struct DecimalDigits {
    char d[24];
    int n;
    int p;
};

// The shortest round-trip digits of a finite x.
void ShortestDigits(double x, DecimalDigits& out) {
    char text[48];
    const auto r = std::to_chars(text, text + sizeof text, std::fabs(x), std::chars_format::scientific);
    // The text is "d.ddde+XX" or "de-XXX".
    const char* q = text;
    out.n = 0;
    for (; q < r.ptr && *q != 'e'; ++q) {
        if (*q >= '0' && *q <= '9') out.d[out.n++] = *q;
    }
    int e = 0;
    std::from_chars(q + 1 + (q[1] == '+' ? 1 : 0), r.ptr, e);
    out.p = e + 1;
    while (out.n > 0 && out.d[out.n - 1] == '0') --out.n;
}

// Keeps the first keep digits (keep may be 0 or negative), rounding a half of
// the dropped digits away from zero; strips the trailing zeros again.
void RoundDigits(DecimalDigits& v, int keep) {
    if (keep >= v.n) return;
    if (keep < 0) {  // every digit lies below the last kept place, and so below its half
        v.n = 0;
        return;
    }
    const bool up = v.d[keep] >= '5';
    v.n = keep;
    if (up) {
        int i = v.n - 1;
        while (i >= 0 && v.d[i] == '9') --i;
        if (i >= 0) {
            ++v.d[i];
            v.n = i + 1;
        } else {  // all nines (or nothing kept): the value becomes 10^p
            v.d[0] = '1';
            v.n = 1;
            ++v.p;
        }
    }
    while (v.n > 0 && v.d[v.n - 1] == '0') --v.n;
}

// Writes the fixed-point text of the (already rounded) digits; returns the length.
int WriteFixed(const DecimalDigits& v, bool negative, WCHAR* out) {
    int k = 0;
    if (v.n == 0) {  // zero, also a negative value rounded to zero
        out[k++] = u'0';
        return k;
    }
    if (negative) out[k++] = u'-';
    if (v.p <= 0) {
        out[k++] = u'0';
    } else {
        for (int i = 0; i < v.p; ++i) out[k++] = i < v.n ? static_cast<WCHAR>(v.d[i]) : u'0';
    }
    if (v.n > v.p) {
        out[k++] = u'.';
        for (int i = v.p; i < 0; ++i) out[k++] = u'0';
        for (int i = v.p < 0 ? 0 : v.p; i < v.n; ++i) out[k++] = static_cast<WCHAR>(v.d[i]);
    }
    return k;
}

int WriteAscii(const char* text, WCHAR* out) {
    int k = 0;
    while (text[k] != 0) {
        out[k] = static_cast<WCHAR>(text[k]);
        ++k;
    }
    return k;
}

// Texts of the values that have no digits. "1.#INF" is what the table store
// reads back as an infinity; NaN reads back as NaN through ToDouble.
int WriteNonFinite(double x, WCHAR* out) {
    if (std::isnan(x)) return WriteAscii("NaN", out);
    return WriteAscii(x < 0 ? "-1.#INF" : "1.#INF", out);
}

int FixedText(double x, int n, WCHAR* out) {
    if (!std::isfinite(x)) return WriteNonFinite(x, out);
    DecimalDigits v;
    ShortestDigits(x, v);
    RoundDigits(v, v.p + n);
    return WriteFixed(v, std::signbit(x), out);
}

int ExponentText(double x, int n, WCHAR* out) {
    if (x == 0) return WriteAscii("0", out);
    if (!std::isfinite(x)) return WriteNonFinite(x, out);
    // The exponent comes from the exact decimal digits rather than from repeated
    // multiplication by 10, which loops forever on infinities and, for the
    // smallest subnormals, divides the scale down to 0 and makes the mantissa
    // infinite.
    DecimalDigits v;
    ShortestDigits(x, v);
    const int e = v.p - 1;
    v.p = 1;
    RoundDigits(v, 1 + n);  // a mantissa of 9.99.. may round to "10", as 10 x 10^e
    int k = WriteFixed(v, std::signbit(x), out);
    if (e != 0) {
        char exp[16];
        const auto r = std::to_chars(exp, exp + sizeof exp, e);
        *r.ptr = 0;
        out[k++] = u'e';
        k += WriteAscii(exp, out + k);
    }
    if (std::fabs(x) <= DBL_MIN) k += WriteAscii("#DeN", out + k);
    return k;
}

constexpr double kPow10[17] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7, 1e8,
                               1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16};

int GeneralText(double x, int n, WCHAR* out) {
    const double limit = kPow10[n];
    if ((0.0001 < x && x < limit) || (-limit < x && x < -0.0001)) return FixedText(x, n, out);
    return ExponentText(x, n, out);
}

// The string becomes the text that write gives for x with n fraction digits
// (0 to 16).
void SetNumberText(CMyStringW& s, int (*write)(double, int, WCHAR*), double x, int n) {
    MY_ASSERT(n >= 0);
    MY_ASSERT(n <= 16);
    WCHAR text[kNumberTextUnits];
    const int k = write(x, n, text);
    s.SetString(text, k);
}

bool IsDigit(WCHAR c) { return c >= u'0' && c <= u'9'; }

// [-] and at most maxDigits digits (so that the value fits T) into value;
// where the reading stopped.
template <class T>
const WCHAR* ReadInteger(const WCHAR* text, int maxDigits, T& value) {
    MY_ASSERT(text != nullptr);
    const WCHAR* p = text;
    const bool negative = *p == u'-';
    if (negative) ++p;
    T v = 0;
    for (int count = 0; count < maxDigits && IsDigit(*p); ++count, ++p) v = v * 10 + (*p - u'0');
    value = negative ? -v : v;
    return p;
}

// One decimal number as ToDouble reads it: [-] digits with at most one '.'.
struct ScannedNumber {
    const WCHAR* digitsBegin;  // first unit after the sign
    const WCHAR* end;          // the reading position after the number
    bool negative;
    int digits;          // number of digits
    int fractionDigits;  // digits after the '.'
    bool dot;
};

void ScanNumber(const WCHAR* p, ScannedNumber& s) {
    s.negative = *p == u'-';
    if (s.negative) ++p;
    s.digitsBegin = p;
    s.digits = s.fractionDigits = 0;
    s.dot = false;
    for (;; ++p) {
        if (IsDigit(*p)) {
            ++s.digits;
            if (s.dot) ++s.fractionDigits;
        } else if (*p == u'.') {
            MY_ASSERT(!s.dot);  // a second '.' in one number
            s.dot = true;
        } else {
            break;
        }
    }
    s.end = p;
}

// The value as the digit loop computes it: digits accumulated in double, then
// scaled by a power of ten. Only used where the exact conversion is out of
// range (it then gives the same infinity or zero).
double AccumulatedValue(const ScannedNumber& s) {
    double v = 0;
    for (const WCHAR* p = s.digitsBegin; p < s.end; ++p) {
        if (IsDigit(*p)) v = v * 10 + (*p - u'0');
    }
    if (s.negative) v = -v;
    if (s.dot) v *= std::pow(10.0, -s.fractionDigits);
    return v;
}

// The double nearest to mantissa x 10^exponent10, both taken from the text.
double ExactValue(const ScannedNumber& m, long long exponent10, bool& ok) {
    char local[160];
    std::string heap;
    const int need = m.digits + 2 + 24;
    char* buf = local;
    if (need > static_cast<int>(sizeof local)) {
        heap.resize(static_cast<size_t>(need));
        buf = heap.data();
    }
    int k = 0;
    if (m.negative) buf[k++] = '-';
    for (const WCHAR* p = m.digitsBegin; p < m.end; ++p) {
        if (*p != u'.') buf[k++] = static_cast<char>(*p);  // the '.' is in the exponent
    }
    buf[k++] = 'e';
    const auto r = std::to_chars(buf + k, buf + need, exponent10);
    double value = 0;
    const auto res = std::from_chars(buf, r.ptr, value);
    ok = res.ec == std::errc() && res.ptr == r.ptr;
    return value;
}

}  // namespace

// ---- Numbers into text ----

CMyStringW::CMyStringW(double x) { FormatDouble(x, 16); }

CMyStringW::CMyStringW(double x, int n) { FormatDouble(x, n); }

CMyStringW& CMyStringW::operator<<(double x) {
    WCHAR text[kNumberTextUnits];
    const int k = GeneralText(x, 16, text);
    return Append(text, k);
}

// ---- Formatting ----

void CMyStringW::Format(const WCHAR* format, ...) {
    MY_ASSERT(format != nullptr);
    const int len = Str_Len(format, 1000000);
    const long long reserve = static_cast<long long>(len) + 10000;
    va_list args;
    va_start(args, format);
    // The formatter builds the whole text first and this string is written only
    // afterwards, so arguments that point into this string are read intact and
    // nothing is ever written past the storage.
    const std::u16string text = WFormatV(format, args);
    va_end(args);
    MY_ASSERT(static_cast<long long>(text.size()) < reserve - 1);  // the text filled the reserve
    m_aText.SetArraySize(static_cast<int>(text.size()) + 1);
    WCHAR* data = m_aText.GetData();
    if (!text.empty()) std::memcpy(data, text.data(), text.size() * sizeof(WCHAR));
    data[text.size()] = 0;
}

void CMyStringW::FormatHex(const CBuffer& buffer, int reverse) {
    static const char kDigits[] = "0123456789ABCDEF";
    const int n = buffer.GetLogicalBufferSize();
    const unsigned char* bytes = buffer.GetBuffer();
    m_aText.SetArraySize(2 * n + 1);
    WCHAR* out = m_aText.GetData();
    for (int i = 0; i < n; ++i) {
        const unsigned char b = bytes[reverse ? n - 1 - i : i];
        out[2 * i] = static_cast<WCHAR>(kDigits[b >> 4]);
        out[2 * i + 1] = static_cast<WCHAR>(kDigits[b & 15]);
    }
    out[2 * n] = 0;
}

void CMyStringW::FormatHex32(const void* p, int reverse) {
    MY_ASSERT(p != nullptr);
    CBuffer b;
    b.SetBuffer(p, 4);
    FormatHex(b, reverse);
}

void CMyStringW::FormatDouble(double x, int n) { SetNumberText(*this, FixedText, x, n); }

void CMyStringW::FormatDoubleEsp(double x, int n) { SetNumberText(*this, ExponentText, x, n); }

void CMyStringW::FormatDoubleG(double x, int n) { SetNumberText(*this, GeneralText, x, n); }

CMyStringW CMyStringW::Double2String(double x, int n) {
    CMyStringW s;
    s.FormatDouble(x, n);
    return s;
}

CMyStringW CMyStringW::DoubleEsp2String(double x, int n) {
    CMyStringW s;
    s.FormatDoubleEsp(x, n);
    return s;
}

CMyStringW CMyStringW::DoubleG2String(double x, int n) {
    CMyStringW s;
    s.FormatDoubleG(x, n);
    return s;
}

CMyStringW CMyStringW::Hex32ToString(const void* p, int reverse) {
    CMyStringW s;
    s.FormatHex32(p, reverse);
    return s;
}

// ---- Parsing ----

const WCHAR* CMyStringW::ToDouble(const WCHAR* text, double& value) {
    MY_ASSERT(text != nullptr);
    value = 0;
    ScannedNumber m;
    ScanNumber(text, m);
    const WCHAR* pos = m.end;
    if (pos == text) value = std::nan("");

    ScannedNumber e{};
    bool haveExponent = false;
    if (*pos == u'e' || *pos == u'E') {
        ScanNumber(pos + 1, e);
        pos = e.end;
        haveExponent = true;
    }
    if (m.end == text) return pos;  // NaN stays NaN whatever the exponent
    if (m.digits == 0) {            // "-", ".", "-.": a signed zero
        value = m.negative ? -0.0 : 0.0;
        return pos;
    }

    // The exponent: an integer one is handed to the exact conversion together
    // with the mantissa digits; a fractional one ("1e0.5") scales the result.
    double expValue = 0;
    long long exp10 = 0;
    bool integerExponent = true;
    if (haveExponent && e.digits > 0) {
        expValue = AccumulatedValue(e);
        if (e.fractionDigits > 0 && expValue != std::trunc(expValue)) integerExponent = false;
        if (std::fabs(expValue) > 1e6) integerExponent = false;  // certain overflow or underflow
        if (integerExponent) exp10 = static_cast<long long>(expValue);
    }
    if (m.dot) exp10 -= m.fractionDigits;

    bool ok = false;
    double v = ExactValue(m, exp10, ok);
    if (!ok) {
        // Beyond the double range: the accumulated form gives the same infinity or zero.
        v = AccumulatedValue(m);
        if (haveExponent) v *= std::pow(10.0, expValue);
        value = v;
        return pos;
    }
    if (!integerExponent) v = AccumulatedValue(m) * std::pow(10.0, expValue);
    value = v;
    return pos;
}

const WCHAR* CMyStringW::ToInterger(const WCHAR* text, int& value) { return ReadInteger(text, 9, value); }

const WCHAR* CMyStringW::ToInterger(const WCHAR* text, __int64& value) { return ReadInteger(text, 18, value); }

int CMyStringW::ToDouble(int start, double& value) const {
    MY_ASSERT(start >= 0);
    MY_ASSERT(start < GetLength());
    const WCHAR* base = GetBuffer();
    return static_cast<int>(ToDouble(base + start, value) - base);
}

int CMyStringW::ToInterger(int start, int& value) const {
    MY_ASSERT(start >= 0);
    MY_ASSERT(start < GetLength());
    const WCHAR* base = GetBuffer();
    return static_cast<int>(ToInterger(base + start, value) - base);
}

int CMyStringW::ToHex(CBuffer& buffer, int reverse) const {
    const int len = GetLength();
    if (len % 2 != 0) return 0;
    const WCHAR* t = GetBuffer();
    // Every character is checked before the buffer changes.
    for (int i = 0; i < len; ++i) {
        const WCHAR c = t[i];
        MY_ASSERT(c <= u'f');
        MY_ASSERT(!(c >= u'G' && c < u'a'));
        MY_ASSERT(!(c < u'A' && !IsDigit(c)));
    }
    const int n = len / 2;
    buffer.AllocateBuffer(static_cast<ULONGLONG>(n), 0);
    unsigned char* out = buffer.GetBuffer();
    auto digit = [](WCHAR c) -> int {
        if (c <= u'9') return c - u'0';
        if (c <= u'F') return c - u'A' + 10;
        return c - u'a' + 10;
    };
    for (int i = 0; i < n; ++i) {
        out[reverse ? n - 1 - i : i] = static_cast<unsigned char>(16 * digit(t[2 * i]) + digit(t[2 * i + 1]));
    }
    return 1;
}

// ---- Escapes, filters, service ----

void CMyStringW::Escape_CPP(int mode) {
    const int len = GetLength();
    if (mode == 1) {
        auto escapeLetter = [](WCHAR c) -> WCHAR {
            switch (c) {
                case u'\\': return u'\\';
                case u'"': return u'"';
                case u'\r': return u'r';
                case u'\n': return u'n';
                case u'\b': return u'b';
                case u'\f': return u'f';
                case u'\t': return u't';
                default: return 0;
            }
        };
        int extra = 0;
        for (int i = 0; i < len; ++i) extra += escapeLetter(m_aText.GetData()[i]) != 0 ? 1 : 0;
        if (extra == 0) return;
        m_aText.SetArraySize(len + extra + 1);
        WCHAR* t = m_aText.GetData();
        // Widen in place from the end: a unit is always read before its slot is written.
        int j = len + extra;
        t[j--] = 0;
        for (int i = len - 1; i >= 0; --i) {
            const WCHAR c = t[i];
            const WCHAR letter = escapeLetter(c);
            if (letter != 0) {
                t[j--] = letter;
                t[j--] = u'\\';
            } else {
                t[j--] = c;
            }
        }
        return;
    }
    auto unescaped = [](WCHAR c) -> WCHAR {
        switch (c) {
            case u'\\': return u'\\';
            case u'"': return u'"';
            case u'r': return u'\r';
            case u'n': return u'\n';
            case u'b': return u'\b';
            case u'f': return u'\f';
            case u't': return u'\t';
            default: return 0;
        }
    };
    WCHAR* t = m_aText.GetData();
    // Check first, so that a bad escape leaves the string as it was.
    for (int i = 0; i < len; ++i) {
        if (t[i] == u'\\') {
            MY_ASSERT(unescaped(t[i + 1]) != 0);  // t[len] is the terminator, never an escape letter
            ++i;
        }
    }
    int k = 0;
    for (int i = 0; i < len; ++i) {
        if (t[i] == u'\\') {
            t[k++] = unescaped(t[i + 1]);
            ++i;
        } else {
            t[k++] = t[i];
        }
    }
    t[k] = 0;
    m_aText.SetArraySize(k + 1);
}

int CMyStringW::IsPrintable(WCHAR c) {
    if (c <= 0x1F) return 0;
    if (c >= 0x7F && c <= 0x9F) return 0;
    if (c == 0x061C || c == 0x200E || c == 0x200F) return 0;
    if (c >= 0x2028 && c <= 0x202E) return 0;
    if (c >= 0x2066 && c <= 0x2069) return 0;
    if (c >= 0x2400 && c <= 0x243F) return 0;
    if (c >= 0xFFF9 && c <= 0xFFFB) return 0;
    return 1;
}

void CMyStringW::MaskPrintable() {
    const int len = GetLength();
    WCHAR* t = m_aText.GetData();
    int k = 0;
    for (int i = 0; i < len; ++i) {
        if (IsPrintable(t[i])) t[k++] = t[i];
    }
    t[k] = 0;
    m_aText.SetArraySize(k + 1);
}

void CMyStringW::Trim2Cmd(int n) {
    int pos = GetLength();
    for (int i = 0; i < n; ++i) {
        pos = ReverseFind(u'\n', pos - 1);
        if (pos < 0) return;
    }
    if (pos > 0) Delete(0, pos);
}

CMyStringW CMyStringW::Format_Time_String(const COleDateTime& time) {
    return CMyStringW(time.Format(u"%Y%m%d-%H%M%S"));
}

CMyStringW CMyStringW::Format_Time_String(const CTime& time) { return CMyStringW(time.Format(u"%Y%m%d-%H%M%S")); }

CMyStringW CMyStringW::Format_Time_String(double oleDate) { return Format_Time_String(COleDateTime(oleDate)); }

CMyStringW CMyStringW::GetLastErrorString(DWORD code) {
    CMyStringW s(u"GetLastError=");
    s << static_cast<unsigned int>(code);
    s << u":";
    const WCHAR* text = WinErrorText(code);
    // The system's message texts end in a line break; a number without a text
    // gives nothing after the ':'.
    if (text != nullptr && *text != 0) s << text << u"\r\n";
    return s;
}

int CMyStringW::Message_Box(UINT style) const { return AfxMessageBox(GetBuffer(), style); }

void CMyStringW::Trace2Output() const { MY_TRACE0(GetBuffer()); }
