#include "basekit/persist/autosave2table.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "basekit/persist/persist_testhelper.h"

#include "basekit/persist/csvfile.h"
#include "basekit/system/filetest_testhelper.h"
#include "platform/win/msgbox.h"
#include "testsupport/childprocess.h"
#include "testsupport/exitchild.h"

namespace {

using persisttest::Bytes;
using persisttest::Str;

std::u16string U(const CMyStringW& s) { return std::u16string(s.GetBuffer(), s.GetLength()); }

struct Point : CAutoSave2Table {
    double x = 0, y = 0;
    void IteratorAutoSave2Table(tDataBase& db) override {
        Append(db, u"x", x);
        Append(db, u"y", y);
    }
};

struct Record : CAutoSave2Table {
    int n = 0;
    double d = 0;
    __int64 big = 0;
    CMyStringW text;
    CString ctext;
    CMyArray<char> bytes;
    CBuffer buffer;
    CMyArray<CMyStringW> names;
    CMyArray<int> numbers;
    Point pos;
    CMyArray<Point> path;
    CMyStringW secret;
    int secretNumber = 0;
    void IteratorAutoSave2Table(tDataBase& db) override {
        Append(db, u"n", n);
        Append(db, u"d", d);
        Append(db, u"big", big);
        Append(db, u"text", text);
        Append(db, u"ctext", ctext);
        Append(db, u"bytes", bytes);
        Append(db, u"buffer", buffer);
        Append(db, u"Names", names);
        Append(db, u"numbers", numbers);
        Append(db, u"pos", pos);
        Append(db, u"path", path);
        Append(db, u"secret", secret, u"key-one");
        Append(db, u"secretNumber", secretNumber, u"key-one");
    }
};

struct Single : CAutoSave2Table {
    int nAxisNum = 3;
    void IteratorAutoSave2Table(tDataBase& db) override { Append(db, u"nAxisNum", nAxisNum); }
};

// Saves with the worked example's fixed build time: the context is prepared
// by hand and the trailer added by ProcessTableSignature.
std::string SaveWithTime(const std::vector<std::pair<std::u16string, std::u16string>>& rows, const COleDateTime& t) {
    CAutoSave2Table table;
    CAutoSave2Table::tDataBase db;
    for (const auto& [k, v] : rows) {
        db.m_cSheet(db.m_nRow, 0) = k.c_str();
        db.m_cSheet(db.m_nRow, 1) = v.c_str();
        ++db.m_nRow;
    }
    db.m_cCompileTime = t;
    EXPECT_EQ(table.ProcessTableSignature(db), 1);
    CMyArray<char> bytes;
    C_CSV_File::Sheet2Bin(db.m_cSheet, bytes);
    return Str(bytes);
}

TEST(SignedTable, WorkedExamples) {
    EXPECT_EQ(SaveWithTime({{u"nAxisNum", u"3"}}, COleDateTime(2023, 9, 12, 8, 30, 15)),
              "nAxisNum,3\r\nCompileTime,20230912-083015\r\nSignature,[4]DAFB8F87");
    EXPECT_EQ(SaveWithTime({}, COleDateTime()), "CompileTime,18991230-000000\r\nSignature,[4]EABD6739");
    // The real save carries this program's build time and verifies.
    Single s;
    CMyArray<char> bytes;
    s.SaveTableBin(bytes);
    EXPECT_EQ(Str(bytes).rfind("nAxisNum,3\r\nCompileTime,20", 0), 0u);
    Single back;
    back.nAxisNum = 0;
    EXPECT_EQ(back.LoadTableBin(bytes, 1), 1);
    EXPECT_EQ(back.nAxisNum, 3);
    EXPECT_EQ(back.m_strCompileTime == s.m_strCompileTime, 1);
    EXPECT_EQ(back.m_strCompileTime.GetLength(), 15);
}

// The file is GB18030 text, which holds no half of a surrogate pair: such a
// text is saved as '?'. The signature covers what the file holds, so the
// table still verifies and every other field loads; the text reads back
// with '?' in place of the half. A whole pair is kept.
TEST(SignedTable, ATextTheFileCannotHoldDoesNotSpoilTheSignature) {
    struct Texts : CAutoSave2Table {
        CMyStringW lone, pair;
        int n = 0;
        void IteratorAutoSave2Table(tDataBase& db) override {
            Append(db, u"lone", lone);
            Append(db, u"pair", pair);
            Append(db, u"n", n);
        }
    };
    const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00, 0};
    const char16_t pair[] = {u'a', 0xD83D, 0xDE00, 0};
    Texts saved;
    saved.lone = lone;
    saved.pair = pair;
    saved.n = 7;
    CMyArray<char> bytes;
    saved.SaveTableBin(bytes);
    Texts back;
    EXPECT_EQ(back.LoadTableBin(bytes, 1), 1);
    EXPECT_EQ(back.n, 7);
    EXPECT_EQ(U(back.lone), u"a?b?");
    EXPECT_EQ(U(back.pair), std::u16string(pair));
    EXPECT_EQ(U(saved.lone), std::u16string(lone));  // the object's own text stays as it was
}

