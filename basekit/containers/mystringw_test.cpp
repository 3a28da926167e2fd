// Tests of CMyStringW: construction, raw access, appending, comparison,
// search, editing, wildcard matching, checksums and narrow-text conversion.
#include "basekit/containers/mystringw.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "basekit/containers/zr_basekitapp.h"

namespace {

// Copies by GetLength, not up to the first zero, so the comparisons below also catch a wrong
// length or a zero left inside the text.
std::u16string U(const CMyStringW& s) { return std::u16string(s.GetBuffer(), static_cast<size_t>(s.GetLength())); }

template <typename F>
void ExpectReport(F f) {
    // A missing report is a non-fatal failure, so the test runs on and the checks after a refused
    // call can still show whether the string was left unchanged.
    EXPECT_THROW(f(), CMy_Assert_Exception);
}

}  // namespace

TEST(MyStringW, EmptyStringAndConstruction) {
    CMyStringW s;
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_EQ(s.IsEmpty(), 1);
    // Index 0 equals the length here: the terminator's own index may be read.
    EXPECT_EQ(s.GetAt(0), 0);
    EXPECT_NE(s.GetBuffer(), nullptr);
    EXPECT_EQ(U(CMyStringW(static_cast<const WCHAR*>(nullptr))), u"");
    CMyStringW t(u"abc");
    // Null with count -1 empties the string, whereas Append below reports null with a count of 1.
    t.SetString(nullptr, -1);
    EXPECT_EQ(U(t), u"");
    EXPECT_EQ(U(CMyStringW("abc")), u"abc");
    EXPECT_EQ(U(CMyStringW(CString(u"xyz"))), u"xyz");
    EXPECT_EQ(U(CMyStringW(static_cast<const char*>(nullptr))), u"");

    CMyStringW a(u"long enough text");
    CMyStringW b(std::move(a));
    EXPECT_EQ(U(b), u"long enough text");
    EXPECT_EQ(U(a), u"");  // the moved-from string keeps its terminator
    a = std::move(b);
    EXPECT_EQ(U(a), u"long enough text");
    EXPECT_EQ(b.GetAt(b.GetLength()), 0);
}

TEST(MyStringW, SetStringAndAppendCounts) {
    CMyStringW s(u"hello");
    s.SetString(s.GetBuffer() + 1, 3);  // from its own storage
    EXPECT_EQ(U(s), u"ell");
    s.SetString(s.GetBuffer(), -1);
    EXPECT_EQ(U(s), u"ell");

    const WCHAR withZero[] = {u'a', u'b', 0, u'c', u'd', 0};
    CMyStringW t;
    // The count is only an upper limit: of the 5 units a, b, 0, c, d, copying stops at the zero
    // and just "ab" arrives.
    t.Append(withZero, 5);
    EXPECT_EQ(U(t), u"ab");
    t.Append(u"xyz", 0);
    t.Append(u"xyz", 2);
    EXPECT_EQ(U(t), u"abxy");
    // Null is accepted as long as the count is 0; with count 1 it is reported and the text stays
    // "abxy".
    t.Append(nullptr, 0);
    EXPECT_EQ(U(t), u"abxy");
    ExpectReport([&] { t.Append(nullptr, 1); });
    EXPECT_EQ(U(t), u"abxy");

    CMyStringW u;
    u << u"ab" << "cd" << CString(u"ef");
    EXPECT_EQ(U(u), u"abcdef");
    u += u"g";
    u += CMyStringW(u"h");
    EXPECT_EQ(U(u), u"abcdefgh");
}

