#include "basekit/ftl/kv_database.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "basekit/persist/csvfile.h"
#include "basekit/persist/sheet.h"
#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"
#include "testsupport/tracelogsince.h"

namespace {

using Row = std::vector<std::u16string>;

// Exposes the record array and the protected lookups.
class KvProbe : public C_KV_Database {
public:
    using C_KV_Database::Find_Key;
    using C_KV_Database::Open_Key;
    CMyArray<CKV>& Records() { return m_gcRecord; }
};

CMyArray<unsigned char> Bytes(std::initializer_list<int> values) {
    CMyArray<unsigned char> out;
    for (int v : values) out.Add(static_cast<unsigned char>(v));
    return out;
}

std::string HexOf(const CMyArray<char>& hash) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text = "[" + std::to_string(hash.GetSize()) + "]";
    for (int i = 0; i < hash.GetSize(); ++i) {
        const unsigned char b = static_cast<unsigned char>(hash[i]);
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

// CSV bytes of rows; with bSign a correct signature row is appended.
CMyArray<char> Csv(const std::vector<Row>& rows, bool bSign = true) {
    CSheet sheet;
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c)
            sheet(static_cast<int>(r), static_cast<int>(c)) = rows[r][c].c_str();
    if (bSign) {
        const std::string hex = HexOf(sheet.Hash());
        const int n = static_cast<int>(rows.size());
        sheet(n, 0) = u"签名";
        sheet(n, 1) = u"Sign";
        sheet(n, 2) = hex.c_str();
    }
    CMyArray<char> bytes;
    C_CSV_File::Sheet2Bin(sheet, bytes);
    return bytes;
}

std::u16string Text(C_KV_Database& db, const char16_t* key) {
    CMyStringW text;
    EXPECT_EQ(db.Read(key, text), 1) << "no text under the key";
    return std::u16string(text.GetBuffer());
}

std::vector<std::u16string> Keys(C_KV_Database& db) {
    CMyArray<CMyStringW> keys;
    EXPECT_EQ(db.ListKey(keys), 1);
    std::vector<std::u16string> out;
    for (int i = 0; i < keys.GetSize(); ++i) out.emplace_back(keys[i].GetBuffer());
    return out;
}

}  // namespace

TEST(KvDatabase, SavesTheExampleByteForByteAndLoadsItBack) {
    C_KV_Database db;
    ASSERT_EQ(db.Write(u"0", u"123"), 1);
    ASSERT_EQ(db.Write(u"1", Bytes({1, 2, 3})), 1);
    CMyArray<char> bytes;
    db.Save(bytes);
    const unsigned char kExpected[] = {
        0x30, 0x2C, 0xD7, 0xD6, 0xB7, 0xFB, 0xB4, 0xAE, 0x2C, 0x31, 0x32, 0x33, 0x0D, 0x0A, 0x31, 0x2C, 0xB6, 0xFE,
        0xBD, 0xF8, 0xD6, 0xC6, 0x2C, 0x5B, 0x33, 0x5D, 0x30, 0x31, 0x30, 0x32, 0x30, 0x33, 0x0D, 0x0A, 0xC7, 0xA9,
        0xC3, 0xFB, 0x2C, 0x53, 0x69, 0x67, 0x6E, 0x2C, 0x5B, 0x34, 0x5D, 0x34, 0x32, 0x34, 0x43, 0x36, 0x37, 0x37, 0x36};
    ASSERT_EQ(bytes.GetSize(), static_cast<int>(sizeof kExpected));
    EXPECT_EQ(0, std::memcmp(bytes.GetData(), kExpected, sizeof kExpected));

    C_KV_Database loaded;
    EXPECT_EQ(loaded.Load(bytes), 1);
    EXPECT_EQ(loaded == db, 1);
    EXPECT_EQ(Text(loaded, u"0"), u"123");
    CMyArray<unsigned char> value;
    ASSERT_EQ(loaded.Read(u"1", value), 1);
    EXPECT_EQ(value == Bytes({1, 2, 3}), 1);
}

