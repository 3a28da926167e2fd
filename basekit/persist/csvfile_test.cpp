/*
 * Checks CSV writing and reading against fixed tables, random sheets, several encodings, parallel
 * runs and an interrupted save. Sheets are built from nested rows of strings and dumped back into
 * that form, so expectations are plain literals. Expected GB18030 bytes come from iconv or are
 * spelled out, which keeps an error in the system's own converters from cancelling itself out. The
 * random test goes further and compares the writer with a second statement of the quoting rules
 * before it reads the bytes back.
 */
#include "basekit/persist/csvfile.h"

#include <iconv.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "basekit/persist/persist_testhelper.h"

#include "basekit/system/filetest_testhelper.h"
#include "platform/win/msgbox.h"
#include "platform/win/textconv.h"
#include "testsupport/testseed.h"

namespace {

using persisttest::Bytes;
using persisttest::Dump;
using persisttest::Make;
using persisttest::Rows;
using persisttest::Str;


// GB18030 straight from iconv, independent of the system's converters.
std::string IconvGb18030(const std::u16string& text) {
    // The byte order is named outright, so iconv takes the input as bare little-endian units and
    // looks for no mark.
    iconv_t cd = iconv_open("GB18030", "UTF-16LE");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string in(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    // A UTF-16 unit takes two bytes and yields at most four in GB18030, so four per input byte is
    // ample; the 16 extra keep the buffer non-empty for an empty text.
    std::string out(in.size() * 4 + 16, '\0');
    char* ip = in.data();
    size_t il = in.size();
    char* op = out.data();
    size_t ol = out.size();
    EXPECT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1));
    iconv_close(cd);
    // iconv counts ol down by what it writes, so the difference is the encoded length.
    out.resize(out.size() - ol);
    return out;
}

// Fills rows even when the parse returns 0. The text passes through c_str(), so it must hold no
// NUL.
int Parse(const std::u16string& text, Rows& rows, int parallel = 0) {
    CSheet s;
    const int r = C_CSV_File::Str2Sheet(CMyStringW(text.c_str()), s, parallel);
    rows = Dump(s);
    return r;
}

TEST(Csv, WritesTheFixedDialect) {
    CMyArray<char> b;
    CSheet ab = Make({{u"a", u"b"}, {u"c"}});
    C_CSV_File::Sheet2Bin(ab, b);
    EXPECT_EQ(Str(b), std::string("a,b\r\nc"));

    // A cell of one quotation mark and q shows the doubling: opening mark, the inner mark twice,
    // q, closing mark, hence three marks before the q.
    struct Case {
        std::u16string cell;
        std::string written;
    } cases[] = {
        {u"x,y", "\"x,y\""},
        {u"l1\nl2", "\"l1\nl2\""},
        {u"\"q", "\"\"\"q\""},
        {u"\"", "\"\"\"\""},
        {u"  ", "\"  \""},          // leading blanks are quoted, so they read back
        {u"\tt", "\"\tt\""},
        {u"a\rb", "\"a\rb\""},
        {u"tail  ", "tail  "},
        {u"中文", "\xD6\xD0\xCE\xC4"},
        {u"", ""},
    };
    for (auto& c : cases) {
        CSheet s = Make({{c.cell}});
        C_CSV_File::Sheet2Bin(s, b);
        EXPECT_EQ(Str(b), c.written);
    }
    CSheet lastEmpty = Make({{u"a"}, {u"", u""}});  // a last row of empty cells ends in CR LF and a comma
    C_CSV_File::Sheet2Bin(lastEmpty, b);
    EXPECT_EQ(Str(b), "a\r\n,");
}

