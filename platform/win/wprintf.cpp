// The one printf of the system's text.
//
// glibc's wide printf works on 32-bit wchar_t and reads "%s" as narrow, so
// the system's format texts (written for the Microsoft C runtime) cannot go
// through it. One engine, templated on the format's character type, reads
// the Microsoft conventions and writes UTF-16 or UTF-8. Integers, strings
// and pointers are formatted here; floating-point numbers go through
// snprintf under a private "C" locale so that the process locale never
// changes the decimal separator.
#include "platform/win/wprintf.h"

#include <locale.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/win/textconv.h"

namespace {

enum class Size { Default, Char, Short, Int32, Int64, LongDouble, Narrow, Wide };

struct ConvSpec {
    bool left = false;      // '-'
    bool plus = false;      // '+'
    bool space = false;     // ' '
    bool alt = false;       // '#'
    bool zero = false;      // '0'
    int width = 0;
    int precision = -1;     // -1: none given
    Size size = Size::Default;
};

// The longest prefix of `text`, at most `limit` long, that does not end
// inside a character. Looks at nothing beyond `limit`, so it works on
// texts that are not terminated.
template <typename CharT>
size_t CutLength(std::basic_string_view<CharT> text, size_t limit) {
    if (limit >= text.size()) limit = text.size();
    if (limit == 0) return 0;
    if constexpr (sizeof(CharT) == 2) {
        return (text[limit - 1] >= 0xD800 && text[limit - 1] <= 0xDBFF) ? limit - 1 : limit;
    } else {
        size_t lead = limit - 1;
        while (lead > 0 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
        const auto c = static_cast<unsigned char>(text[lead]);
        const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return lead + need > limit ? lead : limit;
    }
}

// Widths up to this go to snprintf with the number; wider fields are padded
// here, so that a width near INT_MAX builds no more than the output holds.
constexpr int kDirectFloatWidth = 1024;
// No long double has a significant digit beyond this many places (the
// smallest subnormal has 16445 decimal places): a longer precision only adds
// zeros, which are written here instead of by snprintf.
constexpr int kExactFloatPrecision = 17000;

// Builds the text into `out`, holding it to `limit` characters while it is
// built. Once a piece does not fit, what fits is kept and the output is full;
// a conversion that cannot be formatted (a width or precision beyond int, a
// number snprintf cannot write) fails the whole text. Either way formatting
// stops there, since nothing later can change the result.
template <typename CharT>
class Formatter {
public:
    using String = std::basic_string<CharT>;

    Formatter(String& out, size_t limit, va_list* args) : out_(out), limit_(limit), args_(args) {}

    void Run(const CharT* format) {
        const CharT* p = format;
        while (*p && state_ == State::Building) {
            if (*p != '%') {
                const CharT* run = p;
                while (*p && *p != '%') ++p;
                Put(run, static_cast<size_t>(p - run));
                continue;
            }
            p = Conversion(p);
        }
    }

    // Whether some text did not fit within the limit.
    bool Full() const { return state_ == State::Full; }
    // Whether a conversion could not be formatted.
    bool Failed() const { return state_ == State::Failed; }

private:
    void Put(const CharT* text, size_t length) {
        const size_t room = limit_ - out_.size();
        if (length > room) {
            length = room;
            state_ = State::Full;
        }
        out_.append(text, length);
    }

    void Fill(uint64_t count, CharT c) {
        if (count == 0) return;
        const size_t room = limit_ - out_.size();
        if (count > room) {
            count = room;
            state_ = State::Full;
        }
        out_.append(static_cast<size_t>(count), c);
    }

    // Formats one conversion starting at its '%'; returns the position after it.
    [[gnu::always_inline]] const CharT* Conversion(const CharT* start) {
        const CharT* p = start + 1;
        ConvSpec conv;
        for (;; ++p) {
            if (*p == '-') conv.left = true;
            else if (*p == '+') conv.plus = true;
            else if (*p == ' ') conv.space = true;
            else if (*p == '#') conv.alt = true;
            else if (*p == '0') conv.zero = true;
            else break;
        }
        // A width or precision beyond int (written out, or -INT_MIN through
        // '*') has no field to format: the text fails, as printf fails it.
        bool inRange = true;
        if (*p == '*') {
            const int w = va_arg(*args_, int);
            if (w < 0) {
                conv.left = true;
                inRange = w != INT32_MIN;
                conv.width = inRange ? -w : 0;
            } else {
                conv.width = w;
            }
            ++p;
        } else {
            inRange = ReadNumber(p, conv.width);
        }
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                const int prec = va_arg(*args_, int);
                conv.precision = prec < 0 ? -1 : prec;
                ++p;
            } else {
                inRange = ReadNumber(p, conv.precision) && inRange;
            }
        }
        if (!inRange) {
            state_ = State::Failed;
            return p;
        }
        p = ReadSize(p, conv.size);

        switch (*p) {
        case 'd':
        case 'i':
            Signed(conv);
            break;
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            Unsigned(conv, static_cast<char>(*p));
            break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            Float(conv, static_cast<char>(*p));
            break;
        case 's':
        case 'S':
            Text(conv, IsWideArgument(conv.size, *p == 's'));
            break;
        case 'c':
        case 'C':
            Char(conv, IsWideArgument(conv.size, *p == 'c'));
            break;
        case 'p':
            Pointer(conv);
            break;
        case '%':
            Put(p, 1);
            break;
        case 'n':
            // Writing through %n is disabled, as in the Microsoft runtime;
            // the pointer is consumed so that later arguments stay in place.
            (void)va_arg(*args_, void*);
            break;
        case 0:
            // A lone '%' (or a cut conversion) at the end is kept as written.
            Put(start, static_cast<size_t>(p - start));
            return p;
        default:
            // Unknown conversions are copied unchanged.
            Put(start, static_cast<size_t>(p - start + 1));
            break;
        }
        return p + 1;
    }