TEST(SignedTable, VerifiedLoadRefusesChangedTables) {
    const std::string good = SaveWithTime({{u"nAxisNum", u"3"}, {u"other", u"5"}}, COleDateTime(2023, 9, 12, 8, 30, 15));
    struct Case {
        const char* name;
        std::string from, to;
        int result;
    } cases[] = {
        {"unchanged", "", "", 1},
        {"changed cell", "nAxisNum,3", "nAxisNum,4", 0},
        {"added cell", "other,5", "other,5,x", 0},
        {"swapped rows", "nAxisNum,3\r\nother,5", "other,5\r\nnAxisNum,3", 0},
        {"no signature", "\r\nSignature,[4]", "\r\nSignatur,[4]", 0},
        {"empty cell added at a row's end", "other,5", "other,5,", 1},
        {"changed compile time", "20230912", "20230913", 0},
    };
    for (auto& c : cases) {
        std::string text = good;
        if (!c.from.empty()) text.replace(text.find(c.from), c.from.size(), c.to);
        Single s;
        s.nAxisNum = -1;
        EXPECT_EQ(s.LoadTableBin(Bytes(text), 1), c.result) << c.name;
        EXPECT_EQ(s.nAxisNum, c.result ? 3 : -1) << c.name;  // a refused table changes no field
    }
    std::string cut = good.substr(0, good.rfind("\r\n"));
    Single s;
    EXPECT_EQ(s.LoadTableBin(Bytes(cut), 1), 0);
    EXPECT_EQ(s.LoadTableBin(Bytes(cut), 0), 1);  // unverified, the fields still load
    // A refused table leaves the build time of the last good load or save.
    Single kept;
    CMyArray<char> saved;
    ASSERT_EQ(kept.SaveTableBin(saved), 1);
    const CMyStringW time = kept.m_strCompileTime;
    std::string changed = good;
    changed.replace(changed.find("nAxisNum,3"), 10, "nAxisNum,4");
    EXPECT_EQ(kept.LoadTableBin(Bytes(changed), 1), 0);
    EXPECT_EQ(kept.m_strCompileTime == time, 1);
}

TEST(SignedTable, BytesThatAreNoTableOrAMissingFileChangeNoFieldEvenUnverified) {
    // Unverified loads empty a buffer that the table lacks: from bytes that
    // are no CSV text, or from a file that is not there, that would wipe
    // every buffer of the object.
    filetest::TempDir dir;
    const CMyStringW missing = filetest::W(dir.path() + "none.csv");
    for (int verify = 0; verify < 2; ++verify) {
        Record r;
        r.n = 9;
        r.buffer.SetBuffer("x", 1);
        EXPECT_EQ(r.LoadTableBin(Bytes("n,3\r\na\"b,c"), verify), 0) << verify;
        EXPECT_EQ(r.n, 9) << verify;
        EXPECT_EQ(r.buffer.GetLogicalBufferSize(), 1) << verify;
        EXPECT_EQ(r.LoadTableFile(missing, verify), 0) << verify;
        EXPECT_EQ(r.n, 9) << verify;
        EXPECT_EQ(r.buffer.GetLogicalBufferSize(), 1) << verify;
    }
}