// U+9518 U+7E29 encode as EF BB BF 6E: unquoted at the start of the file
// they would read back as the UTF-8 mark and an "n".
TEST(Csv, QuotesAFirstCellWhoseBytesBeginLikeTheUtf8Mark) {
    const std::u16string cell = u"\u9518\u7E29e";
    CSheet s = Make({{cell, u"x"}, {cell}});
    CMyArray<char> b;
    C_CSV_File::Sheet2Bin(s, b);
    // The same cell stands bare in the second row, since only the start of the file can be taken
    // for a mark.
    EXPECT_EQ(Str(b), "\"" + IconvGb18030(cell) + "\",x\r\n" + IconvGb18030(cell));
    CSheet back;
    ASSERT_EQ(C_CSV_File::Bin2Sheet(b, back, 0), 1);
    EXPECT_EQ(Dump(back), (Rows{{cell, u"x"}, {cell}}));
    CSheet alone = Make({{u"\u9518"}, {u"y"}});  // EF BB, then CR LF: stays unquoted
    C_CSV_File::Sheet2Bin(alone, b);
    EXPECT_EQ(Str(b), "\xEF\xBB\r\ny");
}

TEST(Csv, ParsesTheReadingRules) {
    // An empty row and a blank one differ: in "blanks only" the three spaces give row 0 one empty
    // cell, while row 1 is just a CR, which is stripped and leaves no cells.
    struct Case {
        const char* name;
        std::u16string text;
        int result;
        Rows rows;
    } cases[] = {
        {"empty", u"", 1, {}},
        {"one character, no line end", u"7", 1, {{u"7"}}},
        {"final LF", u"a\n", 1, {{u"a"}}},
        {"final CR LF", u"a\r\n", 1, {{u"a"}}},
        {"leading LF", u"\nb", 1, {{}, {u"b"}}},
        {"empty quoted", u"\"\",x", 1, {{u"", u"x"}}},
        {"trailing comma", u"a,", 1, {{u"a", u""}}},
        {"trailing comma and blanks", u"a,  ", 1, {{u"a", u""}}},
        {"quoted then comma", u"\"q\",", 1, {{u"q", u""}}},
        {"blanks after quote", u"\"q\"  ,b \t", 1, {{u"q", u"b \t"}}},
        {"leading blanks dropped", u" \t a b ", 1, {{u"a b "}}},
        {"blanks only", u"   \r\n\r\nz", 1, {{u""}, {}, {u"z"}}},
        {"multi-line quoted", u"\"1\r\n2\",3\r\n4", 1, {{u"1\r\n2", u"3"}, {u"4"}}},
        {"doubled quotes", u"\"a\"\"b\"", 1, {{u"a\"b"}}},
        {"quote at text end", u"x,\"y\"", 1, {{u"x", u"y"}}},
        {"unclosed quote kept", u"\"open\nrest", 1, {{u"open\nrest"}}},
        {"inch mark", u"12\" pipe", 0, {{u"12 pipe"}}},
        {"text after closing quote", u"\"a\"b,c", 0, {{u"a", u"c"}}},
        {"empty cells in the middle", u",,x", 1, {{u"", u"", u"x"}}},
    };
    for (auto& c : cases) {
        Rows rows;
        EXPECT_EQ(Parse(c.text, rows), c.result) << c.name;
        // For rejected texts only the result is checked; their listed rows are not compared.
        if (c.result == 1) {
            EXPECT_EQ(rows, c.rows) << c.name;
        }
    }
}

// Random cells of the characters the dialect must carry through.
std::u16string RandomCell(std::mt19937& rng) {
    static const std::u16string pieces[] = {u"a", u"Z", u"9", u" ", u"\t", u"\r", u"\n", u"\r\n", u",", u"\"",
                                            u"中", u"文", u"\U0001F600", u"\U00020000", u"é", u"-", u"."};
    std::u16string out;
    const int n = std::uniform_int_distribution<int>(0, 7)(rng);
    // The upper bound 16 is the last index of the 17 pieces and must follow the array. Surrogate
    // pairs are single pieces, so a cell never holds half of one.
    for (int i = 0; i < n; ++i) out += pieces[std::uniform_int_distribution<int>(0, 16)(rng)];
    return out;
}

