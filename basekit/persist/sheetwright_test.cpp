#include "basekit/persist/sheetwright.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "basekit/persist/persist_testhelper.h"

#include "basekit/persist/multilanguage.h"
#include "basekit/system/filetest_testhelper.h"
#include "basekit/threads/threadtest_testhelper.h"
#include "platform/win/msgbox.h"
#include "platform/win/textconv.h"
#include "testsupport/childprocess.h"
#include "testsupport/fullfs.h"

namespace {

using persisttest::Dump;
using persisttest::Make;
using persisttest::Rows;

// The tests load the library built beside them; the child of the no-library
// test names a library that does not exist.
const int g_nLibrarySet = [] {
    const char* none = std::getenv("ZR_WORKBOOK_NOLIB");
    return setenv("ZR_SHEETWRIGHT_LIBRARY", none ? none : ZR_SHEETWRIGHT_TEST_PATH, 1);
}();


bool HavePython(const char* module) {
    const std::string cmd = std::string("/usr/bin/python3 -c 'import ") + module + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Runs a python script with the system's python (where the Debian packages
// python3-openpyxl and python3-xlwt are); its standard output.
std::string Python(const std::string& script) {
    const std::string path = filetest::TempDir().path();  // removed at once; only a unique name
    char name[] = "/tmp/zr_py_XXXXXX";
    const int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, script.data(), script.size()), static_cast<ssize_t>(script.size()));
    close(fd);
    std::string out;
    FILE* p = popen((std::string("/usr/bin/python3 ") + name + " 2>&1").c_str(), "r");
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    unlink(name);
    return out;
}

class Workbook : public ::testing::Test {
protected:
    void SetUp() override {
        SetMessageBoxCapture(true);
        TakeCapturedMessageBoxes();
        ASSERT_EQ(CSheetwright::Check_Dll_Valid(), 1);
    }
    void TearDown() override { SetMessageBoxCapture(false); }
    std::string P(const char* name) { return dir.path() + name; }
    filetest::TempDir dir;
};

TEST_F(Workbook, XlsxRoundTripAndIndependentReader) {
    const std::u16string longCell(300, u'长');
    const Rows rows = {{u"名称", u"line1\r\nline2", u"\ttab", u"  lead", u"trail  "},
                       {},
                       {u"", u"x", longCell, u"\U0001F600"},
                       {u"_x0041_ literal?"},
                       {u"no XML characters: \uFFFE and \uFFFF"}};
    CSheet s = Make(rows);
    const CMyStringW path = filetest::W(P("book.xlsx"));
    ASSERT_EQ(CSheetwright::Sheet2Xlsx(path, 0, s, -1), 1);
    CSheet back;
    ASSERT_EQ(CSheetwright::Xlsx2Sheet(path, 0, back, -1), 1);
    EXPECT_EQ(Dump(back), rows);
    CMyStringW cell;
    const int h = CSheetwright::OpenXlsx(path, -1);
    ASSERT_NE(h, -1);
    EXPECT_EQ(CSheetwright::GetCellValueString(h, 0, 2, 2, cell), 1);
    EXPECT_EQ(cell.GetLength(), 300);
    WCHAR small[10];
    EXPECT_EQ(CSheetwright::GetCellValue(h, 0, 2, 2, small, 10), -1);
    EXPECT_EQ(CSheetwright::GetCellValue(h, 5, 0, 0, small, 10), -1);  // unknown worksheet
    EXPECT_EQ(CSheetwright::GetRowsCount(h + 1000, 0), -1);            // unknown handle
    EXPECT_EQ(CSheetwright::SetCellValue(h, 0, 1048576, 0, u"x"), 0);
    EXPECT_EQ(CSheetwright::SetCellValue(h, 0, 0, 16384, u"x"), 0);
    EXPECT_EQ(CSheetwright::SetCellValue(h, 0, -1, 0, u"x"), 0);
    EXPECT_EQ(CSheetwright::SetCellValue(h, 0, 0, 0, std::u16string(32768, u'a').c_str()), 0);
    EXPECT_EQ(CSheetwright::SetCellValue(h, 2, 0, 0, u"new sheet"), 1);
    EXPECT_EQ(CSheetwright::GetSheetsCount(h), 3);
    EXPECT_EQ(CSheetwright::CloseWorkbook(h), 1);

    if (!HavePython("openpyxl")) GTEST_SKIP() << "python3-openpyxl missing";
    // openpyxl 3.0 leaves the format's escapes of control characters
    // (_x000D_) in the text: decode those as Excel does.
    const std::string out = Python("import openpyxl, re\nwb = openpyxl.load_workbook('" + P("book.xlsx") +
                                   "')\nws = wb.worksheets[0]\nfor row in ws.iter_rows(values_only=True):\n"
                                   "    print(repr([re.sub('_x(00[01][0-9A-Fa-f])_', lambda m: chr(int(m.group(1), 16)), c) "
                                   "if c else c for c in row]))\n");
    EXPECT_NE(out.find("'line1\\r\\nline2'"), std::string::npos) << out;
    EXPECT_NE(out.find("'\\ttab'"), std::string::npos) << out;
    EXPECT_NE(out.find("'  lead'"), std::string::npos) << out;
    EXPECT_NE(out.find("'名称'"), std::string::npos) << out;
    EXPECT_NE(out.find(Utf16ToUtf8(longCell)), std::string::npos);
    EXPECT_NE(out.find("'_x0041_ literal?'"), std::string::npos) << out;
}