TEST(SignedTable, ValuesRoundTrip) {
    Record r;
    r.n = -42;
    r.d = INFINITY;
    r.big = 1;
    r.text = u"  leading blanks\tand tab";  // written quoted, so it loads verified
    r.ctext = u"\tcstring, with \"quotes\"\r\nand lines";
    r.bytes = Bytes(std::string("\x00\x01\xAB\xFF", 4));
    r.buffer.SetBuffer("buf", 3);
    r.numbers.Add(7);
    r.numbers.Add(-8);
    r.pos.x = 1.5;
    r.pos.y = -2.25;
    r.path.SetArraySize(2);
    r.path[1].x = 3;
    r.secret = u"密码 text";
    r.secretNumber = 1234;
    CMyArray<char> bytes;
    r.SaveTableBin(bytes);
    const std::string text = Str(bytes);
    for (const char* row : {"n,-42\r\n", "d,1.#INF\r\n", "big,[8]0100000000000000\r\n", "bytes,[4]0001ABFF\r\n",
                            "buffer,[3]627566\r\n", "Names[],0\r\n", "numbers[],2\r\nnumbers[0],7\r\nnumbers[1],-8\r\n",
                            "pos.x,1.5\r\npos.y,-2.25\r\n", "path[],2\r\npath[0].x,0\r\npath[0].y,0\r\npath[1].x,3\r\n",
                            "text,\"  leading blanks\tand tab\"\r\n"})
        EXPECT_NE(text.find(row), std::string::npos) << row;
    EXPECT_EQ(text.find("secret"), std::string::npos);  // enciphered keys
    // The number in the clear would be a cell of its own; the sealed rows'
    // hex digits (random each save) may hold "1234" anywhere.
    EXPECT_EQ(text.find(",1234"), std::string::npos);
    EXPECT_NE(text.find("\r\n0x"), std::string::npos);

    Record back;
    back.names.SetArraySize(3);
    ASSERT_EQ(back.LoadTableBin(bytes, 1), 1);
    EXPECT_EQ(back.n, -42);
    EXPECT_TRUE(std::isinf(back.d) && back.d > 0);
    EXPECT_EQ(back.big, 1);
    EXPECT_EQ(U(back.text), u"  leading blanks\tand tab");
    EXPECT_EQ(back.ctext == r.ctext, true);
    EXPECT_EQ(Str(back.bytes), std::string("\x00\x01\xAB\xFF", 4));
    EXPECT_EQ(back.buffer.GetLogicalBufferSize(), 3);
    EXPECT_EQ(back.names.GetSize(), 0);
    EXPECT_EQ(back.numbers.GetSize(), 2);
    EXPECT_EQ(back.numbers[1], -8);
    EXPECT_EQ(back.pos.y, -2.25);
    EXPECT_EQ(back.path.GetSize(), 2);
    EXPECT_EQ(back.path[1].x, 3);
    EXPECT_EQ(U(back.secret), u"密码 text");
    EXPECT_EQ(back.secretNumber, 1234);

    // Another key cannot open the enciphered fields: they stay as they were.
    std::string other = text;
    struct OtherKey : Record {
        void IteratorAutoSave2Table(tDataBase& db) override { Append(db, u"secret", secret, u"key-two"); }
    } wrong;
    wrong.secret = u"unchanged";
    EXPECT_EQ(wrong.LoadTableBin(bytes, 1), 1);
    EXPECT_EQ(U(wrong.secret), u"unchanged");
}

