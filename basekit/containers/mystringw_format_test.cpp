// Tests of CMyStringW's formatting, number texts, parsing, escapes and
// service members.
#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "basekit/buffers/buffer.h"
#include "basekit/containers/mystringw.h"
#include "platform/win/ctime.h"
#include "platform/win/debugout.h"
#include "platform/win/msgbox.h"
#include "platform/win/oledatetime.h"
#include "platform/win/textconv.h"

namespace {

std::u16string U(const CMyStringW& s) { return std::u16string(s.GetBuffer(), static_cast<size_t>(s.GetLength())); }
std::string A(const CMyStringW& s) { return Utf16ToUtf8(U(s)); }

CBuffer Bytes(std::initializer_list<unsigned char> b) {
    CBuffer out;
    out.SetBuffer(b.begin(), b.size());
    return out;
}

}  // namespace

TEST(MyStringWFormat, FormatAndItsReserve) {
    CMyStringW s;
    s.Format(u"%d", 42);
    EXPECT_EQ(U(s), u"42");
    s.Format(u"%s|%S|%I64d|%.3f", u"wide", "narrow", static_cast<__int64>(-5000000000LL), 2.5);
    EXPECT_EQ(U(s), u"wide|narrow|-5000000000|2.500");

    // An argument from the string's own storage is read before the string changes.
    CMyStringW self(u"abc");
    self.Format(u"<%s><%s>", self.GetBuffer(), self.GetBuffer());
    EXPECT_EQ(U(self), u"<abc><abc>");

    // The text may be at most the format's length + 9,998 units: "%10005d" has 7.
    s.Format(u"%10005d", 7);
    EXPECT_EQ(s.GetLength(), 10005);
    EXPECT_EQ(s[10004], u'7');
    CMyStringW keep(u"unchanged");
    EXPECT_THROW(keep.Format(u"%10006d", 7), CMy_Assert_Exception);
    EXPECT_TRUE(keep == u"unchanged");
    EXPECT_THROW(keep.Format(nullptr), CMy_Assert_Exception);
}

TEST(MyStringWFormat, HexTextBothWays) {
    CMyStringW s;
    s.FormatHex(Bytes({0x01, 0xAB}), 0);
    EXPECT_EQ(U(s), u"01AB");
    s.FormatHex(Bytes({0x01, 0xAB}), 1);
    EXPECT_EQ(U(s), u"AB01");
    s.FormatHex(CBuffer(), 0);
    EXPECT_EQ(U(s), u"");
    const uint32_t crc = 0x89ABCDEF;
    EXPECT_EQ(U(CMyStringW::Hex32ToString(&crc, 1)), u"89ABCDEF");
    EXPECT_EQ(U(CMyStringW::Hex32ToString(&crc, 0)), u"EFCDAB89");

    CBuffer b;
    EXPECT_EQ(CMyStringW(u"01ab").ToHex(b, 0), 1);
    EXPECT_TRUE(b == Bytes({0x01, 0xAB}));
    EXPECT_EQ(CMyStringW(u"01AB").ToHex(b, 1), 1);
    EXPECT_TRUE(b == Bytes({0xAB, 0x01}));
    EXPECT_EQ(CMyStringW(u"abc").ToHex(b, 0), 0);  // odd length: untouched
    EXPECT_TRUE(b == Bytes({0xAB, 0x01}));
    // Each of the three ranges of non-digits reports, before the buffer changes.
    for (const char16_t* bad : {u"0g", u"0G", u"0:", u"00 1"}) {
        EXPECT_THROW(CMyStringW(bad).ToHex(b, 0), CMy_Assert_Exception) << Utf16ToUtf8(bad);
        EXPECT_TRUE(b == Bytes({0xAB, 0x01}));
    }
    EXPECT_EQ(CMyStringW(u"").ToHex(b, 0), 1);
    EXPECT_EQ(b.GetLogicalBufferSize(), 0);
}