TEST_F(Workbook, ReadsWorkbooksOfOtherWriters) {
    if (!HavePython("openpyxl")) GTEST_SKIP() << "python3-openpyxl missing";
    const std::string out = Python(
        "import openpyxl\nwb = openpyxl.Workbook()\nws = wb.active\nws.title='first'\n"
        "ws['A1'] = 'text'\nws['B1'] = 12.5\nws['C1'] = True\nws['A2'] = ' lead\\ttab '\nws['D3'] = '中文'\n"
        "ws2 = wb.create_sheet('second')\nws2['B2'] = 'in second'\nwb.save('" + P("openpyxl.xlsx") + "')\n"
        // A hand-made workbook: rich text runs with a phonetic run, an inline
        // string, a number, a boolean, an escape and an empty styled cell.
        "import zipfile\nz = zipfile.ZipFile('" + P("hand.xlsx") + "', 'w')\n"
        "z.writestr('xl/workbook.xml', '<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
        "<sheet name=\"S\" sheetId=\"1\" r:id=\"rId7\"/></sheets></workbook>')\n"
        "z.writestr('xl/_rels/workbook.xml.rels', '<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId7\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/s.xml\"/>"
        "<Relationship Id=\"rId8\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" Target=\"/xl/ss.xml\"/>"
        "</Relationships>')\n"
        "z.writestr('xl/ss.xml', '<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<si><r><t>Rich </t></r><r><t xml:space=\"preserve\">text </t></r><rPh><t>ignored</t></rPh></si>"
        "<si><t>a_x000D_b</t></si></sst>')\n"
        "z.writestr('xl/worksheets/s.xml', '<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"inlineStr\"><is><t>inline</t></is></c>"
        "<c r=\"C1\"><v>3.25</v></c><c r=\"D1\" t=\"b\"><v>1</v></c><c r=\"E1\" s=\"3\"/></row>"
        "<row r=\"3\"><c r=\"B3\" t=\"s\"><v>1</v></c><c r=\"C3\" t=\"str\"><f>A1</f><v>formula</v></c></row>"
        "</sheetData></worksheet>')\nz.close()\n"
        "z = zipfile.ZipFile('" + P("bad.xlsx") + "', 'w')\n"
        "z.writestr('xl/workbook.xml', '<workbook><sheets><sheet r:id=\"x\"')\nz.close()\n");
    ASSERT_EQ(out, "");
    CSheet s;
    ASSERT_EQ(CSheetwright::Xlsx2Sheet(filetest::W(P("openpyxl.xlsx")), 0, s, -1), 1);
    EXPECT_EQ(Dump(s), (Rows{{u"text", u"12.5", u"1"}, {u" lead\ttab "}, {u"", u"", u"", u"中文"}}));
    ASSERT_EQ(CSheetwright::Xlsx2Sheet(filetest::W(P("openpyxl.xlsx")), 1, s, -1), 1);
    EXPECT_EQ(Dump(s), (Rows{{}, {u"", u"in second"}}));
    ASSERT_EQ(CSheetwright::Xlsx2Sheet(filetest::W(P("hand.xlsx")), 0, s, -1), 1);
    EXPECT_EQ(Dump(s), (Rows{{u"Rich text ", u"inline", u"3.25", u"1"}, {}, {u"", u"a\rb", u"formula"}}));
    EXPECT_EQ(CSheetwright::Xlsx2Sheet(filetest::W(P("bad.xlsx")), 0, s, -1), 0);
    EXPECT_EQ(s.Get_Row_Count(), 0);
    EXPECT_EQ(CSheetwright::Xlsx2Sheet(filetest::W(P("missing.xlsx")), 0, s, -1), 0);
}