TEST(KvDatabase, SelfTestPasses) { EXPECT_NO_THROW(C_KV_Database::Test()); }

TEST(KvDatabase, SignatureVouchesForEveryCellButKeepsTheRecordsEitherWay) {
    const std::vector<Row> rows = {{u"a", u"字符串", u"x,\"y\"\n"}, {u"b", u"二进制", u"[2]00FF"}};
    const CMyArray<char> good = Csv(rows);
    C_KV_Database db;
    ASSERT_EQ(db.Load(const_cast<CMyArray<char>&>(good)), 1);
    EXPECT_EQ(Text(db, u"a"), u"x,\"y\"\n");

    // One changed character in each cell outside the signature row.
    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t c = 0; c < 3; ++c) {
            if (c == 2 && r == 1) continue;  // a changed hex cell is refused outright (below)
            std::vector<Row> changed = rows;
            CSheet signedSheet;  // the signature of the original rows over the changed cells
            for (size_t i = 0; i < rows.size(); ++i)
                for (size_t j = 0; j < 3; ++j) signedSheet(int(i), int(j)) = rows[i][j].c_str();
            changed[r][c] += u"!";
            if (c == 1) changed[r][c] = r == 0 ? u"整数" : u"字符串";
            changed.push_back({u"签名", u"Sign", std::u16string(CMyStringW(HexOf(signedSheet.Hash()).c_str()).GetBuffer())});
            CMyArray<char> bytes = Csv(changed, false);
            C_KV_Database d;
            EXPECT_EQ(d.Load(bytes), 0) << "row " << r << " cell " << c;
            EXPECT_EQ(Keys(d).size(), 2u);
        }
    }

    CMyArray<char> unsignedBytes = Csv(rows, false);
    C_KV_Database u;
    EXPECT_EQ(u.Load(unsignedBytes), 0);
    EXPECT_EQ(Text(u, u"a"), u"x,\"y\"\n");

    // A signature of another length (none, or one byte short) vouches for nothing.
    CSheet signedSheet;
    for (size_t i = 0; i < rows.size(); ++i)
        for (size_t j = 0; j < 3; ++j) signedSheet(int(i), int(j)) = rows[i][j].c_str();
    const std::string hex = HexOf(signedSheet.Hash());
    const std::string shortHex = "[" + std::to_string(signedSheet.Hash().GetSize() - 1) + "]" +
                                 hex.substr(hex.find(']') + 1, 2 * (signedSheet.Hash().GetSize() - 1));
    for (const std::string& sign : {std::string("[0]"), shortHex}) {
        std::vector<Row> withSign = rows;
        withSign.push_back({u"签名", u"Sign", std::u16string(CMyStringW(sign.c_str()).GetBuffer())});
        CMyArray<char> bytes = Csv(withSign, false);
        C_KV_Database d;
        EXPECT_EQ(d.Load(bytes), 0) << sign;
        EXPECT_EQ(Text(d, u"a"), u"x,\"y\"\n") << sign;
    }
}

TEST(KvDatabase, AnEmptyKeyIsRefusedByWriteSinceLoadWouldDropIt) {
    // Load leaves rows without a key out, so a record under the empty key
    // would be saved and then lost while the file still verifies: both
    // writes refuse the key and store nothing.
    KvProbe db;
    db.Write(u"k", u"v");
    const KvProbe before = db;
    EXPECT_EQ(db.Write(u"", Bytes({9})), 0);
    EXPECT_EQ(db.Write(u"", u"text"), 0);
    EXPECT_EQ(db == before, 1);
    CMyArray<unsigned char> value;
    EXPECT_EQ(db.Read(u"", value), 0);

    // A record under the empty key (only a subclass can make one) is still
    // saved and signed, and a stored file holding such a row still loads
    // and verifies, without it.
    db.Write(u"k", u"v");
    db.Records()[db.Open_Key(u"")].m_gcBin = Bytes({9});
    CMyArray<char> bytes;
    db.Save(bytes);
    C_KV_Database loaded;
    EXPECT_EQ(loaded.Load(bytes), 1);
    EXPECT_EQ(Keys(loaded), std::vector<std::u16string>{u"k"});
}

