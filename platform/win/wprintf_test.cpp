// Tests of the system's printf: Microsoft format conventions on UTF-16 and
// UTF-8 output, locale-free numbers and the bounded swprintf.
#include "platform/win/wprintf.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct WideCase {
    const char* format;  // for the failure message
    std::u16string actual;
    std::u16string expected;
};

void ExpectAll(std::initializer_list<WideCase> cases) {
    for (const WideCase& c : cases) EXPECT_EQ(c.actual, c.expected) << c.format;
}

TEST(WFormat, Strings) {
    const WCHAR* nullWide = nullptr;
    const std::u16string pair = u"\xD83D\xDE00";  // U+1F600
    ExpectAll({
        {"%s wide", WFormat(u"[%s]", u"wide"), u"[wide]"},
        {"%S narrow", WFormat(u"[%S]", "narrow"), u"[narrow]"},
        {"%S UTF-8", WFormat(u"%S", "\xE4\xB8\xAD\xE6\x96\x87"), u"中文"},
        {"%hs", WFormat(u"%hs", "n"), u"n"},
        {"%ls", WFormat(u"%ls", u"w"), u"w"},
        {"%ws", WFormat(u"%ws", u"w"), u"w"},
        {"%hS", WFormat(u"%hS", "n"), u"n"},
        {"%lS", WFormat(u"%lS", u"w"), u"w"},
        {"%s null", WFormat(u"%s", nullWide), u"(null)"},
        {"%5s|%-5s|", WFormat(u"%5s|%-5s|", u"ab", u"cd"), u"   ab|cd   |"},
        {"%.2s", WFormat(u"%.2s", u"abcdef"), u"ab"},
        {"%.2s no split", WFormat(u"%.2s", (u"a" + pair).c_str()), u"a"},
        {"%.1S", WFormat(u"%.1S", "\xE4\xB8\xAD\xE6\x96\x87"), u"中"},
        {"%.*s", WFormat(u"%.*s", 3, u"abcdef"), u"abc"},
        {"%s Chinese", WFormat(u"路径: %s", u"中文"), u"路径: 中文"},
    });
    // With a precision, a text without terminator is read no further.
    const WCHAR unterminated[3] = {u'x', u'y', u'z'};
    EXPECT_EQ(WFormat(u"%.3s", unterminated), u"xyz");
}

TEST(WFormat, Integers) {
    const long long wideLong = 0x100000005LL;
    ExpectAll({
        {"%d", WFormat(u"%d", -42), u"-42"},
        {"%i", WFormat(u"%i", 7), u"7"},
        {"%I64d min", WFormat(u"%I64d", INT64_MIN), u"-9223372036854775808"},
        {"%I64u max", WFormat(u"%I64u", UINT64_MAX), u"18446744073709551615"},
        {"%I64X", WFormat(u"%I64X", 0xDEADBEEFCAFEBABEULL), u"DEADBEEFCAFEBABE"},
        {"%I64x", WFormat(u"%I64x", 0xDEADBEEFCAFEBABEULL), u"deadbeefcafebabe"},
        {"%I32d", WFormat(u"%I32d", INT32_MIN), u"-2147483648"},
        {"%Iu", WFormat(u"%Iu", SIZE_MAX), u"18446744073709551615"},
        {"%.16x", WFormat(u"%.16x", 0x1234u), u"0000000000001234"},
        {"%.16I64X", WFormat(u"%.16I64X", 0xABCULL), u"0000000000000ABC"},
        {"%lld", WFormat(u"%lld", INT64_MIN), u"-9223372036854775808"},
        {"%zu", WFormat(u"%zu", SIZE_MAX), u"18446744073709551615"},
        {"%jd", WFormat(u"%jd", INTMAX_MIN), u"-9223372036854775808"},
        // long is 32 bits in the system's format texts.
        {"%lu", WFormat(u"%lu", 0xFFFFFFFFu), u"4294967295"},
        {"%ld min", WFormat(u"%ld", INT32_MIN), u"-2147483648"},
        {"%ld 64-bit arg", WFormat(u"%ld|%d", wideLong, 9), u"5|9"},
        {"%hd", WFormat(u"%hd", 65535), u"-1"},
        {"%hu", WFormat(u"%hu", 65537), u"1"},
        {"%hhd", WFormat(u"%hhd", 255), u"-1"},
        {"%hhx", WFormat(u"%hhx", 0x1FF), u"ff"},
        {"%o", WFormat(u"%o", 8), u"10"},
        {"%X", WFormat(u"%X", 0xBEEFu), u"BEEF"},
    });
}