TEST_F(Workbook, ReadsXlsAndWritesNone) {
    CSheet s = Make({{u"a"}});
    EXPECT_EQ(CSheetwright::Sheet2Xls(filetest::W(P("out.xls")), 0, s, -1), 0);
    EXPECT_FALSE(filetest::Exists(P("out.xls")));
    if (!HavePython("xlwt")) GTEST_SKIP() << "python3-xlwt missing";
    ASSERT_EQ(Python("import xlwt\nwb = xlwt.Workbook()\nws = wb.add_sheet('S')\nws.write(0, 0, 'hello')\n"
                     "ws.write(0, 1, 42)\nws.write(2, 1, '中文')\nwb.save('" + P("in.xls") + "')\n"),
              "");
    ASSERT_EQ(CSheetwright::Xls2Sheet(filetest::W(P("in.xls")), 0, s, -1), 1);
    EXPECT_EQ(Dump(s), (Rows{{u"hello", u"42"}, {}, {u"", u"中文"}}));
}

// A display toolkit sets the process's locale from the user's environment, so
// a reader may run with a comma as the decimal separator: a cell's number
// still reads with a point, as the table's numbers are parsed.
// The same locale while a workbook is written: the format's own numbers (its
// page margins) keep their point, so other programs open the file.
TEST_F(Workbook, AnXlsxWrittenInACommaLocaleOpensInOtherPrograms) {
    if (!HavePython("openpyxl")) GTEST_SKIP() << "python3-openpyxl missing";
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE.UTF-8 locale";
    const int written = CSheetwright::Sheet2Xlsx(filetest::W(P("de.xlsx")), 0, Make({{u"1.5", u"text"}}), -1);
    std::setlocale(LC_NUMERIC, previous.c_str());
    ASSERT_EQ(written, 1);
    EXPECT_EQ(Python("import openpyxl\nws = openpyxl.load_workbook('" + P("de.xlsx") +
                     "').active\nprint(ws['A1'].value, ws['B1'].value, ws.page_margins.left)\n"),
              "1.5 text 0.7\n");
}

