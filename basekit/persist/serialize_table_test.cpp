/*
 * Checks the table serializer from both sides: records are serialized and their CSV rows inspected
 * cell by cell, and tables that are edited, built by hand or written by CAutoSave2Table are read
 * back into records. SheetOf and BytesOf convert between serializer bytes and a CSheet for this.
 * In the reads from a buffer, -1 stands for the same rows in the same order, 1 for a read whose
 * layout differs, and 0 for one in which a value was refused.
 */
#include "basekit/persist/serialize_table.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cmath>
#include <string>

#include "basekit/persist/autosave2table.h"
#include "basekit/persist/csvfile.h"
#include "basekit/persist/sheet.h"
#include "basekit/system/filetest_testhelper.h"

namespace {

struct CCalib : CStructSerialize_Base {
    CMyArray<double> inputs;
    void PackStruct2Serializer(CStructSerializeMethod_Base& m) override {
        if (m.PrePack_Struct("CCalib")) {
            m.Pack_Var(u"输入轴位置", inputs);
            m.PackBaseStruct<CStructSerialize_Base>(*this);
            m.PostPack_Struct(nullptr);
        }
    }
};

struct CAxis : CStructSerialize_Base {
    int nId = 0;
    CCalib calib;
    void PackStruct2Serializer(CStructSerializeMethod_Base& m) override {
        if (m.PrePack_Struct("CAxis")) {
            m.Pack_Var("nId", nId, u"轴号");
            m.Pack_Var(u"标定", calib);
            m.PackBaseStruct<CStructSerialize_Base>(*this);
            m.PostPack_Struct(nullptr);
        }
    }
};

struct CUser : CStructSerialize_Base {
    CMyStringW file = u"track.log";
    // 2^53 + 1, which no double can hold: a detour through a double would give 9007199254740992.
    __int64 big = 9007199254740993LL;
    double tiny = 1e-20;
    CBuffer blob;
    void PackStruct2Serializer(CStructSerializeMethod_Base& m) override {
        if (m.PrePack_Struct("CUser")) {
            m.Pack_Var(u"记录轨迹文件", file);
            m.Pack_Var("big", big);
            m.Pack_Var("tiny", tiny);
            m.Pack_Var("blob", blob);
            m.PackBaseStruct<CStructSerialize_Base>(*this);
            m.PostPack_Struct(nullptr);
        }
    }
};

struct CFeedback : CStructSerialize_Base {
    CUser user;
    CMyArray<CAxis> axes;
    // A default record is already filled: ids 0, 1, 2 and one input each of 0, 1.5 and 3. A read
    // that did nothing would therefore look right unless the target is changed first.
    CFeedback() {
        axes.SetArraySize(3);
        for (int i = 0; i < 3; ++i) {
            axes[i].nId = i;
            axes[i].calib.inputs.Add(i * 1.5);
        }
        // A leading zero and a letter digit: the text must be padded to two digits a byte and
        // upper-case, [2]01AB.
        const unsigned char b[] = {1, 0xAB};
        user.blob.SetBuffer(b, 2);
    }
    void PackStruct2Serializer(CStructSerializeMethod_Base& m) override {
        if (m.PrePack_Struct("CFeedback")) {
            m.Pack_Var(u"用户配置", user);
            m.Pack_Var(u"轴配置", axes);
            m.PackBaseStruct<CStructSerialize_Base>(*this);
            m.PostPack_Struct(nullptr);
        }
    }
};

CSheet SheetOf(const CBuffer& bytes) {
    CMyArray<char> raw;
    raw.SetArraySize(bytes.GetLogicalBufferSize());
    for (int i = 0; i < raw.GetSize(); ++i) raw[i] = static_cast<char>(bytes.GetBuffer()[i]);
    CSheet sheet;
    C_CSV_File::Bin2Sheet(raw, sheet, 0);
    return sheet;
}

CBuffer BytesOf(CSheet& sheet) {
    CMyArray<char> raw;
    C_CSV_File::Sheet2Bin(sheet, raw);
    CBuffer b;
    b.SetBuffer(raw.GetData(), static_cast<ULONGLONG>(raw.GetSize()));
    return b;
}

// Get_Cell enlarges the sheet when asked for an absent cell, so this yields an empty text instead
// of failing, and it changes later Get_Cell_Count results: Cell(sheet, 0, 2) before a count check
// would turn a 2 into a 3.
std::string Cell(CSheet& s, int r, int c) { return CString(s.Get_Cell(r, c).GetBuffer()).ToUtf8(); }

TEST(TableSerializer, KeyPathsCountsAndNotes) {
    CFeedback r;
    CStructSerializeMethod_Table table;
    CBuffer bytes;
    ASSERT_EQ(table.Serialize(r, bytes), 1);
    CSheet sheet = SheetOf(bytes);
    // The four CUser members take rows 0 to 3, the axis count row 4, and each axis three rows (id,
    // input count, one input), so axis 0 starts at row 5 and axis 2 at row 11.
    EXPECT_EQ(Cell(sheet, 0, 0), "用户配置.记录轨迹文件");
    EXPECT_EQ(Cell(sheet, 0, 1), "track.log");
    EXPECT_EQ(Cell(sheet, 1, 1), "9007199254740993");  // exact digits
    EXPECT_EQ(Cell(sheet, 2, 1), "1e-20");              // sixteen fraction digits would give 0
    EXPECT_EQ(Cell(sheet, 3, 1), "[2]01AB");
    EXPECT_EQ(Cell(sheet, 4, 0), "轴配置[]");
    EXPECT_EQ(Cell(sheet, 4, 1), "3");
    EXPECT_EQ(Cell(sheet, 5, 0), "轴配置[0].nId");
    EXPECT_EQ(Cell(sheet, 5, 2), "轴号");
    // A row has a note cell only when its member has a note.
    EXPECT_EQ(sheet.Get_Cell_Count(0), 2);
    EXPECT_EQ(sheet.Get_Cell_Count(4), 2);
    EXPECT_EQ(sheet.Get_Cell_Count(5), 3);
    EXPECT_EQ(Cell(sheet, 6, 0), "轴配置[0].标定.输入轴位置[]");
    bool found = false;
    for (int row = 0; row < sheet.Get_Row_Count(); ++row)
        found |= Cell(sheet, row, 0) == "轴配置[2].标定.输入轴位置[0]" && Cell(sheet, row, 1) == "3";
    EXPECT_TRUE(found);

    CFeedback back;
    back.axes.SetArraySize(0);
    back.user.big = 0;
    back.user.tiny = 0;
    EXPECT_EQ(table.DeSerialize(back, bytes), -1);  // a default record keeps its key set
    ASSERT_EQ(back.axes.GetSize(), 3);
    EXPECT_EQ(back.axes[2].calib.inputs[0], 3);
    EXPECT_EQ(back.user.big, 9007199254740993LL);
    EXPECT_EQ(back.user.tiny, 1e-20);
    EXPECT_TRUE(back.user.blob == r.user.blob);
}

// Ints (and 64-bit ints) are written as their decimal digits, also at the
// ends of the range, and read back as they were.
TEST(TableSerializer, IntsAtTheEndsOfTheRange) {
    CFeedback r;
    const int values[] = {INT_MIN, -1, INT_MAX};
    for (int a = 0; a < 3; ++a) r.axes[a].nId = values[a];
    r.user.big = INT64_MIN;
    CStructSerializeMethod_Table table;
    CBuffer bytes;
    ASSERT_EQ(table.Serialize(r, bytes), 1);
    CSheet sheet = SheetOf(bytes);
    const char* texts[] = {"-2147483648", "-1", "2147483647"};
    for (int a = 0; a < 3; ++a) {
        const std::string key = "轴配置[" + std::to_string(a) + "].nId";
        // A row with the key and the right text adds 1, one with a wrong text 100. A sum of 1 thus
        // means exactly one matching row; 0 would mean none, 2 a duplicate.
        int found = 0;
        for (int row = 0; row < sheet.Get_Row_Count(); ++row)
            if (Cell(sheet, row, 0) == key) found += Cell(sheet, row, 1) == texts[a] ? 1 : 100;
        EXPECT_EQ(found, 1) << key;
    }
    EXPECT_EQ(Cell(sheet, 1, 1), "-9223372036854775808");
    CFeedback back;
    EXPECT_EQ(table.DeSerialize(back, bytes), -1);  // read, the same layout
    // The ints come back through a double, which holds each 32-bit value exactly, and both range
    // limits in OnAtom are inclusive; the 64-bit value is parsed from its digits directly.
    for (int a = 0; a < 3; ++a) EXPECT_EQ(back.axes[a].nId, values[a]);
    EXPECT_EQ(back.user.big, INT64_MIN);
}

TEST(TableSerializer, RowsInAnotherOrderAndBoundedCounts) {
    CStructSerializeMethod_Table table;
    CFeedback r;
    CBuffer bytes;
    table.Serialize(r, bytes);
    CSheet sheet = SheetOf(bytes);
    // Move the first row to the end: every value is still found.
    sheet.Insert_Row(sheet.Get_Row_Count(), 1);
    for (int c = 0; c < 2; ++c) sheet.Get_Cell(sheet.Get_Row_Count() - 1, c) = sheet.Get_Cell(0, c);
    sheet.Remove_Row(0, 1);
    CFeedback back;
    back.user.file = u"";
    // The first lookup finds its key in the last row while row 0 is expected, so FindRow sets
    // m_bOrderDiffers and OnEndRead no longer reports the same layout.
    EXPECT_EQ(table.DeSerialize(back, BytesOf(sheet)), 1);  // read, another layout
    EXPECT_TRUE(back.user.file == u"track.log");

    // A count far above the rows present reads nothing more than the table holds.
    CSheet huge;
    huge.Get_Cell(0, 0) = u"轴配置[]";
    huge.Get_Cell(0, 1) = u"2000000000";
    huge.Get_Cell(1, 0) = u"轴配置[0].nId";
    huge.Get_Cell(1, 1) = u"7";
    huge.Get_Cell(2, 0) = u"轴配置[1].nId";
    huge.Get_Cell(2, 1) = u"8";
    CFeedback bounded;
    // OnBeginList compares 2000000000 with the 3 rows of the table and refuses the count before
    // storing it; it is not clipped to the two elements that have rows.
    EXPECT_EQ(table.DeSerialize(bounded, BytesOf(huge)), 0);
    EXPECT_EQ(bounded.axes.GetSize(), 3);  // the list kept its elements
}

// A structure saved by the signed-table writer, read by the table form.
struct CSignedRecord : CAutoSave2Table {
    int n = 0;
    double d = 0;
    double inf = 0;
    __int64 big = 0;
    CMyStringW text;
    void IteratorAutoSave2Table(tDataBase& db) override {
        Append(db, u"n", n);
        Append(db, u"d", d);
        Append(db, u"inf", inf);
        Append(db, u"big", big);
        Append(db, u"text", text);
    }
};

// Names and order must match what CSignedRecord appends: the names because rows are found by key
// text, the order because the test expects the same-layout answer.
struct CSameFields : CStructSerialize_Base {
    int n = 0;
    double d = 0;
    double inf = 0;
    __int64 big = 0;
    CMyStringW text;
    void PackStruct2Serializer(CStructSerializeMethod_Base& m) override {
        m.Pack_Var("n", n);
        m.Pack_Var("d", d);
        m.Pack_Var("inf", inf);
        m.Pack_Var("big", big);
        m.Pack_Var("text", text);
    }
};

TEST(TableSerializer, ReadsWhatTheSignedTableWriterWrites) {
    CSignedRecord s;
    s.n = -42;
    s.d = 0.000012345;
    s.inf = -HUGE_VAL;
    s.big = -1234567890123456789LL;
    s.text = u"文本, \"quoted\"";
    CMyArray<char> raw;
    ASSERT_EQ(s.SaveTableBin(raw), 1);
    CBuffer bytes;
    bytes.SetBuffer(raw.GetData(), static_cast<ULONGLONG>(raw.GetSize()));
    CSameFields r;
    CStructSerializeMethod_Table table;
    // OnBeginRead marks those rows used without counting them and FindRow steps over them, so they
    // disturb neither the count nor the order check.
    EXPECT_EQ(table.DeSerialize(r, bytes), -1);  // CompileTime and Signature rows are ignored
    EXPECT_EQ(r.n, -42);
    EXPECT_EQ(r.d, 0.000012345);
    EXPECT_EQ(r.inf, -HUGE_VAL);
    EXPECT_EQ(r.big, -1234567890123456789LL);
    EXPECT_TRUE(r.text == s.text);
}

TEST(TableSerializer, WrongKindsKeepTheirMembers) {
    CSheet sheet;
    // abc is no number, and [3]010203 is a well-formed byte value but has 3 bytes where a 64-bit
    // integer takes 8. There is no row for inf, so its lookup finds nothing.
    const char16_t* rows[][2] = {{u"n", u"abc"}, {u"d", u"1.5"}, {u"big", u"[3]010203"}, {u"text", u"ok"}};
    for (int i = 0; i < 4; ++i) {
        sheet.Get_Cell(i, 0) = rows[i][0];
        sheet.Get_Cell(i, 1) = rows[i][1];
    }
    CSameFields r;
    r.n = 5;
    r.big = 6;
    CStructSerializeMethod_Table table;
    EXPECT_EQ(table.DeSerialize(r, BytesOf(sheet)), 0);
    EXPECT_EQ(r.n, 5);
    EXPECT_EQ(r.big, 6);
    EXPECT_EQ(r.d, 1.5);
    EXPECT_TRUE(r.text == u"ok");
}

TEST(TableSerializer, NumbersBeyondADoublesRangeReadAsInfinityOrZero) {
    // A hand-written table may hold a number a double cannot: too large reads
    // as infinity, too small as zero, each with the number's sign.
    const struct {
        // The exponent alone does not decide the result: 0.0001e313 is 1e309, above the largest
        // double (about 1.8e308), while 123456e-330 is about 1.2e-325, below the smallest positive
        // one (about 4.9e-324).
        const char16_t* text;
        double d;
        // The int expected when the member starts at 5: zero is a valid int and replaces it, an
        // infinity leaves the 5.
        int n;
    } cases[] = {{u"1e400", HUGE_VAL, 5},       {u"-1e400", -HUGE_VAL, 5},    {u"1e-400", 0.0, 0},
                 {u"-1e-400", -0.0, 0},          {u"0.000001e-320", 0.0, 0},   {u"123456e-330", 0.0, 0},
                 {u"+1e-400", 0.0, 0},           {u"0.0001e313", HUGE_VAL, 5}};
    for (const auto& c : cases) {
        const std::string shown = CString(c.text).ToUtf8();
        CSheet sheet;
        sheet.Get_Cell(0, 0) = u"d";
        sheet.Get_Cell(0, 1) = c.text;
        sheet.Get_Cell(1, 0) = u"n";
        sheet.Get_Cell(1, 1) = c.text;
        CSameFields r;
        r.d = 7;
        r.n = 5;
        CStructSerializeMethod_Table table;
        table.DeSerialize(r, BytesOf(sheet));
        EXPECT_EQ(r.d, c.d) << shown;
        // -0.0 == 0.0 holds, so the comparison above cannot tell a lost sign.
        EXPECT_EQ(std::signbit(r.d), std::signbit(c.d)) << shown;
        EXPECT_EQ(r.n, c.n) << shown;  // an infinity is no int: the member keeps its value
    }
}

TEST(TableSerializer, QueuedSaveOfATable) {
    filetest::TempDir dir;
    CStructSerializeMethod_Table table;
    CFeedback r;
    EXPECT_EQ(CStructSerializeMethod_Base::SaveRecordTask(table, r, dir.W("Trim_Axis_Err.log").GetBuffer(), 1, 0), 1);
    // The save goes through a queue, so the file can be relied on only after this wait; reading
    // earlier could miss it.
    CStructSerializeMethod_Base::WaitQueuedSaves();
    CFeedback back;
    back.axes.SetArraySize(0);
    EXPECT_EQ(table.DeSerializeFromFile(back, dir.W("Trim_Axis_Err.log")), 1);
    EXPECT_EQ(back.axes.GetSize(), 3);
}

}  // namespace