// The text the writer must produce, from the dialect's rules.
std::u16string Expected(const Rows& rows) {
    // Leaves out the rule for a first cell that begins like the UTF-8 mark: no piece of RandomCell
    // encodes to those bytes. A piece that did would need the rule here too.
    std::u16string out;
    for (size_t i = 0; i < rows.size(); ++i) {
        for (size_t j = 0; j < rows[i].size(); ++j) {
            const std::u16string& c = rows[i][j];
            const bool quote = c.find_first_of(u"\",\n\r") != std::u16string::npos ||
                               (!c.empty() && (c[0] == u' ' || c[0] == u'\t'));
            if (quote) {
                out += u'"';
                for (char16_t ch : c) out += ch == u'"' ? u"\"\"" : std::u16string(1, ch);
                out += u'"';
            } else {
                out += c;
            }
            if (j + 1 < rows[i].size()) out += u',';
        }
        if (i + 1 < rows.size()) out += u"\r\n";
    }
    return out;
}

TEST(Csv, RandomSheetsRoundTrip) {
    const zr_test::TestSeed replay(5489u, 300);
    const unsigned seed = replay.Seed();
    const int count = replay.Count();
    // All random choices draw from this one generator, so a seed and count reproduce the same
    // sheets in the same order.
    std::mt19937 rng(seed);
    for (int t = 0; t < count; ++t) {
        Rows rows(std::uniform_int_distribution<int>(0, 6)(rng));
        for (auto& r : rows) {
            r.resize(std::uniform_int_distribution<int>(0, 5)(rng));
            for (auto& c : r) c = RandomCell(rng);
        }
        CSheet s = Make(rows);
        rows = Dump(s);  // as the sheet holds them (a last cell-less row is gone)
        CMyArray<char> bytes;
        C_CSV_File::Sheet2Bin(s, bytes);
        ASSERT_EQ(Str(bytes), IconvGb18030(Expected(rows))) << "case " << t;
        CSheet back;
        ASSERT_EQ(C_CSV_File::Bin2Sheet(bytes, back, 0), 1) << "case " << t;
        // A row of one empty cell writes nothing, just like a row without cells, and reads back
        // without cells. The dumps are therefore compared only after Compress on both sheets.
        s.Compress();
        back.Compress();
        ASSERT_EQ(Dump(back), Dump(s)) << "case " << t;
    }
}