TEST_F(Workbook, XlsNumbersKeepTheirPointInACommaLocale) {
    if (!HavePython("xlwt")) GTEST_SKIP() << "python3-xlwt missing";
    ASSERT_EQ(Python("import xlwt\nwb = xlwt.Workbook()\nws = wb.add_sheet('S')\nws.write(0, 0, 0.5)\n"
                     "ws.write(0, 1, -2.25)\nws.write(0, 2, 1e-300)\nws.write(0, 3, 1234567.125)\n"
                     "ws.write(0, 4, -7)\nwb.save('" + P("num.xls") + "')\n"),
              "");
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE.UTF-8 locale";
    CSheet s;
    const int read = CSheetwright::Xls2Sheet(filetest::W(P("num.xls")), 0, s, -1);
    std::setlocale(LC_NUMERIC, previous.c_str());
    ASSERT_EQ(read, 1);
    // Every digit a double needs, and a negative whole number as one.
    EXPECT_EQ(Dump(s), (Rows{{u"0.5", u"-2.25", u"1e-300", u"1234567.125", u"-7"}}));
}

TEST_F(Workbook, HeldTargetIsRetriedAndKept) {
    const std::string path = P("held.xlsx");
    CSheet first = Make({{u"first"}});
    ASSERT_EQ(CSheetwright::Sheet2Xlsx(filetest::W(path), 0, first, -1), 1);
    const std::string before = filetest::Read(path);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(path.c_str(), O_RDONLY);
        flock(fd, LOCK_EX);
        (void)!write(ready[1], "x", 1);
        pause();
        _exit(0);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    CSheet second = Make({{u"second"}});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CSheetwright::Sheet2Xlsx(filetest::W(path), 0, second, -1), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(850));  // ten attempts, 100 ms apart
    zrtest::KillChild(child);
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(filetest::Read(path), before);
    EXPECT_EQ(CSheetwright::Sheet2Xlsx(filetest::W(path), 0, second, -1), 1);
    CSheet back;
    ASSERT_EQ(CSheetwright::Xlsx2Sheet(filetest::W(path), 0, back, -1), 1);
    EXPECT_EQ(Dump(back), (Rows{{u"second"}}));
}

// A full disk (a small tmpfs of a private mount namespace) while a workbook
// is saved over an earlier one: 0, and the earlier file is there byte for
// byte, with no temporary left beside it.
TEST_F(Workbook, AFullDiskFailsTheSaveAndKeepsTheEarlierFile) {
    const std::string folder = P("disk");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string path = folder + "/book.xlsx";
    std::vector<std::vector<std::u16string>> many;
    for (int r = 0; r < 2000; ++r) many.push_back({u"row " + Utf8ToUtf16(std::to_string(r)), u"多行的内容"});
    const CSheet bigger = Make(many);
    const int r = zrtest::RunOnFullFileSystem(
        folder, [&] { ASSERT_EQ(CSheetwright::Sheet2Xlsx(filetest::W(path), 0, Make({{u"first"}}), -1), 1); },
        [&]() -> int {
            const std::string before = filetest::Read(path);
            if (before.empty()) return 2;
            if (CSheetwright::Sheet2Xlsx(filetest::W(path), 0, bigger, -1) != 0) return 3;
            if (filetest::Read(path) != before) return 4;
            int entries = 0;
            for (const auto& e : std::filesystem::directory_iterator(folder)) entries += e.path().filename() != "fill";
            return entries == 1 ? 0 : 5;
        },
        "64k");
    if (r == zrtest::kNoPrivateMount) GTEST_SKIP() << "no private mount namespace here (needs CAP_SYS_ADMIN)";
    EXPECT_EQ(r, 0);
}