TEST(MyStringWFormat, FormatDoubleTable) {
    struct Case {
        double x;
        int n;
        const char* text;
    };
    const Case cases[] = {
        {3.14159, 2, "3.14"},
        {2.5, 16, "2.5"},
        {100, 3, "100"},
        {3.0, 4, "3"},
        {-1.26, 1, "-1.3"},
        {0.1, 16, "0.1"},
        {1234.5678, 0, "1235"},
        {0.4, 0, "0"},
        {-0.4, 0, "0"},  // rounds to zero: no sign
        {-0.0, 5, "0"},
        {0.9999, 3, "1"},
        {-9.96, 1, "-10"},
        {0.00012, 16, "0.00012"},
        {1e20, 2, "100000000000000000000"},
        {123456789012.25, 16, "123456789012.25"},
        // Halves of the shortest decimal text round away from zero.
        {0.125, 2, "0.13"},
        {2.675, 2, "2.68"},
        {-0.5, 0, "-1"},
        {0.05, 1, "0.1"},
        {0.0005, 3, "0.001"},
        {0.0004, 3, "0"},
        {std::numeric_limits<double>::infinity(), 3, "1.#INF"},
        {-std::numeric_limits<double>::infinity(), 3, "-1.#INF"},
        {std::nan(""), 3, "NaN"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(A(CMyStringW::Double2String(c.x, c.n)), c.text) << c.x << " n=" << c.n;
    }
    EXPECT_EQ(A(CMyStringW(2.25)), "2.25");
    EXPECT_EQ(A(CMyStringW(2.25, 1)), "2.3");
    CMyStringW s;
    EXPECT_THROW(s.FormatDouble(1, 17), CMy_Assert_Exception);
    EXPECT_THROW(s.FormatDouble(1, -1), CMy_Assert_Exception);
    EXPECT_THROW(s.FormatDoubleG(1, 17), CMy_Assert_Exception);
    EXPECT_THROW(s.FormatDoubleG(1, -1), CMy_Assert_Exception);
}

TEST(MyStringWFormat, FormatDoubleEspEndsForEveryValue) {
    struct Case {
        double x;
        int n;
        const char* text;
    };
    const Case cases[] = {
        {0, 3, "0"},
        {12345, 2, "1.23e4"},
        {0.00012, 3, "1.2e-4"},
        {1e20, 3, "1e20"},
        {-7.5, 3, "-7.5"},
        {99999, 2, "10e4"},  // the mantissa rounds up to 10
        {DBL_MAX, 16, "1.7976931348623157e308"},
        {5e-324, 3, "5e-324#DeN"},
        {-5e-324, 16, "-5e-324#DeN"},
        {DBL_MIN, 16, "2.2250738585072014e-308#DeN"},
        {DBL_MIN * 2, 3, "4.45e-308"},
        {std::numeric_limits<double>::infinity(), 16, "1.#INF"},
        {-std::numeric_limits<double>::infinity(), 16, "-1.#INF"},
        {std::nan(""), 16, "NaN"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(A(CMyStringW::DoubleEsp2String(c.x, c.n)), c.text) << c.x << " n=" << c.n;
    }
}

TEST(MyStringWFormat, FormatDoubleGTableIgnoresTheLocale) {
    struct Case {
        double x;
        int n;
        const char* text;
    };
    const Case cases[] = {
        {0.0001, 16, "1e-4"},
        {0.00011, 16, "0.00011"},
        {123456, 3, "1.235e5"},
        {-7, 16, "-7"},
        {123, 16, "123"},
        {0, 16, "0"},
        {0.001, 16, "0.001"},
        {-0.0001, 16, "-1e-4"},
        {1e16, 16, "1e16"},
        {9999999999999998, 16, "9999999999999998"},
        {1.5, 0, "2"},  // 1.5 >= 10^0: exponent form with exponent 0, the mantissa rounded
        {-1234.5, 16, "-1234.5"},
        {5e-324, 16, "5e-324#DeN"},
    };
    auto check = [&](const char* locale) {
        for (const Case& c : cases) {
            EXPECT_EQ(A(CMyStringW::DoubleG2String(c.x, c.n)), c.text) << c.x << " n=" << c.n << " " << locale;
        }
    };
    check("C");
    const char* previous = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    if (previous == nullptr) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    check("de_DE");
    double v = 0;
    CMyStringW::ToDouble(u"2.5", v);
    EXPECT_EQ(v, 2.5);
    std::setlocale(LC_NUMERIC, "C");
}

TEST(MyStringWFormat, AppendingNumbers) {
    CMyStringW s;
    s << -3 << 4000000000u << static_cast<uint8_t>(255) << 0.5;
    EXPECT_EQ(U(s), u"-340000000002550.5");
    CMyStringW t(u"x=");
    t += 1.25f;
    t += u",";
    t += 7;
    t += 0.0001;  // the bound itself takes the exponent form
    EXPECT_EQ(U(t), u"x=1.25,71e-4");
}

TEST(MyStringWFormat, ToDoubleTableWithPositions) {
    struct Case {
        const char16_t* text;
        double value;  // NaN: expect NaN
        int position;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {u"1.5e2", 150, 5},
        {u".5", 0.5, 2},
        {u"-.5", -0.5, 3},
        {u"5.", 5, 2},
        {u"abc", nan, 0},
        {u"+5", nan, 0},
        {u" 5", nan, 0},
        {u"2e-3", 2e-3, 4},
        {u"-2.25", -2.25, 5},
        {u"7abc", 7, 1},
        {u"1e", 1, 2},
        {u"1e+3", 1, 2},
        {u"1E3x", 1000, 3},
        {u"1e-", 1, 3},
        {u"0.3", 0.3, 3},
        {u"0.1", 0.1, 3},
        {u"123456789012345678901234567890", 123456789012345678901234567890.0, 30},
        {u"1e400", std::numeric_limits<double>::infinity(), 5},
        {u"-1e400", -std::numeric_limits<double>::infinity(), 6},
        {u"1e-400", 0, 6},
        {u"4.9406564584124654e-324", 5e-324, 23},
        {u"1e0.5", std::pow(10.0, 0.5), 5},
    };
    for (const Case& c : cases) {
        double v = 12345;
        const WCHAR* end = CMyStringW::ToDouble(c.text, v);
        EXPECT_EQ(end - c.text, c.position) << Utf16ToUtf8(c.text);
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(v)) << Utf16ToUtf8(c.text);
        } else {
            EXPECT_EQ(v, c.value) << Utf16ToUtf8(c.text);
        }
    }
    double v = 1;
    const WCHAR* text = u"-x";
    EXPECT_EQ(CMyStringW::ToDouble(text, v), text + 1);
    EXPECT_EQ(v, 0.0);
    EXPECT_TRUE(std::signbit(v));
    EXPECT_THROW(CMyStringW::ToDouble(u"1..2", v), CMy_Assert_Exception);
    EXPECT_THROW(CMyStringW::ToDouble(u"1e2.5.", v), CMy_Assert_Exception);

    // Member form: index from the string's start.
    CMyStringW s(u"ab 12");
    EXPECT_EQ(s.ToDouble(2, v), 2);
    EXPECT_TRUE(std::isnan(v));
    CMyStringW t(u"ab12");
    EXPECT_EQ(t.ToDouble(2, v), 4);
    EXPECT_EQ(v, 12);
    EXPECT_THROW(t.ToDouble(4, v), CMy_Assert_Exception);
    EXPECT_THROW(t.ToDouble(-1, v), CMy_Assert_Exception);
}

