// The xlsx reader of the Sheetwright stand-in given damaged and hostile
// workbooks, made here member by member with minizip.
#include <gtest/gtest.h>

#include <zip.h>

#include <locale.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "standins/sheetwright/sheetwright.h"
#include "standins/sheetwright/xlsxreader.h"
#include "testsupport/addresslimit.h"
#include "testsupport/allocrefusal.h"
#include "testsupport/childprocess.h"
#include "testsupport/scratchdir.h"

namespace {

typedef std::vector<std::pair<std::string, std::string>> Members;

const char* const kRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\""
    " Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\""
    " Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\""
    " Target=\"sharedStrings.xml\"/></Relationships>";
const char* const kWorkbook =
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
const char* const kShared =
    "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>zero</t></si></sst>";

std::string Sheet(const std::string& cells) {
    return "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" + cells +
           "</sheetData></worksheet>";
}

// A workbook of one worksheet with the given cells; replace swaps members.
Members Book(const std::string& cells, const Members& replace = {}) {
    Members m{{"xl/_rels/workbook.xml.rels", kRels},
              {"xl/workbook.xml", kWorkbook},
              {"xl/sharedStrings.xml", kShared},
              {"xl/worksheets/sheet1.xml", Sheet(cells)}};
    for (const auto& r : replace) {
        bool found = false;
        for (auto& e : m)
            if (e.first == r.first) e.second = r.second, found = true;
        if (!found) m.push_back(r);
    }
    return m;
}

// A workbook of count worksheets, each with the given cells.
Members Sheets(int count, const std::string& cells) {
    std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    std::string workbook =
        "<workbook xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>";
    Members m;
    for (int i = 1; i <= count; ++i) {
        const std::string n = std::to_string(i);
        rels += "<Relationship Id=\"rId" + n + "\" Target=\"worksheets/sheet" + n + ".xml\"/>";
        workbook += "<sheet r:id=\"rId" + n + "\"/>";
        m.push_back({"xl/worksheets/sheet" + n + ".xml", Sheet(cells)});
    }
    m.push_back({"xl/_rels/workbook.xml.rels", rels + "</Relationships>"});
    m.push_back({"xl/workbook.xml", workbook + "</sheets></workbook>"});
    return m;
}

Members Without(Members m, const std::string& name) {
    for (auto it = m.begin(); it != m.end(); ++it)
        if (it->first == name) {
            m.erase(it);
            break;
        }
    return m;
}

// A member whose size field in the zip says declared bytes (it is stored
// uncompressed, so its data is what it holds).
struct SizeLie {
    std::string name;
    unsigned long declared;
};

void WriteZip(const std::string& path, const Members& members, const SizeLie& lie = {}) {
    zipFile zf = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zf, nullptr);
    for (const auto& m : members) {
        zip_fileinfo zi{};
        const bool lying = m.first == lie.name;
        ASSERT_EQ(zipOpenNewFileInZip2(zf, m.first.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr,
                                       lying ? 0 : Z_DEFLATED, 6, lying ? 1 : 0),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zf, m.second.data(), static_cast<unsigned>(m.second.size())), ZIP_OK);
        if (lying) {
            const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(m.second.data()), static_cast<uInt>(m.second.size()));
            ASSERT_EQ(zipCloseFileInZipRaw(zf, lie.declared, crc), ZIP_OK);
        } else {
            ASSERT_EQ(zipCloseFileInZip(zf), ZIP_OK);
        }
    }
    ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Changes the compression method in the local header of member name (the
// central directory keeps the true one), so the member cannot be opened.
void DamageLocalHeader(const std::string& path, const std::string& name) {
    std::string z = ReadFile(path);
    for (size_t p = z.find("PK\x03\x04"); p != std::string::npos; p = z.find("PK\x03\x04", p + 4)) {
        if (z.compare(p + 30, name.size(), name) == 0) {
            z[p + 8] = 0x63;
            WriteFile(path, z);
            return;
        }
    }
    FAIL() << "no local header of " << name;
}

TEST(XlsxReader, DamagedAndHostileWorkbooksAreRefusedWithTheirReason) {
    zrtest::ScratchDir dir("xlsxreader");
    std::string nested;
    for (int i = 0; i < 100000; ++i) nested += "<x>";
    std::string manyCells;
    for (int i = 0; i <= 16384; ++i) manyCells += "<c><v>1</v></c>";
    const std::string laughs =
        "<!DOCTYPE worksheet [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
        "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
        "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\"><!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">]>"
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData><row>"
        "<c t=\"inlineStr\"><is><t>&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;</t></is></c></row></sheetData></worksheet>";
    struct Case {
        const char* what;
        Members members;
        const char* damagedMember;  // its local header made unreadable
        SizeLie lie = {};
        bool altered = false;  // a stored member's "<v>1</v>" made "<v>2</v>" after its check was taken
    } cases[] = {
        {"no relationships", Without(Book(""), "xl/_rels/workbook.xml.rels"), nullptr},
        {"no workbook part", Without(Book(""), "xl/workbook.xml"), nullptr},
        {"no worksheet part", Without(Book(""), "xl/worksheets/sheet1.xml"), nullptr},
        {"no shared strings part", Without(Book(""), "xl/sharedStrings.xml"), nullptr},
        {"a worksheet without a relationship",
         Book("", {{"xl/workbook.xml",
                    "<workbook xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                    "<sheets><sheet r:id=\"rId9\"/></sheets></workbook>"}}),
         nullptr},
        {"shared string index past the list", Book("<row><c t=\"s\"><v>1</v></c></row>"), nullptr},
        {"negative shared string index", Book("<row><c t=\"s\"><v>-1</v></c></row>"), nullptr},
        {"shared string index beyond long", Book("<row><c t=\"s\"><v>99999999999999999999999</v></c></row>"),
         nullptr},
        {"column past XFD", Book("<row><c r=\"XFE1\"><v>1</v></c></row>"), nullptr},
        {"row past 1048576", Book("<row><c r=\"A1048577\"><v>1</v></c></row>"), nullptr},
        {"row 0", Book("<row><c r=\"A0\"><v>1</v></c></row>"), nullptr},
        {"row element past 1048576", Book("<row r=\"1048577\"><c><v>1</v></c></row>"), nullptr},
        {"a cell reference without a column", Book("<row><c r=\"1\"><v>1</v></c></row>"), nullptr},
        {"a cell reference with text after its row", Book("<row><c r=\"A1x\"><v>1</v></c></row>"), nullptr},
        {"row element 0", Book("<row r=\"0\"><c><v>1</v></c></row>"), nullptr},
        {"16,385 cells without references in a row", Book("<row>" + manyCells + "</row>"), nullptr},
        {"a shared string index with text after it", Book("<row><c t=\"s\"><v>0z</v></c></row>"), nullptr},
        {"an empty shared string index", Book("<row><c t=\"s\"><v></v></c></row>"), nullptr},
        {"a worksheet whose bytes fail their check", Book("<row><c><v>1</v></c></row>"), nullptr,
         {"xl/worksheets/sheet1.xml", static_cast<unsigned long>(Sheet("<row><c><v>1</v></c></row>").size())}, true},
        {"a very long column name", Book("<row><c r=\"AAAAAAAAAAAAAAAAAAAAAAAAA1\"><v>1</v></c></row>"), nullptr},
        {"deeply nested XML left open", Book("", {{"xl/worksheets/sheet1.xml", Sheet(nested)}}), nullptr},
        {"entity expansion", Book("", {{"xl/worksheets/sheet1.xml", laughs}}), nullptr},
        {"a worksheet that cannot be opened", Book("<row><c><v>1</v></c></row>"), "xl/worksheets/sheet1.xml"},
        {"a workbook part that cannot be opened", Book(""), "xl/workbook.xml"},
        {"a worksheet declared above 256 MiB", Book("<row><c><v>1</v></c></row>"), nullptr,
         {"xl/worksheets/sheet1.xml", 300ul << 20}},
        {"a worksheet declared shorter than it is", Book("<row><c><v>1</v></c></row>"), nullptr,
         {"xl/worksheets/sheet1.xml", 40}},
        {"a worksheet declared empty", Book("<row><c><v>1</v></c></row>"), nullptr, {"xl/worksheets/sheet1.xml", 0}},
    };
    // The undamaged book reads.
    {
        SwBook book;
        std::string why;
        WriteZip(dir / "good.xlsx", Book("<row><c t=\"s\"><v>0</v></c></row>"));
        ASSERT_TRUE(SwReadXlsx(dir / "good.xlsx", book, why)) << why;
        ASSERT_EQ(book, SwBook({{{u"zero"}}}));
    }
    for (const Case& c : cases) {
        const std::string path = dir / "book.xlsx";
        WriteZip(path, c.members, c.lie);
        if (c.damagedMember) DamageLocalHeader(path, c.damagedMember);
        if (c.altered) {
            std::string z = ReadFile(path);
            const size_t at = z.find("<v>1</v>");
            ASSERT_NE(at, std::string::npos) << c.what;
            z[at + 3] = '2';
            WriteFile(path, z);
        }
        SwBook book;
        std::string why;
        EXPECT_FALSE(SwReadXlsx(path, book, why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
        EXPECT_TRUE(book.empty()) << c.what;
    }
    SwBook book;
    std::string why;
    EXPECT_FALSE(SwReadXlsx(dir / "missing.xlsx", book, why));
    EXPECT_FALSE(why.empty());
    WriteFile(dir / "text.xlsx", "not a zip");
    EXPECT_FALSE(SwReadXlsx(dir / "text.xlsx", book, why));
    WriteFile(dir / "empty.xlsx", "");
    EXPECT_FALSE(SwReadXlsx(dir / "empty.xlsx", book, why));
    EXPECT_FALSE(SwReadXlsx(dir.Path(), book, why));  // a folder
}

TEST(XlsxReader, RelationshipTargetsThatClimbAboveTheRootResolveFromIt) {
    // "../" pieces above the package's root stay at the root, also when an
    // empty piece leaves the path starting with "/../".
    zrtest::ScratchDir dir("xlsxreader");
    const std::string cell = "<row><c r=\"B2\" t=\"inlineStr\"><is><t>here</t></is></c></row>";
    for (const char* target : {"../xl/worksheets/sheet1.xml", "../../../xl/worksheets/sheet1.xml",
                               "..//../xl/worksheets/sheet1.xml", "..//..//../xl/worksheets/sheet1.xml",
                               "/xl/worksheets/sheet1.xml"}) {
        const std::string rels =
            std::string("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                        "<Relationship Id=\"rId1\" Target=\"") +
            target + "\"/></Relationships>";
        const std::string path = dir / "book.xlsx";
        WriteZip(path, Without(Book(cell, {{"xl/_rels/workbook.xml.rels", rels}}), "xl/sharedStrings.xml"));
        SwBook book;
        std::string why;
        ASSERT_TRUE(SwReadXlsx(path, book, why)) << target << ": " << why;
        ASSERT_EQ(book.size(), 1u) << target;
        ASSERT_EQ(book[0].size(), 2u) << target;
        ASSERT_EQ(book[0][1].size(), 2u) << target;
        EXPECT_EQ(book[0][1][1], u"here") << target;
    }
}

// A few cells far apart, as a sound sheet may hold them: the rows between
// and the cells before each are kept empty, the trailing ones not at all.
TEST(XlsxReader, SparseCellsAtFarColumnsAndRowsReadAsStored) {
    zrtest::ScratchDir dir("xlsxreader");
    const std::string path = dir / "sparse.xlsx";
    WriteZip(path, Book("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"XFD1\" t=\"s\"><v>0</v></c></row>"
                        "<row r=\"3\"><c r=\"AAA3\" t=\"inlineStr\"><is><t>far</t></is></c></row>"
                        "<row r=\"1000\"><c r=\"XFD1000\"><v>2</v></c></row>"
                        "<row r=\"1048576\"><c r=\"B1048576\"><v>3</v></c></row>"));
    SwBook book;
    std::string why;
    ASSERT_TRUE(SwReadXlsx(path, book, why)) << why;
    ASSERT_EQ(book.size(), 1u);
    const auto& rows = book[0];
    ASSERT_EQ(rows.size(), 1048576u);
    ASSERT_EQ(rows[0].size(), 16384u);
    EXPECT_EQ(rows[0][0], u"1");
    EXPECT_EQ(rows[0][16383], u"zero");
    EXPECT_TRUE(rows[1].empty());
    ASSERT_EQ(rows[2].size(), 703u);
    EXPECT_EQ(rows[2][702], u"far");
    ASSERT_EQ(rows[999].size(), 16384u);
    EXPECT_EQ(rows[999][16383], u"2");
    ASSERT_EQ(rows[1048575].size(), 2u);
    EXPECT_EQ(rows[1048575][1], u"3");
    size_t kept = 0;
    for (const auto& r : rows)
        for (const auto& c : r) kept += c.empty() ? 0 : 1;
    EXPECT_EQ(kept, 5u);
}

// Sound workbooks as other writers store them: cells without references
// follow each other, escapes are decoded where the format puts them and
// nowhere else, phonetic runs are skipped and rich-text runs joined.
TEST(XlsxReader, CellsAndTextsReadAsStored) {
    zrtest::ScratchDir dir("xlsxreader");
    const std::string sst = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    const struct {
        const char* what;
        std::string cells;
        SwBook expected;
        std::string shared;
    } cases[] = {
        {"rows and cells without references", "<row><c><v>a</v></c><c><v>b</v></c></row><row><c><v>c</v></c></row>",
         {{{u"a", u"b"}, {u"c"}}}, kShared},
        {"a row without a number after a numbered one",
         "<row r=\"3\"><c><v>a</v></c></row><row><c><v>b</v></c></row>", {{{}, {}, {u"a"}, {u"b"}}}, kShared},
        {"a cell outside any row", "<c><v>a</v></c>", {{{u"a"}}}, kShared},
        {"escapes in a formula's text, an inline string and a shared string",
         "<row><c t=\"str\"><v>_x0041_b</v></c><c t=\"inlineStr\"><is><t>l1_x000D__x000a_l2</t></is></c>"
         "<c t=\"s\"><v>0</v></c></row>",
         {{{u"Ab", u"l1\r\nl2", u"\tJ"}}}, sst + "<si><t>_x0009__x004A_</t></si></sst>"},
        {"what only looks like an escape",
         "<row><c t=\"inlineStr\"><is><t>_x0041x</t></is></c><c t=\"inlineStr\"><is><t>_x00G1_</t></is></c>"
         "<c t=\"inlineStr\"><is><t>_x004</t></is></c><c t=\"inlineStr\"><is><t>x_x0041_</t></is></c></row>",
         {{{u"_x0041x", u"_x00G1_", u"_x004", u"xA"}}}, kShared},
        {"phonetic runs and the blanks between rich-text runs",
         "<row><c t=\"inlineStr\"><is><r><t>漢</t></r><rPh><t>かん</t></rPh><r><t>字</t></r></is></c>"
         "<c t=\"s\"><v>0</v></c></row>",
         {{{u"漢字", u"ab"}}}, sst + "<si><r><t>a</t></r> <rPh><t>え</t></rPh> <r><t>b</t></r></si></sst>"},
        {"a phonetic element outside the cell's string",
         "<row><c t=\"inlineStr\"><rPh/><is><t>kept</t></is></c></row>", {{{u"kept"}}}, kShared},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir / "book.xlsx";
        WriteZip(path, Book(c.cells, {{"xl/sharedStrings.xml", c.shared}}));
        // A book that held another's worksheets before holds this one's only.
        SwBook book{{{u"earlier"}}, {{u"book"}}};
        std::string why;
        ASSERT_TRUE(SwReadXlsx(path, book, why)) << why;
        EXPECT_EQ(book, c.expected);
    }
}

TEST(XlsxReader, Utf8TextsDecodeWithReplacementsForBrokenBytes) {
    const struct {
        const char* utf8;
        std::u16string utf16;
    } cases[] = {
        {"a\xC3\xA9", u"a\u00E9"},
        {"\xE4\xB8\xAD", u"\u4E2D"},
        {"\xF0\x90\x80\x80", u"\U00010000"},
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"\xF4\x90\x80\x80", u"\uFFFD"},          // above U+10FFFF
        {"\x80z", u"\uFFFDz"},                    // a continuation byte alone
        {"\xFF", u"\uFFFD"},
        {"\xE4\x41\x42", u"\uFFFD\u0041\u0042"},  // a sequence broken off
        {"\xE4\xB8", u"\uFFFD\uFFFD"},            // cut short at the end
    };
    for (const auto& c : cases) EXPECT_EQ(SwUtf8ToUtf16(c.utf8), c.utf16) << c.utf8;
}

// What the library writes reads back as it was written, through its own
// calls, and its calls refuse what lies outside the book.
TEST(SheetwrightBook, WrittenTextsReadBackAndIndexesOutsideAreRefused) {
    zrtest::ScratchDir dir("xlsxreader");
    const std::u16string path = SwUtf8ToUtf16(dir / "round.xlsx");
    const std::vector<std::u16string> texts{u"ends in _x0041_", u"_x0041_", u"_x00G1_ stays", u"a \uFFFE b \uFFFF",
                                            u"tab\tand\r\nlines", u"_x004", u"名称"};
    EXPECT_EQ(-1, Sheetwright_CreateXlsx(nullptr, 0));
    EXPECT_EQ(-1, Sheetwright_OpenXlsx(nullptr, 0));
    EXPECT_EQ(-1, Sheetwright_OpenXls(nullptr, 0));
    const int h = Sheetwright_CreateXlsx(path.c_str(), 0);
    ASSERT_GT(h, 0);
    for (size_t i = 0; i < texts.size(); ++i)
        ASSERT_EQ(1, Sheetwright_SetCellValue(h, 0, 0, static_cast<int>(i), texts[i].c_str())) << i;
    EXPECT_EQ(1, Sheetwright_CreateSheet(h));  // its index
    EXPECT_EQ(-1, Sheetwright_CreateSheet(h + 1000));
    ASSERT_EQ(1, Sheetwright_SetCellValue(h, 1, 2, 1, u"second"));
    const locale_t locale = uselocale(static_cast<locale_t>(0));
    ASSERT_EQ(1, Sheetwright_SaveXlsx(h));
    EXPECT_EQ(locale, uselocale(static_cast<locale_t>(0)));  // the save gives the thread its locale back
    EXPECT_EQ(1, Sheetwright_CloseWorkbook(h));
    EXPECT_EQ(0, Sheetwright_CloseWorkbook(h));

    const int r = Sheetwright_OpenXlsx(path.c_str(), 0);
    ASSERT_GT(r, 0);
    ASSERT_EQ(2, Sheetwright_GetSheetsCount(r));
    ASSERT_EQ(static_cast<int>(texts.size()), Sheetwright_GetCellsCount(r, 0, 0));
    char16_t buffer[64];
    for (size_t i = 0; i < texts.size(); ++i) {
        ASSERT_EQ(static_cast<int>(texts[i].size()), Sheetwright_GetCellValue(r, 0, 0, static_cast<int>(i), buffer, 64));
        EXPECT_EQ(texts[i], std::u16string(buffer)) << i;
    }
    // A buffer that holds the text and its zero, and one unit short of that.
    const int len = static_cast<int>(texts[0].size());
    EXPECT_EQ(len, Sheetwright_GetCellValue(r, 0, 0, 0, buffer, len + 1));
    EXPECT_EQ(-1, Sheetwright_GetCellValue(r, 0, 0, 0, buffer, len));
    EXPECT_EQ(3, Sheetwright_GetRowsCount(r, 1));
    EXPECT_EQ(2, Sheetwright_GetCellsCount(r, 1, 2));
    EXPECT_EQ(0, Sheetwright_GetCellsCount(r, 1, 3));  // past the last row: empty
    // Cells past a row's end or past the last row read empty.
    EXPECT_EQ(0, Sheetwright_GetCellValue(r, 1, 2, 2, buffer, 64));
    EXPECT_EQ(0, Sheetwright_GetCellValue(r, 1, 3, 0, buffer, 64));
    EXPECT_EQ(u"", std::u16string(buffer));
    // No worksheet, row or column before the first or past the last.
    EXPECT_EQ(-1, Sheetwright_GetRowsCount(r, 2));
    EXPECT_EQ(-1, Sheetwright_GetRowsCount(r, -1));
    EXPECT_EQ(-1, Sheetwright_GetCellsCount(r, 2, 0));
    EXPECT_EQ(-1, Sheetwright_GetCellsCount(r, 0, -1));
    EXPECT_EQ(-1, Sheetwright_GetCellValue(r, 2, 0, 0, buffer, 64));
    EXPECT_EQ(-1, Sheetwright_GetCellValue(r, 0, -1, 0, buffer, 64));
    EXPECT_EQ(-1, Sheetwright_GetCellValue(r, 0, 0, -1, buffer, 64));
    EXPECT_EQ(0, Sheetwright_SetCellValue(r, -1, 0, 0, u"x"));
    EXPECT_EQ(0, Sheetwright_SetCellValue(r, 4097, 0, 0, u"x"));
    EXPECT_EQ(2, Sheetwright_GetSheetsCount(r));
    // The last row, column and the longest text are taken.
    EXPECT_EQ(1, Sheetwright_SetCellValue(r, 0, kSwMaxRows - 1, kSwMaxCols - 1, std::u16string(32767, u'a').c_str()));
    EXPECT_EQ(kSwMaxRows, Sheetwright_GetRowsCount(r, 0));
    EXPECT_EQ(1, Sheetwright_CloseWorkbook(r));
}

constexpr const char* kLimitedReadEnv = "ZR_TEST_XLSX_LIMITED_READ";

// Runs as a child of the test below: reads the workbook it names with little
// memory to spare. Outside a sanitizer build that is an address-space limit of
// 1 GiB above what the process maps; the sanitizers reserve huge ranges of
// their own, so there the parent has the sanitizer end the child once it
// holds 3 GiB.
TEST(XlsxReaderChild, ReadWithLittleMemory) {
    const char* path = std::getenv(kLimitedReadEnv);
    if (path == nullptr) GTEST_SKIP() << "runs only as a child of XlsxReader.WorkbooksThatWouldFillMemoryAreRefused";
#if !defined(__SANITIZE_ADDRESS__)
    zrtest::AddressLimit limit(1ul << 30);
    ASSERT_TRUE(limit.set());
#endif
    SwBook book;
    std::string why;
    EXPECT_FALSE(SwReadXlsx(path, book, why));
    EXPECT_NE(why.find("512 MiB"), std::string::npos) << why;
    EXPECT_TRUE(book.empty());
}

// Small files whose cells, held as rows of cells, would take far more memory
// than any machine has: a cell at the last column in each of many rows, and
// one long shared string in many cells. The read is refused with its reason
// before the book grows past what the reader keeps.
TEST(XlsxReader, WorkbooksThatWouldFillMemoryAreRefused) {
    zrtest::ScratchDir dir("xlsxreader");
    std::string farCells, sharedCells;
    for (int r = 1; r <= 65536; ++r)
        farCells += "<row><c r=\"XFD" + std::to_string(r) + "\"><v>1</v></c></row>";
    for (int r = 0; r < 256; ++r) {
        sharedCells += "<row>";
        for (int c = 0; c < 256; ++c) sharedCells += "<c t=\"s\"><v>0</v></c>";
        sharedCells += "</row>";
    }
    const std::string longShared = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>" +
                                   std::string(32767, 'w') + "</t></si></sst>";
    const struct {
        const char* what;
        Members members;
    } cases[] = {
        {"a cell at XFD in each of 65,536 rows", Book(farCells)},
        {"a shared string of 32,767 units in 65,536 cells", Book(sharedCells, {{"xl/sharedStrings.xml", longShared}})},
        {"a cell at the last row in each of 24 worksheets", Sheets(24, "<row><c r=\"A1048576\"><v>1</v></c></row>")},
    };
    std::string asan;
#if defined(__SANITIZE_ADDRESS__)
    const char* given = std::getenv("ASAN_OPTIONS");
    asan = std::string("ASAN_OPTIONS=") + (given ? std::string(given) + ":" : "") + "hard_rss_limit_mb=3072";
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir / "big.xlsx";
        WriteZip(path, c.members);
        std::vector<std::string> env{std::string(kLimitedReadEnv) + "=" + path};
        if (!asan.empty()) env.push_back(asan);
        const pid_t child = zrtest::SpawnSelf("XlsxReaderChild.ReadWithLittleMemory", env);
        ASSERT_GT(child, 0);
        EXPECT_EQ(zrtest::WaitChild(child, 60000), 0);
    }
}