// Appending a string's own text must read it before growth releases it.
TEST(MyStringW, AppendingItselfDoublesTheText) {
    CMyStringW s(u"abc");
    s << s;
    EXPECT_EQ(U(s), u"abcabc");
    s += s;
    EXPECT_EQ(U(s), u"abcabcabcabc");
    // Offset 9 of the 12 units is the last "abc", and -1 copies up to the terminator, giving 15
    // units. The loop then adds 6 times 3, which makes the 33 checked below.
    s.Append(s.GetBuffer() + 9, -1);
    EXPECT_EQ(U(s), u"abcabcabcabcabc");
    for (int i = 0; i < 6; ++i) s.Append(s.GetBuffer(), 3);
    EXPECT_EQ(s.GetLength(), 33);
    EXPECT_EQ(U(s.Right(3)), u"abc");
    // Offset 30 of 33 is again the final "abc". Put in after the first unit it gives "a" + "abc" +
    // "bc...", so the first five units read "aabcb".
    s.Insert(1, s.GetBuffer() + 30);  // inserted text from its own storage
    EXPECT_EQ(U(s.Left(5)), u"aabcb");
}

TEST(MyStringW, OperatorPlus) {
    const CMyStringW ab(u"ab");
    EXPECT_EQ(U(ab + u"cd"), u"abcd");
    EXPECT_EQ(U(ab), u"ab");
    EXPECT_EQ(U(CString(u"ab") + CMyStringW(u"cd")), u"abcd");
    EXPECT_EQ(U(ab + CString(u"cd")), u"abcd");
    EXPECT_EQ(U(ab + ab), u"abab");
}

TEST(MyStringW, Comparison) {
    const CMyStringW abc(u"abc");
    EXPECT_EQ(abc == CMyStringW(u"abc"), 1);
    EXPECT_EQ(abc == CMyStringW(u"abcd"), 0);
    EXPECT_EQ(abc != u"abc", 0);
    EXPECT_EQ(abc != u"ab", 1);
    EXPECT_EQ(abc == CString(u"abc"), 1);
    // A null pointer compares equal to the empty string.
    EXPECT_EQ(CMyStringW() == static_cast<const WCHAR*>(nullptr), 1);
    EXPECT_EQ(CMyStringW(u"ab") < CMyStringW(u"abc"), 1);
    EXPECT_EQ(abc < CMyStringW(u"abd"), 1);
    EXPECT_EQ(abc >= CMyStringW(u"abd"), 0);
    EXPECT_EQ(CMyStringW(u"\xFFFF") > abc, 1);  // code units compare unsigned
    EXPECT_EQ(abc <= abc, 1);

    // The result is not three-way as with strcmp: "ab" against the longer "abc" gives 1, not a
    // negative number, and the reverse gives 0.
    EXPECT_EQ(CMyStringW(u"ab").StrCmpW(u"abc"), 1);
    EXPECT_EQ(abc.StrCmpW(u"ab"), 0);
    EXPECT_EQ(CMyStringW().StrCmpW(u"zz"), 1);
}

TEST(MyStringW, RawBufferProtocol) {
    CMyStringW s(u"ab");
    // The new length and the terminator at p[5] are in place before the caller writes a single
    // character.
    WCHAR* p = s.GetBufferSetLength(5);
    EXPECT_EQ(s.GetLength(), 5);
    EXPECT_EQ(p[5], 0);
    // u16string::copy writes the 5 units without a terminator, so the next step depends on the
    // zero already at p[5].
    std::u16string(u"hello").copy(p, 5);
    s.SetNull(-1);
    EXPECT_EQ(U(s), u"hello");

    CMyStringW t(u"abc");
    // Asking for less than the current length cuts the text in the buffer, but GetLength stays 3
    // until SetNull(-1) measures again up to the first zero. Callers must therefore finish with
    // SetNull.
    t.GetBufferSetLength(1);
    EXPECT_EQ(t.GetLength(), 3);
    t.SetNull(-1);
    EXPECT_EQ(U(t), u"a");
    CMyStringW u(u"abcd");
    u.SetNull(2);
    EXPECT_EQ(U(u), u"ab");
    // Lengths whose terminator would lie past the int range.
    ExpectReport([&] { u.GetBufferSetLength(INT_MAX); });
    ExpectReport([&] { u.SetNull(INT_MAX); });
    EXPECT_EQ(U(u), u"ab");

    // The second argument limits the search for the terminator: "abcdef" has none within 3 units,
    // hence -1, while "ab" ends at index 2, inside the limit.
    EXPECT_EQ(CMyStringW::Str_Len(u"abcdef", 3), -1);
    EXPECT_EQ(CMyStringW::Str_Len(u"ab", 3), 2);

    CMyStringW v(u"abc");
    EXPECT_EQ(v.GetAt(3), 0);
    EXPECT_EQ(v[1], u'b');
    v[1] = u'X';
    EXPECT_EQ(U(v), u"aXc");
    // Valid indexes run from 0 to the length inclusive, so for "aXc" 3 still reads the terminator
    // and 4 is the first one refused.
    ExpectReport([&] { v.GetAt(4); });
    ExpectReport([&] { v.GetAt(-1); });
}