// Stored numbers do not drift: what FormatDoubleEsp(x, 16) and
// FormatDoubleG(x, 16) write (for |x| >= 1) reads back as the same double.
TEST(MyStringWFormat, StoredNumbersReadBackExactly) {
    std::mt19937_64 rng(5489);
    int checked = 0;
    for (int i = 0; i < 20000; ++i) {
        const uint64_t bits = rng();
        double x;
        std::memcpy(&x, &bits, sizeof x);
        if (!std::isfinite(x)) continue;
        double back = 0;
        const CMyStringW esp = CMyStringW::DoubleEsp2String(x, 16);
        CMyStringW::ToDouble(esp.GetBuffer(), back);
        ASSERT_EQ(back, x) << A(esp);
        const double y = std::ldexp(static_cast<double>(rng() >> 11), -static_cast<int>(rng() % 40));
        if (y >= 1) {
            const CMyStringW g = CMyStringW::DoubleG2String(y, 16);
            CMyStringW::ToDouble(g.GetBuffer(), back);
            ASSERT_EQ(back, y) << A(g);
        }
        ++checked;
    }
    EXPECT_GT(checked, 19000);
}

TEST(MyStringWFormat, ToIntergerTable) {
    struct Case {
        const char16_t* text;
        long long value;
        int position;
    };
    const Case intCases[] = {
        {u"1234567890", 123456789, 9},  // the 10th digit is left unread
        {u"-12x", -12, 3},
        {u"-", 0, 1},
        {u"x", 0, 0},
        {u"007", 7, 3},
        {u"-999999999", -999999999, 10},
    };
    for (const Case& c : intCases) {
        int v = 55;
        EXPECT_EQ(CMyStringW::ToInterger(c.text, v) - c.text, c.position) << Utf16ToUtf8(c.text);
        EXPECT_EQ(v, c.value) << Utf16ToUtf8(c.text);
    }
    const Case longCases[] = {
        {u"1234567890123456789", 123456789012345678LL, 18},
        {u"-999999999999999999", -999999999999999999LL, 19},
        {u"42", 42, 2},
    };
    for (const Case& c : longCases) {
        __int64 v = 55;
        EXPECT_EQ(CMyStringW::ToInterger(c.text, v) - c.text, c.position) << Utf16ToUtf8(c.text);
        EXPECT_EQ(v, c.value) << Utf16ToUtf8(c.text);
    }
    CMyStringW s(u"id=-77;");
    int v = 0;
    EXPECT_EQ(s.ToInterger(3, v), 6);
    EXPECT_EQ(v, -77);
    EXPECT_THROW(s.ToInterger(7, v), CMy_Assert_Exception);
}

