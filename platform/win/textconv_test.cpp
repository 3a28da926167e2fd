// Tests of the text conversions: UTF-8 <-> UTF-16 with replacement of bad
// input, GB18030/GBK through iconv, and the UTF-16 string helpers.
#include "platform/win/textconv.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <string>

namespace {

// U+1F600 as UTF-16 and as UTF-8.
const std::u16string kGrinning16 = u"\xD83D\xDE00";
const std::string kGrinning8 = "\xF0\x9F\x98\x80";

TEST(Utf8Utf16, RoundTripsAsciiChineseAndSupplementary) {
    const std::u16string wide = u"A\u00E9中文路径" + kGrinning16 + u"z";
    const std::string narrow = "A\xC3\xA9\xE4\xB8\xAD\xE6\x96\x87\xE8\xB7\xAF\xE5\xBE\x84" + kGrinning8 + "z";
    EXPECT_EQ(Utf16ToUtf8(wide), narrow);
    EXPECT_EQ(Utf8ToUtf16(narrow), wide);
    EXPECT_EQ(Utf8ToUtf16(kGrinning8), kGrinning16);
    EXPECT_EQ(Utf16ToUtf8(kGrinning16), kGrinning8);
    EXPECT_EQ(Utf8ToUtf16(""), u"");
    EXPECT_EQ(Utf16ToUtf8(u""), "");
    // Embedded zeros are text like any other unit.
    EXPECT_EQ(Utf8ToUtf16(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
}

TEST(Utf8Utf16, InvalidUtf8BecomesOneReplacementPerBadSequence) {
    struct Case {
        const char* name;
        std::string input;
        std::u16string expected;
    };
    const Case cases[] = {
        {"lone FF", "a\xFF" "b", u"a\uFFFDb"},
        {"stray continuation", "\x80", u"\uFFFD"},
        {"truncated 3-byte at end", "a\xE4\xB8", u"a\uFFFD"},
        {"truncated 3-byte before ASCII", "\xE4\xB8" "b", u"\uFFFDb"},
        {"truncated 4-byte at end", "\xF0\x9F\x98", u"\uFFFD"},
        {"truncated then valid", "\xE4\xB8\xE4\xB8\xAD", u"\uFFFD中"},
        {"overlong 2-byte slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"overlong 3-byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"overlong 4-byte", "\xF0\x80\x80\xAF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"F5 lead", "\xF5\x80", u"\uFFFD\uFFFD"},
        {"highest code point", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8ToUtf16(c.input), c.expected) << c.name;
    }
}

TEST(Utf8Utf16, UnpairedSurrogatesEncodeAsReplacement) {
    const std::string fffd = "\xEF\xBF\xBD";
    EXPECT_EQ(Utf16ToUtf8(u"\xD800"), fffd);                    // high at the end
    EXPECT_EQ(Utf16ToUtf8(u"\xD800" u"A"), fffd + "A");         // high before non-low
    EXPECT_EQ(Utf16ToUtf8(u"A\xDC00"), "A" + fffd);             // lone low
    EXPECT_EQ(Utf16ToUtf8(u"\xDE00\xD83D"), fffd + fffd);       // pair in the wrong order
    EXPECT_EQ(Utf16ToUtf8(u"\xD83D\xD83D\xDE00"), fffd + kGrinning8);
}

// Names from the system keep their bytes: each byte of a bad sequence is
// U+DC00 + byte, and the conversion back writes that byte again.
TEST(Utf8Utf16, SystemNamesDecodeWithoutLoss) {
    struct Case {
        const char* name;
        std::string input;
        std::u16string expected;
    };
    const Case cases[] = {
        {"valid text as text", "A\xC3\xA9\xE4\xB8\xAD" + kGrinning8, u"A\u00E9中" + kGrinning16},
        {"GBK name", "\xB2\xE2\xCA\xD4.dxf", u"\xDCB2\xDCE2\xDCCA\xDCD4.dxf"},
        {"lone FF", "a\xFF" "b", u"a\xDCFF" u"b"},
        {"stray continuation", "\x80", u"\xDC80"},
        {"cut 3-byte sequence keeps both bytes", "a\xE4\xB8", u"a\xDCE4\xDCB8"},
        {"cut then valid", "\xE4\xB8\xE4\xB8\xAD", u"\xDCE4\xDCB8中"},
        {"overlong slash is no slash", "\xC0\xAF", u"\xDCC0\xDCAF"},
        {"encoded surrogate", "\xED\xB2\x80", u"\xDCED\xDCB2\xDC80"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
        {"real replacement character", "\xEF\xBF\xBD", u"\uFFFD"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8PathToUtf16(c.input), c.expected) << c.name;
        EXPECT_EQ(Utf16ToUtf8(Utf8PathToUtf16(c.input)), c.input) << c.name;
        // Text that a reader checks stays valid UTF-8.
        const std::string valid = Utf16ToValidUtf8(Utf8PathToUtf16(c.input));
        EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(valid)), valid) << c.name;
    }
    EXPECT_EQ(Utf16ToValidUtf8(u"a\xDCB2\xDCE2" u"b"), "a\xEF\xBF\xBD\xEF\xBF\xBD" "b");
    EXPECT_EQ(Utf16ToValidUtf8(u"A\u00E9" + kGrinning16), "A\xC3\xA9" + kGrinning8);
    // Only a lone U+DC80..U+DCFF stands for a byte: the low half of a pair,
    // and lone surrogates outside the range, convert as before.
    EXPECT_EQ(Utf16ToUtf8(u"\xD83D\xDC80"), "\xF0\x9F\x92\x80");
    EXPECT_EQ(Utf16ToUtf8(u"\xDC7F\xDD00\xD800"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");

    // Every name of up to two bytes, and many longer ones, comes back as its
    // bytes, so no two names read alike.
    auto same = [](const std::string& bytes) { return Utf16ToUtf8(Utf8PathToUtf16(bytes)) == bytes; };
    for (int a = 1; a < 256; ++a) {
        ASSERT_TRUE(same(std::string(1, static_cast<char>(a)))) << a;
        for (int b = 1; b < 256; ++b) ASSERT_TRUE(same({static_cast<char>(a), static_cast<char>(b)})) << a << " " << b;
    }
    std::mt19937 gen(5489);
    for (int i = 0; i < 20000; ++i) {
        std::string bytes(1 + gen() % 8, '\0');
        for (char& c : bytes) c = static_cast<char>(1 + gen() % 255);
        ASSERT_TRUE(same(bytes)) << i;
    }
}

TEST(CodePages, AnsiOemAndUtf8AreUtf8) {
    const std::string narrow = "\xE4\xB8\xAD\xE6\x96\x87";
    for (int cp : {CP_ACP, CP_OEMCP, CP_UTF8}) {
        EXPECT_EQ(CodePageToUtf16(cp, narrow), u"中文") << cp;
        EXPECT_EQ(Utf16ToCodePage(cp, u"中文"), narrow) << cp;
    }
}

TEST(CodePages, ChinesePathSurvivesGb18030AndGbk) {
    const std::u16string path = Utf8ToUtf16(Utf16ToUtf8(u"中文路径"));
    ASSERT_EQ(path, u"中文路径");
    const std::string expectedBytes = "\xD6\xD0\xCE\xC4\xC2\xB7\xBE\xB6";
    for (int cp : {CP_GB18030, CP_GBK}) {
        const std::string encoded = Utf16ToCodePage(cp, path);
        EXPECT_EQ(encoded, expectedBytes) << cp;
        EXPECT_EQ(CodePageToUtf16(cp, encoded), path) << cp;
    }
}

TEST(CodePages, Gb18030CoversSupplementaryPlanesAndGbkDoesNot) {
    const std::string gb = "\x94\x39\xFC\x36";
    EXPECT_EQ(Utf16ToCodePage(CP_GB18030, kGrinning16), gb);
    EXPECT_EQ(CodePageToUtf16(CP_GB18030, gb), kGrinning16);
    // A character outside GBK is one '?', not one per surrogate.
    EXPECT_EQ(Utf16ToCodePage(CP_GBK, u"a" + kGrinning16 + u"中"), "a?\xD6\xD0");
}

TEST(CodePages, InvalidGb18030BytesAreReplacedNotThrown) {
    struct Case {
        const char* name;
        std::string input;
        std::u16string expected;
    };
    const Case cases[] = {
        {"FF byte", "A\xFF" "B", u"A\uFFFDB"},
        {"lead byte at end", "A\xD6", u"A\uFFFD"},
        {"cut four-byte sequence", "\x94\x39", u"\uFFFD"},
        {"bad byte then valid", "\xFF\xD6\xD0", u"\uFFFD中"},
    };
    for (const Case& c : cases) {
        std::u16string result;
        EXPECT_NO_THROW(result = CodePageToUtf16(CP_GB18030, c.input)) << c.name;
        EXPECT_EQ(result, c.expected) << c.name;
    }
    // Many bad bytes in a row: each is replaced and the output keeps growing.
    const std::u16string many = CodePageToUtf16(CP_GBK, std::string(5000, '\xFF') + "x");
    EXPECT_EQ(many, std::u16string(5000, u'\uFFFD') + u"x");
}

TEST(CodePages, UnpairedSurrogateEncodesAsQuestionMark) {
    EXPECT_EQ(Utf16ToCodePage(CP_GB18030, u"a\xD800" u"b"), "a?b");
    EXPECT_EQ(Utf16ToCodePage(CP_GB18030, u"a\xDC00"), "a?");
    EXPECT_EQ(Utf16ToCodePage(CP_GBK, u"\xD800"), "?");
}

TEST(WideStrings, LengthAndCompare) {
    EXPECT_EQ(WStrLen(nullptr), 0u);
    EXPECT_EQ(WStrLen(u""), 0u);
    EXPECT_EQ(WStrLen(u"中文路径"), 4u);

    EXPECT_EQ(WStrCmp(u"abc", u"abc"), 0);
    EXPECT_LT(WStrCmp(u"ab", u"abc"), 0);
    EXPECT_GT(WStrCmp(u"abd", u"abc"), 0);
    // Units compare unsigned: U+FFFF sorts after ASCII.
    EXPECT_GT(WStrCmp(u"\xFFFF", u"a"), 0);
    EXPECT_LT(WStrCmp(u"A", u"a"), 0);

    EXPECT_EQ(WStrICmp(u"Hello.TXT", u"hello.txt"), 0);
    EXPECT_LT(WStrICmp(u"abc", u"ABD"), 0);
    EXPECT_GT(WStrICmp(u"ABCD", u"abc"), 0);
    // Letters fold to lower case before comparing, as the Microsoft runtime does.
    EXPECT_LT(WStrICmp(u"[", u"A"), 0);
    // Only ASCII folds.
    EXPECT_NE(WStrICmp(u"\u00C4", u"\u00E4"), 0);
}

TEST(WideStrings, CopyTerminatesAndReportsCut) {
    WCHAR buffer[5];
    EXPECT_EQ(WStrCpy(buffer, 5, u"abcd"), 0);
    EXPECT_EQ(std::u16string(buffer), u"abcd");

    EXPECT_EQ(WStrCpy(buffer, 5, u"abcdef"), ERANGE);
    EXPECT_EQ(std::u16string(buffer), u"abcd");

    EXPECT_EQ(WStrCpy(buffer, 1, u"x"), ERANGE);
    EXPECT_EQ(buffer[0], 0);

    // A cut never leaves half a surrogate pair.
    const std::u16string withPair = u"abc" + kGrinning16;
    EXPECT_EQ(WStrCpy(buffer, 5, withPair.c_str()), ERANGE);
    EXPECT_EQ(std::u16string(buffer), u"abc");
}

}  // namespace