// Child side of WithoutLibraryEverythingIsUntranslated.
TEST(WorkbookChild, NoLibrary) {
    if (std::getenv("ZR_WORKBOOK_CHILD") == nullptr) GTEST_SKIP() << "runs as a child process only";
    SetMessageBoxCapture(true);
    ASSERT_EQ(CSheetwright::Check_Dll_Valid(), 0);
    ASSERT_EQ(CSheetwright::Check_Dll_Valid(), 0);
    CSheet s = Make({{u"a"}});
    const std::string dir = std::getenv("ZR_WORKBOOK_CHILD");
    EXPECT_EQ(CSheetwright::Sheet2Xlsx(filetest::W(dir + "x.xlsx"), 0, s, -1), 0);
    EXPECT_EQ(CSheetwright::Xlsx2Sheet(filetest::W(dir + "x.xlsx"), 0, s, -1), 0);
    EXPECT_EQ(CSheetwright::Xls2Sheet(filetest::W(dir + "x.xls"), 0, s, -1), 0);
    EXPECT_EQ(CSheetwright::Sheet2Xls(filetest::W(dir + "x.xls"), 0, s, -1), 0);
    CMultiLanguage_Xls table;
    EXPECT_EQ(table.Load_Language_File(filetest::W(dir + "lang.xlsx"), 1), 1);
    CMultiLanguage_Xls::Set_Prefix(u"P:");
    EXPECT_EQ(table.GetString(u"保存") == u"P:保存", 1);
    EXPECT_EQ(table.Save(), 1);
    EXPECT_FALSE(filetest::Exists(dir + "lang.xlsx"));
    CMultiLanguage_Xls::Set_Prefix(u"");
}

TEST(Workbook2, WithoutLibraryEverythingIsUntranslated) {
    filetest::TempDir dir;
    const pid_t child = zrtest::SpawnSelf("WorkbookChild.NoLibrary",
                                          {"ZR_WORKBOOK_NOLIB=" + dir.path() + "libNoSuchSheetwright.so",
                                           "ZR_WORKBOOK_CHILD=" + dir.path()});
    ASSERT_GT(child, 0);
    EXPECT_EQ(zrtest::WaitChild(child, 30000), 0);
}

// ---- Language table ----

class LanguageTable : public Workbook {
protected:
    CMyStringW Path() { return filetest::W(P("lang.xlsx")); }
    void WriteBook(const Rows& rows) { ASSERT_EQ(CSheetwright::Sheet2Xlsx(Path(), 0, Make(rows), -1), 1); }
    Rows ReadBook() {
        CSheet s;
        EXPECT_EQ(CSheetwright::Xlsx2Sheet(Path(), 0, s, -1), 1);
        return Dump(s);
    }
};

TEST_F(LanguageTable, NewFileCollectsKeys) {
    CMultiLanguage_Xls t;
    EXPECT_EQ(t.GetString(u"before load") == u"before load", 1);
    ASSERT_EQ(t.Load_Language_File(Path(), 1), 1);
    EXPECT_EQ(t.GetString(u"速度") == u"速度", 1);
    EXPECT_EQ(t.GetString(u"") == u"", 1);
    CMultiLanguage_Xls::Set_Prefix(u"#");
    EXPECT_EQ(t.GetString(u"line\r\nbreak") == u"#line\r\nbreak", 1);
    EXPECT_EQ(t.GetString(u"") == u"#", 1);
    CMultiLanguage_Xls::Set_Prefix(u"");
    // A key the workbook cannot hold exactly (a lone surrogate) is shown as it is, without a report.
    const char16_t lone[] = {u'k', 0xD800, 0};
    EXPECT_EQ(t.GetString(lone) == lone, 1);
    EXPECT_EQ(t.GetString(lone) == lone, 1);  // asked again: not appended a second time
    CMyArray<CMyStringW> none;
    t.Conv_List(none);
    EXPECT_EQ(none.GetSize(), 0);
    const Rows book = ReadBook();
    ASSERT_GE(book.size(), 3u);
    EXPECT_EQ(book[0], (std::vector<std::u16string>{}));
    std::vector<std::u16string> keys;
    for (size_t r = 1; r < book.size(); ++r) keys.push_back(book[r][0]);
    EXPECT_EQ(keys, (std::vector<std::u16string>{u"发现多语言文件内的第 %d 行 \" %s \" 重复加载 , 将删除此行 .",
                                                 u"保存语言文件失败 , 请检查是否已经被打开 , 且允许写入 .", u"速度",
                                                 u"line\r\nbreak", u"k\uFFFD"}));
    EXPECT_TRUE(TakeCapturedMessageBoxes().empty());
}