// The saved sheet is GB18030 text, which holds every character but no half
// of a surrogate pair: such a key or text would be saved as '?' and make the
// whole file fail its signature, so the writes refuse it. Whole pairs (a
// character beyond U+FFFF) are stored and read back.
TEST(KvDatabase, TextsThatTheSavedFileCannotHoldAreRefusedByWrite) {
    const char16_t loneHigh[] = {u'k', 0xD800, 0};
    const char16_t loneLow[] = {0xDC00, u'k', 0};
    const char16_t reversed[] = {0xDE00, 0xD83D, 0};
    const char16_t loneLast[] = {u'k', 0xDFFF, 0};  // the highest low half alone
    const char16_t pair[] = {u'k', 0xD83D, 0xDE00, 0};
    const char16_t first[] = {0xD800, 0xDC00, 0};  // U+10000 and U+10FFFF: the pairs at the bounds
    const char16_t last[] = {0xDBFF, 0xDFFF, 0};
    KvProbe db;
    db.Write(u"keep", u"k");
    const KvProbe before = db;
    for (const char16_t* bad : {loneHigh, loneLow, reversed, loneLast}) {
        EXPECT_EQ(db.Write(bad, Bytes({1})), 0);
        EXPECT_EQ(db.Write(bad, u"v"), 0);
        EXPECT_EQ(db.Write(u"k", bad), 0);
        EXPECT_EQ(db == before, 1);
    }
    EXPECT_EQ(db.Write(pair, pair), 1);
    EXPECT_EQ(db.Write(first, last), 1);
    EXPECT_EQ(db.Write(last, Bytes({3})), 1);
    EXPECT_EQ(db.Write(u"b", Bytes({1, 2})), 1);
    CMyArray<char> bytes;
    db.Save(bytes);
    C_KV_Database loaded;
    EXPECT_EQ(loaded.Load(bytes), 1);
    EXPECT_EQ(Text(loaded, pair), std::u16string(pair));
    EXPECT_EQ(Text(loaded, first), std::u16string(last));
    CMyArray<unsigned char> got;
    EXPECT_EQ(loaded.Read(last, got), 1);
    EXPECT_TRUE(got == Bytes({3}));
}

TEST(KvDatabase, RowsWithoutKeyOrTypeAndUnknownTypesAreLeftOutButSigned) {
    // Rows without a key, without a type word and with an unknown one and with an unknown one; the signature is the
    // first row, so the walk counts the unknown row as 2 after removing it.
    CSheet sheet;
    const std::vector<Row> rows = {{u"a", u"整数", u"5"}, {u"b", u""}, {u"c", u"布尔", u"1"}, {u"d", u"整数", u"7"},
                                   {u"", u"整数", u"3"}};
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c) sheet(int(r), int(c)) = rows[r][c].c_str();
    const std::string hex = HexOf(sheet.Hash());
    sheet.Insert_Row(0, 1);
    sheet(0, 0) = u"签名";
    sheet(0, 1) = u"Sign";
    sheet(0, 2) = hex.c_str();
    CMyArray<char> withUnknown;
    C_CSV_File::Sheet2Bin(sheet, withUnknown);

    SetMessageBoxCapture(true);
    TakeCapturedMessageBoxes();
    C_KV_Database d;
    EXPECT_EQ(d.Load(withUnknown), 1);
    const auto boxes = TakeCapturedMessageBoxes();
    SetMessageBoxCapture(false);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"文件 ( 2 , B ) 无法识别类型 布尔");
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OK));
    EXPECT_EQ(Keys(d), (std::vector<std::u16string>{u"a", u"d"}));
}