TEST(MyStringW, Find) {
    const CMyStringW abc(u"abc");
    // Searching for the zero character finds the terminator, so the result is the length.
    EXPECT_EQ(abc.Find(u'\0', 0), 3);
    EXPECT_EQ(abc.Find(u'\0', 3), 3);
    EXPECT_EQ(abc.Find(u'c', 5), -1);
    EXPECT_EQ(abc.Find(u'b'), 1);
    // A negative start counts as 0. An empty search text is found at the start itself up to and
    // including the length (3 in "abc" gives 3), and a start of 4 gives -1 without a report.
    struct Case {
        const char16_t* text;
        const char16_t* sub;
        int start;
        int expected;
    } cases[] = {
        {u"aaaa", u"aa", 1, 1}, {u"abc", u"", 2, 2},   {u"abc", u"", -5, 0},  {u"abc", u"", 4, -1},
        {u"abc", u"", 3, 3},    {u"abcbc", u"bc", 2, 3}, {u"abc", u"bc", -1, 1}, {u"abc", u"abcd", 0, -1},
        {u"abc", u"c", 3, -1},  {u"", u"", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CMyStringW(c.text).Find(c.sub, c.start), c.expected)
            << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)) << " from " << c.start;
    }

    // The search runs backwards from the given index. -1 or no index means from the end, the
    // terminator's index 3 is still accepted, and 4 is reported, unlike in Find.
    EXPECT_EQ(abc.ReverseFind(u'a', 2), 0);
    EXPECT_EQ(abc.ReverseFind(u'x', -1), -1);
    EXPECT_EQ(abc.ReverseFind(u'c', 3), 2);
    ExpectReport([&] { abc.ReverseFind(u'a', 4); });
    EXPECT_EQ(CMyStringW(u"abca").ReverseFind(u'a'), 3);
    EXPECT_EQ(abc.ReverseFind(u'x'), -1);
    EXPECT_EQ(abc.ReverseFind(u'\0'), 3);
}