    // Reads decimal digits into `value`; false when the number is beyond int.
    static bool ReadNumber(const CharT*& p, int& value) {
        long long n = 0;
        while (*p >= '0' && *p <= '9') {
            if (n <= INT32_MAX) n = n * 10 + (*p - '0');
            ++p;
        }
        value = n > INT32_MAX ? 0 : static_cast<int>(n);
        return n <= INT32_MAX;
    }

    static const CharT* ReadSize(const CharT* p, Size& size) {
        switch (*p) {
        case 'h':
            if (p[1] == 'h') {
                size = Size::Char;
                return p + 2;
            }
            size = Size::Short;
            return p + 1;
        case 'l':
            if (p[1] == 'l') {
                size = Size::Int64;
                return p + 2;
            }
            size = Size::Int32;  // LLP64: long is 32 bits
            return p + 1;
        case 'w':
            size = Size::Wide;
            return p + 1;
        case 'L':
            size = Size::LongDouble;
            return p + 1;
        case 'q':
        case 'j':
        case 'z':
        case 't':
            size = Size::Int64;
            return p + 1;
        case 'I':
            if (p[1] == '6' && p[2] == '4') {
                size = Size::Int64;
                return p + 3;
            }
            if (p[1] == '3' && p[2] == '2') {
                size = Size::Int32;
                return p + 3;
            }
            size = sizeof(void*) == 8 ? Size::Int64 : Size::Int32;
            return p + 1;
        default:
            return p;
        }
    }

    // Whether a %s/%c argument is wide. `natural` is true for the lower-case
    // letter, which takes the format's own width. 'h' forces narrow, 'l' and
    // 'w' force wide.
    static bool IsWideArgument(Size size, bool natural) {
        if (size == Size::Short || size == Size::Char) return false;
        if (size == Size::Int32 || size == Size::Wide) return true;
        constexpr bool wideFormat = sizeof(CharT) == 2;
        return natural ? wideFormat : !wideFormat;
    }

    void PutAscii(std::string_view text) {
        if constexpr (sizeof(CharT) == 1) {
            Put(text.data(), text.size());
        } else {
            const size_t room = limit_ - out_.size();
            if (text.size() > room) {
                text = text.substr(0, room);
                state_ = State::Full;
            }
            // Widened in place at the end of the output.
            const size_t at = out_.size();
            out_.resize(at + text.size());
            CharT* d = out_.data() + at;
            for (char c : text) *d++ = static_cast<CharT>(static_cast<unsigned char>(c));
        }
    }

    // Writes `body` (already in output characters) into the field width.
    void Field(const ConvSpec& conv, const CharT* body, size_t length) {
        const size_t width = static_cast<size_t>(conv.width);
        if (width <= length) {
            Put(body, length);
            return;
        }
        if (!conv.left) Fill(width - length, ' ');
        Put(body, length);
        if (conv.left) Fill(width - length, ' ');
    }

    uint64_t UnsignedArgument(Size size) {
        switch (size) {
        case Size::Char:
            return static_cast<unsigned char>(va_arg(*args_, unsigned int));
        case Size::Short:
            return static_cast<uint16_t>(va_arg(*args_, unsigned int));
        case Size::Int64:
            return va_arg(*args_, uint64_t);
        default:
            return va_arg(*args_, uint32_t);
        }
    }