// Damaged byte values and signature rows are refused: 0, a trace line and the
// database exactly as it was (the report would have left it half-loaded).
TEST(KvDatabase, DamagedFilesAreRefusedAndKeepWhatTheDatabaseHeld) {
    struct Case {
        std::vector<Row> rows;
        bool bSign;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {{{u"x", u"二进制", u"[2]0a1B"}}, true, "not an upper-case hexadecimal digit"},
        {{{u"x", u"二进制", u"[3]0102"}}, true, "count and digits disagree"},
        {{{u"x", u"二进制", u"[1]0102"}}, true, "count and digits disagree"},
        {{{u"x", u"二进制", u"[]"}}, true, "no count between"},
        {{{u"x", u"二进制", u"3]01"}}, true, "no '[' at the start"},
        {{{u"x", u"二进制", u"[-1]"}}, true, "negative count"},
        {{{u"x", u"二进制", u"[99999999999]"}}, true, "count and digits disagree"},
        {{{u"x", u"二进制", u""}}, true, "no '[' at the start"},
        {{{u"x", u"字符串", u"1"}, {u"签名", u"Sign", u"[4]00000000"}}, true, "second signature row"},
        {{{u"x", u"字符串", u"1"}, {u"签名", u"Sign", u"[4]0000000"}}, false, "damaged signature"},
    };
    for (const Case& c : cases) {
        KvProbe db;
        db.Write(u"keep", Bytes({7}));
        db.Write(u"text", u"t");
        const KvProbe before = db;
        CMyArray<char> bytes = Csv(c.rows, c.bSign);
        const zrtest::TraceLogSince mark(TraceLogPath());
        SetMessageBoxCapture(true);
        TakeCapturedMessageBoxes();
        int result = -1;
        EXPECT_NO_THROW(result = db.Load(bytes)) << c.reason;
        EXPECT_TRUE(TakeCapturedMessageBoxes().empty()) << c.reason;
        SetMessageBoxCapture(false);
        EXPECT_EQ(result, 0) << c.reason;
        EXPECT_EQ(db == before, 1) << c.reason;
        EXPECT_NE(mark.Text().find(c.reason), std::string::npos) << c.reason;
    }

    // Bytes that are no CSV at all.
    KvProbe db;
    db.Write(u"keep", u"k");
    const KvProbe before = db;
    CMyArray<char> bad;
    for (char ch : std::string("a\"b,c\r\nd")) bad.Add(ch);
    EXPECT_EQ(db.Load(bad), 0);
    EXPECT_EQ(db == before, 1);
}

TEST(KvDatabase, KeysSortByCodeUnitAndDuplicatesFromFilesStayInFileOrder) {
    KvProbe db;
    for (const char16_t* key : {u"a", u"B", u"ab", u"b", u"a\u00e9", u"\uffff", u"aa"}) db.Write(key, u"v");
    db.Open_Key(u"");  // Write refuses the empty key; the lookups still place it first
    EXPECT_EQ(Keys(db), (std::vector<std::u16string>{u"", u"B", u"a", u"aa", u"ab", u"a\u00e9", u"b", u"\uffff"}));
    EXPECT_EQ(db.Find_Key(u"ab"), 4);
    EXPECT_EQ(db.Find_Key(u"ac"), -1);
    EXPECT_EQ(db.Find_Key(u"A"), -1);
    EXPECT_EQ(db.Open_Key(u"ab"), 4);
    EXPECT_EQ(db.Open_Key(u"ac"), 5);
    EXPECT_EQ(db.Open_Key(u"0"), 1);
    EXPECT_EQ(db.Records().GetSize(), 10);

    // One key in two rows (and a "Sign" row under another key).
    CMyArray<char> bytes = Csv({{u"k", u"字符串", u"first"},
                                {u"j", u"Sign", u"whatever"},
                                {u"a", u"字符串", u"z"},
                                {u"k", u"字符串", u"second"}});
    KvProbe d;
    ASSERT_EQ(d.Load(bytes), 1);
    EXPECT_EQ(Keys(d), (std::vector<std::u16string>{u"a", u"j", u"k", u"k"}));
    CMyArray<unsigned char> value = Bytes({5});
    EXPECT_EQ(d.Read(u"j", value), 1);
    EXPECT_EQ(value.GetSize(), 0);
    EXPECT_EQ(Text(d, u"k"), u"second");
    EXPECT_EQ(d.Delete(u"k"), 1);
    EXPECT_EQ(Text(d, u"k"), u"first");
    EXPECT_EQ(d.Delete(u"k"), 1);
    EXPECT_EQ(d.Delete(u"k"), 0);
    EXPECT_EQ(Keys(d), (std::vector<std::u16string>{u"a", u"j"}));
}