TEST(MyStringW, Match) {
    // The less obvious rules: a reversed range such as [c-a] works like [a-c], a set needs a
    // character even when negated, an unclosed set still matches, and a trailing backslash stands
    // for itself. With nocase, [a-c] takes "B", but an escaped set member stays case-sensitive.
    struct Case {
        const char16_t* pattern;
        const char16_t* text;
        int nocase;
        int expected;
    } cases[] = {
        {u"*.txt", u"a.txt", 0, 1},  {u"*.txt", u"a.txq", 0, 0}, {u"a?c", u"abc", 0, 1},   {u"a?c", u"ac", 0, 0},
        {u"[a-c]x", u"bx", 0, 1},    {u"[c-a]x", u"bx", 0, 1},   {u"[a-c]x", u"dx", 0, 0},  {u"[^a]", u"b", 0, 1},
        {u"[^a]", u"a", 0, 0},       {u"\\*", u"*", 0, 1},        {u"\\*", u"a", 0, 0},      {u"A*", u"abc", 1, 1},
        {u"A*", u"abc", 0, 0},       {u"", u"", 0, 1},            {u"", u"a", 0, 0},         {u"*", u"", 0, 1},
        {u"?", u"", 0, 0},           {u"[^a]", u"", 0, 0},        {u"[^a]*", u"", 0, 0},     {u"[ab", u"a", 0, 1},
        {u"[a-Z]", u"a", 1, 0},      {u"[a-Z]", u"Q", 1, 0},      {u"[a-c]", u"B", 1, 1},    {u"[\\]]", u"]", 0, 1},
        {u"[\\a]", u"A", 1, 0},      {u"a*b*c", u"aXbYc", 0, 1},  {u"a*b*c", u"aXbY", 0, 0}, {u"**a", u"ba", 0, 1},
        {u"a**", u"a", 0, 1},        {u"ab", u"a", 0, 0},         {u"a", u"ab", 0, 0},       {u"*.dmp", u"x.DMP", 1, 1},
        {u"a\\", u"a\\", 0, 1},      {u"[abc]*", u"cat", 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CMyStringW(c.text).Match(c.pattern, c.nocase), c.expected)
            << "pattern " << std::string(c.pattern, c.pattern + std::char_traits<char16_t>::length(c.pattern))
            << " text " << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    }
}

TEST(MyStringW, Replace) {
    // Matches are taken from the left without overlap, so "aaa" with "aa" to "b" gives "ba". An
    // empty or null search text puts the replacement before each character but not at the end; a
    // null replacement deletes.
    struct Case {
        const char16_t* text;
        const char16_t* from;
        const char16_t* to;
        const char16_t* expected;
        int count;
    } cases[] = {
        {u"aaa", u"a", u"b", u"bbb", 3},     {u"abab", u"ab", u"x", u"xx", 2},  {u"aaa", u"aa", u"b", u"ba", 1},
        {u"abc", u"", u"-", u"-a-b-c", 3},    {u"abcb", u"b", nullptr, u"ac", 2}, {u"abc", u"x", u"y", u"abc", 0},
        {u"abc", nullptr, u"-", u"-a-b-c", 3}, {u"", u"", u"x", u"", 0},          {u"abc", u"abc", u"longer", u"longer", 1},
    };
    for (const Case& c : cases) {
        CMyStringW s(c.text);
        EXPECT_EQ(s.Replace(c.from, c.to), c.count);
        EXPECT_EQ(U(s), c.expected);
    }
    CMyStringW s(u"aXa");
    // Replacing a character by itself counts as 0 replacements, although 'a' occurs twice.
    EXPECT_EQ(s.Replace(u'a', u'a'), 0);
    EXPECT_EQ(s.Replace(u'a', u'b'), 2);
    EXPECT_EQ(U(s), u"bXb");

    CMyStringW r(u"aaa");
    // The third argument is where the search starts, and one occurrence at most is replaced: index
    // 1 changes, index 2 keeps its 'a'.
    EXPECT_EQ(r.Replace1(u"a", u"b", 1), 1);
    EXPECT_EQ(U(r), u"aba");
    CMyStringW q(u"abc");
    // No match gives -1 here, where Replace gives 0.
    EXPECT_EQ(q.Replace1(u"x", u"y", 0), -1);
    EXPECT_EQ(U(q), u"abc");
}