TEST(SignedTable, LoadingEdgeCases) {
    struct Case {
        const char* name;
        std::string text;
        int n;
        double d;
        __int64 big;
        int namesCount;
    } cases[] = {
        {"int truncates", "n,3.9", 3, 0, 0, 0},
        {"negative truncates", "n,-3.9", -3, 0, 0, 0},
        {"no number is NaN for double", "d,abc", 0, NAN, 0, 0},
        {"minus infinity", "d,-1.#INF", 0, -INFINITY, 0, 0},
        {"two points leave the int", "n,1.2.3", 0, 0, 0, 0},
        {"empty int text", "n,", 0, 0, 0, 0},
        {"huge int", "n,1e12", 0, 0, 0, 0},
        {"int64 of 4 bytes", "big,[4]01000000", 0, 0, 0, 0},
        {"short hex", "big,[8]01", 0, 0, 0, 0},
        {"bad hex", "big,[8]0100000000000Z00", 0, 0, 0, 0},
        {"no bracket", "big,0100000000000000", 0, 0, 0, 0},
        {"int64 read", "big,[8]FFFFFFFFFFFFFFFF", 0, 0, -1, 0},
        {"names resized", "Names[],2\r\nNames[0],a\r\nNames[1],b", 0, 0, 0, 2},
        {"negative count", "Names[],-1", 0, 0, 0, 0},
        {"count beyond the table", "Names[],100000000", 0, 0, 0, 0},
        {"rows in another order", "big,[8]0200000000000000\r\nn,5", 5, 0, 2, 0},
    };
    for (auto& c : cases) {
        Record r;
        r.buffer.SetBuffer("x", 1);
        EXPECT_EQ(r.LoadTableBin(Bytes(c.text), 0), 1) << c.name;
        EXPECT_EQ(r.n, c.n) << c.name;
        if (std::isnan(c.d)) EXPECT_TRUE(std::isnan(r.d)) << c.name;
        else EXPECT_EQ(r.d, c.d) << c.name;
        EXPECT_EQ(r.big, c.big) << c.name;
        EXPECT_EQ(r.names.GetSize(), c.namesCount) << c.name;
        EXPECT_EQ(r.buffer.GetLogicalBufferSize(), 0) << c.name;  // a missing buffer is emptied
    }
    EXPECT_EQ(Str(CAutoSave2Table::HexString2Bin(u"0aFF")), "\x0A\xFF");
    EXPECT_EQ(CAutoSave2Table::HexString2Bin(u"abc").GetSize(), 0);
    EXPECT_EQ(U(CAutoSave2Table::Bin2HexString(Bytes("\x0A\xFF"))), u"0AFF");
    SYSTEMTIME t{2023, 9, 2, 12, 8, 30, 15, 7};
    EXPECT_EQ(U(CAutoSave2Table::GetTimeStampString(&t)), u"20230912-083015-007");
    EXPECT_EQ(CAutoSave2Table::GetPathID(u"abc"), static_cast<unsigned>(CMyStringW(u"abc").CRC32(0)));
    CAutoSave2Table::tDataBase bad;
    bad.m_nMode = 3;
    int v = 0;
    Single s;
    EXPECT_THROW(s.Append(bad, u"v", v), CMy_Assert_Exception);
}

// A count row with element rows missing (a cut or edited table): the
// elements the count added start from their defaults, never from the slots'
// earlier contents, and the elements that were there keep their values.
TEST(SignedTable, ElementsAddedByTheCountWithoutRowsStartFromTheirDefaults) {
    Record r;
    for (int i = 0; i < 8; ++i) {
        r.numbers.Add(70 + i);
        r.names.Add(CMyStringW(u"old"));
        Point p;
        p.x = 7;
        r.path.Add(p);
    }
    r.numbers.SetArraySize(1);  // the slots behind the size keep their old values
    r.names.SetArraySize(1);
    r.path.SetArraySize(1);
    ASSERT_EQ(r.LoadTableBin(Bytes("numbers[],4\r\nnumbers[2],5\r\nNames[],3\r\npath[],2\r\npath[1].y,2"), 0), 1);
    ASSERT_EQ(r.numbers.GetSize(), 4);
    EXPECT_EQ(r.numbers[0], 70);
    EXPECT_EQ(r.numbers[1], 0);
    EXPECT_EQ(r.numbers[2], 5);
    EXPECT_EQ(r.numbers[3], 0);
    ASSERT_EQ(r.names.GetSize(), 3);
    EXPECT_EQ(U(r.names[0]), u"old");
    EXPECT_EQ(r.names[1].GetLength(), 0);
    ASSERT_EQ(r.path.GetSize(), 2);
    EXPECT_EQ(r.path[0].x, 7);
    EXPECT_EQ(r.path[1].x, 0);
    EXPECT_EQ(r.path[1].y, 2);
}