TEST(WFormat, FlagsWidthAndPrecision) {
    ExpectAll({
        {"%-5d|", WFormat(u"%-5d|", 42), u"42   |"},
        {"%5d|", WFormat(u"%5d|", 42), u"   42|"},
        {"%+d", WFormat(u"%+d", 5), u"+5"},
        {"%+d neg", WFormat(u"%+d", -5), u"-5"},
        {"% d", WFormat(u"% d", 5), u" 5"},
        {"%05d", WFormat(u"%05d", -42), u"-0042"},
        {"%-05d", WFormat(u"%-05d|", 3), u"3    |"},
        {"%05.3d", WFormat(u"%05.3d", 7), u"  007"},
        {"%.0d zero", WFormat(u"[%.0d]", 0), u"[]"},
        {"%#x", WFormat(u"%#x", 255u), u"0xff"},
        {"%#X", WFormat(u"%#X", 255u), u"0XFF"},
        {"%#x zero", WFormat(u"%#x", 0u), u"0"},
        {"%#08x", WFormat(u"%#08x", 255u), u"0x0000ff"},
        {"%#o", WFormat(u"%#o", 8u), u"010"},
        {"%*d", WFormat(u"%*d", 6, 42), u"    42"},
        {"%-*d", WFormat(u"%-*d|", 4, 42), u"42  |"},
        {"%*d negative width", WFormat(u"%*d|", -4, 42), u"42  |"},
        {"%.*d", WFormat(u"%.*d", 4, 7), u"0007"},
        {"%.*d negative precision", WFormat(u"%.*d", -1, 7), u"7"},
    });
}

TEST(WFormat, FloatingPoint) {
    ExpectAll({
        {"%f", WFormat(u"%f", 1.5), u"1.500000"},
        {"%08.3f", WFormat(u"%08.3f", 3.14159), u"0003.142"},
        {"%08.3f neg", WFormat(u"%08.3f", -3.14159), u"-003.142"},
        {"%-8.2f|", WFormat(u"%-8.2f|", 2.5), u"2.50    |"},
        {"%+.1f", WFormat(u"%+.1f", 2.0), u"+2.0"},
        {"%.0f", WFormat(u"%.0f", 2.5), u"2"},
        {"%#.0f", WFormat(u"%#.0f", 3.0), u"3."},
        {"%.*f", WFormat(u"%.*f", 2, 3.14159), u"3.14"},
        {"%*.*f", WFormat(u"%*.*f", 7, 2, 3.14159), u"   3.14"},
        {"%g small", WFormat(u"%g", 0.0001), u"0.0001"},
        {"%g large", WFormat(u"%g", 1e20), u"1e+20"},
        {"%g plain", WFormat(u"%g", 100000.0), u"100000"},
        {"%g trims", WFormat(u"%g", 2.5), u"2.5"},
        {"%G", WFormat(u"%G", 1e-10), u"1E-10"},
        {"%e", WFormat(u"%e", 12345.678), u"1.234568e+04"},
        {"%E", WFormat(u"%.2E", 0.00123), u"1.23E-03"},
        {"%a", WFormat(u"%a", 1.0), u"0x1p+0"},
        {"%Lf", WFormat(u"%.2Lf", 1.25L), u"1.25"},
        {"%f huge", WFormat(u"%.0f", 1e300).substr(0, 4), u"1000"},
    });
    // A number longer than the formatter's stack buffer keeps every digit.
    EXPECT_EQ(WFormat(u"%.0f", 1e300).size(), 301u);
}