    int64_t SignedArgument(Size size) {
        switch (size) {
        case Size::Char:
            return static_cast<signed char>(va_arg(*args_, int));
        case Size::Short:
            return static_cast<int16_t>(va_arg(*args_, int));
        case Size::Int64:
            return va_arg(*args_, int64_t);
        default:
            return va_arg(*args_, int32_t);
        }
    }

    void Signed(const ConvSpec& conv) {
        const int64_t value = SignedArgument(conv.size);
        // Through unsigned so that INT64_MIN negates without overflow.
        const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        const char* sign = value < 0 ? "-" : conv.plus ? "+" : conv.space ? " " : "";
        Integer(conv, magnitude, 10, false, sign);
    }

    void Unsigned(const ConvSpec& conv, char conversion) {
        const uint64_t value = UnsignedArgument(conv.size);
        switch (conversion) {
        case 'x':
            Integer(conv, value, 16, false, conv.alt && value ? "0x" : "");
            break;
        case 'X':
            Integer(conv, value, 16, true, conv.alt && value ? "0X" : "");
            break;
        case 'o':
            Integer(conv, value, 8, false, "");
            break;
        default:
            Integer(conv, value, 10, false, "");
            break;
        }
    }

    // Writes prefix (sign or 0x), precision zeros, digits, within the width.
    void Integer(const ConvSpec& conv, uint64_t value, unsigned base, bool upper, const char* prefix) {
        char digits[24];
        char* end = digits + sizeof(digits);
        char* d = end;
        const char* alphabet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        for (uint64_t v = value; v; v /= base) *--d = alphabet[v % base];
        const int count = static_cast<int>(end - d);
        // With precision 0 the value 0 prints no digit; otherwise at least one.
        // Counted in 64 bits: a precision near INT_MAX plus a prefix passes int.
        int64_t zeros = conv.precision > count ? conv.precision - count : 0;
        if (value == 0 && conv.precision != 0) zeros = zeros > 0 ? zeros : 1;
        // '#' with octal: the first digit must be 0.
        if (base == 8 && conv.alt && zeros == 0 && (count == 0 || *d != '0')) zeros = 1;

        const int64_t prefixLength = static_cast<int64_t>(std::strlen(prefix));
        const int64_t length = prefixLength + zeros + count;
        int64_t padding = conv.width > length ? conv.width - length : 0;
        if (conv.zero && !conv.left && conv.precision < 0) {
            zeros += padding;
            padding = 0;
        }
        const uint64_t total = static_cast<uint64_t>(prefixLength + zeros + count + padding);
        if (total <= limit_ - out_.size()) {
            // A field that fits is written in place at the end of the output.
            if (total == 1) {  // one digit (or one space, or one zero) is the commonest field
                out_.push_back(static_cast<CharT>(padding ? ' ' : zeros ? '0' : count ? d[0] : prefix[0]));
                return;
            }
            const size_t at = out_.size();
            out_.resize(at + static_cast<size_t>(total));
            CharT* o = out_.data() + at;
            if (!conv.left) o = std::fill_n(o, padding, CharT(' '));
            for (int64_t i = 0; i < prefixLength; ++i) *o++ = static_cast<CharT>(prefix[i]);
            o = std::fill_n(o, zeros, CharT('0'));
            for (int i = 0; i < count; ++i) *o++ = static_cast<CharT>(d[i]);
            if (conv.left) std::fill_n(o, padding, CharT(' '));
            return;
        }
        if (!conv.left) Fill(static_cast<uint64_t>(padding), ' ');
        PutAscii(prefix);
        Fill(static_cast<uint64_t>(zeros), '0');
        PutAscii(std::string_view(d, static_cast<size_t>(count)));
        if (conv.left) Fill(static_cast<uint64_t>(padding), ' ');
    }

    void Pointer(const ConvSpec& conv) {
        const auto value = reinterpret_cast<uintptr_t>(va_arg(*args_, void*));
        CharT text[2 * sizeof(uintptr_t)];
        for (size_t i = 0; i < 2 * sizeof(uintptr_t); ++i) {
            text[i] = static_cast<CharT>("0123456789ABCDEF"[(value >> (4 * (2 * sizeof(uintptr_t) - 1 - i))) & 0xF]);
        }
        Field(conv, text, 2 * sizeof(uintptr_t));
    }

