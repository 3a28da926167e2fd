// Tests of the system's printf: Microsoft format conventions on UTF-16 and
// UTF-8 output, locale-free numbers and the bounded swprintf.
#include "platform/win/wprintf.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <string>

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

}  // namespace