TEST(WFormat, CharsPointersAndOthers) {
    ExpectAll({
        {"%c", WFormat(u"%c", u'A'), u"A"},
        {"%c Chinese", WFormat(u"%c", u'中'), u"中"},
        {"%C narrow", WFormat(u"%C", 'x'), u"x"},
        {"%hc", WFormat(u"%hc", 'y'), u"y"},
        {"%lc", WFormat(u"%lc", u'中'), u"中"},
        {"%3c", WFormat(u"%3c|%-3c|", u'a', u'b'), u"  a|b  |"},
        {"%%", WFormat(u"100%%"), u"100%"},
        {"%p", WFormat(u"%p", reinterpret_cast<void*>(0xAB12)), u"000000000000AB12"},
        {"%p null", WFormat(u"%p", nullptr), u"0000000000000000"},
        {"unknown", WFormat(u"%y%d", 5), u"%y5"},
        {"percent at end", WFormat(u"50%"), u"50%"},
        {"mixed", WFormat(u"%s=%I64d (%.1f%%)", u"axis", 12LL, 99.5), u"axis=12 (99.5%)"},
    });
}

TEST(AFormat, NarrowFormatTakesNarrowS) {
    EXPECT_EQ(AFormat("[%s|%S]", "narrow", u"wide"), "[narrow|wide]");
    EXPECT_EQ(AFormat("%S", u"中文"), "\xE4\xB8\xAD\xE6\x96\x87");
    EXPECT_EQ(AFormat("%ls|%hs", u"w", "n"), "w|n");
    EXPECT_EQ(AFormat("%c%C", 'a', u'中'), "a\xE4\xB8\xAD");
    // A precision cuts UTF-8 output on a character boundary.
    EXPECT_EQ(AFormat("%.4S", u"中文"), "\xE4\xB8\xAD");
    EXPECT_EQ(AFormat("%I64d %.16x %08.3f", INT64_MIN, 0x1234u, 3.14159),
              "-9223372036854775808 0000000000001234 0003.142");
}

TEST(WFormat, NumbersIgnoreTheProcessLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    if (!previous) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    const std::u16string wide = WFormat(u"%.1f", 1.5);
    const std::string narrow = AFormat("%.1f|%g", 1.5, 2.25);
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(wide, u"1.5");
    EXPECT_EQ(narrow, "1.5|2.25");
}

TEST(MySwprintf, FitsOrReportsTheCut) {
    WCHAR buffer[6];
    EXPECT_EQ(My_swprintf(buffer, 6, u"%d-%s", 12, u"ab"), 5);
    EXPECT_EQ(std::u16string(buffer), u"12-ab");

    EXPECT_EQ(My_swprintf(buffer, 6, u"%s", u"abcdefgh"), -1);
    EXPECT_EQ(std::u16string(buffer), u"abcde");
    EXPECT_EQ(buffer[5], 0);

    // Exactly one unit too long still fails.
    EXPECT_EQ(My_swprintf(buffer, 6, u"%s", u"abcdef"), -1);
    EXPECT_EQ(std::u16string(buffer), u"abcde");

    // The cut never keeps half a surrogate pair.
    EXPECT_EQ(My_swprintf(buffer, 6, u"abcd%s", u"\xD83D\xDE00"), -1);
    EXPECT_EQ(std::u16string(buffer), u"abcd");

    EXPECT_EQ(My_swprintf(buffer, 1, u"x"), -1);
    EXPECT_EQ(buffer[0], 0);
}

// The formats the system's texts use where the Microsoft and the C
// conventions agree: every one must give exactly the text of glibc's
// snprintf, narrow and wide, and the bounded form must give its cut.
class OrdinaryFormats {
public:
    template <typename T, typename W = T>
    void Expect(const std::string& format, T value, W wideValue) {
        std::vector<char> c(64);
        int n = std::snprintf(c.data(), c.size(), format.c_str(), value);
        ASSERT_GE(n, 0) << format;
        if (static_cast<size_t>(n) >= c.size()) {
            c.resize(static_cast<size_t>(n) + 1);
            std::snprintf(c.data(), c.size(), format.c_str(), value);
        }
        const std::string expected(c.data(), static_cast<size_t>(n));
        const std::u16string wideFormat(format.begin(), format.end());
        const std::u16string wideExpected(expected.begin(), expected.end());
        EXPECT_EQ(AFormat(format.c_str(), value), expected) << format;
        EXPECT_EQ(WFormat(wideFormat.c_str(), wideValue), wideExpected) << format;
        // Fits exactly, and one unit short: the cut keeps what fits.
        std::vector<WCHAR> buffer(wideExpected.size() + 1, u'#');
        EXPECT_EQ(My_swprintf(buffer.data(), buffer.size(), wideFormat.c_str(), wideValue), n) << format;
        EXPECT_EQ(std::u16string(buffer.data()), wideExpected) << format;
        if (n > 0) {
            EXPECT_EQ(My_swprintf(buffer.data(), buffer.size() - 1, wideFormat.c_str(), wideValue), -1) << format;
            EXPECT_EQ(std::u16string(buffer.data()), wideExpected.substr(0, wideExpected.size() - 1)) << format;
        }
        ++count_;
    }
    template <typename T>
    void Expect(const std::string& format, T value) {
        Expect(format, value, value);
    }
    int Count() const { return count_; }

private:
    int count_ = 0;
};