TEST_F(LanguageTable, LanguagesColumnsAndEdits) {
    WriteBook({{u"English", u"中文", u"", u"English"}, {u"速度", u"速度", u"", u"Speed"}, {u"位置", u"", u"", u"Position"}});
    CMultiLanguage_Xls t;
    ASSERT_EQ(t.Load_Language_File(Path(), 0), 1);
    EXPECT_EQ(t.List_Language().GetSize(), 2);
    EXPECT_EQ(t.Get_Selected_Language(), 1);
    EXPECT_EQ(t.GetString(u"速度") == u"Speed", 1);  // read under its own column past the empty header cell
    EXPECT_EQ(t.Set_Language(u"中文"), 1);
    EXPECT_EQ(t.GetString(u"位置") == u"位置", 1);  // untranslated: the key
    EXPECT_EQ(t.Set_Language(u"Klingon"), 1);
    EXPECT_EQ(t.Get_Selected_Language(), -1);
    EXPECT_EQ(ReadBook()[0][0], u"");
    // A translator adds a key while the program runs: found on the next ask.
    Rows edited = ReadBook();
    edited[0][0] = u"English";
    edited.push_back({u"新", u"", u"", u"New"});
    WriteBook(edited);
    EXPECT_EQ(t.GetString(u"新") == u"New", 1);
    EXPECT_EQ(t.Load_Language_File(filetest::W(P("none.xlsx")), 0), 0);
    EXPECT_EQ(t.GetString(u"速度") == u"Speed", 1);  // loaded texts stay
}

// Two threads copy two tables onto each other, a onto b and b onto a, many
// times at once: every copy ends (each takes both tables' locks), and the
// tables stay whole. In a child, so that a hang fails the test alone.
TEST_F(LanguageTable, TablesCopiedOntoEachOtherAtOnceNeverHang) {
    WriteBook({{u"English", u"English"}, {u"速度", u"Speed"}, {u"位置", u"Position"}, {u"时间", u"Time"}});
    CMultiLanguage_Xls a, b;
    ASSERT_EQ(a.Load_Language_File(Path(), 0), 1);
    ASSERT_EQ(b.Load_Language_File(Path(), 0), 1);
    const int status = RunChildBounded([&] {
        std::thread one([&] {
            for (int i = 0; i < 20000; ++i) a = b;
        });
        std::thread other([&] {
            for (int i = 0; i < 20000; ++i) b = a;
        });
        one.join();
        other.join();
        const bool whole = a.GetString(u"速度") == u"Speed" && b.GetString(u"时间") == u"Time";
        ::_exit(whole ? 0 : 2);
    });
    ASSERT_NE(status, -1) << "the copies hung";
    ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a copied table lost its texts";
}

TEST_F(LanguageTable, DuplicateRowRemovedAfterOneMessage) {
    WriteBook({{u"", u"L"}, {u"a", u"A"}, {u"b"}, {u"k", u"first"}, {u"c"}, {u"d"}, {u"e"}, {u"k", u"second"}, {u"f", u"F"}});
    CMultiLanguage_Xls t;
    ASSERT_EQ(t.Load_Language_File(Path(), 0), 1);
    auto boxes = TakeCapturedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"发现多语言文件内的第 7 行 \" k \" 重复加载 , 将删除此行 .");
    const Rows book = ReadBook();
    EXPECT_EQ(book[7], (std::vector<std::u16string>{u"f", u"F"}));
    int ks = 0;
    for (auto& r : book) ks += !r.empty() && r[0] == u"k";
    EXPECT_EQ(ks, 1);
    EXPECT_EQ(t.Set_Language(u"L"), 1);
    EXPECT_EQ(t.GetString(u"f") == u"F", 1);  // the row that moved up is still imported
    EXPECT_EQ(t.GetString(u"k") == u"first", 1);
}