// Memory that cannot be had at any step of a read is a refusal with its
// reason, not an exception: the n-th allocation of the read and every later
// one fail, for each n until the read needs none beyond them.
TEST(XlsxReader, MemoryThatCannotBeHadIsARefusal) {
    zrtest::ScratchDir dir("xlsxreader");
    const std::string path = dir / "book.xlsx";
    WriteZip(path, Book("<row><c t=\"s\"><v>0</v></c><c r=\"D1\" t=\"inlineStr\"><is><t>a longer inline text</t></is></c>"
                        "</row><row r=\"3\"><c r=\"B3\"><v>12.5</v></c></row>"));
    const SwBook expected{{{u"zero", u"", u"", u"a longer inline text"}, {}, {u"", u"12.5"}}};
    bool completed = false;
    for (int n = 0; n < 10000 && !completed; ++n) {
        SCOPED_TRACE("allocations allowed: " + std::to_string(n));
        SwBook book;
        std::string why;
        bool ok = false, thrown = false;
        RefuseAllocationsOnThisThreadAfter(n);
        try {
            ok = SwReadXlsx(path, book, why);
        } catch (const std::bad_alloc&) {
            thrown = true;
        }
        RefuseAllocationsOnThisThread(false);
        ASSERT_FALSE(thrown);
        if (ok) {
            EXPECT_EQ(book, expected);
            completed = true;
        } else {
            ASSERT_NE(why.find("out of memory"), std::string::npos) << why;
            EXPECT_TRUE(book.empty());
        }
    }
    EXPECT_TRUE(completed);
}

}  // namespace