const char* const kFlags[] = {"", "-", "+", " ", "#", "0", "-0", "+0", "#0", " 0", "-+#", "+ 0#"};

TEST(WFormat, OrdinaryFormatsMatchTheCLibrary) {
    OrdinaryFormats t;
    const char* const widths[] = {"", "1", "8", "25"};
    const char* const precisions[] = {"", ".", ".0", ".1", ".3", ".12"};
    const int ints[] = {0, 1, -1, 42, -9876, INT32_MIN, INT32_MAX};
    const long long longs[] = {0, -1, INT64_MIN, INT64_MAX, 0x123456789LL};
    const double doubles[] = {0.0, -0.0, 1.5, -3.14159, 1e-5, 0.0001, 123456789.0, 2.5, 0.125, 1e300, 5e-324,
                              1e16, HUGE_VAL, -HUGE_VAL, std::nan("")};
    const long double longDoubles[] = {0.0L, -2.75L, 1e-4000L, 3.0L};
    for (const char* flags : kFlags) {
        for (const char* width : widths) {
            for (const char* precision : precisions) {
                const std::string head = std::string("%") + flags + width + precision;
                for (const char* conversion : {"d", "i", "u", "x", "X", "o"}) {
                    for (int v : ints) t.Expect(head + conversion, v);
                }
                for (const char* conversion : {"hd", "hu", "hhd", "hhx"}) t.Expect(head + conversion, 0x1ABCD);
                for (const char* conversion : {"lld", "llu", "llx", "llX", "llo"}) {
                    for (long long v : longs) t.Expect(head + conversion, v);
                }
                for (const char* conversion : {"f", "F", "e", "E", "g", "G", "a", "A"}) {
                    for (double v : doubles) t.Expect(head + conversion, v);
                    for (long double v : longDoubles) t.Expect(head + "L" + conversion, v);
                }
                t.Expect(head + "s", "", u"");
                t.Expect(head + "s", "abcdef", u"abcdef");
                if (precision[0] == 0) t.Expect(head + "c", 'a');
                t.Expect(std::string("<") + head + "%>", 0);
            }
        }
    }
    EXPECT_GT(t.Count(), 30000);
}

// Fields wider than the formatter hands to snprintf, and precisions past
// the exact digits of every number, padded and extended here: still
// exactly the C library's text.
TEST(WFormat, WideFloatFieldsAndLongPrecisionsMatchTheCLibrary) {
    OrdinaryFormats t;
    const double doubles[] = {0.0, -1.5, 5e-324, 1e300, HUGE_VAL, std::nan("")};
    const long double longDoubles[] = {-2.75L, 3.6e-4951L, 1e4000L};
    for (const char* flags : {"", "-", "+0", "#", " 0", "-+#"}) {
        for (const char* width : {"", "1100"}) {
            for (const char* precision : {"", ".0", ".4", ".17001"}) {
                if (width[0] == 0 && std::strlen(precision) < 6) continue;  // ordinary: covered above
                const std::string head = std::string("%") + flags + width + precision;
                for (const char* conversion : {"f", "e", "G", "a"}) {
                    for (double v : doubles) t.Expect(head + conversion, v);
                    for (long double v : longDoubles) t.Expect(head + "L" + conversion, v);
                }
            }
        }
    }
}