    // snprintf of one number into `small`, or into `large` when longer.
    // Returns the text and sets `length`; 0 or less when snprintf failed.
    template <typename Value>
    static const char* NumberText(const char* format, int width, int precision, Value value, char (&small)[128],
                                  std::string& large, int& length) {
        // glibc's printf reads the decimal point from the thread's locale;
        // a private "C" locale makes it '.' whatever the process set.
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
        const locale_t previous = cLocale ? uselocale(cLocale) : nullptr;
        const char* text = small;
        length = std::snprintf(small, sizeof(small), format, width, precision, value);
        if (length >= static_cast<int>(sizeof(small))) {
            large.resize(static_cast<size_t>(length) + 1);
            length = std::snprintf(large.data(), large.size(), format, width, precision, value);
            text = large.data();
        }
        if (previous) uselocale(previous);
        return text;
    }

    // Out of line: snprintf dominates its cost, and the conversion switch
    // stays small enough to sit inside the formatting loop.
    [[gnu::noinline]] void Float(const ConvSpec& conv, char conversion) {
        // An ordinary field goes to snprintf whole. A wide field or a long
        // precision is formatted without its width and with the precision
        // held to the exact digits; the padding and the further zeros are
        // written here, bounded by the room of the output.
        const bool direct = conv.width <= kDirectFloatWidth && conv.precision <= kExactFloatPrecision;
        char format[48];
        char* f = format;
        *f++ = '%';
        if (direct && conv.left) *f++ = '-';
        if (conv.plus) *f++ = '+';
        if (conv.space) *f++ = ' ';
        if (conv.alt) *f++ = '#';
        if (direct && conv.zero) *f++ = '0';
        *f++ = '*';
        *f++ = '.';
        *f++ = '*';
        if (conv.size == Size::LongDouble) *f++ = 'L';
        *f++ = conversion;
        *f = 0;
        // Precision -1 means "none" to snprintf as well.
        const int width = direct ? conv.width : 0;
        const int precision = conv.precision > kExactFloatPrecision ? kExactFloatPrecision : conv.precision;

        char small[128];
        std::string large;
        const char* text;
        int length;
        bool finite;
        if (conv.size == Size::LongDouble) {
            const long double value = va_arg(*args_, long double);
            text = NumberText(format, width, precision, value, small, large, length);
            finite = std::isfinite(value);
        } else {
            const double value = va_arg(*args_, double);
            text = NumberText(format, width, precision, value, small, large, length);
            finite = std::isfinite(value);
        }
        // Every number has at least one character: a shorter result is a failure.
        if (length <= 0) {
            state_ = State::Failed;
            return;
        }
        const std::string_view body(text, static_cast<size_t>(length));
        if (direct) {
            PutAscii(body);
            return;
        }

        WideFloat(conv, conversion, body, precision, finite);
    }

    // Writes a float field that snprintf formatted without its width and
    // with its precision held to `precision`: padding and further zeros come
    // from here.
    [[gnu::noinline]] void WideFloat(const ConvSpec& conv, char conversion, std::string_view body, int precision,
                                     bool finite) {
        const bool hex = conversion == 'a' || conversion == 'A';
        const bool general = conversion == 'g' || conversion == 'G';
        // The digits past the exact ones are zeros; %g drops them unless '#'.
        const uint64_t extraZeros = finite && conv.precision > precision && (!general || conv.alt)
                                        ? static_cast<uint64_t>(conv.precision - precision)
                                        : 0;
        // Sign and "0x" come before zero padding; the zeros of the precision
        // go before the exponent.
        size_t prefix = body[0] == '-' || body[0] == '+' || body[0] == ' ' ? 1 : 0;
        if (hex && finite) prefix += 2;
        size_t exponent = body.size();
        if (extraZeros > 0 && (hex || conversion == 'e' || conversion == 'E' || general)) {
            const size_t mark = body.find_first_of(hex ? "pP" : "eE", prefix);
            if (mark != std::string_view::npos) exponent = mark;
        }
        const uint64_t total = body.size() + extraZeros;
        const uint64_t padding = static_cast<uint64_t>(conv.width) > total ? conv.width - total : 0;
        const bool zeroPad = conv.zero && !conv.left && finite;
        if (!conv.left && !zeroPad) Fill(padding, ' ');
        PutAscii(body.substr(0, prefix));
        if (zeroPad) Fill(padding, '0');
        PutAscii(body.substr(prefix, exponent - prefix));
        Fill(extraZeros, '0');
        PutAscii(body.substr(exponent));
        if (conv.left) Fill(padding, ' ');
    }