TEST(KvDatabase, TypesDecideWhatReadsAndSaveSees) {
    KvProbe db;
    db.Write(u"k", u"text");
    db.Write(u"k", Bytes({1}));
    CMyStringW text;
    EXPECT_EQ(db.Read(u"k", text), 0);
    CMyArray<unsigned char> value;
    EXPECT_EQ(db.Read(u"k", value), 1);
    EXPECT_EQ(value == Bytes({1}), 1);
    KvProbe other;
    other.Write(u"k", Bytes({1}));
    EXPECT_EQ(db == other, 0);  // the text still held counts for equality
    EXPECT_EQ(db.Records()[0].m_strValue == u"text", 1);

    db.Write(u"t", u"");
    EXPECT_EQ(db.Read(u"t", value), 0);
    EXPECT_EQ(value == Bytes({1}), 1);  // a refused read leaves the array
    EXPECT_EQ(db.Read(u"missing", text), 0);
    EXPECT_EQ(db.Delete(u"missing"), 0);

    // Double and integer records come from files, are not readable and save back unchanged.
    CMyArray<char> bytes = Csv({{u"d", u"浮点数", u" 1.5xyz"},
                                {u"e", u"浮点数", u"0.1"},
                                {u"f", u"浮点数", u"1e-300"},
                                {u"g", u"浮点数", u"abc"},
                                {u"i", u"整数", u"-42"},
                                {u"j", u"整数", u"  +7q"},
                                {u"z", u"整数", u""}});
    KvProbe d;
    ASSERT_EQ(d.Load(bytes), 1);
    const double kDoubles[] = {1.5, 0.1, 1e-300, 0.0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(d.Records()[i].m_nType, 2);
        EXPECT_EQ(d.Records()[i].m_dValue, kDoubles[i]);
    }
    EXPECT_EQ(d.Records()[4].m_nValue, -42);
    EXPECT_EQ(d.Records()[5].m_nValue, 7);
    EXPECT_EQ(d.Records()[6].m_nValue, 0);
    EXPECT_EQ(d.Read(u"d", value), 0);
    EXPECT_EQ(d.Read(u"i", text), 0);

    // Round trip: extreme values come back exactly.
    d.Records()[3].m_dValue = -std::numeric_limits<double>::denorm_min();
    d.Records()[4].m_nValue = std::numeric_limits<int>::min();
    d.Records()[5].m_nValue = std::numeric_limits<int>::max();
    CMyArray<char> saved;
    d.Save(saved);
    KvProbe again;
    EXPECT_EQ(again.Load(saved), 1);
    EXPECT_EQ(again == d, 1);
    CSheet sheet;
    ASSERT_EQ(C_CSV_File::Bin2Sheet(saved, sheet, 0), 1);
    EXPECT_EQ(sheet(0, 2) == u"1.5", 1);
    EXPECT_EQ(sheet(1, 2) == u"0.1", 1);
}

TEST(KvDatabase, CopiesAndEqualityCompareEveryRecord) {
    C_KV_Database a;
    a.Write(u"x", Bytes({}));
    a.Write(u"y", u"1");
    C_KV_Database b(a);
    EXPECT_EQ(b == a, 1);
    b.Write(u"x", Bytes({0}));
    EXPECT_EQ(b == a, 0);
    b = a;
    EXPECT_EQ(b == a, 1);
    b.Delete(u"y");
    EXPECT_EQ(b == a, 0);
    CMyArray<unsigned char> value = Bytes({3});
    EXPECT_EQ(a.Read(u"x", value), 1);
    EXPECT_EQ(value.GetSize(), 0);  // an empty value is present, not absent
    EXPECT_THROW(a.Read(static_cast<const WCHAR*>(nullptr), value), CMy_Assert_Exception);
}