// A width or precision near INT_MAX builds only what the output holds: the
// bounded form cuts at the buffer, the string forms at 16 Mi characters.
TEST(MySwprintf, HugeWidthsAndPrecisionsBuildOnlyWhatFits) {
    struct Case {
        const char* what;
        int result;
        std::u16string text;
    };
    WCHAR b[12];
    const auto run = [&b](int r) { return Case{"", r, std::u16string(b)}; };
    const struct {
        const char* what;
        Case actual;
        std::u16string expected;
    } cases[] = {
        {"%d width", run(My_swprintf(b, 12, u"a%2147483647d", 7)), u"a          "},
        {"%d precision", run(My_swprintf(b, 12, u"a%.2147483647d", 7)), u"a0000000000"},
        {"%#x precision", run(My_swprintf(b, 12, u"%#.2147483647x", 7u)), u"0x000000000"},
        {"%-s width", run(My_swprintf(b, 12, u"%-*s|", INT32_MAX, u"ab")), u"ab         "},
        {"%c width", run(My_swprintf(b, 12, u"%2147483647c", u'z')), u"           "},
        {"%p width", run(My_swprintf(b, 12, u"%2147483647p", nullptr)), u"           "},
        {"%f width", run(My_swprintf(b, 12, u"%2147483647f", 1.0)), u"           "},
        {"%-f width", run(My_swprintf(b, 12, u"%-2147483647f", 1.0)), u"1.000000   "},
        {"%0f width", run(My_swprintf(b, 12, u"%+02147483647f", 1.0)), u"+0000000000"},
        {"%f precision", run(My_swprintf(b, 12, u"x%.*fy", INT32_MAX, 1.0)), u"x1.00000000"},
        {"%e precision", run(My_swprintf(b, 12, u"%.*e", INT32_MAX, -2.0)), u"-2.00000000"},
        {"%#g precision", run(My_swprintf(b, 12, u"%#.*g", INT32_MAX, 0.5)), u"0.500000000"},
        {"%Lf precision", run(My_swprintf(b, 12, u"%.2147483647Lf", 3.0L)), u"3.000000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.actual.result, -1) << c.what;
        EXPECT_EQ(c.actual.text, c.expected) << c.what;
    }
    // %g drops the zeros of its precision: the text is short and fits.
    EXPECT_EQ(My_swprintf(b, 12, u"%.*g|", INT32_MAX, 0.5), 4);
    EXPECT_EQ(std::u16string(b), u"0.5|");

    const size_t limit = size_t{16} * 1024 * 1024;
    const std::u16string wide = WFormat(u"%2147483647d", 7);
    EXPECT_EQ(wide.size(), limit);
    EXPECT_EQ(wide.find_first_not_of(u' '), std::u16string::npos);
    const std::string narrow = AFormat("x%.*f", INT32_MAX, 1.0);
    EXPECT_EQ(narrow.size(), limit);
    EXPECT_EQ(narrow.substr(0, 5), "x1.00");
    // The cut at the limit never splits a character.
    const std::u16string pairs = WFormat(u"%.*d%s", static_cast<int>(limit - 1), 0, u"\xD83D\xDE00");
    EXPECT_EQ(pairs.size(), limit - 1);
}

// A field that cannot be formatted fails the whole call: -1 and an empty
// buffer, an empty string; never a text with the field left out.
TEST(MySwprintf, AFieldThatCannotBeFormattedFailsTheCall) {
    WCHAR b[32] = u"untouched";
    const struct {
        const char* what;
        int result;
    } cases[] = {
        {"width beyond int", My_swprintf(b, 32, u"a%2147483648db", 7)},
        {"precision beyond int", My_swprintf(b, 32, u"a%.2147483648sb", u"x")},
        {"float width beyond int", My_swprintf(b, 32, u"a%99999999999fb", 1.0)},
        {"float precision beyond int", My_swprintf(b, 32, u"a%.4294967296fb", 1.0)},
        {"'*' width INT_MIN", My_swprintf(b, 32, u"a%*db", INT32_MIN, 7)},
        {"no format", My_swprintf(b, 32, nullptr)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result, -1) << c.what;
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(WFormat(u"a%2147483648db", 7), u"");
    EXPECT_EQ(WFormat(u"a%*fb", INT32_MIN, 1.0), u"");
    EXPECT_EQ(AFormat("a%.99999999999fb", 1.0), "");
    // INT_MAX itself is a width: formatted and cut.
    EXPECT_EQ(My_swprintf(b, 4, u"%2147483647d", 7), -1);
    EXPECT_EQ(std::u16string(b), u"   ");
}

}  // namespace