TEST(Csv, ReadsEveryEncodingAlike) {
    const std::u16string text = u"名称,\"值,1\"\r\n\U0001F600 x,\"多\r\n行\"\r\n";
    const std::string utf8 = Utf16ToUtf8(text);
    const std::string utf16(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    // The third form has no mark; its ASCII characters put zero bytes into the data, which GB18030
    // text does not have.
    const std::string forms[] = {"\xEF\xBB\xBF" + utf8, "\xFF\xFE" + utf16, utf16, IconvGb18030(text)};
    const Rows expected = {{u"名称", u"值,1"}, {u"\U0001F600 x", u"多\r\n行"}};
    for (const std::string& f : forms) {
        CSheet s;
        EXPECT_EQ(C_CSV_File::Bin2Sheet(Bytes(f), s, 1), 1);
        EXPECT_EQ(Dump(s), expected);
    }
    CSheet s;  // text after a NUL is ignored
    EXPECT_EQ(C_CSV_File::Bin2Sheet(Bytes(std::string("a,b\r\nc", 6) + std::string(1, '\0') + "zzz"), s, 0), 1);
    EXPECT_EQ(Dump(s), (Rows{{u"a", u"b"}, {u"c"}}));
}

TEST(Csv, ParallelParseEqualsSerial) {
    std::u16string text;
    // 5000 rows exceed the 1000 from which ParseText considers several workers. Row 8 reads as r8,
    // q"1 and an empty cell. Every eleventh row has a line break inside quotation marks, so the
    // text holds 5455 LFs for 5000 rows and a split at each LF would show.
    for (int i = 0; i < 5000; ++i) {
        text += u"r" + Utf8ToUtf16(std::to_string(i)) + u",\"q\"\"" + Utf8ToUtf16(std::to_string(i % 7)) + u"\",";
        if (i % 11 == 0) text += u"\"two\r\nlines\"";
        text += u"\r\n";
    }
    Rows serial, parallel;
    EXPECT_EQ(Parse(text, serial, 0), 1);
    EXPECT_EQ(Parse(text, parallel, 1), 1);
    EXPECT_EQ(serial.size(), 5000u);
    EXPECT_EQ(parallel, serial);
    CSheet s;
    const std::string gb = IconvGb18030(text);
    EXPECT_EQ(C_CSV_File::Bin2Sheet(Bytes(gb), s, 1), 1);
    EXPECT_EQ(Dump(s), serial);
    // Above 1 MiB the GB18030 bytes are decoded in pieces cut after LF bytes.
    std::u16string big;
    // A row takes 25 bytes plus its digits, 1,188,890 in all, just above the 1,048,576 that
    // piecewise decoding needs. Each row also has an LF inside a quoted cell, so a cut may fall
    // there; the pieces are joined again before rows are sought.
    for (int i = 0; i < 40000; ++i) big += u"中文名称" + Utf8ToUtf16(std::to_string(i)) + u",\"多\r\n行\",\U0001F600x\r\n";
    const std::string bigGb = IconvGb18030(big);
    // Shortening the rows could drop the text below the threshold, and the comparison would then
    // pass without testing the pieces.
    ASSERT_GT(bigGb.size(), 1u << 20);
    CSheet bigSerial, bigParallel;
    EXPECT_EQ(C_CSV_File::Bin2Sheet(Bytes(bigGb), bigSerial, 0), 1);
    EXPECT_EQ(C_CSV_File::Bin2Sheet(Bytes(bigGb), bigParallel, 1), 1);
    EXPECT_EQ(bigSerial.Get_Row_Count(), 40000);
    EXPECT_EQ(bigParallel == bigSerial, 1);
    // A malformed row among thousands still fails the parallel parse.
    text += u"bad\"cell\r\n";
    // The unpaired mark also makes the final LF count as quoted, so the last row runs to the end
    // of the text and fails at the mark.
    EXPECT_EQ(Parse(text, parallel, 1), 0);
}

TEST(Csv, FilesSurviveAnInterruptedSave) {
    filetest::TempDir dir;
    SetMessageBoxCapture(true);
    const std::string path = dir.path() + "t.csv";
    CSheet a = Make({{u"old", u"1"}});
    C_CSV_File f;
    f.Set_FilePath(filetest::W(path));
    ASSERT_EQ(f.Save_File(a), 1);
    EXPECT_EQ(filetest::Read(path), "old,1");
    // A save cut after its backup was made leaves the backup and a partial target.
    std::rename(path.c_str(), (path + ".tmp").c_str());
    // The partial text is valid CSV by itself (two cells, new and an empty one), so the load's
    // result of 1 proves little; the dumped old row shows that the backup was restored.
    filetest::Write(path, "new,");
    CSheet back;
    ASSERT_EQ(f.Load_File(back), 1);
    EXPECT_EQ(Dump(back), (Rows{{u"old", u"1"}}));
    // Starts filled to show that a failed import returns before ParseText clears the sheet.
    CSheet untouched = Make({{u"keep"}});
    EXPECT_EQ(C_CSV_File::File2Sheet(filetest::W(dir.path() + "missing.csv"), untouched), 0);
    EXPECT_EQ(Dump(untouched), (Rows{{u"keep"}}));
    SetMessageBoxCapture(false);
    TakeCapturedMessageBoxes();
}

}  // namespace