TEST_F(LanguageTable, TranslatedMessageFormatMustKeepItsConversions) {
    // A translator's format with other conversions would read arguments that
    // are not there: the original format is used instead.
    const std::u16string format = u"发现多语言文件内的第 %d 行 \" %s \" 重复加载 , 将删除此行 .";
    WriteBook({{u"L", u"L"}, {format, u"row %s of %s %n"}, {u"k", u"1"}, {u"k", u"2"}});
    CMultiLanguage_Xls t;
    ASSERT_EQ(t.Load_Language_File(Path(), 0), 1);
    auto boxes = TakeCapturedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"发现多语言文件内的第 3 行 \" k \" 重复加载 , 将删除此行 .");
    WriteBook({{u"L", u"L"}, {format, u"第 %d 行 %s 重复"}, {u"k", u"1"}, {u"k", u"2"}});
    ASSERT_EQ(t.Load_Language_File(Path(), 0), 1);
    boxes = TakeCapturedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"第 3 行 k 重复");  // a translation with the same conversions is used
}

// A duplicate key as long as a cell may be is reported and its row removed:
// the message is never too long for the text it is formatted into.
TEST_F(LanguageTable, LongDuplicateKeyIsRemovedAfterItsMessage) {
    const std::u16string key(20000, u'k');
    WriteBook({{u"L", u"L"}, {u"a", u"A"}, {key, u"1"}, {u"b", u"B"}, {key, u"2"}, {u"c", u"C"}});
    CMultiLanguage_Xls t;
    ASSERT_EQ(t.Load_Language_File(Path(), 0), 1);
    const auto boxes = TakeCapturedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"发现多语言文件内的第 4 行 \" " + key + u" \" 重复加载 , 将删除此行 .");
    EXPECT_EQ(t.GetString(key.c_str()) == u"1", 1);
    EXPECT_EQ(t.GetString(u"c") == u"C", 1);
    const Rows book = ReadBook();
    ASSERT_GE(book.size(), 5u);  // the two message texts follow
    EXPECT_EQ(book[4], (std::vector<std::u16string>{u"c", u"C"}));
    int keys = 0;
    for (const auto& row : book) keys += !row.empty() && row[0] == key;
    EXPECT_EQ(keys, 1);
}

TEST_F(LanguageTable, UnreadableFileIsNeverOverwritten) {
    WriteBook({{u"", u"L"}, {u"a", u"A"}});
    CMultiLanguage_Xls t;
    ASSERT_EQ(t.Load_Language_File(Path(), 1), 1);
    t.Set_Language(u"L");
    EXPECT_EQ(t.GetString(u"a") == u"A", 1);
    filetest::Write(P("lang.xlsx"), "PK\x03\x04 not a workbook any more");
    TakeCapturedMessageBoxes();
    EXPECT_EQ(t.Load_Language_File(nullptr, 1), 0);
    EXPECT_EQ(t.GetString(u"a") == u"A", 1);           // the previous texts stay
    EXPECT_EQ(t.GetString(u"unknown") == u"unknown", 1);  // shown untranslated, nothing saved
    EXPECT_EQ(filetest::Read(P("lang.xlsx")), std::string("PK\x03\x04 not a workbook any more"));
    auto boxes = TakeCapturedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"保存语言文件失败 , 请检查是否已经被打开 , 且允许写入 .");
}