TEST(MyStringW, InsertDeleteRemove) {
    CMyStringW s(u"abc");
    // Insert and Delete return the new length; Remove further down returns how many characters it
    // took out.
    EXPECT_EQ(s.Insert(0, u'x'), 4);
    EXPECT_EQ(U(s), u"xabc");
    CMyStringW t(u"abc");
    // An index equal to the length is allowed and appends.
    EXPECT_EQ(t.Insert(3, u"de"), 5);
    EXPECT_EQ(U(t), u"abcde");
    EXPECT_EQ(t.Insert(1, u""), 5);
    ExpectReport([&] { t.Insert(6, u'x'); });  // past the terminator
    ExpectReport([&] { t.Insert(-1, u'x'); });
    EXPECT_EQ(U(t), u"abcde");

    CMyStringW d(u"abc");
    EXPECT_EQ(d.Delete(1, 1), 2);
    EXPECT_EQ(U(d), u"ac");
    EXPECT_EQ(d.Delete(1, 0), 2);
    ExpectReport([&] { d.Delete(1, 2); });  // would remove the terminator
    ExpectReport([&] { d.Delete(1, INT_MAX); });  // an end past the int range
    EXPECT_EQ(U(d), u"ac");

    CMyStringW b(u"banana");
    EXPECT_EQ(b.Remove(u'a'), 3);
    EXPECT_EQ(U(b), u"bnn");
    EXPECT_EQ(b.Remove(u'\0'), 0);  // the terminator stays
    EXPECT_EQ(U(b), u"bnn");
}

TEST(MyStringW, SubstringsCaseAndReverse) {
    const CMyStringW abc(u"abc");
    // A count of 0 is reported, while a count beyond the length is cut down to the whole text.
    ExpectReport([&] { abc.Left(0); });
    ExpectReport([&] { abc.Right(0); });
    EXPECT_EQ(U(abc.Left(10)), u"abc");
    EXPECT_EQ(U(abc.Left(2)), u"ab");
    EXPECT_EQ(U(abc.Right(2)), u"bc");
    EXPECT_EQ(U(abc.Right(9)), u"abc");
    EXPECT_EQ(U(abc.Mid(1, 1)), u"b");
    EXPECT_EQ(U(abc.Mid(1, -1)), u"bc");
    // A start equal to the length gives an empty string, and one further is reported; for an empty
    // string that leaves 0 as the only valid start.
    EXPECT_EQ(U(abc.Mid(3)), u"");
    ExpectReport([&] { abc.Mid(4); });
    const CMyStringW empty;
    EXPECT_EQ(U(empty.Mid(0)), u"");
    ExpectReport([&] { empty.Mid(1); });

    // Only the ASCII letters change case; the ä passes through both calls untouched.
    CMyStringW s(u"äbc");
    s.MakeUpper();
    EXPECT_EQ(U(s), u"äBC");
    s.MakeLower();
    EXPECT_EQ(U(s), u"äbc");
    CMyStringW r(u"abc");
    r.MakeReverse();
    EXPECT_EQ(U(r), u"cba");
    CMyStringW e;
    e.MakeReverse();
    EXPECT_EQ(U(e), u"");
}

TEST(MyStringW, Checksums) {
    const CMyStringW abc(u"abc");
    // CRC32 returns a signed int, so the cast lets it compare with the unsigned constant.
    EXPECT_EQ(static_cast<unsigned>(abc.CRC32(0)), 0x135FC30Du);
    EXPECT_EQ(abc.CRC64(0), 0x54ED6A9C4BEDF205ull);
    // An empty text hands the seed back unchanged, which chaining relies on when one of the pieces
    // is empty.
    EXPECT_EQ(CMyStringW().CRC32(12345), 12345);
    EXPECT_EQ(CMyStringW().CRC64(777), 777u);
    // Chaining over texts equals one pass over their concatenation.
    const int chained = CMyStringW(u"c").CRC32(CMyStringW(u"ab").CRC32(0));
    EXPECT_EQ(chained, abc.CRC32(0));
    EXPECT_EQ(CMyStringW(u"c").CRC64(CMyStringW(u"ab").CRC64(0)), abc.CRC64(0));
}