TEST(MyStringWFormat, EscapeRoundTripsEveryText) {
    CMyStringW s(u"a\t\"b\bc\\");
    s.Escape_CPP(1);
    EXPECT_EQ(U(s), u"a\\t\\\"b\\bc\\\\");
    s.Escape_CPP(0);
    EXPECT_EQ(U(s), u"a\t\"b\bc\\");

    // Random texts over the escaped characters, other controls and ordinary units.
    const char16_t alphabet[] = {u'\\', u'"', u'\r', u'\n', u'\b', u'\f', u'\t', u'a', u'r', u'n',
                                 u'\x01', u'\x1b', u' ', u'\x4e2d', u'\'', u'?'};
    std::mt19937 rng(5489);
    for (int round = 0; round < 500; ++round) {
        std::u16string text;
        const int len = static_cast<int>(rng() % 40);
        for (int i = 0; i < len; ++i) text += alphabet[rng() % (sizeof alphabet / sizeof alphabet[0])];
        CMyStringW t(text.c_str());
        t.Escape_CPP(1);
        for (int i = 0; i < t.GetLength(); ++i) {
            ASSERT_TRUE(t[i] != u'\r' && t[i] != u'\n' && t[i] != u'\t' && t[i] != u'\b' && t[i] != u'\f');
        }
        t.Escape_CPP(0);
        ASSERT_EQ(U(t), text) << "round " << round;
    }

    for (const char16_t* bad : {u"ab\\", u"a\\x", u"\\0"}) {
        CMyStringW b(bad);
        EXPECT_THROW(b.Escape_CPP(0), CMy_Assert_Exception) << Utf16ToUtf8(bad);
        EXPECT_EQ(U(b), bad);
    }
}