    // Writes a text argument, cut to the precision on a character boundary.
    void AppendText(const ConvSpec& conv, std::basic_string_view<CharT> text) {
        const size_t length = conv.precision >= 0 ? CutLength(text, static_cast<size_t>(conv.precision)) : text.size();
        Field(conv, text.data(), length);
    }

    void Text(const ConvSpec& conv, bool wideArgument) {
        const void* arg = va_arg(*args_, const void*);
        if (!arg) {
            // glibc prints "(null)" too; keep it within a precision.
            if constexpr (sizeof(CharT) == 2) {
                AppendText(conv, u"(null)");
            } else {
                AppendText(conv, "(null)");
            }
            return;
        }
        constexpr bool wideFormat = sizeof(CharT) == 2;
        if (wideArgument == wideFormat) {
            const auto* s = static_cast<const CharT*>(arg);
            // With a precision the text need not be terminated: read no further.
            size_t n = 0;
            const size_t limit = conv.precision >= 0 ? static_cast<size_t>(conv.precision) : SIZE_MAX;
            while (n < limit && s[n]) ++n;
            AppendText(conv, std::basic_string_view<CharT>(s, n));
        } else if constexpr (wideFormat) {
            const String converted = Utf8ToUtf16(static_cast<const char*>(arg));
            AppendText(conv, converted);
        } else {
            const auto* s = static_cast<const WCHAR*>(arg);
            const String converted = Utf16ToUtf8(std::u16string_view(s, WStrLen(s)));
            AppendText(conv, converted);
        }
    }

    void Char(const ConvSpec& conv, bool wideArgument) {
        // Both travel as int through the variadic call.
        const unsigned int value = va_arg(*args_, unsigned int);
        constexpr bool wideFormat = sizeof(CharT) == 2;
        String converted;
        if (wideArgument == wideFormat) {
            converted.push_back(static_cast<CharT>(value));
        } else if constexpr (wideFormat) {
            const char c = static_cast<char>(value);
            converted = Utf8ToUtf16(std::string_view(&c, 1));
        } else {
            const char16_t c = static_cast<char16_t>(value);
            converted = Utf16ToUtf8(std::u16string_view(&c, 1));
        }
        Field(conv, converted.data(), converted.size());
    }

    String& out_;
    const size_t limit_;
    va_list* args_;
    enum class State { Building, Full, Failed } state_ = State::Building;
};

// The most characters WFormat and AFormat build: far beyond any text of the
// system, and it keeps a width or precision near INT_MAX from building
// gigabytes. A longer text is cut there.
constexpr size_t kUnboundedFormatLimit = size_t{16} * 1024 * 1024;

template <typename CharT>
std::basic_string<CharT> FormatV(const CharT* format, va_list args) {
    std::basic_string<CharT> out;
    if (!format) return out;
    va_list copy;
    va_copy(copy, args);
    Formatter<CharT> formatter(out, kUnboundedFormatLimit, &copy);
    formatter.Run(format);
    va_end(copy);
    if (formatter.Failed()) {
        out.clear();
    } else if (formatter.Full()) {
        out.resize(CutLength(std::basic_string_view<CharT>(out), out.size()));
    }
    return out;
}

}  // namespace

std::u16string WFormatV(const WCHAR* format, va_list args) {
    return FormatV<WCHAR>(format, args);
}

std::u16string WFormat(const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    std::u16string out = FormatV<WCHAR>(format, args);
    va_end(args);
    return out;
}

std::string AFormatV(const char* format, va_list args) {
    return FormatV<char>(format, args);
}

std::string AFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string out = FormatV<char>(format, args);
    va_end(args);
    return out;
}

int My_vswprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args) {
    if (!buffer || count == 0) return -1;
    buffer[0] = 0;
    if (!format) return -1;
    // The text is built apart from the buffer (an argument may point into
    // it), and held to what the buffer and the int result can take.
    const size_t limit = count - 1 < static_cast<size_t>(INT32_MAX) ? count - 1 : static_cast<size_t>(INT32_MAX);
    std::u16string text;
    va_list copy;
    va_copy(copy, args);
    Formatter<WCHAR> formatter(text, limit, &copy);
    formatter.Run(format);
    va_end(copy);
    if (formatter.Failed()) return -1;
    // Never leave the first half of a surrogate pair at the end of a cut.
    const size_t length = formatter.Full() ? CutLength(std::u16string_view(text), text.size()) : text.size();
    std::memcpy(buffer, text.data(), length * sizeof(WCHAR));
    buffer[length] = 0;
    return formatter.Full() ? -1 : static_cast<int>(length);
}

int My_swprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = My_vswprintf(buffer, count, format, args);
    va_end(args);
    return result;
}