TEST(MyStringW, NarrowTextConversion) {
    // The long previous text would show through if a conversion left an old tail or the old length
    // behind.
    CMyStringW s(u"a much longer previous text");
    CMyString_MultiChar<1>::ConvToWideChar2(s, "", -1);
    EXPECT_EQ(U(s), u"");
    CMyString_MultiChar<1>::ConvToWideChar2(s, "abc", -1);
    EXPECT_EQ(U(s), u"abc");
    CMyStringW t(u"a much longer previous text");
    // A count of 4 covers the narrow terminator too, yet the length must come out as 3, not 4.
    CMyString_MultiChar<1>::ConvToWideChar2(t, "abc", 4);
    EXPECT_EQ(U(t), u"abc");
    CMyString_MultiChar<1>::ConvToWideChar2(t, "数据é", -1);
    EXPECT_EQ(U(t), u"数据é");
    // The literal is split because a hex escape would otherwise take the following 'b' as one more
    // digit.
    CMyString_MultiChar<1>::ConvToWideChar2(t, "a\xFF" "b", -1);  // invalid byte
    EXPECT_EQ(U(t), u"a\xFFFD" u"b");
    ExpectReport([&] { CMyString_MultiChar<1>::ConvToWideChar2(t, nullptr, -1); });
    // A count of 0 is reported, so empty text has to be passed as "" with -1, as in the first
    // conversion above.
    ExpectReport([&] { CMyString_MultiChar<1>::ConvToWideChar2(t, "abc", 0); });
}

TEST(MyStringW, ArraysConvertToAndFromCString) {
    CMyArray<CMyStringW> wide;
    wide.Add(CMyStringW(u"ab"));
    wide.Add(CMyStringW());
    CMyArray<CString> cs(wide);
    ASSERT_EQ(cs.GetSize(), 2);
    EXPECT_EQ(cs[0], CString(u"ab"));
    EXPECT_EQ(cs[1], CString(u""));
    CMyArray<CMyStringW> back;
    back = cs;
    EXPECT_EQ(back == wide, 1);

    CMyStringW embedded(u"abcd");
    embedded[1] = 0;  // characters after an embedded zero are not carried over
    CMyArray<CMyStringW> one;
    one.Add(embedded);
    CMyArray<CString> cut(one);
    EXPECT_EQ(cut[0], CString(u"a"));
    CMyArray<CMyStringW> none;
    CMyArray<CString> noneConverted(none);
    // Converting an array without elements must leave the target without storage, not with an
    // empty block.
    EXPECT_EQ(noneConverted.GetData(), nullptr);
}

TEST(MyStringW, StringsSortAndSearchInArrays) {
    CMyArray<CMyStringW> a;
    for (const char16_t* t : {u"pear", u"apple", u"fig", u"apple"}) a.Add(CMyStringW(t));
    CMyArray<int> index;
    // SortIndex sorts the array itself and stores in index where each element stood before. The
    // two "apple" entries came from 1 and 3 and keep that order, so equal strings are not swapped.
    a.SortIndex(index);
    EXPECT_EQ(U(a[0]), u"apple");
    EXPECT_EQ(U(a[3]), u"pear");
    EXPECT_EQ(index[0], 1);
    EXPECT_EQ(index[1], 3);
    EXPECT_EQ(a.Find(CMyStringW(u"fig")), 2);
}

// The load ran InitInstance once; the test's own calls (one each time it
// runs in the process) come on top.
TEST(ZR_BaseKitApp, StartsOnceWithTheLibrary) {
    // Static, so that it survives repeated runs in one process: the first run expects 1 and then
    // 2, the second 2 and then 3.
    static int ownCalls = 0;
    EXPECT_EQ(CZR_BaseKitApp::GetInitInstanceCount(), 1 + ownCalls);
    ++ownCalls;
    EXPECT_EQ(theApp.InitInstance(), 1);
    EXPECT_EQ(CZR_BaseKitApp::GetInitInstanceCount(), 1 + ownCalls);
}