TEST(SignedTable, BackgroundSaverKeepsTheLastState) {
    filetest::TempDir dir;
    const CMyStringW path = filetest::W(dir.path() + "bg.csv");
    Single s;
    for (int i = 0; i < 100; ++i) {
        s.nAxisNum = i;
        EXPECT_EQ(CAutoSave2Table::SaveAutoSaveTable(s, path, 0), 1);
    }
    s.nAxisNum = 1000;
    EXPECT_EQ(CAutoSave2Table::SaveAutoSaveTable(s, path, 1), 1);
    Single back;
    EXPECT_EQ(back.LoadTableFile(path, 1), 1);
    EXPECT_EQ(back.nAxisNum, 1000);
    EXPECT_THROW(CAutoSave2Table::SaveAutoSaveTable(s, nullptr, 0), CMy_Assert_Exception);
    CRunInCopyInstanceNewThread<Single> saver;
    EXPECT_THROW(saver.Append_Job(s, 1), CMy_Assert_Exception);
}

// Child side of SaveAskedBeforeExitCompletes: asks for a save and ends at once.
TEST(SignedTableChild, SaveAndExit) {
    const char* path = std::getenv("ZR_TABLE_EXIT_PATH");
    if (path == nullptr) GTEST_SKIP() << "runs as a child process only";
    Single s;
    s.nAxisNum = 77;
    EXPECT_EQ(CAutoSave2Table::SaveAutoSaveTable(s, CMyStringW(path), 0), 1);
}

TEST(SignedTable, SaveAskedBeforeExitCompletes) {
    filetest::TempDir dir;
    const std::string path = dir.path() + "exit.csv";
    const pid_t child = zrtest::SpawnSelf("SignedTableChild.SaveAndExit", {"ZR_TABLE_EXIT_PATH=" + path});
    ASSERT_GT(child, 0);
    ASSERT_EQ(zrtest::WaitChild(child, 20000), 0);
    Single back;
    EXPECT_EQ(back.LoadTableFile(filetest::W(path), 1), 1);
    EXPECT_EQ(back.nAxisNum, 77);
}

// A thread may ask for a background save while the program ends by exit()
// (a cycle thread keeping its table): the list of savers stays usable
// through the static destructors. The child's thread asks for saves without
// pause while its main thread exits.
TEST(SignedTableChild, SaveWhileExiting) {
    const char* path = std::getenv("ZR_TABLE_EXITING_PATH");
    if (path == nullptr || !zrtest::IsExitChild()) GTEST_SKIP() << "runs as a child process only";
    const CMyStringW file(path);
    auto single = std::make_shared<Single>();  // the thread's own, as a cycle's table
    zrtest::ExitWhileRunning([single, file] {
        ++single->nAxisNum;
        CAutoSave2Table::SaveAutoSaveTable(*single, file, 0);
    });
}

TEST(SignedTable, SaveAskedWhileTheProgramExitsFindsTheSavers) {
    filetest::TempDir dir;
    EXPECT_TRUE(zrtest::ExitChildEndsCleanly("SignedTableChild.SaveWhileExiting",
                                             {"ZR_TABLE_EXITING_PATH=" + dir.path() + "exiting.csv"}));
}

// Child side of KilledSaveLeavesAVerifiedFile: saves without end.
TEST(SignedTableChild, SaveForever) {
    const char* path = std::getenv("ZR_TABLE_CHILD_PATH");
    if (path == nullptr) GTEST_SKIP() << "runs as a child process only";
    Single s;
    for (int i = 0;; ++i) {
        s.nAxisNum = i;
        s.SaveTableFile(CMyStringW(path));
    }
}

TEST(SignedTable, KilledSaveLeavesAVerifiedFile) {
    filetest::TempDir dir;
    const std::string path = dir.path() + "killed.csv";
    for (int round = 0; round < 3; ++round) {
        const pid_t child = zrtest::SpawnSelf("SignedTableChild.SaveForever", {"ZR_TABLE_CHILD_PATH=" + path});
        ASSERT_GT(child, 0);
        ASSERT_TRUE(zrtest::WaitUntil([&] { return filetest::Exists(path); }, 10000));
        usleep(20000 + 15000 * round);
        zrtest::KillChild(child);
        Single back;
        back.nAxisNum = -1;
        EXPECT_EQ(back.LoadTableFile(filetest::W(path), 1), 1) << "round " << round;
        EXPECT_GE(back.nAxisNum, 0);
    }
}

}  // namespace