// Every cut and a seeded set of byte flips of a workbook: a load either reads
// it or is refused with the texts kept and the file never written over.
TEST_F(LanguageTable, DamagedWorkbooksAreNeverOverwritten) {
    WriteBook({{u"L", u"L"}, {u"a", u"A"}, {u"b", u"B"}});
    const std::string good = filetest::Read(P("lang.xlsx"));
    ASSERT_GT(good.size(), 100u);
    CMultiLanguage_Xls t;
    ASSERT_EQ(t.Load_Language_File(Path(), 0), 1);
    ASSERT_EQ(t.GetString(u"a") == u"A", 1);
    std::vector<std::string> damaged;
    for (size_t n = 0; n < good.size(); n += 1 + n / 64) damaged.push_back(good.substr(0, n));
    unsigned seed = 12345;
    for (int i = 0; i < 300; ++i) {
        seed = seed * 1103515245u + 12345u;
        std::string bytes = good;
        bytes[(seed >> 8) % bytes.size()] ^= static_cast<char>(1 + (seed >> 24) % 255);
        damaged.push_back(bytes);
    }
    int refused = 0;
    for (const std::string& bytes : damaged) {
        filetest::Write(P("lang.xlsx"), bytes);
        const int got = t.Load_Language_File(nullptr, 1);
        t.GetString(u"a key the workbook lacks");
        if (got == 0) {
            ++refused;
            EXPECT_EQ(filetest::Read(P("lang.xlsx")), bytes);
            EXPECT_EQ(t.GetString(u"a") == u"A", 1);
        }
        // A load that read a damaged file may have rewritten it: start again from the good one.
        filetest::Write(P("lang.xlsx"), good);
        ASSERT_EQ(t.Load_Language_File(nullptr, 0), 1);
        ASSERT_EQ(t.GetString(u"a") == u"A", 1);
    }
    EXPECT_GT(refused, static_cast<int>(damaged.size()) / 2);
    TakeCapturedMessageBoxes();
}

constexpr int kSharedTableKeys = 25;

// One of two programs sharing a language file: it collects its own keys.
TEST(LanguageTableChild, CollectsItsKeys) {
    const char* path = std::getenv("ZR_LANG_CHILD_PATH");
    const char* name = std::getenv("ZR_LANG_CHILD_NAME");
    if (path == nullptr || name == nullptr) GTEST_SKIP() << "runs as a child of TwoProgramsCollectingKeysLoseNone";
    SetMessageBoxCapture(true);
    CMultiLanguage_Xls t;
    ASSERT_EQ(t.Load_Language_File(CMyStringW(path).GetBuffer(), 1), 1);
    for (int i = 0; i < kSharedTableKeys; ++i) {
        const CMyStringW key((std::string(name) + std::to_string(i)).c_str());
        EXPECT_EQ(t.GetString(key) == key, 1);
    }
    EXPECT_TRUE(TakeCapturedMessageBoxes().empty());
}

// Two programs starting on one new language file at once, each collecting
// its keys: the file afterwards holds every key of both, each once.
TEST_F(LanguageTable, TwoProgramsCollectingKeysLoseNone) {
    const char* names[2] = {"first ", "second "};
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = zrtest::SpawnSelf("LanguageTableChild.CollectsItsKeys",
                                        {"ZR_LANG_CHILD_PATH=" + P("lang.xlsx"), std::string("ZR_LANG_CHILD_NAME=") + names[c]});
        ASSERT_GT(children[c], 0);
    }
    for (pid_t child : children) EXPECT_EQ(zrtest::WaitChild(child, 120000), 0);
    const Rows book = ReadBook();
    std::vector<std::u16string> keys;
    for (size_t r = 1; r < book.size(); ++r)
        if (!book[r].empty()) keys.push_back(book[r][0]);
    for (const char* name : names)
        for (int i = 0; i < kSharedTableKeys; ++i) {
            const std::u16string key = Utf8ToUtf16(std::string(name) + std::to_string(i));
            EXPECT_EQ(std::count(keys.begin(), keys.end(), key), 1) << name << i;
        }
    EXPECT_EQ(keys.size(), static_cast<size_t>(2 * kSharedTableKeys + 2));  // and the two message texts
}

}  // namespace