TEST(MyStringWFormat, PrintableFilterAndTrim) {
    CMyStringW s(u"a\tb \x200F"
                 u"c\x2400"
                 u"d\x7F\x9F\xFFFA");
    s.MaskPrintable();
    EXPECT_EQ(U(s), u"ab cd");
    struct Case {
        WCHAR c;
        int printable;
    };
    const Case cases[] = {{0x1F, 0}, {0x20, 1}, {0x7E, 1}, {0x7F, 0}, {0x9F, 0}, {0xA0, 1}, {0x061C, 0},
                          {0x200D, 1}, {0x200E, 0}, {0x2027, 1}, {0x2028, 0}, {0x202E, 0}, {0x202F, 1},
                          {0x2066, 0}, {0x2069, 0}, {0x243F, 0}, {0x2440, 1}, {0xFFF8, 1}, {0xFFFB, 0},
                          {0xFFFC, 1}};
    for (const Case& c : cases) EXPECT_EQ(CMyStringW::IsPrintable(c.c), c.printable) << std::hex << static_cast<int>(c.c);

    const char16_t* text = u"a\nb\nc";
    struct TrimCase {
        int n;
        const char16_t* result;
    };
    const TrimCase trims[] = {{1, u"\nc"}, {2, u"\nb\nc"}, {3, u"a\nb\nc"}, {0, u""}, {-1, u""}};
    for (const TrimCase& t : trims) {
        CMyStringW x(text);
        x.Trim2Cmd(t.n);
        EXPECT_EQ(U(x), t.result) << t.n;
    }
}

TEST(MyStringWFormat, TimeStamps) {
    const COleDateTime d(2021, 3, 5, 7, 8, 9);
    ASSERT_EQ(d.GetStatus(), COleDateTime::valid);
    EXPECT_EQ(U(CMyStringW::Format_Time_String(d)), u"20210305-070809");
    EXPECT_EQ(U(CMyStringW::Format_Time_String(d.m_dt)), u"20210305-070809");
    EXPECT_EQ(U(CMyStringW::Format_Time_String(CTime(2021, 3, 5, 7, 8, 9))), u"20210305-070809");
    EXPECT_EQ(U(CMyStringW::Format_Time_String(-1.25)), u"18991229-060000");
    EXPECT_EQ(U(CMyStringW::Format_Time_String(std::nan(""))), u"");
}

TEST(MyStringWFormat, ErrorTextMessageBoxAndTrace) {
    const std::u16string two = U(CMyStringW::GetLastErrorString(2));
    EXPECT_EQ(two.rfind(u"GetLastError=2:", 0), 0u);
    EXPECT_GT(two.size(), 17u);
    EXPECT_EQ(two.substr(two.size() - 2), u"\r\n");
    EXPECT_EQ(U(CMyStringW::GetLastErrorString(4000000000u)), u"GetLastError=4000000000:");

    SetMessageBoxCapture(true);
    EXPECT_EQ(CMyStringW(u"question?").Message_Box(MB_YESNO | MB_DEFBUTTON2), IDNO);
    const auto boxes = TakeCapturedMessageBoxes();
    SetMessageBoxCapture(false);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"question?");

    const bool wasEnabled = IsDebugOutputEnabled();
    SetDebugOutputEnabled(true);
    SetDebugOutputCapture(true);
    CMyStringW(u"trace me").Trace2Output();
    const auto lines = TakeCapturedDebugOutput();
    SetDebugOutputCapture(false);
    SetDebugOutputEnabled(wasEnabled);
    bool found = false;
    for (const auto& l : lines) found = found || l.find(u"trace me") != std::u16string::npos;
    EXPECT_TRUE(found);
}
